#pragma once
// The strategy evaluation commands of the command table.
#include <vector>

#include "bridge/registry.hpp"

namespace quillet::evaluation {

// Backtest, strategy comparison, Monte Carlo simulation, walk-forward
// validation.
std::vector<bridge::Command> commands();

}  // namespace quillet::evaluation
