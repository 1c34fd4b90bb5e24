#pragma once
// Helpers shared by the analytics tests.
#include <cstdint>
#include <vector>

#include "analytics/wheel.hpp"

namespace quillet::backtester::testing {

using History = std::vector<SpinNumber>;

// A newest-first history from spins listed in the order they fell.
inline History newest_first(std::vector<int> chronological) {
  History out;
  for (auto it = chronological.rbegin(); it != chronological.rend(); ++it) {
    out.push_back(static_cast<SpinNumber>(*it));
  }
  return out;
}

// Spins that fall `step` pockets forward of each other, starting at
// `start_position`, listed newest first.
inline History walking(int start_position, int step, int spins) {
  std::vector<int> chronological;
  for (int i = 0; i < spins; ++i) chronological.push_back(number_at(start_position + i * step));
  return newest_first(chronological);
}

}  // namespace quillet::backtester::testing
