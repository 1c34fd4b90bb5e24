/*
 * Checks the wheel's tables, distances, neighbourhoods, sectors and payout against hand-written
 * values and against each other. Loops over all 37 pockets cover the position table and the sector
 * split, while other cases pick out the wrap between 26 and 0 and numbers above 36. The tests
 * share no state, so their order does not matter.
 */
#include "wheel/wheel.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <set>

namespace quillet::wheel {
namespace {

TEST(Wheel, PositionTableIsTheInverseOfTheOrder) {
  std::set<int> positions;
  for (int n = 0; n < kPockets; ++n) {
    positions.insert(wheel_position(static_cast<SpinNumber>(n)));
    EXPECT_EQ(WHEEL_ORDER[wheel_position(static_cast<SpinNumber>(n))], n);
  }
  // A set drops duplicates, so 37 entries mean no two numbers share a position.
  EXPECT_EQ(positions.size(), 37u);
}

TEST(Wheel, NumberAtWrapsBothWays) {
  EXPECT_EQ(number_at(-1), 26);
  EXPECT_EQ(number_at(37), 0);
  // -38 % 37 is -1 in C++, which is lifted to position 36, where 26 lies.
  EXPECT_EQ(number_at(-38), 26);
  EXPECT_EQ(number_at(74 + 1), 32);
}

TEST(Wheel, SignedDistance) {
  struct Case {
    int older, newer, expected;
  };
  // The limits are covered by 10 at position 18, which stays +18, and 5 at position 19, which
  // becomes 19 - 37 = -18.
  const Case cases[] = {
      {0, 32, 1},  {32, 0, -1}, {26, 0, 1},  {0, 26, -1}, {0, 10, 18},
      {0, 5, -18}, {3, 15, 4},  {15, 3, -4}, {7, 7, 0},
  };
  for (const auto& c : cases) {
    const auto d =
        wheel_distance(static_cast<SpinNumber>(c.older), static_cast<SpinNumber>(c.newer));
    ASSERT_TRUE(d.has_value()) << c.older << "->" << c.newer;
    EXPECT_EQ(*d, c.expected) << c.older << "->" << c.newer;
  }
  EXPECT_FALSE(wheel_distance(40, 5).has_value());
  EXPECT_FALSE(wheel_distance(5, 255).has_value());
}

TEST(Wheel, DistancesOfAHistorySkipPairsWithInvalidNumbers) {
  const SpinNumber with_invalid[] = {5, 40, 17};
  // Both pairs contain 40, and 5 and 17 are not joined across it.
  EXPECT_TRUE(history_distances(with_invalid).empty());
  // Newest first: [32, 0, 26] gives 0->32 (+1) then 26->0 (+1).
  const SpinNumber history[] = {32, 0, 26};
  EXPECT_EQ(history_distances(history), (std::vector<int>{1, 1}));
  const SpinNumber mixed[] = {32, 0, 99, 26, 0};
  // 0->32 (+1), two pairs with 99 skipped, then 0->26 (-1).
  EXPECT_EQ(history_distances(mixed), (std::vector<int>{1, -1}));
}

TEST(Wheel, Neighbourhoods) {
  const auto as_set = [](SpinNumber n) {
    const auto s = get_sector_from_number(n);
    return std::set<int>(s.begin(), s.end());
  };
  EXPECT_EQ(as_set(0), (std::set<int>{12, 35, 3, 26, 0, 32, 15, 19, 4}));
  EXPECT_EQ(as_set(17), (std::set<int>{4, 21, 2, 25, 17, 34, 6, 27, 13}));
  EXPECT_EQ(as_set(26), (std::set<int>{28, 12, 35, 3, 26, 0, 32, 15, 19}));
  EXPECT_EQ(as_set(37), as_set(0));
}

TEST(Wheel, SectorsPartitionTheWheelAndZeroLiesInVoisins) {
  for (int n = 0; n < kPockets; ++n) {
    const auto v = static_cast<SpinNumber>(n);
    // Bools add as ints; Zero is left out of the sum because it overlaps Voisins.
    const int memberships = in_sector(Sector::Voisins, v) + in_sector(Sector::Tiers, v) +
                            in_sector(Sector::Orphelins, v);
    EXPECT_EQ(memberships, 1) << n;
    if (in_sector(Sector::Zero, v)) {
      EXPECT_TRUE(in_sector(Sector::Voisins, v)) << n;
    }
  }
  // Members are listed in wheel order: consecutive positions.
  for (const auto sector : {Sector::Voisins, Sector::Tiers, Sector::Zero}) {
    const auto members = sector_members(sector);
    for (std::size_t i = 1; i < members.size(); ++i) {
      // Voisins passes from 26 at position 36 to 0 at position 0, so this needs number_at to wrap.
      // Orphelins is two separate runs and would fail here.
      EXPECT_EQ(number_at(wheel_position(members[i - 1]) + 1), members[i]);
    }
  }
  EXPECT_DOUBLE_EQ(sector_share(Sector::Voisins), 45.94594594594595);
  EXPECT_DOUBLE_EQ(sector_share(Sector::Tiers), 32.432432432432435);
  EXPECT_DOUBLE_EQ(sector_share(Sector::Orphelins), 21.62162162162162);
  EXPECT_DOUBLE_EQ(sector_share(Sector::Zero), 18.91891891891892);
}

TEST(Wheel, PayoutConvention) {
  EXPECT_DOUBLE_EQ(net_odds(1), 35.0);
  EXPECT_DOUBLE_EQ(net_odds(12), 2.0);
}

}  // namespace
}  // namespace quillet::wheel
