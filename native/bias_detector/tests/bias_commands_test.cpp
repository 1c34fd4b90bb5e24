/*
 * Drives the bias commands by name with JSON argument text, so decoding, the tests themselves and
 * the writing of the answer are exercised together. Each call goes through one shared command
 * table and gives a reply that is read either as envelope text, which pins key order, number
 * format and French messages, or as a parsed value, which allows single fields to be compared. One
 * history, 100 spins on 17, serves the two detailed tests because its figures can be worked out by
 * hand. The table of cases at the end covers the limits of the arguments and the error texts.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "bias_detector/commands.hpp"

namespace quillet::bridge {
namespace {

// The table is built on the first call and kept for the whole run, so every test shares it; the
// commands must therefore keep no state between calls for the tests to stay independent.
Reply call(const std::string& name, const std::string& args) {
  static const Registry table(bias_detector::commands());
  return table.call_text(name, args);
}

// Builds the argument object as text, with the comma written before each element except the first;
// zero times gives the valid empty list {"spins":[]}.
std::string spins_of(int number, int times) {
  std::string list = "[";
  for (int i = 0; i < times; ++i) {
    if (i > 0) list += ',';
    list += std::to_string(number);
  }
  return R"({"spins":)" + list + "]}";
}

// With E = 100/37 = 2.7027, number 17 contributes (100 - E)²/E = 3502.7 and the 36 absent numbers
// E each, 97.3 together, hence 3600. All spins sit at wheel position 8, so the sector statistic is
// 1 - 8/37 = 0.7838 against 1.358/√100 = 0.1358. The suggestions are the hot 17 merged with its
// nine-number sector, without duplicates and in ascending order.
TEST(BiasCommands, FullAnalysisOfOneHundredSeventeens) {
  const Reply full = call("detect_bias_full", spins_of(17, 100));
  ASSERT_TRUE(full.ok()) << full.error();
  EXPECT_EQ(
      full.envelope_text(),
      R"({"ok":{"chi_square":{"chi_square_value":3600.0,"degrees_of_freedom":36,"bias_level":"Strong",)"
      R"("biased_numbers":[{"number":17,"observed":100,"expected":2.7,"deviation_percent":3600.0,)"
      R"("direction":"Hot","contribution":3502.7}],"total_spins":100,)"
      R"("recommendation":{"action":"PlayAggressive","confidence":90,"suggested_numbers":[17],)"
      R"("message":"BIAIS FORT DETECTE (χ²=3600). 1 numéros HOT identifiés. Mise agressive recommandée.",)"
      R"("kelly_multiplier":1.5}},)"
      R"("ks_sector":{"ks_statistic":0.7838,"critical_value":0.1358,"has_sector_bias":true,)"
      R"("dominant_sector":[4,21,2,25,17,34,6,27,13],"peak_wheel_position":8,)"
      R"("message":"Biais de secteur détecté (KS=0.7838 > 0.1358). Secteur dominant autour de la position 8."},)"
      R"("overall_bias":"Strong","suggested_numbers":[2,4,6,13,17,21,25,27,34],"playable":true,)"
      R"("summary":"🟢 BIAIS STRONG - 100 spins analysés\nChi²: 3600 (seuil 95%: 50.998)\n)"
      R"(Secteur biaisé détecté (KS: 0.7838)\nNuméros HOT: 17(+3600%)\nKelly x1.5 | 9 numéros suggérés"}})");

  // The single tests answer the same records as the full analysis holds.
  const Reply chi = call("detect_bias_chi_square", spins_of(17, 100));
  const Reply sector = call("detect_bias_sector", spins_of(17, 100));
  ASSERT_TRUE(chi.ok() && sector.ok());
  EXPECT_EQ(chi.value(), full.value()["chi_square"]);
  EXPECT_EQ(sector.value(), full.value()["ks_sector"]);
}

TEST(BiasCommands, EvidenceOfOneHundredSeventeens) {
  const Reply reply = call("bias_evidence", spins_of(17, 100));
  ASSERT_TRUE(reply.ok()) << reply.error();
  // This is a reference into the reply, so the reply must stay alive as long as the fields are
  // read.
  const Json& e = reply.value();
  // Keys are collected in iteration order, so a JSON type that sorted its keys would fail here:
  // chi_square would come before total_spins.
  std::vector<std::string> keys;
  for (auto it = e.begin(); it != e.end(); ++it) keys.push_back(it.key());
  EXPECT_EQ(keys, (std::vector<std::string>{
                      "total_spins", "valid_spins", "sufficient_data", "chi_square",
                      "degrees_of_freedom", "chi_square_p_value", "numbers", "significant_numbers",
                      "kuiper_v", "kuiper_p_value", "spins_for_detection", "message"}));
  EXPECT_EQ(e["chi_square"], 3600.0);  // 100 · 36
  EXPECT_EQ(e["numbers"].size(), 37u);
  // 100 spins on 17: E = 2.7027, z = (100 - E) / √(100 · 36/37²) = 60;
  // every other number (0 - E) / 1.6216 = -1.6667.
  EXPECT_EQ(
      e["numbers"][17].dump(),
      R"({"number":17,"count":100,"expected":2.7,"z":60.0,"p_value":0.0,"significant":true})");
  EXPECT_EQ(
      e["numbers"][0].dump(),
      R"({"number":0,"count":0,"expected":2.7,"z":-1.6667,"p_value":0.0956,"significant":false})");
  // The 36 absent numbers stay out although each has z = -1.6667, since p = 0.0956 is above 5 %
  // even before the correction.
  EXPECT_EQ(e["significant_numbers"].dump(), "[17]");
  EXPECT_EQ(e["kuiper_v"], 0.973);  // 36/37
  // The message writes p<0.0001 where the four-decimal fields would show a bare 0.
  EXPECT_EQ(e["message"],
            "χ²=3600 (p<0.0001). Numéros significatifs après correction (37 tests): 17. "
            "Regroupement sur la roue: V=0.973 (p<0.0001).");
}

TEST(BiasCommands, ArgumentsAndErrors) {
  struct Case {
    const char* name;
    const char* args;
    const char* expected;  // envelope text, or a prefix of it for decoder reasons
  };
  // The count still needed is 100 minus the current one, held at 0 from 100 on: 37 gives 63 and
  // 5000 gives 0. A missing key and a value of the wrong kind have different error texts. 256 is
  // refused because it is the first value beyond eight bits, while an empty list is accepted and
  // answers a complete record with zeros.
  const Case cases[] = {
      {"get_bias_spins_needed", R"({"currentSpins":0})", R"({"ok":100})"},
      {"get_bias_spins_needed", R"({"currentSpins":37})", R"({"ok":63})"},
      {"get_bias_spins_needed", R"({"currentSpins":99})", R"({"ok":1})"},
      {"get_bias_spins_needed", R"({"currentSpins":100})", R"({"ok":0})"},
      {"get_bias_spins_needed", R"({"currentSpins":5000})", R"({"ok":0})"},
      {"get_bias_spins_needed", R"({"currentSpins":-3})",
       R"({"error":"invalid args `currentSpins` for command `get_bias_spins_needed`: )"},
      {"detect_bias_full", R"({})",
       R"({"error":"command detect_bias_full missing required key spins"})"},
      {"detect_bias_chi_square", R"({"history":[1,2]})",
       R"({"error":"command detect_bias_chi_square missing required key spins"})"},
      {"detect_bias_sector", R"({"spins":[1,256]})",
       R"({"error":"invalid args `spins` for command `detect_bias_sector`: )"},
      {"detect_bias_full", R"({"spins":"17"})",
       R"({"error":"invalid args `spins` for command `detect_bias_full`: )"},
      {"detect_bias_full", R"({"spins":[1.5]})",
       R"({"error":"invalid args `spins` for command `detect_bias_full`: )"},
      {"detect_bias_full", R"({"spins":[)", R"({"error":)"},
      {"detect_bias_chi_square", R"({"spins":[]})",
       R"({"ok":{"chi_square_value":0.0,"degrees_of_freedom":36,"bias_level":"InsufficientData",)"
       R"("biased_numbers":[],"total_spins":0,"recommendation":{"action":"Wait","confidence":0,)"
       R"("suggested_numbers":[],"message":"Données insuffisantes. Il manque 100 spins pour une analyse fiable (0/100).",)"
       R"("kelly_multiplier":0.0}})"},
      {"bias_evidence", R"({})", R"({"error":"command bias_evidence missing required key spins"})"},
      {"bias_evidence", R"({"spins":[1,256]})",
       R"({"error":"invalid args `spins` for command `bias_evidence`: )"},
      {"bias_evidence", R"({"spins":[]})",
       R"({"ok":{"total_spins":0,"valid_spins":0,"sufficient_data":false,"chi_square":0.0,)"
       R"("degrees_of_freedom":36,"chi_square_p_value":0.0,"numbers":[],"significant_numbers":[],)"
       R"("kuiper_v":0.0,"kuiper_p_value":0.0,"spins_for_detection":1282,)"
       R"("message":"Données insuffisantes pour les tests (0/100 spins). Un numéro sorti 1,5 fois )"
       R"(plus souvent que la normale demande environ 1282 spins pour être repéré."}})"},
      {"detect_bias_sector", R"({"spins":[]})",
       R"({"ok":{"ks_statistic":0.0,"critical_value":0.0,"has_sector_bias":false,"dominant_sector":null,)"
       R"("peak_wheel_position":0,"message":"Données insuffisantes pour le test de secteur."}})"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.name) + " " + c.args);
    const std::string text = call(c.name, c.args).envelope_text();
    // Comparing only as many characters as expected leaves the decoder's own wording after the
    // colon free. The full envelopes end with their closing brace, so for them the comparison
    // still covers the whole record.
    EXPECT_EQ(text.substr(0, std::string(c.expected).size()), c.expected) << text;
  }
}

}  // namespace
}  // namespace quillet::bridge
