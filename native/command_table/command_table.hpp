#pragma once
// The application's command table, assembled from every module's list. The
// desktop app, the CLI, the development server, the fuzzer and the
// benchmarks all build their table here, so they answer the same commands.
#include "bridge/registry.hpp"
#include "journal/journal.hpp"
#include "pointer/pointer.hpp"
#include "screen_reader/screen.hpp"
#include "window/window_control.hpp"

namespace quillet::command_table {

// What the desktop commands act on. Any may be absent (the CLI has no
// window; a machine may have no display): those commands then fail with a
// text saying so.
struct Desktop {
  pointer::Pointer* pointer = nullptr;
  window::WindowControl* window = nullptr;
  screen_reader::Screen* screen = nullptr;  // read by read_screen_number / _strip
  journal::Journal* journal = nullptr;      // the spin journal's commands
};

// Every command of the application. The pointer, window, screen and journal must
// outlive the table.
bridge::Registry assemble(const Desktop& desktop = {});

}  // namespace quillet::command_table
