#include "shell/app_shell.hpp"


#include <iostream>
#include <memory>

#include "bridge/host.hpp"
#include "bridge/registry.hpp"
#include "pointer/pointer.hpp"
#include "shell/placement.hpp"

namespace quillet::shell {
namespace {

// Adapts the shell window to what the always-on-top command needs.
class WindowCommands final : public bridge::WindowControl {
 public:
  explicit WindowCommands(Window& window) : window_(window) {}
  std::optional<std::string> set_always_on_top(bool value) override {
    return window_.set_always_on_top(value);
  }

 private:
  Window& window_;
};

}  // namespace

ShellConfig quillet_config() {
  ShellConfig c;
  c.identity = {"Quillet", "1.0.0", "com.quillet.app", "Quillet - Smart Roulette Assistant", "index.html"};
  c.window.label = "main";
  c.window.title = "Quillet";
  c.window.width = 380;
  c.window.height = 520;
  c.window.min_width = 320;
  c.window.min_height = 400;
  c.window.transparent = true;
  return c;
}

int run_app() {
  auto pointer_device = pointer::open_system_pointer();
  std::unique_ptr<WindowCommands> window_commands;

  ShellHooks hooks;
  hooks.setup = [](Window& window) {
    if (const auto saved = load_window_position()) {
      // Both requests may be refused; the window then stays centred.
      window.move_outer(saved->x, saved->y);
      window.resize_outer(saved->width, saved->height);
    }
  };
  hooks.close_requested = [](Window& window) {
    const auto rect = window.outer_rect();
    if (!rect) return;
    save_window_position({rect->x, rect->y, rect->width, rect->height});
  };
  hooks.invoke = [&](Window& window, std::string_view request) {
    if (!window_commands) window_commands = std::make_unique<WindowCommands>(window);
    bridge::Host host{window_commands.get(), pointer_device.get()};
    return bridge::command_table().call_request(request, host).envelope_text();
  };
  hooks.location_changed = [](Window&, std::string_view) {};

  std::string error;
  const int status = run_shell(quillet_config(), std::move(hooks), error);
  if (!error.empty()) {
    std::cerr << "error while running Quillet: " << error << std::endl;
    return status == 0 ? 1 : status;
  }
  return status;
}

}  // namespace quillet::shell
