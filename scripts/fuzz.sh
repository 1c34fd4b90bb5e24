#!/usr/bin/env bash
# Coverage-guided fuzzing of the command bridge: the libFuzzer target with
# AddressSanitizer and UndefinedBehaviorSanitizer, started from the committed
# seed corpus (native/fuzz/corpus: every command with valid arguments and a
# few malformed requests). Any crash, sanitizer report or leak fails the run;
# the input that caused it is kept under FUZZ_BUILD/artifacts/.
#
#   scripts/fuzz.sh [SECONDS]      (default 60)
#
# The seeds larger than the fuzzer's own inputs (the request shapes at the
# size limit, written by native/fuzz/large-seeds.mjs) are first run whole,
# once each.
#
# Needs clang and its runtime libraries (scripts/setup.sh --test installs
# them); without clang the run fails and says so. Environment: FUZZ_BUILD
# (default build-fuzz), JOBS (default 2).
set -euo pipefail
cd "$(dirname "$0")/.."
seconds=${1:-60}
dir=$(realpath -m "${FUZZ_BUILD:-build-fuzz}")

if ! command -v clang++ >/dev/null || ! command -v clang >/dev/null; then
  echo "fuzz: FAILED, clang is not installed: nothing was fuzzed (scripts/setup.sh --test installs it)"
  exit 1
fi

start=$(date +%s)
CC=clang CXX=clang++ cmake -S . -B "$dir" -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DQUILLET_WITH_FUZZER=ON -DQUILLET_WITH_GUI=OFF -DQUILLET_WITH_TESTS=OFF >/dev/null
cmake --build "$dir" --target bridge_fuzzer -j "${JOBS:-2}" >/dev/null
built=$(date +%s)
echo "fuzz: built in $((built - start)) s, fuzzing for $seconds s"

# New inputs go to a scratch directory; the committed corpus is only read.
work="$dir/corpus-run"
rm -rf "$work" && mkdir -p "$work" "$dir/artifacts"
export ASAN_OPTIONS=detect_leaks=1:abort_on_error=1:symbolize=1
export UBSAN_OPTIONS=halt_on_error=1:print_stacktrace=1
status=0
node native/fuzz/large-seeds.mjs "$dir/large-seeds"
large=("$dir"/large-seeds/large_*.json)
"$dir/bin/bridge_fuzzer" -timeout=60 -rss_limit_mb=4096 -artifact_prefix="$dir/artifacts/" \
  "${large[@]}" >"$dir/fuzz-large.log" 2>&1 || status=$?
if ((status != 0)); then
  tail -n 60 "$dir/fuzz-large.log"
  echo "fuzz: FAILED on a large seed (exit $status), full log $dir/fuzz-large.log"
  exit 1
fi
echo "fuzz: ${#large[@]} large seeds run whole"
# Mutated inputs stay small: the committed corpus holds small requests only.
"$dir/bin/bridge_fuzzer" -max_total_time="$seconds" -timeout=20 -rss_limit_mb=2048 -max_len=4096 \
  -print_final_stats=1 -artifact_prefix="$dir/artifacts/" \
  "$work" native/fuzz/corpus >"$dir/fuzz.log" 2>&1 || status=$?
grep -E '^(stat::number_of_executed_units|stat::peak_rss_mb|Done )' "$dir/fuzz.log" || true
if ((status != 0)); then
  tail -n 60 "$dir/fuzz.log"
  echo "fuzz: FAILED (exit $status), full log $dir/fuzz.log, inputs in $dir/artifacts/"
  exit 1
fi
echo "fuzz: no crash in $(($(date +%s) - built)) s of fuzzing"
