// Wheel analytics: the pure functions and the full command path (JSON text
// in, JSON out) at 50, 500 and 5,000 spins.
#include <benchmark/benchmark.h>

#include <random>
#include <string>
#include <vector>

#include "analytics/advanced.hpp"
#include "analytics/kelly.hpp"
#include "analytics/markov.hpp"
#include "analytics/signature.hpp"
#include "analytics/stats.hpp"
#include "command_table/command_table.hpp"

namespace {

using namespace quillet::analytics;
using quillet::wheel::number_at;

// A dealer with a loose habit: mostly 3 to 7 pockets forward, sometimes
// anywhere, so that every signal has something to say.
std::vector<SpinNumber> habit_history(std::size_t n) {
  // The generator restarts from a fixed seed at each call, so runs are comparable and the 50-spin
  // history is the start of the 500-spin one.
  std::mt19937 rng(1234);
  std::uniform_int_distribution<int> step(3, 7);
  std::uniform_int_distribution<int> pocket(0, 36);
  std::uniform_real_distribution<double> chance(0.0, 1.0);
  std::vector<SpinNumber> out(n);
  int position = 0;
  for (auto& v : out) {
    // The position is a running total that is not brought back to 0 to 36, so number_at must
    // accept larger values: 5,000 spins of at most 36 pockets reach up to 180,000, well inside an
    // int. A pocket step may also fall in 3 to 7, so about 0.8 + 0.2 x 5/37 = 83% of steps are in
    // the habit.
    position += chance(rng) < 0.8 ? step(rng) : pocket(rng);
    v = number_at(position);
  }
  return out;
}

// Gives the bare JSON array; command() puts it under its key.
std::string history_json(std::size_t n) { return quillet::Json(habit_history(n)).dump(); }

void BM_AllStats(benchmark::State& state) {
  // The history is built before the loop, so its cost stays out of the measured time; the
  // benchmarks below do the same.
  const auto h = habit_history(static_cast<std::size_t>(state.range(0)));
  for (auto _ : state) benchmark::DoNotOptimize(calculate_all_stats(h));
}
void BM_DistanceHeatmap(benchmark::State& state) {
  const auto h = habit_history(static_cast<std::size_t>(state.range(0)));
  for (auto _ : state) benchmark::DoNotOptimize(get_distance_heatmap(h));
}
void BM_MarkovPredictions(benchmark::State& state) {
  const auto h = habit_history(static_cast<std::size_t>(state.range(0)));
  for (auto _ : state) benchmark::DoNotOptimize(get_markov_predictions_with_decay(h, 10, 0.97));
}
void BM_MarkovBuildAndPredict(benchmark::State& state) {
  const auto h = habit_history(static_cast<std::size_t>(state.range(0)));
  // The matrix outlives the iterations, so the loop times rebuilding an existing object and not
  // constructing a new one.
  MarkovMatrix m;
  for (auto _ : state) {
    m.build(h, 0.97);
    // h[0] needs a history that is not empty; the smallest size registered is 50.
    benchmark::DoNotOptimize(m.predict(h[0], 7));
  }
}
void BM_SignaturePredictions(benchmark::State& state) {
  const auto h = habit_history(static_cast<std::size_t>(state.range(0)));
  for (auto _ : state) benchmark::DoNotOptimize(get_signature_predictions(h, 10));
}
void BM_AdvancedPredictions(benchmark::State& state) {
  const auto h = habit_history(static_cast<std::size_t>(state.range(0)));
  // These are the same capital, chip value, safety and target count as the command capture further
  // down sends, which lets the two times be compared.
  for (auto _ : state) benchmark::DoNotOptimize(get_advanced_predictions(h, 1000, 1, 0.25, 12));
}
void BM_KellyBet(benchmark::State& state) {
  for (auto _ : state) benchmark::DoNotOptimize(calculate_kelly_bet(1000, 12, 50, 1, 0.25));
}

// Sizes rise tenfold, which shows the growth: linear work takes about 10 times longer per step,
// quadratic work about 100 times.
BENCHMARK(BM_AllStats)->Arg(50)->Arg(500)->Arg(5000);
BENCHMARK(BM_DistanceHeatmap)->Arg(50)->Arg(500)->Arg(5000);
BENCHMARK(BM_MarkovPredictions)->Arg(50)->Arg(500)->Arg(5000);
BENCHMARK(BM_MarkovBuildAndPredict)->Arg(50)->Arg(500)->Arg(5000);
BENCHMARK(BM_SignaturePredictions)->Arg(50)->Arg(500)->Arg(5000);
BENCHMARK(BM_AdvancedPredictions)->Arg(50)->Arg(500)->Arg(5000);
BENCHMARK(BM_KellyBet);

// The whole call as the page makes it: argument text parsed and decoded,
// the result encoded.
void command(benchmark::State& state, const char* name, const char* extra) {
  // `extra` must be empty or start with a comma, since it is pasted straight after the array:
  // `,"count":10` gives {"history":[...],"count":10}.
  const std::string args =
      R"({"history":)" + history_json(static_cast<std::size_t>(state.range(0))) + extra + "}";
  // Assembled once outside the loop, so the time covers calls and not the set-up of the table.
  const auto table = quillet::command_table::assemble();
  for (auto _ : state) {
    auto reply = table.call_text(name, args);
    // Marks the run as failed, so that a rejected call is not reported as a fast one.
    if (!reply.ok()) state.SkipWithError(reply.error().c_str());
    benchmark::DoNotOptimize(reply.envelope_text());
  }
}

BENCHMARK_CAPTURE(command, calculate_all_stats, "calculate_all_stats", "")
    ->Arg(50)
    ->Arg(500)
    ->Arg(5000);
BENCHMARK_CAPTURE(command, get_distance_heatmap, "get_distance_heatmap", "")
    ->Arg(50)
    ->Arg(500)
    ->Arg(5000);
BENCHMARK_CAPTURE(command, get_markov_predictions, "get_markov_predictions", R"(,"count":10)")
    ->Arg(50)
    ->Arg(500)
    ->Arg(5000);
BENCHMARK_CAPTURE(command, get_signature_predictions, "get_signature_predictions", R"(,"count":10)")
    ->Arg(50)
    ->Arg(500)
    ->Arg(5000);
BENCHMARK_CAPTURE(command, get_advanced_predictions, "get_advanced_predictions",
                  R"(,"capital":1000,"chipValue":1,"kellySafety":0.25,"targetCount":12)")
    ->Arg(50)
    ->Arg(500)
    ->Arg(5000);

// Separate from command() because this call takes no history and so has no size to vary; its
// values match those of BM_KellyBet.
void command_kelly(benchmark::State& state) {
  const std::string args =
      R"({"capital":1000,"numbersPlayed":12,"confidence":50,"chipValue":1,"safetyFactor":0.25})";
  const auto table = quillet::command_table::assemble();
  for (auto _ : state)
    benchmark::DoNotOptimize(table.call_text("calculate_kelly_bet", args).envelope_text());
}
BENCHMARK(command_kelly);

}  // namespace
