#pragma once
// A desktop window hosting a web view that shows the compiled-in interface.
// This header is platform-neutral; each platform has one backend (GTK +
// WebKitGTK here) implementing run_shell().
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "common/json.hpp"
#include "common/status.hpp"

namespace quillet::shell {

struct AppIdentity {
  std::string product_name;
};

struct WindowConfig {
  std::string label;
  std::string title;
  int width = 0;  // initial inner size, logical pixels
  int height = 0;
  int min_width = 0;
  int min_height = 0;
  bool resizable = true;
  bool closable = true;
  bool decorations = true;
  bool transparent = false;
  bool focused = true;
  bool visible = true;
  bool fullscreen = false;
  bool maximized = false;
  bool always_on_top = false;
  bool skip_taskbar = false;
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
  // The work areas of the connected monitors (the desktop without panels),
  // physical pixels.
  virtual std::vector<Rect> work_areas() const = 0;
  virtual Status move_outer(std::int32_t x, std::int32_t y) = 0;
  virtual Status resize_outer(std::uint32_t width, std::uint32_t height) = 0;
  virtual Status set_always_on_top(bool value) = 0;
  // Delivers a native event to the page's listeners.
  virtual void emit(std::string_view event, const Json& payload) = 0;
  // Runs `body` as the body of an async function in the page and hands what
  // it returns, as text, to `done` on the window's thread.
  virtual void call_page_function(std::string_view body,
                                  std::function<void(Result<std::string>)> done) = 0;
};

// How far the page in the window has come.
enum class PageEvent {
  Unloading,    // a navigation or reload started: the page is being replaced
  Committed,    // a page replaced the previous one, which is gone
  Loaded,       // the page and its resources finished loading
  ProcessGone,  // the web process ended (crash, killed): no page any more
};

struct ShellHooks {
  // Runs once after the window exists, before events are processed.
  std::function<void(Window&)> setup;
  // The close request. The window closes once the page has run its closing
  // work (window.__quilletBeforeClose, a few seconds at most) after it returns.
  std::function<void(Window&)> close_requested;
  // One command call from the page: request text {"cmd","args"} in, reply
  // envelope text {"ok"}|{"error"} out.
  std::function<std::string(Window&, std::string_view request)> invoke;
  // The path of the page's location changed (client-side routing included).
  std::function<void(Window&, std::string_view path)> location_changed;
  // The page's load progressed.
  std::function<void(Window&, PageEvent)> page_event;
  // The window was shown on screen, before events are processed (the GTK
  // window's page has begun to load).
  std::function<void(Window&)> shown;
};

struct ShellConfig {
  AppIdentity identity;
  WindowConfig window;
};

// Queues `task` to run on the thread that owns the window. Safe to call from
// any thread; tasks queued after the event loop ended never run.
void run_on_ui_thread(std::function<void()> task);

// The user's download folder, where exports are written.
std::filesystem::path download_folder();

// Builds the shell, opens the window and runs the event loop until the window
// is closed. A failure to start carries the shell's reason; nothing is
// written by the shell itself.
Status run_shell(const ShellConfig& config, ShellHooks hooks);

}  // namespace quillet::shell
