#include <string>
#include <thread>

#include "bridge/registry.hpp"
#include "commands/modules.hpp"
#include "pointer/pointer.hpp"

namespace quillet::pointer {
namespace {

constexpr std::int32_t kLimit = 10000;
constexpr std::chrono::milliseconds kSettleBeforeClick{50};

std::string position_text(std::int32_t x, std::int32_t y) {
  return "(" + std::to_string(x) + ", " + std::to_string(y) + ")";
}

// Range check, then placement. Empty on success, the error text otherwise.
std::optional<std::string> place(bridge::Host& host, std::int32_t x, std::int32_t y) {
  if (x < -kLimit || x > kLimit || y < -kLimit || y > kLimit) {
    return "Coordinates out of bounds: " + position_text(x, y) +
           ". Must be between -10000 and 10000";
  }
  if (host.pointer == nullptr) {
    return "Pointer control is not available: no display";
  }
  if (!host.pointer->move_to(x, y)) {
    return "Cannot place the pointer at " + position_text(x, y) +
           ": the point is off the desktop or the system refused";
  }
  return std::nullopt;
}

}  // namespace

void add_pointer_commands(bridge::Registry& registry, Wait wait) {
  using bridge::Args;
  using bridge::Host;
  using bridge::Reply;

  registry.add("move_mouse", [](const Args& args, Host& host) {
    const auto x = args.required<std::int32_t>("x");
    const auto y = args.required<std::int32_t>("y");
    if (auto error = place(host, x, y)) return Reply::failure(std::move(*error));
    return Reply::success();
  });

  registry.add("click_at_position", [wait = std::move(wait)](const Args& args, Host& host) {
    const auto x = args.required<std::int32_t>("x");
    const auto y = args.required<std::int32_t>("y");
    if (auto error = place(host, x, y)) return Reply::failure(std::move(*error));
    // Let the target window see the pointer arrive before the button goes down.
    wait(kSettleBeforeClick);
    host.pointer->left_click();
    return Reply::success();
  });

  registry.add("get_cursor_position", [](const Args&, Host& host) {
    Position at;
    if (host.pointer != nullptr) at = host.pointer->position().value_or(Position{});
    return Reply::success(Json::array({at.x, at.y}));
  });

  registry.add("set_always_on_top", [](const Args& args, Host& host) {
    const auto value = args.required<bool>("value");
    if (host.window == nullptr) {
      return Reply::failure("No window to keep on top: set_always_on_top needs the app window");
    }
    if (auto error = host.window->set_always_on_top(value)) {
      if (error->empty())
        return Reply::failure("The window refused to change its always-on-top state");
      return Reply::failure(std::move(*error));
    }
    return Reply::success();
  });
}

}  // namespace quillet::pointer

namespace quillet {

void register_pointer_commands(bridge::Registry& registry) {
  pointer::add_pointer_commands(
      registry, [](std::chrono::milliseconds d) { std::this_thread::sleep_for(d); });
}

}  // namespace quillet
