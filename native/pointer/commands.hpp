#pragma once
// The pointer commands of the command table: move_mouse, click_at_position,
// get_cursor_position.
#include <chrono>
#include <functional>
#include <vector>

#include "bridge/registry.hpp"
#include "pointer/pointer.hpp"

namespace quillet::pointer {

// How `click_at_position` waits between placing the pointer and clicking.
using Wait = std::function<void(std::chrono::milliseconds)>;

// The wait of the application: the thread sleeps.
void sleep_for(std::chrono::milliseconds duration);

// `device` may be null (no display): placing and clicking then fail with a
// text saying so, and the position reads (0, 0). Tests pass a recording wait.
std::vector<bridge::Command> commands(Pointer* device, Wait wait = sleep_for);

}  // namespace quillet::pointer
