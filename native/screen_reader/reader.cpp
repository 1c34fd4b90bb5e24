#include "screen_reader/reader.hpp"

#include <algorithm>
#include <array>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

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

bool digits_only(std::string_view text) {
  return !text.empty() &&
         std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; });
}

// The columns [begin, end) of each mark of a picture black on white, from
// left to right, marks being parted by columns without ink.
std::vector<std::pair<int, int>> marks(const Gray& line) {
  std::vector<std::pair<int, int>> out;
  const auto inked = [&](int x) {
    for (int y = 0; y < line.height; ++y)
      if (line.pixels[std::size_t(y) * line.width + x] < 128) return true;
    return false;
  };
  for (int x = 0; x < line.width; ++x) {
    if (!inked(x)) continue;
    const int begin = x;
    while (x < line.width && inked(x)) ++x;
    out.emplace_back(begin, x);
  }
  return out;
}

// Whether the mark in columns [begin, end) has the flag of a one: at its top
// it reaches out to the left of its stem, further than to the right. A plain
// bar (a sans-serif I or l), or a bar with serifs on both sides (a serif I),
// has none, yet the recogniser, which knows only digits, reads it as a one.
bool has_flag(const Gray& line, int begin, int end) {
  int top = -1, bottom = -1;
  std::vector<std::pair<int, int>> rows(std::size_t(line.height), {end, begin - 1});
  for (int y = 0; y < line.height; ++y) {
    for (int x = begin; x < end; ++x) {
      if (line.pixels[std::size_t(y) * line.width + x] >= 128) continue;
      auto& [left, right] = rows[std::size_t(y)];
      left = std::min(left, x);
      right = std::max(right, x);
      if (top < 0) top = y;
      bottom = y;
    }
  }
  if (top < 0) return false;
  const int height = bottom - top + 1;
  const auto span = [&](int from, int to) {
    std::pair<int, int> out{end, begin - 1};
    for (int y = from; y < to; ++y) {
      if (rows[std::size_t(y)].second < rows[std::size_t(y)].first) continue;
      out.first = std::min(out.first, rows[std::size_t(y)].first);
      out.second = std::max(out.second, rows[std::size_t(y)].second);
    }
    return out;
  };
  const auto [stem_left, stem_right] = span(top + height * 2 / 5, top + height * 3 / 5 + 1);
  const auto [head_left, head_right] = span(top, top + std::max(1, height / 4));
  if (stem_right < stem_left || head_right < head_left) return false;
  const int out_left = stem_left - head_left;
  const int out_right = head_right - stem_right;
  return out_left >= std::max(2, (stem_right - stem_left + 1) / 3) && out_left > out_right + 1;
}

// Nothing in the picture but the digits read: no more marks than digits
// (a letter the recogniser left out), and where each digit is a mark of its
// own, every one read there has a one's shape. Fewer marks than digits are
// digits touching, which cannot be told apart: then only the count is held.
bool digits_are_the_ink(const Gray& line, std::string_view text) {
  const auto found = marks(line);
  if (found.size() > text.size()) return false;
  if (found.size() < text.size()) return true;
  for (std::size_t i = 0; i < text.size(); ++i)
    if (text[i] == '1' && !has_flag(line, found[i].first, found[i].second)) return false;
  return true;
}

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
  // Counts one picture's text; true once the vote is over. Only a text of
  // digits alone, matching the marks of the picture it was read from, counts:
  // a letter taken for a digit (an I for a 1) is no reading.
  auto vote = [&](std::string_view text, double confidence, const Gray& line,
                  std::string_view read) {
    if (!digits_only(text) || !digits_are_the_ink(line, read)) return false;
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
    const Gray line = normalise_ink(cell, ink, drawing.height, drawing.level);
    const Recognised seen = recogniser.read_digits(line);
    if (reading.text.empty()) reading.text = seen.text;
    if (vote(seen.text, seen.confidence, line, seen.text)) return reading;
  }
  // The recogniser reads a lone digit poorly (a bold 0 as nothing, or as 8),
  // yet reads it well twice in a row. So a digit as narrow as a single one is
  // drawn twice side by side, and a text of two equal halves counts as one
  // reading of its half.
  if (ink.width() > ink.height()) return reading;
  for (const Drawing& drawing : kTwiceDrawings) {
    if (stop()) return reading;
    const Gray line =
        side_by_side(normalise_ink(cell, ink, drawing.height, drawing.level), drawing.height / 4);
    const Recognised seen = recogniser.read_digits(line);
    const std::size_t half = seen.text.size() / 2;
    if (seen.text.size() % 2 != 0 || seen.text.compare(0, half, seen.text, half) != 0) continue;
    if (vote(std::string_view(seen.text).substr(0, half), seen.confidence, line, seen.text))
      return reading;
  }
  return reading;
}

}  // namespace quillet::screen_reader
