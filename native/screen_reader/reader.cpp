#include "screen_reader/reader.hpp"

#include <algorithm>
#include <array>

namespace quillet::screen_reader {
namespace {

// The text heights the digits are drawn at for the recogniser, in the order
// they are tried. A reading at one size alone can be confidently wrong (a
// small serif 5 taken for a 9); two sizes reading the same number rarely are.
constexpr std::array<int, 5> kReadHeights = {28, 32, 24, 40, 36};
// Readings less sure than this neither count towards an agreement nor stop one.
constexpr double kVoteConfidence = 0.5;

}  // namespace

Reading read_cell(const Image& area, Recogniser& recogniser) {
  Reading reading;
  const Image cell = focus(area);
  const Ink ink = find_ink(cell);
  if (ink.empty()) return reading;
  reading.colour = result_colour(ink);
  // Part of a number outside the picture: what is left must not be read as
  // a number of its own.
  if (ink.cut) return reading;

  // The same number read at two sizes is the reading. A number read in
  // another colour than its own, or two sizes reading different numbers,
  // means a misreading: no reading rather than a wrong one.
  std::optional<int> candidate;
  double best = 0.0;
  for (const int height : kReadHeights) {
    const Recognised seen = recogniser.read_digits(normalise_ink(cell, ink, height));
    if (reading.text.empty()) reading.text = seen.text;
    const std::optional<int> number = parse_number(seen.text);
    if (!number || seen.confidence < kVoteConfidence) continue;
    if (reading.colour && wheel_colour(*number) != *reading.colour) break;
    if (candidate && *candidate != *number) break;
    reading.text = seen.text;
    if (candidate) {
      reading.number = number;
      reading.confidence = std::max(best, seen.confidence);
      break;
    }
    candidate = number;
    best = seen.confidence;
  }
  return reading;
}

}  // namespace quillet::screen_reader
