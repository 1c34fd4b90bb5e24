#pragma once
// One result read from a picture: find the digits, hand them to the
// recogniser in black on white, and hold the number to the colour it is
// shown in.
#include <functional>
#include <optional>
#include <string>

#include "screen_reader/image.hpp"
#include "screen_reader/recogniser.hpp"

namespace quillet::screen_reader {

struct Reading {
  // Empty when nothing was read, when the text is not a number 0..36, or when
  // the colour it is shown in is not that number's wheel colour.
  std::optional<int> number;
  double confidence = 0.0;  // 0..1; 0 without a number
  std::optional<WheelColour> colour;
  std::string text;  // what the recogniser read (digits, when it is a number)
  // False when the time ran out before the pictures were all read: no
  // reading yet, rather than none.
  bool finished = true;
};

// `time_up`, when given, is asked before each recognition after the first.
Reading read_cell(const Image& cell, Recogniser& recogniser,
                  const std::function<bool()>& time_up = {});

}  // namespace quillet::screen_reader
