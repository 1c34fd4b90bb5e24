#pragma once
// A desktop window hosting a web view that shows the compiled-in interface.
// This header is platform-neutral; each platform has one backend (GTK +
// WebKitGTK here) implementing run_shell().
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "common/json.hpp"

namespace quillet::shell {

struct AppIdentity {
  std::string product_name;
  std::string version;
  std::string bundle_identifier;
  std::string description;
  std::string entry_page;
};

struct WindowConfig {
  std::string label;
  std::string title;
  int width = 0;  // initial inner size, logical pixels
  int height = 0;
  int min_width = 0;
  int min_height = 0;
  bool resizable = true;
  bool maximizable = true;
  bool minimizable = true;
  bool closable = true;
  bool decorations = true;
  bool transparent = false;
  bool focused = true;
  bool visible = true;
  bool fullscreen = false;
  bool maximized = false;
  bool always_on_top = false;
  bool skip_taskbar = false;
  bool content_protected = false;
  bool centered = true;
};

struct Rect {
  std::int32_t x = 0;
  std::int32_t y = 0;
  std::uint32_t width = 0;
  std::uint32_t height = 0;
};

// The window as start-up code and commands see it. Coordinates are physical
// pixels of the outer rectangle (frame included).
class Window {
 public:
  virtual ~Window() = default;
  virtual const std::string& label() const = 0;
  virtual std::optional<Rect> outer_rect() const = 0;
  virtual bool move_outer(std::int32_t x, std::int32_t y) = 0;
  virtual bool resize_outer(std::uint32_t width, std::uint32_t height) = 0;
  // Empty on success, the window system's error text otherwise.
  virtual std::optional<std::string> set_always_on_top(bool value) = 0;
  // Delivers a native event to the page's listeners.
  virtual void emit(std::string_view event, const Json& payload) = 0;
};

struct ShellHooks {
  // Runs once after the window exists, before events are processed.
  std::function<void(Window&)> setup;
  // The close request; the window closes after it returns.
  std::function<void(Window&)> close_requested;
  // One command call from the page: request text {"cmd","args"} in, reply
  // envelope text {"ok"}|{"error"} out.
  std::function<std::string(Window&, std::string_view request)> invoke;
  // The path of the page's location changed (client-side routing included).
  std::function<void(Window&, std::string_view path)> location_changed;
};

struct ShellConfig {
  AppIdentity identity;
  WindowConfig window;
};

// Queues `task` to run on the thread that owns the window. Safe to call from
// any thread; tasks queued after the event loop ended never run.
void run_on_ui_thread(std::function<void()> task);

// Builds the shell, opens the window and runs the event loop until the window
// is closed. Returns the exit status; on a start-up failure writes nothing
// itself and returns the error text in `error`.
int run_shell(const ShellConfig& config, ShellHooks hooks, std::string& error);

}  // namespace quillet::shell
