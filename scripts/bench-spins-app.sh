#!/usr/bin/env bash
# Spins in the desktop app against a bare WebKitGTK host under Xvfb: per-spin
# click -> painted frame (median, p95, and where the time goes), the
# simulation's achieved pace, the web process's memory after 1,000 and 5,000
# spins and the stored record's save time.
#   scripts/bench-spins-app.sh [BUILD_DIR] [ROUNDS]
set -euo pipefail
cd "$(dirname "$0")/.."
build=$(realpath "${1:-build}")
rounds=${2:-1}
exec scripts/with-display.sh node bench/webview/run.mjs "$build/bin/quillet" "$build/bin/quillet_bare_webview" "$rounds"
