// X11 pointer: XTest injects the motion and the button, XQueryPointer reads
// the position. The root window spans every monitor of the screen, so its
// coordinates are the desktop's and are never negative.
#ifndef _WIN32

#include "pointer/pointer.hpp"

// After the project's headers: Xlib defines macros (Status, Bool, None).
#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>
#include <X11/extensions/Xrandr.h>
#undef Status

namespace quillet::pointer {
namespace {

class X11Pointer final : public Pointer {
 public:
  explicit X11Pointer(Display* display) : display_(display) {}
  ~X11Pointer() override { XCloseDisplay(display_); }
  X11Pointer(const X11Pointer&) = delete;
  X11Pointer& operator=(const X11Pointer&) = delete;

  quillet::Status move_to(std::int32_t x, std::int32_t y) override {
    // The server clamps points outside the root window to its edge; refuse
    // them instead of clicking somewhere else. The size is asked each time
    // because monitors come and go.
    Window root_return = 0;
    int gx = 0, gy = 0;
    unsigned width = 0, height = 0, border = 0, depth = 0;
    if (XGetGeometry(display_, root(), &root_return, &gx, &gy, &width, &height, &border, &depth) ==
        0) {
      return Status::failure(kPlacementRefused);
    }
    if (x < 0 || y < 0 || static_cast<unsigned>(x) >= width || static_cast<unsigned>(y) >= height) {
      return Status::failure(kPlacementRefused);
    }
    if (XTestFakeMotionEvent(display_, DefaultScreen(display_), x, y, CurrentTime) == 0)
      return Status::failure(kPlacementRefused);
    XSync(display_, False);
    // With monitors of different sizes the root window has corners no monitor
    // shows; the server keeps the pointer on a monitor and moves it to the
    // nearest one. Read it back so that such a point is refused as well.
    if (position() != Position{x, y}) return Status::failure(kPlacementRefused);
    return Status::success();
  }

  void left_click() override {
    XTestFakeButtonEvent(display_, Button1, True, CurrentTime);
    XTestFakeButtonEvent(display_, Button1, False, CurrentTime);
    XSync(display_, False);
  }

  // The active monitors as RandR reports them; the root window as one
  // monitor when the server has no RandR 1.5.
  std::vector<Area> monitors() override {
    std::vector<Area> out;
    int event_base = 0, error_base = 0, major = 0, minor = 0;
    if (XRRQueryExtension(display_, &event_base, &error_base) != 0 &&
        XRRQueryVersion(display_, &major, &minor) != 0 && (major > 1 || minor >= 5)) {
      int count = 0;
      XRRMonitorInfo* found = XRRGetMonitors(display_, root(), True, &count);
      for (int i = 0; i < count; ++i)
        out.push_back({found[i].x, found[i].y, found[i].width, found[i].height});
      if (found != nullptr) XRRFreeMonitors(found);
    }
    if (out.empty()) {
      Window root_return = 0;
      int gx = 0, gy = 0;
      unsigned width = 0, height = 0, border = 0, depth = 0;
      if (XGetGeometry(display_, root(), &root_return, &gx, &gy, &width, &height, &border,
                       &depth) != 0)
        out.push_back({0, 0, static_cast<std::int32_t>(width), static_cast<std::int32_t>(height)});
    }
    return out;
  }

  std::optional<Position> position() override {
    Window root_return = 0, child = 0;
    int root_x = 0, root_y = 0, win_x = 0, win_y = 0;
    unsigned mask = 0;
    // False when the pointer is on another screen of a multi-screen display:
    // its coordinates would then belong to another root window.
    if (XQueryPointer(display_, root(), &root_return, &child, &root_x, &root_y, &win_x, &win_y,
                      &mask) == 0) {
      return std::nullopt;
    }
    return Position{root_x, root_y};
  }

 private:
  Window root() const { return DefaultRootWindow(display_); }

  Display* display_;
};

}  // namespace

std::unique_ptr<Pointer> open_system_pointer() {
  Display* display = XOpenDisplay(nullptr);
  if (display == nullptr) return nullptr;
  int event_base = 0, error_base = 0, major = 0, minor = 0;
  if (XTestQueryExtension(display, &event_base, &error_base, &major, &minor) == 0) {
    XCloseDisplay(display);
    return nullptr;
  }
  return std::make_unique<X11Pointer>(display);
}

}  // namespace quillet::pointer

#endif  // !_WIN32
