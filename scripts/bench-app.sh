#!/usr/bin/env bash
# Measures the desktop app under Xvfb: cold start to first paint, resident
# memory of all its processes after load, the page -> native -> page round
# trip of a trivial command, and the executable's size.
#   scripts/bench-app.sh [BUILD_DIR] [RUNS]
set -euo pipefail
cd "$(dirname "$0")/.."
build=$(realpath "${1:-build}")
runs=${2:-5}
app="$build/bin/quillet"

measure() {
  local home out pid
  home=$(mktemp -d)
  out="$home/out.txt"
  XDG_DATA_HOME="$home" QUILLET_TRACE_STARTUP=1 QUILLET_BENCH_BRIDGE=2000 "$app" >"$out" 2>&1 &
  pid=$!
  for _ in $(seq 300); do grep -q 'bridge benchmark' "$out" && break; sleep 0.1; done
  sleep 1
  # The app and the web engine's helper processes.
  local pids rss
  pids=$(pgrep -P "$pid" | paste -sd, -)
  rss=$(ps -o rss= -p "$pid${pids:+,$pids}" | awk '{s+=$1} END {printf "%.1f", s/1024}')
  # RSS counts shared libraries once per process; PSS shares them out and
  # USS is the memory the app's processes hold privately.
  local pss=0 uss=0 p
  for p in $pid ${pids//,/ }; do
    pss=$(( pss + $(awk '/^Pss:/ {print $2}' "/proc/$p/smaps_rollup") ))
    uss=$(( uss + $(awk '/^Private_(Clean|Dirty):/ {s+=$2} END {print s}' "/proc/$p/smaps_rollup") ))
  done
  local paint bridge
  paint=$(grep -o 'first paint at [0-9.]*' "$out" | awk '{print $4}')
  bridge=$(grep -o 'bridge benchmark .*' "$out" | sed 's/bridge benchmark //')
  echo "first_paint_ms=$paint rss_mb=$rss pss_mb=$(( pss / 1024 )) uss_mb=$(( uss / 1024 )) processes=$(( $(echo "$pids" | tr ',' ' ' | wc -w) + 1 )) bridge=$bridge"
  kill "$pid" 2>/dev/null || true
  wait "$pid" 2>/dev/null || true
  rm -rf "$home"
}

export -f measure
export app runs
scripts/with-display.sh bash -c 'for i in $(seq "$runs"); do measure; done'
echo "executable: $(stat -c %s "$app") bytes ($(du -h "$app" | cut -f1)); embedded assets: $(grep -c '^  {"/' "$build/native/generated/assets_data.cpp" || true) files"
