// The Windows pointer commands and key hook on a live desktop: on Windows, or
// under Wine on an X server (Xvfb). A window of another process,
// quillet_click_target.exe, plays the casino's page and reports every
// button and key it receives.
#ifndef NOMINMAX
#define NOMINMAX
#endif
#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#include <windows.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "bridge/registry.hpp"
#include "pointer/commands.hpp"
#include "pointer/key_watcher.hpp"
#include "pointer/pointer.hpp"

namespace quillet::pointer {
namespace {

using namespace std::chrono_literals;

constexpr auto kPatience = 10s;  // bound on waits for another process

// Lines that another thread appends, with a bounded wait for a condition.
class Lines {
 public:
  void push(std::string line) {
    std::lock_guard lock(mutex_);
    lines_.push_back(std::move(line));
    cv_.notify_all();
  }
  // Waits until `done(lines)` holds (or the patience runs out); returns all lines.
  std::vector<std::string> wait(const std::function<bool(const std::vector<std::string>&)>& done) {
    std::unique_lock lock(mutex_);
    cv_.wait_for(lock, kPatience, [&] { return done(lines_); });
    return lines_;
  }
  std::vector<std::string> wait_for(std::size_t count) {
    return wait([count](const auto& lines) { return lines.size() >= count; });
  }
  std::vector<std::string> snapshot() {
    std::lock_guard lock(mutex_);
    return lines_;
  }

 private:
  std::mutex mutex_;
  std::condition_variable cv_;
  std::vector<std::string> lines_;
};

std::filesystem::path own_folder() {
  wchar_t path[MAX_PATH] = {};
  GetModuleFileNameW(nullptr, path, MAX_PATH);
  return std::filesystem::path(path).parent_path();
}

// quillet_click_target.exe, started with its client area at a given place;
// its report lines are collected from a pipe.
class Target {
 public:
  Target(int x, int y, int width, int height) {
    SECURITY_ATTRIBUTES inherit{sizeof(SECURITY_ATTRIBUTES), nullptr, TRUE};
    HANDLE write_end = nullptr;
    if (!CreatePipe(&read_end_, &write_end, &inherit, 0)) return;
    SetHandleInformation(read_end_, HANDLE_FLAG_INHERIT, 0);

    const auto program = own_folder() / "quillet_click_target.exe";
    std::wstring command = L"\"" + program.wstring() + L"\" " + std::to_wstring(x) + L" " +
                           std::to_wstring(y) + L" " + std::to_wstring(width) + L" " +
                           std::to_wstring(height);
    STARTUPINFOW startup{};
    startup.cb = sizeof(startup);
    startup.dwFlags = STARTF_USESTDHANDLES;
    startup.hStdOutput = write_end;
    startup.hStdError = GetStdHandle(STD_ERROR_HANDLE);
    startup.hStdInput = GetStdHandle(STD_INPUT_HANDLE);
    PROCESS_INFORMATION info{};
    if (CreateProcessW(program.c_str(), command.data(), nullptr, nullptr, TRUE, 0, nullptr, nullptr,
                       &startup, &info)) {
      process_ = info.hProcess;
      CloseHandle(info.hThread);
    }
    CloseHandle(write_end);
    reader_ = std::thread([this] { read(); });

    const auto lines =
        lines_.wait([](const auto& l) { return !l.empty() && l.front().rfind("ready ", 0) == 0; });
    if (lines.empty()) return;
    std::istringstream ready(lines.front().substr(6));
    unsigned long long handle = 0;
    ready >> handle >> left_ >> top_ >> width_ >> height_;
    window_ = reinterpret_cast<HWND>(static_cast<UINT_PTR>(handle));
  }

  ~Target() {
    if (window_ != nullptr) PostMessageW(window_, WM_CLOSE, 0, 0);
    if (process_ != nullptr) {
      if (WaitForSingleObject(process_, 5000) != WAIT_OBJECT_0) TerminateProcess(process_, 1);
      CloseHandle(process_);
    }
    if (reader_.joinable()) reader_.join();  // ends at the pipe's end of file
    if (read_end_ != nullptr) CloseHandle(read_end_);
  }
  Target(const Target&) = delete;
  Target& operator=(const Target&) = delete;

  bool ready() const { return window_ != nullptr; }
  HWND window() const { return window_; }
  int left() const { return left_; }
  int top() const { return top_; }
  int width() const { return width_; }
  int height() const { return height_; }

  // Report lines after "ready", of the given kinds ("press", "key-down", ...).
  std::vector<std::string> reports(std::initializer_list<const char*> kinds) {
    std::vector<std::string> out;
    const auto all = lines_.snapshot();
    for (std::size_t i = 1; i < all.size(); ++i) {
      for (const char* kind : kinds) {
        const std::string prefix = std::string(kind);
        if (all[i] == prefix || all[i].rfind(prefix + " ", 0) == 0) out.push_back(all[i]);
      }
    }
    return out;
  }
  // Waits until the target has reported `line` `times` times in all.
  bool saw(const std::string& line, std::size_t times = 1) {
    const auto count = [&line](const std::vector<std::string>& lines) {
      return static_cast<std::size_t>(std::count(lines.begin(), lines.end(), line));
    };
    return count(lines_.wait([&](const auto& lines) { return count(lines) >= times; })) >= times;
  }

 private:
  void read() {
    std::string pending;
    char buffer[256];
    DWORD got = 0;
    while (read_end_ != nullptr && ReadFile(read_end_, buffer, sizeof(buffer), &got, nullptr) &&
           got > 0) {
      pending.append(buffer, got);
      for (auto end = pending.find('\n'); end != std::string::npos; end = pending.find('\n')) {
        std::string line = pending.substr(0, end);
        if (!line.empty() && line.back() == '\r') line.pop_back();
        lines_.push(std::move(line));
        pending.erase(0, end + 1);
      }
    }
  }

  HANDLE read_end_ = nullptr;
  HANDLE process_ = nullptr;
  std::thread reader_;
  Lines lines_;
  HWND window_ = nullptr;
  int left_ = 0, top_ = 0, width_ = 0, height_ = 0;
};

void send_key(WORD vk, bool down) {
  INPUT input{};
  input.type = INPUT_KEYBOARD;
  input.ki.wVk = vk;
  input.ki.wScan = static_cast<WORD>(MapVirtualKeyW(vk, MAPVK_VK_TO_VSC));
  input.ki.dwFlags = down ? 0 : KEYEVENTF_KEYUP;
  SendInput(1, &input, sizeof(INPUT));
}

void type(WORD vk) {
  send_key(vk, true);
  send_key(vk, false);
}

// A key that nothing in these tests uses: once the target reports it, every
// input sent before it has been delivered.
constexpr WORD kSentinel = VK_F13;

class Win32Desktop : public ::testing::Test {
 protected:
  void SetUp() override {
    pointer_ = open_system_pointer();
    ASSERT_NE(pointer_, nullptr);
    registry_ = std::make_unique<bridge::Registry>(commands(pointer_.get()));
    desktop_ = RECT{GetSystemMetrics(SM_XVIRTUALSCREEN), GetSystemMetrics(SM_YVIRTUALSCREEN),
                    GetSystemMetrics(SM_XVIRTUALSCREEN) + GetSystemMetrics(SM_CXVIRTUALSCREEN),
                    GetSystemMetrics(SM_YVIRTUALSCREEN) + GetSystemMetrics(SM_CYVIRTUALSCREEN)};
    ASSERT_GT(desktop_.right - desktop_.left, 600) << "the tests need a desktop of 600 x 400";
    ASSERT_GT(desktop_.bottom - desktop_.top, 400) << "the tests need a desktop of 600 x 400";
  }

  std::string call(const char* command, const std::string& args) {
    return registry_->call_text(command, args).envelope_text();
  }
  static std::string at(long x, long y) {
    return R"({"x":)" + std::to_string(x) + R"(,"y":)" + std::to_string(y) + "}";
  }
  std::string cursor() { return call("get_cursor_position", "{}"); }
  static std::string cursor_at(long x, long y) {
    return R"({"ok":[)" + std::to_string(x) + "," + std::to_string(y) + "]}";
  }

  std::unique_ptr<Pointer> pointer_;
  std::unique_ptr<bridge::Registry> registry_;
  RECT desktop_{};
};

TEST_F(Win32Desktop, ProcessIsPerMonitorDpiAware) {
  // Declared by the pointer layer for the whole process: the physical pixels
  // of every monitor, whatever its scale. Version 2 where the system knows it
  // (Windows 10 from 1703); the first version otherwise (Wine 8 refuses v2
  // as an invalid context).
  const DPI_AWARENESS_CONTEXT expected =
      IsValidDpiAwarenessContext(DPI_AWARENESS_CONTEXT_PER_MONITOR_AWARE_V2)
          ? DPI_AWARENESS_CONTEXT_PER_MONITOR_AWARE_V2
          : DPI_AWARENESS_CONTEXT_PER_MONITOR_AWARE;
  for (int opened = 1; opened <= 2; ++opened) {
    SCOPED_TRACE(opened);
    const DPI_AWARENESS_CONTEXT context = GetThreadDpiAwarenessContext();
    EXPECT_EQ(GetAwarenessFromDpiAwarenessContext(context), DPI_AWARENESS_PER_MONITOR_AWARE);
    EXPECT_TRUE(AreDpiAwarenessContextsEqual(context, expected));
    // The awareness is fixed for the process: a later request is refused.
    EXPECT_FALSE(SetProcessDpiAwarenessContext(DPI_AWARENESS_CONTEXT_UNAWARE));
    // Opening the pointer again (each process opens it once) changes nothing.
    auto again = open_system_pointer();
  }
}

TEST_F(Win32Desktop, PositionReadBackIsWherePointerWasPlaced) {
  const long right = desktop_.right - 1, bottom = desktop_.bottom - 1;
  const POINT points[] = {{500, 300}, {desktop_.left, desktop_.top}, {right, bottom}, {17, 401}};
  for (const auto& p : points) {
    SCOPED_TRACE(at(p.x, p.y));
    EXPECT_EQ(call("move_mouse", at(p.x, p.y)), R"({"ok":null})");
    EXPECT_EQ(cursor(), cursor_at(p.x, p.y));
    POINT system{};
    ASSERT_TRUE(GetCursorPos(&system));
    EXPECT_EQ(system.x, p.x);
    EXPECT_EQ(system.y, p.y);
  }
}

TEST_F(Win32Desktop, ClickDeliversOnePressAndOneReleaseAndLeavesThePointerThere) {
  Target target(300, 200, 160, 100);
  ASSERT_TRUE(target.ready());
  const long x = target.left() + 70, y = target.top() + 40;
  EXPECT_EQ(call("click_at_position", at(x, y)), R"({"ok":null})");

  // The click gives the target the focus, so the sentinel key reaches it
  // after the click's own messages.
  type(kSentinel);
  ASSERT_TRUE(target.saw("key-up " + std::to_string(kSentinel)));
  EXPECT_EQ(target.reports({"press", "release", "other-button"}),
            (std::vector<std::string>{"press 70 40", "release 70 40"}));
  EXPECT_EQ(cursor(), cursor_at(x, y));

  // A second call is a second click, never a double click.
  EXPECT_EQ(call("click_at_position", at(x + 10, y + 5)), R"({"ok":null})");
  type(kSentinel);
  ASSERT_TRUE(target.saw("key-up " + std::to_string(kSentinel), 2));
  EXPECT_EQ(
      target.reports({"press", "release", "other-button"}),
      (std::vector<std::string>{"press 70 40", "release 70 40", "press 80 45", "release 80 45"}));
}

TEST_F(Win32Desktop, RefusedPositionsMoveAndClickNothing) {
  Target target(0, 0, 400, 300);
  ASSERT_TRUE(target.ready());
  // Give the target the focus (for the sentinel), then rest the pointer on it.
  ASSERT_EQ(call("click_at_position", at(target.left() + 100, target.top() + 100)),
            R"({"ok":null})");
  const long off_right = desktop_.right, off_bottom = desktop_.bottom;
  const long off_left = desktop_.left - 1, off_top = desktop_.top - 1;
  struct Case {
    const char* command;
    std::string args;
    std::string reply;
  };
  const auto out_of_range = [](const std::string& xy) {
    return R"({"error":"Coordinates out of bounds: )" + xy +
           R"(. Must be between -10000 and 10000"})";
  };
  const auto off_desktop = [](long x, long y) {
    return R"({"error":"Cannot place the pointer at ()" + std::to_string(x) + ", " +
           std::to_string(y) + R"(): the point is off the desktop or the system refused"})";
  };
  const auto off_monitors = [](long x, long y) {
    return R"({"error":"Cannot place the pointer at ()" + std::to_string(x) + ", " +
           std::to_string(y) + R"(): the point is on no connected monitor"})";
  };
  const Case refused[] = {
      {"move_mouse", at(10001, 0), out_of_range("(10001, 0)")},
      {"click_at_position", at(0, -10001), out_of_range("(0, -10001)")},
      {"click_at_position", at(-2147483647 - 1, 2147483647),
       out_of_range("(-2147483648, 2147483647)")},
      // Inside the accepted range but on no monitor: Windows would park the
      // pointer at the nearest edge and the click would land elsewhere.
      {"click_at_position", at(off_left, 10), off_monitors(off_left, 10)},
      {"click_at_position", at(10, off_top), off_monitors(10, off_top)},
      {"move_mouse", at(off_right, 10), off_monitors(off_right, 10)},
      {"click_at_position", at(10, off_bottom), off_monitors(10, off_bottom)},
      {"click_at_position", at(-10000, 10000), off_monitors(-10000, 10000)},
  };
  for (const auto& c : refused) {
    SCOPED_TRACE(std::string(c.command) + " " + c.args);
    EXPECT_EQ(call(c.command, c.args), c.reply);
    EXPECT_EQ(cursor(), cursor_at(target.left() + 100, target.top() + 100));
  }

  // Another program confines the pointer to a rectangle (ClipCursor): the
  // system stops the pointer at its edge, over the target, and still reports
  // success. The point must be refused, not clicked there.
  const RECT clip{target.left(), target.top(), target.left() + 200, target.top() + 200};
  ASSERT_TRUE(ClipCursor(&clip));
  const long outside_x = target.left() + 300, outside_y = target.top() + 100;
  const std::string clipped = call("click_at_position", at(outside_x, outside_y));
  ClipCursor(nullptr);
  EXPECT_EQ(clipped, off_desktop(outside_x, outside_y));

  type(kSentinel);
  ASSERT_TRUE(target.saw("key-up " + std::to_string(kSentinel)));
  EXPECT_EQ(target.reports({"press", "release", "other-button"}),
            (std::vector<std::string>{"press 100 100", "release 100 100"}));
}

TEST_F(Win32Desktop, KeyHookReportsSpaceAndEscapeOnlyWhileActiveAndNeverTakesThem) {
  Target focused(600, 120, 200, 100);
  ASSERT_TRUE(focused.ready());
  ASSERT_EQ(call("click_at_position", at(focused.left() + 10, focused.top() + 10)),
            R"({"ok":null})");

  Lines events;
  auto watcher = open_key_watcher([&](std::string_view e) { events.push(std::string(e)); });
  ASSERT_NE(watcher, nullptr);

  type(VK_SPACE);  // inactive from the start
  watcher->set_active(true);
  type(VK_SPACE);
  EXPECT_EQ(events.wait_for(1), (std::vector<std::string>{"calibration-confirm"}));

  type('A');
  type(VK_RETURN);
  type(VK_ESCAPE);  // the keys before it must have been passed over
  EXPECT_EQ(events.wait_for(2),
            (std::vector<std::string>{"calibration-confirm", "calibration-cancel"}));

  // A held key repeats its key-down: one report until it is released.
  send_key(VK_SPACE, true);
  send_key(VK_SPACE, true);
  send_key(VK_SPACE, true);
  send_key(VK_SPACE, false);
  type(VK_ESCAPE);
  EXPECT_EQ(events.wait_for(4),
            (std::vector<std::string>{"calibration-confirm", "calibration-cancel",
                                      "calibration-confirm", "calibration-cancel"}));

  watcher->set_active(false);
  type(VK_SPACE);
  type(VK_ESCAPE);
  watcher->set_active(true);
  type(VK_ESCAPE);
  EXPECT_EQ(
      events.wait_for(5),
      (std::vector<std::string>{"calibration-confirm", "calibration-cancel", "calibration-confirm",
                                "calibration-cancel", "calibration-cancel"}));

  // The focused window still got every key: nothing was taken.
  type(kSentinel);
  ASSERT_TRUE(focused.saw("key-up " + std::to_string(kSentinel)));
  const auto down = [](WORD vk) { return "key-down " + std::to_string(vk); };
  EXPECT_EQ(focused.reports({"key-down"}),
            (std::vector<std::string>{down(VK_SPACE), down(VK_SPACE), down('A'), down(VK_RETURN),
                                      down(VK_ESCAPE), down(VK_SPACE), down(VK_SPACE),
                                      down(VK_SPACE), down(VK_ESCAPE), down(VK_SPACE),
                                      down(VK_ESCAPE), down(VK_ESCAPE), down(kSentinel)}));

  watcher.reset();  // removes the hook and stops its thread
  EXPECT_EQ(events.snapshot().size(), 5u);
}

TEST_F(Win32Desktop, KeyHookCanBeSwitchedOffFromItsOwnReport) {
  Target focused(600, 300, 200, 100);
  ASSERT_TRUE(focused.ready());
  ASSERT_EQ(call("click_at_position", at(focused.left() + 10, focused.top() + 10)),
            R"({"ok":null})");
  Lines events;
  KeyWatcher* self = nullptr;
  auto watcher = open_key_watcher([&](std::string_view e) {
    events.push(std::string(e));
    self->set_active(false);  // a confirmed capture ends the capture
  });
  ASSERT_NE(watcher, nullptr);
  self = watcher.get();
  watcher->set_active(true);
  type(VK_SPACE);
  EXPECT_EQ(events.wait_for(1), (std::vector<std::string>{"calibration-confirm"}));
  type(VK_ESCAPE);
  type(kSentinel);
  ASSERT_TRUE(focused.saw("key-up " + std::to_string(kSentinel)));
  EXPECT_EQ(events.snapshot(), (std::vector<std::string>{"calibration-confirm"}));
}

}  // namespace
}  // namespace quillet::pointer
