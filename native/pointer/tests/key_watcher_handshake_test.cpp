// The hand-over between set_active and a key watcher's thread, with a
// watcher thread of the test's own standing in for the system's.
#include "pointer/key_watcher_handshake.hpp"

#include <gtest/gtest.h>

#include <condition_variable>
#include <mutex>
#include <thread>
#include <vector>

namespace quillet::pointer {
namespace {

// A watcher thread that applies each wish when woken, keeping a log of what
// was in force; `on_apply` runs on that thread after each wish is applied.
class FakeWatcher {
 public:
  explicit FakeWatcher(KeyWatchHandshake& handshake, std::function<void(bool)> on_apply = {})
      : handshake_(handshake), on_apply_(std::move(on_apply)), thread_([this] { run(); }) {}
  ~FakeWatcher() {
    handshake_.request_stop();
    wake();
    thread_.join();
  }
  void wake() {
    std::lock_guard lock(mutex_);
    ++wakes_;
    cv_.notify_all();
  }
  std::vector<bool> in_force() {
    std::lock_guard lock(mutex_);
    return in_force_;
  }
  std::thread::id id() const { return thread_.get_id(); }

 private:
  void run() {
    int seen = 0;
    for (;;) {
      {
        std::unique_lock lock(mutex_);
        cv_.wait(lock, [&] { return wakes_ > seen; });
        seen = wakes_;
      }
      const auto wish = handshake_.pending();
      if (!wish) break;
      {
        std::lock_guard lock(mutex_);
        in_force_.push_back(wish->active);
      }
      handshake_.applied(wish->request);
      if (on_apply_) on_apply_(wish->active);
    }
    handshake_.stopped();
  }

  KeyWatchHandshake& handshake_;
  std::function<void(bool)> on_apply_;
  std::mutex mutex_;
  std::condition_variable cv_;
  int wakes_ = 0;
  std::vector<bool> in_force_;
  std::thread thread_;
};

TEST(KeyWatchHandshake, SetActiveReturnsOnceTheWatcherHasAppliedIt) {
  KeyWatchHandshake handshake;
  FakeWatcher watcher(handshake);
  EXPECT_FALSE(handshake.active());
  for (const bool on : {true, false, true}) {
    handshake.set_active(
        on, [&] { watcher.wake(); }, watcher.id());
    // Applied before the call returned, not merely asked for.
    ASSERT_FALSE(watcher.in_force().empty());
    EXPECT_EQ(watcher.in_force().back(), on);
    EXPECT_EQ(handshake.active(), on);
  }
}

TEST(KeyWatchHandshake, KeysStopAtOnceAndTheCallbackCanSwitchWithoutWaiting) {
  KeyWatchHandshake handshake;
  FakeWatcher* self = nullptr;
  bool switched_inside = false;
  // Like a key callback that turns the watcher off: it runs on the watcher's
  // thread, which must not wait for itself.
  FakeWatcher watcher(handshake, [&](bool active) {
    if (!active || switched_inside) return;
    switched_inside = true;
    handshake.set_active(
        false, [&] { self->wake(); }, self->id());
    EXPECT_FALSE(handshake.active());  // keys are no longer passed on
  });
  self = &watcher;
  handshake.set_active(
      true, [&] { watcher.wake(); }, watcher.id());
  // The switch from inside is applied in its turn.
  handshake.set_active(
      false, [&] { watcher.wake(); }, watcher.id());
  EXPECT_TRUE(switched_inside);
  EXPECT_EQ(watcher.in_force().back(), false);
}

TEST(KeyWatchHandshake, NobodyWaitsForAStoppedWatcher) {
  KeyWatchHandshake handshake;
  {
    FakeWatcher watcher(handshake);
    handshake.set_active(
        true, [&] { watcher.wake(); }, watcher.id());
  }
  EXPECT_FALSE(handshake.pending().has_value());
  // Nothing will apply this any more: it returns instead of hanging.
  handshake.set_active(
      false, [] {}, std::thread::id());
  EXPECT_FALSE(handshake.active());
}

}  // namespace
}  // namespace quillet::pointer
