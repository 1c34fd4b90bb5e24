// The marks of a layout drawn by GDI in a window of its own, taken and looked
// for through the commands on the real GDI capture: in place, moved with its
// window, lost under another window, lost when drawn larger or smaller.
#include <windows.h>

#include <gtest/gtest.h>

#include <cstdint>
#include <string>

#include "bridge/registry.hpp"
#include "common/json.hpp"
#include "screen_reader/commands.hpp"
#include "screen_reader/screen.hpp"

namespace quillet::screen_reader {
namespace {

// Both sizes are multiples of the block size, so the layout is 35 x 20 whole blocks with none cut
// at the edge.
constexpr int kWidth = 280;
constexpr int kHeight = 160;
constexpr int kBlock = 8;
// How large the layout is drawn (the casino's zoom).
double g_scale = 1.0;

// Blocks of varied colours (each point's surroundings are its own) and a
// line of text, as a casino's felt, numbers and chips would be.
LRESULT CALLBACK paint_layout(HWND window, UINT message, WPARAM w, LPARAM l) {
  if (message == WM_PAINT) {
    PAINTSTRUCT ps;
    HDC dc = BeginPaint(window, &ps);
    for (int by = 0; by * kBlock < kHeight; ++by) {
      for (int bx = 0; bx * kBlock < kWidth; ++bx) {
        // The block's column and row alone decide its colour, so a repaint, at this scale or
        // another, gives each block the colour it had when the marks were taken.
        std::uint32_t h = std::uint32_t(bx) * 73856093u ^ std::uint32_t(by) * 19349663u;
        h ^= h >> 13;
        h *= 0x5bd1e995u;
        const auto v = static_cast<BYTE>(h >> 24);
        // Each edge is scaled and then cut to a whole pixel by the same formula, so a block ends
        // exactly where the next begins and no gap shows: at scale 0.8 the second block runs from
        // 6 (6.4) to 12 (12.8), and the third starts at 12.
        const RECT r{static_cast<LONG>(bx * kBlock * g_scale),
                     static_cast<LONG>(by * kBlock * g_scale),
                     static_cast<LONG>((bx + 1) * kBlock * g_scale),
                     static_cast<LONG>((by + 1) * kBlock * g_scale)};
        HBRUSH brush = CreateSolidBrush(RGB(v, 255 - v, v / 2));
        FillRect(dc, &r, brush);
        // One brush is made per block, 700 in a full paint. Each must be given back here, or
        // repeated paints would use up the process's GDI objects.
        DeleteObject(brush);
      }
    }
    RECT text{0, static_cast<LONG>(60 * g_scale), static_cast<LONG>(kWidth * g_scale),
              static_cast<LONG>(100 * g_scale)};
    // The text height follows the scale as the blocks do. Without antialiasing the glyphs have
    // hard edges, with no blended colours along them.
    HFONT font = CreateFontW(static_cast<int>(-28 * g_scale), 0, 0, 0, FW_BOLD, FALSE, FALSE, FALSE,
                             DEFAULT_CHARSET, OUT_DEFAULT_PRECIS, CLIP_DEFAULT_PRECIS,
                             NONANTIALIASED_QUALITY, DEFAULT_PITCH, L"Tahoma");
    HGDIOBJ old = SelectObject(dc, font);
    SetBkMode(dc, TRANSPARENT);
    SetTextColor(dc, RGB(0xff, 0xff, 0xff));
    DrawTextW(dc, L"0 17 32 MISE", -1, &text, DT_CENTER | DT_VCENTER | DT_SINGLELINE);
    SelectObject(dc, old);
    DeleteObject(font);
    EndPaint(window, &ps);
    return 0;
  }
  return DefWindowProcW(window, message, w, l);
}

// Handles waiting messages for about 400 ms (20 rounds of 20 ms), so that paints are done and the
// desktop shows them. It waits the full time even when no message comes.
void pump() {
  MSG msg;
  for (int i = 0; i < 20; ++i) {
    while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) DispatchMessageW(&msg);
    Sleep(20);
  }
}

// Shows a topmost window without giving it the focus, and returns once it has had time to appear.
// The caller destroys it; null means it could not be created. A class name registered earlier in
// the process keeps its first procedure and background, as the registration result is not looked
// at. A null background leaves the painting to the procedure; the cover does the reverse and
// relies on its brush.
HWND popup(const wchar_t* class_name, WNDPROC proc, HBRUSH background, int x, int y, int width,
           int height) {
  WNDCLASSW c{};
  c.lpfnWndProc = proc;
  c.hInstance = GetModuleHandleW(nullptr);
  c.lpszClassName = class_name;
  c.hbrBackground = background;
  RegisterClassW(&c);
  HWND window = CreateWindowExW(WS_EX_TOPMOST | WS_EX_TOOLWINDOW, class_name, L"", WS_POPUP, x, y,
                                width, height, nullptr, nullptr, c.hInstance, nullptr);
  if (window != nullptr) {
    ShowWindow(window, SW_SHOWNOACTIVATE);
    UpdateWindow(window);
    pump();
  }
  return window;
}

// In screen coordinates. The windows made by popup have no border or title, so a layout point is
// simply added to the left and top found here.
RECT place_of(HWND window) {
  RECT r{};
  GetWindowRect(window, &r);
  return r;
}

class GdiTableMarks : public ::testing::Test {
 protected:
  void SetUp() override {
    // Set before the window exists, because paint_layout reads it from the first paint on.
    g_scale = 1.0;
    layout_ = popup(L"quillet_marks_layout", paint_layout, nullptr, 200, 150, kWidth, kHeight);
    ASSERT_NE(layout_, nullptr);
    screen_ = open_system_screen();
    registry_ = std::make_unique<bridge::Registry>(commands(screen_.get()));
  }
  void TearDown() override {
    // Null when the test made no cover or has already destroyed it.
    if (cover_ != nullptr) DestroyWindow(cover_);
    if (layout_ != nullptr) DestroyWindow(layout_);
    g_scale = 1.0;
  }

  // The marks of three points of the layout (window coordinates), as the
  // calibration takes them.
  std::string capture_marks() {
    const RECT at = place_of(layout_);
    // Each point lies at least 40 pixels inside the layout's edges. With the window at (200, 150)
    // the first one is screen point (240, 190).
    const int points[][2] = {{40, 40}, {200, 50}, {130, 120}};
    std::string list = "[";
    for (const auto& p : points) {
      const auto reply = registry_->call_text("capture_table_mark",
                                              "{\"x\":" + std::to_string(at.left + p[0]) +
                                                  ",\"y\":" + std::to_string(at.top + p[1]) + "}");
      EXPECT_TRUE(reply.ok()) << reply.envelope_text();
      // An ASSERT cannot be used in a function that returns a value; the empty text tells the
      // tests to stop instead.
      if (!reply.ok()) return "";
      if (list.size() > 1) list += ",";
      list += reply.value().dump();
    }
    return list + "]";
  }

  Json locate(const std::string& marks) {
    const auto reply = registry_->call_text("locate_table_marks", "{\"marks\":" + marks + "}");
    EXPECT_TRUE(reply.ok()) << reply.envelope_text();
    return reply.ok() ? reply.value() : Json::object();
  }

  HWND layout_ = nullptr;
  HWND cover_ = nullptr;
  std::unique_ptr<Screen> screen_;
  // Declared after screen_, so it is destroyed first, while the screen its commands were given
  // still exists.
  std::unique_ptr<bridge::Registry> registry_;
};

TEST_F(GdiTableMarks, FoundInPlaceAndWhereTheWindowMoved) {
  const std::string marks = capture_marks();
  ASSERT_FALSE(marks.empty());
  Json found = locate(marks);
  EXPECT_EQ(found["status"], "in_place") << found.dump();
  EXPECT_EQ(found["matched"], 3);

  const RECT before = place_of(layout_);
  SetWindowPos(layout_, HWND_TOPMOST, before.left + 37, before.top + 23, 0, 0,
               SWP_NOSIZE | SWP_NOACTIVATE);
  pump();
  const RECT after = place_of(layout_);
  // Without a real move the search would rightly answer in_place. The expected shift below is
  // likewise measured from the window, not taken from the 37 and 23 asked for.
  ASSERT_NE(after.left, before.left) << "the window did not move";
  found = locate(marks);
  EXPECT_EQ(found["status"], "moved") << found.dump();
  EXPECT_EQ(found["dx"], after.left - before.left) << found.dump();
  EXPECT_EQ(found["dy"], after.top - before.top) << found.dump();
  EXPECT_EQ(found["matched"], 3);
}

TEST_F(GdiTableMarks, LostUnderAnotherWindow) {
  const std::string marks = capture_marks();
  ASSERT_FALSE(marks.empty());
  const RECT at = place_of(layout_);
  // The cover reaches 10 pixels past the layout on every side, 300 x 180 in all, so no part of the
  // layout stays in sight.
  cover_ = popup(L"quillet_marks_cover", DefWindowProcW,
                 static_cast<HBRUSH>(GetStockObject(LTGRAY_BRUSH)), at.left - 10, at.top - 10,
                 kWidth + 20, kHeight + 20);
  ASSERT_NE(cover_, nullptr);
  const Json found = locate(marks);
  EXPECT_EQ(found["status"], "lost") << found.dump();
  EXPECT_EQ(found["matched"], 0) << found.dump();

  // Uncovered, it is there again.
  DestroyWindow(cover_);
  // Keeps TearDown from destroying the window a second time.
  cover_ = nullptr;
  pump();
  EXPECT_EQ(locate(marks)["status"], "in_place");
}

TEST_F(GdiTableMarks, LostWhenDrawnLargerOrSmaller) {
  const std::string marks = capture_marks();
  ASSERT_FALSE(marks.empty());
  // Back at its size, it is found: what was lost was the scale, not the drawing.
  for (const double scale : {1.25, 0.8, 1.0}) {
    // Set before the resize, as any paint the resize causes already draws at this scale. The
    // window becomes 350 x 200, then 224 x 128, then 280 x 160 again.
    g_scale = scale;
    SetWindowPos(layout_, HWND_TOPMOST, 0, 0, static_cast<int>(kWidth * scale),
                 static_cast<int>(kHeight * scale), SWP_NOMOVE | SWP_NOACTIVATE);
    // A resize alone may repaint only the newly exposed part, which would leave old blocks beside
    // new ones; this asks for the whole layout again.
    InvalidateRect(layout_, nullptr, TRUE);
    UpdateWindow(layout_);
    pump();
    const Json found = locate(marks);
    EXPECT_EQ(found["status"], scale == 1.0 ? "in_place" : "lost")
        << "scale " << scale << ": " << found.dump();
  }
}

}  // namespace
}  // namespace quillet::screen_reader
