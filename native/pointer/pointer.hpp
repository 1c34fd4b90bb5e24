#pragma once
// The system pointer: place it, click its left button, read where it is.
//
// Coordinates are those of the desktop as the system's own cursor calls use
// them: on Windows the virtual screen spanning every monitor (negative left
// of or above the primary monitor); on X11 the root window, which spans every
// monitor of the screen and starts at (0, 0).
#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

#include "common/status.hpp"

namespace quillet::pointer {

struct Position {
  std::int32_t x = 0;
  std::int32_t y = 0;
  friend bool operator==(const Position&, const Position&) = default;
};

// A rectangle of the desktop, in its coordinates.
struct Area {
  std::int32_t x = 0;
  std::int32_t y = 0;
  std::int32_t width = 0;
  std::int32_t height = 0;
  bool contains(Position p) const {
    return p.x >= x && p.y >= y && std::int64_t{p.x} - x < width && std::int64_t{p.y} - y < height;
  }
};

class Pointer {
 public:
  virtual ~Pointer() = default;
  // Places the pointer at absolute desktop coordinates. Fails when the system
  // refuses, or when the point lies outside the desktop (the system would
  // park the pointer at the nearest edge and a click would land elsewhere).
  virtual Status move_to(std::int32_t x, std::int32_t y) = 0;
  // Left-button press immediately followed by its release, where the pointer
  // is. Whether the system delivers the click is not reported.
  virtual void left_click() = 0;
  // Empty when the system cannot report the position.
  virtual std::optional<Position> position() = 0;
  // The connected monitors, asked each time (monitors come and go); empty
  // when the system cannot say, and then only move_to's own checks apply.
  virtual std::vector<Area> monitors() = 0;
};

// The pointer of this desktop session, or null when there is none (no
// display, or no way to inject input into it).
std::unique_ptr<Pointer> open_system_pointer();

// Why a placement was refused, as the pointers of this desktop report it.
inline constexpr const char* kPlacementRefused =
    "the point is off the desktop or the system refused";

}  // namespace quillet::pointer
