#pragma once
// How much of a backtest's result is owed to the order of the spins: the
// strategy replayed on seeded random reorderings of the same history.
#include <cstdint>

#include "common/json.hpp"
#include "evaluation/backtest.hpp"

namespace quillet::evaluation {

struct MonteCarloResult {
  std::uint64_t simulations = 0;
  double avg_profit = 0.0;
  double std_dev = 0.0;
  double win_probability = 0.0;   // percent of replays with a profit above 0
  double ruin_probability = 0.0;  // percent ending below one chip
  double percentile_5 = 0.0;
  double percentile_50 = 0.0;
  double percentile_95 = 0.0;
};

// Simulation k shuffles the history with the generator seeded with k, so the
// same input always gives the same output. With no simulation the averages
// and probabilities are 0 / 0 (sent as null) and the percentiles 0.
MonteCarloResult run_monte_carlo(const BacktestConfig& config, std::uint64_t simulations);

Json to_json(const MonteCarloResult& result);

}  // namespace quillet::evaluation
