// The window commands against a recording window: the shell's answer is
// passed on, a missing window is said so.
#include "window/commands.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace quillet::window {
namespace {

using Log = std::vector<std::string>;

// Logs each request and returns the answer fixed at construction, so a case can check both the
// reply and what reached the window.
class RecordingWindow final : public WindowControl {
 public:
  RecordingWindow(Log& log, Status answer) : log_(log), answer_(std::move(answer)) {}
  Status set_always_on_top(bool value) override {
    log_.push_back(value ? "on top" : "normal");
    return answer_;
  }

 private:
  // Held by reference so that the test sees the entries; the log must outlive this object.
  Log& log_;
  Status answer_;
};

enum class Desk { Window, RefusingWindow, SilentlyRefusingWindow, NoWindow };

struct Case {
  Desk desk;
  const char* args;
  const char* reply;  // envelope text
  // Empty for a null window and for bad arguments, which must fail before any request is made.
  Log log;            // what reached the window
};

TEST(WindowCommands, AlwaysOnTopPassesTheShellsAnswer) {
  const Case cases[] = {
      {Desk::Window, R"({"value":true})", R"({"ok":null})", {"on top"}},
      {Desk::Window, R"({"value":false})", R"({"ok":null})", {"normal"}},
      {Desk::RefusingWindow, R"({"value":true})", R"({"error":"window is gone"})", {"on top"}},
      {Desk::SilentlyRefusingWindow,
       R"({"value":true})",
       R"({"error":"The window refused to change its always-on-top state"})",
       {"on top"}},
      {Desk::NoWindow,
       R"({"value":true})",
       R"({"error":"No window to keep on top: set_always_on_top needs the app window"})",
       {}},
      {Desk::Window,
       R"({"value":1})",
       R"({"error":"invalid args `value` for command `set_always_on_top`: invalid type: integer `1`, expected a boolean"})",
       {}},
      {Desk::Window,
       "{}",
       R"({"error":"command set_always_on_top missing required key value"})",
       {}},
  };
  for (const auto& c : cases) {
    // Made anew for each case and declared before the window, which refers to it, as the
    // registry's handler in turn points to the window.
    Log log;
    // The empty failure text drives the handler to its fallback sentence. For NoWindow this object
    // exists but is not passed on, so its log stays empty.
    RecordingWindow window(log, c.desk == Desk::RefusingWindow ? Status::failure("window is gone")
                                : c.desk == Desk::SilentlyRefusingWindow ? Status::failure("")
                                                                         : Status::success());
    const bridge::Registry registry(commands(c.desk == Desk::NoWindow ? nullptr : &window));
    SCOPED_TRACE(c.args);
    // Calling by name through the registry lets argument errors be compared as envelopes, just
    // like the handler's own failures.
    EXPECT_EQ(registry.call_text("set_always_on_top", c.args).envelope_text(), c.reply);
    EXPECT_EQ(log, c.log);
  }
}

}  // namespace
}  // namespace quillet::window
