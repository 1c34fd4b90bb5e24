#!/usr/bin/env bash
# Static checks (.clang-tidy) over the project's own C and C++ sources:
# native/, tests/ and bench/, never third-party or generated files. Uses the
# build's compile_commands.json; the benchmarks, when the build leaves them
# out, are checked with a compile database configured beside it (configure
# only, nothing is compiled). Any finding fails the run.
#
#   scripts/tidy.sh [BUILD_DIR [FILE...]]     (default build; every file)
#
# Environment: JOBS (parallel clang-tidy processes, default 2), CLANG_TIDY
# (default clang-tidy; Debian's `clang-tidy` package, installed by
# scripts/setup.sh --test).
set -euo pipefail
cd "$(dirname "$0")/.."
root=$PWD
build=$(realpath "${1:-build}")
shift || true
only=()
for file in "$@"; do only+=("$(realpath "$file")"); done
tidy=${CLANG_TIDY:-clang-tidy}
jobs=${JOBS:-2}

if ! command -v "$tidy" >/dev/null; then
  echo "tidy: $tidy is not installed (scripts/setup.sh --test installs it)" >&2
  exit 1
fi
db=$build
if [[ ! -f "$db/compile_commands.json" ]]; then
  echo "tidy: $db/compile_commands.json is missing (configure the build first)" >&2
  exit 1
fi

start=$(date +%s)
# The benchmarks are not part of the test build: a configure-only database
# with them, using the build's compiler and interface folder.
if ! grep -q "\"$root/bench/" "$db/compile_commands.json"; then
  cache() { sed -n "s/^$1:[A-Z]*=//p" "$build/CMakeCache.txt"; }
  db=$build/tidy-db
  cmake -S . -B "$db" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DQUILLET_WITH_BENCH=ON \
    -DCMAKE_CXX_COMPILER="$(cache CMAKE_CXX_COMPILER)" -DCMAKE_C_COMPILER="$(cache CMAKE_C_COMPILER)" \
    -DQUILLET_UI_DIST="$(cache QUILLET_UI_DIST)" -DCMAKE_EXPORT_COMPILE_COMMANDS=ON >/dev/null
fi

# The project's own translation units in the database (the generated assets
# file lives in the build folder and is left out).
mapfile -t units < <(
  python3 - "$db/compile_commands.json" "$root" <<'EOF'
import json, os, sys
root = sys.argv[2] + "/"
seen = set()
for entry in json.load(open(sys.argv[1])):
    path = os.path.normpath(os.path.join(entry["directory"], entry["file"]))
    rel = path[len(root):] if path.startswith(root) else None
    if rel and rel.split("/")[0] in ("native", "tests", "bench") and path not in seen:
        seen.add(path)
        print(path)
EOF
)
# The C test windows are compiled by the tests themselves, outside CMake.
c_units=()
for file in tests/app/*.c; do [[ -f "$file" ]] && c_units+=("$root/$file"); done
# Only the files named on the command line, when there are any.
if (( ${#only[@]} )); then
  keep() { local u o; for u in "$@"; do for o in "${only[@]}"; do [[ "$u" == "$o" ]] && echo "$u"; done; done; }
  mapfile -t units < <(keep "${units[@]}")
  mapfile -t c_units < <(keep "${c_units[@]}")
fi
c_flags=$(pkg-config --cflags cairo cairo-xlib x11 2>/dev/null || true)

out=$(mktemp -d)
trap 'rm -rf "$out"' EXIT
shopt -s nullglob
run_one() {
  # $1: source file; the rest: extra arguments. Output kept per file so that
  # parallel runs do not interleave.
  local file=$1 log
  shift
  log=$out/$(echo "$file" | tr / _).log
  if ! "$tidy" --quiet "$file" "$@" >"$log" 2>&1; then
    touch "$log.failed"
  fi
}
export -f run_one
export tidy out

if (( ${#units[@]} )); then
  printf '%s\n' "${units[@]}" | xargs -P "$jobs" -I{} bash -c 'run_one "$1" -p "$0"' "$db" {}
fi
if (( ${#c_units[@]} )); then
  # shellcheck disable=SC2086 # the flags are words
  printf '%s\n' "${c_units[@]}" | xargs -P "$jobs" -I{} bash -c 'run_one "$1" -- -std=gnu11 $0' "$c_flags" {}
fi

failed=0
for log in "$out"/*.log; do
  if [[ -f "$log.failed" ]]; then
    failed=$((failed + 1))
    # clang-tidy's own summary lines ("N warnings generated") are noise here.
    grep -v -E '^[0-9]+ warnings? (and [0-9]+ errors? )?generated\.$|^Suppressed [0-9]+ warnings|^Use -header-filter' "$log" || true
  fi
done
total=$(( ${#units[@]} + ${#c_units[@]} ))
# A finding in a header shows once per file that includes it: counted once.
findings=$(cat /dev/null "$out"/*.log | { grep -E ': (warning|error): .*\[[a-z0-9.,-]+\]$' || true; } | sort -u | wc -l)
echo "tidy: $total files, $findings findings in $failed files, $(( $(date +%s) - start )) s"
(( failed == 0 ))
