#pragma once
#include <optional>
#include <string>
#include <utility>

namespace quillet::pointer {
class Pointer;
}

namespace quillet::bridge {

// Requests a command may make of the window that called it.
class WindowControl {
 public:
  virtual ~WindowControl() = default;
  // Empty on success, the shell's error text otherwise.
  virtual std::optional<std::string> set_always_on_top(bool value) = 0;
};

// What the native half offers commands beyond their arguments. Either member
// may be absent (the CLI has no window; a machine may have no pointer).
struct Host {
  WindowControl* window = nullptr;
  pointer::Pointer* pointer = nullptr;
};

}  // namespace quillet::bridge
