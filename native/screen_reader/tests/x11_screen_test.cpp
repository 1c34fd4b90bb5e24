// The X11 capture against a window of known colours on the test display.
#include <gtest/gtest.h>

#include <cstdlib>

#include "screen_reader/screen.hpp"

#include <X11/Xlib.h>
#include <X11/Xutil.h>
#undef Status

namespace quillet::screen_reader {
namespace {

class X11Capture : public ::testing::Test {
 protected:
  void SetUp() override {
    const char* name = std::getenv("DISPLAY");
    // No display is a machine without one: the run reports these tests as
    // not run. A display that is named but cannot be opened is a fault.
    if (name == nullptr || *name == '\0') GTEST_SKIP() << "DISPLAY is not set";
    display_ = XOpenDisplay(nullptr);
    ASSERT_NE(display_, nullptr) << "cannot open display " << name;
    // Red left half, green right half, at (60, 70), above every other window.
    XSetWindowAttributes attributes{};
    attributes.override_redirect = True;
    attributes.background_pixel = 0xc81e28;
    window_ =
        XCreateWindow(display_, DefaultRootWindow(display_), 60, 70, 40, 20, 0, CopyFromParent,
                      InputOutput, CopyFromParent, CWOverrideRedirect | CWBackPixel, &attributes);
    XSelectInput(display_, window_, ExposureMask);
    XMapRaised(display_, window_);
    XEvent event;
    do XNextEvent(display_, &event);
    while (event.type != Expose);
    GC gc = XCreateGC(display_, window_, 0, nullptr);
    XSetForeground(display_, gc, 0x0a8228);
    XFillRectangle(display_, window_, gc, 20, 0, 20, 20);
    XFreeGC(display_, gc);
    XSync(display_, False);
    screen_ = open_system_screen();
    ASSERT_NE(screen_, nullptr);
  }
  void TearDown() override {
    if (display_ == nullptr) return;
    XDestroyWindow(display_, window_);
    XCloseDisplay(display_);
  }

  Display* display_ = nullptr;
  Window window_ = 0;
  std::unique_ptr<Screen> screen_;
};

TEST_F(X11Capture, CopiesTheAreaPixelForPixelInRgb) {
  auto shot = screen_->capture({50, 65, 60, 30});
  ASSERT_TRUE(shot.ok()) << shot.error();
  const Image& image = shot.value();
  ASSERT_EQ(image.width, 60);
  ASSERT_EQ(image.height, 30);
  EXPECT_EQ(image.at(10 + 5, 5 + 5), (Rgb{0xc8, 0x1e, 0x28}));    // red half
  EXPECT_EQ(image.at(10 + 35, 5 + 14), (Rgb{0x0a, 0x82, 0x28}));  // green half
  EXPECT_EQ(image.at(10 + 39, 5 + 19), (Rgb{0x0a, 0x82, 0x28}));  // its last pixel
  EXPECT_NE(image.at(10 + 40, 5 + 19), (Rgb{0x0a, 0x82, 0x28}));  // outside the window
}

TEST_F(X11Capture, BoundsAreTheRootWindow) {
  const Rect b = screen_->bounds();
  EXPECT_EQ(b.x, 0);
  EXPECT_EQ(b.y, 0);
  EXPECT_EQ(b.width, DisplayWidth(display_, DefaultScreen(display_)));
  EXPECT_EQ(b.height, DisplayHeight(display_, DefaultScreen(display_)));
}

}  // namespace
}  // namespace quillet::screen_reader
