#pragma once
// The screen reading commands of the command table: read_screen_number and
// read_screen_strip, and the marks of a calibrated layout: capture_table_mark
// (the grey picture round one point) and locate_table_marks (where those
// pictures are now: in place, moved by an offset, or lost).
#include <chrono>
#include <functional>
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

// How long a strip command may spend recognising pictures not read before.
// A strip whose cells all changed (a strip caught sliding) is read over
// several calls: after the first new cell, read whole, no other is begun
// after `kReadBudget` nor read on after `kReadLimit`. The cells left come back
// with `"skipped": true` and are read first by the next call, the others
// coming from what was read.
inline constexpr std::chrono::milliseconds kReadBudget{50};
inline constexpr std::chrono::milliseconds kReadLimit{85};

// `screen` may be null (no display): the commands then fail with a text
// saying so. The recogniser is opened on the first reading and kept.
std::vector<bridge::Command> commands(Screen* screen);

// The same with a recogniser given by the caller (tests, benchmarks); it must
// outlive the commands. `clock` stands for the steady clock when given.
std::vector<bridge::Command> commands(
    Screen* screen, Recogniser* recogniser,
    std::function<std::chrono::steady_clock::time_point()> clock = {});

}  // namespace quillet::screen_reader
