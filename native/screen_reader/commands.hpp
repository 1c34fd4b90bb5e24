#pragma once
// The screen reading commands of the command table: read_screen_number and
// read_screen_strip.
#include <vector>

#include "bridge/registry.hpp"
#include "screen_reader/recogniser.hpp"
#include "screen_reader/screen.hpp"

namespace quillet::screen_reader {

// Limits of the area read, in screen pixels.
inline constexpr int kMinSide = 8;
inline constexpr int kMaxWidth = 2000;
inline constexpr int kMaxHeight = 400;
inline constexpr int kMaxArea = 400000;
inline constexpr int kMaxCells = 20;

// `screen` may be null (no display): the commands then fail with a text
// saying so. The recogniser is opened on the first reading and kept.
std::vector<bridge::Command> commands(Screen* screen);

// The same with a recogniser given by the caller (tests, benchmarks); it must
// outlive the commands.
std::vector<bridge::Command> commands(Screen* screen, Recogniser* recogniser);

}  // namespace quillet::screen_reader
