#pragma once
// Helpers shared by the analytics tests.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "wheel/wheel.hpp"

namespace quillet::analytics::test_support {

using wheel::number_at;
using wheel::SpinNumber;

using History = std::vector<SpinNumber>;

// A newest-first history from spins listed in the order they fell.
inline History newest_first(const std::vector<int>& chronological) {
  History out(chronological.size());
  std::transform(chronological.rbegin(), chronological.rend(), out.begin(),
                 [](int n) { return static_cast<SpinNumber>(n); });
  return out;
}

// Spins that fall `step` pockets forward of each other, starting at
// `start_position`, listed newest first.
inline History walking(int start_position, int step, int spins) {
  std::vector<int> chronological;
  chronological.reserve(static_cast<std::size_t>(std::max(spins, 0)));
  for (int i = 0; i < spins; ++i) chronological.push_back(number_at(start_position + i * step));
  return newest_first(chronological);
}

}  // namespace quillet::analytics::test_support

#include <gtest/gtest.h>

#include <string>

#include "common/json.hpp"

namespace quillet::analytics::test_support {

// Same structure, keys in the same order, floats equal within `tolerance`.
inline void expect_json_near(const Json& actual, const Json& expected, double tolerance = 1e-9,
                             const std::string& where = "$") {
  if (expected.is_number() && actual.is_number()) {
    EXPECT_NEAR(actual.get<double>(), expected.get<double>(), tolerance) << "at " << where;
    return;
  }
  ASSERT_EQ(actual.type_name(), std::string(expected.type_name())) << "at " << where;
  if (expected.is_object()) {
    ASSERT_EQ(actual.size(), expected.size()) << "at " << where << ": " << actual.dump();
    auto a = actual.begin();
    for (auto e = expected.begin(); e != expected.end(); ++e, ++a) {
      ASSERT_EQ(a.key(), e.key()) << "at " << where;
      expect_json_near(a.value(), e.value(), tolerance, where + "." + e.key());
    }
  } else if (expected.is_array()) {
    ASSERT_EQ(actual.size(), expected.size()) << "at " << where << ": " << actual.dump();
    for (std::size_t i = 0; i < expected.size(); ++i) {
      expect_json_near(actual[i], expected[i], tolerance, where + "[" + std::to_string(i) + "]");
    }
  } else {
    EXPECT_EQ(actual, expected) << "at " << where;
  }
}

}  // namespace quillet::analytics::test_support
