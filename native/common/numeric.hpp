#pragma once
#include <cmath>
#include <string>

#include "common/json.hpp"

namespace quillet {

// Rounds to `decimals` places, halves away from zero (std::round semantics).
inline double round_dp(double value, int decimals) {
  const double scale = std::pow(10.0, decimals);
  return std::round(value * scale) / scale;
}

// A float for a result record: non-finite values travel as null.
inline Json json_number(double value) {
  if (!std::isfinite(value)) return nullptr;
  return value;
}

// Shortest decimal text that reads back as the same double, never in
// exponent form ("3600", "0.5", "52.31"). NaN and infinities read "NaN",
// "inf" and "-inf".
std::string format_shortest(double value);

}  // namespace quillet
