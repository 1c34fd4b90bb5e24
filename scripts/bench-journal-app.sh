#!/usr/bin/env bash
# The desktop app's start-up to first paint with a spin journal of 1,000,000
# spins in its data folder against an empty one, in interleaved rounds under
# Xvfb (the journal is made once with quillet-cli journal_import).
#   scripts/bench-journal-app.sh [BUILD_DIR] [ROUNDS]
set -euo pipefail
cd "$(dirname "$0")/.."
build=$(realpath "${1:-build}")
rounds=${2:-7}
export WEBKIT_DISABLE_DMABUF_RENDERER=${WEBKIT_DISABLE_DMABUF_RENDERER:-1}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
mkdir -p "$work/full/halvex" "$work/empty/halvex"
node -e '
  let x = 12345;
  const spins = Array.from({ length: 1000000 }, () => ((x = (x * 1103515245 + 12345) % 2147483648) % 37));
  process.stdout.write(JSON.stringify({ session: "bench", enteredAt: 1767430000000, spins }));
' >"$work/spins.json"
"$build/bin/quillet-cli" invoke journal_import - --journal "$work/full/halvex/journal.sqlite3" \
  <"$work/spins.json" >/dev/null
"$build/bin/quillet-cli" invoke journal_status --journal "$work/empty/halvex/journal.sqlite3" >/dev/null
echo "journal of 1,000,000 spins: $(stat -c %s "$work/full/halvex/journal.sqlite3") bytes"

cat >"$work/rounds.sh" <<'ROUNDS'
first_paint() {
  local out="$2/out.txt" pid paint=""
  XDG_DATA_HOME="$2" QUILLET_TRACE_STARTUP=1 "$1/bin/quillet" >"$out" 2>&1 &
  pid=$!
  for _ in $(seq 300); do
    paint=$(grep -o 'first paint at [0-9.]*' "$out" | awk '{print $4}')
    [[ -n "$paint" ]] && break
    sleep 0.05
  done
  kill "$pid" 2>/dev/null || true
  wait "$pid" 2>/dev/null || true
  echo "${paint:-nan}"
}
empty=() full=()
for i in $(seq "$3"); do
  empty+=("$(first_paint "$1" "$2/empty")")
  full+=("$(first_paint "$1" "$2/full")")
  echo "  round $i: empty journal ${empty[-1]} ms, 1,000,000 spins ${full[-1]} ms"
done
median() { printf '%s\n' "$@" | sort -n | awk '{v[NR]=$1} END {print v[int((NR+1)/2)]}'; }
me=$(median "${empty[@]}")
mf=$(median "${full[@]}")
echo "  median: empty $me ms, 1,000,000 spins $mf ms, ratio $(awk -v a="$mf" -v b="$me" 'BEGIN {printf "%.2f", a / b}') (target <= 1.10)"
ROUNDS
echo "start-up to first paint, interleaved rounds:"
scripts/with-display.sh bash "$work/rounds.sh" "$build" "$work" "$rounds"
