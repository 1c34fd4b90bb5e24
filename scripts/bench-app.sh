#!/usr/bin/env bash
# Measures the desktop app under Xvfb: cold start to first paint, resident
# memory of all its processes after load, the page -> native -> page round
# trip of a trivial command, and the executable's size; then, in interleaved
# rounds, the app's start-up to first paint against the bare WebKitGTK host
# (bench/webview/bare_host.cpp) in the same renderer mode as the app.
#   scripts/bench-app.sh [BUILD_DIR] [RUNS]
set -euo pipefail
cd "$(dirname "$0")/.."
build=$(realpath "${1:-build}")
runs=${2:-5}
app="$build/bin/quillet"
bare="$build/bin/quillet_bare_webview"
# The app turns the DMA-BUF renderer off for itself unless told otherwise;
# both hosts run in that mode, so that neither idles on the other's renderer.
export WEBKIT_DISABLE_DMABUF_RENDERER=${WEBKIT_DISABLE_DMABUF_RENDERER:-1}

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

# Launch to first paint of one host, in ms.
first_paint() {
  local home out pid paint=""
  home=$(mktemp -d)
  out="$home/out.txt"
  XDG_DATA_HOME="$home" QUILLET_TRACE_STARTUP=1 "$1" >"$out" 2>&1 &
  pid=$!
  for _ in $(seq 300); do
    paint=$(grep -o 'first paint at [0-9.]*' "$out" | awk '{print $4}')
    [[ -n "$paint" ]] && break
    sleep 0.05
  done
  kill "$pid" 2>/dev/null || true
  wait "$pid" 2>/dev/null || true
  rm -rf "$home"
  echo "${paint:-nan}"
}

startup_rounds() {
  local a=() b=() i
  echo "start-up to first paint, renderer WEBKIT_DISABLE_DMABUF_RENDERER=$WEBKIT_DISABLE_DMABUF_RENDERER in both, interleaved rounds:"
  for i in $(seq "$runs"); do
    a+=("$(first_paint "$app")")
    b+=("$(first_paint "$bare")")
    echo "  round $i: app ${a[-1]} ms, bare host ${b[-1]} ms"
  done
  printf '%s\n' "${a[@]}" | sort -n >"$TMPDIR_BENCH/app"
  printf '%s\n' "${b[@]}" | sort -n >"$TMPDIR_BENCH/bare"
  local ma mb
  ma=$(awk '{v[NR]=$1} END {print v[int((NR+1)/2)]}' "$TMPDIR_BENCH/app")
  mb=$(awk '{v[NR]=$1} END {print v[int((NR+1)/2)]}' "$TMPDIR_BENCH/bare")
  echo "  median: app $ma ms, bare host $mb ms, ratio $(awk -v a="$ma" -v b="$mb" 'BEGIN {printf "%.2f", a / b}') (target <= 1.4)"
}

TMPDIR_BENCH=$(mktemp -d)
trap 'rm -rf "$TMPDIR_BENCH"' EXIT
export -f measure first_paint startup_rounds
export app bare runs TMPDIR_BENCH
scripts/with-display.sh bash -c 'for i in $(seq "$runs"); do measure; done; startup_rounds'
echo "executable: $(stat -c %s "$app") bytes ($(du -h "$app" | cut -f1)); embedded assets: $(grep -c '^  {"/' "$build/native/generated/assets_data.cpp" || true) files"
