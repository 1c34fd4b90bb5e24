#pragma once
// The hand-over between the callers of KeyWatcher::set_active and the
// watcher's own thread, the same on every system: a caller records what it
// wants, wakes the thread and waits until the thread has applied it (or has
// stopped); the thread picks up the latest wish, applies it to the system and
// says so. Key events are passed on only while the latest wish is "active",
// so that none arrives once set_active(false) has returned.
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <optional>
#include <thread>

namespace quillet::pointer {

class KeyWatchHandshake {
 public:
  // Caller side. Records `on`, runs `wake` (which makes the watcher thread
  // call pending()), and waits until the thread has applied it, unless
  // called from the watcher thread itself (a key callback), which cannot
  // wait for itself: there the change takes effect without waiting.
  void set_active(bool on, const std::function<void()>& wake, std::thread::id watcher);
  // Caller side: asks the watcher thread to stop; pending() answers nothing
  // from then on.
  void request_stop();

  // Watcher side.
  struct Wish {
    bool active;
    std::uint64_t request;
  };
  // The latest wish; none once asked to stop.
  std::optional<Wish> pending() const;
  // The wish numbered `request` (and every earlier one) is in force.
  void applied(std::uint64_t request);
  // The thread has ended: no caller waits for it any more.
  void stopped();
  // Whether a key seen now may be passed on.
  bool active() const;

 private:
  mutable std::mutex mutex_;
  std::condition_variable applied_cv_;
  bool wanted_ = false;
  bool stop_ = false;
  bool stopped_ = false;
  std::uint64_t requested_ = 0;
  std::uint64_t applied_ = 0;
};

}  // namespace quillet::pointer
