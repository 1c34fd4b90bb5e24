/*
 * Checks BiasDetector through its full analysis and through the chi-square and sector tests on
 * their own. Samples are built from chosen counts, so the expected figures, levels and French
 * messages can be written out as literals; one test instead recomputes the sector statistic from
 * its definition on random lists. Much of the effort goes into limits: one spin short of the
 * minimum, sums on either side of a level, a sector that crosses position 0, and values that are
 * not spin numbers.
 */
#include "bias_detector/bias_detector.hpp"

#include "wheel/wheel.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <random>
#include <sstream>
#include <string>
#include <vector>

namespace quillet::bias_detector {
namespace {

using Counts = std::array<int, 37>;

// Number j repeated counts[j] times.
std::vector<SpinNumber> from_counts(const Counts& counts) {
  // The spins come out in ascending blocks, not in a random order, so this suits checks that
  // depend on counts alone.
  std::vector<SpinNumber> spins;
  for (int j = 0; j < 37; ++j) spins.insert(spins.end(), counts[j], static_cast<SpinNumber>(j));
  return spins;
}

std::vector<SpinNumber> repeated(SpinNumber n, std::size_t times) {
  return std::vector<SpinNumber>(times, n);
}

// Every number 0..36 `times` times, interleaved.
std::vector<SpinNumber> every_number(int times) {
  // Gives 37 x times spins with equal counts, hence a chi-square of exactly 0.
  std::vector<SpinNumber> spins;
  for (int t = 0; t < times; ++t)
    for (int j = 0; j < 37; ++j) spins.push_back(static_cast<SpinNumber>(j));
  return spins;
}

std::vector<std::string> lines_of(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  // getline drops the line breaks, and a break at the very end does not produce an extra empty
  // line.
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

std::vector<SpinNumber> numbers_of(const std::vector<BiasedNumber>& list) {
  std::vector<SpinNumber> out;
  out.reserve(list.size());
  // The list order is kept, so comparing the result checks the ranking as well as the membership.
  for (const auto& b : list) out.push_back(b.number);
  return out;
}

const BiasDetector detector;

TEST(BiasDetector, BelowOneHundredSpinsNothingIsTested) {
  struct Case {
    std::vector<SpinNumber> spins;
    const char* message;
  };
  // The two cases are the ends of the untested range: an empty list, and 99 spins on a single
  // number, which would be extreme if it were tested.
  const Case cases[] = {
      {{}, "Données insuffisantes. Il manque 100 spins pour une analyse fiable (0/100)."},
      {repeated(17, 99),
       "Données insuffisantes. Il manque 1 spins pour une analyse fiable (99/100)."},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.spins.size());
    const FullBiasAnalysis a = detector.full_analysis(c.spins);
    const BiasResult& chi = a.chi_square;
    EXPECT_EQ(chi.chi_square_value, 0);
    EXPECT_EQ(chi.degrees_of_freedom, 36);
    EXPECT_EQ(chi.bias_level, BiasLevel::InsufficientData);
    EXPECT_TRUE(chi.biased_numbers.empty());
    EXPECT_EQ(chi.total_spins, c.spins.size());
    EXPECT_EQ(chi.recommendation.action, PlayAction::Wait);
    EXPECT_EQ(chi.recommendation.confidence, 0);
    EXPECT_TRUE(chi.recommendation.suggested_numbers.empty());
    EXPECT_EQ(chi.recommendation.message, c.message);
    EXPECT_EQ(chi.recommendation.kelly_multiplier, 0);

    const SectorBiasResult& ks = a.ks_sector;
    EXPECT_EQ(ks.ks_statistic, 0);
    EXPECT_EQ(ks.critical_value, 0);
    EXPECT_FALSE(ks.has_sector_bias);
    EXPECT_FALSE(ks.dominant_sector.has_value());
    EXPECT_EQ(ks.peak_wheel_position, 0);
    EXPECT_EQ(ks.message, "Données insuffisantes pour le test de secteur.");

    EXPECT_EQ(a.overall_bias, BiasLevel::InsufficientData);
    EXPECT_TRUE(a.suggested_numbers.empty());
    EXPECT_FALSE(a.playable);
    // The summary repeats the recommendation's message as its second line, so a change of that
    // wording shows up in both checks.
    EXPECT_EQ(a.summary, "⏳ COLLECTE EN COURS: " + std::to_string(c.spins.size()) + "/100 spins\n" +
                             c.message);
  }
}

TEST(BiasDetector, EvenlySpreadSampleShowsNoBias) {
  const FullBiasAnalysis a = detector.full_analysis(every_number(3));  // 111 spins
  EXPECT_EQ(a.chi_square.chi_square_value, 0);
  EXPECT_EQ(a.chi_square.bias_level, BiasLevel::None);
  EXPECT_TRUE(a.chi_square.biased_numbers.empty());
  EXPECT_EQ(a.chi_square.recommendation.action, PlayAction::DontPlay);
  EXPECT_EQ(a.chi_square.recommendation.message,
            "PAS DE BIAIS SIGNIFICATIF (χ²=0). Roue apparemment équilibrée. Mode observation "
            "recommandé.");

  // The counts are perfectly even, yet the statistic is not 0: the samples sit on 37 discrete
  // positions and the cumulative share is one step ahead, 1/37 = 0.02703. The critical value is
  // 1.358 / √111 = 0.1289.
  EXPECT_EQ(a.ks_sector.ks_statistic, 0.027);
  EXPECT_EQ(a.ks_sector.critical_value, 0.1289);
  EXPECT_FALSE(a.ks_sector.has_sector_bias);
  EXPECT_EQ(a.ks_sector.message, "Pas de biais de secteur significatif (KS=0.027 <= 0.1289).");

  EXPECT_EQ(a.overall_bias, BiasLevel::None);
  EXPECT_FALSE(a.playable);
  EXPECT_TRUE(a.suggested_numbers.empty());
  EXPECT_EQ(
      lines_of(a.summary),
      (std::vector<std::string>{"🔴 BIAIS NONE - 111 spins analysés", "Chi²: 0 (seuil 95%: 50.998)",
                                "Mode OBSERVATION recommandé - pas de mise."}));
}

TEST(BiasDetector, LevelComparesTheRoundedChiSquareStrictly) {
  struct Case {
    const char* raw_sum;  // unrounded sum of the 37 terms
    Counts counts;
    double chi;
    BiasLevel level;
    PlayAction action;
  };
  // The samples come in pairs around each change of level. The second one shows that rounding
  // comes first: its raw sum 50.99509 is below the 50.998 limit, but it rounds to 51.00 and counts
  // as Weak. Likewise 58.61 stays Weak while 58.62 is Moderate, and 67.98 stays Moderate while
  // 67.99 is Strong.
  const Case cases[] = {
      {"50.99488",
       {57, 74, 64, 81, 60, 82, 72, 67, 55, 53, 81, 80, 73, 80, 60, 82, 69, 73, 67,
        70, 63, 78, 80, 69, 71, 80, 68, 85, 48, 60, 55, 77, 54, 65, 61, 66, 61},
       50.99,
       BiasLevel::None,
       PlayAction::DontPlay},
      {"50.99509",
       {95, 80, 79, 62, 71, 67, 67, 72, 77, 83, 88, 75, 69, 70, 83, 88, 95, 75, 79,
        80, 69, 91, 81, 70, 92, 58, 66, 84, 73, 74, 62, 94, 94, 66, 78, 84, 61},
       51.00,
       BiasLevel::Weak,
       PlayAction::PlayCautious},
      {"58.61488",
       {21, 21, 16, 24, 15, 23, 20, 17, 21, 14, 24, 17, 7,  11, 22, 13, 18, 17, 26,
        6,  10, 12, 14, 21, 12, 11, 7,  14, 18, 21, 20, 16, 14, 10, 14, 22, 16},
       58.61,
       BiasLevel::Weak,
       PlayAction::PlayCautious},
      {"58.61510",
       {41, 29, 26, 35, 17, 34, 38, 29, 27, 33, 37, 38, 36, 24, 33, 35, 20, 15, 29,
        32, 24, 27, 23, 23, 21, 37, 46, 24, 23, 31, 22, 26, 29, 29, 27, 29, 37},
       58.62,
       BiasLevel::Moderate,
       PlayAction::PlayNormal},
      {"67.98489",
       {54, 71, 63, 61, 41, 40, 57, 57, 49, 50, 37, 38, 40, 60, 51, 40, 47, 65, 33,
        53, 59, 40, 56, 50, 38, 54, 62, 40, 66, 46, 43, 41, 62, 52, 44, 46, 47},
       67.98,
       BiasLevel::Moderate,
       PlayAction::PlayNormal},
      {"67.98507",
       {33, 8,  27, 24, 31, 17, 19, 15, 18, 25, 27, 19, 25, 25, 20, 14, 20, 26, 22,
        30, 13, 21, 11, 21, 33, 31, 26, 15, 17, 25, 19, 23, 23, 27, 22, 8,  24},
       67.99,
       BiasLevel::Strong,
       PlayAction::PlayAggressive},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.raw_sum);
    const BiasResult r = detector.chi_square_test(from_counts(c.counts));
    // An exact comparison of doubles works because the detector returns a rounded figure, which
    // must be the same double as the literal.
    EXPECT_EQ(r.chi_square_value, c.chi);
    EXPECT_EQ(r.bias_level, c.level);
    EXPECT_EQ(r.recommendation.action, c.action);
  }
}

TEST(BiasDetector, NeverSeenNumberIsListedColdAndNeverSuggested) {
  // 150 spins: 17 forty times, 0 never, the rest 3 or 4 times.
  Counts counts{};
  counts[17] = 40;
  int extra = 5;
  for (int j = 1; j < 37; ++j) {
    if (j == 17) continue;
    // The first five numbers reached get 4 and the other thirty get 3: 40 + 20 + 90 = 150 spins.
    counts[j] = 3 + (extra-- > 0 ? 1 : 0);
  }
  const auto spins = from_counts(counts);
  // The figures below assume E = 150 / 37 = 4.054, so a wrong total stops the test here.
  ASSERT_EQ(spins.size(), 150u);

  const FullBiasAnalysis a = detector.full_analysis(spins);
  const auto& flagged = a.chi_square.biased_numbers;
  // Order is by size of deviation: 17 is about 887 % above its expectation, 0 is 100 % below.
  // Numbers seen 3 or 4 times are too close to 4.05 to be listed.
  ASSERT_EQ(numbers_of(flagged), (std::vector<SpinNumber>{17, 0}));
  const BiasedNumber& cold = flagged[1];
  EXPECT_EQ(cold.observed, 0u);
  EXPECT_EQ(cold.expected, 4.05);
  EXPECT_EQ(cold.deviation_percent, -100);
  EXPECT_EQ(cold.direction, BiasDirection::Cold);
  // For a count of 0 the term (0 - E)² / E is E itself, so the contribution equals the expected
  // count.
  EXPECT_EQ(cold.contribution, 4.05);
  EXPECT_EQ(flagged[0].direction, BiasDirection::Hot);

  EXPECT_EQ(a.chi_square.bias_level, BiasLevel::Strong);
  EXPECT_EQ(a.chi_square.recommendation.suggested_numbers, (std::vector<SpinNumber>{17}));
  // The overall list is checked separately from the recommendation's own, since it can also take
  // in numbers from a sector.
  EXPECT_EQ(std::count(a.suggested_numbers.begin(), a.suggested_numbers.end(), 0), 0);
}

TEST(BiasDetector, HotListIsOrderedTruncatedAndSummarised) {
  // Numbers 0..15 hot (20 + j % 4 each), the other 21 twice: 386 spins.
  Counts counts{};
  counts.fill(2);
  // Four numbers each get 20, 21, 22 and 23, which creates ties inside the hot group: 4 x 86 + 21
  // x 2 = 386 spins, so E is about 10.43.
  for (int j = 0; j < 16; ++j) counts[j] = 20 + j % 4;
  const FullBiasAnalysis a = detector.full_analysis(from_counts(counts));
  const BiasResult& chi = a.chi_square;

  EXPECT_EQ(chi.chi_square_value, 332.91);
  EXPECT_EQ(chi.bias_level, BiasLevel::Strong);
  ASSERT_EQ(chi.biased_numbers.size(), 37u);
  // Largest |deviation| first; equal deviations keep ascending number order.
  const auto order = numbers_of(chi.biased_numbers);
  // Seventeen entries cover the 16 hot numbers and the first cold one. A count of 20 deviates by
  // about 92 % and a count of 2 by about 81 %, so the hot ones come first.
  const std::vector<SpinNumber> head(order.begin(), order.begin() + 17);
  EXPECT_EQ(head,
            (std::vector<SpinNumber>{3, 7, 11, 15, 2, 6, 10, 14, 1, 5, 9, 13, 0, 4, 8, 12, 16}));
  EXPECT_EQ(chi.biased_numbers[0].deviation_percent, 120.47);
  EXPECT_EQ(chi.biased_numbers[16].deviation_percent, -80.83);
  EXPECT_EQ(chi.biased_numbers[16].direction, BiasDirection::Cold);

  const PlayRecommendation& rec = chi.recommendation;
  EXPECT_EQ(rec.confidence, 90);
  EXPECT_EQ(rec.kelly_multiplier, 1.5);
  // Only the first 13 of the 16 hot numbers are suggested, while the message below still counts
  // all 16.
  EXPECT_EQ(rec.suggested_numbers,
            (std::vector<SpinNumber>{3, 7, 11, 15, 2, 6, 10, 14, 1, 5, 9, 13, 0}));
  EXPECT_EQ(
      rec.message,
      "BIAIS FORT DETECTE (χ²=332.91). 16 numéros HOT identifiés. Mise agressive recommandée.");

  // Unlike the recommendation's list, which follows the deviation, the overall list is in
  // ascending number order.
  EXPECT_TRUE(std::is_sorted(a.suggested_numbers.begin(), a.suggested_numbers.end()));
  const auto lines = lines_of(a.summary);
  // The summary line names five hot numbers, with percentages rounded to whole numbers: 110.88
  // becomes 111.
  EXPECT_NE(std::find(lines.begin(), lines.end(),
                      "Numéros HOT: 3(+120%), 7(+120%), 11(+120%), 15(+120%), 2(+111%)"),
            lines.end());
}

TEST(BiasDetector, SummaryRoundsAnExactHalfDeviationToEven) {
  // 200 spins: 7 thirteen times (+140.5 %), 8 eleven times (+103.5 %),
  // 29..36 never, the rest 6 or 7 times.
  Counts counts{};
  counts[7] = 13;
  counts[8] = 11;
  int sevens = 14;
  for (int j = 0; j < 29; ++j) {
    if (j == 7 || j == 8) continue;
    // Fourteen numbers get 7 and the remaining thirteen get 6: 98 + 78 + 13 + 11 = 200 spins.
    counts[j] = sevens-- > 0 ? 7 : 6;
  }
  const FullBiasAnalysis a = detector.full_analysis(from_counts(counts));
  ASSERT_EQ(a.chi_square.total_spins, 200u);
  EXPECT_EQ(a.chi_square.chi_square_value, 67.14);
  EXPECT_EQ(a.chi_square.bias_level, BiasLevel::Moderate);
  // 13 x 37 / 200 is 2.405 exactly, so the deviation is a true half, 140.5 %.
  EXPECT_EQ(a.chi_square.biased_numbers[0].deviation_percent, 140.5);
  EXPECT_EQ(a.chi_square.recommendation.message,
            "BIAIS MODERE (χ²=67.14). 2 numéros HOT. Mise normale recommandée.");

  const auto lines = lines_of(a.summary);
  // Stops before the indexing below, which counts back from the last line.
  ASSERT_GE(lines.size(), 4u);
  EXPECT_EQ(lines[0], "🟡 BIAIS MODERATE - 200 spins analysés");
  // Rounding halves away from zero would print 141 for 140.5; half to even gives 140. The 103.5
  // becomes 104 under either rule, so the first number is the one that tells them apart.
  EXPECT_EQ(lines[lines.size() - 2], "Numéros HOT: 7(+140%), 8(+104%)");
  EXPECT_EQ(lines.back(),
            "Kelly x1 | " + std::to_string(a.suggested_numbers.size()) + " numéros suggérés");
}

TEST(BiasDetector, DominantSectorWrapsAroundTheWheel) {
  struct Case {
    SpinNumber number;
    int peak;
    std::vector<SpinNumber> sector;  // positions peak-4 .. peak+4
  };
  // With all 100 spins on one number the peak is that number's wheel position. The first case
  // stays inside 0 to 36; the others need positions below 0 or above 36 brought back round the
  // wheel, and the sector must keep wheel order across the join.
  const Case cases[] = {
      {17, 8, {4, 21, 2, 25, 17, 34, 6, 27, 13}},
      {32, 1, {35, 3, 26, 0, 32, 15, 19, 4, 21}},    // 34, 35, 36, 0, 1, ..., 5
      {0, 0, {12, 35, 3, 26, 0, 32, 15, 19, 4}},     // 33 .. 36, 0 .. 4
      {26, 36, {28, 12, 35, 3, 26, 0, 32, 15, 19}},  // 32 .. 36, 0 .. 3
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(static_cast<int>(c.number));
    const SectorBiasResult r = detector.ks_sector_test(repeated(c.number, 100));
    // Checked beside the peak because position 0 is also what a result without a bias reports.
    EXPECT_TRUE(r.has_sector_bias);
    EXPECT_EQ(r.peak_wheel_position, c.peak);
    // An assertion rather than an expectation, since the next line dereferences the optional.
    ASSERT_TRUE(r.dominant_sector.has_value());
    EXPECT_EQ(*r.dominant_sector, c.sector);
    EXPECT_EQ(r.critical_value, 0.1358);
  }
}

TEST(BiasDetector, SectorStatisticMatchesADirectPassOverTheSortedSample) {
  // Skewed random lists, some with invalid values, against the plain
  // definition: every sorted sample, first index reaching the maximum.
  std::mt19937 rng(7);
  // The seed is fixed, but the standard leaves the algorithm of uniform_int_distribution to each
  // library, so the lists may differ between platforms. The test holds either way, as its expected
  // values are computed from the same list.
  for (const std::size_t n : {100u, 137u, 400u, 1000u, 2553u}) {
    std::vector<SpinNumber> spins(n);
    std::uniform_int_distribution<int> pocket(0, 40);
    std::uniform_int_distribution<int> near(5, 14);
    // About one draw in three is taken from numbers 5 to 14 to skew the sample; the others run up
    // to 40, so 37 to 40 bring in values that must be ignored.
    for (auto& s : spins) s = static_cast<SpinNumber>(rng() % 3 == 0 ? near(rng) : pocket(rng));

    std::vector<int> positions;
    for (const SpinNumber s : spins)
      if (s <= 36) positions.push_back(wheel::wheel_position(s));
    std::sort(positions.begin(), positions.end());
    // The size is that of the valid positions, not of the list; both the ranks and the critical
    // value depend on it.
    const double m = static_cast<double>(positions.size());
    double d_max = 0;
    int peak = 0;
    for (std::size_t i = 0; i < positions.size(); ++i) {
      const double x = positions[i] / 37.0;
      const auto rank = static_cast<double>(i);
      // The cumulative share jumps at each sample, so the distance is measured just after the jump
      // and just before it. For the first of 100 samples at position 8, x is 0.216 and the two
      // distances are 0.206 and 0.216.
      const double d = std::max(std::abs((rank + 1) / m - x), std::abs(x - rank / m));
      // The strict comparison keeps the first sample that reaches the maximum, which settles the
      // peak when several positions tie.
      if (d > d_max) {
        d_max = d;
        peak = positions[i];
      }
    }
    // The decision uses the unrounded distance and limit; rounding to 4 decimals enters only in
    // the comparison of the reported statistic.
    const bool biased = d_max > 1.358 / std::sqrt(m);

    SCOPED_TRACE(n);
    const SectorBiasResult r = detector.ks_sector_test(spins);
    EXPECT_EQ(r.ks_statistic, std::round(d_max * 10000) / 10000);
    EXPECT_EQ(r.has_sector_bias, biased);
    EXPECT_EQ(r.peak_wheel_position, biased ? peak : 0);
  }
}

TEST(BiasDetector, EvenSamplesAgainstThePositionGrid) {
  // The grid step alone gives D = 1/37 = 0.02703: above 1.358/sqrt(2553) but
  // not above 1.358/sqrt(2516).
  const FullBiasAnalysis biased = detector.full_analysis(every_number(69));
  EXPECT_EQ(biased.chi_square.bias_level, BiasLevel::None);
  EXPECT_TRUE(biased.ks_sector.has_sector_bias);
  EXPECT_EQ(biased.ks_sector.ks_statistic, 0.027);
  EXPECT_EQ(biased.ks_sector.critical_value, 0.0269);
  ASSERT_TRUE(biased.ks_sector.dominant_sector.has_value());
  // A sector bias lifts a chi-square None to a playable Moderate.
  EXPECT_EQ(biased.overall_bias, BiasLevel::Moderate);
  EXPECT_TRUE(biased.playable);
  // The sector is copied and sorted because it comes in wheel order while the suggestions are
  // ascending. With no hot number in an even sample, the suggestions are the nine sector numbers
  // alone.
  auto sector = *biased.ks_sector.dominant_sector;
  std::sort(sector.begin(), sector.end());
  EXPECT_EQ(biased.suggested_numbers, sector);
  // The Kelly figure stays at 0 although the overall result is playable, and the sector line
  // appears without a line of hot numbers.
  EXPECT_EQ(lines_of(biased.summary),
            (std::vector<std::string>{
                "🟡 BIAIS MODERATE - 2553 spins analysés", "Chi²: 0 (seuil 95%: 50.998)",
                "Secteur biaisé détecté (KS: 0.027)", "Kelly x0 | 9 numéros suggérés"}));

  const FullBiasAnalysis even = detector.full_analysis(every_number(68));
  EXPECT_FALSE(even.ks_sector.has_sector_bias);
  EXPECT_EQ(even.ks_sector.message, "Pas de biais de secteur significatif (KS=0.027 <= 0.0271).");
  EXPECT_EQ(even.overall_bias, BiasLevel::None);
  EXPECT_FALSE(even.playable);
}

TEST(BiasDetector, ValuesAboveThirtySixCountOnlyInTheLength) {
  // 99 times 17 and one 37: tested as 100 spins with 99 counts.
  auto spins = repeated(17, 99);
  spins.push_back(37);
  const FullBiasAnalysis mixed = detector.full_analysis(spins);
  EXPECT_EQ(mixed.chi_square.total_spins, 100u);
  ASSERT_EQ(mixed.chi_square.biased_numbers.size(), 1u);
  EXPECT_EQ(mixed.chi_square.biased_numbers[0].observed, 99u);
  // The expectation is taken over the full length, 100 / 37 = 2.70, whereas the sector test's
  // limit below uses the 99 valid spins.
  EXPECT_EQ(mixed.chi_square.biased_numbers[0].expected, 2.7);
  EXPECT_EQ(mixed.ks_sector.critical_value, 0.1365);  // 1.358 / sqrt(99)
  EXPECT_TRUE(mixed.ks_sector.has_sector_bias);

  // No spin number at all: every count is 0 against E = 100 / 37.
  const FullBiasAnalysis invalid = detector.full_analysis(repeated(200, 100));
  // Each of the 37 terms equals E = 100 / 37, so they add up to 100. That is a Strong level, but
  // no single number stands out enough to be listed or suggested.
  EXPECT_EQ(invalid.chi_square.chi_square_value, 100);
  EXPECT_TRUE(invalid.chi_square.biased_numbers.empty());
  EXPECT_EQ(invalid.chi_square.recommendation.message,
            "BIAIS FORT DETECTE (χ²=100). 0 numéros HOT identifiés. Mise agressive recommandée.");
  EXPECT_FALSE(invalid.ks_sector.has_sector_bias);
  // With no valid position the sector test reports 0 and its own message, which differs from the
  // one for too few spins.
  EXPECT_EQ(invalid.ks_sector.ks_statistic, 0);
  EXPECT_EQ(invalid.ks_sector.message, "Aucune position valide trouvée.");
  EXPECT_TRUE(invalid.suggested_numbers.empty());
}

}  // namespace
}  // namespace quillet::bias_detector
