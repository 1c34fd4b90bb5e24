// Windows key watcher: a low-level keyboard hook installed, while active, by
// a thread of its own that pumps the messages the hook needs. The hook only
// looks: every key is passed on with CallNextHookEx.
#ifdef _WIN32

#ifndef NOMINMAX
#define NOMINMAX
#endif
#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#include <windows.h>

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <thread>

#include "pointer/key_watcher.hpp"

namespace quillet::pointer {
namespace {

constexpr UINT kApplyMessage = WM_APP + 1;

class Win32KeyWatcher;
// A hook procedure carries no context; there is one watcher per process.
std::atomic<Win32KeyWatcher*> g_watcher{nullptr};

class Win32KeyWatcher final : public KeyWatcher {
 public:
  explicit Win32KeyWatcher(KeyEventSink emit) : emit_(std::move(emit)) {
    thread_ = std::thread([this] { run(); });
    std::unique_lock lock(mutex_);
    cv_.wait(lock, [&] { return thread_id_ != 0 || stopped_; });
  }

  ~Win32KeyWatcher() override {
    {
      std::lock_guard lock(mutex_);
      quit_ = true;
    }
    post();
    thread_.join();
    Win32KeyWatcher* self = this;
    g_watcher.compare_exchange_strong(self, nullptr);
  }

  Win32KeyWatcher(const Win32KeyWatcher&) = delete;
  Win32KeyWatcher& operator=(const Win32KeyWatcher&) = delete;

  void set_active(bool on) override {
    std::unique_lock lock(mutex_);
    wanted_ = on;
    const std::uint64_t request = ++requested_;
    lock.unlock();
    post();
    if (std::this_thread::get_id() == thread_.get_id()) return;  // from the callback
    lock.lock();
    cv_.wait(lock, [&] { return applied_ >= request || stopped_; });
  }

  static LRESULT CALLBACK hook_proc(int code, WPARAM message, LPARAM data) {
    if (code == HC_ACTION) {
      if (Win32KeyWatcher* self = g_watcher.load()) {
        self->observe(message, *reinterpret_cast<const KBDLLHOOKSTRUCT*>(data));
      }
    }
    return CallNextHookEx(nullptr, code, message, data);
  }

 private:
  void post() {
    DWORD id = 0;
    {
      std::lock_guard lock(mutex_);
      id = thread_id_;
    }
    if (id != 0) PostThreadMessageW(id, kApplyMessage, 0, 0);
  }

  void observe(WPARAM message, const KBDLLHOOKSTRUCT& key) {
    const bool down = message == WM_KEYDOWN || message == WM_SYSKEYDOWN;
    bool* held = nullptr;
    std::string_view name;
    if (key.vkCode == VK_SPACE) {
      held = &space_down_;
      name = kConfirmEvent;
    } else if (key.vkCode == VK_ESCAPE) {
      held = &escape_down_;
      name = kCancelEvent;
    } else {
      return;
    }
    // Auto-repeat sends further key-downs without a key-up in between.
    const bool first = down && !*held;
    *held = down;
    if (!first) return;
    {
      std::lock_guard lock(mutex_);
      if (!wanted_) return;
    }
    emit_(name);
  }

  // Installs or removes the hook to match the latest request.
  bool apply_requests() {
    std::unique_lock lock(mutex_);
    if (quit_) return false;
    const bool wanted = wanted_;
    const std::uint64_t request = requested_;
    lock.unlock();
    if (wanted && hook_ == nullptr) {
      space_down_ = escape_down_ = false;
      g_watcher.store(this);
      hook_ = SetWindowsHookExW(WH_KEYBOARD_LL, &Win32KeyWatcher::hook_proc,
                                GetModuleHandleW(nullptr), 0);
    } else if (!wanted && hook_ != nullptr) {
      UnhookWindowsHookEx(hook_);
      hook_ = nullptr;
    }
    lock.lock();
    applied_ = request;
    cv_.notify_all();
    return true;
  }

  void run() {
    MSG msg;
    // Creates this thread's message queue before anyone posts to it.
    PeekMessageW(&msg, nullptr, WM_USER, WM_USER, PM_NOREMOVE);
    {
      std::lock_guard lock(mutex_);
      thread_id_ = GetCurrentThreadId();
      cv_.notify_all();
    }
    while (GetMessageW(&msg, nullptr, 0, 0) > 0) {
      if (msg.message == kApplyMessage && !apply_requests()) break;
      TranslateMessage(&msg);
      DispatchMessageW(&msg);
    }
    if (hook_ != nullptr) UnhookWindowsHookEx(hook_);
    hook_ = nullptr;
    std::lock_guard lock(mutex_);
    stopped_ = true;
    cv_.notify_all();
  }

  KeyEventSink emit_;
  HHOOK hook_ = nullptr;      // watcher thread only
  bool space_down_ = false;   // watcher thread only
  bool escape_down_ = false;  // watcher thread only

  std::mutex mutex_;
  std::condition_variable cv_;
  DWORD thread_id_ = 0;
  bool wanted_ = false;
  bool quit_ = false;
  bool stopped_ = false;
  std::uint64_t requested_ = 0;
  std::uint64_t applied_ = 0;

  std::thread thread_;
};

}  // namespace

std::unique_ptr<KeyWatcher> open_key_watcher(KeyEventSink emit) {
  if (!emit) return nullptr;
  return std::make_unique<Win32KeyWatcher>(std::move(emit));
}

}  // namespace quillet::pointer

#endif  // _WIN32
