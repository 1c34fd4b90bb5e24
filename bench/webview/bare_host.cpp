// The floor for the app's spin benchmark: a bare GTK + WebKitGTK window of
// the app's size showing a trivial page (37 number buttons; a click appends
// one element to a strip that keeps the newest 50). Runs the same driver as
// the app (QUILLET_BENCH_SCRIPT, step after step until "done") and prints
// each step's answer as "[shell] bench-step ...", then exits. Without a
// driver and with QUILLET_TRACE_STARTUP=1 it prints, as the app does, when
// the window is shown, the page committed and loaded, and "[shell] first
// paint at N ms" (its number table painted, from the process's start), then
// exits: the floor of the start-up benchmark.
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include "shell/table_painted.hpp"

#include <chrono>
#include <cstdlib>
#include <iostream>
#include <string>

namespace {

// The page is embedded whole, so the host needs no file for it. The raw string ends at )html",
// which lets the markup use quotes and brackets freely. Each button carries its number in
// data-number, where a script can find it.
constexpr const char* kPage = R"html(<!doctype html>
<html><head><meta charset="utf-8"><style>
body { margin: 0; font: 12px sans-serif; background: #102018; color: #fff; }
#grid { display: grid; grid-template-columns: repeat(12, 1fr); gap: 2px; padding: 4px; }
button { height: 28px; }
#strip { display: flex; gap: 3px; padding: 4px; overflow: hidden; }
#strip span { flex: 0 0 auto; width: 22px; }
</style></head><body>
<div id="grid"></div><div id="strip"></div>
<script>
const grid = document.getElementById('grid');
const strip = document.getElementById('strip');
for (let n = 0; n <= 36; n++) {
  const b = document.createElement('button');
  b.dataset.number = n;
  b.textContent = n;
  b.onclick = () => {
    const s = document.createElement('span');
    s.textContent = n;
    strip.prepend(s);
    if (strip.children.length > 50) strip.lastElementChild.remove();
  };
  grid.append(b);
}
</script></body></html>)html";

const auto kProcessStart = std::chrono::steady_clock::now();

struct Host {
  WebKitWebView* view = nullptr;
  std::string script;
  bool first_paint_only = false;
};

double elapsed_ms() {
  return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - kProcessStart)
      .count();
}

// Timed as the app times its number table (shell/table_painted.hpp); this
// page's table is there when the load finishes.
void report_first_paint(Host* host) {
  webkit_web_view_call_async_javascript_function(
      host->view, quillet::shell::kTablePaintedScript, -1, nullptr, nullptr, nullptr, nullptr,
      [](GObject*, GAsyncResult*, gpointer) {
        std::cout << "[shell] first paint at " << elapsed_ms() << " ms" << std::endl;
        gtk_main_quit();
      },
      host);
}

// Starts one step and returns at once; the answer arrives later in the callback, which starts the
// next. The script is passed without arguments, so anything it must remember from one step to the
// next has to live in the page.
void run_step(Host* host) {
  webkit_web_view_call_async_javascript_function(
      host->view, host->script.c_str(), static_cast<gssize>(host->script.size()), nullptr, nullptr,
      nullptr, nullptr,
      [](GObject* source, GAsyncResult* result, gpointer data) {
        auto* host = static_cast<Host*>(data);
        GError* error = nullptr;
        JSCValue* value = webkit_web_view_call_async_javascript_function_finish(
            WEBKIT_WEB_VIEW(source), result, &error);
        // A null value means the script threw or could not run. The run ends here, because the
        // next step would build on one that did not finish.
        if (value == nullptr) {
          std::cout << "[shell] bench-step failed: " << (error ? error->message : "no result")
                    << std::endl;
          if (error != nullptr) g_error_free(error);
          gtk_main_quit();
          return;
        }
        char* text = jsc_value_to_string(value);
        // Copied into a std::string so the C string can be released straight away; it is allocated
        // for the caller and belongs to g_free.
        const std::string answer = text != nullptr ? text : "";
        g_free(text);
        g_object_unref(value);
        // endl flushes, so a process reading the output sees each step as it ends.
        std::cout << "[shell] bench-step " << answer << std::endl;
        // The last answer is printed before this test, so "done" appears in the output too.
        // Otherwise the next step is queued from the main loop, so the stack does not grow with
        // the number of steps.
        if (answer == "done")
          gtk_main_quit();
        else
          run_step(host);
      },
      host);
}

}  // namespace

int main(int argc, char** argv) {
  // The app's renderer mode (it sets the same unless told otherwise).
  setenv("WEBKIT_DISABLE_DMABUF_RENDERER", "1", /*overwrite=*/0);
  gtk_init(&argc, &argv);
  Host host;
  const char* path = std::getenv("QUILLET_BENCH_SCRIPT");
  const char* trace = std::getenv("QUILLET_TRACE_STARTUP");
  gchar* source = nullptr;
  if (path == nullptr && trace != nullptr && std::string(trace) == "1") {
    host.first_paint_only = true;
  } else if (path == nullptr || !g_file_get_contents(path, &source, nullptr, nullptr)) {
    std::cerr << "usage: QUILLET_BENCH_SCRIPT=driver.js " << argv[0]
              << "  or  QUILLET_TRACE_STARTUP=1 " << argv[0] << std::endl;
    return 2;
  } else {
    host.script = source;
    g_free(source);
  }

  GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  gtk_window_set_title(GTK_WINDOW(window), "bare");
  gtk_window_set_default_size(GTK_WINDOW(window), 380, 520);
  host.view = WEBKIT_WEB_VIEW(webkit_web_view_new());
  gtk_container_add(GTK_CONTAINER(window), GTK_WIDGET(host.view));
  g_signal_connect(window, "destroy", G_CALLBACK(gtk_main_quit), nullptr);
  g_signal_connect(
      host.view, "load-changed",
      G_CALLBACK(+[](WebKitWebView*, WebKitLoadEvent event, gpointer data) {
        auto* host = static_cast<Host*>(data);
        if (host->first_paint_only && event == WEBKIT_LOAD_COMMITTED)
          std::cout << "[shell] load committed at " << elapsed_ms() << " ms" << std::endl;
        if (event != WEBKIT_LOAD_FINISHED) return;
        if (host->first_paint_only)
          std::cout << "[shell] load finished at " << elapsed_ms() << " ms" << std::endl;
        if (host->first_paint_only)
          report_first_paint(host);
        else
          run_step(host);
      }),
      &host);
  webkit_web_view_load_html(host.view, kPage, "https://bench.invalid/");
  gtk_widget_show_all(window);
  if (host.first_paint_only)
    std::cout << "[shell] window shown at " << elapsed_ms() << " ms" << std::endl;
  gtk_main();
  return 0;
}
