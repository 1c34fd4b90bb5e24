#pragma once
// The moment start-up is timed to, the same in the app and in the bare
// WebKitGTK host it is compared with (bench/webview/bare_host.cpp): once the
// number table's last cell is in the page, the next frame's animation callback
// posts a task, which runs when that frame has been painted. Run as the body
// of an async function in the page.

namespace quillet::shell {

inline constexpr const char* kTablePaintedScript =
    "const table = () => document.querySelector('button[data-number=\"36\"]');"
    "if (!table()) await new Promise(r => { const seen = new MutationObserver(() => {"
    "  if (table()) { seen.disconnect(); r(); } });"
    "  seen.observe(document, {childList: true, subtree: true}); });"
    "await new Promise(r => requestAnimationFrame(() => {"
    "  const done = e => { if (e.data !== 'quillet-first-paint') return;"
    "    removeEventListener('message', done); r(); };"
    "  addEventListener('message', done); postMessage('quillet-first-paint', '*'); }));"
    "return 0;";

}  // namespace quillet::shell
