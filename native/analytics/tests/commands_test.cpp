/*
 * Exercises the analytics commands as a caller sees them: a command name and JSON text go in, and
 * a reply with a value or an error comes out. The tests cover the optional decay argument, the
 * exact wording of decoding errors, and odd but well-formed inputs that must still be answered
 * with a record. The figures themselves matter here only where they show that an argument was
 * passed on or that an edge case was handled.
 */
#include <gtest/gtest.h>

#include <string>

#include "analytics/commands.hpp"
#include "analytics/tests/test_support.hpp"

namespace quillet::analytics {
namespace {

bridge::Reply call(const std::string& name, const std::string& args) {
  // Built on the first call and shared by the later ones, so the tests in this file all go through
  // one command table.
  static const bridge::Registry table(commands());
  return table.call_text(name, args);
}

// 0 and 32 alternating, newest 0: every Markov figure depends on the decay.
const char* kAlternating = "[0,32,0,32,0,32,0,32,0,32,0,32,0,32,0,32,0,32,0,32]";

TEST(AnalyticsCommands, MarkovDecayDefaultsTo097) {
  const std::string history = kAlternating;
  // Leaving the key out, passing null and passing 0.97 must give the same answer.
  const auto with_default =
      call("get_markov_predictions", R"({"history":)" + history + R"(,"count":5})");
  const auto with_null = call("get_markov_predictions",
                              R"({"history":)" + history + R"(,"count":5,"decayFactor":null})");
  const auto explicit_097 = call("get_markov_predictions",
                                 R"({"history":)" + history + R"(,"count":5,"decayFactor":0.97})");
  const auto other =
      call("get_markov_predictions", R"({"history":)" + history + R"(,"count":5,"decayFactor":1})");
  // Checked with ASSERT so that a failed reply ends the test with its error text before value() is
  // read.
  ASSERT_TRUE(with_default.ok()) << with_default.error();
  EXPECT_EQ(with_default.value(), explicit_097.value());
  EXPECT_EQ(with_null.value(), explicit_097.value());
  // Without this check the equalities above would also hold if the decay were ignored; a factor of
  // 1 must change the result.
  EXPECT_NE(other.value(), explicit_097.value());
  // In the alternating history each earlier 0 was followed by 32, so 32 must rank first after the
  // latest 0.
  EXPECT_EQ(with_default.value()["predictions"][0]["number"], 32);
}

TEST(AnalyticsCommands, DecodingFailures) {
  struct Case {
    const char* name;
    const char* args;
    const char* expected;
  };
  // The row with capital "x" also lacks chipValue, kellySafety and targetCount, yet only capital
  // is reported, since decoding stops at the first bad argument. Numbers in a history must fit a
  // u8, so 256 is refused here, while 40 or 255 decodes and is merely not a valid pocket. Command
  // names are case-sensitive.
  const Case cases[] = {
      {"calculate_kelly_bet",
       R"({"capital":1000,"numbersPlayed":-3,"confidence":50,"chipValue":1,"safetyFactor":0.25})",
       R"({"error":"invalid args `numbersPlayed` for command `calculate_kelly_bet`: invalid value: integer `-3`, expected u64"})"},
      {"calculate_kelly_bet",
       R"({"numbersPlayed":12,"confidence":50,"chipValue":1,"safetyFactor":0.25})",
       R"({"error":"command calculate_kelly_bet missing required key capital"})"},
      // Arguments are checked in the order of the table.
      {"get_advanced_predictions", R"({"history":[1],"capital":"x"})",
       R"({"error":"invalid args `capital` for command `get_advanced_predictions`: invalid type: string \"x\", expected f64"})"},
      {"get_advanced_predictions",
       R"({"history":[1],"capital":1,"chipValue":1,"kellySafety":0.25})",
       R"({"error":"command get_advanced_predictions missing required key targetCount"})"},
      {"get_markov_predictions", R"({"history":[1,2],"count":1.5})",
       R"({"error":"invalid args `count` for command `get_markov_predictions`: invalid type: floating point `1.5`, expected u64"})"},
      {"get_markov_predictions", R"({"history":[1,2],"count":1,"decayFactor":"slow"})",
       R"({"error":"invalid args `decayFactor` for command `get_markov_predictions`: invalid type: string \"slow\", expected f64"})"},
      {"get_signature_predictions", R"({"count":3})",
       R"({"error":"command get_signature_predictions missing required key history"})"},
      {"calculate_all_stats", R"({"history":[1,256]})",
       R"({"error":"invalid args `history` for command `calculate_all_stats`: invalid value: integer `256`, expected u8"})"},
      {"get_distance_heatmap", R"({"history":{"a":1}})", nullptr},
      {"Calculate_all_stats", R"({"history":[]})",
       R"({"error":"command Calculate_all_stats not found"})"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.name) + " " + c.args);
    const auto reply = call(c.name, c.args);
    ASSERT_FALSE(reply.ok());
    // A null expectation requires only that the call fails, leaving the wording open.
    if (c.expected != nullptr) {
      EXPECT_EQ(reply.envelope_text(), c.expected);
    }
  }
}

TEST(AnalyticsCommands, DegenerateInputsAnswerWithRecords) {
  struct Case {
    const char* name;
    const char* args;
    const char* expected;  // result, or nullptr to only require success
  };
  // In [5,40,17] the invalid 40 spoils both pairs, so no distance is counted although total_spins
  // is 2. The count 18446744073709551615 is the largest u64 and must act as a mere upper limit:
  // for the sixteen alternating spins the offset range -2..1 stops the list at four pockets. The
  // unknown key cmd must not make a call fail.
  const Case cases[] = {
      {"calculate_kelly_bet",
       R"({"capital":0,"numbersPlayed":12,"confidence":50,"chipValue":1,"safetyFactor":0.25})",
       R"({"recommended_bet":0.0,"kelly_fraction":0.0,"edge":-2.7,"should_bet":false,"bet_percentage":0.0,"max_safe_bet":0.0})"},
      {"calculate_kelly_bet",
       R"({"capital":1000,"numbersPlayed":12,"confidence":50,"chipValue":1,"safetyFactor":0.25,"cmd":"x"})",
       nullptr},
      {"get_markov_predictions", R"({"history":[1,2,3],"count":5})",
       R"({"predictions":[],"total_transitions":0,"last_number_transitions":0,"confidence":0.0})"},
      {"get_signature_predictions", R"({"history":[],"count":5})",
       R"({"predictions":[],"avg_distance":0.0,"std_dev":0.0,"consistency":0.0,"distance_history":[],"predicted_distance_range":[0,0]})"},
      {"get_distance_heatmap", R"({"history":[5,40,17]})",
       R"({"distance_counts":[0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0],"total_spins":2,"hot_distances":[],"avg_distance":0.0,"std_dev":0.0})"},
      {"get_advanced_predictions",
       R"({"history":[255,255,255,255,255,255,255,255,255,255,255,255,255,255,255,255],"capital":1000,"chipValue":1,"kellySafety":0.25,"targetCount":18446744073709551615})",
       nullptr},
      {"get_signature_predictions",
       R"({"history":[0,32,0,32,0,32,0,32,0,32,0,32,0,32,0,32],"count":18446744073709551615})",
       nullptr},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.name) + " " + c.args);
    const auto reply = call(c.name, c.args);
    ASSERT_TRUE(reply.ok()) << reply.error();
    if (c.expected != nullptr) {
      // The compact text is compared, so key order and number form count as well as the values.
      EXPECT_EQ(bridge::dump_compact(reply.value()), c.expected);
    }
  }
}

TEST(AnalyticsCommands, AllStatsOfInvalidNumbersOnly) {
  const auto reply =
      call("calculate_all_stats", R"({"history":[200,201,202,203,204,205,206,207,208,209,210]})");
  ASSERT_TRUE(reply.ok());
  // This refers into reply, which therefore has to stay a named variable for the rest of the test.
  const Json& r = reply.value();
  EXPECT_TRUE(r["hot_numbers"].empty());
  // The eleven spins reach the minimum of ten for cold numbers even though none is valid, so every
  // pocket is listed as cold.
  EXPECT_EQ(r["cold_numbers"].size(), 37u);
  EXPECT_EQ(r["sector_stats"]["voisins"]["hits"], 0);
  // A number that never appeared reports the full history length, and the invalid spins are part
  // of that length.
  EXPECT_EQ(r["number_gaps"][0]["current"], 11);
}

}  // namespace
}  // namespace quillet::analytics
