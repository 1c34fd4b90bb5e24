#pragma once
// The desktop's pixels: its extent and a copy of a rectangle of it.
//
// Coordinates are those of the pointer commands: the X11 root window (every
// monitor, from (0, 0)); on Windows the virtual screen (negative left of or
// above the primary monitor), in physical pixels.
#include <memory>

#include "common/status.hpp"
#include "screen_reader/image.hpp"

namespace quillet::screen_reader {

struct Rect {
  int x = 0;
  int y = 0;
  int width = 0;
  int height = 0;
};

class Screen {
 public:
  virtual ~Screen() = default;
  // The rectangle every capture must lie in, read afresh (monitors come and go).
  virtual Rect bounds() = 0;
  // A copy of `area`, which lies inside bounds(); a failure says why.
  virtual Result<Image> capture(const Rect& area) = 0;
};

// The screen of this desktop session, or null without a display.
std::unique_ptr<Screen> open_system_screen();

}  // namespace quillet::screen_reader
