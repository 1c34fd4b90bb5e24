#pragma once
// Small pictures of the casino's layout around the calibrated points ("marks"),
// taken when the player calibrates, and the search for them on the screen
// before chips are placed: the layout is where it was, it moved as a whole by
// some offset, or it cannot be found (covered, resized, zoomed, gone). Pure:
// the caller captures the screen.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "screen_reader/image.hpp"

namespace quillet::screen_reader {

// A mark is the square of 2 x kMarkHalf + 1 pixels centred on its point, in grey.
inline constexpr int kMarkHalf = 12;
inline constexpr int kMarkSide = 2 * kMarkHalf + 1;
// How far a moved layout is looked for, in pixels each way.
inline constexpr int kMarkSearchDefault = 64;
inline constexpr int kMarkSearchMax = 200;
inline constexpr int kMarkMaxCount = 64;
// Mean difference of grey levels (0..255) up to which a mark is found again.
inline constexpr double kMarkTolerance = 14.0;

struct TableMark {
  int x = 0;
  int y = 0;
  std::vector<std::uint8_t> grey;  // kMarkSide * kMarkSide, row by row
};

// The mark of the point (cx, cy) of `image` (image coordinates); pixels
// beyond the picture read as black.
std::vector<std::uint8_t> mark_pixels(const Image& image, int cx, int cy);

std::string to_hex(const std::vector<std::uint8_t>& bytes);
// nullopt unless `text` is kMarkSide * kMarkSide bytes in hexadecimal.
std::optional<std::vector<std::uint8_t>> mark_from_hex(std::string_view text);

enum class TableStatus { InPlace, Moved, Lost };
std::string_view status_name(TableStatus status);

struct TableLocation {
  TableStatus status = TableStatus::Lost;
  int dx = 0;
  int dy = 0;
  // Marks found at the offset reported (or at the best offset tried).
  int matched = 0;
  int total = 0;
};

// Looks for the marks in `area`, a capture of the screen whose top-left pixel
// is the screen point (ax, ay): every mark where it was is "in place"; every
// mark found at one same offset within `search` pixels is "moved" by that
// offset; anything else is "lost".
TableLocation locate_marks(const std::vector<TableMark>& marks, const Image& area, int ax, int ay,
                           int search);

}  // namespace quillet::screen_reader
