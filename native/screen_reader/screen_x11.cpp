// X11 capture: XGetImage on the root window, which spans every monitor.
#ifndef _WIN32

#include <cstdint>

#include "screen_reader/screen.hpp"

// After the project's headers: Xlib defines macros (Status, Bool, None).
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#undef Status

namespace quillet::screen_reader {
namespace {

// The channel of a pixel value under `mask`, as 0..255.
std::uint8_t channel(unsigned long pixel, unsigned long mask) {
  if (mask == 0) return 0;
  int shift = 0;
  while (((mask >> shift) & 1UL) == 0) ++shift;
  const unsigned long max = mask >> shift;
  return static_cast<std::uint8_t>(((pixel & mask) >> shift) * 255UL / max);
}

// A request the server refuses (the root shrank between the check and the
// capture) must not end the process, as Xlib's default handler would.
int ignore_error(Display*, XErrorEvent*) { return 0; }

class X11Screen final : public Screen {
 public:
  explicit X11Screen(Display* display) : display_(display) {}
  ~X11Screen() override { XCloseDisplay(display_); }
  X11Screen(const X11Screen&) = delete;
  X11Screen& operator=(const X11Screen&) = delete;

  Rect bounds() override {
    Window root_return = 0;
    int x = 0, y = 0;
    unsigned width = 0, height = 0, border = 0, depth = 0;
    if (XGetGeometry(display_, DefaultRootWindow(display_), &root_return, &x, &y, &width, &height,
                     &border, &depth) == 0)
      return {};
    return {0, 0, static_cast<int>(width), static_cast<int>(height)};
  }

  quillet::Result<Image> capture(const Rect& area) override {
    XSync(display_, False);
    auto* previous = XSetErrorHandler(ignore_error);
    XImage* shot = XGetImage(display_, DefaultRootWindow(display_), area.x, area.y,
                             static_cast<unsigned>(area.width), static_cast<unsigned>(area.height),
                             AllPlanes, ZPixmap);
    XSync(display_, False);
    XSetErrorHandler(previous);
    if (shot == nullptr) return quillet::Result<Image>::failure("the X server refused the capture");
    Image out(area.width, area.height);
    const bool fast = shot->bits_per_pixel == 32 && shot->red_mask == 0xff0000 &&
                      shot->green_mask == 0xff00 && shot->blue_mask == 0xff &&
                      shot->byte_order == LSBFirst;
    for (int y = 0; y < area.height; ++y) {
      for (int x = 0; x < area.width; ++x) {
        if (fast) {
          const auto* p = reinterpret_cast<const std::uint8_t*>(shot->data) +
                          std::size_t(y) * shot->bytes_per_line + std::size_t(x) * 4;
          out.at(x, y) = {p[2], p[1], p[0]};
        } else {
          const unsigned long pixel = XGetPixel(shot, x, y);
          out.at(x, y) = {channel(pixel, shot->red_mask), channel(pixel, shot->green_mask),
                          channel(pixel, shot->blue_mask)};
        }
      }
    }
    XDestroyImage(shot);
    return out;
  }

 private:
  Display* display_;
};

}  // namespace

std::unique_ptr<Screen> open_system_screen() {
  Display* display = XOpenDisplay(nullptr);
  if (display == nullptr) return nullptr;
  return std::make_unique<X11Screen>(display);
}

}  // namespace quillet::screen_reader

#endif  // !_WIN32
