// Win32 + WebView2 backend of the window shell.
//
// The interface is served on the fixed virtual host https://app.quillet.example
// (a reserved name that never reaches the network) out of the compiled-in
// assets, through the web-resource-requested event. The page reaches native
// commands with web messages: a script added before every document gives it
// the same handler object as the GTK shell (`postMessage(request)` resolving
// to the reply envelope), carried as {"id","request"} and answered as
// {"id","reply"}. Only calls from the app's own origin that carry this run's
// key (given to the top frame by that script, native/shell/win32_bridge.js)
// reach the command table; other keyed or unkeyed calls are refused.
//
// The window exists and is shown before the web view: when the WebView2
// Runtime (or the loader beside the executable) is missing, the player gets
// a message in French over the window, which then closes the ordinary way,
// and the process ends with a failure status.
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>
// Other Windows headers after windows.h.
#include <WebView2.h>
#include <shlwapi.h>

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <functional>
#include <iostream>
#include <map>
#include <memory>
#include <random>
#include <string>
#include <utility>

#include "assets/assets.hpp"
#include "shell/page_host.hpp"
#include "shell/placement.hpp"
#include "shell/shell.hpp"
#include "shell/win32_bridge_script.hpp"
#include "shell/win32_com.hpp"
#include "shell/win32_dpi.hpp"
#include "shell/win32_text.hpp"

namespace quillet::shell {
namespace {

using win32::declare_dpi_awareness;
using win32::downloads_folder;
using win32::dpi_of;
using win32::executable_folder;
using win32::exported;
using win32::handler;
using win32::hresult_text;
using win32::kBridgeKeyPlaceholder;
using win32::kBridgeScript;
using win32::narrow;
using win32::Ref;
using win32::scaled;
using win32::take_string;
using win32::widen;

constexpr wchar_t kClassName[] = L"QuilletMainWindow";
constexpr const char* kOrigin = "https://app.quillet.example";
// Messages from WM_APP up are left to applications, so this does not collide with a system
// message. Its lparam carries ownership of a heap-allocated std::function.
constexpr UINT kRunTaskMessage = WM_APP + 1;
constexpr UINT_PTR kCloseTimer = 1;

// The window that run_on_ui_thread posts to; null before and after the loop.
std::atomic<HWND> g_task_window{nullptr};

// The key the page sends with every command call (its field "key"): given
// only to the top frame of the app's own pages by the bridge script, and
// dropped from the call before the command table sees it.
constexpr const char* kBridgeKeyField = "key";
// A complete reply envelope, so that a refused call is answered in the same {"error"} form as a
// failed command.
constexpr const char* kRefused = R"({"error":"command refused: not called by the app's own page"})";

// Eight words of eight hex digits give 64 characters, the lowest four bits of each word first:
// 0x1234abcd is written as "dcba4321". Only hex digits come out, so the key needs no escaping
// inside the script.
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

std::string bridge_script(const std::string& key) {
  std::string script = kBridgeScript;
  const std::string placeholder = kBridgeKeyPlaceholder;
  // Replaces each occurrence of the placeholder. The search resumes behind the inserted key, so
  // inserted text is not scanned again and the loop is sure to end.
  for (auto at = script.find(placeholder); at != std::string::npos;
       at = script.find(placeholder, at + key.size()))
    script.replace(at, placeholder.size(), key);
  return script;
}

// What the player is told when the web view cannot be had, in French (with
// no-break spaces inside guillemets and before colons).
std::wstring missing_runtime_text() {
  return L"Quillet ne peut pas démarrer\u00A0: le composant "
         L"«\u00A0Microsoft Edge WebView2 Runtime\u00A0» n'est pas installé sur cet "
         L"ordinateur. Quillet en a besoin pour afficher son interface.\n\n"
         L"Téléchargez-le gratuitement sur la page «\u00A0WebView2 Runtime\u00A0» "
         L"de Microsoft\u00A0:\n"
         L"https://developer.microsoft.com/microsoft-edge/webview2/\n"
         L"(choisissez «\u00A0Evergreen Bootstrapper\u00A0»), installez-le, puis "
         L"relancez Quillet.";
}

// Names the full path that was tried, so that the player can see which folder lacks the file.
std::wstring missing_loader_text(const std::filesystem::path& loader) {
  return L"Quillet ne peut pas démarrer\u00A0: le fichier «\u00A0WebView2Loader.dll\u00A0» "
         L"manque à côté de quillet.exe (" +
         loader.wstring() +
         L").\n\nDécompressez à nouveau l'archive de Quillet en gardant tous ses fichiers "
         L"ensemble, puis relancez Quillet.";
}

// `reason` is UTF-8 and is widened into the message; callers pass the stage that failed, with the
// HRESULT where there is one, as in "environnement 0x80004005".
std::wstring web_view_failed_text(const std::string& reason) {
  return L"Quillet ne peut pas démarrer\u00A0: la fenêtre web (Microsoft Edge WebView2) n'a "
         L"pas pu être ouverte (" +
         widen(reason) +
         L").\n\nRéinstallez «\u00A0Microsoft Edge WebView2 Runtime\u00A0» depuis la page "
         L"«\u00A0WebView2 Runtime\u00A0» de Microsoft\u00A0:\n"
         L"https://developer.microsoft.com/microsoft-edge/webview2/\npuis relancez Quillet.";
}

constexpr wchar_t kFailureTitle[] = L"Quillet ne peut pas démarrer";

using GetVersionFn = HRESULT(STDAPICALLTYPE*)(PCWSTR, LPWSTR*);
using CreateEnvironmentFn =
    HRESULT(STDAPICALLTYPE*)(PCWSTR, PCWSTR, ICoreWebView2EnvironmentOptions*,
                             ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler*);

// The one main window and the web view inside it. run_shell calls create(), show(),
// start_web_view() and run() in that order on one thread; the web view itself arrives later,
// through completion handlers that run while messages are dispatched. Until then view_ and
// controller_ are empty, and after WM_DESTROY they are empty again, so each use outside their
// set-up has to allow for that. The handlers capture `this` without owning it, so the object must
// outlive the message loop.
class Win32WindowShell final : public Window {
 public:
  Win32WindowShell(const ShellConfig& config, ShellHooks hooks)
      : config_(config), hooks_(std::move(hooks)) {}
  // This body runs before the members' own destructors, so the web view references must already be
  // released when the loader is unloaded; WM_DESTROY does that.
  ~Win32WindowShell() override {
    if (loader_ != nullptr) FreeLibrary(loader_);
  }

  Status create();
  void show();
  void start_web_view();
  // Runs the message loop until the window is gone; the reason the shell
  // could not run, if any.
  Status run();

  const std::string& label() const override { return config_.window.label; }

  // Right and bottom are exclusive, so the size is a plain difference: left -1920 and right -1350
  // give x = -1920 and width 570. An empty rectangle is turned away first, which keeps the
  // unsigned casts from wrapping.
  std::optional<Rect> outer_rect() const override {
    RECT r{};
    if (hwnd_ == nullptr || !GetWindowRect(hwnd_, &r) || r.right <= r.left || r.bottom <= r.top)
      return std::nullopt;
    return Rect{r.left, r.top, static_cast<std::uint32_t>(r.right - r.left),
                static_cast<std::uint32_t>(r.bottom - r.top)};
  }

  std::vector<Rect> work_areas() const override {
    std::vector<Rect> out;
    // The callback is a plain function pointer and cannot capture, so the vector travels through
    // the LPARAM. The enumeration finishes before the call returns, so the address of a local is
    // enough.
    EnumDisplayMonitors(
        nullptr, nullptr,
        [](HMONITOR monitor, HDC, LPRECT, LPARAM data) -> BOOL {
          MONITORINFO info{};
          // GetMonitorInfoW fails unless the size is filled in beforehand.
          info.cbSize = sizeof info;
          if (GetMonitorInfoW(monitor, &info)) {
            const RECT& w = info.rcWork;
            if (w.right > w.left && w.bottom > w.top)
              reinterpret_cast<std::vector<Rect>*>(data)->push_back(
                  Rect{w.left, w.top, static_cast<std::uint32_t>(w.right - w.left),
                       static_cast<std::uint32_t>(w.bottom - w.top)});
          }
          // Continues the enumeration even when this monitor gave no usable area.
          return TRUE;
        },
        reinterpret_cast<LPARAM>(&out));
    return out;
  }

  Status move_outer(std::int32_t x, std::int32_t y) override {
    // With SWP_NOSIZE the two zeros for the size are ignored; the stacking order and the
    // activation stay as they are too.
    if (!SetWindowPos(hwnd_, nullptr, x, y, 0, 0, SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE))
      return Status::failure("cannot move the window");
    return Status::success();
  }

  Status resize_outer(std::uint32_t width, std::uint32_t height) override {
    if (!SetWindowPos(hwnd_, nullptr, 0, 0, static_cast<int>(width), static_cast<int>(height),
                      SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE))
      return Status::failure("cannot resize the window");
    return Status::success();
  }

  Status set_always_on_top(bool value) override {
    if (hwnd_ == nullptr) return Status::failure("the window is not available");
    // SWP_NOZORDER is left out here, unlike in the move and resize calls: the change of order is
    // the whole point of this one.
    if (!SetWindowPos(hwnd_, value ? HWND_TOPMOST : HWND_NOTOPMOST, 0, 0, 0, 0,
                      SWP_NOMOVE | SWP_NOSIZE | SWP_NOACTIVATE))
      return Status::failure("cannot change the window's order");
    return Status::success();
  }

  void emit(std::string_view event, const Json& payload) override {
    // An event sent before the web view exists, or after it is gone, is dropped and not queued.
    if (!view_) return;
    view_->ExecuteScript(widen(page::event_script(event, payload)).c_str(), nullptr);
  }

  // Sends `body` to the page under a fresh number and keeps `done` in page_calls_ until
  // on_web_message receives that number back. Without a view, `done` runs at once, before this
  // returns. Calls still unanswered when the message loop ends are failed by run().
  void call_page_function(std::string_view body,
                          std::function<void(Result<std::string>)> done) override {
    if (!view_) {
      if (done) done(Result<std::string>::failure("no page"));
      return;
    }
    // The web view does not wait for a promise: the result comes back as a
    // web message of its own.
    const long long id = next_page_call_++;
    // Stored before the script is started, so that the entry exists whenever the answer comes in.
    page_calls_[id] = std::move(done);
    // The line break before the closing brace keeps a body that ends in a // comment from
    // swallowing it. String() turns any result into text, so call 1 returning 'closed' posts
    // {pageCall: 1, ok: "closed"}, and a rejected promise posts "error" instead.
    const std::string script =
        "(async () => {" + std::string(body) +
        "\n})().then((v) => chrome.webview.postMessage({pageCall: " + std::to_string(id) +
        ", ok: String(v)}), (e) => chrome.webview.postMessage({pageCall: " + std::to_string(id) +
        ", error: String(e)}));";
    view_->ExecuteScript(widen(script).c_str(), nullptr);
  }

 private:
  static LRESULT CALLBACK window_proc(HWND hwnd, UINT message, WPARAM wparam, LPARAM lparam);
  LRESULT handle(UINT message, WPARAM wparam, LPARAM lparam);

  // Tells the player why the app cannot run (also on stderr), then closes
  // the window the ordinary way.
  void fail(const std::wstring& text, std::string reason);
  void on_controller(ICoreWebView2Controller* controller);
  void fit_web_view();
  void on_web_message(ICoreWebView2WebMessageReceivedEventArgs* args);
  void on_resource(ICoreWebView2WebResourceRequestedEventArgs* args);
  void on_download(ICoreWebView2DownloadStartingEventArgs* args);
  void location_may_have_changed();
  void page_event(PageEvent event) {
    if (hooks_.page_event) hooks_.page_event(*this, event);
  }
  // Both the page's answer and the grace timer end up here, and the second one must do nothing.
  // DestroyWindow sends WM_DESTROY and WM_NCDESTROY before it returns, so hwnd_ is null
  // afterwards.
  void finish_close() {
    if (closed_ || hwnd_ == nullptr) return;
    closed_ = true;
    KillTimer(hwnd_, kCloseTimer);
    DestroyWindow(hwnd_);
  }

  ShellConfig config_;
  ShellHooks hooks_;
  // Set at WM_NCCREATE and nulled at WM_NCDESTROY; the asynchronous completions test it to learn
  // whether the window still exists.
  HWND hwnd_ = nullptr;
  HICON icon_ = nullptr;
  HMODULE loader_ = nullptr;
  Ref<ICoreWebView2Environment> environment_;
  Ref<ICoreWebView2Controller> controller_;
  Ref<ICoreWebView2> view_;
  // Calls into the page that wait for their answer, by the number sent along as "pageCall".
  std::map<long long, std::function<void(Result<std::string>)>> page_calls_;
  long long next_page_call_ = 1;
  // The path last reported to location_changed. Clearing it makes the next check report the path
  // even if it is the same.
  std::string last_path_;
  const std::string bridge_key_ = random_key();
  // Set once, by fail(). It lets WM_CLOSE through for a window that is not closable, skips the
  // page's closing work and becomes the result of run().
  std::optional<std::string> failure_;
  // closing_ is set when the close request is accepted, closed_ when the window is actually
  // destroyed; the page's closing work runs between the two.
  bool closing_ = false;
  bool closed_ = false;
};

// Registers the class, creates the window hidden and runs the setup hook, which can therefore move
// or resize it before anything appears on screen.
Status Win32WindowShell::create() {
  const auto& wc = config_.window;
  HINSTANCE instance = GetModuleHandleW(nullptr);
  const auto icon = assets::window_icon();
  icon_ = CreateIconFromResourceEx(const_cast<PBYTE>(icon.data()), static_cast<DWORD>(icon.size()),
                                   TRUE, 0x00030000, 0, 0, LR_DEFAULTCOLOR);
  WNDCLASSEXW window_class{};
  window_class.cbSize = sizeof window_class;
  window_class.style = CS_HREDRAW | CS_VREDRAW;
  window_class.lpfnWndProc = &Win32WindowShell::window_proc;
  window_class.hInstance = instance;
  window_class.hIcon = icon_;
  window_class.hIconSm = icon_;
  window_class.hCursor = LoadCursorW(nullptr, reinterpret_cast<LPCWSTR>(IDC_ARROW));
  // The class takes a system colour in place of a brush as the colour's index plus one.
  window_class.hbrBackground = reinterpret_cast<HBRUSH>(COLOR_WINDOW + 1);
  window_class.lpszClassName = kClassName;
  if (RegisterClassExW(&window_class) == 0) return Status::failure("cannot register the window");

  // WS_VISIBLE is not part of the style, so the window stays hidden until show().
  DWORD style = wc.decorations ? WS_OVERLAPPEDWINDOW : WS_POPUP;
  if (!wc.resizable) style &= ~static_cast<DWORD>(WS_THICKFRAME | WS_MAXIMIZEBOX);
  DWORD ex_style = 0;
  if (wc.always_on_top) ex_style |= WS_EX_TOPMOST;
  if (wc.skip_taskbar) ex_style |= WS_EX_TOOLWINDOW;

  // The initial inner size in logical pixels, scaled for the primary
  // monitor and framed; centred in its work area.
  const UINT dpi = dpi_of(nullptr);
  // At 144 DPI an inner width of 380 becomes 570. The frame is then added around it: with borders
  // of 8 pixels the rectangle runs from -8 to 578, which is why the outer width is right minus
  // left, here 586.
  RECT frame{0, 0, scaled(wc.width, dpi), scaled(wc.height, dpi)};
  AdjustWindowRectExForDpi(&frame, style, FALSE, ex_style, dpi);
  const int width = frame.right - frame.left;
  const int height = frame.bottom - frame.top;
  // The whole primary screen stands in for the work area if the system call below fails and leaves
  // the rectangle untouched.
  RECT work{0, 0, GetSystemMetrics(SM_CXSCREEN), GetSystemMetrics(SM_CYSCREEN)};
  SystemParametersInfoW(SPI_GETWORKAREA, 0, &work, 0);
  int x = CW_USEDEFAULT, y = CW_USEDEFAULT;
  if (wc.centered) {
    // A width of 586 in a work area of 1920 gives (1920 - 586) / 2 = 667. A window larger than the
    // area would give a negative offset; it starts at the area's left or top edge instead, so its
    // title bar is not pushed off the screen.
    x = work.left + std::max(0L, (work.right - work.left - width) / 2);
    y = work.top + std::max(0L, (work.bottom - work.top - height) / 2);
  }
  // `this` goes along as the creation parameter. window_proc already runs during this call and
  // picks it up from WM_NCCREATE.
  hwnd_ = CreateWindowExW(ex_style, kClassName, widen(wc.title).c_str(), style, x, y, width, height,
                          nullptr, nullptr, instance, this);
  if (hwnd_ == nullptr) return Status::failure("cannot create the window");
  // From here on run_on_ui_thread can post; the tasks wait in the queue until messages are
  // dispatched.
  g_task_window.store(hwnd_);
  if (hooks_.setup) hooks_.setup(*this);
  return Status::success();
}

void Win32WindowShell::show() {
  const auto& wc = config_.window;
  if (wc.visible) {
    // Maximized wins over the focus setting; SW_SHOWNA shows the window without activating it.
    ShowWindow(hwnd_, wc.maximized ? SW_SHOWMAXIMIZED : (wc.focused ? SW_SHOW : SW_SHOWNA));
    UpdateWindow(hwnd_);
  }
  if (hooks_.shown) hooks_.shown(*this);
}

void Win32WindowShell::fail(const std::wstring& text, std::string reason) {
  // Only the first failure is reported. The reason is stored before the message box opens, because
  // the box dispatches messages itself and another failing completion may arrive meanwhile.
  if (failure_) return;
  failure_ = std::move(reason);
  std::cerr << "[shell] " << narrow(text.c_str()) << std::endl;
  MessageBoxW(hwnd_, text.c_str(), kFailureTitle, MB_OK | MB_ICONERROR | MB_SETFOREGROUND);
  // Posted, not sent: fail() is also called from inside WebView2 callbacks, and the close should
  // start only after they have returned.
  if (hwnd_ != nullptr) PostMessageW(hwnd_, WM_CLOSE, 0, 0);
}

// Loads the loader, checks that a runtime is installed and starts creating the environment, whose
// completion starts creating the controller, whose completion calls on_controller. It returns
// before the view exists; the rest happens while messages are dispatched.
void Win32WindowShell::start_web_view() {
  const auto loader_path = executable_folder() / L"WebView2Loader.dll";
  // By full path only: never a DLL of the working directory.
  loader_ = LoadLibraryExW(loader_path.c_str(), nullptr, LOAD_WITH_ALTERED_SEARCH_PATH);
  const auto get_version =
      exported<GetVersionFn>(loader_, "GetAvailableCoreWebView2BrowserVersionString");
  const auto create_environment =
      exported<CreateEnvironmentFn>(loader_, "CreateCoreWebView2EnvironmentWithOptions");
  // exported() gives null for a null module, so a DLL that could not be loaded and one without
  // these functions both end here.
  if (get_version == nullptr || create_environment == nullptr) {
    fail(missing_loader_text(loader_path), "WebView2Loader.dll missing beside the executable");
    return;
  }
  LPWSTR version = nullptr;
  const HRESULT found = get_version(nullptr, &version);
  // The pointer stays null when the query fails, and take_string turns null into an empty string,
  // so it can be called before the result is checked.
  const std::string runtime = take_string(version);
  if (FAILED(found) || runtime.empty()) {
    fail(missing_runtime_text(),
         "the WebView2 Runtime is not installed (" + hresult_text(found) + ")");
    return;
  }
  std::cerr << "[shell] WebView2 Runtime " << runtime << std::endl;

  // The web view's profile beside the placement file, not beside the
  // executable (which may be read-only).
  const auto profile = get_config_path().parent_path() / L"WebView2";
  const auto created = handler<ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler>(
      IID_ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler,
      [this](HRESULT result, ICoreWebView2Environment* environment) -> HRESULT {
        // The failure is fully handled by fail(), so the callback still returns S_OK.
        if (FAILED(result) || environment == nullptr) {
          fail(web_view_failed_text("environnement " + hresult_text(result)),
               "cannot create the WebView2 environment (" + hresult_text(result) + ")");
          return S_OK;
        }
        // The player may have closed the window while the environment was being created; there is
        // then nothing to attach a view to.
        if (hwnd_ == nullptr) return S_OK;
        // The argument is only lent for the length of the callback, so keeping it takes a
        // reference of its own.
        environment_ = Ref<ICoreWebView2Environment>::share(environment);
        const auto controller_created =
            handler<ICoreWebView2CreateCoreWebView2ControllerCompletedHandler>(
                IID_ICoreWebView2CreateCoreWebView2ControllerCompletedHandler,
                [this](HRESULT result, ICoreWebView2Controller* controller) -> HRESULT {
                  if (FAILED(result) || controller == nullptr) {
                    fail(web_view_failed_text("contrôleur " + hresult_text(result)),
                         "cannot create the WebView2 controller (" + hresult_text(result) + ")");
                    return S_OK;
                  }
                  on_controller(controller);
                  return S_OK;
                });
        const HRESULT started =
            environment_->CreateCoreWebView2Controller(hwnd_, controller_created.get());
        // Creation can fail at once, through this result, or later, through the completion
        // handler. Both routes lead to fail(), which shows one message at most.
        if (FAILED(started))
          fail(web_view_failed_text("contrôleur " + hresult_text(started)),
               "cannot create the WebView2 controller (" + hresult_text(started) + ")");
        return S_OK;
      });
  const HRESULT started = create_environment(nullptr, profile.c_str(), nullptr, created.get());
  if (FAILED(started))
    fail(web_view_failed_text("environnement " + hresult_text(started)),
         "cannot create the WebView2 environment (" + hresult_text(started) + ")");
}

void Win32WindowShell::on_controller(ICoreWebView2Controller* controller) {
  // The window went while the controller was being created. Nobody else will close this
  // controller, so it is closed here.
  if (hwnd_ == nullptr) {
    controller->Close();
    return;
  }
  controller_ = Ref<ICoreWebView2Controller>::share(controller);
  controller_->get_CoreWebView2(view_.put());
  if (!view_) {
    fail(web_view_failed_text("pas de vue"), "the WebView2 controller has no view");
    return;
  }
  // WM_SIZE messages that came before the controller existed had no effect, so the view gets its
  // first bounds here.
  fit_web_view();

  Ref<ICoreWebView2Settings> settings;
  view_->get_Settings(settings.put());
  if (settings) {
    const char* devtools = std::getenv("QUILLET_DEVTOOLS");
    // "1" turns the developer tools and the context menus on; unset, empty and "0" leave them off.
    const bool tools = devtools != nullptr && *devtools != '\0' && std::string(devtools) != "0";
    settings->put_AreDevToolsEnabled(tools ? TRUE : FALSE);
    settings->put_AreDefaultContextMenusEnabled(tools ? TRUE : FALSE);
    settings->put_IsStatusBarEnabled(FALSE);
    settings->put_IsZoomControlEnabled(FALSE);
    settings->put_IsWebMessageEnabled(TRUE);
  }

  // Registered before Navigate so that the very first document already gets the scripts.
  view_->AddScriptToExecuteOnDocumentCreated(widen(bridge_script(bridge_key_)).c_str(), nullptr);
  if (const auto script = page::test_script())
    view_->AddScriptToExecuteOnDocumentCreated(widen(*script).c_str(), nullptr);

  // One token serves all registrations and is overwritten by each: no handler is removed
  // individually.
  EventRegistrationToken token{};
  const std::wstring filter = widen(std::string(kOrigin) + "/*");
  // Without a matching filter the web view raises no request event. All resource kinds are
  // included, since documents, scripts, styles and images come from the same compiled-in assets.
  view_->AddWebResourceRequestedFilter(filter.c_str(), COREWEBVIEW2_WEB_RESOURCE_CONTEXT_ALL);
  // The temporary Ref lives until the end of the statement; by then the web view holds its own
  // reference to the handler. The other registrations work the same way.
  view_->add_WebResourceRequested(
      handler<ICoreWebView2WebResourceRequestedEventHandler>(
          IID_ICoreWebView2WebResourceRequestedEventHandler,
          [this](ICoreWebView2*, ICoreWebView2WebResourceRequestedEventArgs* args) -> HRESULT {
            on_resource(args);
            return S_OK;
          })
          .get(),
      &token);
  view_->add_WebMessageReceived(
      handler<ICoreWebView2WebMessageReceivedEventHandler>(
          IID_ICoreWebView2WebMessageReceivedEventHandler,
          [this](ICoreWebView2*, ICoreWebView2WebMessageReceivedEventArgs* args) -> HRESULT {
            on_web_message(args);
            return S_OK;
          })
          .get(),
      &token);
  // The window never leaves the app: other addresses are not opened, in it
  // or in a new window.
  view_->add_NavigationStarting(
      handler<ICoreWebView2NavigationStartingEventHandler>(
          IID_ICoreWebView2NavigationStartingEventHandler,
          [this](ICoreWebView2*, ICoreWebView2NavigationStartingEventArgs* args) -> HRESULT {
            LPWSTR uri = nullptr;
            args->get_Uri(&uri);
            if (!page::is_own_address(take_string(uri), kOrigin)) {
              // Returns before the page event, because the current page stays when the navigation
              // is cancelled.
              args->put_Cancel(TRUE);
              return S_OK;
            }
            page_event(PageEvent::Unloading);
            return S_OK;
          })
          .get(),
      &token);
  view_->add_NewWindowRequested(
      handler<ICoreWebView2NewWindowRequestedEventHandler>(
          IID_ICoreWebView2NewWindowRequestedEventHandler,
          [](ICoreWebView2*, ICoreWebView2NewWindowRequestedEventArgs* args) -> HRESULT {
            // Marking the request as handled without supplying a window means that none is opened.
            args->put_Handled(TRUE);
            return S_OK;
          })
          .get(),
      &token);
  view_->add_ContentLoading(
      handler<ICoreWebView2ContentLoadingEventHandler>(
          IID_ICoreWebView2ContentLoadingEventHandler,
          [this](ICoreWebView2*, ICoreWebView2ContentLoadingEventArgs*) -> HRESULT {
            // The hook learns of the new page before location_changed reports its path.
            page_event(PageEvent::Committed);
            // A new page starts where its address says, even at the same
            // path (a reload).
            last_path_.clear();
            location_may_have_changed();
            return S_OK;
          })
          .get(),
      &token);
  view_->add_NavigationCompleted(
      handler<ICoreWebView2NavigationCompletedEventHandler>(
          IID_ICoreWebView2NavigationCompletedEventHandler,
          [this](ICoreWebView2*, ICoreWebView2NavigationCompletedEventArgs*) -> HRESULT {
            page_event(PageEvent::Loaded);
            return S_OK;
          })
          .get(),
      &token);
  view_->add_SourceChanged(
      handler<ICoreWebView2SourceChangedEventHandler>(
          IID_ICoreWebView2SourceChangedEventHandler,
          [this](ICoreWebView2*, ICoreWebView2SourceChangedEventArgs*) -> HRESULT {
            // This also covers client-side routing, which changes the address without loading a
            // new document.
            location_may_have_changed();
            return S_OK;
          })
          .get(),
      &token);
  view_->add_ProcessFailed(
      handler<ICoreWebView2ProcessFailedEventHandler>(
          IID_ICoreWebView2ProcessFailedEventHandler,
          [this](ICoreWebView2*, ICoreWebView2ProcessFailedEventArgs*) -> HRESULT {
            // Forgotten so that a page loaded after the crash reports its path again, even if it
            // is the same one.
            last_path_.clear();
            page_event(PageEvent::ProcessGone);
            return S_OK;
          })
          .get(),
      &token);
  // A runtime without this interface gives an empty reference, and downloads then keep the web
  // view's own behaviour.
  if (const auto view4 = view_.query<ICoreWebView2_4>(IID_ICoreWebView2_4)) {
    view4->add_DownloadStarting(
        handler<ICoreWebView2DownloadStartingEventHandler>(
            IID_ICoreWebView2DownloadStartingEventHandler,
            [this](ICoreWebView2*, ICoreWebView2DownloadStartingEventArgs* args) -> HRESULT {
              on_download(args);
              return S_OK;
            })
            .get(),
        &token);
  }
  controller_->put_IsVisible(TRUE);
  // Comes last: the first request can only be answered once the filter and the handlers above are
  // in place.
  view_->Navigate(widen(page::entry_address(kOrigin)).c_str());
}

void Win32WindowShell::fit_web_view() {
  if (!controller_) return;
  RECT client{};
  GetClientRect(hwnd_, &client);
  controller_->put_Bounds(client);
}

// Reports the path only when it differs from the last one. page_path drops the query and fragment,
// so going from "/settings" to "/settings?tab=2" calls no hook.
void Win32WindowShell::location_may_have_changed() {
  LPWSTR source = nullptr;
  if (!view_ || FAILED(view_->get_Source(&source))) return;
  const std::string path = page::page_path(take_string(source), kOrigin);
  if (path == last_path_) return;
  // Updated before the hook runs, so that a nested check of the same address does not report it
  // twice.
  last_path_ = path;
  if (hooks_.location_changed) hooks_.location_changed(*this, path);
}

// Answers a request for the app's origin from the compiled-in assets, a missing asset included,
// which gets a 404. Returning without a response leaves the request to the web view.
void Win32WindowShell::on_resource(ICoreWebView2WebResourceRequestedEventArgs* args) {
  Ref<ICoreWebView2WebResourceRequest> request;
  if (FAILED(args->get_Request(request.put())) || !request || !environment_) return;
  LPWSTR uri = nullptr;
  request->get_Uri(&uri);
  const std::string address = take_string(uri);
  if (!page::is_own_address(address, kOrigin)) return;
  const auto served = page::serve_asset(page::page_path(address, kOrigin));
  std::string headers;
  // The web view takes all headers as one text with a CRLF after each, as in "Content-Type:
  // text/css\r\n".
  for (const auto& [name, value] : served.headers) headers += name + ": " + value + "\r\n";
  // SHCreateMemStream copies the bytes, so the stream does not depend on `served`. The Ref adopts
  // the reference that comes with the new stream.
  Ref<IStream> body(SHCreateMemStream(reinterpret_cast<const BYTE*>(served.body.data()),
                                      static_cast<UINT>(served.body.size())));
  Ref<ICoreWebView2WebResourceResponse> response;
  environment_->CreateWebResourceResponse(body.get(), served.status,
                                          served.status == 200 ? L"OK" : L"Not Found",
                                          widen(headers).c_str(), response.put());
  if (response) args->put_Response(response.get());
}

// Receives two kinds of message: answers to call_page_function, marked by "pageCall", and command
// calls with "id" and "request". Messages from another origin or of another shape are ignored.
void Win32WindowShell::on_web_message(ICoreWebView2WebMessageReceivedEventArgs* args) {
  LPWSTR source = nullptr;
  args->get_Source(&source);
  if (!page::is_own_address(take_string(source), kOrigin)) return;
  LPWSTR text = nullptr;
  if (FAILED(args->get_WebMessageAsJson(&text))) return;
  const std::string json = take_string(text);
  // With exceptions off, malformed text gives a discarded value, which is not an object and is
  // turned away by the next check.
  const Json message = Json::parse(json, nullptr, /*allow_exceptions=*/false);
  if (!message.is_object()) return;

  if (const auto call = message.find("pageCall"); call != message.end() && call->is_number()) {
    const auto waiting = page_calls_.find(call->get<long long>());
    if (waiting == page_calls_.end()) return;
    // Taken out of the map before it runs: the callback may start another page call or close the
    // window, and a repeated answer then finds no entry.
    auto done = std::move(waiting->second);
    page_calls_.erase(waiting);
    if (!done) return;
    if (const auto ok = message.find("ok"); ok != message.end() && ok->is_string())
      done(ok->get<std::string>());
    else
      done(Result<std::string>::failure(message.value("error", std::string("no result"))));
    return;
  }

  const auto id = message.find("id");
  const auto request = message.find("request");
  if (id == message.end() || !id->is_number_integer() || request == message.end()) return;
  // The refusal is the starting value, so a request that is not an object, or whose key is absent,
  // not text or different, is answered with it.
  std::string envelope = kRefused;
  // A copy, because the parsed message is const and the key has to be removed from the call.
  if (Json call = *request; call.is_object()) {
    const auto key = call.find(kBridgeKeyField);
    if (key != call.end() && key->is_string() && key->get<std::string>() == bridge_key_) {
      call.erase(kBridgeKeyField);
      envelope =
          hooks_.invoke
              ? hooks_.invoke(*this, call.dump(-1, ' ', false, Json::error_handler_t::replace))
              : R"({"error":"no command handler"})";
    }
  }
  // The envelope is itself JSON text and travels as a string, as in
  // {"id":4,"reply":"{\"ok\":true}"}; the id is returned unchanged so that the page can match the
  // reply to its call.
  const Json reply{{"id", *id}, {"reply", envelope}};
  view_->PostWebMessageAsJson(
      widen(reply.dump(-1, ' ', false, Json::error_handler_t::replace)).c_str());
}

// Files the page offers (the CSV export) are saved in the user's Downloads
// folder under the suggested name, made unique, without the web view's own
// download bar; the page is told where with the "download" event, as on
// Linux: {"status":"saved","path"} or {"status":"failed","error"}.
void Win32WindowShell::on_download(ICoreWebView2DownloadStartingEventArgs* args) {
  Ref<ICoreWebView2DownloadOperation> operation;
  args->get_DownloadOperation(operation.put());
  LPWSTR suggested = nullptr;
  args->get_ResultFilePath(&suggested);
  const std::string name = page::safe_download_name(take_string(suggested));
  const auto folder = downloads_folder();
  std::error_code ec;
  // The overload with an error code does not throw, so a folder that cannot be created raises no
  // exception inside the COM callback.
  std::filesystem::create_directories(folder, ec);
  const auto target = page::unique_download_path(folder, name);
  args->put_ResultFilePath(target.c_str());
  args->put_Handled(TRUE);
  // Without the operation there is no state to follow, so the file name is set but the page gets
  // no event.
  if (!operation) return;
  EventRegistrationToken token{};
  operation->add_StateChanged(
      handler<ICoreWebView2StateChangedEventHandler>(
          IID_ICoreWebView2StateChangedEventHandler,
          [this, target](ICoreWebView2DownloadOperation* op, IUnknown*) -> HRESULT {
            // The target was captured by value because this runs long after on_download has
            // returned. While the download is in progress the event matches neither branch and
            // nothing is sent.
            COREWEBVIEW2_DOWNLOAD_STATE state{};
            op->get_State(&state);
            if (state == COREWEBVIEW2_DOWNLOAD_STATE_COMPLETED) {
              emit("download",
                   Json{{"status", "saved"}, {"path", narrow(target.wstring().c_str())}});
            } else if (state == COREWEBVIEW2_DOWNLOAD_STATE_INTERRUPTED) {
              COREWEBVIEW2_DOWNLOAD_INTERRUPT_REASON reason{};
              op->get_InterruptReason(&reason);
              emit("download",
                   Json{{"status", "failed"},
                        {"error", reason == COREWEBVIEW2_DOWNLOAD_INTERRUPT_REASON_USER_CANCELED
                                      ? std::string("enregistrement annulé")
                                      : "échec de l'enregistrement (" +
                                            std::to_string(static_cast<int>(reason)) + ")"}});
            }
            return S_OK;
          })
          .get(),
      &token);
}

// Windows needs a plain function here, so the object is kept in the window's user data and found
// again for each message.
LRESULT CALLBACK Win32WindowShell::window_proc(HWND hwnd, UINT message, WPARAM wparam,
                                               LPARAM lparam) {
  if (message == WM_NCCREATE) {
    const auto* create = reinterpret_cast<const CREATESTRUCTW*>(lparam);
    auto* shell = static_cast<Win32WindowShell*>(create->lpCreateParams);
    // Set here because handle() uses hwnd_ for messages that arrive before CreateWindowExW
    // returns.
    shell->hwnd_ = hwnd;
    SetWindowLongPtrW(hwnd, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(shell));
  }
  auto* shell = reinterpret_cast<Win32WindowShell*>(GetWindowLongPtrW(hwnd, GWLP_USERDATA));
  // Some messages, such as the first WM_GETMINMAXINFO, come before WM_NCCREATE, when no object is
  // attached yet.
  if (shell == nullptr) return DefWindowProcW(hwnd, message, wparam, lparam);
  return shell->handle(message, wparam, lparam);
}

LRESULT Win32WindowShell::handle(UINT message, WPARAM wparam, LPARAM lparam) {
  switch (message) {
    case kRunTaskMessage: {
      // Takes back the ownership that run_on_ui_thread gave to the message, so the task is freed
      // on every way out.
      std::unique_ptr<std::function<void()>> task(reinterpret_cast<std::function<void()>*>(lparam));
      if (task && *task) (*task)();
      return 0;
    }
    case WM_GETMINMAXINFO: {
      // The minimum inner size in logical pixels, at the window's DPI.
      const UINT dpi = dpi_of(hwnd_);
      RECT frame{0, 0, scaled(config_.window.min_width, dpi),
                 scaled(config_.window.min_height, dpi)};
      // Uses the window's current styles, since the frame's thickness depends on them. A minimum
      // inner width of 380 at 144 DPI becomes 570 plus the frame.
      AdjustWindowRectExForDpi(&frame, static_cast<DWORD>(GetWindowLongPtrW(hwnd_, GWL_STYLE)),
                               FALSE, static_cast<DWORD>(GetWindowLongPtrW(hwnd_, GWL_EXSTYLE)),
                               dpi);
      auto* info = reinterpret_cast<MINMAXINFO*>(lparam);
      info->ptMinTrackSize.x = frame.right - frame.left;
      info->ptMinTrackSize.y = frame.bottom - frame.top;
      return 0;
    }
    case WM_DPICHANGED: {
      const auto* suggested = reinterpret_cast<const RECT*>(lparam);
      // Windows proposes a rectangle that suits the new DPI. A change of size brings a WM_SIZE,
      // which fits the web view again.
      SetWindowPos(hwnd_, nullptr, suggested->left, suggested->top,
                   suggested->right - suggested->left, suggested->bottom - suggested->top,
                   SWP_NOZORDER | SWP_NOACTIVATE);
      return 0;
    }
    case WM_SIZE:
      fit_web_view();
      return 0;
    case WM_CLOSE:
      // The placement is recorded at once; a page that runs is then given up
      // to kCloseGraceMs to write its session summary and pending entries
      // before the window goes. The close is never cancelled; further
      // requests meanwhile change nothing.
      if (!config_.window.closable && !failure_) return 0;
      if (closing_) return 0;
      closing_ = true;
      // Runs while the window still exists, so the hook can read its rectangle.
      if (hooks_.close_requested) hooks_.close_requested(*this);
      // Without a view, or after a failure, no page is there to answer, and waiting would only use
      // up the grace period.
      if (!view_ || failure_) {
        finish_close();
        return 0;
      }
      // Started before the page is asked, so that a page that does not answer cannot keep the
      // window open; finish_close stops the timer.
      SetTimer(hwnd_, kCloseTimer, page::kCloseGraceMs, nullptr);
      call_page_function(page::kPageCloseScript, [this](const Result<std::string>& done) {
        if (!done.ok())
          std::cerr << "[shell] the page's closing work failed: " << done.error() << std::endl;
        finish_close();
      });
      return 0;
    case WM_TIMER:
      if (wparam != kCloseTimer) return DefWindowProcW(hwnd_, message, wparam, lparam);
      std::cerr << "[shell] the page did not finish closing in time" << std::endl;
      finish_close();
      return 0;
    case WM_DESTROY:
      // Cleared first, so that tasks offered from now on are deleted by run_on_ui_thread instead
      // of being posted to a dying window.
      g_task_window.store(nullptr);
      // The controller is closed while its parent window still exists, then the references are
      // dropped from the view up to the environment.
      if (controller_) controller_->Close();
      view_.reset();
      controller_.reset();
      environment_.reset();
      PostQuitMessage(0);
      return 0;
    case WM_NCDESTROY: {
      // WM_NCDESTROY is the last message a window gets. The handle is kept in a local because the
      // default procedure still needs it after hwnd_ is nulled.
      const HWND gone = hwnd_;
      SetWindowLongPtrW(gone, GWLP_USERDATA, 0);
      hwnd_ = nullptr;
      return DefWindowProcW(gone, message, wparam, lparam);
    }
    default:
      return DefWindowProcW(hwnd_, message, wparam, lparam);
  }
}

Status Win32WindowShell::run() {
  MSG message{};
  // GetMessageW gives 0 for the WM_QUIT posted at WM_DESTROY and -1 for an error; both end the
  // loop.
  while (GetMessageW(&message, nullptr, 0, 0) > 0) {
    TranslateMessage(&message);
    DispatchMessageW(&message);
  }
  // Tasks queued after the window went are dropped with their messages.
  for (auto& [id, done] : page_calls_) {
    // After WM_DESTROY there is no view, so a callback that makes another page call is failed at
    // once and adds nothing to the map being walked. A closing call that ran out of time is failed
    // here too, and its finish_close does nothing.
    if (done) done(Result<std::string>::failure("the window closed"));
  }
  page_calls_.clear();
  // The window class uses the icon, so it is destroyed only after the window has gone.
  if (icon_ != nullptr) DestroyIcon(icon_);
  UnregisterClassW(kClassName, GetModuleHandleW(nullptr));
  if (failure_) return Status::failure(*failure_);
  return Status::success();
}

}  // namespace

// The task moves to the heap and the message carries its address. Once posted, it belongs to the
// window procedure; when there is no window or posting fails, it is deleted here without having
// run. Even on the window's own thread it does not run before this returns.
void run_on_ui_thread(std::function<void()> task) {
  auto* boxed = new std::function<void()>(std::move(task));
  const HWND window = g_task_window.load();
  if (window == nullptr ||
      !PostMessageW(window, kRunTaskMessage, 0, reinterpret_cast<LPARAM>(boxed))) {
    delete boxed;
  }
}

std::filesystem::path download_folder() { return downloads_folder(); }

Status run_shell(const ShellConfig& config, ShellHooks hooks) {
  // Has to come before the first window is created and before any DPI or coordinates are read.
  declare_dpi_awareness();
  // WebView2 needs a single-threaded apartment with a message loop. Success includes the case
  // where COM was already initialised on this thread, and CoUninitialize below balances either.
  const HRESULT com = CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
  if (FAILED(com)) return Status::failure("cannot initialise COM (" + hresult_text(com) + ")");
  Status ran = Status::success();
  {
    // The inner scope destroys the shell, with the COM references it may still hold, before
    // CoUninitialize runs.
    Win32WindowShell shell(config, std::move(hooks));
    if (const Status created = shell.create(); !created.ok()) {
      ran = created;
    } else {
      shell.show();
      shell.start_web_view();
      ran = shell.run();
    }
  }
  CoUninitialize();
  return ran;
}

}  // namespace quillet::shell
