/*
 * Times the bias detector and the evidence calculation, each called directly on a list of spins
 * and again through the command table from JSON text to reply text. The two forms of a pair get
 * the same spins at the same sizes, so their difference is the cost of parsing, dispatch and
 * encoding. Inputs and tables are built before the timed loops. The last benchmark also measures
 * quality: it makes new lobbies while the timer is paused, ranks them, and reports how often the
 * flags were right as counters.
 */
#include <benchmark/benchmark.h>

#include <random>
#include <string>
#include <vector>

#include "bias_detector/bias_detector.hpp"
#include "bias_detector/evidence.hpp"
#include "bias_detector/rank_tables.hpp"
#include "command_table/command_table.hpp"

namespace {

std::vector<std::uint8_t> random_spins(std::size_t n) {
  // Reseeded at each call, so equal sizes give equal spins and a shorter list is the start of a
  // longer one.
  std::mt19937 rng(42);
  std::uniform_int_distribution<int> pocket(0, 36);
  std::vector<std::uint8_t> out(n);
  // Drawn as int because the standard distribution does not support 8-bit types; 0 to 36 fits the
  // narrower type.
  for (auto& v : out) v = static_cast<std::uint8_t>(pocket(rng));
  return out;
}

// The analysis alone.
void BM_FullAnalysis(benchmark::State& state) {
  const auto spins = random_spins(static_cast<std::size_t>(state.range(0)));
  const quillet::bias_detector::BiasDetector detector;
  for (auto _ : state) benchmark::DoNotOptimize(detector.full_analysis(spins));
}
BENCHMARK(BM_FullAnalysis)->Arg(100)->Arg(1000)->Arg(10000)->Unit(benchmark::kMicrosecond);

// The whole command as the page sends it: JSON text in, reply text out.
void BM_DetectBiasFullCommand(benchmark::State& state) {
  const auto spins = random_spins(static_cast<std::size_t>(state.range(0)));
  std::string args = R"({"spins":[)";
  for (std::size_t i = 0; i < spins.size(); ++i) {
    if (i > 0) args += ',';
    // to_string is needed: appending the 8-bit value itself would add the character with that
    // code, not its digits. Spins 7 and 0 give {"spins":[7,0]}.
    args += std::to_string(spins[i]);
  }
  args += "]}";
  const auto table = quillet::command_table::assemble();
  for (auto _ : state) {
    auto reply = table.call_text("detect_bias_full", args);
    // Encoding the reply is inside the loop, so it counts in the time.
    benchmark::DoNotOptimize(reply.envelope_text());
  }
}
BENCHMARK(BM_DetectBiasFullCommand)->Arg(100)->Arg(1000)->Arg(10000)->Unit(benchmark::kMicrosecond);

// The statistical evidence alone, and as the page calls it.
void BM_BiasEvidence(benchmark::State& state) {
  const auto spins = random_spins(static_cast<std::size_t>(state.range(0)));
  for (auto _ : state) benchmark::DoNotOptimize(quillet::bias_detector::bias_evidence(spins));
}
BENCHMARK(BM_BiasEvidence)->Arg(500)->Arg(100000)->Unit(benchmark::kMicrosecond);

void BM_BiasEvidenceCommand(benchmark::State& state) {
  const auto spins = random_spins(static_cast<std::size_t>(state.range(0)));
  std::string args = R"({"spins":[)";
  for (std::size_t i = 0; i < spins.size(); ++i) {
    if (i > 0) args += ',';
    args += std::to_string(spins[i]);
  }
  args += "]}";
  const auto table = quillet::command_table::assemble();
  for (auto _ : state) {
    auto reply = table.call_text("bias_evidence", args);
    benchmark::DoNotOptimize(reply.envelope_text());
  }
}
BENCHMARK(BM_BiasEvidenceCommand)->Arg(500)->Arg(100000)->Unit(benchmark::kMicrosecond);

// Lobbies of 12 tables of 2,000 spins, ranked at alpha 0.05: the time of one
// ranking, the share of fair lobbies with a flag anywhere (at most 0.05
// expected) and the share of lobbies where the one wheel whose 17 falls
// twice as often is flagged and ranked first.
void BM_RankTablesLobby(benchmark::State& state) {
  using quillet::bias_detector::TableSpins;
  // Lives outside the lambda, which captures it by reference, so successive lobbies differ while
  // the whole series repeats from run to run.
  std::mt19937_64 rng(2027);
  std::uniform_int_distribution<int> pocket(0, 36);
  std::uniform_real_distribution<double> unit(0.0, 1.0);
  const auto lobby = [&](bool biased) {
    std::vector<TableSpins> tables;
    for (int t = 0; t < 12; ++t) {
      TableSpins table{"Table " + std::to_string(t + 1), {}};
      for (int i = 0; i < 2000; ++i) {
        int s = pocket(rng);
        // Index 4 is the wheel named "Table 5", the name checked after the ranking.
        if (biased && t == 4) {
          // Gives 17 a chance of 2/37, about 108 falls in 2,000 spins where a fair wheel expects
          // 54. Otherwise 17 is redrawn until another number comes, so the other 36 share the
          // remaining 35/37 equally.
          if (unit(rng) < 2.0 / 37.0) {
            s = 17;
          } else {
            while (s == 17) s = pocket(rng);
          }
        }
        table.spins.push_back(static_cast<std::uint8_t>(s));
      }
      tables.push_back(std::move(table));
    }
    return tables;
  };
  double fair_flagged = 0;
  double caught_first = 0;
  double lobbies = 0;
  for (auto _ : state) {
    // Making two lobbies draws 48,000 spins, which would otherwise be counted in the time.
    state.PauseTiming();
    const auto fair = lobby(false);
    const auto biased = lobby(true);
    state.ResumeTiming();
    // Both rankings are timed, so one iteration covers two lobbies.
    const auto a = quillet::bias_detector::rank_tables(fair, 0.05);
    const auto b = quillet::bias_detector::rank_tables(biased, 0.05);
    bool any = false;
    for (const auto& t : a.tables) any = any || t.flagged;
    // Counts lobbies, not tables: three flagged tables in one fair lobby still add 1.
    fair_flagged += any ? 1 : 0;
    const auto& first = b.tables.front();
    // Coming first without a flag does not count as caught.
    caught_first += (first.name == "Table 5" && first.flagged) ? 1 : 0;
    ++lobbies;
  }
  // Over 2,000 lobbies a true share of 0.05 has a standard error of about 0.005, so small
  // departures from 0.05 are chance.
  state.counters["fair_lobbies_flagged"] = fair_flagged / lobbies;
  state.counters["biased_wheel_first"] = caught_first / lobbies;
}
// A fixed count keeps the two shares based on the same 2,000 lobbies; left to itself, the library
// would choose the count from the speed.
BENCHMARK(BM_RankTablesLobby)->Iterations(2000)->Unit(benchmark::kMicrosecond);

}  // namespace
