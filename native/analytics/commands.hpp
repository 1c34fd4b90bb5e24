#pragma once
// The commands of the wheel analytics.
#include <vector>

#include "bridge/registry.hpp"

namespace quillet::analytics {

// Statistics, heatmap, Markov and signature predictions, combined
// predictions, Kelly sizing.
std::vector<bridge::Command> commands();

}  // namespace quillet::analytics
