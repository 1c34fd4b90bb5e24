/*
 * Turns a double into text, settling NaN, infinities and signed zero before std::to_chars writes
 * the digits.
 */
#include "common/numeric.hpp"

#include <array>
#include <charconv>

namespace quillet {

std::string format_shortest(double value) {
  if (std::isnan(value)) return "NaN";
  if (std::isinf(value)) return value > 0 ? "inf" : "-inf";
  if (value == 0.0) return std::signbit(value) ? "-0" : "0";
  // The largest finite double has 309 digits in fixed form, so it fits.
  std::array<char, 400> buffer{};
  auto [end, ec] =
      std::to_chars(buffer.data(), buffer.data() + buffer.size(), value, std::chars_format::fixed);
  if (ec != std::errc{}) return std::to_string(value);
  return std::string(buffer.data(), end);
}

}  // namespace quillet
