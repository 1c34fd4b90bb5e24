#pragma once
// The bias detection commands of the command table.
#include <vector>

#include "bridge/registry.hpp"

namespace quillet::bias_detector {

std::vector<bridge::Command> commands();

}  // namespace quillet::bias_detector
