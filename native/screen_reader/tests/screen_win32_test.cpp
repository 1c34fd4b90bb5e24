// The GDI capture against a window of known colours, and a reading through
// the command: a number drawn by GDI, read by Tesseract (or, in a build
// without a recogniser, the refusal).
#include <windows.h>

#include <gtest/gtest.h>

#include "bridge/registry.hpp"
#include "screen_reader/commands.hpp"
#include "screen_reader/screen.hpp"

namespace quillet::screen_reader {
namespace {

// Paints only when WM_PAINT arrives, so the colours reach the screen through the messages that
// SetUp dispatches. FillRect leaves out a rectangle's right and bottom edges: column 19 is the
// last red one, column 20 the first green one, and the two rectangles fill the 40 x 20 window
// exactly.
LRESULT CALLBACK paint_halves(HWND window, UINT message, WPARAM w, LPARAM l) {
  if (message == WM_PAINT) {
    PAINTSTRUCT ps;
    // BeginPaint also marks the window as painted. Without it Windows would keep producing
    // WM_PAINT and the PeekMessageW loop in SetUp would not run empty.
    HDC dc = BeginPaint(window, &ps);
    RECT left{0, 0, 20, 20}, right{20, 0, 40, 20};
    HBRUSH red = CreateSolidBrush(RGB(0xc8, 0x1e, 0x28));
    HBRUSH green = CreateSolidBrush(RGB(0x0a, 0x82, 0x28));
    FillRect(dc, &left, red);
    FillRect(dc, &right, green);
    DeleteObject(red);
    DeleteObject(green);
    EndPaint(window, &ps);
    return 0;
  }
  return DefWindowProcW(window, message, w, l);
}

class GdiCapture : public ::testing::Test {
 protected:
  void SetUp() override {
    WNDCLASSW c{};
    c.lpfnWndProc = paint_halves;
    c.hInstance = GetModuleHandleW(nullptr);
    c.lpszClassName = L"quillet_capture_target";
    // SetUp runs before each test. When several tests share a process, the later registrations
    // fail because the class exists already; the result is not looked at, as the first
    // registration still serves CreateWindowExW.
    RegisterClassW(&c);
    // Red left half, green right half, at (60, 70), above the other windows.
    window_ = CreateWindowExW(WS_EX_TOPMOST | WS_EX_TOOLWINDOW, c.lpszClassName, L"", WS_POPUP, 60,
                              70, 40, 20, nullptr, nullptr, c.hInstance, nullptr);
    ASSERT_NE(window_, nullptr);
    ShowWindow(window_, SW_SHOWNOACTIVATE);
    UpdateWindow(window_);
    MSG msg;
    // Twenty rounds of 20 ms, about 400 ms in all: pending messages are handled and the desktop
    // gets time to show the painted window before a test copies the screen.
    for (int i = 0; i < 20; ++i) {
      while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) DispatchMessageW(&msg);
      Sleep(20);
    }
    screen_ = open_system_screen();
  }
  void TearDown() override {
    // TearDown also runs after a failed assertion in SetUp, when there may be no window to
    // destroy.
    if (window_ != nullptr) DestroyWindow(window_);
  }

  HWND window_ = nullptr;
  std::unique_ptr<Screen> screen_;
};

TEST_F(GdiCapture, CopiesTheAreaPixelForPixelInRgb) {
  // The area starts 10 pixels left of the window and 5 above it (60 - 50, 70 - 65), so window
  // pixel (5, 5) is image pixel (15, 10). The sums in the checks below keep the two parts apart.
  auto shot = screen_->capture({50, 65, 60, 30});
  ASSERT_TRUE(shot.ok()) << shot.error();
  const Image& image = shot.value();
  ASSERT_EQ(image.width, 60);
  ASSERT_EQ(image.height, 30);
  EXPECT_EQ(image.at(10 + 5, 5 + 5), (Rgb{0xc8, 0x1e, 0x28}));
  EXPECT_EQ(image.at(10 + 35, 5 + 14), (Rgb{0x0a, 0x82, 0x28}));
}

TEST_F(GdiCapture, BoundsAreTheVirtualScreen) {
  const Rect b = screen_->bounds();
  EXPECT_EQ(b.x, GetSystemMetrics(SM_XVIRTUALSCREEN));
  EXPECT_EQ(b.width, GetSystemMetrics(SM_CXVIRTUALSCREEN));
  EXPECT_GT(b.height, 0);
}

#ifndef QUILLET_WINDOWS_TESSERACT
// Capture and colours work; the reading itself is refused with a clear text.
TEST_F(GdiCapture, ReadingSaysThatThisBuildHasNoRecogniser) {
  const bridge::Registry registry(commands(screen_.get()));
  const auto reply = registry.call_text("read_screen_strip",
                                        R"({"x":60,"y":70,"width":40,"height":20,"count":2})");
  // With a count of 2 the 40-pixel strip covers both halves of the window, and the refusal still
  // names the colour of each.
  ASSERT_FALSE(reply.ok());
  EXPECT_EQ(reply.error(),
            "Text recognition is not available: this Windows build has no Tesseract (colours "
            "seen: red, green)");
}
#else
// "17" in white bold type on a black cell, 90 x 60, at (200, 150).
LRESULT CALLBACK paint_number(HWND window, UINT message, WPARAM w, LPARAM l) {
  if (message == WM_PAINT) {
    PAINTSTRUCT ps;
    HDC dc = BeginPaint(window, &ps);
    RECT cell{0, 0, 90, 60};
    HBRUSH black = CreateSolidBrush(RGB(0x1e, 0x1e, 0x1e));
    FillRect(dc, &cell, black);
    DeleteObject(black);
    // A negative height asks for characters 36 units high, without the font's internal leading; a
    // positive one would be the height of the whole text cell.
    HFONT font =
        CreateFontW(-36, 0, 0, 0, FW_BOLD, FALSE, FALSE, FALSE, DEFAULT_CHARSET, OUT_DEFAULT_PRECIS,
                    CLIP_DEFAULT_PRECIS, ANTIALIASED_QUALITY, DEFAULT_PITCH, L"Tahoma");
    HGDIOBJ old = SelectObject(dc, font);
    SetBkMode(dc, TRANSPARENT);
    SetTextColor(dc, RGB(0xff, 0xff, 0xff));
    DrawTextW(dc, L"17", -1, &cell, DT_CENTER | DT_VCENTER | DT_SINGLELINE);
    // A font must not be deleted while a device context has it selected, so the old one goes back
    // first.
    SelectObject(dc, old);
    DeleteObject(font);
    EndPaint(window, &ps);
    return 0;
  }
  return DefWindowProcW(window, message, w, l);
}

// The screen as the player's casino shows it, through GDI and Tesseract: the
// number, its colour on the wheel, the digits read.
TEST_F(GdiCapture, ReadsANumberDrawnOnTheScreen) {
  WNDCLASSW c{};
  c.lpfnWndProc = paint_number;
  c.hInstance = GetModuleHandleW(nullptr);
  c.lpszClassName = L"quillet_number_target";
  RegisterClassW(&c);
  HWND cell = CreateWindowExW(WS_EX_TOPMOST | WS_EX_TOOLWINDOW, c.lpszClassName, L"", WS_POPUP, 200,
                              150, 90, 60, nullptr, nullptr, c.hInstance, nullptr);
  ASSERT_NE(cell, nullptr);
  ShowWindow(cell, SW_SHOWNOACTIVATE);
  UpdateWindow(cell);
  MSG msg;
  for (int i = 0; i < 20; ++i) {
    while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) DispatchMessageW(&msg);
    Sleep(20);
  }
  const bridge::Registry registry(commands(screen_.get()));
  const auto reply =
      registry.call_text("read_screen_number", R"({"x":200,"y":150,"width":90,"height":60})");
  // Destroyed before the reply is checked: a failed ASSERT leaves the test at once and would leave
  // this topmost window on the desktop.
  DestroyWindow(cell);
  ASSERT_TRUE(reply.ok()) << reply.error();
  const Json& json = reply.value();
  EXPECT_EQ(json["number"], 17) << reply.value_text();
  EXPECT_EQ(json["colour"], "black");
  EXPECT_EQ(json["text"], "17");
  EXPECT_GT(json["confidence"].get<double>(), 0.5);
}
#endif

}  // namespace
}  // namespace quillet::screen_reader
