/*
 * Checks the Monte Carlo run, which shuffles a spin history once per simulation, replays a betting
 * strategy on each order and summarises the profits. The first tests call run_monte_carlo directly
 * and compare it with a replay done here by hand, with a pinned result and with edge
 * configurations. The command tests send JSON text through a registry and compare the exact error
 * messages. Repeatable results rest on simulation k using k as its generator seed.
 */
#include "analytics/monte_carlo.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "analytics/chacha.hpp"
#include "analytics/commands.hpp"

namespace quillet::backtester {
namespace {

// The history is a fixed formula reduced modulo 37, so its spins are valid numbers and the pinned
// figures below depend on it. Changing a value here changes those figures.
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
  // Repeats the simulation loop independently of run_monte_carlo. Each round copies the config
  // first, so a shuffle starts from the original order and not from the previous round's result.
  std::vector<double> profits;
  for (std::uint64_t k = 0; k < n; ++k) {
    BacktestConfig shuffled = config;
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
  // The index is the percentage of n, rounded down: for n = 20 that is 1, 10 and 19, and for n = 1
  // all three fall on element 0.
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
      // A single profit has no spread, so the deviation must come out as 0 and not as NaN.
      EXPECT_EQ(r.std_dev, 0);
    } else {
      EXPECT_GT(r.std_dev, 0);  // fixed numbers, different orders, different profits
      EXPECT_GT(profits.back(), profits.front());
    }
  }
}

TEST(MonteCarlo, SameInputSameOutput) {
  const auto config = voisins_config(80);
  const auto first = to_json(run_monte_carlo(config, 7));
  EXPECT_EQ(to_json(run_monte_carlo(config, 7)), first);
  // Pinned so that any change of generator, shuffle or replay shows up.
  EXPECT_EQ(first.dump(),
            R"({"simulations":7,"avg_profit":146.71428571428572,"std_dev":135.3637578481608,)"
            R"("win_probability":71.42857142857143,"ruin_probability":0.0,"percentile_5":-74.0,)"
            R"("percentile_50":195.0,"percentile_95":295.0})");
}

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
  // All three cases end with a profit of 0, yet the ruin figure differs: a run that cannot be
  // played counts as ruin, one that places no bet does not. Wins and ruins therefore need not add
  // up to 100.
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
  // Built on the first call and shared by the later ones.
  static const bridge::Registry table(evaluation_commands());
  return table.call_text("run_monte_carlo", args);
}

TEST(MonteCarloCommand, SimulationCountsOutsideTheLimitsAreRefused) {
  // A fragment without outer braces, so that each case can append its own simulations value. The
  // 11 spins matter for the replay limit.
  const std::string config =
      R"("config":[[1,2,3,4,5,6,7,8,9,10,11],100,1,"voisins","classic",3,false,0.5,0])";
  struct Case {
    const char* simulations;
    const char* error;  // empty: accepted
  };
  // The range check answers before the replay check: 100001 x 11 also exceeds a million spins but
  // gets the range message. 90910 is within the range, so just the product 1000010 refuses it;
  // 90909 would give 999999.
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
      ASSERT_FALSE(reply.ok());
      EXPECT_EQ(reply.error(), c.error);
    }
  }
}

TEST(MonteCarloCommand, ArgumentErrors) {
  const std::string config = R"("config":[[1,2,3],100,1,"voisins","classic",3,false,0.5,0])";
  struct Case {
    std::string args;
    std::string error;
  };
  // A fractional count is refused, not rounded, and the message for a missing key names that key.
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
}  // namespace quillet::backtester
