#pragma once
// The window commands of the command table: set_always_on_top.
#include <vector>

#include "bridge/registry.hpp"
#include "window/window_control.hpp"

namespace quillet::window {

// `window` may be null (the CLI has no window): the commands then fail with
// a text saying so.
std::vector<bridge::Command> commands(WindowControl* window);

}  // namespace quillet::window
