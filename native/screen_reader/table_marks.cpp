/*
 * Cuts grey squares out of a picture, carries them as hex text, and finds them again on a later
 * capture. mark_pixels and mark_from_hex both yield exactly kMarkPixels bytes, the size the
 * comparison indexes without checking. locate_marks first tests the marks where they were, and
 * only if one fails there tries every offset in the search square. One distinctive mark screens
 * each offset before the rest are summed, and the winning offset is then tested mark by mark.
 */
#include "screen_reader/table_marks.hpp"

#include <algorithm>
#include <cstdlib>
#include <limits>

namespace quillet::screen_reader {
namespace {

constexpr std::size_t kMarkPixels = std::size_t(kMarkSide) * kMarkSide;

// The weights add up to 1000, so the result fits a byte: white gives 255, and (200, 20, 30) gives
// 74960 / 1000 = 74.
std::uint8_t grey_of(const Rgb& p) {
  return static_cast<std::uint8_t>((299 * p.r + 587 * p.g + 114 * p.b) / 1000);
}

// The grey picture of `area`, one byte a pixel.
struct GreyArea {
  int width = 0;
  int height = 0;
  std::vector<std::uint8_t> pixels;
  explicit GreyArea(const Image& image) : width(image.width), height(image.height) {
    pixels.reserve(image.pixels.size());
    for (const Rgb& p : image.pixels) pixels.push_back(grey_of(p));
  }
};

// Sum of differences between the mark and the area's square centred on
// (cx, cy) (area coordinates), stopping once it passes `limit`; the maximum
// when the square is not wholly inside the area.
long difference(const TableMark& mark, const GreyArea& area, int cx, int cy, long limit) {
  const int left = cx - kMarkHalf;
  const int top = cy - kMarkHalf;
  // This test also keeps the unchecked indexing below inside the pixels.
  if (left < 0 || top < 0 || left + kMarkSide > area.width || top + kMarkSide > area.height)
    return std::numeric_limits<long>::max();
  long sum = 0;
  for (int row = 0; row < kMarkSide; ++row) {
    const std::uint8_t* screen = &area.pixels[std::size_t(top + row) * area.width + left];
    const std::uint8_t* kept = &mark.grey[std::size_t(row) * kMarkSide];
    for (int col = 0; col < kMarkSide; ++col) sum += std::abs(int(screen[col]) - int(kept[col]));
    // Tested once a row, so a result above `limit` is only a partial sum, good for rejecting and
    // not for ranking.
    if (sum > limit) return sum;
  }
  return sum;
}

// 14.0 a pixel over 25 x 25 pixels: a mark matches up to a sum of 8750.
const long kMatchLimit = static_cast<long>(kMarkTolerance * double(kMarkPixels));

// How far the mark's pixels spread around their mean: a plain mark matches anywhere.
long spread(const TableMark& mark) {
  long total = 0;
  for (std::uint8_t v : mark.grey) total += v;
  const long mean = total / long(kMarkPixels);
  long s = 0;
  for (std::uint8_t v : mark.grey) s += std::abs(long(v) - mean);
  return s;
}

}  // namespace

std::vector<std::uint8_t> mark_pixels(const Image& image, int cx, int cy) {
  std::vector<std::uint8_t> out(kMarkPixels, 0);
  for (int row = 0; row < kMarkSide; ++row)
    for (int col = 0; col < kMarkSide; ++col) {
      const int x = cx - kMarkHalf + col;
      const int y = cy - kMarkHalf + row;
      if (x >= 0 && y >= 0 && x < image.width && y < image.height)
        out[std::size_t(row) * kMarkSide + col] = grey_of(image.at(x, y));
    }
  return out;
}

std::string to_hex(const std::vector<std::uint8_t>& bytes) {
  static constexpr char kDigits[] = "0123456789abcdef";
  std::string out;
  out.reserve(bytes.size() * 2);
  for (std::uint8_t b : bytes) {
    out.push_back(kDigits[b >> 4]);
    out.push_back(kDigits[b & 15]);
  }
  return out;
}

std::optional<std::vector<std::uint8_t>> mark_from_hex(std::string_view text) {
  // 625 bytes need 1250 digits; an odd or short text stops here, before any indexing.
  if (text.size() != kMarkPixels * 2) return std::nullopt;
  auto digit = [](char c) -> int {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
  };
  std::vector<std::uint8_t> out(kMarkPixels);
  for (std::size_t i = 0; i < kMarkPixels; ++i) {
    const int hi = digit(text[2 * i]);
    const int lo = digit(text[2 * i + 1]);
    if (hi < 0 || lo < 0) return std::nullopt;
    out[i] = static_cast<std::uint8_t>(hi * 16 + lo);
  }
  return out;
}

std::string_view status_name(TableStatus status) {
  switch (status) {
    case TableStatus::InPlace:
      return "in_place";
    case TableStatus::Moved:
      return "moved";
    case TableStatus::Lost:
      break;
  }
  return "lost";
}

TableLocation locate_marks(const std::vector<TableMark>& marks, const Image& image, int ax, int ay,
                           int search) {
  TableLocation out;
  out.total = static_cast<int>(marks.size());
  // Without this return, 0 of 0 matched would count as in place.
  if (marks.empty()) return out;
  const GreyArea area(image);
  const auto matched_at = [&](int dx, int dy) {
    int n = 0;
    for (const TableMark& m : marks)
      if (difference(m, area, m.x - ax + dx, m.y - ay + dy, kMatchLimit) <= kMatchLimit) ++n;
    return n;
  };
  out.matched = matched_at(0, 0);
  if (out.matched == out.total) {
    out.status = TableStatus::InPlace;
    return out;
  }
  // The offsets where the most telling mark is found, then the one where
  // every mark differs least.
  const auto guide = std::max_element(marks.begin(), marks.end(), [](const auto& a, const auto& b) {
    return spread(a) < spread(b);
  });
  long best = std::numeric_limits<long>::max();
  int best_dx = 0, best_dy = 0;
  for (int dy = -search; dy <= search; ++dy)
    for (int dx = -search; dx <= search; ++dx) {
      // A flat guide would let nearly every offset through to the costly sum over all marks.
      if (difference(*guide, area, guide->x - ax + dx, guide->y - ay + dy, kMatchLimit) >
          kMatchLimit)
        continue;
      long sum = 0;
      for (const TableMark& m : marks) {
        // A mark outside the area yields the maximum, and adding to that would overflow. Capped at
        // a 128th, kMarkMaxCount (64) of them reach only half the maximum.
        sum += std::min(difference(m, area, m.x - ax + dx, m.y - ay + dy, best - sum),
                        std::numeric_limits<long>::max() / 128);
        if (sum >= best) break;
      }
      // Strictly less, so of equal offsets the first scanned, topmost then leftmost, is kept.
      if (sum < best) {
        best = sum;
        best_dx = dx;
        best_dy = dy;
      }
    }
  // The guide matched nowhere; the count from the original place stands.
  if (best == std::numeric_limits<long>::max()) return out;
  // The least sum doesn't prove each mark matches: differences of 100 and 9000 may win, yet 9000
  // is over the limit.
  const int found = matched_at(best_dx, best_dy);
  if (found == out.total) {
    out.status = TableStatus::Moved;
    out.dx = best_dx;
    out.dy = best_dy;
  }
  out.matched = std::max(out.matched, found);
  return out;
}

}  // namespace quillet::screen_reader
