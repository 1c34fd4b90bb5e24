// X11 key watcher: XInput2 raw key presses selected on the root window of a
// connection of its own, read by a thread that polls that connection and a
// wake-up pipe. Raw events are copies sent to observers; they neither grab
// the keyboard nor take the key from the focused window.
#ifndef _WIN32

#include <X11/Xlib.h>
#include <X11/extensions/XInput2.h>
#include <X11/keysym.h>
#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include <cerrno>
#include <thread>

#include "pointer/key_watcher.hpp"
#include "pointer/key_watcher_handshake.hpp"

namespace quillet::pointer {
namespace {

class X11KeyWatcher final : public KeyWatcher {
 public:
  X11KeyWatcher(Display* display, int xi_opcode, const int wake[2], KeyEventSink emit)
      : display_(display),
        xi_opcode_(xi_opcode),
        wake_read_(wake[0]),
        wake_write_(wake[1]),
        emit_(std::move(emit)) {
    map_keys();
    thread_ = std::thread([this] { run(); });
  }

  ~X11KeyWatcher() override {
    handshake_.request_stop();
    wake();
    thread_.join();
    XCloseDisplay(display_);
    close(wake_read_);
    close(wake_write_);
  }

  X11KeyWatcher(const X11KeyWatcher&) = delete;
  X11KeyWatcher& operator=(const X11KeyWatcher&) = delete;

  void set_active(bool on) override {
    // The selection is in force (or lifted) on the server when this returns,
    // and no callback is still running for an event from before.
    handshake_.set_active(
        on, [this] { wake(); }, thread_.get_id());
  }

 private:
  void wake() {
    const char byte = 1;
    // A full pipe already holds a pending wake-up.
    while (write(wake_write_, &byte, 1) < 0 && errno == EINTR) {
    }
  }

  void map_keys() {
    space_ = XKeysymToKeycode(display_, XK_space);
    escape_ = XKeysymToKeycode(display_, XK_Escape);
  }

  void select(bool on) {
    unsigned char mask_bits[XIMaskLen(XI_LASTEVENT)] = {};
    if (on) XISetMask(mask_bits, XI_RawKeyPress);
    XIEventMask mask{};
    mask.deviceid = XIAllMasterDevices;
    mask.mask_len = sizeof(mask_bits);
    mask.mask = mask_bits;
    XISelectEvents(display_, DefaultRootWindow(display_), &mask, 1);
    XSync(display_, False);
  }

  // Applies the latest set_active request; false once asked to stop.
  bool apply_requests() {
    char buffer[64];
    while (read(wake_read_, buffer, sizeof buffer) > 0) {
    }
    const auto wish = handshake_.pending();
    if (!wish) return false;
    if (wish->active != selected_) {
      select(wish->active);
      selected_ = wish->active;
    }
    handshake_.applied(wish->request);
    return true;
  }

  void handle(XEvent& event) {
    if (event.type == MappingNotify) {
      XRefreshKeyboardMapping(&event.xmapping);
      map_keys();
      return;
    }
    if (event.type != GenericEvent || event.xcookie.extension != xi_opcode_) return;
    if (XGetEventData(display_, &event.xcookie) == 0) return;
    std::string_view name;
    if (event.xcookie.evtype == XI_RawKeyPress) {
      const auto* raw = static_cast<const XIRawEvent*>(event.xcookie.data);
      if ((raw->flags & XIKeyRepeat) == 0) {
        if (raw->detail == space_)
          name = kConfirmEvent;
        else if (raw->detail == escape_)
          name = kCancelEvent;
      }
    }
    XFreeEventData(display_, &event.xcookie);
    // Not when deactivated while the event was under way.
    if (name.empty() || !handshake_.active()) return;
    emit_(name);
  }

  void run() {
    pollfd fds[2] = {{ConnectionNumber(display_), POLLIN, 0}, {wake_read_, POLLIN, 0}};
    for (;;) {
      while (XPending(display_) > 0) {
        XEvent event;
        XNextEvent(display_, &event);
        handle(event);
      }
      if (poll(fds, 2, -1) < 0) {
        if (errno == EINTR) continue;
        break;
      }
      if ((fds[1].revents & POLLIN) != 0 && !apply_requests()) break;
      if ((fds[0].revents & (POLLERR | POLLHUP)) != 0) break;
    }
    handshake_.stopped();
  }

  Display* display_;
  int xi_opcode_;
  int wake_read_;
  int wake_write_;
  KeyEventSink emit_;
  KeyCode space_ = 0;
  KeyCode escape_ = 0;
  bool selected_ = false;  // watcher thread only

  KeyWatchHandshake handshake_;
  std::thread thread_;
};

}  // namespace

std::unique_ptr<KeyWatcher> open_key_watcher(KeyEventSink emit) {
  if (!emit) return nullptr;
  Display* display = XOpenDisplay(nullptr);
  if (display == nullptr) return nullptr;
  int opcode = 0, event_base = 0, error_base = 0;
  int major = 2, minor = 2;  // raw events reach every client from 2.1 on
  if (XQueryExtension(display, "XInputExtension", &opcode, &event_base, &error_base) == 0 ||
      XIQueryVersion(display, &major, &minor) != Success || major < 2 ||
      (major == 2 && minor < 1)) {
    XCloseDisplay(display);
    return nullptr;
  }
  int wake[2];
  if (pipe2(wake, O_CLOEXEC | O_NONBLOCK) != 0) {
    XCloseDisplay(display);
    return nullptr;
  }
  return std::make_unique<X11KeyWatcher>(display, opcode, wake, std::move(emit));
}

}  // namespace quillet::pointer

#endif  // !_WIN32
