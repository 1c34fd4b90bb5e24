#pragma once
// Pictures of a screen area and the steps that turn one into something a text
// recogniser reads well: the background colour, the marks that stand out from
// it (the "ink"), a black-on-white picture of the ink at a fixed height, the
// colour a result is shown in, and the check of a number against its wheel
// colour. All of it is pure: no screen, no recogniser.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace quillet::screen_reader {

struct Rgb {
  std::uint8_t r = 0, g = 0, b = 0;
  friend bool operator==(const Rgb&, const Rgb&) = default;
};

// Pixels row by row, top row first.
struct Image {
  int width = 0;
  int height = 0;
  std::vector<Rgb> pixels;

  Image() = default;
  Image(int w, int h, Rgb fill = {}) : width(w), height(h), pixels(std::size_t(w) * h, fill) {}
  Rgb& at(int x, int y) { return pixels[std::size_t(y) * width + x]; }
  const Rgb& at(int x, int y) const { return pixels[std::size_t(y) * width + x]; }
  // The part [x, x + w) x [y, y + h), clipped to the picture.
  Image crop(int x, int y, int w, int h) const;
};

// One byte per pixel: 0 black, 255 white.
struct Gray {
  int width = 0;
  int height = 0;
  std::vector<std::uint8_t> pixels;
};

// Colours as a player names them. `Light` and `Other` are backgrounds on
// which the colour of the result is told by its digits instead.
enum class Tone { Red, Black, Green, Light, Other };

Tone classify(Rgb colour);

// The wheel colours of a result; `none` when the colour is unknown.
enum class WheelColour { Red, Black, Green };
std::string_view colour_name(WheelColour colour);
WheelColour wheel_colour(int number);  // 0..36

// The colour most of the outer ring of pixels has (per-channel median).
Rgb background_of(const Image& image);

// The ink of a picture: pixels that differ clearly from its background,
// without the marks that touch the picture's edge (the edge of a
// neighbouring cell, a frame) or are too small to be part of a digit.
struct Ink {
  Rgb background;
  std::vector<std::uint8_t> mask;  // 1 = ink, same size as the picture
  int left = 0, top = 0, right = -1,
      bottom = -1;  // bounding box, inclusive; empty when right < left
  Rgb colour;       // mean colour of the ink pixels
  // A digit-sized mark runs off the left or right edge: part of a number is
  // outside the picture.
  bool cut = false;
  bool empty() const { return right < left; }
  int width() const { return right - left + 1; }
  int height() const { return bottom - top + 1; }
};
Ink find_ink(const Image& image);
// The same with every mark that differs from the background at all (at the
// smallest contrast), however much stronger others are.
Ink find_marks(const Image& image, bool faint);

// The part of a picture where a result is drawn: when what stands out from
// the edge is a solid block with marks inside it (a cell of its own colour on
// a panel of another), the inside of that block, as many times as blocks nest
// (at most three).
Image focus(const Image& image);

// The ink as black marks on white, scaled so that it is `text_height` pixels
// tall, with a white margin all round: the form the recogniser reads best,
// whatever the colours and polarity on the screen were. A pixel is black from
// `ink_level` of the strongest difference from the background: by default
// under a half, so that faint thin strokes stay whole.
inline constexpr int kTextHeight = 40;
inline constexpr int kMargin = 12;
inline constexpr double kInkLevel = 0.35;
Gray normalise_ink(const Image& image, const Ink& ink, int text_height = kTextHeight,
                   double ink_level = kInkLevel);

// A picture from normalise_ink drawn twice, `gap` pixels apart.
Gray side_by_side(const Gray& line, int gap);

// The colour a result is shown in: the background's when it is red or green;
// on a dark or light neutral background the digits' colour decides (red or
// green digits), else black. Unknown on other backgrounds with neutral digits.
std::optional<WheelColour> result_colour(const Ink& ink);

// A recogniser's text as a result: one or two digits making 0..36, no
// leading zero; spaces and line ends are ignored.
std::optional<int> parse_number(std::string_view text);

// The `count` equal cells of a strip, left to right.
std::vector<Image> split_strip(const Image& strip, int count);

}  // namespace quillet::screen_reader
