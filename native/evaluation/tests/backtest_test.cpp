/*
 * Checks the replay through its public functions and through the command table. Many tests use a
 * few hand-picked spins whose stakes, levels and capital can be worked out on paper. Others
 * compare two routes to one answer: the fast replay with its reference, the written text with the
 * dumped tree, the pair count with a direct count. Histories are stored newest first, so sequences
 * listed in the order they fell are reversed before use.
 */
#include "evaluation/backtest.hpp"

#include <gtest/gtest.h>

#include <map>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include "evaluation/commands.hpp"

namespace quillet::evaluation {

using wheel::number_at;

namespace {

using History = std::vector<SpinNumber>;

// A newest-first history from spins listed in the order they fell.
History chrono(const std::vector<int>& fallen) { return History(fallen.rbegin(), fallen.rend()); }

// With a chip of 1, Kelly off and no prior, a stake is simply the count of numbers times the
// martingale level. Tests override just the fields they study.
BacktestConfig config_for(History history, std::string strategy) {
  BacktestConfig c;
  c.history = std::move(history);
  c.initial_capital = 1000;
  c.chip_value = 1;
  c.strategy = std::move(strategy);
  c.martingale_type = "classic";
  c.max_martingale = 10;
  c.use_kelly = false;
  c.kelly_safety = 0.5;
  c.min_history_for_prediction = 0;
  return c;
}

// One entry per bet placed: a spin that was skipped or had no numbers leaves no entry, not a 0.
std::vector<double> stakes(const BacktestResult& r) {
  std::vector<double> out;
  for (const auto& s : r.spin_results) out.push_back(s.stake);
  return out;
}

// The level is taken after the spin is settled, so entry i explains the stake of entry i + 1.
std::vector<std::uint32_t> levels(const BacktestResult& r) {
  std::vector<std::uint32_t> out;
  for (const auto& s : r.spin_results) out.push_back(s.martingale_level);
  return out;
}

// A replay needs at least ten spins beyond the prior: 29 - 20 = 9 gives none, 30 - 20 = 10 gives
// ten. The last case has a prior greater than the length, where a plain unsigned subtraction would
// wrap round.
TEST(Backtest, ReplaysOnlyWithTenSpinsBeyondThePrior) {
  struct Case {
    std::size_t length;
    std::uint64_t prior;
    std::size_t bets;
  };
  const Case cases[] = {{9, 0, 0},    {10, 0, 10},  {29, 20, 0},
                        {30, 20, 10}, {45, 20, 25}, {5, 18446744073709551615ULL, 0}};
  for (const auto& c : cases) {
    // Zero wins for voisins, so the capital only grows and the number of bets equals the number of
    // spins replayed. The parentheses matter: braces would make a list of two numbers.
    auto config = config_for(History(c.length, 0), "voisins");
    config.min_history_for_prediction = c.prior;
    const auto r = run_backtest(config);
    SCOPED_TRACE(::testing::Message() << "L " << c.length << " M " << c.prior);
    ASSERT_EQ(r.spin_results.size(), c.bets);
    if (c.bets == 0) {
      // Too short a history returns the untouched default result, not one holding the starting
      // capital.
      EXPECT_EQ(to_json(r), to_json(BacktestResult{}));  // final_capital 0 too
    } else {
      // The index counts the spins that came before, so the first bet sits right after the prior
      // and the last one at length - 1.
      EXPECT_EQ(r.spin_results.front().spin_index, c.prior);
      EXPECT_EQ(r.spin_results.back().spin_index, c.length - 1);
      EXPECT_EQ(r.total_spins, c.bets);
    }
  }
}

// Classic adds one level per loss up to the maximum and returns to 1 on a win. In the first case
// the capital goes 1000 + 19 - 17 - 34 + 57 - 357 = 668, where 57 is three times 36 less the stake
// of 51.
TEST(Backtest, MartingaleLadders) {
  struct Case {
    const char* strategy;
    const char* type;
    std::uint32_t max_level;
    std::vector<int> fallen;
    std::vector<double> stakes;
    std::vector<std::uint32_t> levels;
    double final_capital;
    std::uint64_t best_streak, worst_streak;
  };
  // 0 is in voisins, 1 is not; 5 is in tiers, 0 is not.
  const Case cases[] = {
      {"voisins",
       "classic",
       10,
       {0, 1, 1, 0, 1, 1, 1, 1, 1, 1},
       {17, 17, 34, 51, 17, 34, 51, 68, 85, 102},
       {1, 2, 3, 1, 2, 3, 4, 5, 6, 7},
       668,
       1,
       6},
      {"voisins",
       "classic",
       3,
       {1, 1, 1, 1, 1, 1, 1, 1, 1, 1},
       {17, 34, 51, 51, 51, 51, 51, 51, 51, 51},
       {2, 3, 3, 3, 3, 3, 3, 3, 3, 3},
       1000 - 459,
       0,
       10},
      // Level after a loss: ceil(accumulated losses x 1.5 / ((36 - 12) x chip)).
      {"tiers",
       "aggressive",
       100,
       {0, 0, 0, 5, 0, 0, 5, 0, 0, 0},
       {12, 12, 24, 36, 12, 12, 24, 12, 12, 24},
       {1, 2, 3, 1, 1, 2, 1, 1, 2, 3},
       1000 - 48 + 72 - 24 + 48 - 48,
       1,
       3},
      {"tiers",
       "aggressive",
       2,
       {0, 0, 0, 5, 0, 0, 5, 0, 0, 0},
       {12, 12, 24, 24, 12, 12, 24, 12, 12, 24},
       {1, 2, 2, 1, 1, 2, 1, 1, 2, 2},
       1000 - 48 + 48 - 24 + 48 - 48,
       1,
       3},
  };
  // Aggressive sizes the level from the losses since the last win. With 12 numbers, losing 12
  // gives ceil(0.75) = 1, 24 gives ceil(1.5) = 2 and 48 gives 3; the win at level 3 nets 108 - 36
  // = 72 and clears the losses. A maximum of 2 holds the third level down, so that win nets only
  // 48.
  for (const auto& c : cases) {
    SCOPED_TRACE(::testing::Message() << c.strategy << " " << c.type << " max " << c.max_level);
    auto config = config_for(chrono(c.fallen), c.strategy);
    config.martingale_type = c.type;
    config.max_martingale = c.max_level;
    const auto r = run_backtest(config);
    EXPECT_EQ(stakes(r), c.stakes);
    // Stakes and levels are checked apart because the last level never shows up in a stake.
    EXPECT_EQ(levels(r), c.levels);
    EXPECT_DOUBLE_EQ(r.final_capital, c.final_capital);
    EXPECT_EQ(r.best_streak, c.best_streak);
    EXPECT_EQ(r.worst_streak, c.worst_streak);
  }
}

// The payout includes the winning chip's own stake: 1000 - 17 + 36 = 1019. The loss then takes 17,
// leaving 1002, and raises the level so that the third bet costs 34.
TEST(Backtest, VoisinsWinAndLossSettlement) {
  const auto r = run_backtest(config_for(chrono({0, 1, 0, 0, 0, 0, 0, 0, 0, 0}), "voisins"));
  ASSERT_GE(r.spin_results.size(), 2u);
  const auto& win = r.spin_results[0];
  EXPECT_TRUE(win.win);
  EXPECT_DOUBLE_EQ(win.stake, 17);
  EXPECT_DOUBLE_EQ(win.payout, 36);
  EXPECT_DOUBLE_EQ(win.capital_after, 1019);
  EXPECT_EQ(win.martingale_level, 1u);
  // The numbers come in ascending order, not in their order on the wheel.
  EXPECT_EQ(win.bet_numbers,
            (History{0, 2, 3, 4, 7, 12, 15, 18, 19, 21, 22, 25, 26, 28, 29, 32, 35}));
  const auto& loss = r.spin_results[1];
  EXPECT_FALSE(loss.win);
  EXPECT_DOUBLE_EQ(loss.payout, 0);
  EXPECT_DOUBLE_EQ(loss.capital_after, 1002);
  EXPECT_EQ(loss.martingale_level, 2u);
  EXPECT_DOUBLE_EQ(r.spin_results[2].stake, 34);
}

// Kelly stakes depend on how much past there is, so the prior sets the case: one spin holds no
// transition, while 150 zeros hold 149, past the 100 needed for full confidence. In the capped
// case 10 % of 100 is 10 per number, and eight numbers make 80.
TEST(Backtest, KellyStakes) {
  struct Case {
    const char* name;
    std::size_t prior;  // spins of past before the first bet
    double capital, chip;
    const char* strategy;
    double first_stake;
  };
  // U = 0: the Kelly fraction is 0 and the stake per number is the chip,
  // capped at 10 % of the capital. U >= 100 with 12 numbers: p = 1.3 x 12/37,
  // b = 2, fraction 0.13243, half of it on 1000.
  const Case cases[] = {
      {"no transitions", 1, 1000, 1, "tiers", 12},
      {"chip above 10%", 1, 100, 20, "orphelins", 80},
      {"full confidence", 150, 1000, 1, "tiers",
       12 * 0.5 * 1000 * (2 * (1.3 * 12 / 37) - (1 - 1.3 * 12 / 37)) / 2},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Ten spins beyond the prior are the fewest that let the replay run.
    History fallen(c.prior + 10, 0);
    auto config = config_for(fallen, c.strategy);
    config.initial_capital = c.capital;
    config.chip_value = c.chip;
    config.use_kelly = true;
    config.min_history_for_prediction = c.prior;
    const auto r = run_backtest(config);
    ASSERT_FALSE(r.spin_results.empty());
    // The third expected stake, about 794.59, is itself a rounded floating-point expression, hence
    // the tolerance.
    EXPECT_NEAR(r.spin_results[0].stake, c.first_stake, 1e-9);
    // Zero is not in tiers, so those bets lose and a classic ladder would have climbed.
    for (const auto& s : r.spin_results)
      EXPECT_EQ(s.martingale_level, 1u);  // Kelly keeps the level
  }
}

TEST(Backtest, SkipsUnaffordableStakesAndStopsWhenBroke) {
  {
    // 40 - 17 = 23 left, the level-2 stake of 34 is never affordable.
    auto config = config_for(History(12, 1), "voisins");
    // The level stays at 2 through the skipped spins. If it fell back, a stake of 17 would fit
    // into the 23 left and a second bet would be recorded.
    config.initial_capital = 40;
    const auto r = run_backtest(config);
    ASSERT_EQ(r.spin_results.size(), 1u);
    EXPECT_EQ(r.spin_results[0].martingale_level, 2u);
    EXPECT_DOUBLE_EQ(r.final_capital, 23);
  }
  {
    // A stake equal to the capital is placed; the bet that leaves less than
    // a chip is recorded and ends the replay.
    auto config = config_for(History(12, 1), "voisins");
    config.initial_capital = 17;
    const auto r = run_backtest(config);
    ASSERT_EQ(r.spin_results.size(), 1u);
    EXPECT_DOUBLE_EQ(r.final_capital, 0);
    // The capital goes from 17 to 0, so the whole of the peak is lost.
    EXPECT_DOUBLE_EQ(r.max_drawdown_percent, 100);
  }
}

TEST(Backtest, StrategiesThatBetNothing) {
  struct Case {
    const char* strategy;
    History history;
  };
  const Case cases[] = {
      {"hot", History(20, 4)},
      {"", History(20, 4)},
      // Every latest number was seen at most once before: no Markov row reaches 3.
      {"markov", chrono({0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12})},
  };
  for (const auto& c : cases) {
    // These histories are long enough to replay, so the starting capital comes back unchanged,
    // unlike the 0 of a history that is too short. Rates over no bets must be 0, not the result of
    // dividing by zero.
    const auto r = run_backtest(config_for(c.history, c.strategy));
    EXPECT_TRUE(r.spin_results.empty()) << c.strategy;
    EXPECT_DOUBLE_EQ(r.final_capital, 1000) << c.strategy;
    EXPECT_DOUBLE_EQ(r.profit, 0);
    EXPECT_DOUBLE_EQ(r.win_rate, 0);
    EXPECT_DOUBLE_EQ(r.roi, 0);
  }
}

TEST(Backtest, InvalidNumberIsALostBet) {
  auto history = History(10, 0);
  history[9] = 40;  // the first replayed spin
  const auto r = run_backtest(config_for(history, "voisins"));
  // A number outside 0..36 belongs to no bet set, so the bet loses, and the number is still
  // recorded as it was given.
  EXPECT_FALSE(r.spin_results[0].win);
  EXPECT_EQ(r.spin_results[0].number, 40);
}

TEST(Backtest, SniperAlwaysBetsTheLatestNumberAndItsNeighbours) {
  // Spins with no Markov row of 3 and no steady signature.
  const auto config = config_for(chrono({17, 3, 30, 8, 26, 11, 0, 9, 22, 36, 14, 6}), "sniper");
  const auto r = run_backtest(config);
  // Three numbers at level 10 at most cost 30, so the capital covers every bet, and only the spin
  // without a past is missing from the twelve.
  ASSERT_EQ(r.spin_results.size(), 11u);  // the first spin has no past
  const auto& first = r.spin_results[0];
  EXPECT_EQ(first.spin_index, 1u);
  EXPECT_EQ(first.bet_numbers, (History{17, 25, 34}));  // 25 | 17 | 34 on the wheel
}

// A sniper bet counts as a prediction of both models, whichever numbers it holds, so the two
// counters match each other and the totals.
TEST(Backtest, StrategyCountersAndCoverage) {
  const auto sniper =
      run_backtest(config_for(chrono({17, 3, 30, 8, 26, 11, 0, 9, 22, 36, 14, 6}), "sniper"));
  EXPECT_EQ(sniper.strategy_stats.markov_predictions, sniper.total_spins);
  EXPECT_EQ(sniper.strategy_stats.signature_predictions, sniper.total_spins);
  EXPECT_EQ(sniper.strategy_stats.markov_hits, sniper.wins);
  EXPECT_EQ(sniper.strategy_stats.signature_hits, sniper.wins);

  const auto voisins = run_backtest(config_for(History(10, 0), "voisins"));
  EXPECT_EQ(voisins.strategy_stats.markov_predictions, 0u);
  EXPECT_EQ(voisins.strategy_stats.signature_predictions, 0u);
  // Coverage is the share of the wheel the bet takes up, 17 of 37 pockets or about 45.9 percent.
  EXPECT_DOUBLE_EQ(voisins.strategy_stats.sector_coverage, 17.0 / 37 * 100);
}

// Drawdown is the highest capital less the lowest, whichever came first. In the second case the
// low of 983 comes before the high of 1173, and the result is still 190.
TEST(Backtest, DrawdownSpansTheWholeRunAndSharpeUsesBetReturns) {
  struct Case {
    std::vector<int> fallen;  // 0 wins voisins, 1 loses
    double drawdown;
    double sharpe;
  };
  const Case cases[] = {
      // 1019, 1002, 968, ...: highest 1019 before lowest.
      {{0, 1, 1, 1, 1, 1, 1, 1, 1, 1},
       1019 - (1019 - 17 - 34 - 51 - 68 - 85 - 102 - 119 - 136 - 153),
       0},
      // 983 then 1021: lowest before highest.
      {{1, 0, 0, 0, 0, 0, 0, 0, 0, 0}, 1021 + 8 * 19 - 983, 0},
  };
  for (const auto& c : cases) {
    const auto r = run_backtest(config_for(chrono(c.fallen), "voisins"));
    EXPECT_DOUBLE_EQ(r.max_drawdown, c.drawdown);
  }
  // Capital 87, 70, 36, then the level-3 stake is never affordable again.
  auto three = config_for(chrono({0, 1, 1, 1, 1, 1, 1, 1, 1, 1}), "voisins");
  // The win takes 68 to 87, and the losses of 17 and 34 leave 36, below the level-3 stake of 51.
  // Returns run from one recorded capital to the next, so the opening win is not among them.
  three.initial_capital = 68;
  const double r1 = -17.0 / 87, r2 = -34.0 / 70;
  // For two returns the population deviation is half the distance between them. That gives about
  // -0.3406 / 0.1452, or -2.35.
  EXPECT_NEAR(run_backtest(three).sharpe_ratio, ((r1 + r2) / 2) / ((r2 - r1) / -2), 1e-12);

  // A single bet has no return to measure.
  auto one = config_for(History(10, 1), "voisins");
  // The one bet takes all the capital and ends the replay, leaving a single recorded capital.
  one.initial_capital = 17;
  EXPECT_DOUBLE_EQ(run_backtest(one).sharpe_ratio, 0);
}

TEST(CompareStrategies, OrderAndBestProfit) {
  // Nine spins are too few for any strategy, so all profits tie at 0 and the first name in the
  // list must win. Each strategy still gets its entry.
  const auto short_run = compare_strategies(config_for(History(9, 0), "ignored"));
  ASSERT_EQ(short_run.results.size(), 7u);
  for (std::size_t i = 0; i < 7; ++i) {
    EXPECT_EQ(short_run.results[i].first, kStrategyNames[i]);
    EXPECT_TRUE(short_run.results[i].second.spin_results.empty());
  }
  EXPECT_EQ(short_run.best_strategy, "tiers");
  EXPECT_DOUBLE_EQ(short_run.best_profit, 0);

  // All zeros: every strategy around 0 wins each spin; the sniper's three
  // numbers pay the most.
  const auto zeros = compare_strategies(config_for(History(20, 0), "tiers"));
  EXPECT_EQ(zeros.best_strategy, "sniper");
  // Entry 6 is the sniper, since the results follow the order of kStrategyNames. A sectors win
  // nets 36 - 9 = 27, and the first spin, having no past, gets no bet, so 19 wins make 513.
  EXPECT_DOUBLE_EQ(zeros.best_profit, zeros.results[6].second.profit);
  EXPECT_DOUBLE_EQ(zeros.results[3].second.profit, 19 * 3 * 9);  // "sectors": 9 numbers from spin 2
}

// The text written record by record is the dump of the whole tree, byte for
// byte: no run at all, a short run, one with Kelly stakes, and a bankrupt
// one with non-finite figures.
TEST(CompareStrategies, TextIsTheDumpOfTheTree) {
  // An indent of -1 means compact output; text outside ASCII is kept as it is and invalid UTF-8 is
  // replaced instead of throwing.
  auto dump = [](const Json& j) { return j.dump(-1, ' ', false, Json::error_handler_t::replace); };
  std::mt19937 gen(7);
  std::uniform_int_distribution<int> pocket(0, 36);
  History mixed(300);
  for (auto& n : mixed) n = static_cast<SpinNumber>(pocket(gen));
  auto kelly = config_for(mixed, "sniper");
  kelly.use_kelly = true;
  // Seventeen numbers at 0.1 cost 1.7, more than the 0.5 held, so no bet is ever placed.
  auto broke = config_for(History(40, 7), "voisins");
  broke.initial_capital = 0.5;
  broke.chip_value = 0.1;
  auto empty_capital = config_for(mixed, "markov");
  // With nothing to start from, figures relative to the starting capital have a zero divisor.
  empty_capital.initial_capital = 0;
  for (const auto& config :
       {config_for(History(9, 0), "x"), config_for(mixed, "tiers"), kelly, broke, empty_capital}) {
    SCOPED_TRACE(config.history.size());
    EXPECT_EQ(compare_strategies_text(config), dump(to_json(compare_strategies(config))));
    EXPECT_EQ(to_json_text(run_backtest(config)), dump(to_json(run_backtest(config))));
  }
}

// The pairs counted up front are those the replay walks: each replayed
// spin's earlier pairs from its latest number.
TEST(MarkovWork, CountsThePairsBehindEveryReplayedSpin) {
  // Counts straight from the definition, in quadratic time, to check the figure markov_work gives.
  auto brute = [](const BacktestConfig& c) {
    const auto& h = c.history;
    const std::size_t n = h.size();
    // The length is compared with the prior first, so the unsigned difference cannot wrap.
    if (n < c.min_history_for_prediction || n - c.min_history_for_prediction < 10) return 0ULL;
    unsigned long long work = 0;
    for (std::size_t r = n - c.min_history_for_prediction; r >= 1; --r) {
      if (!is_valid_number(h[r])) continue;
      // A pair is an earlier occurrence at p + 1 and the spin at p that followed it; newest first,
      // the follower has the lower index.
      for (std::size_t p = r; p + 1 < n; ++p) work += h[p + 1] == h[r];
    }
    return work;
  };
  std::mt19937 gen(11);
  std::uniform_int_distribution<int> pocket(0, 40);  // 37..40 are not numbers
  for (const std::size_t length : {0, 9, 10, 11, 200, 3000}) {
    // Lengths around ten test the threshold, and a prior of 150 exceeds most of the lengths, where
    // the count must be 0.
    for (const std::uint64_t prior : {0, 5, 150}) {
      History h(length);
      // About a third of the spins are squeezed into 0..2 so that numbers repeat often; the
      // remainder by 41 leaves the others as drawn.
      for (auto& n : h) n = static_cast<SpinNumber>(pocket(gen) % (gen() % 3 == 0 ? 3 : 41));
      auto c = config_for(h, "markov");
      c.min_history_for_prediction = prior;
      EXPECT_EQ(markov_work(c), brute(c)) << length << " " << prior;
    }
  }
  // One number throughout: every earlier pair.
  EXPECT_EQ(markov_work(config_for(History(20000, 7), "markov")), 19998ULL * 19999 / 2);
}

// Histories that make every strategy bet: uniform spins, a steady dealer
// with noise, repeated runs, a small pool of numbers, and a few invalid
// numbers.
History random_history(std::mt19937& gen, std::size_t length) {
  std::uniform_int_distribution<int> kind(0, 3);
  std::uniform_int_distribution<int> pool(0, 3);
  std::uniform_int_distribution<int> pocket(0, 36);
  std::uniform_int_distribution<int> noise(-3, 3);
  std::uniform_int_distribution<int> rare(0, 60);
  // One kind is picked for the whole history: 0 draws every position afresh, 1 moves by a fixed
  // step with up to 3 pockets of noise, 2 restarts at random every fifth spin and steps evenly in
  // between, and 3 picks among four positions 5 apart.
  const int mode = kind(gen);
  const int step = pocket(gen) - 18;
  History fallen;
  int position = pocket(gen);
  for (std::size_t i = 0; i < length; ++i) {
    if (mode == 0)
      position = pocket(gen);
    else if (mode == 1)
      position += step + noise(gen);
    else if (mode == 2)
      position = (i % 5 == 0) ? pocket(gen) : position + step;
    else
      position = step + 5 * pool(gen);
    SpinNumber n = number_at(position);
    // About one spin in 61 becomes a number from 37 to 97, so the invalid-number paths run too.
    if (rare(gen) == 0) n = static_cast<SpinNumber>(37 + rare(gen));
    fallen.push_back(n);
  }
  return fallen;
}

// The fast replay carries its models from spin to spin while the reference rebuilds them, so even
// a different order of additions could change a last digit. The fixed seed repeats the same corpus
// on each run of a build.
TEST(Backtest, FastReplayMatchesTheReferenceBitForBit) {
  std::mt19937 gen(20240611);
  std::uniform_int_distribution<int> length(0, 240);
  std::uniform_int_distribution<int> prior(0, 40);
  // The keys are views of the constant strategy names, which outlive the map.
  std::map<std::string_view, std::uint64_t> bets;  // the corpus must make every strategy bet
  for (int round = 0; round < 100; ++round) {
    BacktestConfig config =
        config_for(random_history(gen, static_cast<std::size_t>(length(gen))), "");
    // Priors up to 40 against lengths from 0 mean that some rounds are too short to replay, and
    // both versions must then agree on the empty result.
    config.min_history_for_prediction = static_cast<std::uint64_t>(prior(gen));
    // The settings change with different periods, so Kelly stakes, ladder types, level limits,
    // capitals and chips meet in many mixtures.
    config.use_kelly = round % 3 == 0;
    config.martingale_type = round % 2 == 0 ? "aggressive" : "classic";
    config.max_martingale = 1 + round % 7;
    config.initial_capital = 200 + 37 * round;
    config.chip_value = round % 4 == 0 ? 0.5 : 1;
    for (const auto name : kStrategyNames) {
      config.strategy = std::string(name);
      const auto fast = run_backtest(config);
      // Dumped numbers carry enough digits to be read back exactly, so a difference in the last
      // bit changes the text.
      ASSERT_EQ(to_json(fast).dump(), to_json(run_backtest_reference(config)).dump())
          << "round " << round << " strategy " << name;
      // The summary keeps every total of the full replay.
      BacktestResult totals = fast;
      totals.spin_results.clear();
      totals.capital_history.clear();
      totals.sharpe_ratio = 0;
      ASSERT_EQ(to_json(run_backtest_summary(config)).dump(), to_json(totals).dump())
          << "round " << round << " strategy " << name;
      bets[name] += fast.total_spins;
    }
  }
  // Two empty replays would match trivially, so each strategy must have placed over 100 bets for
  // the comparison to mean anything.
  for (const auto name : kStrategyNames) EXPECT_GT(bets[name], 100u) << name;
}

// A dealer whose steps alternate between two sizes: with as many of each,
// the signature's mean and spread are whole or half numbers, so the ends of
// its distance range sit exactly on whole numbers, where the last bit of the
// spread decides them.
TEST(Backtest, FastReplayMatchesTheReferenceWhenTheRangeEndsAreWholeNumbers) {
  // Steps of 0 and 2 in equal number have mean 1 and standard deviation 1, which puts mean minus
  // deviation on 0 and mean plus deviation on 2.
  for (const auto& [first, second] : {std::pair{0, 2}, {3, 5}, {-4, 0}, {1, 7}, {5, -5}}) {
    // The lengths alternate between even and odd, so the full history holds the two steps
    // sometimes in equal number and sometimes one apart.
    for (int spins = 12; spins <= 60; spins += 7) {
      std::vector<int> fallen;
      int position = 4;
      for (int i = 0; i < spins; ++i) {
        fallen.push_back(number_at(position));
        position += i % 2 == 0 ? first : second;
      }
      for (const char* strategy : {"signature", "sniper"}) {
        const auto config = config_for(chrono(fallen), strategy);
        const auto fast = run_backtest(config);
        // Guards against a match between two replays that never bet.
        EXPECT_GT(fast.total_spins, 0u);
        EXPECT_EQ(to_json(fast).dump(), to_json(run_backtest_reference(config)).dump())
            << strategy << " steps " << first << "/" << second << ", " << spins << " spins";
      }
    }
  }
}

// The registry is built once and shared by the tests; a call goes through the same argument
// decoding and limits as any command.
bridge::Reply call(const std::string& name, const std::string& args) {
  static const bridge::Registry table(commands());
  return table.call_text(name, args);
}

TEST(BacktestCommand, DecodesTheConfiguration) {
  // The last field is left out so that each case can supply it, omit it or give a bad value.
  const std::string valid =
      R"("history":[0,1,2,3,4,5,6,7,8,9,10],"initial_capital":100,"chip_value":1,"strategy":"voisins",)"
      R"("martingale_type":"classic","max_martingale":5,"use_kelly":false,"kelly_safety":0.5)";
  struct Case {
    std::string args;
    std::string error;  // empty: succeeds
  };
  // A configuration may be an object, where unknown keys are ignored, or an array of its values in
  // field order. A missing or repeated field and an integer outside its type are errors:
  // 4294967296 is 2^32, one more than a u32 holds.
  const Case cases[] = {
      {"{\"config\":{" + valid + R"(,"min_history_for_prediction":1,"extra":[1]}})", ""},
      {R"({"config":[[0,1,2,3,4,5,6,7,8,9],100,1,"tiers","classic",3,false,0.5,0]})", ""},
      {"{\"config\":{" + valid + "}}",
       "invalid args `config` for command `run_backtest`: missing field "
       "`min_history_for_prediction`"},
      {"{\"config\":{" + valid + R"(,"min_history_for_prediction":1,"use_kelly":true}})",
       "invalid args `config` for command `run_backtest`: duplicate field `use_kelly`"},
      {"{\"config\":{" + valid + R"(,"min_history_for_prediction":-1}})",
       "invalid args `config` for command `run_backtest`: invalid value: integer `-1`, expected "
       "u64"},
      {R"({"config":[[0],100,1,"tiers","classic",4294967296,false,0.5,0]})",
       "invalid args `config` for command `run_backtest`: invalid value: integer `4294967296`, "
       "expected u32"},
      {R"({"config":"voisins"})",
       "invalid args `config` for command `run_backtest`: invalid type: string \"voisins\", "
       "expected an object"},
      {R"({})", "command run_backtest missing required key config"},
  };
  for (const auto& c : cases) {
    const auto reply = call("run_backtest", c.args);
    if (c.error.empty()) {
      EXPECT_TRUE(reply.ok()) << c.args << ": " << reply.error();
    } else {
      ASSERT_FALSE(reply.ok()) << c.args;
      // The full message is compared, so a change of wording in the decoder shows up here.
      EXPECT_EQ(reply.error(), c.error);
    }
  }
}

TEST(BacktestCommand, ResultKeysInRecordOrder) {
  // Eleven spins are enough for a replay, and 100 covers the first voisins stake of 17, so there
  // is a spin record whose keys can be read.
  const auto reply =
      call("compare_strategies",
           R"({"config":[[0,1,2,3,4,5,6,7,8,9,10],100,1,"x","classic",3,false,0.5,0]})");
  ASSERT_TRUE(reply.ok()) << reply.error();
  const Json& result = reply.value();
  // Key order is part of the output format, and items() walks the object in its stored order.
  auto keys = [](const Json& object) {
    std::vector<std::string> out;
    for (const auto& [key, value] : object.items()) out.push_back(key);
    return out;
  };
  EXPECT_EQ(keys(result), (std::vector<std::string>{"results", "best_strategy", "best_profit"}));
  // Each entry is a name and result pair, sent as a two-element array; voisins is second in
  // kStrategyNames.
  const Json& voisins = result["results"][1];
  EXPECT_EQ(voisins[0], "voisins");
  EXPECT_EQ(keys(voisins[1]),
            (std::vector<std::string>{"total_spins", "wins", "losses", "win_rate", "final_capital",
                                      "profit", "profit_percent", "max_drawdown",
                                      "max_drawdown_percent", "best_streak", "worst_streak", "roi",
                                      "sharpe_ratio", "total_staked", "avg_bet", "spin_results",
                                      "capital_history", "strategy_stats"}));
  EXPECT_EQ(keys(voisins[1]["spin_results"][0]),
            (std::vector<std::string>{"spin_index", "number", "bet_numbers", "stake", "win",
                                      "payout", "capital_after", "martingale_level"}));
  EXPECT_EQ(keys(voisins[1]["strategy_stats"]),
            (std::vector<std::string>{"markov_predictions", "markov_hits", "signature_predictions",
                                      "signature_hits", "sector_coverage"}));
}

// With 20000 equal spins a single replay walks 19998 x 19999 / 2 = 199970001 pairs. Comparing
// strategies doubles that, for markov and sniper, whatever strategy is named. Two simulations are
// bounded from the counts alone, at 2 x 20000 x 19999 / 2 = 399980000. Voisins and tiers use no
// Markov pairs and are answered at the same length.
TEST(MarkovWork, CallsBeyondTheLimitAreRefusedWithTheFigure) {
  const std::string ones = [] {
    std::string out = "[";
    for (int i = 0; i < 20000; ++i) out += i ? ",7" : "7";
    return out + "]";
  }();
  auto config = [&](const char* strategy) {
    return std::string(R"({"config":{"history":)") + ones +
           R"(,"initial_capital":100,"chip_value":1,"strategy":")" + strategy +
           R"(","martingale_type":"classic","max_martingale":3,"use_kelly":false,"kelly_safety":0.5,"min_history_for_prediction":0}})";
  };
  struct Case {
    const char* command;
    const char* strategy;
    const char* error;  // empty: answered
  };
  const Case cases[] = {
      {"run_backtest", "markov",
       "run_backtest would go through 199970001 Markov pairs (a history repeating few numbers), "
       "the limit is 100000000"},
      {"run_backtest", "sniper",
       "run_backtest would go through 199970001 Markov pairs (a history repeating few numbers), "
       "the limit is 100000000"},
      {"run_backtest", "voisins", ""},
      {"run_monte_carlo", "sniper",
       "run_monte_carlo would go through 399980000 Markov pairs (a history repeating few numbers), "
       "the limit is 100000000"},
      {"run_monte_carlo", "tiers", ""},
      {"compare_strategies", "tiers",
       "compare_strategies would go through 399940002 Markov pairs (a history repeating few "
       "numbers), the limit is 100000000"},
  };
  for (const auto& c : cases) {
    std::string args = config(c.strategy);
    // Inserting before the last character lands between the two closing braces, which puts the
    // count beside config and not inside it.
    if (std::string(c.command) == "run_monte_carlo")
      args.insert(args.size() - 1, R"(,"simulations":2)");
    const auto reply = call(c.command, args);
    SCOPED_TRACE(std::string(c.command) + " " + c.strategy);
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
