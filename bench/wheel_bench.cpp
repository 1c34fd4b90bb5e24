/*
 * Times the history distance computation on generated spin histories of 500 and 5000 numbers; the
 * fixed seed gives each run the same input, so timings can be compared.
 */
#include <benchmark/benchmark.h>

#include <random>
#include <vector>

#include "wheel/wheel.hpp"

namespace {

std::vector<std::uint8_t> random_history(std::size_t n) {
  std::mt19937 rng(42);
  std::uniform_int_distribution<int> pocket(0, 36);
  std::vector<std::uint8_t> out(n);
  for (auto& v : out) v = static_cast<std::uint8_t>(pocket(rng));
  return out;
}

void BM_HistoryDistances(benchmark::State& state) {
  const auto history = random_history(static_cast<std::size_t>(state.range(0)));
  // The history is built before this loop and stays out of the timing; DoNotOptimize keeps the
  // compiler from dropping the unused result.
  for (auto _ : state) benchmark::DoNotOptimize(quillet::wheel::history_distances(history));
}
BENCHMARK(BM_HistoryDistances)->Arg(500)->Arg(5000);

}  // namespace
