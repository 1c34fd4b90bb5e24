#pragma once
#include "shell/shell.hpp"

namespace quillet::shell {

// Quillet's identity and its single window, as compiled in.
ShellConfig quillet_config();

// Runs the application: window, placement, command bridge. Returns the
// process exit status.
int run_app();

}  // namespace quillet::shell
