// The pointer commands and the key watcher on a live X server (run under
// Xvfb). Skipped when no display is available.
#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <mutex>
#include <string>
#include <vector>

#include "pointer/commands.hpp"
#include "pointer/key_watcher.hpp"
#include "pointer/pointer.hpp"

// Last: Xlib defines macros (None, Bool, Status) that clash with the above.
#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>

namespace quillet::pointer {
namespace {

// A window of the test's own, placed without a window manager.
class TestWindow {
 public:
  // Returns only once the server has mapped the window, so a test can click on it or focus it at
  // once. The display is borrowed and must stay open until the destructor has run.
  TestWindow(Display* display, int x, int y, unsigned width, unsigned height, long events)
      : display_(display) {
    XSetWindowAttributes attributes{};
    // A window manager leaves such a window alone, so it sits exactly at x, y and root coordinates
    // convert to window ones by plain subtraction.
    attributes.override_redirect = True;
    // StructureNotifyMask is added whatever the caller asks for, because the wait below would
    // never end without MapNotify.
    attributes.event_mask = events | StructureNotifyMask;
    window_ =
        XCreateWindow(display, DefaultRootWindow(display), x, y, width, height, 0, CopyFromParent,
                      InputOutput, CopyFromParent, CWOverrideRedirect | CWEventMask, &attributes);
    XMapRaised(display, window_);
    XEvent event;
    do {
      XWindowEvent(display, window_, StructureNotifyMask, &event);
    } while (event.type != MapNotify);
  }
  ~TestWindow() {
    XDestroyWindow(display_, window_);
    // The round trip makes sure the window is gone from the server before the next test puts up
    // its own.
    XSync(display_, False);
  }
  TestWindow(const TestWindow&) = delete;
  TestWindow& operator=(const TestWindow&) = delete;

  Window id() const { return window_; }

  // Everything the server has sent this window so far, of the given types.
  std::vector<XEvent> take(std::initializer_list<int> types) {
    // Once this round trip returns, the events caused by earlier requests are in the local queue,
    // so XPending sees them without sleeping.
    XSync(display_, False);
    std::vector<XEvent> out;
    // Drains the whole queue: events of other types or windows are dropped, and a later call
    // returns only what came after this one.
    while (XPending(display_) > 0) {
      XEvent event;
      XNextEvent(display_, &event);
      if (event.xany.window != window_) continue;
      for (int type : types) {
        if (event.type == type) out.push_back(event);
      }
    }
    return out;
  }

 private:
  Display* display_;
  Window window_;
};

class X11Desktop : public ::testing::Test {
 protected:
  void SetUp() override {
    const char* name = std::getenv("DISPLAY");
    // No display is a machine without one: the run reports these tests as
    // not run. A display that is named but cannot be opened is a fault.
    if (name == nullptr || *name == '\0') GTEST_SKIP() << "DISPLAY is not set";
    display_ = XOpenDisplay(nullptr);
    ASSERT_NE(display_, nullptr) << "cannot open display " << name;
    pointer_ = open_system_pointer();
    ASSERT_NE(pointer_, nullptr);
    table_ = std::make_unique<bridge::Registry>(commands(pointer_.get()));
  }
  void TearDown() override {
    if (display_ != nullptr) XCloseDisplay(display_);
  }

  // Returns the reply as JSON text; the tests compare it whole, so spacing counts too.
  std::string call(const char* command, const std::string& args) {
    return table_->call_text(command, args).envelope_text();
  }
  // Presses and releases the key through XTest, so the server treats it as keyboard input and
  // sends it to the focused window. The sync returns after both requests are processed, which
  // keeps successive keys in order.
  void type(KeySym key) {
    const KeyCode code = XKeysymToKeycode(display_, key);
    XTestFakeKeyEvent(display_, code, True, CurrentTime);
    XTestFakeKeyEvent(display_, code, False, CurrentTime);
    XSync(display_, False);
  }

  Display* display_ = nullptr;
  std::unique_ptr<Pointer> pointer_;
  std::unique_ptr<bridge::Registry> table_;
};

TEST_F(X11Desktop, PositionReadBackIsWherePointerWasPlaced) {
  EXPECT_EQ(call("move_mouse", R"({"x":500,"y":300})"), R"({"ok":null})");
  EXPECT_EQ(call("get_cursor_position", "{}"), R"({"ok":[500,300]})");
  EXPECT_EQ(call("move_mouse", R"({"x":0,"y":0})"), R"({"ok":null})");
  EXPECT_EQ(call("get_cursor_position", "{}"), R"({"ok":[0,0]})");
}

TEST_F(X11Desktop, ClickDeliversOnePressAndOneReleaseAndLeavesThePointerThere) {
  // With its corner at (200, 150), a click at root (350, 250) must arrive as (150, 100) inside the
  // window.
  TestWindow target(display_, 200, 150, 300, 200, ButtonPressMask | ButtonReleaseMask);
  EXPECT_EQ(call("click_at_position", R"({"x":350,"y":250})"), R"({"ok":null})");

  const auto events = target.take({ButtonPress, ButtonRelease});
  ASSERT_EQ(events.size(), 2u);
  EXPECT_EQ(events[0].type, ButtonPress);
  EXPECT_EQ(events[1].type, ButtonRelease);
  for (const auto& e : events) {
    EXPECT_EQ(e.xbutton.button, static_cast<unsigned>(Button1));
    EXPECT_EQ(e.xbutton.x, 150);
    EXPECT_EQ(e.xbutton.y, 100);
  }
  EXPECT_EQ(call("get_cursor_position", "{}"), R"({"ok":[350,250]})");
}

TEST_F(X11Desktop, RefusedPositionsMoveAndClickNothing) {
  Window root = 0;
  int gx = 0, gy = 0;
  unsigned width = 0, height = 0, border = 0, depth = 0;
  XGetGeometry(display_, DefaultRootWindow(display_), &root, &gx, &gy, &width, &height, &border,
               &depth);
  TestWindow target(display_, 0, 0, 400, 400, ButtonPressMask | ButtonReleaseMask);
  ASSERT_EQ(call("move_mouse", R"({"x":100,"y":100})"), R"({"ok":null})");

  const std::string off_right = std::to_string(width);
  const std::string off_bottom = std::to_string(height);
  const std::pair<const char*, std::string> refused[] = {
      {"move_mouse", R"({"x":10001,"y":0})"},
      {"click_at_position", R"({"x":0,"y":-10001})"},
      {"click_at_position", R"({"x":12.5,"y":10})"},
      // No root coordinate is negative on X11, and none reaches the size.
      {"click_at_position", R"({"x":-1,"y":10})"},
      {"click_at_position", R"({"x":)" + off_right + R"(,"y":10})"},
      {"move_mouse", R"({"x":10,"y":)" + off_bottom + "}"},
  };
  for (const auto& [command, args] : refused) {
    SCOPED_TRACE(std::string(command) + " " + args);
    EXPECT_NE(call(command, args).find("\"error\""), std::string::npos);
    EXPECT_EQ(call("get_cursor_position", "{}"), R"({"ok":[100,100]})");
  }
  EXPECT_EQ(
      call("click_at_position", R"({"x":-1,"y":10})"),
      R"({"error":"Cannot place the pointer at (-1, 10): the point is on no connected monitor"})");
  EXPECT_TRUE(target.take({ButtonPress, ButtonRelease}).empty());
}

// Collects what the watcher reports, from its thread.
class Events {
 public:
  void push(std::string_view event) {
    // Called from the watcher's thread while the test thread may be reading seen_; the text is
    // copied because a view does not own its characters.
    std::lock_guard lock(mutex_);
    seen_.emplace_back(event);
    cv_.notify_all();
  }
  // Waits (bounded) until `count` events arrived, then returns all of them.
  std::vector<std::string> wait_for(std::size_t count) {
    std::unique_lock lock(mutex_);
    // On a timeout the shorter list is returned, so the caller's comparison fails and shows what
    // did arrive instead of hanging.
    cv_.wait_for(lock, std::chrono::seconds(5), [&] { return seen_.size() >= count; });
    return seen_;
  }

 private:
  std::mutex mutex_;
  std::condition_variable cv_;
  std::vector<std::string> seen_;
};

TEST_F(X11Desktop, KeyWatcherReportsSpaceAndEscapeOnlyWhileActiveAndNeverTakesThem) {
  TestWindow focused(display_, 50, 50, 200, 100, KeyPressMask);
  // Without a window manager nothing else gives the window the keyboard; the server accepts this
  // only for a viewable window.
  XSetInputFocus(display_, focused.id(), RevertToParent, CurrentTime);
  XSync(display_, False);

  // Declared before the watcher so that it outlives it, even when the assertion below leaves the
  // test early: the callback holds a reference to it.
  Events events;
  auto watcher = open_key_watcher([&](std::string_view e) { events.push(e); });
  ASSERT_NE(watcher, nullptr);

  type(XK_space);  // inactive from the start
  watcher->set_active(true);
  type(XK_space);
  EXPECT_EQ(events.wait_for(1), (std::vector<std::string>{"calibration-confirm"}));

  type(XK_a);
  type(XK_Return);
  // Escape doubles as an end marker: had a or Return been reported, its event would stand before
  // calibration-cancel in the list.
  type(XK_Escape);  // the keys before it must have been passed over
  EXPECT_EQ(events.wait_for(2),
            (std::vector<std::string>{"calibration-confirm", "calibration-cancel"}));

  // The same marker idea: a Space let through while inactive would put a second
  // calibration-confirm in third place, ahead of the last Escape.
  watcher->set_active(false);
  type(XK_space);
  type(XK_Escape);
  watcher->set_active(true);
  type(XK_Escape);
  EXPECT_EQ(events.wait_for(3),
            (std::vector<std::string>{"calibration-confirm", "calibration-cancel",
                                      "calibration-cancel"}));

  // The focused window still got every key: nothing was grabbed.
  const KeyCode typed[] = {
      XKeysymToKeycode(display_, XK_space),  XKeysymToKeycode(display_, XK_space),
      XKeysymToKeycode(display_, XK_a),      XKeysymToKeycode(display_, XK_Return),
      XKeysymToKeycode(display_, XK_Escape), XKeysymToKeycode(display_, XK_space),
      XKeysymToKeycode(display_, XK_Escape), XKeysymToKeycode(display_, XK_Escape)};
  const auto presses = focused.take({KeyPress});
  // Must stop the test on a mismatch, as the loop indexes both lists by the same i.
  ASSERT_EQ(presses.size(), std::size(typed));
  for (std::size_t i = 0; i < presses.size(); ++i)
    EXPECT_EQ(presses[i].xkey.keycode, typed[i]) << i;

  watcher.reset();  // stops its thread and closes its connection
}

}  // namespace
}  // namespace quillet::pointer
