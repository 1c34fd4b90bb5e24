// Windows pointer: SetCursorPos places it, SendInput (one press, then one
// release) clicks, GetCursorPos reads it. Coordinates are those of the
// virtual screen, negative left of or above the primary monitor.
#ifdef _WIN32

#ifndef NOMINMAX
#define NOMINMAX
#endif
#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#include <windows.h>

#include "pointer/pointer.hpp"

namespace quillet::pointer {
namespace {

void send_button(DWORD flags) {
  INPUT input{};
  input.type = INPUT_MOUSE;
  input.mi.dwFlags = flags;
  // The outcome is ignored: a click into a window of higher privilege is
  // silently dropped by the system and cannot be told apart here.
  SendInput(1, &input, sizeof(INPUT));
}

class Win32Pointer final : public Pointer {
 public:
  Status move_to(std::int32_t x, std::int32_t y) override {
    // SetCursorPos parks a point that lies on no monitor at the nearest edge
    // and still succeeds; refuse it instead of clicking somewhere else.
    if (MonitorFromPoint(POINT{x, y}, MONITOR_DEFAULTTONULL) == nullptr ||
        SetCursorPos(x, y) == 0) {
      return Status::failure(kPlacementRefused);
    }
    return Status::success();
  }

  void left_click() override {
    send_button(MOUSEEVENTF_LEFTDOWN);
    send_button(MOUSEEVENTF_LEFTUP);
  }

  std::optional<Position> position() override {
    POINT p{};
    if (GetCursorPos(&p) == 0) return std::nullopt;
    return Position{static_cast<std::int32_t>(p.x), static_cast<std::int32_t>(p.y)};
  }
};

}  // namespace

std::unique_ptr<Pointer> open_system_pointer() { return std::make_unique<Win32Pointer>(); }

}  // namespace quillet::pointer

#endif  // _WIN32
