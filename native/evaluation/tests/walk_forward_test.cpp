/*
 * Checks the walk-forward evaluation, which picks numbers from a training slice, bets on them over
 * the test spins that follow, then steps ahead and repeats. The tests cover each stage by itself:
 * where windows fall, which list a strategy derives from a slice, how a window is scored, and how
 * windows combine into aggregate figures. The last tests send JSON text through the registry,
 * where defaults are filled in and requests that are invalid or too large are refused before a
 * walk is run.
 */
#include "evaluation/walk_forward.hpp"

#include <gtest/gtest.h>

#include <vector>

#include "evaluation/commands.hpp"

namespace quillet::evaluation {
namespace {

using Numbers = std::vector<SpinNumber>;

TEST(WalkForward, WindowCountsAroundTheBoundaries) {
  // T = 4, W = 3, S = 2.
  struct Case {
    std::size_t length;
    std::vector<std::uint64_t> test_starts;
  };
  // A window needs T + W spins, and each further one needs S more: 9 spins give (9 - 7) / 2 + 1 =
  // 2 windows, starting at 4 and 6. With 8 spins a second window would end at 9, past the history,
  // and is dropped rather than shortened.
  const Case cases[] = {
      {6, {}},      // T + W - 1
      {7, {4}},     // T + W
      {8, {4}},     // T + W + S - 1
      {9, {4, 6}},  // T + W + S
      {0, {}},
  };
  WalkForwardConfig config;
  config.train_window = 4;
  config.test_window = 3;
  config.step_size = 2;
  for (const auto& c : cases) {
    const Numbers history(c.length, 7);
    const auto result = run_walk_forward(history, config).value();
    std::vector<std::uint64_t> starts;
    for (const auto& w : result.windows) {
      starts.push_back(w.test_start);
      EXPECT_EQ(w.test_end, w.test_start + 3);
      EXPECT_EQ(w.total, 3u);
    }
    EXPECT_EQ(starts, c.test_starts) << "length " << c.length;
    EXPECT_EQ(result.aggregate.total_windows, c.test_starts.size());
    if (c.test_starts.empty()) {
      // Without windows the aggregate must equal a default-constructed one, so no average may be
      // divided by a count of zero.
      EXPECT_EQ(to_json(result.aggregate), to_json(AggregateMetrics{}));
    }
  }
}

TEST(WalkForward, TrainingLists) {
  // Counts are 5 three times, 3 and 17 twice, and 0, 1, 2 and 8 once. Ties go to the smaller
  // number, which is why 3 comes before 17 although 17 appears first.
  const Numbers seven_distinct = {5, 5, 5, 17, 17, 3, 3, 8, 1, 2, 0};
  const Numbers around_17 = {17, 17, 17, 25, 34};
  // Last element 9 follows itself or precedes 7; row total 1 + .97^2 + .97^4 + .97^5.
  const Numbers chain = {7, 9, 7, 9, 7, 9, 9};
  struct Case {
    const char* strategy;
    Numbers slice;
    std::uint64_t count;
    Numbers expected;
  };
  // An unknown strategy gives the same list as "hot". Both "hot" and "cold" fill up to the count
  // with unseen numbers, while "sector" and "markov" may return fewer, as with the 9 sector
  // numbers for a count of 13. The "sniper" list is merged without duplicates and sorted
  // ascending, so its five picks for a count of 3 shrink to 7 and 9.
  const Case cases[] = {
      {"hot", seven_distinct, 13, {5, 3, 17, 0, 1, 2, 8, 4, 6, 7, 9, 10, 11}},
      {"no-such-strategy", seven_distinct, 13, {5, 3, 17, 0, 1, 2, 8, 4, 6, 7, 9, 10, 11}},
      {"cold", seven_distinct, 13, {4, 6, 7, 9, 10, 11, 12, 13, 14, 15, 16, 18, 19}},
      {"hot", {40, 41, 1}, 2, {1, 0}},  // invalid numbers are not counted
      {"sector", around_17, 13, {17, 25, 34, 32, 15, 19, 4, 21, 2}},
      {"sector", around_17, 2, {17, 25}},
      {"markov", {1, 2, 3}, 13, {}},  // row of 3 holds 0.97 only
      {"markov", chain, 13, {7, 9}},
      {"markov", chain, 1, {7}},
      {"markov", {1}, 13, {}},
      {"sniper", chain, 13, {0, 1, 7, 9, 14, 20}},
      {"sniper", chain, 3, {7, 9}},  // 2 markov, 2 sector, 1 hot
      {"hot", seven_distinct, 0, {}},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(train_numbers(c.slice, c.strategy, c.count), c.expected)
        << c.strategy << " count " << c.count;
  }
}

TEST(WalkForward, FlatStakeCountsEveryConfiguredNumber) {
  // Training [17 17 17 25 34] -> 9 sector numbers, staked as 13 chips.
  const Numbers history = {17, 17, 17, 25, 34, 17, 0};
  WalkForwardConfig config;
  config.train_window = 5;
  config.test_window = 2;
  config.strategy = "sector";
  // The test spins are 17 and 0. The 17 is in the list and returns 36 chips less the 13 staked, so
  // 23; the 0 is not and costs 13. That leaves 10, with one hit in two spins.
  const auto result = run_walk_forward(history, config).value();
  ASSERT_EQ(result.windows.size(), 1u);
  const auto& w = result.windows[0];
  EXPECT_EQ(w.hits, 1u);
  EXPECT_DOUBLE_EQ(w.profit, 23.0 - 13.0);
  EXPECT_DOUBLE_EQ(w.win_rate, 50.0);
  EXPECT_EQ(w.predicted_numbers.size(), 9u);
}

TEST(WalkForward, WindowWithoutAListIsLeftOut) {
  // Markov training slices whose last spin has too few transitions.
  WalkForwardConfig config;
  config.train_window = 3;
  config.test_window = 1;
  config.strategy = "markov";
  // The window at 3 fits into the five spins, but its training slice 1, 2, 3 yields the empty
  // markov list seen in TrainingLists. Such a window must not count towards total_windows, or it
  // would pull down the averages.
  const auto result = run_walk_forward(Numbers{1, 2, 3, 4, 5}, config).value();
  EXPECT_TRUE(result.windows.empty());
  EXPECT_EQ(result.aggregate.total_windows, 0u);
}

TEST(WalkForward, Aggregates) {
  // Sets only the two fields the expectations below are worked out from; the rest keep their
  // defaults.
  auto window = [](double rate, double profit) {
    WindowResult w;
    w.win_rate = rate;
    w.profit = profit;
    return w;
  };
  WalkForwardConfig config;  // N = 13, capital 1000
  {
    // The running profit goes 10, -20, -15, so the deepest fall is from 10 to -20. The Sharpe
    // ratio is the mean -5 over the population deviation 17.795, rounded to -0.281; dividing by n
    // - 1 would give -0.229. The 35.14 is 13 of 37 numbers as a percentage.
    const auto a = aggregate_windows({window(50, 10), window(50, -30), window(50, 5)}, config);
    EXPECT_DOUBLE_EQ(a.max_drawdown, 30.0);
    EXPECT_DOUBLE_EQ(a.total_profit, -15.0);
    EXPECT_DOUBLE_EQ(a.roi, -1.5);
    EXPECT_EQ(a.profitable_windows, 2u);
    EXPECT_EQ(a.total_windows, 3u);
    EXPECT_DOUBLE_EQ(a.sharpe_ratio, -0.281);
    EXPECT_DOUBLE_EQ(a.win_rate_std, 0.0);
    // 2/3 x 30 + full consistency 50 + edge (50 - 35.14) / 35.14 x 20
    EXPECT_DOUBLE_EQ(a.reliability_score, 78.46);
  }
  {
    // One profitable window in two gives 15 of the 30 points, and a deviation of 10 around an
    // average of 50 lowers consistency from 50 to 40. The edge term stays at 8.46, as the average
    // rate is unchanged.
    const auto a = aggregate_windows({window(40, 3), window(60, -1)}, config);
    EXPECT_DOUBLE_EQ(a.avg_win_rate, 50.0);
    EXPECT_DOUBLE_EQ(a.win_rate_std, 10.0);
    EXPECT_DOUBLE_EQ(a.worst_win_rate, 40.0);
    EXPECT_DOUBLE_EQ(a.best_win_rate, 60.0);
    EXPECT_DOUBLE_EQ(a.max_drawdown, 1.0);
    EXPECT_DOUBLE_EQ(a.reliability_score, 15.0 + 40.0 + 8.46);
  }
  {
    // The drawdown starts from a peak of 0, so a first window that loses counts in full. A single
    // profit has no spread, and the Sharpe ratio must then be 0 instead of a division by zero.
    const auto a = aggregate_windows({window(0, -13)}, config);
    EXPECT_DOUBLE_EQ(a.sharpe_ratio, 0.0);
    EXPECT_DOUBLE_EQ(a.reliability_score, 0.0);  // J = 0: no consistency, no edge
    EXPECT_DOUBLE_EQ(a.max_drawdown, 13.0);
  }
}

bridge::Reply call(const std::string& args) {
  static const bridge::Registry table(commands());
  return table.call_text("run_walk_forward", args);
}

TEST(WalkForwardCommand, DefaultsAndEcho) {
  Json history = Json::array();
  // With the defaults, 300 spins hold windows at 200, 225 and 250, the last one ending exactly at
  // 300.
  for (int i = 0; i < 300; ++i) history.push_back(i % 37);
  const auto reply = call(Json{{"history", history}}.dump());
  ASSERT_TRUE(reply.ok()) << reply.error();
  const Json& r = reply.value();
  ASSERT_EQ(r["windows"].size(), 3u);
  EXPECT_EQ(r["windows"][0]["test_start"], 200);
  EXPECT_EQ(r["windows"][2]["test_start"], 250);
  EXPECT_EQ(r["windows"][2]["test_end"], 300);
  EXPECT_EQ(r["aggregate"]["total_windows"], 3);
  EXPECT_EQ(r["config"].dump(),
            R"({"train_window":200,"test_window":50,"step_size":25,"strategy":"hot",)"
            R"("numbers_to_play":13,"initial_capital":1000.0,"chip_value":1.0})");
  // Compares the keys as a list, so their order in the reply is fixed as well as their names.
  std::vector<std::string> keys;
  for (const auto& [key, value] : r["windows"][0].items()) keys.push_back(key);
  EXPECT_EQ(keys, (std::vector<std::string>{"test_start", "test_end", "win_rate", "profit", "hits",
                                            "total", "predicted_numbers"}));
}

TEST(WalkForwardCommand, RefusesWhatCannotRun) {
  struct Case {
    const char* args;
    const char* error;  // empty: must succeed
  };
  // The huge sizes are accepted and must not wrap: 18446744073709551615 + 2 becomes 1 in 64 bits,
  // which would seem to fit into 3 spins, and a start of 1 plus that step becomes 0, which would
  // send the walk back to the beginning. An empty test window is allowed, unlike an empty training
  // window or a step of 0.
  const Case cases[] = {
      {R"({})", "command run_walk_forward missing required key history"},
      {R"({"history":[1,2],"stepSize":0})", "walk-forward step size must be at least 1"},
      {R"({"history":[1,2],"trainWindow":0})", "walk-forward training window must be at least 1"},
      {R"({"history":[1,2],"testWindow":-1})",
       "invalid args `testWindow` for command `run_walk_forward`: invalid value: integer `-1`, "
       "expected u64"},
      // Windows whose sizes would wrap around in a sum.
      {R"({"history":[1,2,3],"trainWindow":18446744073709551615,"testWindow":2})", ""},
      {R"({"history":[1,2,3],"trainWindow":1,"testWindow":1,"stepSize":18446744073709551615})", ""},
      {R"({"history":[1,2,3],"trainWindow":1,"testWindow":0,"stepSize":1})", ""},
  };
  for (const auto& c : cases) {
    const auto reply = call(c.args);
    if (*c.error == '\0') {
      EXPECT_TRUE(reply.ok()) << c.args << ": " << reply.error();
    } else {
      ASSERT_FALSE(reply.ok()) << c.args;
      EXPECT_EQ(reply.error(), c.error);
    }
  }
}

TEST(WalkForwardCommand, RefusesWalksBeyondTheLimits) {
  const auto history = [](std::size_t n) {
    // Builds the JSON array as text, with numbers kept within 0 to 36.
    std::string list = "[";
    for (std::size_t i = 0; i < n; ++i) {
      if (i != 0) list += ',';
      list += std::to_string(i % 37);
    }
    return list + "]";
  };
  struct Case {
    std::size_t spins;
    const char* windows;  // trainWindow, testWindow, stepSize
    const char* error;    // empty: must succeed
  };
  // With sizes of 1, n spins give n - 1 windows, so 10001 spins land exactly on the limit and
  // 10002 exceed it by one. The last case stays below that limit with 60000 - 50100 + 1 = 9901
  // windows, but 9901 x 50100 = 496040100 spins break the second one.
  const Case cases[] = {
      {10001, R"("trainWindow":1,"testWindow":1,"stepSize":1)", ""},
      {10002, R"("trainWindow":1,"testWindow":1,"stepSize":1)",
       "run_walk_forward would produce 10001 windows, the limit is 10000"},
      {60000, R"("trainWindow":50000,"testWindow":100,"stepSize":1)",
       "run_walk_forward would examine 496040100 spins (windows x (trainWindow + testWindow)), the "
       "limit is 5000000"},
  };
  for (const auto& c : cases) {
    const auto reply =
        call(R"({"history":)" + history(c.spins) + "," + c.windows + R"(,"strategy":"hot"})");
    SCOPED_TRACE(c.windows);
    if (*c.error == '\0') {
      EXPECT_TRUE(reply.ok()) << reply.error();
    } else {
      ASSERT_FALSE(reply.ok());
      EXPECT_EQ(reply.error(), c.error);
    }
  }
}

}  // namespace
}  // namespace quillet::evaluation
