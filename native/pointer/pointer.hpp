#pragma once
// The system pointer: place it, click its left button, read where it is.
#include <cstdint>
#include <memory>
#include <optional>

namespace quillet::pointer {

struct Position {
  std::int32_t x = 0;
  std::int32_t y = 0;
};

class Pointer {
 public:
  virtual ~Pointer() = default;
  // Places the pointer at absolute desktop coordinates; false when refused.
  virtual bool move_to(std::int32_t x, std::int32_t y) = 0;
  // Left-button press immediately followed by its release, where the pointer is.
  virtual void left_click() = 0;
  // Empty when the system cannot report the position.
  virtual std::optional<Position> position() = 0;
};

// The pointer of this desktop session, or null when there is none (no
// display).
std::unique_ptr<Pointer> open_system_pointer();

}  // namespace quillet::pointer
