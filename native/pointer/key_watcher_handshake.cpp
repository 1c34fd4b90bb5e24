/*
 * Numbers each wish under one mutex, so a caller's wait ends once the watcher reports that number
 * or a higher one, or reports its own end.
 */
#include "pointer/key_watcher_handshake.hpp"

namespace quillet::pointer {

void KeyWatchHandshake::set_active(bool on, const std::function<void()>& wake,
                                   std::thread::id watcher) {
  std::unique_lock lock(mutex_);
  wanted_ = on;
  const std::uint64_t request = ++requested_;
  // Released before waking, because pending() takes the same mutex.
  lock.unlock();
  wake();
  if (std::this_thread::get_id() == watcher) return;  // from the callback
  lock.lock();
  // If requests 4 and 5 are recorded before the watcher looks, it sees only 5, and applied(5)
  // releases both callers.
  applied_cv_.wait(lock, [&] { return applied_ >= request || stopped_; });
}

void KeyWatchHandshake::request_stop() {
  std::lock_guard lock(mutex_);
  stop_ = true;
}

std::optional<KeyWatchHandshake::Wish> KeyWatchHandshake::pending() const {
  std::lock_guard lock(mutex_);
  if (stop_) return std::nullopt;
  return Wish{wanted_, requested_};
}

void KeyWatchHandshake::applied(std::uint64_t request) {
  std::lock_guard lock(mutex_);
  if (request > applied_) applied_ = request;
  applied_cv_.notify_all();
}

void KeyWatchHandshake::stopped() {
  std::lock_guard lock(mutex_);
  stopped_ = true;
  applied_cv_.notify_all();
}

bool KeyWatchHandshake::active() const {
  std::lock_guard lock(mutex_);
  return wanted_;
}

}  // namespace quillet::pointer
