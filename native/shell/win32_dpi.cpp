/*
 * Declares the process's DPI awareness, falling back to older modes, and scales logical pixels to
 * physical ones against 96 DPI.
 */
#include "shell/win32_dpi.hpp"

namespace quillet::shell::win32 {

void declare_dpi_awareness() {
  using SetContext = BOOL(WINAPI*)(DPI_AWARENESS_CONTEXT);
  const auto set =
      exported<SetContext>(GetModuleHandleW(L"user32.dll"), "SetProcessDpiAwarenessContext");
  if (set == nullptr) {
    SetProcessDPIAware();
    return;
  }
  // Access denied means the awareness was already set, so no other mode is tried.
  if (!set(DPI_AWARENESS_CONTEXT_PER_MONITOR_AWARE_V2) && GetLastError() != ERROR_ACCESS_DENIED)
    set(DPI_AWARENESS_CONTEXT_PER_MONITOR_AWARE);
}

UINT dpi_of(HWND hwnd) {
  const UINT dpi = hwnd != nullptr ? GetDpiForWindow(hwnd) : GetDpiForSystem();
  return dpi != 0 ? dpi : USER_DEFAULT_SCREEN_DPI;
}

int scaled(int logical, UINT dpi) {
  return MulDiv(logical, static_cast<int>(dpi), USER_DEFAULT_SCREEN_DPI);
}

}  // namespace quillet::shell::win32
