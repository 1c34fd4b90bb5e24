/*
 * Checks bet sizing across ordinary, capped and degenerate inputs, then the exact text of the
 * neutral record. Each row gives the five inputs followed by the six expected fields, in the order
 * of the struct.
 */
#include "analytics/kelly.hpp"

#include <gtest/gtest.h>

namespace quillet::analytics {
namespace {

TEST(KellyBet, Sizing) {
  struct Case {
    const char* name;
    double capital;
    std::uint64_t numbers;
    double confidence;
    double chip;
    double safety;
    double recommended;
    double fraction;
    double edge;
    bool should_bet;
    double percentage;
    double max_safe;
  };
  const double house = -100.0 / 37.0;
  // For twelve numbers the edge is 36/37 * (1 + 50 * 0.002) - 1, about 0.0703, and the net odds
  // are 36/12 - 1 = 2. The fraction 0.25 * 0.0703 / 2 makes 8.78 of 1000, rounded up to 9 chips.
  // The cap is 5 percent of capital, which cuts 9.47 to 5 in the capped row. With 36 numbers the
  // net odds are 0, so nothing is staked despite a positive edge.
  const Case cases[] = {
      {"twelve numbers", 1000, 12, 50, 1, 0.25, 9, 0.25 * 0.07027027027027 / 2, 7.027027027027,
       true, 0.9, 50},
      {"no confidence", 1000, 12, 0, 1, 0.25, 0, 0, house, false, 0, 50},
      {"half chips", 300, 7, 60, 0.5, 0.25, 2, 0.005414725069897501, 8.972972972973, true,
       2.0 / 3.0, 15},
      {"full Kelly", 200, 5, 100, 1, 1, 6, 0.027027027027027, 16.756756756757, true, 3, 10},
      {"one chip but not worth it", 1000, 12, 14, 1, 0.25, 1, 0.25 * (36.0 / 37 * 1.028 - 1) / 2,
       (36.0 / 37 * 1.028 - 1) * 100, false, 0.1, 50},
      {"36 numbers", 1000, 36, 90, 1, 0.25, 0, 0, (36.0 / 37 * 1.18 - 1) * 100, false, 0, 50},
      {"zero capital", 0, 12, 50, 1, 0.25, 0, 0, -2.7, false, 0, 0},
      {"negative capital", -5, 12, 50, 1, 0.25, 0, 0, -2.7, false, 0, 0},
      {"no numbers", 1000, 0, 50, 1, 0.25, 0, 0, -2.7, false, 0, 0},
      {"chip value 0 takes the cap", 1000, 12, 50, 0, 0.25, 50, 0.25 * 0.07027027027027 / 2,
       7.027027027027, true, 5, 50},
      {"capped", 100, 13, 100, 1, 1, 5, 0.0947121034077555, 16.756756756757, true, 5, 5},
      {"negative confidence", 1000, 12, -20, 1, 0.25, 0, 0, (36.0 / 37 * 0.96 - 1) * 100, false, 0,
       50},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto r = calculate_kelly_bet(c.capital, c.numbers, c.confidence, c.chip, c.safety);
    EXPECT_NEAR(r.recommended_bet, c.recommended, 1e-9);
    EXPECT_NEAR(r.kelly_fraction, c.fraction, 1e-9);
    EXPECT_NEAR(r.edge, c.edge, 1e-9);
    EXPECT_EQ(r.should_bet, c.should_bet);
    EXPECT_NEAR(r.bet_percentage, c.percentage, 1e-9);
    EXPECT_NEAR(r.max_safe_bet, c.max_safe, 1e-12);
  }
}

TEST(KellyBet, NeutralRecordIsExact) {
  // The text form shows that edge is exactly -2.7, which the tolerance used above would not prove.
  EXPECT_EQ(to_json(calculate_kelly_bet(0, 12, 50, 1, 0.25)).dump(),
            R"({"recommended_bet":0.0,"kelly_fraction":0.0,"edge":-2.7,"should_bet":false,)"
            R"("bet_percentage":0.0,"max_safe_bet":0.0})");
}

}  // namespace
}  // namespace quillet::analytics
