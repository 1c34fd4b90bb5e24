/*
 * Checks how a newest-first spin history becomes a decay-weighted table of number-to-number
 * transitions, and how that table turns into ranked predictions. The matrix tests read weights and
 * row totals directly and then call predict for a latest number. The other tests go through
 * get_markov_predictions_with_decay, which adds totals and a confidence to the predictions, and
 * through to_json. Spins outside 0 to 36 take part in no transition.
 */
#include "analytics/markov.hpp"

#include <gtest/gtest.h>

#include "analytics/tests/test_support.hpp"

namespace quillet::analytics {
namespace {

using test_support::History;
using test_support::newest_first;

TEST(MarkovMatrix, WeighsPairsByTheirIndexEvenAfterSkippedPairs) {
  // Newest first: pairs (2->1) p0, (40->2) p1 skipped, (3->40) p2 skipped,
  // (4->3) p3, (5->4) p4, (4->5) p5.
  const History h = {1, 2, 40, 3, 4, 5, 4};
  // Pair i weighs 0.5 to the power i, and i also advances over the pairs that hold the invalid 40.
  // So 4->3 at p3 weighs 0.125; numbering just the valid pairs would give it 0.5.
  const auto m = MarkovMatrix::from_history(h, 0.5);
  EXPECT_EQ(m.total_transitions(), 4u);
  EXPECT_DOUBLE_EQ(m.weight(2, 1), 1.0);
  EXPECT_DOUBLE_EQ(m.weight(4, 3), 0.125);
  EXPECT_DOUBLE_EQ(m.weight(5, 4), 0.0625);
  EXPECT_DOUBLE_EQ(m.weight(4, 5), 0.03125);
  EXPECT_DOUBLE_EQ(m.row_total(4), 0.15625);
  EXPECT_DOUBLE_EQ(m.row_total(40), 0.0);
  EXPECT_DOUBLE_EQ(m.decay(), 0.5);

  // Rebuilding starts from zero.
  MarkovMatrix again = m;
  again.build(History{9, 9}, 1.0);
  EXPECT_EQ(again.total_transitions(), 1u);
  EXPECT_DOUBLE_EQ(again.weight(2, 1), 0.0);
  EXPECT_DOUBLE_EQ(again.weight(9, 9), 1.0);
}

TEST(MarkovMatrix, PredictNeedsARowTotalOfThreeAndUsesTheSmallFloor) {
  // Decay 1: weights are plain counts. 7 is followed by 8, 8, 9.
  const History three = newest_first({7, 8, 7, 8, 7, 9});
  const auto m = MarkovMatrix::from_history(three, 1.0);
  ASSERT_DOUBLE_EQ(m.row_total(7), 3.0);
  const auto p = m.predict(7, 10);
  ASSERT_EQ(p.size(), 2u);
  EXPECT_EQ(p[0].first, 8);
  EXPECT_EQ(p[1].first, 9);
  // The smoothing term is 2e^(-T/30) for a row total T, here 3. It is added once for each of the
  // 37 numbers, hence 37 alpha + 3 below the line, and 8 ends near 0.0545.
  const double alpha = 2.0 * std::exp(-0.1);
  EXPECT_DOUBLE_EQ(p[0].second, (2.0 + alpha) / (37.0 * alpha + 3.0));
  EXPECT_EQ(m.predict(7, 1).size(), 1u);
  EXPECT_TRUE(m.predict(7, 0).empty());
  EXPECT_TRUE(m.predict(8, 10).empty());   // row total 2
  EXPECT_TRUE(m.predict(37, 10).empty());  // invalid number

  // Row total 101: the predict floor (0.05) is below 2e^(-T/30), the
  // command's floor (0.1) is above it.
  const History fives(102, 5);
  // 102 fives make 101 pairs, and 2e^(-101/30) is about 0.069. predict keeps that value and gives
  // 101.069 / 103.55; the command raises it to 0.1 and gives 101.1 / 104.7.
  const auto big = MarkovMatrix::from_history(fives, 1.0);
  EXPECT_NEAR(big.predict(5, 1)[0].second, 0.9760092585088108, 1e-12);
  const auto r = get_markov_predictions_with_decay(fives, 1, 1.0);
  EXPECT_NEAR(r.predictions[0].probability, 0.9656160458452722, 1e-12);
}

TEST(MarkovPredictions, Figures) {
  struct Case {
    const char* name;
    History history;
    std::size_t count;
    double decay;
    std::vector<int> numbers;
    std::vector<double> probabilities;
    std::vector<std::uint32_t> counts;
    std::uint32_t total_transitions;
    std::uint32_t last_number_transitions;
    double confidence;
  };
  // Nine spins leave even total_transitions at 0; ten are enough to fill it. Counts are truncated
  // weights: with decay 0.97 the five 7->8 pairs sit at indices 1, 3, 5, 7 and 9 and weigh 0.97 +
  // 0.913 + 0.859 + 0.808 + 0.760 = 4.31, reported as 4. Ten sevens with decay 2 weigh 1 + 2 + ...
  // + 256 = 511. A row total below 3 is reported as 0 transitions.
  const Case cases[] = {
      {"nine spins", newest_first({7, 8, 7, 8, 7, 8, 7, 8, 7}), 5, 1.0, {}, {}, {}, 0, 0, 0.0},
      {"latest seen once before",
       newest_first({1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 4}),
       5,
       0.97,
       {},
       {},
       {},
       10,
       0,
       0.0},
      {"invalid latest",
       newest_first({7, 8, 7, 8, 7, 8, 7, 8, 7, 8, 7, 40}),
       5,
       1.0,
       {},
       {},
       {},
       10,
       0,
       0.0},
      {"single successor, decay 1",
       newest_first({8, 7, 8, 7, 8, 7, 8, 7, 8, 7}),
       5,
       1.0,
       {8},
       {0.08362580489011155},
       {4},
       9,
       4,
       37.34503219560446},
      {"single successor, decay 0.97",
       newest_first({7, 8, 7, 8, 7, 8, 7, 8, 7, 8, 7}),
       5,
       0.97,
       {8},
       {0.08832360307453585},
       {4},
       10,
       4,
       37.84256505211713},
      {"equal weights, lower number first",
       newest_first({1, 7, 20, 7, 3, 7, 20, 7, 3, 7}),
       5,
       1.0,
       {3, 20},
       {0.05454032182158201, 0.05454032182158201},
       {2, 2},
       9,
       4,
       34.0},
      {"confidence capped at 95",
       History(10, 7),
       5,
       2.0,
       {7},
       {511.1 / 514.7},
       {511},
       9,
       511,
       95.0},
      {"decay 0 never reaches a row total of 3", History(40, 7), 5, 0.0, {}, {}, {}, 39, 0, 0.0},
      {"count 0", newest_first({8, 7, 8, 7, 8, 7, 8, 7, 8, 7}), 0, 1.0, {}, {}, {}, 9, 4, 0.0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto r = get_markov_predictions_with_decay(c.history, c.count, c.decay);
    // Must be fatal: the loop below indexes predictions by the expected length.
    ASSERT_EQ(r.predictions.size(), c.numbers.size());
    for (std::size_t i = 0; i < c.numbers.size(); ++i) {
      EXPECT_EQ(r.predictions[i].number, c.numbers[i]);
      EXPECT_NEAR(r.predictions[i].probability, c.probabilities[i], 1e-12);
      EXPECT_EQ(r.predictions[i].count, c.counts[i]);
    }
    EXPECT_EQ(r.total_transitions, c.total_transitions);
    EXPECT_EQ(r.last_number_transitions, c.last_number_transitions);
    EXPECT_NEAR(r.confidence, c.confidence, 1e-9);
  }
}

// Converting NaN or an out-of-range double to an unsigned integer is undefined in C++, so these
// inputs need results of their own: 0 for NaN and negatives, the largest u32 for 1e20.
TEST(MarkovPredictions, TruncatedCountsSaturate) {
  EXPECT_EQ(truncate_to_u32(0.97), 0u);
  EXPECT_EQ(truncate_to_u32(4.999), 4u);
  EXPECT_EQ(truncate_to_u32(-3.0), 0u);
  EXPECT_EQ(truncate_to_u32(std::nan("")), 0u);
  EXPECT_EQ(truncate_to_u32(1e20), 4294967295u);
}

TEST(MarkovPredictions, AbsurdDecayFactorsNeverBreakTheRanking) {
  // Weights overflow to infinity; probabilities become NaN and travel as null.
  const History h(2000, 7);
  // 1e10 to the power 31 already exceeds the range of a double, and the 1999 pairs go far beyond
  // that. The row total becomes infinite, which the count reports as the largest u32.
  const auto r = get_markov_predictions_with_decay(h, 5, 1e10);
  EXPECT_EQ(r.last_number_transitions, 4294967295u);
  const Json j = to_json(r);
  EXPECT_TRUE(j["confidence"].is_null());
  // Powers of a negative factor alternate in sign, so infinities of both signs meet in the row
  // total and make it NaN. Such a row must yield no predictions.
  const auto neg = get_markov_predictions_with_decay(h, 5, -1e10);
  EXPECT_TRUE(neg.predictions.empty());
}

TEST(MarkovPredictions, JsonKeysInRecordOrder) {
  const auto r =
      get_markov_predictions_with_decay(newest_first({8, 7, 8, 7, 8, 7, 8, 7, 8, 7}), 5, 1.0);
  // Comparing the dumped text, not parsed values, pins the key order and the number formatting
  // too.
  EXPECT_EQ(to_json(r).dump(),
            R"({"predictions":[{"number":8,"probability":0.08362580489011155,"count":4}],)"
            R"("total_transitions":9,"last_number_transitions":4,"confidence":37.34503219560446})");
}

}  // namespace
}  // namespace quillet::analytics
