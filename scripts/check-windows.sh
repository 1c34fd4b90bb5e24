#!/usr/bin/env bash
# Compile-checks the Windows build of the native core with the MinGW-w64 cross
# compiler: the Windows pointer and key-hook files, and the sources that
# carry no platform code. Syntax and types only; nothing is linked or run.
#
#   scripts/check-windows.sh            # uses x86_64-w64-mingw32-g++(-posix)
#   CXX_WIN=/path/to/g++ scripts/check-windows.sh
set -euo pipefail

root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
cd "$root"

cxx="${CXX_WIN:-}"
if [[ -z "$cxx" ]]; then
  # The posix thread model provides std::thread and std::mutex with GCC 12.
  for candidate in x86_64-w64-mingw32-g++-posix x86_64-w64-mingw32-g++; do
    if command -v "$candidate" >/dev/null; then cxx="$candidate"; break; fi
  done
fi
if [[ -z "$cxx" ]]; then
  echo "check-windows: no MinGW-w64 C++ compiler (apt-get install g++-mingw-w64-x86-64)" >&2
  exit 2
fi

# nlohmann/json is header-only; expose only its folder so that no other
# header of the build machine leaks into the Windows compile.
json_header="$(echo '#include <nlohmann/json.hpp>' | g++ -std=c++20 -x c++ -M - 2>/dev/null |
  tr ' \\' '\n\n' | grep -m1 '/nlohmann/json.hpp$' || true)"
if [[ -z "$json_header" ]]; then
  echo "check-windows: nlohmann/json.hpp not found (apt-get install nlohmann-json3-dev)" >&2
  exit 2
fi
shim="$(mktemp -d)"
trap 'rm -rf "$shim"' EXIT
ln -s "$(dirname "$json_header")" "$shim/nlohmann"
# The journal's SQLite header, alone, like the Windows build takes it.
if [[ ! -f /usr/include/sqlite3.h ]]; then
  echo "check-windows: sqlite3.h not found (apt-get install libsqlite3-dev)" >&2
  exit 2
fi
ln -s /usr/include/sqlite3.h "$shim/sqlite3.h"

files=(native/pointer/*.cpp native/bridge/*.cpp native/common/*.cpp
       native/wheel/*.cpp native/analytics/*.cpp native/evaluation/*.cpp native/bias_detector/*.cpp
       native/window/*.cpp native/command_table/*.cpp native/journal/*.cpp)

status=0
checked=0
for f in "${files[@]}"; do
  [[ -f "$f" ]] || continue
  checked=$((checked + 1))
  if ! "$cxx" -std=c++20 -fsyntax-only -Wall -Wextra -Werror=return-type \
       -D_WIN32_WINNT=0x0A00 -DUNICODE -D_UNICODE \
       -I native -isystem "$shim" "$f"; then
    echo "check-windows: FAILED $f" >&2
    status=1
  fi
done

if [[ $status -eq 0 ]]; then
  echo "check-windows: $checked files compile for Windows ($("$cxx" -dumpversion), $cxx)"
fi
exit $status
