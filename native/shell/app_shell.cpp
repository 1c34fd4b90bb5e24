#include "shell/app_shell.hpp"

#include <filesystem>
#include <iostream>
#include <memory>
#include <string>
#include <string_view>
#include <system_error>

#include "command_table/command_table.hpp"
#include "journal/journal.hpp"
#include "pointer/key_watcher.hpp"
#include "pointer/pointer.hpp"
#include "screen_reader/screen.hpp"
#include "shell/instrumentation.hpp"
#include "shell/placement.hpp"
#include "window/window_control.hpp"

namespace quillet::shell {
namespace {

// The window requests of the commands, passed to the main window once it
// exists.
class MainWindowControl final : public window::WindowControl {
 public:
  void attach(Window* window) { window_ = window; }
  Status set_always_on_top(bool value) override {
    if (window_ == nullptr) return Status::failure("the window is not available");
    return window_->set_always_on_top(value);
  }

 private:
  Window* window_ = nullptr;
};

// The desktop key watcher as the window switches it: every change and every
// key passed on to the page is logged on stderr, so that one can tell from
// the outside when keys pressed elsewhere are looked at. UI thread only.
class CalibrationKeys {
 public:
  explicit CalibrationKeys(std::unique_ptr<pointer::KeyWatcher> watcher)
      : watcher_(std::move(watcher)) {}

  void watch(bool on) {
    if (!watcher_ || on == on_) return;
    watcher_->set_active(on);
    on_ = on;
    std::cerr << (on ? "[shell] calibration keys watched\n" : "[shell] calibration keys released\n")
              << std::flush;
  }

  static void passed_on(std::string_view event) {
    std::cerr << "[shell] calibration key " + std::string(event) + "\n" << std::flush;
  }

 private:
  std::unique_ptr<pointer::KeyWatcher> watcher_;
  bool on_ = false;  // a watcher starts inactive
};

}  // namespace

ShellConfig quillet_config() {
  ShellConfig c;
  c.identity.product_name = "Quillet";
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
  MainWindowControl window_control;
  // The devices, the spin journal and the command table are opened once the
  // page has begun to load: the web engine starts its processes meanwhile,
  // and the page's first call comes long after (the window's thread runs
  // this before it handles any message).
  std::unique_ptr<pointer::Pointer> pointer_device;
  std::unique_ptr<screen_reader::Screen> screen;
  std::unique_ptr<journal::Journal> spin_journal;
  bridge::Registry table;
  const auto open_commands = [&] {
    pointer_device = pointer::open_system_pointer();
    screen = screen_reader::open_system_screen();
    // The spin journal beside the window placement. Opening it reads a few
    // pages whatever its size (the counts are stored, nothing is recounted).
    // The app's data folder is its user's only.
    const std::filesystem::path data_folder = get_config_path().parent_path();
    std::error_code ignored;
    std::filesystem::create_directories(data_folder, ignored);
    std::filesystem::permissions(data_folder, std::filesystem::perms::owner_all, ignored);
    journal::Options journal_options;
    journal_options.export_folder = download_folder();
    spin_journal =
        journal::Journal::open(data_folder / std::string(journal::kFileName), journal_options);
    table = command_table::assemble(
        {pointer_device.get(), &window_control, screen.get(), spin_journal.get()});
  };
  // The window the calibration key events go to; only touched on the UI thread.
  Window* event_target = nullptr;
  // Space / Escape anywhere on the desktop, observed only while the page
  // shows the calibration screen.
  CalibrationKeys keys(pointer::open_key_watcher([&event_target](std::string_view event) {
    run_on_ui_thread([&event_target, name = std::string(event)] {
      if (event_target == nullptr) return;
      CalibrationKeys::passed_on(name);
      event_target->emit(name, nullptr);
    });
  }));

  ShellHooks hooks;
  hooks.setup = [&](Window& window) {
    event_target = &window;
    window_control.attach(&window);
    // Only onto a connected monitor, at most its size: a placement saved on
    // a monitor since removed, or absurdly large, never makes a window no one
    // can see or that takes long to appear.
    std::vector<WorkArea> areas;
    for (const auto& r : window.work_areas()) areas.push_back({r.x, r.y, r.width, r.height});
    const auto saved = load_window_position();
    if (const auto fitted = saved ? fit_to_work_areas(*saved, areas) : std::nullopt) {
      // Both requests may be refused; the window then stays centred.
      (void)window.move_outer(fitted->x, fitted->y);
      (void)window.resize_outer(fitted->width, fitted->height);
    }
  };
  hooks.close_requested = [&](Window& window) {
    keys.watch(false);
    event_target = nullptr;
    window_control.attach(nullptr);
    const auto rect = window.outer_rect();
    if (!rect) return;
    // Nothing is reported when the placement cannot be saved.
    (void)save_window_position({rect->x, rect->y, rect->width, rect->height});
  };
  hooks.shown = [&open_commands](Window&) { open_commands(); };
  hooks.invoke = [&table](Window&, std::string_view request) {
    return table.call_request(request).envelope_text();
  };
  hooks.location_changed = [&keys](Window&, std::string_view path) {
    keys.watch(path == "/calibration" || path.starts_with("/calibration/"));
  };
  // No page, no calibration screen: the keys are not watched until a page
  // shows that screen again.
  hooks.page_event = [&keys](Window&, PageEvent event) {
    if (event == PageEvent::Unloading || event == PageEvent::ProcessGone) keys.watch(false);
  };
  add_instrumentation(hooks);

  if (const Status ran = run_shell(quillet_config(), std::move(hooks)); !ran.ok()) {
    std::cerr << "error while running Quillet: " << ran.error() << std::endl;
    return 1;
  }
  return 0;
}

}  // namespace quillet::shell
