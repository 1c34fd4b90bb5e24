// Windows pointer: SetCursorPos places it, SendInput (one press, then one
// release) clicks, GetCursorPos reads it. Coordinates are those of the
// virtual screen, negative left of or above the primary monitor, in physical
// pixels (the process is per-monitor DPI aware, see below).
#ifdef _WIN32

#ifndef NOMINMAX
#define NOMINMAX
#endif
#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#include <windows.h>

#include <mutex>

#include "pointer/pointer.hpp"

namespace quillet::pointer {
namespace {

// Declares the process per-monitor DPI aware (v2), once, before the first
// pointer call and before the app creates its window.
//
// A process that is not DPI aware gets virtualised coordinates on a scaled
// monitor: GetCursorPos answers logical positions scaled by that monitor's
// factor, SetCursorPos takes them back through the same scaling, and with
// monitors of different scales the mapping changes with the monitor the
// process's window is on. A calibration captured while the window sat on one
// monitor would then click beside its targets once the window moved. Aware,
// every call works in the physical pixels of the virtual screen, the same
// for every monitor and whatever the window does.
//
// The functions are looked up at run time so that the executable still starts
// on systems that lack them. An awareness already fixed for the process (by
// its manifest or an earlier call) is kept.
void declare_dpi_awareness() {
  static std::once_flag once;
  std::call_once(once, [] {
    using SetContext = BOOL(WINAPI*)(DPI_AWARENESS_CONTEXT);
    const HMODULE user32 = GetModuleHandleW(L"user32.dll");
    const FARPROC found =
        user32 != nullptr ? GetProcAddress(user32, "SetProcessDpiAwarenessContext") : nullptr;
    if (found == nullptr) {
      SetProcessDPIAware();  // before Windows 10 1703: system-wide awareness at least
      return;
    }
    // Through void(*)(): the one function type any other converts to cleanly.
    const auto set = reinterpret_cast<SetContext>(reinterpret_cast<void (*)()>(found));
    if (set(DPI_AWARENESS_CONTEXT_PER_MONITOR_AWARE_V2) || GetLastError() == ERROR_ACCESS_DENIED)
      return;
    set(DPI_AWARENESS_CONTEXT_PER_MONITOR_AWARE);  // v2 unknown to this system
  });
}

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
    // It also succeeds when another program confines the pointer to a
    // rectangle (ClipCursor) and the point lies outside: the pointer then
    // stops at the rectangle's edge. Read it back so that such a point is
    // refused as well.
    if (position() != Position{x, y}) return Status::failure(kPlacementRefused);
    return Status::success();
  }

  void left_click() override {
    send_button(MOUSEEVENTF_LEFTDOWN);
    send_button(MOUSEEVENTF_LEFTUP);
  }

  std::vector<Area> monitors() override {
    std::vector<Area> out;
    EnumDisplayMonitors(
        nullptr, nullptr,
        [](HMONITOR, HDC, LPRECT r, LPARAM data) -> BOOL {
          reinterpret_cast<std::vector<Area>*>(data)->push_back(
              {static_cast<std::int32_t>(r->left), static_cast<std::int32_t>(r->top),
               static_cast<std::int32_t>(r->right - r->left),
               static_cast<std::int32_t>(r->bottom - r->top)});
          return TRUE;
        },
        reinterpret_cast<LPARAM>(&out));
    return out;
  }

  std::optional<Position> position() override {
    POINT p{};
    if (GetCursorPos(&p) == 0) return std::nullopt;
    return Position{static_cast<std::int32_t>(p.x), static_cast<std::int32_t>(p.y)};
  }
};

}  // namespace

std::unique_ptr<Pointer> open_system_pointer() {
  declare_dpi_awareness();
  return std::make_unique<Win32Pointer>();
}

}  // namespace quillet::pointer

#endif  // _WIN32
