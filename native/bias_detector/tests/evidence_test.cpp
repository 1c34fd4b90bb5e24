/*
 * Checks bias_evidence and wheel_kuiper_v on samples whose statistics are known in advance. Small
 * builders turn pocket counts or wheel positions into spin vectors, and the expectations compare
 * the resulting record with literals rounded the way its fields are. Sector samples are placed
 * through number_at, because the Kuiper statistic depends on which pockets are neighbours on the
 * wheel, not on the order of the numbers. Two tests draw seeded random samples instead: one turns
 * and mirrors the wheel, the other counts how often a fair wheel looks biased.
 */
#include "bias_detector/evidence.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <random>
#include <vector>

#include "wheel/wheel.hpp"

namespace quillet::bias_detector {
namespace {

using wheel::number_at;
using wheel::wheel_position;
using Spins = std::vector<std::uint8_t>;

// Number j repeated counts[j] times.
Spins from_counts(const std::array<int, 37>& counts) {
  Spins spins;
  for (int j = 0; j < 37; ++j) spins.insert(spins.end(), counts[j], static_cast<std::uint8_t>(j));
  return spins;
}

Spins every_number(int times) {
  Spins spins;
  for (int t = 0; t < times; ++t)
    for (int j = 0; j < 37; ++j) spins.push_back(static_cast<std::uint8_t>(j));
  return spins;
}

// Each spin moved `shift` pockets along the wheel, mirrored first if asked.
Spins turned(const Spins& spins, int shift, bool mirrored) {
  Spins out;
  for (const std::uint8_t s : spins) {
    const int p = wheel_position(s);
    // The argument runs from -36 (mirrored, no shift) to 72 (position 36, shift 36), so this
    // relies on number_at wrapping round the 37 pockets in both directions.
    out.push_back(number_at((mirrored ? -p : p) + shift));
  }
  return out;
}

// 460 spins: the nine pockets from wheel position `start` 20 times each,
// the other 28 pockets 10 times each.
Spins sector_twice_as_likely(int start) {
  std::array<int, 37> counts{};
  for (int p = 0; p < 37; ++p) counts[number_at(p)] = 10;
  // With start = 36 the index reaches 44, so the sector continues past position 36 to position 0.
  // The total stays 9 · 20 + 28 · 10 = 460.
  for (int k = 0; k < 9; ++k) counts[number_at(start + k)] = 20;
  return from_counts(counts);
}

TEST(BiasEvidence, ShortHistoriesGiveAnEmptyRecordWithTheSpinsToCollect) {
  struct Case {
    const char* what;
    Spins spins;
    std::uint64_t valid;
  };
  Spins with_invalid(99, 17);
  // 37 is the first value that is not a pocket. total_spins must count all 159 values while
  // valid_spins stays at 99, one short of the minimum.
  with_invalid.insert(with_invalid.end(), 60, 37);  // 159 values, 99 of them pockets
  const Case cases[] = {
      {"empty", {}, 0},
      {"99 spins", Spins(99, 17), 99},
      {"invalid values do not count", with_invalid, 99},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const BiasEvidence e = bias_evidence(c.spins);
    EXPECT_EQ(e.total_spins, c.spins.size());
    EXPECT_EQ(e.valid_spins, c.valid);
    EXPECT_FALSE(e.sufficient_data);
    EXPECT_EQ(e.chi_square, 0);
    // A p-value of 0 here means "not computed", not "extremely significant"; readers of the record
    // have to look at sufficient_data first.
    EXPECT_EQ(e.chi_square_p_value, 0);
    EXPECT_TRUE(e.numbers.empty());
    EXPECT_TRUE(e.significant_numbers.empty());
    EXPECT_EQ(e.kuiper_v, 0);
    EXPECT_EQ(e.kuiper_p_value, 0);
    // The same figure for every history length: it depends on the bias to detect (1.5 times 1/37),
    // the level and the power, not on the spins received.
    EXPECT_EQ(e.spins_for_detection, 1282u);
    EXPECT_EQ(e.message, "Données insuffisantes pour les tests (" + std::to_string(c.valid) +
                             "/100 spins). Un numéro sorti 1,5 fois plus souvent que la normale "
                             "demande environ 1282 spins pour être repéré.");
  }
}

TEST(BiasEvidence, EvenlySpreadSampleIsUnremarkable) {
  // 3 · 37 = 111 spins clears the minimum of 100, and the expected count is exactly 3, so the
  // deviations vanish and exact comparisons with 0 and 1 hold.
  const BiasEvidence e = bias_evidence(every_number(3));
  EXPECT_TRUE(e.sufficient_data);
  EXPECT_EQ(e.valid_spins, 111u);
  EXPECT_EQ(e.chi_square, 0);
  EXPECT_EQ(e.chi_square_p_value, 1);
  ASSERT_EQ(e.numbers.size(), 37u);
  for (int j = 0; j < 37; ++j) {
    const NumberEvidence& n = e.numbers[static_cast<std::size_t>(j)];
    EXPECT_EQ(n.number, j);
    EXPECT_EQ(n.count, 3u);
    EXPECT_EQ(n.expected, 3);
    EXPECT_EQ(n.z, 0);
    EXPECT_EQ(n.p_value, 1);
    EXPECT_FALSE(n.significant);
  }
  EXPECT_EQ(e.kuiper_v, 0);
  EXPECT_EQ(e.kuiper_p_value, 1);
  EXPECT_EQ(e.message,
            "χ²=0 (p=1). Aucun numéro significatif après correction (37 tests). Regroupement "
            "sur la roue: V=0 (p=1).");
}

TEST(BiasEvidence, ChiSquarePValueAtTheVerdictThresholds) {
  // Samples whose statistic sits just under 50.998 and just over 67.985, the
  // 5 % and 0.1 % points of 36 degrees of freedom.
  struct Case {
    std::array<int, 37> counts;
    double chi_square;
    double p_value;
  };
  const Case cases[] = {
      {{57, 74, 64, 81, 60, 82, 72, 67, 55, 53, 81, 80, 73, 80, 60, 82, 69, 73, 67,
        70, 63, 78, 80, 69, 71, 80, 68, 85, 48, 60, 55, 77, 54, 65, 61, 66, 61},
       50.99,
       0.05},
      {{33, 8,  27, 24, 31, 17, 19, 15, 18, 25, 27, 19, 25, 25, 20, 14, 20, 26, 22,
        30, 13, 21, 11, 21, 33, 31, 26, 15, 17, 25, 19, 23, 23, 27, 22, 8,  24},
       67.99,
       0.001},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.chi_square);
    const BiasEvidence e = bias_evidence(from_counts(c.counts));
    // Exact equality works because the record holds rounded figures, two decimals for the
    // statistic and four for the p-value.
    EXPECT_EQ(e.chi_square, c.chi_square);
    EXPECT_EQ(e.chi_square_p_value, c.p_value);
  }
}

TEST(BiasEvidence, OnlyNumbersThatSurviveTheCorrectionAreSignificant) {
  // 150 spins: 17 forty times, 0 never, the others 3 or 4 times. Zero's own
  // p-value is below 5 % but far above 5 % / 37.
  std::array<int, 37> counts{};
  counts[17] = 40;
  int extra = 5;
  for (int j = 1; j < 37; ++j) {
    // The decrement runs only for numbers other than 17, so 1 to 5 get four spins and the
    // remaining 30 get three: 40 + 5 · 4 + 30 · 3 = 150.
    if (j != 17) counts[j] = 3 + (extra-- > 0 ? 1 : 0);
  }
  const BiasEvidence e = bias_evidence(from_counts(counts));
  ASSERT_EQ(e.valid_spins, 150u);
  EXPECT_EQ(e.significant_numbers, (std::vector<std::uint8_t>{17}));
  const NumberEvidence& hot = e.numbers[17];
  EXPECT_TRUE(hot.significant);
  EXPECT_EQ(hot.count, 40u);
  EXPECT_EQ(hot.expected, 4.05);
  EXPECT_EQ(hot.z, 18.099);  // (40 - 150/37) / √(150 · 36/37²)
  EXPECT_EQ(hot.p_value, 0);
  const NumberEvidence& zero = e.numbers[0];
  EXPECT_EQ(zero.z, -2.0412);
  EXPECT_EQ(zero.p_value, 0.0412);
  EXPECT_FALSE(zero.significant);
  EXPECT_EQ(std::count_if(e.numbers.begin(), e.numbers.end(),
                          [](const NumberEvidence& n) { return n.significant; }),
            1);
  // Σ (c - E)² / E = Σ c² / E - n = 1950 · 37 / 150 - 150
  EXPECT_EQ(e.chi_square, 331);
  // Cut before the wheel clustering sentence, so the check covers only the chi-square and
  // per-number parts of the message.
  EXPECT_EQ(e.message.substr(0, e.message.find(" Regroupement")),
            "χ²=331 (p<0.0001). Numéros significatifs après correction (37 tests): 17.");
}

TEST(BiasEvidence, KuiperFindsASectorWhereverItSitsOnTheWheel) {
  // Nine neighbouring pockets twice as likely: no single number stands out
  // after the correction, the cluster on the wheel does.
  const BiasEvidence e = bias_evidence(sector_twice_as_likely(0));
  // A favoured pocket has z = (20 - 460/37) / √(460 · 36/37²) ≈ 2.18, a p-value near 0.03, far
  // above the first Holm step of 0.05 / 37.
  EXPECT_TRUE(e.significant_numbers.empty());
  // Σ c² = 9 · 400 + 28 · 100 = 6400 gives χ² = 6400 · 37 / 460 - 460 ≈ 54.8, between the 5 %
  // point 50.998 and the 1 % point 58.619.
  EXPECT_GT(e.chi_square_p_value, 0.01);
  EXPECT_EQ(e.kuiper_v, 0.1481);  // 180/460 - 9/37
  EXPECT_EQ(e.kuiper_p_value, 0);
  for (const int start : {1, 14, 30, 36}) {
    SCOPED_TRACE(start);
    const BiasEvidence moved = bias_evidence(sector_twice_as_likely(start));
    EXPECT_EQ(moved.kuiper_v, e.kuiper_v);
    EXPECT_EQ(moved.chi_square, e.chi_square);
  }
}

TEST(BiasEvidence, WheelStatisticIgnoresWhereTheWheelStartsAndItsDirection) {
  std::mt19937 gen(37);
  std::uniform_int_distribution<int> pocket(0, 36);
  std::uniform_int_distribution<int> near(-3, 3);
  // Sizes 1 and 2 are allowed because wheel_kuiper_v, unlike bias_evidence, has no minimum number
  // of spins.
  for (const std::size_t n : {1u, 2u, 100u, 1000u}) {
    Spins spins;
    for (std::size_t i = 0; i < n; ++i) {
      // Half uniform, half around position 5.
      spins.push_back(i % 2 ? number_at(pocket(gen)) : number_at(5 + near(gen)));
    }
    const double v = wheel_kuiper_v(spins);
    EXPECT_GT(v, 0);
    for (int shift = 0; shift < 37; ++shift) {
      for (const bool mirrored : {false, true}) {
        // Turning the wheel changes the order in which the cumulative differences are summed, so
        // the last bits may differ; the comparison allows 4 units in the last place.
        EXPECT_DOUBLE_EQ(wheel_kuiper_v(turned(spins, shift, mirrored)), v)
            << n << " spins, shift " << shift << (mirrored ? " mirrored" : "");
      }
    }
  }
  // Every spin on one pocket: the whole mass at one point.
  EXPECT_DOUBLE_EQ(wheel_kuiper_v(Spins(100, 17)), 36.0 / 37.0);
  EXPECT_EQ(wheel_kuiper_v(Spins{}), 0);
  // Braces make a list of the two values 37 and 200, neither a pocket, so this must behave like
  // the empty sample instead of dividing by a count of zero.
  EXPECT_EQ(wheel_kuiper_v(Spins{37, 200}), 0);
}

TEST(BiasEvidence, FairWheelRarelyLooksBiased) {
  // 200 fair samples of 500 spins: about 5 % of p-values fall under 0.05;
  // the Holm correction keeps the chance of any significant number at 5 %
  // or less.
  std::mt19937 gen(2024);
  std::uniform_int_distribution<int> pocket(0, 36);
  int chi_below = 0;
  int kuiper_below = 0;
  int any_significant = 0;
  for (int s = 0; s < 200; ++s) {
    Spins spins(500);
    for (auto& x : spins) x = static_cast<std::uint8_t>(pocket(gen));
    const BiasEvidence e = bias_evidence(spins);
    chi_below += e.chi_square_p_value < 0.05;
    kuiper_below += e.kuiper_p_value < 0.05;
    any_significant += !e.significant_numbers.empty();
  }
  // The expected count is 200 · 0.05 = 10 with a standard deviation of about 3.1, so 20 leaves a
  // little over three deviations.
  EXPECT_LE(chi_below, 20);
  // The floor catches p-values that are systematically too large, which the ceiling alone would
  // let through.
  EXPECT_GE(chi_below, 2);
  EXPECT_LE(kuiper_below, 20);
  EXPECT_LE(any_significant, 20);
}

}  // namespace
}  // namespace quillet::bias_detector
