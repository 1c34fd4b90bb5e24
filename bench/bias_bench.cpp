/*
 * Times the bias analysis and the bias evidence, each as a direct call and again through the
 * command table with JSON text in and reply text out. Both members of a pair run on the same
 * seeded spins at the same sizes, so their difference is the cost of parsing, dispatch and
 * encoding. Spins, argument text and command table are prepared before each timed loop.
 */
#include <benchmark/benchmark.h>

#include <random>
#include <string>
#include <vector>

#include "bias_detector/bias_detector.hpp"
#include "bias_detector/evidence.hpp"
#include "command_table/command_table.hpp"

namespace {

// Uniform spins from a fixed seed: a given n yields the same spins in each benchmark here, which
// is what makes the pairs comparable.
std::vector<std::uint8_t> random_spins(std::size_t n) {
  std::mt19937 rng(42);
  // Both ends are included, so the draws cover the 37 pockets 0 to 36 and fit a byte.
  std::uniform_int_distribution<int> pocket(0, 36);
  std::vector<std::uint8_t> out(n);
  for (auto& v : out) v = static_cast<std::uint8_t>(pocket(rng));
  return out;
}

// The analysis alone.
void BM_FullAnalysis(benchmark::State& state) {
  const auto spins = random_spins(static_cast<std::size_t>(state.range(0)));
  // Built once outside the loop; full_analysis runs on a const detector, so iterations share it.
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
    // to_string promotes the byte to int and writes digits, not a character. Spins 4 and 19 give
    // {"spins":[4,19]}.
    args += std::to_string(spins[i]);
  }
  args += "]}";
  const auto table = quillet::command_table::assemble();
  for (auto _ : state) {
    auto reply = table.call_text("detect_bias_full", args);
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

// The same text building as in BM_DetectBiasFullCommand. With a comma and at most two digits per
// spin, 100,000 spins make up to about 300,000 characters to parse on each call.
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

}  // namespace
