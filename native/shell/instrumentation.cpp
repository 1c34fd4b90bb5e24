#include "shell/instrumentation.hpp"

#include "shell/table_painted.hpp"

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <iostream>
#include <memory>
#include <sstream>
#include <string>

namespace quillet::shell {
namespace {

// Set while this file's statics are initialised, so the printed times leave out whatever the
// process did before that.
const auto kProcessStart = std::chrono::steady_clock::now();

double elapsed_ms() {
  return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - kProcessStart)
      .count();
}

bool env_flag(const char* name) {
  const char* v = std::getenv(name);
  // Unset, empty and exactly "0" mean off; other text, even "00" or "false", means on.
  return v != nullptr && *v != '\0' && std::string(v) != "0";
}

void report_first_paint(Window& window) {
  window.call_page_function(kTablePaintedScript, [](const Result<std::string>&) {
    std::cout << "[shell] first paint at " << elapsed_ms() << " ms" << std::endl;
  });
}

// Times page -> native -> page round trips of a trivial command.
void run_bridge_benchmark(Window& window, int calls) {
  // The page's clock is coarse (1 ms), so time batches of calls and report
  // the per-call mean of each batch.
  const std::string script =
      "const h = window.webkit.messageHandlers.quillet; const batch = 100; const means = [];"
      "for (let b = 0; b < Math.max(1, Math.floor(" +
      std::to_string(calls) +
      " / batch)); b++) {"
      "  const s = performance.now();"
      "  for (let i = 0; i < batch; i++)"
      "    await h.postMessage({cmd: 'get_bias_spins_needed', args: {currentSpins: 37},"
      "        key: window.__quilletBridgeKey});"
      "  means.push((performance.now() - s) / batch); }"
      "means.sort((a, b) => a - b);"
      "return JSON.stringify({calls: means.length * batch, median_ms: means[means.length >> 1],"
      " worst_batch_ms: means[means.length - 1]});";
  // The count is rounded down to whole batches of 100, with at least one: 250 gives 2 batches (200
  // calls), 30 still gives 100 calls. The means are sorted, so the middle index is the median (the
  // upper one for an even count) and the last is the worst batch.
  window.call_page_function(script, [](const Result<std::string>& result) {
    if (result.ok())
      std::cout << "[shell] bridge benchmark " << result.value() << std::endl;
    else
      std::cout << "[shell] bridge benchmark failed: " << result.error() << std::endl;
  });
}

// Runs a benchmark driver step after step; each step's answer is printed
// as soon as it comes (the bench script reads the process's memory at
// some of them).
void run_bench_script(Window& window, const std::shared_ptr<const std::string>& body) {
  // The callback holds a share of the script text, which keeps it alive between steps, but only a
  // reference to the window, which must outlive the pending call.
  window.call_page_function(*body, [&window, body](const Result<std::string>& result) {
    if (!result.ok()) {
      std::cout << "[shell] bench-step failed: " << result.error() << std::endl;
      return;
    }
    std::cout << "[shell] bench-step " << result.value() << std::endl;
    // The next step starts from the previous one's callback, so steps don't overlap. The answer
    // must be exactly "done" to end the run; a failed step ends it too.
    if (result.value() != "done") run_bench_script(window, body);
  });
}

std::shared_ptr<const std::string> read_bench_script() {
#if !QUILLET_TEST_HOOKS
  // Player builds run no script from outside.
  return nullptr;
#else
  const char* path = std::getenv("QUILLET_BENCH_SCRIPT");
  if (path == nullptr || *path == '\0') return nullptr;
  std::ifstream in(path, std::ios::binary);
  if (!in) {
    std::cout << "[shell] bench-step failed: cannot read " << path << std::endl;
    return nullptr;
  }
  std::ostringstream text;
  text << in.rdbuf();
  return std::make_shared<const std::string>(text.str());
#endif
}

// How many round trips QUILLET_BENCH_BRIDGE asks for.
int bench_bridge_calls() {
#if !QUILLET_TEST_HOOKS
  // Player builds make no calls of their own through the page.
  return 0;
#else
  const char* bench = std::getenv("QUILLET_BENCH_BRIDGE");
  return bench != nullptr ? std::atoi(bench) : 0;
#endif
}

}  // namespace

void add_instrumentation(ShellHooks& hooks) {
  const bool trace = env_flag("QUILLET_TRACE_STARTUP");
  const int bridge_calls = bench_bridge_calls();
  auto bench_script = read_bench_script();
  if (!trace && bridge_calls <= 0 && !bench_script) return;

  if (trace) {
    hooks.shown = [next = std::move(hooks.shown)](Window& window) {
      if (next) next(window);
      std::cout << "[shell] window shown at " << elapsed_ms() << " ms" << std::endl;
    };
  }
  hooks.page_event = [next = std::move(hooks.page_event), trace, bridge_calls, bench_script](
                         Window& window, PageEvent event) {
    if (next) next(window, event);
    if (trace && event == PageEvent::Committed)
      std::cout << "[shell] load committed at " << elapsed_ms() << " ms" << std::endl;
    if (event != PageEvent::Loaded) return;
    if (trace) {
      std::cout << "[shell] load finished at " << elapsed_ms() << " ms" << std::endl;
      report_first_paint(window);
    }
    if (bridge_calls > 0) run_bridge_benchmark(window, bridge_calls);
    if (bench_script) run_bench_script(window, bench_script);
  };
}

}  // namespace quillet::shell
