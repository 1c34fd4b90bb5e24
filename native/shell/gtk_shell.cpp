// GTK 3 + WebKitGTK 4.1 backend of the window shell.
//
// The interface is served from the custom scheme "quillet://app/" out of the
// compiled-in assets; the page reaches native commands through a script
// message handler that replies to the calling promise.
#include <gtk/gtk.h>
#include <libsoup/soup.h>
#include <sys/stat.h>
#include <unistd.h>
#include <webkit2/webkit2.h>

#include <cmath>
#include <cstdlib>
#include <iostream>
#include <memory>
#include <random>
#include <string>

#include "assets/assets.hpp"
#include "shell/page_host.hpp"
#include "shell/shell.hpp"

namespace quillet::shell {
namespace {

constexpr const char* kScheme = "quillet";
constexpr const char* kOrigin = "quillet://app";
// The signal name in build() ends in this same word and has to change with it, or calls from the
// page would no longer arrive.
constexpr const char* kMessageHandler = "quillet";

using page::kCloseGraceMs;
using page::kPageCloseScript;

// Unset, empty and "0" count as off; any other value, even "false", counts as on.
bool env_flag(const char* name) {
  const char* v = std::getenv(name);
  return v != nullptr && *v != '\0' && std::string(v) != "0";
}

// The key the page sends with every command call (its field "key"). It is
// given only to the top frame of each page load, and only calls carrying it
// while the window shows the app's own origin are answered: a frame of other
// content, which cannot read the top frame's globals, gets no answer.
constexpr const char* kBridgeKeyField = "key";
constexpr const char* kBridgeKeyGlobal = "__quilletBridgeKey";

// Eight 32-bit words, each written as eight hex digits from its lowest four bits up, make 64
// characters. As only hex digits occur, the key can stand between quotes in a script without
// escaping.
std::string random_key() {
  std::random_device device;
  std::string out;
  static const char* kHex = "0123456789abcdef";
  for (int i = 0; i < 8; ++i) {
    const unsigned word = device();
    for (int shift = 0; shift < 32; shift += 4) out += kHex[(word >> shift) & 0xf];
  }
  return out;
}

// Must run before the first page is loaded, since the script only reaches documents that start
// afterwards. It runs ahead of the page's own scripts, and the property can be neither overwritten
// nor redefined by them.
void add_bridge_key(WebKitUserContentManager* content, const std::string& key) {
  const std::string source = std::string("Object.defineProperty(window, '") + kBridgeKeyGlobal +
                             "', {value: '" + key +
                             "', writable: false, enumerable: false, configurable: false});";
  WebKitUserScript* script =
      webkit_user_script_new(source.c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                             WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr, nullptr);
  webkit_user_content_manager_add_script(content, script);
  // The content manager holds its own reference to the script.
  webkit_user_script_unref(script);
}

#if QUILLET_TEST_HOOKS
// QUILLET_TEST_SCRIPT names a script file run at the start of every page load
// of the window, before the interface's own scripts (the app tests use it to
// prepare local storage and drive the page). Unset in normal use; not built
// into the packages (QUILLET_TEST_HOOKS off).
void add_test_script(WebKitUserContentManager* content) {
  const auto source = page::test_script();
  if (!source) return;
  WebKitUserScript* script =
      webkit_user_script_new(source->c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                             WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr, nullptr);
  webkit_user_content_manager_add_script(content, script);
  webkit_user_script_unref(script);
}
#endif

// Created, built, shown and then run by the GTK main loop, in that order. The signal handlers get
// this object as a bare pointer, so it has to outlive the loop, as run_shell arranges.
class GtkWindowShell final : public Window {
 public:
  GtkWindowShell(const ShellConfig& config, ShellHooks hooks)
      : config_(config), hooks_(std::move(hooks)) {}

  Status build();
  void show();

  const std::string& label() const override { return config_.window.label; }

  // GDK counts in logical pixels; the result is in device pixels, the unit that move_outer and
  // resize_outer take. At scale 2 a frame of 380 x 520 at (100, 50) becomes 760 x 1040 at (200,
  // 100). There is no result until the window has its GDK window.
  std::optional<Rect> outer_rect() const override {
    GdkWindow* gdk = gtk_widget_get_window(window_);
    if (gdk == nullptr) return std::nullopt;
    GdkRectangle frame{};
    gdk_window_get_frame_extents(gdk, &frame);
    const int scale = gdk_window_get_scale_factor(gdk);
    if (frame.width <= 0 || frame.height <= 0) return std::nullopt;
    return Rect{frame.x * scale, frame.y * scale, static_cast<std::uint32_t>(frame.width * scale),
                static_cast<std::uint32_t>(frame.height * scale)};
  }

  // In device pixels like outer_rect, so that saved placements can be compared with it. Monitors
  // that report an empty area are left out, and the list may be empty.
  std::vector<Rect> work_areas() const override {
    std::vector<Rect> out;
    GdkDisplay* display = gtk_widget_get_display(window_);
    for (int i = 0; display != nullptr && i < gdk_display_get_n_monitors(display); ++i) {
      GdkMonitor* monitor = gdk_display_get_monitor(display, i);
      GdkRectangle area{};
      gdk_monitor_get_workarea(monitor, &area);
      const int scale = std::max(1, gdk_monitor_get_scale_factor(monitor));
      if (area.width <= 0 || area.height <= 0) continue;
      out.push_back(Rect{area.x * scale, area.y * scale,
                         static_cast<std::uint32_t>(area.width * scale),
                         static_cast<std::uint32_t>(area.height * scale)});
    }
    return out;
  }

  // The division drops a remainder: at scale 2, x = 201 is asked for as 100. Success means that
  // the request was made, as the window manager has the last word on the place.
  Status move_outer(std::int32_t x, std::int32_t y) override {
    const int scale = scale_factor();
    // With the default north-west gravity this places the frame's corner.
    gtk_window_set_position(GTK_WINDOW(window_), GTK_WIN_POS_NONE);
    gtk_window_move(GTK_WINDOW(window_), x / scale, y / scale);
    return Status::success();
  }

  Status resize_outer(std::uint32_t width, std::uint32_t height) override {
    // The saved size is the outer one. Until the window manager has framed
    // the window the frame size is unknown: size the client area now and
    // take the frame off once it is known, so that the window keeps exactly
    // its size from one start to the next.
    const int scale = scale_factor();
    // Kept in logical pixels, as apply_inner_size and correct_for_frame expect: 760 x 1040 at
    // scale 2 is stored as 380 x 520.
    pending_outer_ =
        Rect{0, 0, width / static_cast<unsigned>(scale), height / static_cast<unsigned>(scale)};
    apply_inner_size(static_cast<int>(pending_outer_->width),
                     static_cast<int>(pending_outer_->height));
    // During start-up the window is not mapped yet, and the correction waits for a configure
    // event.
    if (gtk_widget_get_mapped(window_)) correct_for_frame();
    return Status::success();
  }

  Status set_always_on_top(bool value) override {
    if (window_ == nullptr) return Status::failure("the window is not available");
    gtk_window_set_keep_above(GTK_WINDOW(window_), value ? TRUE : FALSE);
    return Status::success();
  }

  // Nobody waits for the script: no callback is given, so an error it throws in the page is not
  // reported here.
  void emit(std::string_view event, const Json& payload) override {
    const std::string script = page::event_script(event, payload);
    webkit_web_view_evaluate_javascript(view_, script.c_str(), static_cast<gssize>(script.size()),
                                        nullptr, nullptr, nullptr, nullptr, nullptr);
  }

  // Runs the text as the body of an async function in the page and calls done once, later, from
  // the main loop. If the function returns a promise, that is when the promise settles. A failure
  // or exception in the page arrives as a failed result.
  void call_page_function(std::string_view body,
                          std::function<void(Result<std::string>)> done) override {
    const std::string script(body);
    // The C callback can carry only one pointer, so the function is moved to the heap and the
    // callback takes ownership of it.
    auto* callback = new std::function<void(Result<std::string>)>(std::move(done));
    webkit_web_view_call_async_javascript_function(
        view_, script.c_str(), static_cast<gssize>(script.size()), nullptr, nullptr, nullptr,
        nullptr,
        [](GObject* source, GAsyncResult* result, gpointer data) {
          // Taking ownership first frees the function on both ways out, with or without a value.
          std::unique_ptr<std::function<void(Result<std::string>)>> done(
              static_cast<std::function<void(Result<std::string>)>*>(data));
          GError* error = nullptr;
          JSCValue* value = webkit_web_view_call_async_javascript_function_finish(
              WEBKIT_WEB_VIEW(source), result, &error);
          if (value == nullptr) {
            const std::string reason = error != nullptr ? error->message : "no result";
            if (error != nullptr) g_error_free(error);
            if (*done) (*done)(Result<std::string>::failure(reason));
            return;
          }
          // Converts whatever the page returned, so a function that returns nothing gives the text
          // "undefined".
          char* text = jsc_value_to_string(value);
          std::string answer = text != nullptr ? text : "";
          g_free(text);
          g_object_unref(value);
          if (*done) (*done)(std::move(answer));
        },
        callback);
  }

 private:
  // At least 1, since callers divide by it. Before the window is realized there is no GDK window
  // to ask, and the widget's own value is used.
  int scale_factor() const {
    GdkWindow* gdk = window_ != nullptr ? gtk_widget_get_window(window_) : nullptr;
    if (gdk != nullptr) return std::max(1, gdk_window_get_scale_factor(gdk));
    return std::max(1, gtk_widget_get_scale_factor(window_));
  }

  // Sizes below the configured minimum are raised to it. A default size counts only until the
  // window is first shown, and from realization on a resize is needed, hence the two calls.
  void apply_inner_size(int width, int height) {
    width = std::max(width, config_.window.min_width);
    height = std::max(height, config_.window.min_height);
    if (gtk_widget_get_realized(window_))
      gtk_window_resize(GTK_WINDOW(window_), width, height);
    else
      gtk_window_set_default_size(GTK_WINDOW(window_), width, height);
  }

  // Once framed: inner = saved outer - frame.
  void correct_for_frame() {
    if (!pending_outer_) return;
    GdkWindow* gdk = gtk_widget_get_window(window_);
    if (gdk == nullptr) return;
    GdkRectangle frame{};
    gdk_window_get_frame_extents(gdk, &frame);
    const int inner_w = gdk_window_get_width(gdk);
    const int inner_h = gdk_window_get_height(gdk);
    // The frame's share of the size. A frame of 390 x 560 around a client area of 380 x 520 gives
    // 10 and 40, so a saved outer size of 390 x 560 asks for 380 x 520 inside.
    const int deco_w = frame.width - inner_w;
    const int deco_h = frame.height - inner_h;
    if (deco_w <= 0 && deco_h <= 0) return;  // not framed yet (or never: no window manager)
    const auto target = *pending_outer_;
    // Cleared before the resize, which brings further configure events back to this method. With
    // the value still set, they would repeat the correction and undo any later resize by the user.
    pending_outer_.reset();
    apply_inner_size(static_cast<int>(target.width) - deco_w,
                     static_cast<int>(target.height) - deco_h);
  }

  static gboolean on_configure(GtkWidget*, GdkEvent*, gpointer self) {
    static_cast<GtkWindowShell*>(self)->correct_for_frame();
    // Lets GTK go on with its own handling of the event.
    return FALSE;
  }

  // A close request: the placement is recorded at once, then the page is
  // given up to kCloseGraceMs to write its session summary and pending entries
  // (a destroyed web view gives it no unload notification), and the window
  // goes. The close is never cancelled; further requests meanwhile change
  // nothing.
  static gboolean on_delete(GtkWidget*, GdkEvent*, gpointer self) {
    auto* shell = static_cast<GtkWindowShell*>(self);
    // TRUE stops GTK's default answer to a close request, which is to destroy the window at once.
    if (shell->closing_) return TRUE;
    shell->closing_ = true;
    if (shell->hooks_.close_requested) shell->hooks_.close_requested(*shell);
    // Whichever comes first, this timer or the page's answer, ends in finish_close.
    shell->close_timer_ = g_timeout_add(
        kCloseGraceMs,
        [](gpointer data) -> gboolean {
          auto* s = static_cast<GtkWindowShell*>(data);
          // Returning G_SOURCE_REMOVE already ends this timer. The zero keeps finish_close from
          // removing the same source again.
          s->close_timer_ = 0;
          std::cerr << "[shell] the page did not finish closing in time" << std::endl;
          s->finish_close();
          return G_SOURCE_REMOVE;
        },
        shell);
    shell->call_page_function(kPageCloseScript, [shell](const Result<std::string>& done) {
      // A failed script closes the window just the same; only the message differs.
      if (!done.ok())
        std::cerr << "[shell] the page's closing work failed: " << done.error() << std::endl;
      shell->finish_close();
    });
    return TRUE;
  }

  // Both the timer and the page's answer lead here, and the first one closes the window.
  // Destroying it emits "destroy", on_destroy then quits the main loop, and run_shell returns.
  void finish_close() {
    if (closed_) return;
    closed_ = true;
    if (close_timer_ != 0) g_source_remove(close_timer_);
    close_timer_ = 0;
    gtk_widget_destroy(window_);
  }

  static void on_destroy(GtkWidget*, gpointer) { gtk_main_quit(); }

  bool from_own_page(JSCValue* message) const;
  static void serve_asset(WebKitURISchemeRequest* request, gpointer);
  static gboolean on_script_message(WebKitUserContentManager*, JSCValue* message,
                                    WebKitScriptMessageReply* reply, gpointer self);
  static gboolean on_decide_policy(WebKitWebView*, WebKitPolicyDecision* decision,
                                   WebKitPolicyDecisionType type, gpointer);
  static void on_uri_changed(GObject*, GParamSpec*, gpointer self);
  static void on_download_started(WebKitWebContext*, WebKitDownload* download, gpointer self);
  static gboolean on_decide_destination(WebKitDownload* download, gchar* suggested, gpointer self);
  static void on_download_failed(WebKitDownload* download, GError* error, gpointer self);
  static void on_download_finished(WebKitDownload* download, gpointer self);
  static void on_load_changed(WebKitWebView*, WebKitLoadEvent event, gpointer self);
  static void on_process_gone(WebKitWebView*, WebKitWebProcessTerminationReason, gpointer self);

  ShellConfig config_;
  ShellHooks hooks_;
  GtkWidget* window_ = nullptr;
  WebKitWebView* view_ = nullptr;
  // The outer size asked for, held until the frame is known; empty at all other times.
  std::optional<Rect> pending_outer_;
  // The path last given to location_changed. It is emptied when a new page commits or the web
  // process ends, so that the next path is reported even if it is the same.
  std::string last_path_;
  // Made with the object and kept for its lifetime, so a reload gets the same key.
  std::string bridge_key_ = random_key();
  // Set by the first close request, while closed_ is set when the window is really destroyed;
  // between the two the page is finishing its work.
  bool closing_ = false;
  bool closed_ = false;
  // Zero when no timer is running.
  guint close_timer_ = 0;
};

void GtkWindowShell::serve_asset(WebKitURISchemeRequest* request, gpointer) {
  const char* path = webkit_uri_scheme_request_get_path(request);
  auto served = page::serve_asset(path != nullptr ? path : "/");
  // Every status other than 200 reaches the page as the same "not found" load error.
  if (served.status != 200) {
    GError* error = g_error_new_literal(G_IO_ERROR, G_IO_ERROR_NOT_FOUND, "not found");
    webkit_uri_scheme_request_finish_error(request, error);
    g_error_free(error);
    return;
  }
  // The body is not copied again: the GBytes below points into this string and deletes it when its
  // last user lets go.
  auto* text = new std::string(std::move(served.body));
  const auto size = text->size();
  GBytes* bytes = g_bytes_new_with_free_func(
      text->data(), size, [](gpointer p) { delete static_cast<std::string*>(p); }, text);
  GInputStream* stream = g_memory_input_stream_new_from_bytes(bytes);
  // The stream keeps its own reference, so the data lives until WebKit has read it.
  g_bytes_unref(bytes);
  WebKitURISchemeResponse* response =
      webkit_uri_scheme_response_new(stream, static_cast<gint64>(size));
  webkit_uri_scheme_response_set_status(response, 200, nullptr);
  webkit_uri_scheme_response_set_content_type(response, served.media_type.c_str());
  SoupMessageHeaders* headers = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
  for (const auto& [name, value] : served.headers) {
    // libsoup sets the content type from the bare media type below.
    if (name != "Content-Type") soup_message_headers_append(headers, name.c_str(), value.c_str());
  }
  soup_message_headers_set_content_type(headers, served.media_type.c_str(), nullptr);
  webkit_uri_scheme_response_set_http_headers(response, headers);  // takes ownership
  webkit_uri_scheme_request_finish_with_response(request, response);
  g_object_unref(response);
  g_object_unref(stream);
}

// Whether a call comes from the top frame of the app's own page: the window
// shows the app's origin and the call carries this run's key (which the call
// then loses, so that commands never see it).
bool GtkWindowShell::from_own_page(JSCValue* message) const {
  const char* uri = webkit_web_view_get_uri(view_);
  const std::string shown = uri != nullptr ? uri : "";
  // The slash after the origin is part of the check, so the origin has to match as a whole and not
  // just as the start of a longer name.
  if (shown.rfind(std::string(kOrigin) + "/", 0) != 0) return false;
  if (!jsc_value_is_object(message)) return false;
  JSCValue* given = jsc_value_object_get_property(message, kBridgeKeyField);
  bool same = false;
  // A key of another type is refused without being converted to text.
  if (given != nullptr && jsc_value_is_string(given)) {
    char* text = jsc_value_to_string(given);
    same = text != nullptr && bridge_key_ == text;
    g_free(text);
  }
  if (given != nullptr) g_object_unref(given);
  if (same) jsc_value_object_delete_property(message, kBridgeKeyField);
  return same;
}

gboolean GtkWindowShell::on_script_message(WebKitUserContentManager*, JSCValue* message,
                                           WebKitScriptMessageReply* reply, gpointer self) {
  auto* shell = static_cast<GtkWindowShell*>(self);
  std::string envelope;
  // A refused call is answered too, with an error envelope, so that the promise in the page
  // settles instead of waiting for ever.
  if (!shell->from_own_page(message)) {
    envelope = R"({"error":"command refused: not called by the app's own page"})";
  } else {
    char* json = jsc_value_to_json(message, 0);
    // A message with no JSON form is passed on as null, and the command handler decides what to
    // answer.
    std::string request = json != nullptr ? json : "null";
    g_free(json);
    // Runs on the UI thread and is waited for: the window handles nothing else until the command
    // returns.
    envelope = shell->hooks_.invoke ? shell->hooks_.invoke(*shell, request)
                                    : R"({"error":"no command handler"})";
  }
  // The page receives the envelope as a string and has to parse it.
  JSCValue* answer = jsc_value_new_string(jsc_value_get_context(message), envelope.c_str());
  webkit_script_message_reply_return_value(reply, answer);
  g_object_unref(answer);
  return TRUE;
}

gboolean GtkWindowShell::on_decide_policy(WebKitWebView*, WebKitPolicyDecision* decision,
                                          WebKitPolicyDecisionType type, gpointer) {
  // Responses keep WebKit's default handling. They must leave before the cast below, which only
  // fits the navigation and new-window decisions.
  if (type == WEBKIT_POLICY_DECISION_TYPE_RESPONSE) return FALSE;
  auto* action = webkit_navigation_policy_decision_get_navigation_action(
      WEBKIT_NAVIGATION_POLICY_DECISION(decision));
  WebKitURIRequest* request = webkit_navigation_action_get_request(action);
  const char* uri = webkit_uri_request_get_uri(request);
  const std::string target = uri != nullptr ? uri : "";
  // A file offered by the page (a blob of the app's own origin) is saved, never shown.
  if (type == WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION &&
      target.rfind(std::string("blob:") + kOrigin + "/", 0) == 0) {
    // WebKit starts a download, which then arrives at on_download_started.
    webkit_policy_decision_download(decision);
    return TRUE;
  }
  const bool own = page::is_own_address(target, kOrigin);
  // New windows are refused even for the app's own addresses; an own address passes only as a
  // navigation in this view.
  if (type == WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION || !own) {
    webkit_policy_decision_ignore(decision);  // the window never leaves the app
    return TRUE;
  }
  return FALSE;
}

// Called for addresses changed from within the page as well as for loads. Notifications that leave
// the path as it was are dropped, so the hook sees changes only.
void GtkWindowShell::on_uri_changed(GObject*, GParamSpec*, gpointer self) {
  auto* shell = static_cast<GtkWindowShell*>(self);
  const char* uri = webkit_web_view_get_uri(shell->view_);
  if (uri == nullptr) return;
  const std::string path = page::page_path(uri, kOrigin);
  if (path == shell->last_path_) return;
  shell->last_path_ = path;
  if (shell->hooks_.location_changed) shell->hooks_.location_changed(*shell, path);
}

// Files the page offers for download (the CSV export) are written to the
// user's download folder (XDG; the home folder when none is set) under the
// suggested name, made unique, and the page is told where with the "download"
// event: {"status":"saved","path"} or {"status":"failed","error"}.
namespace downloads {

// Marks a download that has failed. WebKit emits "finished" after "failed" too, and without the
// mark the page would be told of a saved file after the error.
constexpr const char* kFailedKey = "quillet-download-failed";

std::string folder() {
  const char* dir = g_get_user_special_dir(G_USER_DIRECTORY_DOWNLOAD);
  return dir != nullptr ? dir : g_get_home_dir();
}

}  // namespace downloads

void GtkWindowShell::on_download_started(WebKitWebContext*, WebKitDownload* download,
                                         gpointer self) {
  // The signal belongs to the web context, which other views can share; only downloads of this
  // window's view are taken up.
  if (webkit_download_get_web_view(download) != static_cast<GtkWindowShell*>(self)->view_) return;
  // A second guard beside the unique name: if a file of that name appears before the writing
  // starts, the download fails instead of replacing it.
  webkit_download_set_allow_overwrite(download, FALSE);
  g_signal_connect(download, "decide-destination", G_CALLBACK(&on_decide_destination), self);
  g_signal_connect(download, "failed", G_CALLBACK(&on_download_failed), self);
  g_signal_connect(download, "finished", G_CALLBACK(&on_download_finished), self);
}

gboolean GtkWindowShell::on_decide_destination(WebKitDownload* download, gchar* suggested,
                                               gpointer) {
  const std::string dir = downloads::folder();
  // Creates the folder when it is missing; one that exists keeps its permissions.
  g_mkdir_with_parents(dir.c_str(), 0700);
  const std::string path = page::unique_download_path(
                               dir, page::safe_download_name(suggested != nullptr ? suggested : ""))
                               .string();
  GError* error = nullptr;
  // The destination has to be a file URI, which escapes special characters: "a b.csv" ends in
  // "a%20b.csv". on_download_finished turns it back into a path.
  gchar* uri = g_filename_to_uri(path.c_str(), nullptr, &error);
  if (uri == nullptr) {
    if (error != nullptr) g_error_free(error);
    webkit_download_cancel(download);  // reported through "failed"
    return TRUE;
  }
  webkit_download_set_destination(download, uri);
  g_free(uri);
  return TRUE;
}

void GtkWindowShell::on_download_failed(WebKitDownload* download, GError* error, gpointer self) {
  g_object_set_data(G_OBJECT(download), downloads::kFailedKey, GINT_TO_POINTER(1));
  std::string text = error != nullptr ? error->message : "download failed";
  // A cancelled download, including one that on_decide_destination gave up, gets this fixed text
  // instead of WebKit's own message.
  if (error != nullptr &&
      g_error_matches(error, WEBKIT_DOWNLOAD_ERROR, WEBKIT_DOWNLOAD_ERROR_CANCELLED_BY_USER))
    text = "enregistrement annulé";
  static_cast<GtkWindowShell*>(self)->emit("download", Json{{"status", "failed"}, {"error", text}});
}

void GtkWindowShell::on_download_finished(WebKitDownload* download, gpointer self) {
  if (g_object_get_data(G_OBJECT(download), downloads::kFailedKey) != nullptr) return;
  const char* uri = webkit_download_get_destination(download);
  // Without a destination, or with one that is no local file, the path stays null and is sent as
  // an empty text; g_free accepts null.
  gchar* path = uri != nullptr ? g_filename_from_uri(uri, nullptr, nullptr) : nullptr;
  static_cast<GtkWindowShell*>(self)->emit(
      "download", Json{{"status", "saved"}, {"path", path != nullptr ? path : ""}});
  g_free(path);
}

// A load passes through started, committed and finished, and the hook hears of each; redirects are
// not reported.
void GtkWindowShell::on_load_changed(WebKitWebView*, WebKitLoadEvent event, gpointer self) {
  auto* shell = static_cast<GtkWindowShell*>(self);
  if (event == WEBKIT_LOAD_STARTED) {
    if (shell->hooks_.page_event) shell->hooks_.page_event(*shell, PageEvent::Unloading);
  } else if (event == WEBKIT_LOAD_COMMITTED) {
    if (shell->hooks_.page_event) shell->hooks_.page_event(*shell, PageEvent::Committed);
    // A new page starts where its address says, even at the same path
    // (a reload).
    shell->last_path_.clear();
    // Follows the emptied path above, so a reload reports its location again. Without that,
    // reloading /calibration would release the keys at Unloading and never watch them again, as
    // the path would seem unchanged.
    on_uri_changed(nullptr, nullptr, shell);
  } else if (event == WEBKIT_LOAD_FINISHED) {
    if (shell->hooks_.page_event) shell->hooks_.page_event(*shell, PageEvent::Loaded);
  }
}

void GtkWindowShell::on_process_gone(WebKitWebView*, WebKitWebProcessTerminationReason,
                                     gpointer self) {
  auto* shell = static_cast<GtkWindowShell*>(self);
  // The page loaded after a crash is then reported even when it has the same path.
  shell->last_path_.clear();
  if (shell->hooks_.page_event) shell->hooks_.page_event(*shell, PageEvent::ProcessGone);
}

// Makes the window and the web view, connects their signals, runs the setup hook and only then
// starts loading, so that no event of the first page is missed. The window is not shown yet;
// show() does that. On failure nothing has been loaded and run_shell returns the error.
Status GtkWindowShell::build() {
  const auto& wc = config_.window;
  g_set_application_name(config_.identity.product_name.c_str());

  window_ = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  gtk_window_set_title(GTK_WINDOW(window_), wc.title.c_str());
  gtk_window_set_default_size(GTK_WINDOW(window_), wc.width, wc.height);
  GdkGeometry geometry{};
  geometry.min_width = wc.min_width;
  geometry.min_height = wc.min_height;
  gtk_window_set_geometry_hints(GTK_WINDOW(window_), nullptr, &geometry, GDK_HINT_MIN_SIZE);
  gtk_window_set_resizable(GTK_WINDOW(window_), wc.resizable);
  gtk_window_set_deletable(GTK_WINDOW(window_), wc.closable);
  gtk_window_set_decorated(GTK_WINDOW(window_), wc.decorations);
  gtk_window_set_keep_above(GTK_WINDOW(window_), wc.always_on_top);
  gtk_window_set_skip_taskbar_hint(GTK_WINDOW(window_), wc.skip_taskbar);
  gtk_window_set_accept_focus(GTK_WINDOW(window_), TRUE);
  gtk_window_set_focus_on_map(GTK_WINDOW(window_), wc.focused);
  // Only the starting choice: move_outer switches it off again when a saved place is restored.
  if (wc.centered) gtk_window_set_position(GTK_WINDOW(window_), GTK_WIN_POS_CENTER);
  if (wc.transparent) {
    GdkScreen* screen = gtk_widget_get_screen(window_);
    // Transparency needs a visual with an alpha channel and a compositor that blends it. The
    // visual has to be chosen before the window is realized; where either is missing, the window
    // keeps its normal visual.
    if (GdkVisual* rgba = gdk_screen_get_rgba_visual(screen);
        rgba != nullptr && gdk_screen_is_composited(screen)) {
      gtk_widget_set_visual(window_, rgba);
      gtk_widget_set_app_paintable(window_, TRUE);
    }
  }

  const auto icon = assets::window_icon();
  GdkPixbufLoader* loader = gdk_pixbuf_loader_new();
  // An icon that cannot be decoded is passed over and the window goes without one. The pixbuf
  // belongs to the loader, so it is handed to the window before the loader is released.
  if (gdk_pixbuf_loader_write(loader, icon.data(), icon.size(), nullptr) &&
      gdk_pixbuf_loader_close(loader, nullptr)) {
    if (GdkPixbuf* pixbuf = gdk_pixbuf_loader_get_pixbuf(loader))
      gtk_window_set_icon(GTK_WINDOW(window_), pixbuf);
  }
  g_object_unref(loader);

  WebKitWebContext* context = webkit_web_context_get_default();
  WebKitSecurityManager* security = webkit_web_context_get_security_manager(context);
  // Lets pages of the custom scheme count as secure, like https ones, so that features reserved
  // for secure pages work; the next call lets the scheme take part in cross-origin requests.
  webkit_security_manager_register_uri_scheme_as_secure(security, kScheme);
  webkit_security_manager_register_uri_scheme_as_cors_enabled(security, kScheme);
  webkit_web_context_register_uri_scheme(context, kScheme, &GtkWindowShell::serve_asset, this,
                                         nullptr);
  g_signal_connect(context, "download-started", G_CALLBACK(&on_download_started), this);

  WebKitUserContentManager* content = webkit_user_content_manager_new();
  // Connected before the handler is registered, so that a message cannot arrive while no one
  // listens.
  g_signal_connect(content, "script-message-with-reply-received::quillet",
                   G_CALLBACK(&on_script_message), this);
  if (!webkit_user_content_manager_register_script_message_handler_with_reply(
          content, kMessageHandler, nullptr)) {
    g_object_unref(content);
    return Status::failure("cannot register the command channel");
  }
  add_bridge_key(content, bridge_key_);
#if QUILLET_TEST_HOOKS
  add_test_script(content);
#endif

  // The context and the content manager can only be given to a web view when it is constructed, so
  // the handler and the scripts are prepared before this point.
  view_ = WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", context,
                                       "user-content-manager", content, nullptr));
  g_object_unref(content);
  WebKitSettings* settings = webkit_web_view_get_settings(view_);
  webkit_settings_set_enable_developer_extras(settings, env_flag("QUILLET_DEVTOOLS"));
  webkit_settings_set_enable_write_console_messages_to_stdout(settings,
                                                              env_flag("QUILLET_CONSOLE_STDOUT"));
  webkit_settings_set_javascript_can_open_windows_automatically(settings, FALSE);
  webkit_settings_set_allow_file_access_from_file_urls(settings, FALSE);
  webkit_settings_set_allow_universal_access_from_file_urls(settings, FALSE);
  // The page's background has to be clear as well, or the web view would paint over the
  // transparent window.
  if (wc.transparent) {
    GdkRGBA clear{0, 0, 0, 0};
    webkit_web_view_set_background_color(view_, &clear);
  }
  g_signal_connect(view_, "decide-policy", G_CALLBACK(&on_decide_policy), this);
  g_signal_connect(view_, "notify::uri", G_CALLBACK(&on_uri_changed), this);
  g_signal_connect(view_, "load-changed", G_CALLBACK(&on_load_changed), this);
  g_signal_connect(view_, "web-process-terminated", G_CALLBACK(&on_process_gone), this);

  // The window takes over the new view, which is destroyed along with it.
  gtk_container_add(GTK_CONTAINER(window_), GTK_WIDGET(view_));
  g_signal_connect(window_, "configure-event", G_CALLBACK(&on_configure), this);
  g_signal_connect(window_, "delete-event", G_CALLBACK(&on_delete), this);
  g_signal_connect(window_, "destroy", G_CALLBACK(&on_destroy), this);

  // The start-up hook runs once the window exists, before any event.
  if (hooks_.setup) hooks_.setup(*this);

  // QUILLET_START_PATH opens another screen of the interface directly (used
  // in development and tests).
  const std::string entry = page::entry_address(kOrigin);
  webkit_web_view_load_uri(view_, entry.c_str());
  return Status::success();
}

// The shown hook comes last and is waited for. It is called even when the configuration keeps the
// window hidden, so work hung on it, such as opening the commands, still happens.
void GtkWindowShell::show() {
  if (config_.window.visible) gtk_widget_show_all(window_);
  if (config_.window.maximized) gtk_window_maximize(GTK_WINDOW(window_));
  if (config_.window.fullscreen) gtk_window_fullscreen(GTK_WINDOW(window_));
  if (hooks_.shown) hooks_.shown(*this);
}

}  // namespace

std::filesystem::path download_folder() { return downloads::folder(); }

// May be called from any thread: the task is queued on the main context and run once by the main
// loop. The caller does not wait for it, and tasks still queued when the loop ends are not run.
void run_on_ui_thread(std::function<void()> task) {
  auto* boxed = new std::function<void()>(std::move(task));
  g_idle_add_full(
      G_PRIORITY_DEFAULT,
      [](gpointer data) -> gboolean {
        (*static_cast<std::function<void()>*>(data))();
        return G_SOURCE_REMOVE;
      },
      boxed, [](gpointer data) { delete static_cast<std::function<void()>*>(data); });
}

// The folders of the app's data (its own, and the web view's local storage
// and caches under the program's name), owner-only even when an earlier
// version left them open to others. Links and folders of another owner are
// left alone.
namespace {
void keep_folders_private() {
  // Needs a program name: a string cannot be made from null, so run_shell sets the name before
  // calling this.
  const std::string name = g_get_prgname();
  for (const std::string& dir : {std::string(g_get_user_data_dir()) + "/halvex",
                                 std::string(g_get_user_data_dir()) + "/" + name,
                                 std::string(g_get_user_cache_dir()) + "/" + name}) {
    // The mode applies to folders created here; one that exists is left as it is and handled by
    // the check below.
    g_mkdir_with_parents(dir.c_str(), 0700);
    struct stat info {};
    // lstat looks at a link itself and not at its target, so a link fails the folder test. The
    // mask 077 picks out the rights of group and others: 0755 leaves 055 and is tightened to 0700,
    // while 0700 leaves 0 and is not touched.
    if (lstat(dir.c_str(), &info) == 0 && S_ISDIR(info.st_mode) && info.st_uid == getuid() &&
        (info.st_mode & 077) != 0)
      chmod(dir.c_str(), 0700);
  }
}
}  // namespace

Status run_shell(const ShellConfig& config, ShellHooks hooks) {
  int argc = 0;
  char** argv = nullptr;
  g_set_prgname("quillet");
  keep_folders_private();
  // Unlike gtk_init, this returns when no display can be opened, so the caller can print the
  // reason and exit with an error status.
  if (!gtk_init_check(&argc, &argv)) {
    return Status::failure("cannot open the display (is DISPLAY or WAYLAND_DISPLAY set?)");
  }
  auto shell = std::make_unique<GtkWindowShell>(config, std::move(hooks));
  if (Status built = shell->build(); !built.ok()) return built;
  shell->show();
  // Blocks until on_destroy quits the loop. The shell object is freed only afterwards, when this
  // function returns.
  gtk_main();
  return Status::success();
}

}  // namespace quillet::shell
