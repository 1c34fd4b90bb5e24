/*
 * Checks the descriptive figures drawn from a newest-first history: hot, cold and dormant numbers,
 * sector rates, gaps between repeats, and the heatmap of wheel distances. Most tests build a
 * history whose elements sit just inside or outside a window and pass it to calculate_all_stats;
 * the last one uses get_distance_heatmap. Index 0 is the latest spin throughout, so a window is a
 * prefix of the history. List comparisons are order-sensitive, so they pin the sorting as well.
 */
#include "analytics/stats.hpp"

#include <gtest/gtest.h>

#include <algorithm>

#include "analytics/tests/test_support.hpp"

namespace quillet::analytics {
namespace {

using test_support::History;
using test_support::newest_first;

std::vector<SpinNumber> all_numbers() {
  std::vector<SpinNumber> out;
  out.reserve(kPockets);
  for (int n = 0; n < kPockets; ++n) out.push_back(static_cast<SpinNumber>(n));
  return out;
}

// The complement of the given numbers in ascending order, the order in which the cold and alert
// lists are expected.
std::vector<SpinNumber> all_but(const std::vector<int>& present) {
  std::vector<SpinNumber> out;
  for (int n = 0; n < kPockets; ++n) {
    if (std::find(present.begin(), present.end(), n) == present.end())
      out.push_back(static_cast<SpinNumber>(n));
  }
  return out;
}

TEST(AllStats, EmptyHistory) {
  const auto r = calculate_all_stats(History{});
  EXPECT_TRUE(r.hot_numbers.empty());
  EXPECT_TRUE(r.cold_numbers.empty());
  EXPECT_EQ(r.dormant_numbers, all_numbers());
  EXPECT_TRUE(r.max_gap_alerts.empty());
  const Json j = to_json(r);
  // Without spins each rate is 0 and the deviation is minus the expected share, for voisins 17 /
  // 37 = 45.9 %. Voisins, tier and orphelins add up to 37 numbers; zero overlaps them.
  EXPECT_EQ(j["sector_stats"].dump(),
            R"({"voisins":{"hits":0,"total":17,"pct":0.0,"expected":45.9,"deviation":-45.9},)"
            R"("tier":{"hits":0,"total":12,"pct":0.0,"expected":32.4,"deviation":-32.4},)"
            R"("orphelins":{"hits":0,"total":8,"pct":0.0,"expected":21.6,"deviation":-21.6},)"
            R"("zero":{"hits":0,"total":7,"pct":0.0,"expected":18.9,"deviation":-18.9}})");
  ASSERT_EQ(j["number_gaps"].size(), 37u);
  for (const auto& g : j["number_gaps"]) {
    // A number never seen has the average gap 37, one turn of the wheel's numbers, and an empty
    // history raises no alert.
    EXPECT_EQ(g.dump(), R"({"current":0,"max":0,"avg":37.0,"alert":false})");
  }
  // Keys in record order.
  std::vector<std::string> keys;
  for (const auto& [k, v] : j.items()) keys.push_back(k);
  EXPECT_EQ(keys, (std::vector<std::string>{"hot_numbers", "cold_numbers", "dormant_numbers",
                                            "sector_stats", "number_gaps", "max_gap_alerts"}));
}

TEST(AllStats, ColdNumbersNeedTenSpins) {
  const std::vector<int> nine = {1, 2, 3, 4, 5, 6, 7, 8, 9};
  EXPECT_TRUE(calculate_all_stats(newest_first(nine)).cold_numbers.empty());
  std::vector<int> ten = nine;
  ten.push_back(10);
  // From ten spins on, a number absent from the window is cold: here the 27 that did not fall.
  EXPECT_EQ(calculate_all_stats(newest_first(ten)).cold_numbers, all_but(ten));
}

TEST(AllStats, HotNumbersAreCountedInTheRecentWindow) {
  // Numbers 0..10 three times each and 12 five times (38 spins), then 12
  // more spins: 50 in all. 36 comes up twice.
  History h;
  for (int rep = 0; rep < 3; ++rep) {
    for (int n = 0; n <= 10; ++n) h.push_back(static_cast<SpinNumber>(n));
  }
  for (int i = 0; i < 5; ++i) h.push_back(12);
  for (int n = 20; n <= 29; ++n) h.push_back(static_cast<SpinNumber>(n));
  h.push_back(36);
  h.insert(h.begin(), 36);
  // The window edge lies at element 50, so the check on the longer history below means something
  // only if this one fills the window exactly.
  ASSERT_EQ(h.size(), 50u);
  const auto r = calculate_all_stats(h);
  // 12 leads; equal counts keep ascending order; 9 and 10 fall off the ten.
  EXPECT_EQ(r.hot_numbers, (std::vector<SpinNumber>{12, 0, 1, 2, 3, 4, 5, 6, 7, 8}));

  // Spins past element 49 are not looked at.
  History longer = h;
  // If these were counted, 36 would reach 12 hits and take the lead from the number 12 with its 5.
  for (int i = 0; i < 10; ++i) longer.push_back(36);
  EXPECT_EQ(calculate_all_stats(longer).hot_numbers, r.hot_numbers);
}

TEST(AllStats, WindowsOfColdAndDormantNumbers) {
  // 60 spins: 17 only at elements 50..59, 25 only at element 40, the rest
  // cycles through the other numbers.
  History h;
  const std::vector<SpinNumber> others = [] {
    std::vector<SpinNumber> v;
    for (int n = 0; n < kPockets; ++n) {
      // 17 and 25 are placed by hand below, and 33 stays out of the history altogether.
      if (n != 17 && n != 25 && n != 33) v.push_back(static_cast<SpinNumber>(n));
    }
    return v;
  }();
  // 34 numbers cycle through 50 elements, so each of them appears at least once in the first 34.
  for (std::size_t i = 0; i < 50; ++i) h.push_back(others[i % others.size()]);
  // Replaces a 6, which is still present at element 6, so no other number goes missing.
  h[40] = 25;
  for (int i = 0; i < 10; ++i) h.push_back(17);
  const auto r = calculate_all_stats(h);
  auto has = [](const std::vector<SpinNumber>& v, int n) {
    return std::find(v.begin(), v.end(), n) != v.end();
  };
  EXPECT_TRUE(has(r.cold_numbers, 17));
  EXPECT_TRUE(has(r.dormant_numbers, 17));
  // Element 40 lies inside the window for cold numbers but outside the shorter one for dormant
  // numbers, so 25 is dormant without being cold. 17, from element 50 on, is outside both.
  EXPECT_FALSE(has(r.cold_numbers, 25));
  EXPECT_TRUE(has(r.dormant_numbers, 25));
  EXPECT_TRUE(has(r.cold_numbers, 33));
  // The current gap is the index of the newest occurrence, 50. The ten 17s are neighbours, so the
  // longest gap between two of them is 1.
  EXPECT_EQ(r.number_gaps[17].current, 50u);
  EXPECT_EQ(r.number_gaps[17].max, 1u);
  EXPECT_EQ(r.number_gaps[25].current, 40u);
}

TEST(AllStats, Gaps) {
  struct Case {
    const char* name;
    History history;
    int number;
    std::uint64_t current;
    std::uint64_t max;
    bool alert;
  };
  History seven = newest_first({7, 1, 2, 3, 4, 5, 6, 8, 9, 10, 11, 12, 7, 13});
  // A gap is the difference of two indices: 5 at elements 0, 1 and 3 gives gaps 1 and 2. A number
  // seen once has no such pair, so its max is 0, and an absent one has the history length as its
  // current gap. The alert starts at 74, twice 37. Invalid spins still take up an index: 3 at
  // elements 1 and 3 has gap 2.
  const Case cases[] = {
      {"repeat counts 1 and 2", History{5, 5, 9, 5}, 5, 0, 2, false},
      {"seen once", History{5, 5, 9, 5}, 9, 2, 0, false},
      {"oldest spin counts", seven, 7, 1, 12, false},
      {"absent from 80", History(80, 1), 2, 80, 0, true},
      {"absent from 74", History(74, 1), 2, 74, 0, true},
      {"absent from 73", History(73, 1), 2, 73, 0, false},
      {"invalid numbers are skipped", History{40, 3, 200, 3}, 3, 1, 2, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto r = calculate_all_stats(c.history);
    const auto& g = r.number_gaps[c.number];
    EXPECT_EQ(g.current, c.current);
    EXPECT_EQ(g.max, c.max);
    EXPECT_EQ(g.alert, c.alert);
    // The per-number flag and the alert list must agree in both directions.
    EXPECT_EQ(std::find(r.max_gap_alerts.begin(), r.max_gap_alerts.end(), c.number) !=
                  r.max_gap_alerts.end(),
              c.alert);
  }
  EXPECT_EQ(calculate_all_stats(History(74, 1)).max_gap_alerts, all_but({1}));
}

TEST(AllStats, SectorRates) {
  // 23 voisins spins (all in zero as well: 0), 27 orphelins spins (1).
  History h(23, 0);
  h.insert(h.end(), 27, 1);
  const auto s = calculate_all_stats(h).sector_stats;
  EXPECT_EQ(s.voisins.hits, 23u);
  EXPECT_DOUBLE_EQ(s.voisins.pct, 46.0);
  // 46 - 45.95 = 0.05, rounded to one decimal.
  EXPECT_DOUBLE_EQ(s.voisins.deviation, 0.1);
  // 0 belongs to voisins and to zero, so the sector hits add up to 73 for 50 spins.
  EXPECT_EQ(s.zero.hits, 23u);
  EXPECT_DOUBLE_EQ(s.zero.deviation, 27.1);  // 46 - 18.92 = 27.08
  EXPECT_EQ(s.orphelins.hits, 27u);
  EXPECT_DOUBLE_EQ(s.orphelins.pct, 54.0);
  EXPECT_DOUBLE_EQ(s.orphelins.deviation, 32.4);  // 54 - 21.62 = 32.38
  EXPECT_EQ(s.tier.hits, 0u);
  EXPECT_DOUBLE_EQ(s.tier.deviation, -32.4);

  // Invalid numbers count in the window but in no sector: 1 of 3 is 33.3 %.
  const auto odd = calculate_all_stats(History{40, 27, 41}).sector_stats;
  EXPECT_EQ(odd.tier.hits, 1u);
  EXPECT_DOUBLE_EQ(odd.tier.pct, 33.3);
  EXPECT_DOUBLE_EQ(odd.tier.deviation, 0.9);  // 33.33 - 32.43
  EXPECT_DOUBLE_EQ(odd.voisins.pct, 0.0);
}

TEST(DistanceHeatmap, Figures) {
  struct Case {
    const char* name;
    History history;
    std::uint64_t total_spins;
    std::vector<std::pair<int, std::uint32_t>> counts;  // (distance, count), others 0
    std::vector<std::int32_t> hot;
    double avg;
    double std_dev;
  };
  // total_spins is the number of neighbouring pairs, also when an invalid spin keeps them out of
  // the counts: {5, 40, 17} reports 2. At most three hot distances are listed, so in the tie case
  // +1 drops out behind -1. The spread divides by the number of distances: sqrt((4 x 324 + 2) / 6)
  // = 14.708.
  const Case cases[] = {
      {"empty", History{}, 0, {}, {}, 0.0, 0.0},
      {"one spin", History{5}, 0, {}, {}, 0.0, 0.0},
      {"0 then 32", History{32, 0}, 1, {{1, 1}}, {1}, 1.0, 0.0},
      {"0, 32, 0", History{0, 32, 0}, 2, {{-1, 1}, {1, 1}}, {-1, 1}, 0.0, 1.0},
      {"invalid middle", History{5, 40, 17}, 2, {}, {}, 0.0, 0.0},
      // +18, -18, -18, +18, +1, -1: equal counts keep index order.
      {"ties keep the more negative first",
       newest_first({0, 10, 0, 5, 0, 32, 0}),
       6,
       {{-18, 2}, {18, 2}, {-1, 1}, {1, 1}},
       {-18, 18, -1},
       0.0,
       14.708274315273473},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto r = get_distance_heatmap(c.history);
    std::array<std::uint32_t, kPockets> expected{};
    for (const auto& [d, n] : c.counts) {
      // Distances run from -18 to 18, so the shift maps them onto slots 0 to 36 with distance 0 at
      // slot 18.
      const int slot = d + 18;
      expected[static_cast<std::size_t>(slot)] += n;
    }
    EXPECT_EQ(r.distance_counts, expected);
    EXPECT_EQ(r.total_spins, c.total_spins);
    EXPECT_EQ(r.hot_distances, c.hot);
    EXPECT_NEAR(r.avg_distance, c.avg, 1e-12);
    EXPECT_NEAR(r.std_dev, c.std_dev, 1e-12);
  }
  // Distance +1 must land in slot 19, the twentieth entry of the array.
  EXPECT_EQ(
      to_json(get_distance_heatmap(History{32, 0})).dump(),
      R"({"distance_counts":[0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,1,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0],)"
      R"("total_spins":1,"hot_distances":[1],"avg_distance":1.0,"std_dev":0.0})");
}

}  // namespace
}  // namespace quillet::analytics
