/*
 * Checks that a Monte Carlo run replays one backtest over many seeded shuffles of the same spins
 * and sums up the profits correctly. Config builders produce histories by formula, so the figures
 * depend on no outside data. Some tests rebuild the expected numbers from the shuffle and the
 * backtest directly, others compare the JSON text with pinned strings, which also fixes key order
 * and number formatting. The command tests go through the registry with JSON text and check the
 * limits and the wording of the errors.
 */
#include "evaluation/monte_carlo.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "evaluation/chacha.hpp"
#include "evaluation/commands.hpp"

namespace quillet::evaluation {

using wheel::number_at;

namespace {

// The history is a fixed formula reduced modulo 37, so it holds valid numbers from 0 to 36 for any
// length: spins 0 to 3 give 0, 7, 14 and 22.
BacktestConfig voisins_config(std::size_t spins) {
  BacktestConfig c;
  for (std::size_t i = 0; i < spins; ++i)
    c.history.push_back(static_cast<SpinNumber>((i * 7 + i / 3) % 37));
  c.initial_capital = 500;
  c.chip_value = 1;
  c.strategy = "voisins";
  c.martingale_type = "classic";
  c.max_martingale = 4;
  c.use_kelly = false;
  c.kelly_safety = 0.5;
  c.min_history_for_prediction = 5;
  return c;
}

// Profits of simulations 0..n-1, sorted.
std::vector<double> sorted_profits(const BacktestConfig& config, std::uint64_t n) {
  std::vector<double> profits;
  for (std::uint64_t k = 0; k < n; ++k) {
    BacktestConfig shuffled = config;
    // Simulation k is seeded with k itself. run_monte_carlo has to use the same seeds, because the
    // percentiles are compared exactly. Each pass shuffles a fresh copy of the config, so the
    // order from one simulation does not carry over into the next.
    auto rng = ChaCha8Rng::from_seed(k);
    shuffle(shuffled.history, rng);
    profits.push_back(run_backtest(shuffled).profit);
  }
  std::sort(profits.begin(), profits.end());
  return profits;
}

TEST(MonteCarlo, PercentilesTakeTheirIndexInTheSortedProfits) {
  struct Case {
    std::uint64_t n;
    std::size_t p5, p50, p95;
  };
  // The index is the share of n rounded down, without interpolation: for n = 20, 5% gives 1, 50%
  // gives 10 and 95% gives 19. With n = 1 all three fall on the only profit.
  const Case cases[] = {{1, 0, 0, 0}, {20, 1, 10, 19}, {100, 5, 50, 95}};
  const auto config = voisins_config(60);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.n);
    const auto profits = sorted_profits(config, c.n);
    const auto r = run_monte_carlo(config, c.n);
    EXPECT_EQ(r.simulations, c.n);
    EXPECT_EQ(r.percentile_5, profits[c.p5]);
    EXPECT_EQ(r.percentile_50, profits[c.p50]);
    EXPECT_EQ(r.percentile_95, profits[c.p95]);
    if (c.n == 1) {
      EXPECT_EQ(r.std_dev, 0);
    } else {
      EXPECT_GT(r.std_dev, 0);  // fixed numbers, different orders, different profits
      EXPECT_GT(profits.back(), profits.front());
    }
  }
}

TEST(MonteCarlo, SameInputSameOutput) {
  const auto config = voisins_config(80);
  // With 7 simulations the percentile shares are 0.35, 3.5 and 6.65, which select indices 0, 3 and
  // 6. The pinned win probability of 71.43 means 5 wins in 7.
  const auto first = to_json(run_monte_carlo(config, 7));
  EXPECT_EQ(to_json(run_monte_carlo(config, 7)), first);
  // Pinned so that any change of generator, shuffle or replay shows up.
  EXPECT_EQ(first.dump(),
            R"({"simulations":7,"avg_profit":146.71428571428572,"std_dev":135.3637578481608,)"
            R"("win_probability":71.42857142857143,"ruin_probability":0.0,"percentile_5":-74.0,)"
            R"("percentile_50":195.0,"percentile_95":295.0})");
}

// 500 spins from a fixed linear congruential sequence: uniform, or a
// steady dealer moving 4 to 6 pockets a spin.
BacktestConfig model_config(const char* strategy, bool steady, bool kelly) {
  BacktestConfig c;
  std::uint32_t x = 12345;
  int position = 0;
  for (int i = 0; i < 500; ++i) {
    // Unsigned arithmetic wraps modulo 2^32, which keeps the sequence the same on every platform.
    // The number is taken from the upper 16 bits of the state.
    x = x * 1103515245u + 12345u;
    const int r = static_cast<int>((x >> 16) % 37);
    if (steady) {
      // r % 3 is 0, 1 or 2, so the step is 4, 5 or 6 pockets. The position is never reduced and
      // passes 2000 by the last spin, so number_at has to accept positions beyond one turn of the
      // wheel.
      position += 5 + r % 3 - 1;
      c.history.push_back(number_at(position));
    } else {
      c.history.push_back(static_cast<SpinNumber>(r));
    }
  }
  c.initial_capital = 1000;
  c.chip_value = 1;
  c.strategy = strategy;
  c.martingale_type = kelly ? "classic" : "aggressive";
  c.max_martingale = 5;
  c.use_kelly = kelly;
  c.kelly_safety = 0.25;
  c.min_history_for_prediction = 20;
  return c;
}

TEST(MonteCarlo, PinnedResultsOfTheStrategiesThatUseTheModels) {
  // Figures of the replay that rebuilt both models from the whole past for
  // every spin; the replay must keep giving them bit for bit.
  struct Case {
    const char* strategy;
    bool steady;
    bool kelly;
    const char* expected;
  };
  // The strings hold the rounding of the arithmetic as well: 56.00000000000001 is 0.56 x 100 and
  // 28.999999999999996 is 0.29 x 100 in doubles. Computing a percentage in another order, such as
  // multiplying before dividing, can change the last digits and fail the test even though the
  // counts are right.
  const Case cases[] = {
      {"sniper", false, false,
       R"({"simulations":100,"avg_profit":-134.47,"std_dev":684.9055767768283,"win_probability":44.0,)"
       R"("ruin_probability":2.0,"percentile_5":-997.0,"percentile_50":-179.0,"percentile_95":936.0})"},
      {"sniper", true, true,
       R"({"simulations":100,"avg_profit":-502.1292467092094,"std_dev":2067.9098384775607,)"
       R"("win_probability":10.0,"ruin_probability":56.00000000000001,"percentile_5":-999.7844196282729,)"
       R"("percentile_50":-999.0842275459022,"percentile_95":1075.4657972637124})"},
      {"markov", false, true,
       R"({"simulations":100,"avg_profit":40.56175843713754,"std_dev":696.8648310179136,)"
       R"("win_probability":28.999999999999996,"ruin_probability":0.0,"percentile_5":-447.47496325989414,)"
       R"("percentile_50":-111.88257222739969,"percentile_95":903.7156078181008})"},
      {"signature", true, false,
       R"({"simulations":100,"avg_profit":-12.15,"std_dev":527.7291421742789,"win_probability":39.0,)"
       R"("ruin_probability":0.0,"percentile_5":-990.0,"percentile_50":0.0,"percentile_95":1071.0})"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << c.strategy << (c.steady ? " steady" : " uniform")
                                    << (c.kelly ? " kelly" : " martingale"));
    EXPECT_EQ(to_json(run_monte_carlo(model_config(c.strategy, c.steady, c.kelly), 100)).dump(),
              c.expected);
  }
}

// All three cases end with a profit of exactly 0, which does not count as a win. Ruin is therefore
// not the opposite of a win: a replay that places no bets is neither, while one that cannot start
// or cannot afford a stake counts as ruined. The two percentages need not add up to 100.
TEST(MonteCarlo, WinsAndRuinsAreCountedIndependently) {
  struct Case {
    const char* name;
    BacktestConfig config;
    double win, ruin;
  };
  auto nothing = voisins_config(60);
  nothing.strategy = "hot";
  auto too_short = voisins_config(14);  // M = 5 needs 15
  auto poor = voisins_config(60);
  poor.initial_capital = 0.5;  // below one chip, no stake affordable
  const Case cases[] = {
      {"bets nothing", nothing, 0, 0},
      {"history too short", too_short, 0, 100},
      {"chip above the capital", poor, 0, 100},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto r = run_monte_carlo(c.config, 10);
    EXPECT_EQ(r.avg_profit, 0);
    EXPECT_EQ(r.std_dev, 0);
    EXPECT_EQ(r.win_probability, c.win);
    EXPECT_EQ(r.ruin_probability, c.ruin);
  }
}

bridge::Reply call(const std::string& args) {
  // Built on the first call and then shared by the command tests of this file.
  static const bridge::Registry table(commands());
  return table.call_text("run_monte_carlo", args);
}

TEST(MonteCarloCommand, SimulationCountsOutsideTheLimitsAreRefused) {
  // The config travels as a positional array, in the order voisins_config sets the fields:
  // history, capital, chip, strategy, martingale type, martingale limit, Kelly switch, Kelly
  // safety, minimum history. Moving an element changes its meaning.
  const std::string config =
      R"("config":[[1,2,3,4,5,6,7,8,9,10,11],100,1,"voisins","classic",3,false,0.5,0])";
  struct Case {
    const char* simulations;
    const char* error;  // empty: accepted
  };
  // 100001 simulations of 11 spins would break both limits, yet the error names the simulation
  // count, so that range is checked first. 90910 is within it and fails on the product alone;
  // 90909 x 11 = 999999 would still fit.
  const Case cases[] = {
      {"0",
       "invalid args `simulations` for command `run_monte_carlo`: 0 is outside the limits 1 to "
       "100000"},
      {"1000000000",
       "invalid args `simulations` for command `run_monte_carlo`: 1000000000 is outside the "
       "limits 1 to 100000"},
      {"100001",
       "invalid args `simulations` for command `run_monte_carlo`: 100001 is outside the limits 1 "
       "to 100000"},
      {"1", ""},
      // 11 spins: 90910 replays would replay more than a million spins.
      {"90910",
       "run_monte_carlo would replay 1000010 spins (simulations x history length), the limit is "
       "1000000"},
  };
  for (const auto& c : cases) {
    const auto reply = call("{" + config + R"(,"simulations":)" + c.simulations + "}");
    SCOPED_TRACE(c.simulations);
    if (*c.error == '\0') {
      EXPECT_TRUE(reply.ok()) << reply.error();
    } else {
      // Leaves the test at once if the call succeeded, so error() is not read from a successful
      // reply.
      ASSERT_FALSE(reply.ok());
      EXPECT_EQ(reply.error(), c.error);
    }
  }
}

TEST(MonteCarloCommand, ArgumentErrors) {
  const std::string config = R"("config":[[1,2,3],100,1,"voisins","classic",3,false,0.5,0])";
  struct Case {
    // Owns its text, since the arguments are joined at run time; a plain pointer into the
    // temporary string would dangle before the loop reads it.
    std::string args;
    std::string error;
  };
  const Case cases[] = {
      {"{" + config + "}", "command run_monte_carlo missing required key simulations"},
      {"{" + config + R"(,"simulations":2.5})",
       "invalid args `simulations` for command `run_monte_carlo`: invalid type: floating point "
       "`2.5`, expected u64"},
      {R"({"simulations":1})", "command run_monte_carlo missing required key config"},
  };
  for (const auto& c : cases) {
    const auto reply = call(c.args);
    ASSERT_FALSE(reply.ok()) << c.args;
    EXPECT_EQ(reply.error(), c.error);
  }
}

}  // namespace
}  // namespace quillet::evaluation
