#pragma once
// Watches Space and Escape pressed anywhere on the desktop while the
// calibration screen captures a position, and reports them as the events
// "calibration-confirm" (Space) and "calibration-cancel" (Escape).
//
// The keys are observed, never grabbed: the window that has the focus still
// receives them. No other key is looked at or kept. A held key counts once.
#include <functional>
#include <memory>
#include <string_view>

namespace quillet::pointer {

inline constexpr std::string_view kConfirmEvent = "calibration-confirm";
inline constexpr std::string_view kCancelEvent = "calibration-cancel";

class KeyWatcher {
 public:
  virtual ~KeyWatcher() = default;
  // Starts or stops observing. Inactive, nothing is observed at all (the
  // system is not asked for key events). Once set_active(false) has
  // returned, the callback is not invoked again until reactivation.
  virtual void set_active(bool on) = 0;
};

// The callback runs on the watcher's own thread and must return promptly;
// it may call set_active (which then takes effect without waiting).
using KeyEventSink = std::function<void(std::string_view event)>;

// Starts inactive. Null when the desktop offers no way to observe the keys
// (no display, no input extension).
std::unique_ptr<KeyWatcher> open_key_watcher(KeyEventSink emit);

}  // namespace quillet::pointer
