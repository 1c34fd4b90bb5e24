#pragma once
// Requests a command may make of the application's window. The shell adapts
// its window to this; tests record the requests.
#include "common/status.hpp"

namespace quillet::window {

class WindowControl {
 public:
  virtual ~WindowControl() = default;
  // Keeps the window above others, or returns it to normal stacking. A
  // failure carries the window system's reason.
  virtual Status set_always_on_top(bool value) = 0;
};

}  // namespace quillet::window
