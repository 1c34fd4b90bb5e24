#pragma once
// The walk-forward validation command of the command table.
#include <vector>

#include "bridge/registry.hpp"

namespace quillet::walk_forward {

std::vector<bridge::Command> commands();

}  // namespace quillet::walk_forward
