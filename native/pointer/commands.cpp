/*
 * Builds the commands that move, click and read the pointer. Both placing handlers go through one
 * helper, which checks range, device and monitors before it touches the pointer, and they pass its
 * failure text on as their reply. The click then waits, reads the position back and presses only
 * on an exact match. The handlers keep the raw device pointer, so a non-null device must outlive
 * the returned commands.
 */
#include "pointer/commands.hpp"

#include <algorithm>
#include <string>
#include <thread>

namespace quillet::pointer {
namespace {

// Inclusive on both axes: 10000 and -10000 pass, 10001 is refused. The failure text in place()
// spells the number out, so change both together.
constexpr std::int32_t kLimit = 10000;
constexpr std::chrono::milliseconds kSettleBeforeClick{50};

std::string position_text(std::int32_t x, std::int32_t y) {
  std::string out = "(";
  out += std::to_string(x);
  out += ", ";
  out += std::to_string(y);
  out += ")";
  return out;
}

// Range check, then placement.
Status place(Pointer* device, std::int32_t x, std::int32_t y) {
  if (x < -kLimit || x > kLimit || y < -kLimit || y > kLimit) {
    return Status::failure("Coordinates out of bounds: " + position_text(x, y) +
                           ". Must be between -10000 and 10000");
  }
  // Success from here on implies a non-null device, which the click handler relies on when it
  // reads the position and clicks without a check of its own.
  if (device == nullptr) return Status::failure("Pointer control is not available: no display");
  // A point between monitors, or beyond them, is refused before the pointer
  // moves: the system would park it on the nearest edge.
  const auto monitors = device->monitors();
  // An empty list skips this check and leaves the verdict to move_to. Right and bottom edges are
  // exclusive: a monitor at x 0 with width 1920 contains 1919 but not 1920.
  if (!monitors.empty() && std::none_of(monitors.begin(), monitors.end(), [&](const Area& area) {
        return area.contains({x, y});
      })) {
    return Status::failure("Cannot place the pointer at " + position_text(x, y) +
                           ": the point is on no connected monitor");
  }
  if (const Status placed = device->move_to(x, y); !placed.ok()) {
    return Status::failure("Cannot place the pointer at " + position_text(x, y) + ": " +
                           placed.error());
  }
  return Status::success();
}

}  // namespace

void sleep_for(std::chrono::milliseconds duration) { std::this_thread::sleep_for(duration); }

// The wait must hold a callable: calling an empty std::function throws, and by then the pointer
// has already moved.
std::vector<bridge::Command> commands(Pointer* device, Wait wait) {
  using bridge::Args;
  using bridge::Reply;
  return {
      {.name = "move_mouse",
       .handler =
           [device](const Args& args) {
             const auto x = args.required<std::int32_t>("x");
             const auto y = args.required<std::int32_t>("y");
             if (const Status placed = place(device, x, y); !placed.ok())
               return Reply::failure(placed.error());
             return Reply::success();
           },
       .uses_desktop = true},
      {.name = "click_at_position",
       .handler =
           [device, wait = std::move(wait)](const Args& args) {
             const auto x = args.required<std::int32_t>("x");
             const auto y = args.required<std::int32_t>("y");
             if (const Status placed = place(device, x, y); !placed.ok())
               return Reply::failure(placed.error());
             // Let the target window see the pointer arrive before the button
             // goes down.
             wait(kSettleBeforeClick);
             // The player may have moved the mouse meanwhile: press only where
             // the click was aimed.
             const auto at = device->position();
             if (!at) {
               return Reply::failure("Cannot read the pointer back at " + position_text(x, y) +
                                     " before the click: nothing was clicked");
             }
             if (*at != Position{x, y}) {
               return Reply::failure("The pointer moved away from " + position_text(x, y) +
                                     " before the click: nothing was clicked");
             }
             device->left_click();
             return Reply::success();
           },
       .uses_desktop = true},
      {.name = "get_cursor_position",
       .handler =
           [device](const Args&) {
             Position at;
             // A position the device cannot read also becomes (0, 0), so this handler replies with
             // success either way.
             if (device != nullptr) at = device->position().value_or(Position{});
             return Reply::success(Json::array({at.x, at.y}));
           },
       .uses_desktop = true},
  };
}

}  // namespace quillet::pointer
