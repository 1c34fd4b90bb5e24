/*
 * Times the replay of betting strategies over generated histories: single backtests, the
 * comparison of strategies, Monte Carlo runs of 100 simulations, and walk-forward evaluation.
 * Apart from walk-forward, the benchmarks take their settings from config(), which picks uniform
 * random spins or those of a steady dealer. Where a second benchmark argument is present it
 * selects the strategy, and the label puts its name in the results. The reference replays use the
 * same configurations as the fast ones, so matching rows show what the faster replay saves.
 */
#include <benchmark/benchmark.h>

#include <random>
#include <string>
#include <vector>

#include "evaluation/backtest.hpp"
#include "evaluation/monte_carlo.hpp"
#include "evaluation/walk_forward.hpp"

namespace {

using quillet::evaluation::BacktestConfig;

std::vector<std::uint8_t> random_spins(std::size_t n) {
  std::mt19937 rng(7);
  std::uniform_int_distribution<int> pocket(0, 36);
  std::vector<std::uint8_t> out(n);
  for (auto& v : out) v = static_cast<std::uint8_t>(pocket(rng));
  return out;
}

// A steady dealer: about 5 pockets forward each spin, so the signature
// predicts on most spins.
std::vector<std::uint8_t> steady_spins(std::size_t n) {
  std::mt19937 rng(11);
  std::uniform_int_distribution<int> noise(-1, 1);
  std::vector<std::uint8_t> out(n);
  int position = 0;
  for (auto& v : out) {
    // Moves 4, 5 or 6 pockets. The sum is not wrapped here, so number_at must accept positions
    // past 36: 5,000 spins reach up to 30,000.
    position += 5 + noise(rng);
    v = quillet::wheel::number_at(position);
  }
  return out;
}

// `steady` changes the history alone; the betting settings stay the same, so both kinds of dealer
// can be compared.
BacktestConfig config(std::size_t spins, const char* strategy, bool steady = false) {
  BacktestConfig c;
  c.history = steady ? steady_spins(spins) : random_spins(spins);
  c.initial_capital = 1e9;  // never broke: every spin is replayed
  c.chip_value = 1;
  c.strategy = strategy;
  c.martingale_type = "classic";
  c.max_martingale = 5;
  c.use_kelly = false;
  c.kelly_safety = 0.5;
  c.min_history_for_prediction = 20;
  return c;
}

// The registrations below refer to these by index, so a new order would silently change what they
// measure; an index must stay within 0 to 2.
const char* const kStrategies[] = {"voisins", "markov", "sniper"};

void BM_Backtest(benchmark::State& state) {
  const auto c = config(static_cast<std::size_t>(state.range(0)), kStrategies[state.range(1)]);
  state.SetLabel(c.strategy);
  for (auto _ : state) benchmark::DoNotOptimize(quillet::evaluation::run_backtest(c));
}
// ArgsProduct runs all pairs, here 2 sizes x 3 strategies = 6 runs; 5000/2 is "sniper" on 5,000
// spins.
BENCHMARK(BM_Backtest)->ArgsProduct({{500, 5000}, {0, 1, 2}})->Unit(benchmark::kMillisecond);

// The replay that rebuilds both models from the whole past for every spin.
void BM_BacktestReference(benchmark::State& state) {
  const auto c = config(static_cast<std::size_t>(state.range(0)), kStrategies[state.range(1)]);
  state.SetLabel(c.strategy);
  for (auto _ : state) benchmark::DoNotOptimize(quillet::evaluation::run_backtest_reference(c));
}
// Index 2 alone, to set beside the same rows of BM_Backtest. Rebuilding from the past at each spin
// handles about n x n / 2 spins: some 125,000 for 500 and 12.5 million for 5,000.
BENCHMARK(BM_BacktestReference)->ArgsProduct({{500, 5000}, {2}})->Unit(benchmark::kMillisecond);

void BM_CompareStrategies(benchmark::State& state) {
  const auto c = config(static_cast<std::size_t>(state.range(0)), "");
  for (auto _ : state) benchmark::DoNotOptimize(quillet::evaluation::compare_strategies(c));
}
BENCHMARK(BM_CompareStrategies)->Arg(500)->Unit(benchmark::kMillisecond);

// Target: 100 simulations on 500 spins within one frame (under 8 ms).
void BM_MonteCarlo100(benchmark::State& state) {
  const auto c = config(static_cast<std::size_t>(state.range(0)), kStrategies[state.range(1)]);
  state.SetLabel(c.strategy);
  // One iteration is all 100 simulations, so the reported time is compared with the target as it
  // stands.
  for (auto _ : state) benchmark::DoNotOptimize(quillet::evaluation::run_monte_carlo(c, 100));
}
BENCHMARK(BM_MonteCarlo100)->ArgsProduct({{500}, {0, 1, 2}})->Unit(benchmark::kMillisecond);

// A steady dealer: the signature predicts on most spins.
void BM_MonteCarlo100Steady(benchmark::State& state) {
  const auto c =
      config(static_cast<std::size_t>(state.range(0)), kStrategies[state.range(1)], true);
  state.SetLabel(c.strategy);
  for (auto _ : state) benchmark::DoNotOptimize(quillet::evaluation::run_monte_carlo(c, 100));
}
BENCHMARK(BM_MonteCarlo100Steady)->ArgsProduct({{500}, {1, 2}})->Unit(benchmark::kMillisecond);

// Pairs with BM_BacktestSteadyReference below, which replays the same history and strategy at the
// same sizes.
void BM_BacktestSteady(benchmark::State& state) {
  const auto c = config(static_cast<std::size_t>(state.range(0)), "sniper", true);
  for (auto _ : state) benchmark::DoNotOptimize(quillet::evaluation::run_backtest(c));
}
BENCHMARK(BM_BacktestSteady)->Arg(500)->Arg(5000)->Unit(benchmark::kMillisecond);

void BM_BacktestSteadyReference(benchmark::State& state) {
  const auto c = config(static_cast<std::size_t>(state.range(0)), "sniper", true);
  for (auto _ : state) benchmark::DoNotOptimize(quillet::evaluation::run_backtest_reference(c));
}
BENCHMARK(BM_BacktestSteadyReference)->Arg(500)->Arg(5000)->Unit(benchmark::kMillisecond);

void BM_WalkForwardDefaults(benchmark::State& state) {
  const auto spins = random_spins(static_cast<std::size_t>(state.range(0)));
  // Left at its own defaults, so a change to those defaults changes what is measured here.
  quillet::evaluation::WalkForwardConfig c;
  // Argument 0 keeps the default strategy and 1 replaces it; the label is set afterwards so that
  // it names the one in use.
  if (state.range(1) == 1) c.strategy = "sniper";
  state.SetLabel(c.strategy);
  for (auto _ : state)
    benchmark::DoNotOptimize(quillet::evaluation::run_walk_forward(spins, c).value());
}
BENCHMARK(BM_WalkForwardDefaults)
    ->ArgsProduct({{500, 5000}, {0, 1}})
    ->Unit(benchmark::kMillisecond);

}  // namespace
