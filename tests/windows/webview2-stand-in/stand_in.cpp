// A stand-in WebView2 runtime for the tests: WebView2Loader.dll with the two
// functions quillet.exe looks up, handing it an environment, a controller and
// a web view written here against the interfaces of the SDK's WebView2.h
// (their C form: one table of function pointers per object). It shows no
// page and runs no script. Instead it records what the shell asks of it and
// drives the shell the way a page and a player would, from a list of steps.
//
// Environment (paths as Windows sees them, "Z:/tmp/..." under Wine):
//   QUILLET_WEBVIEW_LOG    JSON lines, one per call of the shell or event
//                          fired ("t": milliseconds since the loader was
//                          loaded); appended to.
//   QUILLET_WEBVIEW_STEPS  one step a line, run in order once the entry page
//                          has "loaded" (each after the previous one, 50 ms
//                          apart):
//     request PATH                 a resource request for the app's origin
//     message JSON                 a web message from the app's page; $KEY in
//                                  JSON becomes the key the shell gave the page
//     message-from ORIGIN JSON     the same from a page of another origin
//     navigate URI                 the page navigates (a link, a script)
//     new-window URI               the page asks for a new window
//     dpi DPI                      the window moves to a monitor of that DPI
//     rect                         records the window's rectangle and order
//     wait MS                      a pause
//     close answer|silent          the player closes the window; the page
//                                  answers the shell's closing script after
//                                  300 ms, or never
//   QUILLET_WEBVIEW_VERSION        the runtime version to report ("" for none:
//                                  the runtime is missing)
#define CINTERFACE
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>
// Other Windows headers after windows.h.
#include <WebView2.h>

#include <array>
#include <cstdio>
#include <cstring>
#include <cwchar>
#include <deque>
#include <fstream>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "common/json.hpp"
#include "shell/win32_text.hpp"

namespace {

using quillet::Json;
using quillet::shell::win32::narrow;
using quillet::shell::win32::widen;

// Set while the DLL's statics are initialised, so "t" in the log counts from the load of the
// loader and not from the first call into it.
const ULONGLONG g_loaded = GetTickCount64();

// Variable names and values pass through the wide-character environment and come back as narrow
// text. A variable that is not set and one set to nothing both give an empty string here, so a
// caller that must tell them apart has to ask _wgetenv itself.
std::string env(const char* name) {
  const wchar_t* value = _wgetenv(widen(name).c_str());
  return value != nullptr ? narrow(value) : std::string();
}

// Takes the line by value because it adds the time stamp to its own copy. Callers choose when to
// record: calls are logged on entry, while events whose outcome matters are logged after the
// handlers have run.
void record(Json line) {
  // Opened once, at the first record. Without a log path the pointer stays null for the life of
  // the process and every later call returns at the check below.
  static FILE* log = [] {
    const std::string path = env("QUILLET_WEBVIEW_LOG");
    return path.empty() ? nullptr : _wfopen(widen(path).c_str(), L"ab");
  }();
  if (log == nullptr) return;
  line["t"] = GetTickCount64() - g_loaded;
  // The replace handler turns invalid UTF-8 into the replacement character. The default handler
  // would throw, and the exception would pass through a COM call into the shell.
  const std::string text = line.dump(-1, ' ', false, Json::error_handler_t::replace) + "\n";
  std::fwrite(text.data(), 1, text.size(), log);
  // Flushed line by line, so a test can read the log while the shell runs and keeps what was
  // written if the process ends abruptly.
  std::fflush(log);
}

// Strings handed out through COM out-parameters belong to the caller, who frees them with
// CoTaskMemFree, so they must come from CoTaskMemAlloc. The size counts the terminating zero. A
// failed allocation gives null.
LPWSTR system_string(const std::string& text) {
  const std::wstring wide = widen(text);
  auto* out = static_cast<LPWSTR>(CoTaskMemAlloc((wide.size() + 1) * sizeof(wchar_t)));
  if (out != nullptr) std::memcpy(out, wide.c_str(), (wide.size() + 1) * sizeof(wchar_t));
  return out;
}

// Encodes three bytes at a time into four characters. "Man" is packed into n = 0x4D616E, whose
// 6-bit groups 19, 22, 5 and 46 give "TWFu".
std::string base64(const std::string& bytes) {
  static const char* kAlphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::string out;
  std::size_t i = 0;
  for (; i + 2 < bytes.size(); i += 3) {
    // The casts to unsigned char matter: a plain char above 0x7F could be negative, and its sign
    // bits would spill over the other bytes of n.
    const unsigned n = (static_cast<unsigned char>(bytes[i]) << 16) |
                       (static_cast<unsigned char>(bytes[i + 1]) << 8) |
                       static_cast<unsigned char>(bytes[i + 2]);
    for (int shift = 18; shift >= 0; shift -= 6) out += kAlphabet[(n >> shift) & 63];
  }
  // One or two bytes are left over. The missing ones count as zero and are marked by padding: "M"
  // gives "TQ==", "Ma" gives "TWE=".
  if (i < bytes.size()) {
    unsigned n = static_cast<unsigned char>(bytes[i]) << 16;
    if (i + 1 < bytes.size()) n |= static_cast<unsigned char>(bytes[i + 1]) << 8;
    out += kAlphabet[(n >> 18) & 63];
    out += kAlphabet[(n >> 12) & 63];
    out += i + 1 < bytes.size() ? kAlphabet[(n >> 6) & 63] : '=';
    out += '=';
  }
  return out;
}

// --- Timers: work queued on the thread's message loop ------------------------

std::map<UINT_PTR, std::function<void()>>& timers() {
  // Maps timer ids to the work still to be done. There is no lock, so everything that queues or
  // runs work has to stay on the one thread that pumps messages.
  static std::map<UINT_PTR, std::function<void()>> waiting;
  return waiting;
}

// Windows calls this when the thread's message loop dispatches the WM_TIMER of a timer set by
// later().
void CALLBACK on_timer(HWND, UINT, UINT_PTR id, DWORD) {
  // Windows timers repeat until killed. Killing it first makes each task run once, even if the
  // task itself pumps messages.
  KillTimer(nullptr, id);
  auto& waiting = timers();
  const auto it = waiting.find(id);
  // Closing the controller empties the map without killing the timers, so a timer may still fire
  // after its task is gone.
  if (it == waiting.end()) return;
  // The task is moved out and its entry erased before it runs, because it may call later() or
  // close the controller, and both change the map. Run in place, the function could be destroyed
  // while executing.
  auto task = std::move(it->second);
  waiting.erase(it);
  task();
}

// Runs the task from the message loop after about ms milliseconds, never inside this call. Windows
// raises very short times to its own minimum, so 0 means "soon, after the current message". If no
// timer can be had, the task is dropped.
void later(UINT ms, std::function<void()> task) {
  const UINT_PTR id = SetTimer(nullptr, 0, ms, &on_timer);
  // Storing the task after SetTimer is early enough: the callback needs a message dispatched on
  // this same thread, which cannot happen before this line.
  if (id != 0) timers()[id] = std::move(task);
}

// --- Objects ------------------------------------------------------------------

// What every object starts with: its function table, its references, what it
// is (for the records) and the interface it answers besides IUnknown.
struct Object {
  // Has to stay the first member, with no virtual functions in this type or those derived from it.
  // The C form of a COM interface is a struct whose first field is lpVtbl, and the casts between
  // Object types and ICoreWebView2 pointers rest on that layout.
  const void* vtbl = nullptr;
  // Starts at 1, the reference of whoever made the object. Counting is plain arithmetic, not
  // interlocked, as all use is on one thread.
  ULONG refs = 1;
  const char* kind = "";
  const IID* iid = nullptr;
  // Stands in for a virtual destructor, which would put a hidden pointer in front of vtbl. make()
  // sets it; types that own other objects replace it or have their owner release those first.
  void (*destroy)(Object*) = nullptr;
};

// Casts back to the concrete type before deleting, so that its strings and handler maps are
// destroyed too. Deleting through Object* would skip them.
template <class T>
void destroy_as(Object* object) {
  delete static_cast<T*>(object);
}

HRESULT STDMETHODCALLTYPE object_query(Object* self, REFIID riid, void** out) {
  if (out == nullptr) return E_POINTER;
  // The same pointer serves both interfaces, since an object has just one function table. With a
  // null iid only IUnknown is answered.
  if (IsEqualIID(riid, IID_IUnknown) || (self->iid != nullptr && IsEqualIID(riid, *self->iid))) {
    *out = self;
    ++self->refs;
    return S_OK;
  }
  *out = nullptr;
  // The text form of a GUID is 38 characters with its braces, plus the terminator, so 40 is
  // enough. Recording the refused interface shows a test what the shell tried to reach.
  wchar_t text[40] = {};
  StringFromGUID2(riid, text, 40);
  record({{"call", "QueryInterface"}, {"object", self->kind}, {"iid", narrow(text)}});
  return E_NOINTERFACE;
}
ULONG STDMETHODCALLTYPE object_add_ref(Object* self) { return ++self->refs; }
ULONG STDMETHODCALLTYPE object_release(Object* self) {
  // The count is kept in a local because destroy frees self, which must not be read afterwards.
  const ULONG left = --self->refs;
  if (left == 0) self->destroy(self);
  return left;
}

// A method the shell is not expected to call: recorded, and refused.
template <std::size_t Slot>
HRESULT STDMETHODCALLTYPE unexpected(Object* self) {
  // The slot is the method's position in the function table, counted from 0. IUnknown fills 0 to
  // 2, so slot 3 is the first method of the interface that derives from it.
  record({{"call", "unexpected"}, {"object", self->kind}, {"slot", Slot}});
  return E_NOTIMPL;
}

using AnyFunction = void (*)();
// Erases a function's signature so that methods of different shapes fit in one array. The pointer
// is called only through the typed field of the Vtbl struct it ends up in.
template <class F>
AnyFunction any(F f) {
  return reinterpret_cast<AnyFunction>(f);
}

// Expands to one instance of unexpected per index, so each slot has a function of its own and can
// report its number.
template <std::size_t... Slot>
constexpr std::array<AnyFunction, sizeof...(Slot)> unexpected_slots(std::index_sequence<Slot...>) {
  return {reinterpret_cast<AnyFunction>(&unexpected<Slot>)...};
}

// A function table of type Vtbl whose every slot refuses and records, with
// IUnknown's three answered.
template <class Vtbl>
Vtbl table() {
  static const auto slots = unexpected_slots(std::make_index_sequence<128>());
  // A Vtbl struct from the header is nothing but function pointers in a row, so its size gives the
  // number of methods. The assertion below stops the build if an interface outgrows the 128
  // prepared slots or is not a whole number of pointers.
  constexpr std::size_t count = sizeof(Vtbl) / sizeof(AnyFunction);
  static_assert(count <= 128 && sizeof(Vtbl) % sizeof(AnyFunction) == 0);
  Vtbl out;
  // Copies only the first count entries. Filling every field means that a method nobody overrides
  // is recorded and refused instead of jumping through an uninitialised pointer.
  std::memcpy(static_cast<void*>(&out), slots.data(), sizeof out);
  // The first three slots are IUnknown's.
  const AnyFunction unknown[] = {any(&object_query), any(&object_add_ref), any(&object_release)};
  // Overwrites slots 0 to 2 in the order QueryInterface, AddRef, Release, which COM fixes. Callers
  // then set the typed fields they want answered.
  std::memcpy(static_cast<void*>(&out), unknown, sizeof unknown);
  return out;
}

// The new object holds one reference, owned by the caller. The table and iid are not copied and
// must outlive the object, which is why the tables passed in are function-local statics.
template <class T>
T* make(const char* kind, const IID* iid, const void* vtbl) {
  auto* object = new T();
  object->vtbl = vtbl;
  object->kind = kind;
  object->iid = iid;
  object->destroy = &destroy_as<T>;
  return object;
}

template <class I>
void add_ref(I* p) {
  if (p != nullptr) p->lpVtbl->AddRef(p);
}
// Accepts null, and gives back one reference taken by add_ref.
template <class I>
void release(I* p) {
  if (p != nullptr) p->lpVtbl->Release(p);
}

// Event args the shell receives but does not read.
Object* plain_args(const char* kind) {
  // One table serves the three kinds navigate() makes from this function, as none of them answers
  // more than IUnknown. The kind string tells them apart in the log.
  static const ICoreWebView2ContentLoadingEventArgsVtbl vtbl =
      table<ICoreWebView2ContentLoadingEventArgsVtbl>();
  return make<Object>(kind, nullptr, &vtbl);
}

// --- The web view ---------------------------------------------------------------

constexpr const char* kOrigin = "https://app.quillet.example";

// Filled once by environment_create_response. The headers stay the raw text the shell passed, one
// "Name: value" to a line, until request_resource splits them for the log.
struct Response : Object {
  int status = 0;
  std::string reason;
  std::string headers;
  std::string body;
};

// The registered handlers of one event. Each holds a reference from add() until the view is
// destroyed.
template <class Handler>
struct Handlers {
  // Tokens grow and the map is sorted by them, so handlers fire in the order they were added.
  std::map<std::int64_t, Handler*> by_token;
  ~Handlers() {
    for (auto& [token, h] : by_token) release(h);
  }
  HRESULT add(Handler* h, EventRegistrationToken* token, const char* event) {
    // Shared by all instances for the same handler type. It starts at 1, so a token of 0 is never
    // given out.
    static std::int64_t next = 1;
    if (h == nullptr) return E_INVALIDARG;
    // The shell may release its handler as soon as the add call returns, so the list needs a
    // reference of its own.
    add_ref(h);
    const std::int64_t id = next++;
    by_token[id] = h;
    if (token != nullptr) token->value = id;
    record({{"call", std::string("add_") + event}});
    return S_OK;
  }
  // Calls the handlers one after another on this thread and returns when the last is done.
  // Whatever they set on the event args can be read straight afterwards.
  template <class... Args>
  void fire(Args... args) {
    // A copy: a handler may add or remove handlers.
    const auto now = by_token;
    for (auto& [token, h] : now) h->lpVtbl->Invoke(h, args...);
  }
};

// Keeps no values. The put methods only record, and the getters are left to the refusing slots.
struct Settings : Object {};

// Alive as long as the controller, the shell or a queued task holds a reference. Its events are
// fired by the functions that play the page, not by the view's own methods.
struct View : Object {
  // The address of the last document that loaded, empty before the first. A cancelled navigation
  // leaves it alone. The "message" step also uses it as the sender.
  std::string source;
  // The view owns one reference and drops it in its destroy function. Each get_Settings call hands
  // out another.
  Settings* settings = nullptr;
  std::string key;  // from the scripts added before every document
  // Set by the "close" step, read when the shell runs its closing script.
  bool closing_answers = true;
  // Makes the steps start after the first completed load only. Otherwise each "navigate" step
  // would read the list again and start a second run beside the first.
  bool loaded_once = false;
  Handlers<ICoreWebView2WebResourceRequestedEventHandler> resource_requested;
  Handlers<ICoreWebView2WebMessageReceivedEventHandler> message_received;
  Handlers<ICoreWebView2NavigationStartingEventHandler> navigation_starting;
  Handlers<ICoreWebView2NewWindowRequestedEventHandler> new_window_requested;
  Handlers<ICoreWebView2ContentLoadingEventHandler> content_loading;
  Handlers<ICoreWebView2NavigationCompletedEventHandler> navigation_completed;
  Handlers<ICoreWebView2SourceChangedEventHandler> source_changed;
  Handlers<ICoreWebView2ProcessFailedEventHandler> process_failed;
};

// Owns one reference to its view until Close or its own destruction, whichever comes first.
struct Controller : Object {
  // The shell's window, which the steps measure and send their window messages to.
  HWND parent = nullptr;
  View* view = nullptr;
  // Never reset. Once it is true, the view can no longer be fetched and a further Close is
  // recorded but does nothing.
  bool closed = false;
};

struct Environment : Object {};

// Holds no reference. The controller's destroy function sets it back to null, so a queued step can
// ask whether its controller still exists without touching freed memory.
Controller* g_controller = nullptr;  // the one controller, while it lives

ICoreWebView2* as_view(View* v) { return reinterpret_cast<ICoreWebView2*>(v); }
View* view_of(ICoreWebView2* v) { return reinterpret_cast<View*>(v); }

// Settings: every change is recorded.
#define QUILLET_SETTING(name)                                                         \
  HRESULT STDMETHODCALLTYPE settings_put_##name(ICoreWebView2Settings*, BOOL value) { \
    record({{"call", "Settings.put_" #name}, {"value", value != FALSE}});             \
    return S_OK;                                                                      \
  }
// Expands to settings_put_IsScriptEnabled, which logs the call "Settings.put_IsScriptEnabled" with
// true or false. A new setting needs a line here and one in make_settings, or its call goes to the
// refusing slot.
QUILLET_SETTING(IsScriptEnabled)
QUILLET_SETTING(IsWebMessageEnabled)
QUILLET_SETTING(AreDefaultScriptDialogsEnabled)
QUILLET_SETTING(IsStatusBarEnabled)
QUILLET_SETTING(AreDevToolsEnabled)
QUILLET_SETTING(AreDefaultContextMenusEnabled)
QUILLET_SETTING(AreHostObjectsAllowed)
QUILLET_SETTING(IsZoomControlEnabled)
QUILLET_SETTING(IsBuiltInErrorPageEnabled)
#undef QUILLET_SETTING

Settings* make_settings() {
  // Built once, on first use, and kept until the module goes, so every object made from it can
  // point at it. The other make functions do the same.
  static const ICoreWebView2SettingsVtbl vtbl = [] {
    auto v = table<ICoreWebView2SettingsVtbl>();
    v.put_IsScriptEnabled = &settings_put_IsScriptEnabled;
    v.put_IsWebMessageEnabled = &settings_put_IsWebMessageEnabled;
    v.put_AreDefaultScriptDialogsEnabled = &settings_put_AreDefaultScriptDialogsEnabled;
    v.put_IsStatusBarEnabled = &settings_put_IsStatusBarEnabled;
    v.put_AreDevToolsEnabled = &settings_put_AreDevToolsEnabled;
    v.put_AreDefaultContextMenusEnabled = &settings_put_AreDefaultContextMenusEnabled;
    v.put_AreHostObjectsAllowed = &settings_put_AreHostObjectsAllowed;
    v.put_IsZoomControlEnabled = &settings_put_IsZoomControlEnabled;
    v.put_IsBuiltInErrorPageEnabled = &settings_put_IsBuiltInErrorPageEnabled;
    return v;
  }();
  return make<Settings>("Settings", &IID_ICoreWebView2Settings, &vtbl);
}

// A resource request for `uri` and what the shell answered.
struct Request : Object {
  std::string uri;
};
// Owns one reference to the request and, once the shell has answered, one to the response.
// RequestArgsDeleter gives both back.
struct RequestArgs : Object {
  Request* request = nullptr;
  Response* response = nullptr;
};

HRESULT STDMETHODCALLTYPE request_get_uri(ICoreWebView2WebResourceRequest* self, LPWSTR* uri) {
  *uri = system_string(reinterpret_cast<Request*>(self)->uri);
  return S_OK;
}
HRESULT STDMETHODCALLTYPE request_get_method(ICoreWebView2WebResourceRequest*, LPWSTR* method) {
  *method = system_string("GET");
  return S_OK;
}
// The caller gets a reference of its own, as COM asks of an interface handed out, and releases it
// independently of the args.
HRESULT STDMETHODCALLTYPE args_get_request(ICoreWebView2WebResourceRequestedEventArgs* self,
                                           ICoreWebView2WebResourceRequest** out) {
  auto* args = reinterpret_cast<RequestArgs*>(self);
  ++args->request->refs;
  *out = reinterpret_cast<ICoreWebView2WebResourceRequest*>(args->request);
  return S_OK;
}
// The args take their own reference, so the shell can release the response right after this call.
// A second answer replaces the first, and null withdraws it.
HRESULT STDMETHODCALLTYPE args_put_response(ICoreWebView2WebResourceRequestedEventArgs* self,
                                            ICoreWebView2WebResourceResponse* response) {
  auto* args = reinterpret_cast<RequestArgs*>(self);
  if (args->response != nullptr) object_release(args->response);
  args->response = reinterpret_cast<Response*>(response);
  if (args->response != nullptr) ++args->response->refs;
  return S_OK;
}
// Each request claims to be for a document, whatever its path.
HRESULT STDMETHODCALLTYPE args_get_context(ICoreWebView2WebResourceRequestedEventArgs*,
                                           COREWEBVIEW2_WEB_RESOURCE_CONTEXT* context) {
  *context = COREWEBVIEW2_WEB_RESOURCE_CONTEXT_DOCUMENT;
  return S_OK;
}

// Drops references rather than deleting. The response and the request go before the args, since
// destroying the args frees only the struct and would lose both pointers.
struct RequestArgsDeleter {
  void operator()(RequestArgs* args) const {
    if (args->response != nullptr) object_release(args->response);
    object_release(args->request);
    object_release(args);
  }
};

// Plays one resource request from start to end. The answer has to be set by the time the handlers
// return, because it is read right after fire().
void request_resource(View* view, const std::string& uri) {
  static const ICoreWebView2WebResourceRequestVtbl request_vtbl = [] {
    auto v = table<ICoreWebView2WebResourceRequestVtbl>();
    v.get_Uri = &request_get_uri;
    v.get_Method = &request_get_method;
    return v;
  }();
  static const ICoreWebView2WebResourceRequestedEventArgsVtbl args_vtbl = [] {
    auto v = table<ICoreWebView2WebResourceRequestedEventArgsVtbl>();
    v.get_Request = &args_get_request;
    v.put_Response = &args_put_response;
    v.get_ResourceContext = &args_get_context;
    return v;
  }();
  std::unique_ptr<RequestArgs, RequestArgsDeleter> args(
      make<RequestArgs>("WebResourceRequestedEventArgs",
                        &IID_ICoreWebView2WebResourceRequestedEventArgs, &args_vtbl));
  args->request =
      make<Request>("WebResourceRequest", &IID_ICoreWebView2WebResourceRequest, &request_vtbl);
  args->request->uri = uri;
  // Fires for any address, whether or not the shell registered a filter that matches it; the
  // filters are only recorded.
  view->resource_requested.fire(
      as_view(view), reinterpret_cast<ICoreWebView2WebResourceRequestedEventArgs*>(args.get()));
  Json line{{"event", "WebResourceRequested"}, {"uri", uri}};
  if (const Response* r = args->response) {
    Json headers = Json::object();
    std::size_t at = 0;
    // Splits the header text at each line break. With "A: 1\r\nB: 2" the first pass takes 0 to 4
    // and moves to 6. The second finds no break, takes the rest up to 10 and moves to 12, which
    // ends the loop. A line without ": " is skipped, and a repeated name keeps its last value.
    while (at < r->headers.size()) {
      std::size_t end = r->headers.find("\r\n", at);
      if (end == std::string::npos) end = r->headers.size();
      const std::string header = r->headers.substr(at, end - at);
      if (const auto colon = header.find(": "); colon != std::string::npos)
        headers[header.substr(0, colon)] = header.substr(colon + 2);
      at = end + 2;
    }
    // The body goes out in base64 because it may be binary, which a JSON string cannot carry.
    // "bytes" is its length before encoding.
    line["response"] = {{"status", r->status},
                        {"reason", r->reason},
                        {"headers", headers},
                        {"bytes", r->body.size()},
                        {"body", base64(r->body)}};
  } else {
    // An explicit null marks a request that no handler answered, as opposed to one answered with
    // an error status.
    line["response"] = nullptr;
  }
  record(line);
}

// Web messages from the page.
struct MessageArgs : Object {
  std::string source;
  std::string json;
};
HRESULT STDMETHODCALLTYPE message_get_source(ICoreWebView2WebMessageReceivedEventArgs* self,
                                             LPWSTR* source) {
  *source = system_string(reinterpret_cast<MessageArgs*>(self)->source);
  return S_OK;
}
HRESULT STDMETHODCALLTYPE message_get_json(ICoreWebView2WebMessageReceivedEventArgs* self,
                                           LPWSTR* json) {
  *json = system_string(reinterpret_cast<MessageArgs*>(self)->json);
  return S_OK;
}

// Delivers a message at once, on this thread. The source is whatever the caller claims, which lets
// a step pose as another origin and show how the shell treats it.
void send_message(View* view, const std::string& source, const std::string& json) {
  static const ICoreWebView2WebMessageReceivedEventArgsVtbl vtbl = [] {
    auto v = table<ICoreWebView2WebMessageReceivedEventArgsVtbl>();
    v.get_Source = &message_get_source;
    v.get_WebMessageAsJson = &message_get_json;
    return v;
  }();
  auto* args = make<MessageArgs>("WebMessageReceivedEventArgs",
                                 &IID_ICoreWebView2WebMessageReceivedEventArgs, &vtbl);
  args->source = source;
  args->json = json;
  // Recorded before the handlers run, so the calls the shell makes in reply follow the message in
  // the log.
  record({{"event", "WebMessageReceived"}, {"source", source}, {"json", json}});
  view->message_received.fire(as_view(view),
                              reinterpret_cast<ICoreWebView2WebMessageReceivedEventArgs*>(args));
  // Drops the maker's reference. The args live on only if a handler took one.
  object_release(args);
}

// Navigations and new windows.
struct NavigationArgs : Object {
  std::string uri;
  // Stays FALSE unless a handler sets it, so a navigation nobody objects to goes ahead.
  BOOL cancel = FALSE;
};
HRESULT STDMETHODCALLTYPE navigation_get_uri(ICoreWebView2NavigationStartingEventArgs* self,
                                             LPWSTR* uri) {
  *uri = system_string(reinterpret_cast<NavigationArgs*>(self)->uri);
  return S_OK;
}
HRESULT STDMETHODCALLTYPE navigation_put_cancel(ICoreWebView2NavigationStartingEventArgs* self,
                                                BOOL cancel) {
  reinterpret_cast<NavigationArgs*>(self)->cancel = cancel;
  return S_OK;
}
HRESULT STDMETHODCALLTYPE navigation_get_cancel(ICoreWebView2NavigationStartingEventArgs* self,
                                                BOOL* cancel) {
  *cancel = reinterpret_cast<NavigationArgs*>(self)->cancel;
  return S_OK;
}

void run_steps(View* view);

// Runs a whole navigation in one call: the shell may cancel it, then the document is requested,
// the source changes and the loading events fire. It completes whatever the shell answered, even
// if there was no response.
void navigate(View* view, const std::string& uri) {
  static const ICoreWebView2NavigationStartingEventArgsVtbl vtbl = [] {
    auto v = table<ICoreWebView2NavigationStartingEventArgsVtbl>();
    v.get_Uri = &navigation_get_uri;
    v.put_Cancel = &navigation_put_cancel;
    v.get_Cancel = &navigation_get_cancel;
    return v;
  }();
  auto* args = make<NavigationArgs>("NavigationStartingEventArgs",
                                    &IID_ICoreWebView2NavigationStartingEventArgs, &vtbl);
  args->uri = uri;
  view->navigation_starting.fire(as_view(view),
                                 reinterpret_cast<ICoreWebView2NavigationStartingEventArgs*>(args));
  // Read before the release, which normally frees the args.
  const bool cancelled = args->cancel != FALSE;
  object_release(args);
  record({{"event", "NavigationStarting"}, {"uri", uri}, {"cancelled", cancelled}});
  // A cancelled navigation requests nothing and does not count as the first load, so the steps
  // wait for the next one that completes.
  if (cancelled) return;
  // The document is fetched, replaces the previous one and loads.
  request_resource(view, uri);
  // Changed before the events below, so a handler that calls get_Source sees the new address.
  view->source = uri;
  Object* loading = plain_args("ContentLoadingEventArgs");
  view->content_loading.fire(as_view(view),
                             reinterpret_cast<ICoreWebView2ContentLoadingEventArgs*>(loading));
  object_release(loading);
  Object* changed = plain_args("SourceChangedEventArgs");
  view->source_changed.fire(as_view(view),
                            reinterpret_cast<ICoreWebView2SourceChangedEventArgs*>(changed));
  object_release(changed);
  Object* completed = plain_args("NavigationCompletedEventArgs");
  view->navigation_completed.fire(
      as_view(view), reinterpret_cast<ICoreWebView2NavigationCompletedEventArgs*>(completed));
  object_release(completed);
  record({{"event", "NavigationCompleted"}, {"uri", uri}});
  // The flag is set before run_steps so that the list is started once at most. The first step
  // still runs later, from the message loop.
  if (!view->loaded_once) {
    view->loaded_once = true;
    run_steps(view);
  }
}

struct NewWindowArgs : Object {
  std::string uri;
  BOOL handled = FALSE;
};
HRESULT STDMETHODCALLTYPE new_window_get_uri(ICoreWebView2NewWindowRequestedEventArgs* self,
                                             LPWSTR* uri) {
  *uri = system_string(reinterpret_cast<NewWindowArgs*>(self)->uri);
  return S_OK;
}
HRESULT STDMETHODCALLTYPE new_window_put_handled(ICoreWebView2NewWindowRequestedEventArgs* self,
                                                 BOOL handled) {
  reinterpret_cast<NewWindowArgs*>(self)->handled = handled;
  return S_OK;
}

// Asks the shell about a new window and records whether it took care of it. No window opens either
// way.
void request_new_window(View* view, const std::string& uri) {
  static const ICoreWebView2NewWindowRequestedEventArgsVtbl vtbl = [] {
    auto v = table<ICoreWebView2NewWindowRequestedEventArgsVtbl>();
    v.get_Uri = &new_window_get_uri;
    v.put_Handled = &new_window_put_handled;
    return v;
  }();
  auto* args = make<NewWindowArgs>("NewWindowRequestedEventArgs",
                                   &IID_ICoreWebView2NewWindowRequestedEventArgs, &vtbl);
  args->uri = uri;
  view->new_window_requested.fire(
      as_view(view), reinterpret_cast<ICoreWebView2NewWindowRequestedEventArgs*>(args));
  // Unhandled, the runtime would open the address in a window of its own.
  record({{"event", "NewWindowRequested"}, {"uri", uri}, {"handled", args->handled != FALSE}});
  // Released after the record, which still reads handled from the args.
  object_release(args);
}

// The right and bottom edges are exclusive, so a window from 100 to 900 is 800 wide. The outer
// rectangle is in screen coordinates, while "client" is the width and height inside the frame.
Json window_rect(HWND hwnd) {
  RECT r{};
  GetWindowRect(hwnd, &r);
  RECT client{};
  GetClientRect(hwnd, &client);
  const auto ex_style = GetWindowLongPtrW(hwnd, GWL_EXSTYLE);
  return {{"x", r.left},
          {"y", r.top},
          {"width", r.right - r.left},
          {"height", r.bottom - r.top},
          {"client", {client.right - client.left, client.bottom - client.top}},
          {"topmost", (ex_style & WS_EX_TOPMOST) != 0}};
}

// The view's methods the shell calls.
HRESULT STDMETHODCALLTYPE view_query(ICoreWebView2* self, REFIID riid, void** out) {
  // Only ICoreWebView2 and IUnknown are answered. A query for one of the later numbered view
  // interfaces is refused and logged.
  return object_query(reinterpret_cast<Object*>(self), riid, out);
}
HRESULT STDMETHODCALLTYPE view_get_settings(ICoreWebView2* self, ICoreWebView2Settings** out) {
  View* view = view_of(self);
  ++view->settings->refs;
  *out = reinterpret_cast<ICoreWebView2Settings*>(view->settings);
  return S_OK;
}
HRESULT STDMETHODCALLTYPE view_get_source(ICoreWebView2* self, LPWSTR* out) {
  *out = system_string(view_of(self)->source);
  return S_OK;
}
// Returns before anything loads, as a real navigation does. Event handlers the shell adds later in
// the same message are in place when the navigation starts.
HRESULT STDMETHODCALLTYPE view_navigate(ICoreWebView2* self, LPCWSTR uri) {
  const std::string target = narrow(uri);
  record({{"call", "Navigate"}, {"uri", target}});
  View* view = view_of(self);
  // The queued task uses the view after this call has returned, so it holds a reference until it
  // has run.
  ++view->refs;
  later(0, [view, target] {
    navigate(view, target);
    object_release(view);
  });
  return S_OK;
}
HRESULT STDMETHODCALLTYPE
view_add_script(ICoreWebView2* self, LPCWSTR script,
                ICoreWebView2AddScriptToExecuteOnDocumentCreatedCompletedHandler* done) {
  const std::string text = narrow(script);
  record({{"call", "AddScriptToExecuteOnDocumentCreated"}, {"script", text}});
  // The key the bridge script gives the page: the quoted value after
  // "value:" in the definition of __quilletBridgeKey.
  if (const auto at = text.find("__quilletBridgeKey"); at != std::string::npos) {
    // For a script with value: 'abc' after the name, open lands on the first quote, close on the
    // next quote of the same kind, and the key becomes abc. Each search passes npos on if the one
    // before it failed, so a script of another form leaves the key as it was.
    const auto value = text.find("value:", at);
    const auto open = value == std::string::npos ? value : text.find_first_of("'\"", value);
    const auto close = open == std::string::npos ? open : text.find(text[open], open + 1);
    if (close != std::string::npos) view_of(self)->key = text.substr(open + 1, close - open - 1);
  }
  // The completion handler runs inside this call, before it returns. The script id is the same for
  // every script.
  if (done != nullptr) done->lpVtbl->Invoke(done, S_OK, L"script-1");
  return S_OK;
}
// Filters have no effect on which requests the steps can make. Recording them lets a test check
// what the shell asked for.
HRESULT STDMETHODCALLTYPE view_add_filter(ICoreWebView2*, LPCWSTR uri,
                                          COREWEBVIEW2_WEB_RESOURCE_CONTEXT context) {
  record({{"call", "AddWebResourceRequestedFilter"},
          {"uri", narrow(uri)},
          {"context", static_cast<int>(context)}});
  return S_OK;
}
HRESULT STDMETHODCALLTYPE view_execute_script(ICoreWebView2* self, LPCWSTR script,
                                              ICoreWebView2ExecuteScriptCompletedHandler* done) {
  const std::string text = narrow(script);
  record({{"call", "ExecuteScript"}, {"script", text}});
  View* view = view_of(self);
  // The shell's call of a page function waits for a web message
  // {pageCall, ok}: the page answers it if the steps say so.
  const std::string marker = "postMessage({pageCall: ";
  if (const auto at = text.find(marker); at != std::string::npos && view->closing_answers) {
    // The call's id is the text between the marker and the next comma. In "postMessage({pageCall:
    // 7, ok:" the marker is 23 characters long, so the substring is "7" and the answer sent is
    // {"pageCall":7,"ok":"closed"}.
    const std::string id = text.substr(at + marker.size(), text.find(',', at) - at - marker.size());
    ++view->refs;
    // Whether to answer was settled when the script arrived; a later change of closing_answers
    // does not recall this one. The message comes from the app's own origin, as the page's would.
    later(300, [view, id] {
      send_message(view, std::string(kOrigin) + "/", R"({"pageCall":)" + id + R"(,"ok":"closed"})");
      object_release(view);
    });
  }
  // Comes before the page's answer: the script itself "returns" null at once, and the result of
  // the page call follows as a web message.
  if (done != nullptr) done->lpVtbl->Invoke(done, S_OK, L"null");
  return S_OK;
}
HRESULT STDMETHODCALLTYPE view_post_json(ICoreWebView2*, LPCWSTR json) {
  const std::string text = narrow(json);
  // Parsed so that the message sits in the log as nested JSON rather than as a quoted string.
  // Without exceptions, malformed text cannot throw through the COM call.
  record({{"call", "PostWebMessageAsJson"},
          {"json", Json::parse(text, nullptr, /*allow_exceptions=*/false)}});
  return S_OK;
}

// Makes the view's add method for one event, for example view_add_SourceChanged, which files the
// handler in source_changed and logs "add_SourceChanged". The matching remove methods are left to
// the refusing slots.
#define QUILLET_EVENT(name, member, Handler)                                 \
  HRESULT STDMETHODCALLTYPE view_add_##name(ICoreWebView2* self, Handler* h, \
                                            EventRegistrationToken* token) { \
    return view_of(self)->member.add(h, token, #name);                       \
  }
QUILLET_EVENT(WebResourceRequested, resource_requested,
              ICoreWebView2WebResourceRequestedEventHandler)
QUILLET_EVENT(WebMessageReceived, message_received, ICoreWebView2WebMessageReceivedEventHandler)
QUILLET_EVENT(NavigationStarting, navigation_starting, ICoreWebView2NavigationStartingEventHandler)
QUILLET_EVENT(NewWindowRequested, new_window_requested, ICoreWebView2NewWindowRequestedEventHandler)
QUILLET_EVENT(ContentLoading, content_loading, ICoreWebView2ContentLoadingEventHandler)
QUILLET_EVENT(NavigationCompleted, navigation_completed,
              ICoreWebView2NavigationCompletedEventHandler)
QUILLET_EVENT(SourceChanged, source_changed, ICoreWebView2SourceChangedEventHandler)
QUILLET_EVENT(ProcessFailed, process_failed, ICoreWebView2ProcessFailedEventHandler)
#undef QUILLET_EVENT

View* make_view() {
  static const ICoreWebView2Vtbl vtbl = [] {
    auto v = table<ICoreWebView2Vtbl>();
    v.QueryInterface = &view_query;
    v.get_Settings = &view_get_settings;
    v.get_Source = &view_get_source;
    v.Navigate = &view_navigate;
    v.AddScriptToExecuteOnDocumentCreated = &view_add_script;
    v.AddWebResourceRequestedFilter = &view_add_filter;
    v.ExecuteScript = &view_execute_script;
    v.PostWebMessageAsJson = &view_post_json;
    v.add_WebResourceRequested = &view_add_WebResourceRequested;
    v.add_WebMessageReceived = &view_add_WebMessageReceived;
    v.add_NavigationStarting = &view_add_NavigationStarting;
    v.add_NewWindowRequested = &view_add_NewWindowRequested;
    v.add_ContentLoading = &view_add_ContentLoading;
    v.add_NavigationCompleted = &view_add_NavigationCompleted;
    v.add_SourceChanged = &view_add_SourceChanged;
    v.add_ProcessFailed = &view_add_ProcessFailed;
    return v;
  }();
  auto* view = make<View>("CoreWebView2", &IID_ICoreWebView2, &vtbl);
  view->settings = make_settings();
  // Replaces the destroy function make() set, because the view also owns its settings. Deleting
  // the view then runs the Handlers destructors, which release the shell's handlers.
  view->destroy = [](Object* object) {
    auto* v = static_cast<View*>(object);
    object_release(v->settings);
    delete v;
  };
  return view;
}

// The controller.
HRESULT STDMETHODCALLTYPE controller_get_view(ICoreWebView2Controller* self, ICoreWebView2** out) {
  auto* c = reinterpret_cast<Controller*>(self);
  // After Close the view is no longer handed out, though one the shell fetched earlier stays valid
  // while it holds its reference.
  if (c->closed || c->view == nullptr) {
    *out = nullptr;
    return E_FAIL;
  }
  ++c->view->refs;
  *out = as_view(c->view);
  return S_OK;
}
HRESULT STDMETHODCALLTYPE controller_put_bounds(ICoreWebView2Controller*, RECT bounds) {
  record({{"call", "Controller.put_Bounds"},
          {"bounds", {bounds.left, bounds.top, bounds.right, bounds.bottom}}});
  return S_OK;
}
HRESULT STDMETHODCALLTYPE controller_put_visible(ICoreWebView2Controller*, BOOL visible) {
  record({{"call", "Controller.put_IsVisible"}, {"value", visible != FALSE}});
  return S_OK;
}
HRESULT STDMETHODCALLTYPE controller_close(ICoreWebView2Controller* self) {
  auto* c = reinterpret_cast<Controller*>(self);
  record({{"call", "Controller.Close"}, {"already_closed", c->closed}});
  if (!c->closed) {
    c->closed = true;
    if (c->view != nullptr) object_release(c->view);
    // Cleared so that the controller's destroy function does not release the view a second time,
    // and so that next_step no longer matches it.
    c->view = nullptr;
    // Drops every task still queued, not just the steps: a pending navigation or closing answer
    // never happens either. Timers that still fire find no task and stop there.
    timers().clear();  // the page and its steps are gone
  }
  return S_OK;
}

Controller* make_controller(HWND parent) {
  static const ICoreWebView2ControllerVtbl vtbl = [] {
    auto v = table<ICoreWebView2ControllerVtbl>();
    v.get_CoreWebView2 = &controller_get_view;
    v.put_Bounds = &controller_put_bounds;
    v.put_IsVisible = &controller_put_visible;
    v.Close = &controller_close;
    return v;
  }();
  auto* c = make<Controller>("CoreWebView2Controller", &IID_ICoreWebView2Controller, &vtbl);
  c->parent = parent;
  c->view = make_view();
  // Covers a controller released without Close, where the view's reference is still held. It also
  // clears the global pointer, but only if that points at this controller.
  c->destroy = [](Object* object) {
    auto* controller = static_cast<Controller*>(object);
    if (controller->view != nullptr) object_release(controller->view);
    if (g_controller == controller) g_controller = nullptr;
    delete controller;
  };
  return c;
}

// The environment.
HRESULT STDMETHODCALLTYPE
environment_create_controller(ICoreWebView2Environment*, HWND parent,
                              ICoreWebView2CreateCoreWebView2ControllerCompletedHandler* done) {
  record(
      {{"call", "CreateCoreWebView2Controller"}, {"parent_is_window", IsWindow(parent) != FALSE}});
  if (done == nullptr) return E_INVALIDARG;
  // The handler is called after this function has returned, so it has to be kept alive until then.
  // The task releases it.
  add_ref(done);
  later(0, [parent, done] {
    Controller* controller = make_controller(parent);
    // Set before the release below. If the shell kept no reference, that release destroys the
    // controller, and the destroy function can then clear the pointer.
    g_controller = controller;
    done->lpVtbl->Invoke(done, S_OK, reinterpret_cast<ICoreWebView2Controller*>(controller));
    release(done);
    // Gives up the maker's reference. From here on the controller lives only if the shell took one
    // while its handler ran.
    object_release(controller);
  });
  return S_OK;
}

// Reads from the stream's current position to its end. A body of 20000 bytes takes three reads:
// 16384, 3616 and 0. No stream gives an empty body.
std::string read_stream(IStream* stream) {
  std::string out;
  if (stream == nullptr) return out;
  char buffer[16384];
  for (;;) {
    ULONG got = 0;
    const HRESULT hr = stream->lpVtbl->Read(stream, buffer, sizeof buffer, &got);
    // Appended before the result is checked, so bytes that arrive with the last read are kept. A
    // short read is not the end; only a failure or zero bytes stops the loop.
    out.append(buffer, got);
    if (FAILED(hr) || got == 0) break;
  }
  return out;
}

HRESULT STDMETHODCALLTYPE environment_create_response(ICoreWebView2Environment*, IStream* content,
                                                      int status, LPCWSTR reason, LPCWSTR headers,
                                                      ICoreWebView2WebResourceResponse** out) {
  static const ICoreWebView2WebResourceResponseVtbl vtbl =
      table<ICoreWebView2WebResourceResponseVtbl>();
  auto* r = make<Response>("WebResourceResponse", &IID_ICoreWebView2WebResourceResponse, &vtbl);
  r->status = status;
  r->reason = narrow(reason);
  r->headers = narrow(headers);
  // The content is copied now, so the response keeps no hold on the stream and can be logged after
  // the shell has let go of it.
  r->body = read_stream(content);
  *out = reinterpret_cast<ICoreWebView2WebResourceResponse*>(r);
  return S_OK;
}

Environment* make_environment() {
  static const ICoreWebView2EnvironmentVtbl vtbl = [] {
    auto v = table<ICoreWebView2EnvironmentVtbl>();
    v.CreateCoreWebView2Controller = &environment_create_controller;
    v.CreateWebResourceResponse = &environment_create_response;
    return v;
  }();
  return make<Environment>("CoreWebView2Environment", &IID_ICoreWebView2Environment, &vtbl);
}

// --- The steps --------------------------------------------------------------------

std::deque<std::string> read_steps() {
  std::deque<std::string> out;
  const std::string path = env("QUILLET_WEBVIEW_STEPS");
  if (path.empty()) return out;
  std::ifstream in(std::filesystem::path(widen(path)));
  for (std::string line; std::getline(in, line);) {
    while (!line.empty() && (line.back() == '\r' || line.back() == ' ')) line.pop_back();
    // A line whose first character is # is a comment. Blank lines are skipped as well, so they
    // cost no pause.
    if (!line.empty() && line[0] != '#') out.push_back(line);
  }
  return out;
}

// Replaces each $KEY as plain text; any quotes around it come from the step. The search starts
// over after each replacement, so the key must not contain $KEY itself.
std::string replace_key(std::string text, const std::string& key) {
  for (std::size_t at; (at = text.find("$KEY")) != std::string::npos;) text.replace(at, 4, key);
  return text;
}

// Queues the front step and, once that has run, queues the one after it, so steps never overlap.
// The list is shared because each queued task holds it in turn.
void next_step(View* view, std::shared_ptr<std::deque<std::string>> steps, UINT delay) {
  if (steps->empty()) return;
  later(delay, [view, steps] {
    Controller* controller = g_controller;
    // The task holds a bare pointer to the view, not a reference. It goes on only if the live
    // controller still has that very view; otherwise the run ends here and the remaining steps are
    // dropped.
    if (controller == nullptr || controller->closed || controller->view != view) return;
    const std::string line = steps->front();
    steps->pop_front();
    // "request /a" splits at 7 into the verb "request" and the rest "/a". "rect" has no space, so
    // the verb is the whole line and the rest is empty.
    const auto space = line.find(' ');
    const std::string verb = line.substr(0, space);
    const std::string rest = space == std::string::npos ? "" : line.substr(space + 1);
    // Logged before the step acts, so the lines that follow show what it caused.
    record({{"step", line}});
    UINT pause = 50;
    if (verb == "request") {
      // The path is appended to the origin as it stands, so it has to start with a slash.
      request_resource(view, kOrigin + rest);
    } else if (verb == "message") {
      send_message(view, view->source, replace_key(rest, view->key));
    } else if (verb == "message-from") {
      const auto cut = rest.find(' ');
      // The origin ends at the first space and the JSON, which may have spaces of its own, is all
      // that follows. The slash turns the origin into the address of a page, the form a message's
      // source has.
      send_message(view, rest.substr(0, cut) + "/", replace_key(rest.substr(cut + 1), view->key));
    } else if (verb == "navigate") {
      navigate(view, rest);
    } else if (verb == "new-window") {
      request_new_window(view, rest);
    } else if (verb == "dpi") {
      const UINT dpi = static_cast<UINT>(std::stoul(rest));
      RECT r{};
      GetWindowRect(controller->parent, &r);
      // The suggested rectangle keeps the top left corner and scales the current size by dpi/96.
      // At 144, a window of 800 by 600 gets 1200 by 900.
      RECT suggested{r.left, r.top, r.left + MulDiv(r.right - r.left, static_cast<int>(dpi), 96),
                     r.top + MulDiv(r.bottom - r.top, static_cast<int>(dpi), 96)};
      record({{"event", "WM_DPICHANGED"},
              {"dpi", dpi},
              {"suggested",
               {suggested.left, suggested.top, suggested.right - suggested.left,
                suggested.bottom - suggested.top}}});
      // Sent, not posted: the window procedure handles it before this returns, while the rectangle
      // that lParam points at still exists. Both halves of wParam carry the DPI, for x and y.
      SendMessageW(controller->parent, WM_DPICHANGED, MAKEWPARAM(dpi, dpi),
                   reinterpret_cast<LPARAM>(&suggested));
    } else if (verb == "rect") {
      Json line{{"event", "rect"}};
      line.update(window_rect(controller->parent));
      record(line);
    } else if (verb == "wait") {
      // Replaces the usual 50 ms before the next step rather than adding to it.
      pause = static_cast<UINT>(std::stoul(rest));
    } else if (verb == "close") {
      // Set before the window hears of the close, so the shell's closing script finds the right
      // answer. Anything but "silent" counts as an answer.
      view->closing_answers = rest != "silent";
      record({{"event", "WM_CLOSE"}});
      // Posted, so this step finishes first and the shell handles the close from its own message
      // loop, as it would a click by the player.
      PostMessageW(controller->parent, WM_CLOSE, 0, 0);
    } else {
      // A misspelt step shows up in the log and the run carries on with the next one.
      record({{"error", "unknown step"}, {"line", line}});
    }
    // Queued after the step is done, so the pause counts from its end. If the step closed the
    // controller, the next task finds that out in its opening check and stops.
    next_step(view, steps, pause);
  });
}

// The steps file is read here, at the end of the first load, so it may be written after the shell
// has started.
void run_steps(View* view) {
  auto steps = std::make_shared<std::deque<std::string>>(read_steps());
  next_step(view, steps, 50);
}

}  // namespace

extern "C" {

HRESULT STDAPICALLTYPE GetAvailableCoreWebView2BrowserVersionString(PCWSTR folder,
                                                                    LPWSTR* version) {
  // Asked directly rather than through env(), because here a variable that is not set means the
  // default version, while an empty one means that no runtime is installed.
  const wchar_t* set = _wgetenv(L"QUILLET_WEBVIEW_VERSION");
  const std::string v = set != nullptr ? narrow(set) : "130.0.2849.0 stand-in";
  record({{"call", "GetAvailableCoreWebView2BrowserVersionString"},
          {"folder", folder != nullptr ? Json(narrow(folder)) : Json(nullptr)}});
  if (version == nullptr) return E_POINTER;
  if (v.empty()) {
    *version = nullptr;
    // The error the real loader gives when it finds no runtime. The out-pointer is null, so the
    // caller has nothing to free.
    return HRESULT_FROM_WIN32(ERROR_FILE_NOT_FOUND);
  }
  *version = system_string(v);
  return S_OK;
}

HRESULT STDAPICALLTYPE CreateCoreWebView2EnvironmentWithOptions(
    PCWSTR folder, PCWSTR user_data, ICoreWebView2EnvironmentOptions* options,
    ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler* done) {
  record({{"call", "CreateCoreWebView2EnvironmentWithOptions"},
          {"folder", folder != nullptr ? Json(narrow(folder)) : Json(nullptr)},
          {"user_data", user_data != nullptr ? Json(narrow(user_data)) : Json(nullptr)},
          {"options", options != nullptr}});
  if (done == nullptr) return E_INVALIDARG;
  add_ref(done);
  // As with the controller, the result comes later from the message loop, so the calling thread
  // has to pump messages to get its environment. The version variable plays no part here: creation
  // succeeds whatever it says.
  later(0, [done] {
    Environment* environment = make_environment();
    done->lpVtbl->Invoke(done, S_OK, reinterpret_cast<ICoreWebView2Environment*>(environment));
    release(done);
    // The environment outlives the callback only if the shell took a reference to it.
    object_release(environment);
  });
  return S_OK;
}

}  // extern "C"
