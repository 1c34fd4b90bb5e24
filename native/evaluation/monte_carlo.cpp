/*
 * Replays one configuration over many shuffled copies of its history and summarises the profits.
 * Each copy goes through the summary replay, its profit is kept, and wins and ruins are counted
 * along the way; the sorted profits then give the average, the spread and the percentiles.
 */
#include "evaluation/monte_carlo.hpp"

#include <algorithm>
#include <cmath>
#include <vector>

#include "common/numeric.hpp"
#include "evaluation/chacha.hpp"

namespace quillet::evaluation {
namespace {

// An index at or past the end, as with no profits at all, gives 0.
double at_index(const std::vector<double>& sorted, double index) {
  const double i = std::floor(index);
  return i < static_cast<double>(sorted.size()) ? sorted[static_cast<std::size_t>(i)] : 0.0;
}

}  // namespace

MonteCarloResult run_monte_carlo(const BacktestConfig& config, std::uint64_t simulations) {
  MonteCarloResult out;
  out.simulations = simulations;
  std::vector<double> profits;
  std::uint64_t wins = 0;
  std::uint64_t ruins = 0;

  BacktestConfig shuffled = config;
  for (std::uint64_t k = 0; k < simulations; ++k) {
    // Starting again from the given order keeps simulation k independent of the shuffles before
    // it.
    shuffled.history = config.history;
    auto rng = ChaCha8Rng::from_seed(k);
    shuffle(shuffled.history, rng);
    const BacktestResult result = run_backtest_summary(shuffled);
    profits.push_back(result.profit);
    if (result.profit > 0.0) ++wins;
    if (result.final_capital < config.chip_value) ++ruins;
  }

  const double n = static_cast<double>(simulations);
  // at_index needs ascending profits: with 100 simulations the 5th percentile is index 5, the
  // sixth smallest.
  std::sort(profits.begin(), profits.end());
  double sum = 0.0;
  for (const double p : profits) sum += p;
  out.avg_profit = sum / n;
  double squares = 0.0;
  for (const double p : profits) squares += (p - out.avg_profit) * (p - out.avg_profit);
  // Dividing by n, not n - 1, gives the population deviation, so a single simulation yields 0.
  out.std_dev = std::sqrt(squares / n);
  out.win_probability = static_cast<double>(wins) / n * 100.0;
  out.ruin_probability = static_cast<double>(ruins) / n * 100.0;
  out.percentile_5 = at_index(profits, 0.05 * n);
  out.percentile_50 = at_index(profits, 0.5 * n);
  out.percentile_95 = at_index(profits, 0.95 * n);
  return out;
}

Json to_json(const MonteCarloResult& r) {
  Json j = Json::object();
  j["simulations"] = r.simulations;
  j["avg_profit"] = json_number(r.avg_profit);
  j["std_dev"] = json_number(r.std_dev);
  j["win_probability"] = json_number(r.win_probability);
  j["ruin_probability"] = json_number(r.ruin_probability);
  j["percentile_5"] = json_number(r.percentile_5);
  j["percentile_50"] = json_number(r.percentile_50);
  j["percentile_95"] = json_number(r.percentile_95);
  return j;
}

}  // namespace quillet::evaluation
