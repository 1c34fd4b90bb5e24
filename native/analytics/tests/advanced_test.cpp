/*
 * Pins down the combined predictor, from the helper that finds where two numbers agree up to the
 * full record with ranking, consensus and bet size. The cases go from an empty history, through
 * short ones where only the hot arc and the neighbours score, to twenty spins in which every
 * signal contributes. Histories are written newest first, and the calls keep the capital at 1000,
 * the chip at 1 and the safety factor at 0.25, so only the history and the target count vary.
 */
#include "analytics/advanced.hpp"

#include <gtest/gtest.h>

#include "analytics/tests/test_support.hpp"

namespace quillet::analytics {
namespace {

using test_support::expect_json_near;
using test_support::History;

TEST(AdvancedPredictions, ConsensusCentre) {
  struct Case {
    int markov;
    int signature;
    std::optional<int> centre;  // wheel position
  };
  // The first two rows swap the arguments and expect the same centre. 32 and 3 are three steps
  // apart through 0, so there is no exact middle: 36 is one step from 3 and two from 32. 37 is not
  // on the wheel and gives no centre.
  const Case cases[] = {
      {25, 21, 6},  // positions 7 and 5
      {21, 25, 6},
      {26, 32, 0},            // positions 36 and 1, across zero
      {32, 3, 36},            // positions 1 and 35
      {0, 4, 2},              // four pockets apart still agrees
      {0, 21, std::nullopt},  // five apart does not
      {0, 10, std::nullopt},  // opposite sides
      {7, 7, 31},
      {37, 0, std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.markov) + "/" + std::to_string(c.signature));
    EXPECT_EQ(
        consensus_centre(static_cast<SpinNumber>(c.markov), static_cast<SpinNumber>(c.signature)),
        c.centre);
  }
}

TEST(AdvancedPredictions, EmptyHistory) {
  // Comparing the dumped text also fixes the key order, the form 0.0 for zero doubles and null for
  // a missing centre.
  EXPECT_EQ(
      to_json(get_advanced_predictions(History{}, 1000, 1, 0.25, 10)).dump(),
      R"({"predictions":[],"markov_confidence":0.0,"signature_confidence":0.0,)"
      R"("combined_confidence":0.0,"recommended_numbers":[],)"
      R"("kelly_bet":{"recommended_bet":0.0,"kelly_fraction":0.0,"edge":-2.7,"should_bet":false,)"
      R"("bet_percentage":0.0,"max_safe_bet":0.0},)"
      R"("consensus":{"active":false,"sector_center":null,"boosted_numbers":[],)"
      R"("markov_in_sector":[],"signature_in_sector":[]}})");
}

// Short histories: no Markov or signature signal, only the hot arc and the
// neighbours. Expected (number, score, labels) in ranking order.
TEST(AdvancedPredictions, HotArcAndNeighbours) {
  struct Case {
    const char* name;
    History history;
    std::size_t target;
    Json predictions;
    std::vector<SpinNumber> recommended;
  };
  // Arc k starts at position 5k, so arc 7 covers 35, 36, 0, 1 and 2. In the first row 0, 32, 15
  // and 19 fall in arc 0, whose five numbers get 1.5 each; 15 also lies two steps from the latest
  // 0 and gains 1.0, making 2.5. Equal scores rank by ascending number.
  const Case cases[] = {
      {"arc 0 hot, neighbours of 0",
       History{0, 32, 15, 7, 19},
       10,
       Json::parse(R"([[15,2.5,["HOT","V2"]],[32,2.5,["HOT","V1"]],[0,1.5,["HOT"]],)"
                   R"([4,1.5,["HOT"]],[19,1.5,["HOT"]],[3,1.0,["V2"]],[26,1.0,["V1"]]])"),
       {15, 32}},
      {"arc 7 wraps to positions 0..2",
       History{3, 26, 5, 1, 7},
       10,
       Json::parse(
           R"([[0,2.5,["HOT","V2"]],[26,2.5,["HOT","V1"]],[3,1.5,["HOT"]],[15,1.5,["HOT"]],)"
           R"([32,1.5,["HOT"]],[12,1.0,["V2"]],[35,1.0,["V1"]]])"),
       {0, 26}},
      {"tied arcs: the lower one is hot",
       History{5, 30, 0, 32, 7},
       10,
       Json::parse(
           R"([[0,1.5,["HOT"]],[4,1.5,["HOT"]],[15,1.5,["HOT"]],[19,1.5,["HOT"]],)"
           R"([32,1.5,["HOT"]],[10,1.0,["V1"]],[16,1.0,["V2"]],[23,1.0,["V2"]],[24,1.0,["V1"]]])"),
       {0, 4, 15, 19, 32, 10, 16}},
      {"no arc with two spins",
       History{0, 5, 7, 27, 1},
       3,
       Json::parse(R"([[3,1.0,["V2"]],[15,1.0,["V2"]],[26,1.0,["V1"]]])"),
       {3, 15, 26}},
      {"invalid latest: no neighbours",
       History{40, 0, 32, 9, 7},
       10,
       Json::parse(
           R"([[0,1.5,["HOT"]],[4,1.5,["HOT"]],[15,1.5,["HOT"]],[19,1.5,["HOT"]],[32,1.5,["HOT"]]])"),
       {0, 4, 15, 19, 32}},
      {"target count 0", History{0, 32, 15, 7, 19}, 0, Json::array(), {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto r = get_advanced_predictions(c.history, 1000, 1, 0.25, c.target);
    Json got = Json::array();
    for (const auto& p : r.predictions) got.push_back(Json::array({p.number, p.score, p.sources}));
    expect_json_near(got, c.predictions);
    // Numbers with two labels fill this list when there are any, as 15 and 32 in the first row.
    // Otherwise the leading single-label ones do, seven of nine in the tied row.
    EXPECT_EQ(r.recommended_numbers, c.recommended);
    EXPECT_FALSE(r.consensus.active);
  }
}

TEST(AdvancedPredictions, BetSizeFollowsTheRecommendationRule) {
  // Two two-label numbers: the bet covers 2 numbers.
  const auto two = get_advanced_predictions(History{0, 32, 15, 7, 19}, 1000, 1, 0.25, 10);
  EXPECT_DOUBLE_EQ(two.kelly_bet.max_safe_bet, 50.0);
  // Zero confidence gives 36/37 - 1, about -2.7027 percent. The tight tolerance tells this
  // computed edge from the fixed -2.7 of the neutral record.
  EXPECT_NEAR(two.kelly_bet.edge, -100.0 / 37.0, 1e-12);

  // Only single-label numbers: all four neighbours recommended, bet on 4.
  const auto one = get_advanced_predictions(History{0}, 1000, 1, 0.25, 10);
  EXPECT_EQ(one.recommended_numbers, (std::vector<SpinNumber>{3, 15, 26, 32}));
  EXPECT_DOUBLE_EQ(one.kelly_bet.max_safe_bet, 50.0);

  // Target count 0: nothing to bet on, the neutral record.
  const auto none = get_advanced_predictions(History{0}, 1000, 1, 0.25, 0);
  EXPECT_DOUBLE_EQ(none.kelly_bet.max_safe_bet, 0.0);
  EXPECT_DOUBLE_EQ(none.kelly_bet.edge, -2.7);
}

TEST(AdvancedPredictions, AllSignalsTogether) {
  // 0 and 32 alternating, newest 0: Markov predicts 32, the signature the
  // offsets -2..+1 around 0 (3, 26, 0, 32); 32 and 3 agree across zero,
  // centred on 26. 19 (two labels) is recommended ahead of the better-scored
  // but single-label 4.
  History h;
  // Yields 19 distances, ten of -1 and nine of 1. The mean is about -0.053 and the spread 0.9986,
  // so the range is -2..1 and the consistency 100 * (1 - 0.9986 / 15), about 93.34.
  for (int i = 0; i < 10; ++i) {
    h.push_back(0);
    h.push_back(32);
  }
  // CONSENSUS adds a label but no points, which is why 12, 28 and 35 stand at 0.0. The combined
  // confidence is the mean of the other two. Six recommended numbers give net odds of 36/6 - 1 =
  // 5, so the fraction is 0.25 * 0.10477 / 5, or 5.24 of the capital, rounded up to 6 chips.
  const Json expected = Json::parse(R"json({"predictions":[
    {"number":32,"score":5.195960030940157,"sources":["MKV(13%)","SIG(93%)","CONSENSUS","HOT","V1"]},
    {"number":3,"score":4.5003465005130225,"sources":["SIG(93%)","CONSENSUS","V2"]},
    {"number":0,"score":4.300277200410418,"sources":["SIG(93%)","CONSENSUS","HOT"]},
    {"number":26,"score":4.150311850461721,"sources":["SIG(93%)","CONSENSUS","V1"]},
    {"number":15,"score":2.5,"sources":["CONSENSUS","HOT","V2"]},
    {"number":4,"score":1.5,"sources":["HOT"]},
    {"number":19,"score":1.5,"sources":["CONSENSUS","HOT"]},
    {"number":12,"score":0.0,"sources":["CONSENSUS"]},
    {"number":28,"score":0.0,"sources":["CONSENSUS"]},
    {"number":35,"score":0.0,"sources":["CONSENSUS"]}],
    "markov_confidence":42.11339414549229,"signature_confidence":93.34257334701394,
    "combined_confidence":67.72798374625312,"recommended_numbers":[32,3,0,26,15,19],
    "kelly_bet":{"recommended_bet":6.0,"kelly_fraction":0.005238398418554368,
      "edge":10.476796837108736,"should_bet":true,"bet_percentage":0.6,"max_safe_bet":50.0},
    "consensus":{"active":true,"sector_center":26,"boosted_numbers":[28,12,35,3,26,0,32,15,19],
      "markov_in_sector":[32],"signature_in_sector":[3]}})json");
  // The target is 12, but only ten numbers earn a label, so ten come back.
  expect_json_near(to_json(get_advanced_predictions(h, 1000, 1, 0.25, 12)), expected);

  // Keeping 3 predictions: the bet covers the three two-label numbers.
  const auto top = get_advanced_predictions(h, 1000, 1, 0.25, 3);
  EXPECT_EQ(top.recommended_numbers, (std::vector<SpinNumber>{32, 3, 0}));
}

}  // namespace
}  // namespace quillet::analytics
