#!/usr/bin/env bash
# Runs every test suite: the interface's type check (svelte-check) and lint
# (ESLint), both failing on any finding, native (ctest), the static checks of
# the native code (clang-tidy), interface logic (Vitest), the remote
# store's adapter against local protocol servers on 127.0.0.1, the page in
# Chromium against the real commands (Playwright), the desktop app under Xvfb,
# the Debian package, the Windows build and its zip under Wine, and a minute of fuzzing
# of the command bridge (when clang is installed).
#   scripts/test.sh [BUILD_DIR]
set -uo pipefail
cd "$(dirname "$0")/.."
build=$(realpath "${1:-build}")
failed=()

suite() {
  local name=$1; shift
  echo "=== $name"
  if "$@"; then echo "=== $name: ok"; else echo "=== $name: FAILED"; failed+=("$name"); fi
}

run_all() {
  suite types bash -c "cd ui && npm run --silent check"
  suite lint bash -c "cd ui && npm run --silent lint"
  suite native ctest --test-dir "$build" --output-on-failure -j 2
  suite tidy scripts/tidy.sh "$build"
  suite interface bash -c "cd ui && QUILLET_CLI='$build/bin/quillet-cli' npm run --silent test:unit"
  suite remote timeout 300 bash -c "cd ui && npm run --silent test:remote"
  suite browser bash -c "cd ui && QUILLET_CLI='$build/bin/quillet-cli' npm run --silent test:e2e"
  suite app env QUILLET_APP="$build/bin/quillet" node --test --test-concurrency=1 tests/app/
  suite package scripts/test-package.sh "$build"
  suite windows scripts/test-windows.sh "$build"
  suite fuzz scripts/fuzz.sh 60
  if (( ${#failed[@]} )); then
    echo "failed suites: ${failed[*]}"
    return 1
  fi
  echo "all suites passed"
}

export -f suite run_all
export build
scripts/with-display.sh bash -c 'failed=(); run_all'
