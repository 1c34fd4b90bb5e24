#include "shell/app_shell.hpp"

#include <iostream>
#include <memory>

#include "bridge/host.hpp"
#include "bridge/registry.hpp"
#include "pointer/key_watcher.hpp"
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
  c.identity = {"Quillet", "1.0.0", "com.quillet.app", "Quillet - Smart Roulette Assistant",
                "index.html"};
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
  // The window the calibration key events go to; only touched on the UI thread.
  Window* event_target = nullptr;
  // Space / Escape anywhere on the desktop, observed only while the page
  // shows the calibration screen.
  auto key_watcher = pointer::open_key_watcher([&event_target](std::string_view event) {
    run_on_ui_thread([&event_target, name = std::string(event)] {
      if (event_target != nullptr) event_target->emit(name, nullptr);
    });
  });

  ShellHooks hooks;
  hooks.setup = [&event_target](Window& window) {
    event_target = &window;
    if (const auto saved = load_window_position()) {
      // Both requests may be refused; the window then stays centred.
      window.move_outer(saved->x, saved->y);
      window.resize_outer(saved->width, saved->height);
    }
  };
  hooks.close_requested = [&](Window& window) {
    if (key_watcher) key_watcher->set_active(false);
    event_target = nullptr;
    const auto rect = window.outer_rect();
    if (!rect) return;
    save_window_position({rect->x, rect->y, rect->width, rect->height});
  };
  hooks.invoke = [&](Window& window, std::string_view request) {
    if (!window_commands) window_commands = std::make_unique<WindowCommands>(window);
    bridge::Host host{window_commands.get(), pointer_device.get()};
    return bridge::command_table().call_request(request, host).envelope_text();
  };
  hooks.location_changed = [&key_watcher](Window&, std::string_view path) {
    const bool calibrating = path == "/calibration" || path.starts_with("/calibration/");
    if (key_watcher) key_watcher->set_active(calibrating);
  };

  std::string error;
  const int status = run_shell(quillet_config(), std::move(hooks), error);
  if (!error.empty()) {
    std::cerr << "error while running Quillet: " << error << std::endl;
    return status == 0 ? 1 : status;
  }
  return status;
}

}  // namespace quillet::shell
