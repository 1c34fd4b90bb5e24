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
#include <cstdint>
#include <future>
#include <thread>

#include "pointer/key_watcher.hpp"
#include "pointer/key_watcher_handshake.hpp"

namespace quillet::pointer {
namespace {

constexpr UINT kApplyMessage = WM_APP + 1;

class Win32KeyWatcher;
// A hook procedure carries no context; there is one watcher per process.
std::atomic<Win32KeyWatcher*> g_watcher{nullptr};

class Win32KeyWatcher final : public KeyWatcher {
 public:
  explicit Win32KeyWatcher(KeyEventSink emit) : emit_(std::move(emit)) {
    std::promise<DWORD> started;
    auto id = started.get_future();
    // The promise lives with the thread, which sets it once its queue exists.
    thread_ = std::thread([this, started = std::move(started)]() mutable { run(started); });
    thread_id_ = id.get();
  }

  ~Win32KeyWatcher() override {
    handshake_.request_stop();
    post();
    thread_.join();
    Win32KeyWatcher* self = this;
    g_watcher.compare_exchange_strong(self, nullptr);
  }

  Win32KeyWatcher(const Win32KeyWatcher&) = delete;
  Win32KeyWatcher& operator=(const Win32KeyWatcher&) = delete;

  void set_active(bool on) override {
    handshake_.set_active(
        on, [this] { post(); }, thread_.get_id());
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
  void post() { PostThreadMessageW(thread_id_, kApplyMessage, 0, 0); }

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
    if (!first || !handshake_.active()) return;
    emit_(name);
  }

  // Installs or removes the hook to match the latest request.
  bool apply_requests() {
    const auto wish = handshake_.pending();
    if (!wish) return false;
    if (wish->active && hook_ == nullptr) {
      space_down_ = escape_down_ = false;
      g_watcher.store(this);
      hook_ = SetWindowsHookExW(WH_KEYBOARD_LL, &Win32KeyWatcher::hook_proc,
                                GetModuleHandleW(nullptr), 0);
    } else if (!wish->active && hook_ != nullptr) {
      UnhookWindowsHookEx(hook_);
      hook_ = nullptr;
    }
    handshake_.applied(wish->request);
    return true;
  }

  void run(std::promise<DWORD>& started) {
    MSG msg;
    // Creates this thread's message queue before anyone posts to it.
    PeekMessageW(&msg, nullptr, WM_USER, WM_USER, PM_NOREMOVE);
    started.set_value(GetCurrentThreadId());
    while (GetMessageW(&msg, nullptr, 0, 0) > 0) {
      if (msg.message == kApplyMessage && !apply_requests()) break;
      TranslateMessage(&msg);
      DispatchMessageW(&msg);
    }
    if (hook_ != nullptr) UnhookWindowsHookEx(hook_);
    hook_ = nullptr;
    handshake_.stopped();
  }

  KeyEventSink emit_;
  HHOOK hook_ = nullptr;      // watcher thread only
  bool space_down_ = false;   // watcher thread only
  bool escape_down_ = false;  // watcher thread only

  KeyWatchHandshake handshake_;
  std::thread thread_;
  DWORD thread_id_ = 0;  // set before any call can post to it
};

}  // namespace

std::unique_ptr<KeyWatcher> open_key_watcher(KeyEventSink emit) {
  if (!emit) return nullptr;
  return std::make_unique<Win32KeyWatcher>(std::move(emit));
}

}  // namespace quillet::pointer

#endif  // _WIN32
