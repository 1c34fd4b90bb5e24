// The pointer commands against a recording pointer: argument checks, the
// order of place / wait / click, and failure texts.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "pointer/commands.hpp"

namespace quillet::pointer {
namespace {

using Log = std::vector<std::string>;

class RecordingPointer final : public Pointer {
 public:
  RecordingPointer(Log& log, bool accepts, std::optional<Position> at)
      : log_(log), accepts_(accepts), at_(at) {}
  Status move_to(std::int32_t x, std::int32_t y) override {
    log_.push_back("move " + std::to_string(x) + " " + std::to_string(y));
    if (!accepts_) return Status::failure(kPlacementRefused);
    if (at_) at_ = Position{x, y};
    return Status::success();
  }
  void left_click() override { log_.push_back("click"); }
  std::optional<Position> position() override { return at_; }
  std::vector<Area> monitors() override { return monitors_; }
  void connect(std::vector<Area> monitors) { monitors_ = std::move(monitors); }
  // The player moves the mouse.
  void nudge() {
    if (at_) at_->x += 3;
  }

 private:
  Log& log_;
  bool accepts_;
  std::optional<Position> at_;
  std::vector<Area> monitors_;  // none known
};

enum class Desk {
  Pointer,
  RefusingPointer,
  UnreadablePointer,
  NoPointer,
  PlayerMovesPointer,
  // 1920 x 1080 at (0, 0), and 1280 x 1024 on its left, 200 pixels lower.
  TwoMonitors,
};

struct Case {
  Desk desk;
  const char* command;
  const char* args;
  const char* reply;  // envelope text
  Log log;            // what reached the pointer or window, in order
};

void run(const Case& c) {
  Log log;
  RecordingPointer pointer(
      log, c.desk != Desk::RefusingPointer,
      c.desk == Desk::UnreadablePointer ? std::nullopt : std::optional(Position{812, 430}));
  if (c.desk == Desk::TwoMonitors) pointer.connect({{0, 0, 1920, 1080}, {-1280, 200, 1280, 1024}});
  const bridge::Registry registry(
      commands(c.desk == Desk::NoPointer ? nullptr : &pointer, [&](std::chrono::milliseconds d) {
        log.push_back("wait " + std::to_string(d.count()));
        if (c.desk == Desk::PlayerMovesPointer) pointer.nudge();
      }));

  SCOPED_TRACE(std::string(c.command) + " " + c.args);
  EXPECT_EQ(registry.call_text(c.command, c.args).envelope_text(), c.reply);
  EXPECT_EQ(log, c.log);
}

TEST(PointerCommands, CheckTheRangePlaceWaitAndClick) {
  const Case cases[] = {
      {Desk::Pointer,
       "move_mouse",
       R"({"x":-10000,"y":10000})",
       R"({"ok":null})",
       {"move -10000 10000"}},
      {Desk::Pointer,
       "move_mouse",
       R"({"x":10001,"y":0})",
       R"({"error":"Coordinates out of bounds: (10001, 0). Must be between -10000 and 10000"})",
       {}},
      {Desk::Pointer,
       "move_mouse",
       R"({"x":0,"y":-10001})",
       R"({"error":"Coordinates out of bounds: (0, -10001). Must be between -10000 and 10000"})",
       {}},
      {Desk::Pointer,
       "click_at_position",
       R"({"x":12000,"y":35})",
       R"({"error":"Coordinates out of bounds: (12000, 35). Must be between -10000 and 10000"})",
       {}},
      {Desk::Pointer,
       "click_at_position",
       R"({"x":-1280,"y":400})",
       R"({"ok":null})",
       {"move -1280 400", "wait 50", "click"}},
      {Desk::Pointer, "move_mouse", R"({"x":12,"y":0})", R"({"ok":null})", {"move 12 0"}},
      {Desk::Pointer,
       "move_mouse",
       R"({"x":12.5,"y":0})",
       R"({"error":"invalid args `x` for command `move_mouse`: invalid type: floating point `12.5`, expected i32"})",
       {}},
      {Desk::Pointer,
       "click_at_position",
       R"({"x":3})",
       R"({"error":"command click_at_position missing required key y"})",
       {}},
      {Desk::Pointer,
       "MOVE_MOUSE",
       R"({"x":1,"y":1})",
       R"({"error":"command MOVE_MOUSE not found"})",
       {}},
      // The system will not put the pointer there: nothing is clicked.
      {Desk::RefusingPointer,
       "click_at_position",
       R"({"x":5,"y":6})",
       R"({"error":"Cannot place the pointer at (5, 6): the point is off the desktop or the system refused"})",
       {"move 5 6"}},
      {Desk::RefusingPointer,
       "move_mouse",
       R"({"x":5,"y":6})",
       R"({"error":"Cannot place the pointer at (5, 6): the point is off the desktop or the system refused"})",
       {"move 5 6"}},
      {Desk::NoPointer,
       "move_mouse",
       R"({"x":5,"y":6})",
       R"({"error":"Pointer control is not available: no display"})",
       {}},
      {Desk::NoPointer,
       "click_at_position",
       R"({"x":5,"y":6})",
       R"({"error":"Pointer control is not available: no display"})",
       {}},
      // The player moved the mouse during the wait: no click where it was not aimed.
      {Desk::PlayerMovesPointer,
       "click_at_position",
       R"({"x":120,"y":40})",
       R"({"error":"The pointer moved away from (120, 40) before the click: nothing was clicked"})",
       {"move 120 40", "wait 50"}},
      {Desk::UnreadablePointer,
       "click_at_position",
       R"({"x":120,"y":40})",
       R"({"error":"Cannot read the pointer back at (120, 40) before the click: nothing was clicked"})",
       {"move 120 40", "wait 50"}},
      // Points on a monitor are placed; points beside, between or beyond
      // them are refused before the pointer moves.
      {Desk::TwoMonitors,
       "click_at_position",
       R"({"x":-1280,"y":400})",
       R"({"ok":null})",
       {"move -1280 400", "wait 50", "click"}},
      {Desk::TwoMonitors,
       "move_mouse",
       R"({"x":1919,"y":1079})",
       R"({"ok":null})",
       {"move 1919 1079"}},
      {Desk::TwoMonitors,
       "click_at_position",
       R"({"x":-100,"y":100})",
       R"({"error":"Cannot place the pointer at (-100, 100): the point is on no connected monitor"})",
       {}},
      {Desk::TwoMonitors,
       "click_at_position",
       R"({"x":1920,"y":5})",
       R"({"error":"Cannot place the pointer at (1920, 5): the point is on no connected monitor"})",
       {}},
      {Desk::TwoMonitors,
       "move_mouse",
       R"({"x":-1281,"y":400})",
       R"({"error":"Cannot place the pointer at (-1281, 400): the point is on no connected monitor"})",
       {}},
      {Desk::TwoMonitors,
       "move_mouse",
       R"({"x":100,"y":1224})",
       R"({"error":"Cannot place the pointer at (100, 1224): the point is on no connected monitor"})",
       {}},
      {Desk::NoPointer,
       "click_at_position",
       R"({"x":10001,"y":6})",
       R"({"error":"Coordinates out of bounds: (10001, 6). Must be between -10000 and 10000"})",
       {}},
  };
  for (const auto& c : cases) run(c);
}

TEST(PointerCommands, CursorPositionIsAPairAndZeroWhenUnknown) {
  const Case cases[] = {
      {Desk::Pointer, "get_cursor_position", "{}", R"({"ok":[812,430]})", {}},
      {Desk::Pointer, "get_cursor_position", "null", R"({"ok":[812,430]})", {}},
      {Desk::UnreadablePointer, "get_cursor_position", "{}", R"({"ok":[0,0]})", {}},
      {Desk::NoPointer, "get_cursor_position", "{}", R"({"ok":[0,0]})", {}},
  };
  for (const auto& c : cases) run(c);
}

TEST(PointerCommands, TheApplicationWaitSleepsBeforeClicking) {
  Log log;
  // The position has to hold a value, here (0, 0), so that the move updates it to (10, 20) and the
  // read-back before the click matches.
  RecordingPointer pointer(log, true, Position{});
  // No wait is passed, so the default one runs; it leaves no "wait" entry in the log.
  const bridge::Registry registry(commands(&pointer));
  const auto start = std::chrono::steady_clock::now();
  const auto reply = registry.call_text("click_at_position", R"({"x":10,"y":20})");
  const auto waited = std::chrono::steady_clock::now() - start;
  EXPECT_TRUE(reply.ok());
  EXPECT_EQ(log, (Log{"move 10 20", "click"}));
  // Only a lower bound, because a sleep may overrun on a busy machine.
  EXPECT_GE(waited, std::chrono::milliseconds(50));
}

}  // namespace
}  // namespace quillet::pointer
