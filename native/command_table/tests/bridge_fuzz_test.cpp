// Randomised robustness run of the command bridge: every request, however
// malformed, gets exactly one well-formed reply and nothing throws or crashes.
#include <gtest/gtest.h>

#include <cstdlib>
#include <random>
#include <string>
#include <vector>

#include "command_table/command_table.hpp"

namespace quillet::bridge {
namespace {

// Valid-looking requests for every command of the table.
std::vector<std::string> seed_corpus() {
  // The numbers 0 to 36, each once: 37 spins.
  const std::string h =
      "[32,0,26,3,35,12,28,7,29,18,22,9,31,14,20,1,33,16,24,5,10,23,8,30,11,36,13,27,6,34,17,25,2,"
      "21,4,19,15]";
  // The wheel three times over: enough spins for the tests to run.
  const std::string inner = h.substr(1, h.size() - 2);
  // The brackets were stripped from inner so that the copies join into one flat list of 111 spins
  // rather than three nested ones.
  const std::string h111 = "[" + inner + "," + inner + "," + inner + "]";
  const std::string config =
      R"({"history":)" + h +
      R"(,"strategy":"markov","numbers_to_play":9,"initial_capital":1000,"chip_value":1,"use_kelly":true,"kelly_safety":0.25,"max_martingale":4,"martingale_type":"classic"})";
  // Requests are assembled as plain text, not through a JSON writer, because the mutations work on
  // characters. The list is kept by hand: a new command is exercised only once a request for it is
  // added here.
  return {
      R"({"cmd":"get_bias_spins_needed","args":{"currentSpins":37}})",
      R"({"cmd":"move_mouse","args":{"x":12,"y":40}})",
      R"({"cmd":"click_at_position","args":{"x":-10000,"y":10000}})",
      R"({"cmd":"get_cursor_position","args":{}})",
      R"({"cmd":"set_always_on_top","args":{"value":true}})",
      R"({"cmd":"get_markov_predictions","args":{"history":)" + h +
          R"(,"count":5,"decayFactor":0.9}})",
      R"({"cmd":"get_signature_predictions","args":{"history":)" + h + R"(,"count":5}})",
      R"({"cmd":"calculate_kelly_bet","args":{"capital":1000,"numbersPlayed":12,"confidence":50,"chipValue":1,"safetyFactor":0.25}})",
      R"({"cmd":"get_advanced_predictions","args":{"history":)" + h +
          R"(,"capital":500,"chipValue":1,"kellySafety":0.25,"targetCount":9}})",
      R"({"cmd":"get_distance_heatmap","args":{"history":)" + h + R"(}})",
      R"({"cmd":"calculate_all_stats","args":{"history":)" + h + R"(}})",
      R"({"cmd":"detect_bias_chi_square","args":{"spins":)" + h + R"(}})",
      R"({"cmd":"detect_bias_sector","args":{"spins":)" + h + R"(}})",
      R"({"cmd":"detect_bias_full","args":{"spins":)" + h + R"(}})",
      R"({"cmd":"bias_evidence","args":{"spins":)" + h111 + R"(}})",
      R"({"cmd":"run_backtest","args":{"config":)" + config + R"(}})",
      R"({"cmd":"compare_strategies","args":{"config":)" + config + R"(}})",
      R"({"cmd":"run_monte_carlo","args":{"config":)" + config + R"(,"simulations":3}})",
      R"({"cmd":"run_walk_forward","args":{"history":)" + h +
          R"(,"trainWindow":10,"testWindow":5,"stepSize":5}})",
  };
}

// Fragments that tend to break decoders.
const std::vector<std::string> kTokens = {
    "null",
    "true",
    "false",
    "-1",
    "0",
    "1e400",
    "-1e400",
    "1.5",
    "255",
    "256",
    "2147483648",
    "-2147483649",
    "18446744073709551616",
    "\"\"",
    "\"\\u0000\"",
    "\"\\ud800\"",
    "\xff\xfe",
    "[]",
    "{}",
    "[[[[[[[[",
    "]]]]",
    "{\"a\":",
    "\"history\"",
    "\"cmd\"",
    ",",
    ":",
    "\"x\":1,\"x\":2",
    "NaN",
    "Infinity",
};

// Applies one to four random edits to its own copy of the request. Later edits work on the result
// of earlier ones, so damage can pile up, for example a token inserted into an already truncated
// text.
std::string mutate(std::string s, std::mt19937_64& rng) {
  const int edits = 1 + static_cast<int>(rng() % 4);
  for (int e = 0; e < edits; ++e) {
    // Chosen anew for each edit because the length changes. It may equal the size, which lets
    // insertions append at the end; the edits that need an existing character check for that.
    const std::size_t pos = s.empty() ? 0 : rng() % (s.size() + 1);
    switch (rng() % 6) {
      case 0:
        // Any byte value may result, so the text can stop being valid UTF-8.
        if (!s.empty() && pos < s.size()) s[pos] = static_cast<char>(rng() % 256);
        break;
      case 1:
        // Removes one to eight characters; erase stops at the end of the string if fewer remain.
        if (pos < s.size()) s.erase(pos, 1 + rng() % 8);
        break;
      case 2:
        s.insert(pos, kTokens[rng() % kTokens.size()]);
        break;
      case 3:
        // Position 0 leaves an empty string, which the other edits can still handle.
        s.resize(pos);
        break;   // truncation
      case 4: {  // replace a JSON value-ish span with a token
        // In `{"x":12,"y":40}`, position 5 finds the comma at 7, so `12` is replaced, perhaps by
        // `null`. If the position is already on a delimiter, or none follows, nothing changes.
        const std::size_t end = s.find_first_of(",}]", pos);
        if (end != std::string::npos && pos < end)
          s.replace(pos, end - pos, kTokens[rng() % kTokens.size()]);
        break;
      }
      default:
        // Adds up to 600 copies of one opening bracket or brace, none of them closed.
        s.insert(pos, std::string(1 + rng() % 600, "[{"[rng() % 2]));
        break;  // deep nesting
    }
  }
  return s;
}

// Heavy commands are bounded by their inputs; keep the run short by not
// asking for large simulation counts.
bool too_heavy(const std::string& request) {
  // The last argument turns parse exceptions off: bad text gives a discarded value. Such a request
  // is not heavy and still goes to the table, as malformed input is what the run is about.
  const auto parsed = Json::parse(request, nullptr, false);
  if (parsed.is_discarded() || !parsed.is_object()) return false;
  const auto args = parsed.find("args");
  if (args == parsed.end() || !args->is_object()) return false;
  const auto sims = args->find("simulations");
  // The seed asks for 3 simulations and passes; a mutation that makes it 255 is skipped. Reading
  // as double accepts integers and fractions alike.
  return sims != args->end() && sims->is_number() && sims->get<double>() > 20;
}

TEST(BridgeFuzz, EveryRequestGetsOneWellFormedReply) {
  const auto table = command_table::assemble();  // no window and no pointer: nothing moves
  // The fixed seed lets a failing request come up again when the same build is rerun.
  std::mt19937_64 rng(20261215);
  const auto corpus = seed_corpus();
  // The environment variable makes the run longer or shorter without a rebuild.
  const int iterations = std::getenv("QUILLET_FUZZ_ITERATIONS")
                             ? std::atoi(std::getenv("QUILLET_FUZZ_ITERATIONS"))
                             : 200000;
  int ran = 0;
  for (int i = 0; i < iterations; ++i) {
    std::string request = corpus[rng() % corpus.size()];
    // One request in ten stays as written, so the handlers also get valid input; the rest are
    // mutated.
    if (i % 10 != 0) request = mutate(request, rng);
    if (too_heavy(request)) continue;
    const Reply reply = table.call_request(request);
    const std::string envelope = reply.envelope_text();
    const auto parsed = Json::parse(envelope, nullptr, false);
    // An ASSERT ends the test at the first bad reply and prints the request that caused it.
    ASSERT_FALSE(parsed.is_discarded()) << request;
    // With a size of exactly 1, a reply holding both `ok` and `error` fails as well.
    ASSERT_TRUE(parsed.is_object() && parsed.size() == 1 &&
                (parsed.contains("ok") || parsed.contains("error")))
        << request;
    // Skipped requests are not counted, so this can end below the number of iterations.
    ++ran;
  }
  RecordProperty("inputs", ran);
  std::cout << "[bridge fuzz] " << ran << " requests answered" << std::endl;
}

}  // namespace
}  // namespace quillet::bridge
