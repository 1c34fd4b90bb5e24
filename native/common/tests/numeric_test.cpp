/*
 * Pins rounding and number text to exact examples, including a value too large for casual fixed
 * notation.
 */
#include "common/numeric.hpp"

#include <gtest/gtest.h>

namespace quillet {
namespace {

TEST(Numeric, RoundingAndShortestForms) {
  EXPECT_DOUBLE_EQ(round_dp(2.5, 0), 3.0);
  EXPECT_DOUBLE_EQ(round_dp(-2.5, 0), -3.0);
  EXPECT_DOUBLE_EQ(round_dp(1.23456, 2), 1.23);
  EXPECT_EQ(format_shortest(3600.0), "3600");
  EXPECT_EQ(format_shortest(0.5), "0.5");
  EXPECT_EQ(format_shortest(52.31), "52.31");
  EXPECT_EQ(format_shortest(1e20), "100000000000000000000");
  // This sum is not the double nearest 0.3, so seventeen digits are needed.
  EXPECT_EQ(format_shortest(0.1 + 0.2), "0.30000000000000004");
}

}  // namespace
}  // namespace quillet
