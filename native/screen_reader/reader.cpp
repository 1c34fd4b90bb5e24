#include "screen_reader/reader.hpp"

#include <algorithm>
#include <array>
#include <string>
#include <string_view>

namespace quillet::screen_reader {
namespace {

// The pictures of the digits handed to the recogniser, in the order they are
// tried: the text height, and the share of the strongest difference from the
// background from which a pixel is black (thin strokes, or bold ones made
// thinner: a bold 0 is read better thin). A reading of one picture alone can
// be confidently wrong (a small serif 5 taken for a 9); two pictures reading
// the same number rarely are.
struct Drawing {
  int height;
  double level;
};
constexpr std::array<Drawing, 7> kDrawings = {{{28, kInkLevel},
                                               {32, kInkLevel},
                                               {24, kInkLevel},
                                               {40, kInkLevel},
                                               {28, 0.75},
                                               {32, 0.75},
                                               {36, kInkLevel}}};
// A lone digit drawn twice: the pictures tried, fewer (a last chance).
constexpr std::array<Drawing, 4> kTwiceDrawings = {
    {{28, kInkLevel}, {32, kInkLevel}, {28, 0.75}, {24, kInkLevel}}};
// Readings less sure than this neither count towards an agreement nor stop one.
constexpr double kVoteConfidence = 0.5;

}  // namespace

Reading read_cell(const Image& area, Recogniser& recogniser, const std::function<bool()>& time_up) {
  Reading reading;
  const Image cell = focus(area);
  const Ink ink = find_ink(cell);
  if (ink.empty()) return reading;
  reading.colour = result_colour(ink);
  // Part of a number outside the picture: what is left must not be read as
  // a number of its own.
  if (ink.cut) return reading;

  // The same number read from two pictures is the reading. Two pictures
  // reading different numbers of the colour shown mean a misreading: no
  // reading rather than a wrong one. A number of another colour than the one
  // shown cannot be the result; the recogniser misread that one picture (a
  // serif 5 taken for a 9 at one text size), which is let pass once: a second
  // such picture is no reading either.
  std::optional<int> candidate;
  double best = 0.0;
  int impossible = 0;
  // Counts one picture's text; true once the vote is over.
  auto vote = [&](std::string_view text, double confidence) {
    const std::optional<int> number = parse_number(text);
    if (!number || confidence < kVoteConfidence) return false;
    if (reading.colour && wheel_colour(*number) != *reading.colour) return ++impossible > 1;
    if (candidate && *candidate != *number) {
      candidate.reset();
      return true;
    }
    reading.text = std::string(text);
    if (candidate) {
      reading.number = number;
      reading.confidence = std::max(best, confidence);
      return true;
    }
    candidate = number;
    best = confidence;
    return false;
  };
  bool first = true;
  auto stop = [&] {
    const bool out = !first && time_up && time_up();
    first = false;
    if (out) {
      reading.number.reset();
      reading.confidence = 0.0;
      reading.finished = false;
    }
    return out;
  };
  for (const Drawing& drawing : kDrawings) {
    if (stop()) return reading;
    const Recognised seen =
        recogniser.read_digits(normalise_ink(cell, ink, drawing.height, drawing.level));
    if (reading.text.empty()) reading.text = seen.text;
    if (vote(seen.text, seen.confidence)) return reading;
  }
  // The recogniser reads a lone digit poorly (a bold 0 as nothing, or as 8),
  // yet reads it well twice in a row. So a digit as narrow as a single one is
  // drawn twice side by side, and a text of two equal halves counts as one
  // reading of its half.
  if (ink.width() > ink.height()) return reading;
  for (const Drawing& drawing : kTwiceDrawings) {
    if (stop()) return reading;
    const Recognised seen = recogniser.read_digits(
        side_by_side(normalise_ink(cell, ink, drawing.height, drawing.level), drawing.height / 4));
    const std::size_t half = seen.text.size() / 2;
    if (seen.text.size() % 2 != 0 || seen.text.compare(0, half, seen.text, half) != 0) continue;
    if (vote(std::string_view(seen.text).substr(0, half), seen.confidence)) return reading;
  }
  return reading;
}

}  // namespace quillet::screen_reader
