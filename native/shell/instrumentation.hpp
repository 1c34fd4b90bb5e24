#pragma once
// Development instrumentation of the app, switched on by the environment:
//   QUILLET_TRACE_STARTUP=1   prints when the window is shown, the page is
//                             committed and loaded, and when the number
//                             table is first painted;
//   QUILLET_BENCH_BRIDGE=N    times N page -> native -> page round trips of a
//                             trivial command once the page has loaded;
//   QUILLET_BENCH_SCRIPT=FILE  runs FILE as the body of an async function in
//                             the page once it has loaded, again and again
//                             until it returns "done", and prints each answer
//                             ("[shell] bench-step ...").
// Lines go to stdout, prefixed "[shell]" (scripts/bench-app.sh reads them).
#include "shell/shell.hpp"

namespace quillet::shell {

// Adds what the environment asks for to the hooks; the hooks already there
// still run first.
void add_instrumentation(ShellHooks& hooks);

}  // namespace quillet::shell
