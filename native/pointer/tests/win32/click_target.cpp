// A small window that records what the pointer and the keyboard do to it,
// for the Windows pointer tests (it stands in for the casino's page).
//
//   quillet_click_target.exe X Y WIDTH HEIGHT
//
// Opens a topmost window whose client area is WIDTH x HEIGHT at screen
// position (X, Y), then writes one line per event on stdout:
//   ready <hwnd> <left> <top> <width> <height>   client area in screen coordinates
//   press <x> <y> / release <x> <y>               left button, client coordinates
//   other-button                                  any other button or a double click
//   key-down <vk> / key-up <vk>                   keys typed while it has the focus
//   closed                                        after WM_CLOSE, just before exiting
#ifndef NOMINMAX
#define NOMINMAX
#endif
#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#include <windows.h>
#include <windowsx.h>

#include <cstdio>
#include <cstdlib>

namespace {

void say(const char* format, long long a = 0, long long b = 0) {
  std::printf(format, a, b);
  std::fflush(stdout);
}

LRESULT CALLBACK window_proc(HWND window, UINT message, WPARAM wparam, LPARAM lparam) {
  switch (message) {
    case WM_LBUTTONDOWN:
      say("press %lld %lld\n", GET_X_LPARAM(lparam), GET_Y_LPARAM(lparam));
      return 0;
    case WM_LBUTTONUP:
      say("release %lld %lld\n", GET_X_LPARAM(lparam), GET_Y_LPARAM(lparam));
      return 0;
    case WM_LBUTTONDBLCLK:
    case WM_RBUTTONDOWN:
    case WM_RBUTTONUP:
    case WM_MBUTTONDOWN:
    case WM_MBUTTONUP:
    case WM_XBUTTONDOWN:
    case WM_XBUTTONUP:
      say("other-button\n");
      return 0;
    case WM_KEYDOWN:
    case WM_SYSKEYDOWN:
      say("key-down %lld\n", static_cast<long long>(wparam));
      return 0;
    case WM_KEYUP:
    case WM_SYSKEYUP:
      say("key-up %lld\n", static_cast<long long>(wparam));
      return 0;
    case WM_MOUSEACTIVATE:
      return MA_ACTIVATE;
    case WM_CLOSE:
      DestroyWindow(window);
      return 0;
    case WM_DESTROY:
      PostQuitMessage(0);
      return 0;
    default:
      return DefWindowProcW(window, message, wparam, lparam);
  }
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 5) {
    std::fprintf(stderr, "usage: quillet_click_target X Y WIDTH HEIGHT\n");
    return 2;
  }
  const int x = std::atoi(argv[1]);
  const int y = std::atoi(argv[2]);
  const int width = std::atoi(argv[3]);
  const int height = std::atoi(argv[4]);

  // Same coordinate space as the pointer layer (physical pixels).
  SetProcessDpiAwarenessContext(DPI_AWARENESS_CONTEXT_PER_MONITOR_AWARE_V2);

  const HINSTANCE instance = GetModuleHandleW(nullptr);
  WNDCLASSW window_class{};
  window_class.lpfnWndProc = window_proc;
  window_class.hInstance = instance;
  window_class.hCursor = LoadCursorW(nullptr, IDC_ARROW);
  window_class.hbrBackground = reinterpret_cast<HBRUSH>(COLOR_WINDOW + 1);
  window_class.lpszClassName = L"QuilletClickTarget";
  if (RegisterClassW(&window_class) == 0) return 1;

  // A borderless popup: its client area is the whole window.
  const HWND window = CreateWindowExW(WS_EX_TOPMOST, window_class.lpszClassName, L"Quillet target",
                                      WS_POPUP | WS_VISIBLE, x, y, width, height, nullptr, nullptr,
                                      instance, nullptr);
  if (window == nullptr) return 1;
  SetForegroundWindow(window);
  UpdateWindow(window);

  // Let the window system settle the placement before reporting it.
  MSG msg;
  while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) DispatchMessageW(&msg);
  RECT client{};
  GetClientRect(window, &client);
  POINT origin{0, 0};
  ClientToScreen(window, &origin);
  std::printf("ready %llu %ld %ld %ld %ld\n",
              static_cast<unsigned long long>(reinterpret_cast<UINT_PTR>(window)), origin.x,
              origin.y, client.right - client.left, client.bottom - client.top);
  std::fflush(stdout);

  while (GetMessageW(&msg, nullptr, 0, 0) > 0) {
    TranslateMessage(&msg);
    DispatchMessageW(&msg);
  }
  say("closed\n");
  return 0;
}
