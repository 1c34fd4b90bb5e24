#include "screen_reader/reader.hpp"

namespace quillet::screen_reader {

Reading read_cell(const Image& area, Recogniser& recogniser) {
  Reading reading;
  const Image cell = focus(area);
  const Ink ink = find_ink(cell);
  if (ink.empty()) return reading;
  reading.colour = result_colour(ink);
  const Recognised seen = recogniser.read_digits(normalise_ink(cell, ink));
  reading.text = seen.text;
  reading.number = parse_number(seen.text);
  // A number shown in another colour than its own was misread (or is not a
  // result at all): no reading rather than a wrong one.
  if (reading.number && reading.colour && wheel_colour(*reading.number) != *reading.colour)
    reading.number.reset();
  reading.confidence = reading.number ? seen.confidence : 0.0;
  return reading;
}

}  // namespace quillet::screen_reader
