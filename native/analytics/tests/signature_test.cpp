/*
 * Checks the estimate of how far, in wheel pockets, each spin lands from the one before. Histories
 * are built from chosen distances, turned into a DealerSignature, and compared on mean, spread,
 * consistency and range; predict then applies that range to the latest number. The last test
 * covers get_signature_predictions, which asks for a longer history than from_history does and
 * returns the JSON record.
 */
#include "analytics/signature.hpp"

#include <gtest/gtest.h>

#include "analytics/tests/test_support.hpp"

namespace quillet::analytics {

using wheel::number_at;

namespace {

using test_support::History;
using test_support::newest_first;
using test_support::walking;

// A newest-first history whose successive distances (oldest first) are the
// given ones, starting at wheel position `start`.
History with_distances(int start, const std::vector<int>& steps) {
  std::vector<int> chronological{number_at(start)};
  int position = start;
  for (const int s : steps) {
    position += s;
    chronological.push_back(number_at(position));
  }
  return newest_first(chronological);
}

std::vector<int> alternating(int a, int b, int n) {
  std::vector<int> out;
  // A negative n cast to size_t would become a huge reservation, hence the clamp.
  out.reserve(static_cast<std::size_t>(std::max(n, 0)));
  for (int i = 0; i < n; ++i) out.push_back(i % 2 == 0 ? a : b);
  return out;
}

TEST(DealerSignature, Figures) {
  struct Case {
    const char* name;
    History history;
    std::size_t distances;
    double avg;
    double std_dev;
    double consistency;
    std::pair<int, int> range;
  };
  std::vector<int> mostly_two(8, 2);
  mostly_two.insert(mostly_two.end(), 6, -2);
  // The consistencies fit (1 - spread / 15) times a record factor for n distances: (n - 3) / 7
  // capped at 1 for a spread below 2, (n - 3) / 12 from 2 up. Four equal distances give 1 / 7;
  // fourteen with spread 2 give 11 / 12 x 13 / 15. A negative result becomes 0. The range is mean
  // minus and plus spread, rounded outward: 0.286 and 1.979 give -1.69 and 2.27, so -2 to 3. Fewer
  // than three distances leave the figures at zero.
  const Case cases[] = {
      {"five forward", walking(0, 5, 15), 14, 5.0, 0.0, 100.0, {5, 5}},
      {"alternating -1/+1",
       with_distances(10, alternating(-1, 1, 14)),
       14,
       0.0,
       1.0,
       93.33333333333333,
       {-1, 1}},
      {"four equal distances", walking(3, 7, 5), 4, 7.0, 0.0, 100.0 / 7.0, {7, 7}},
      {"three distances",
       with_distances(0, {1, 9, -9}),
       3,
       1.0 / 3.0,
       7.363574011458175,
       0.0,
       {-8, 8}},
      {"spread of exactly 2 uses the long record",
       with_distances(0, alternating(-2, 2, 14)),
       14,
       0.0,
       2.0,
       11.0 / 12.0 * (13.0 / 15.0) * 100.0,
       {-2, 2}},
      {"spread just below 2 uses the short record",
       with_distances(0, mostly_two),
       14,
       2.0 / 7.0,
       1.9794866372215744,
       (1.0 - 1.9794866372215744 / 15.0) * 100.0,
       {-2, 3}},
      {"spread of 18 is no habit",
       with_distances(0, alternating(18, -18, 14)),
       14,
       0.0,
       18.0,
       0.0,
       {-18, 18}},
      {"two distances", newest_first({0, 32, 15}), 2, 0.0, 0.0, 0.0, {0, 0}},
      {"every other spin invalid",
       newest_first({1, 40, 2, 41, 3, 42, 4, 43}),
       0,
       0.0,
       0.0,
       0.0,
       {0, 0}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto s = DealerSignature::from_history(c.history);
    EXPECT_EQ(s.distances.size(), c.distances);
    EXPECT_NEAR(s.avg_distance, c.avg, 1e-12);
    EXPECT_NEAR(s.std_dev, c.std_dev, 1e-12);
    EXPECT_NEAR(s.consistency, c.consistency, 1e-9);
    EXPECT_EQ(s.distance_range(), c.range);
  }
}

TEST(DealerSignature, PredictsThePocketsWithinOneSpreadOfTheMean) {
  const auto five = DealerSignature::from_history(walking(0, 5, 15));
  // Latest spin at position 70 mod 37 = 33 (number 12); five forward is 38 -> 1 (32).
  EXPECT_EQ(five.predict(12, 10), std::vector<SpinNumber>{32});
  EXPECT_TRUE(five.predict(37, 10).empty());
  EXPECT_TRUE(five.predict(12, 0).empty());

  const auto alt = DealerSignature::from_history(with_distances(10, alternating(-1, 1, 14)));
  // Around 17 (position 8): left neighbour, itself, right neighbour.
  EXPECT_EQ(alt.predict(17, 10), (std::vector<SpinNumber>{25, 17, 34}));
  // Pockets are listed from the negative end of the range, so a limit of 2 drops the right
  // neighbour 32.
  EXPECT_EQ(alt.predict(0, 2), (std::vector<SpinNumber>{26, 0}));

  // Consistency 14.29 is below 30: nothing predicted.
  EXPECT_TRUE(DealerSignature::from_history(walking(3, 7, 5)).predict(0, 10).empty());
}

TEST(SignaturePredictions, CommandResult) {
  // 14 spins are one too few for the command, which then reports no distances at all. The 15 spins
  // below are enough.
  EXPECT_EQ(to_json(get_signature_predictions(walking(0, 5, 14), 10)).dump(),
            R"({"predictions":[],"avg_distance":0.0,"std_dev":0.0,"consistency":0.0,)"
            R"("distance_history":[],"predicted_distance_range":[0,0]})");

  const auto r = get_signature_predictions(walking(0, 5, 15), 10);
  EXPECT_EQ(
      to_json(r).dump(),
      R"({"predictions":[32],"avg_distance":5.0,"std_dev":0.0,"consistency":100.0,)"
      R"("distance_history":[5,5,5,5,5,5,5,5,5,5,5,5,5,5],"predicted_distance_range":[5,5]})");

  // Low consistency: figures and range reported, no prediction.
  const auto weak = get_signature_predictions(with_distances(0, alternating(12, -12, 14)), 10);
  EXPECT_TRUE(weak.predictions.empty());
  EXPECT_EQ(weak.distance_history.size(), 14u);
  // Spread 12 leaves 1 - 12 / 15 = 20 %, and 14 distances scale it by 11 / 12 to 18.3, below the
  // 30 that a prediction needs.
  EXPECT_NEAR(weak.consistency, 11.0 / 12.0 * 20.0, 1e-9);
  EXPECT_EQ(weak.predicted_distance_range, (std::pair<std::int32_t, std::int32_t>{-12, 12}));
}

}  // namespace
}  // namespace quillet::analytics
