#pragma once
// The commands of the wheel analytics and of the strategy evaluation.
#include <vector>

#include "bridge/registry.hpp"

namespace quillet::backtester {

// Statistics, heatmap, Markov and signature predictions, combined
// predictions, Kelly sizing.
std::vector<bridge::Command> analysis_commands();

// Backtest, strategy comparison, Monte Carlo simulation.
std::vector<bridge::Command> evaluation_commands();

}  // namespace quillet::backtester
