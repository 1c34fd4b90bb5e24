#!/usr/bin/env bash
# The Windows build, tested under Wine on the X display.
#
#  1. Cross-builds build-windows with MinGW-w64 (cmake/mingw-w64-x86_64.cmake)
#     and the static Tesseract of scripts/build-windows-tesseract.sh (built
#     once per machine, a few minutes, then reused); its first configure
#     restores the WebView2 SDK with dotnet.
#  2. Runs every native test suite that needs no GTK under Wine, one Wine
#     start per suite; the pointer suite drives the Windows pointer and key
#     hook on the display, against a window of its own.
#  3. Holds quillet-cli.exe to the Linux quillet-cli, byte for byte: a
#     generated batch across every command, and single invoke calls (stdout,
#     stderr and exit status).
#  4. Packs the Windows zip (CPack) and checks what a player unpacks: its
#     files, executables that need no DLL but Windows' own (and the loader),
#     quillet-cli.exe run from it (a command, and a screen reading that finds
#     the recogniser's data in the zip's tessdata folder), and quillet.exe run from it
#     (tests/windows/app-test.sh: the window, its placement, the message when
#     the WebView2 Runtime is missing, which it always is under Wine), then
#     on the stand-in WebView2 runtime of tests/windows/webview2-stand-in
#     (tests/windows/webview-test.mjs: assets, commands, navigation, window,
#     close).
#  5. Packs the installer (wixl) and installs, upgrades and uninstalls it
#     under Wine (tests/windows/msi-test.sh).
#
#   scripts/test-windows.sh [LINUX_BUILD_DIR]     (default: build)
#
# Runs on the current X display (scripts/test.sh provides one), or starts its
# own. Environment: WINDOWS_BUILD (default build-windows), JOBS (default 2).
set -euo pipefail
cd "$(dirname "$0")/.."
root=$PWD
linux_build=$(realpath "${1:-build}")
win_build=$(realpath -m "${WINDOWS_BUILD:-build-windows}")

if [[ -z "${DISPLAY:-}" ]]; then exec scripts/with-display.sh "$0" "$@"; fi

for tool in wine wineserver cmake node; do
  if ! command -v "$tool" >/dev/null; then
    echo "test-windows: $tool is missing (scripts/setup.sh --test)" >&2
    exit 2
  fi
done

started=$SECONDS
stage_start=$SECONDS
stage() {
  echo "test-windows: $1 ($((SECONDS - stage_start)) s)"
  stage_start=$SECONDS
}

# 1. Build: Tesseract first (nothing to do once it is in the cache), then
# the project, configured again each time so that it links that Tesseract.
if ! tesseract_prefix=$(scripts/build-windows-tesseract.sh); then
  echo "test-windows: the Windows Tesseract could not be built" >&2
  exit 1
fi
stage "Tesseract for Windows in $tesseract_prefix"
mkdir -p "$win_build"
if [[ ! -f "$win_build/CMakeCache.txt" ]]; then
  cmake -S . -B "$win_build" --toolchain cmake/mingw-w64-x86_64.cmake \
    -DCMAKE_BUILD_TYPE=Release -DQUILLET_WINDOWS_TESSERACT="$tesseract_prefix" >"$win_build/configure.log"
else
  cmake "$win_build" -DQUILLET_WINDOWS_TESSERACT="$tesseract_prefix" >"$win_build/configure.log"
fi
if ! cmake --build "$win_build" -j "${JOBS:-2}" >"$win_build/build.log" 2>&1; then
  grep -E 'error|Error' "$win_build/build.log" | head -40 >&2
  echo "test-windows: build failed (log: $win_build/build.log)" >&2
  exit 1
fi
stage "built $win_build"

# 2. Wine: a prefix of its own inside the build folder, created once, and
# one server for the whole run. The server and Wine's own services are
# started here with no output attached: started by the first test instead,
# they would keep its output pipe open and ctest would wait for them.
export WINEPREFIX="$win_build/wine-prefix"
export WINEDEBUG=-all
export WINEDLLOVERRIDES="mscoree,mshtml="  # no Mono or Gecko installer
mkdir -p "$WINEPREFIX"
wineserver -p </dev/null >/dev/null 2>&1
stop_wine() {
  wineserver -k >/dev/null 2>&1 || true
  wineserver -w >/dev/null 2>&1 || true
}
trap stop_wine EXIT
if [[ ! -f "$WINEPREFIX/system.reg" ]]; then
  wineboot -i </dev/null >/dev/null 2>&1
  stage "created the Wine prefix"
else
  wineboot </dev/null >/dev/null 2>&1
  stage "started Wine"
fi

failed=()

# 3. Test suites (ctest runs each executable once, through Wine).
if ! ctest --test-dir "$win_build" --output-on-failure; then failed+=(suites); fi
stage "native suites under Wine"

# 4. Same replies as the Linux CLI.
linux_cli="$linux_build/bin/quillet-cli"
windows_cli="$win_build/bin/quillet-cli.exe"
tmp=$(mktemp -d)
trap 'stop_wine; rm -rf "$tmp"' EXIT
if [[ ! -x "$linux_cli" ]]; then
  echo "test-windows: $linux_cli is missing (make native)" >&2
  failed+=(cli)
else
  node tests/windows/corpus.mjs >"$tmp/corpus.jsonl"
  requests=$(grep -c '[^[:space:]]' "$tmp/corpus.jsonl" || true)
  "$linux_cli" batch <"$tmp/corpus.jsonl" >"$tmp/linux.out"
  wine "$windows_cli" batch <"$tmp/corpus.jsonl" >"$tmp/windows.out"
  replies=$(wc -l <"$tmp/linux.out")
  if [[ "$replies" -ne "$requests" ]]; then
    echo "test-windows: the Linux CLI gave $replies replies to $requests requests" >&2
    failed+=(batch)
  elif ! cmp -s "$tmp/linux.out" "$tmp/windows.out"; then
    echo "test-windows: batch replies differ (< Linux, > Windows):" >&2
    diff "$tmp/linux.out" "$tmp/windows.out" | cut -c1-400 | head -20 >&2 || true
    failed+=(batch)
  else
    echo "test-windows: batch: $requests replies identical ($(wc -c <"$tmp/linux.out") bytes)"
  fi

  # Single calls: arguments with letters outside any ANSI code page, and
  # errors on stderr with status 1.
  invoke_cases=(
    'get_bias_spins_needed|{"currentSpins":37}|'
    'get_bias_spins_needed|-|{"currentSpins":250}'
    'MOVE_MOUSE|{}|'
    'move_mouse|{"x":12.5,"y":1}|'
    'run_walk_forward|{"history":[3,26,0,32,15],"strategy":"é中"}|'
    'commande_é|{}|'
  )
  for entry in "${invoke_cases[@]}"; do
    IFS='|' read -r command args input <<<"$entry"
    for side in linux windows; do
      if [[ $side == linux ]]; then run=("$linux_cli"); else run=(wine "$windows_cli"); fi
      status=0
      printf '%s' "$input" | "${run[@]}" invoke "$command" "$args" \
        >"$tmp/$side.stdout" 2>"$tmp/$side.stderr" || status=$?
      echo "$status" >"$tmp/$side.status"
    done
    for part in stdout stderr status; do
      if ! cmp -s "$tmp/linux.$part" "$tmp/windows.$part"; then
        echo "test-windows: invoke $command $args: $part differs" >&2
        diff "$tmp/linux.$part" "$tmp/windows.$part" | head -6 >&2 || true
        failed+=(invoke)
      fi
    done
  done
  echo "test-windows: invoke: ${#invoke_cases[@]} calls compared"
fi
stage "Linux and Windows CLI compared"

# 5. The zip and the app in it.
if [[ ! -f "$win_build/bin/quillet.exe" ]]; then
  # Nothing of the zip can be tested without the app: a failure, not a skip.
  echo "test-windows: quillet.exe was not built, the WebView2 SDK was not restored" \
    "($win_build/webview2/restore.log): the zip, the app and the installer cannot be tested" >&2
  failed+=(quillet.exe)
else
  rm -f "$win_build"/quillet-*-win64.zip
  if ! (cd "$win_build" && cpack -G ZIP >"$win_build/cpack.log" 2>&1); then
    echo "test-windows: cpack failed (log: $win_build/cpack.log)" >&2
    failed+=(zip)
  else
    mkdir -p "$tmp/zip"
    (cd "$tmp/zip" && cmake -E tar xf "$win_build"/quillet-*-win64.zip)
    unpacked=$(find "$tmp/zip" -mindepth 1 -maxdepth 1 -type d | head -1)
    listing=$(cd "$unpacked" && find . -type f | sed 's|^\./||' | LC_ALL=C sort | tr '\n' ' ')
    if [[ "$listing" != "LISEZMOI.txt WebView2Loader.dll e_sqlite3.dll quillet-cli.exe quillet.exe tessdata/eng.traineddata " ]]; then
      echo "test-windows: the zip holds: $listing" >&2
      failed+=(zip)
    elif ! cmp -s "$unpacked/tessdata/eng.traineddata" /usr/share/tesseract-ocr/5/tessdata/eng.traineddata; then
      echo "test-windows: the zip's tessdata/eng.traineddata is not Debian's" >&2
      failed+=(zip)
    fi
    # Linked statically: only Windows' own DLLs (the loader is loaded by path).
    for exe in quillet.exe quillet-cli.exe; do
      foreign=$(x86_64-w64-mingw32-objdump -p "$unpacked/$exe" | sed -n 's/^\s*DLL Name: //p' |
        grep -viE '^(kernel32|user32|gdi32|shell32|shlwapi|ole32|oleaut32|advapi32|msvcrt|ws2_32|comctl32|comdlg32|api-ms-win-[a-z0-9-]+)\.dll$' || true)
      if [[ -n "$foreign" ]]; then
        echo "test-windows: $exe needs DLLs a player does not have: $foreign" >&2
        failed+=(zip)
      fi
    done
    # The icon and the version information, as Explorer shows them.
    for exe in quillet.exe quillet-cli.exe; do
      types=$(x86_64-w64-mingw32-objdump -p "$unpacked/$exe" |
        sed -n '/The .rsrc Resource Directory/,$p' | sed -n 's/^[0-9a-f]\{3\}   Entry: ID: 0x0000\(..\),.*/\1/p' | tr '\n' ' ')
      version=$(strings -el "$unpacked/$exe" | grep -A1 -x ProductVersion | tail -1)
      # RT_ICON 03, RT_GROUP_ICON 0e, RT_VERSION 10
      if [[ " $types" != *" 03 "* || " $types" != *" 0e "* || " $types" != *" 10 "* ||
        "$version" != "1.0.0" ]]; then
        echo "test-windows: $exe lacks its icon or version (resource types: $types; version: $version)" >&2
        failed+=(zip)
      fi
    done
    call=(invoke run_walk_forward '{"history":[3,26,0,32,15,19,4,21,2,25],"strategy":"hot"}')
    expected=$("$linux_cli" "${call[@]}" 2>&1 || true)
    got=$(wine "$unpacked/quillet-cli.exe" "${call[@]}" 2>&1 || true)
    if [[ -z "$expected" || "$got" != "$expected" ]]; then
      echo "test-windows: quillet-cli.exe from the zip answers '$got', not '$expected'" >&2
      failed+=(zip)
    fi
    # A reading of any area: refused only when the recogniser cannot open.
    if ! got=$(wine "$unpacked/quillet-cli.exe" invoke read_screen_number \
      '{"x":0,"y":0,"width":40,"height":30}' 2>&1) || [[ "$got" != '{"number":'* ]]; then
      echo "test-windows: quillet-cli.exe from the zip cannot read the screen: $got" >&2
      failed+=(zip)
    fi
    stage "Windows zip packed and unpacked"
    if ! tests/windows/app-test.sh "$unpacked"; then failed+=(app); fi
    stage "quillet.exe under Wine"
    # The same executable on the stand-in WebView2 runtime, driven through
    # the page's side of the shell.
    stand_in="$win_build/tests/webview2-stand-in/WebView2Loader.dll"
    ui_dist=$(sed -n 's/^QUILLET_UI_DIST:PATH=//p' "$win_build/CMakeCache.txt")
    if [[ ! -f "$stand_in" ]]; then
      echo "test-windows: the stand-in WebView2 runtime was not built ($stand_in)" >&2
      failed+=(webview)
    elif ! node tests/windows/webview-test.mjs --app "$unpacked" --stand-in "$stand_in" \
      --cli "$linux_cli" --ui "$ui_dist"; then
      failed+=(webview)
    fi
    stage "quillet.exe on the stand-in WebView2 runtime"
    # The installer, with the same files, installed and removed under Wine.
    rm -f "$win_build"/quillet-*-win64.msi
    if ! cmake --build "$win_build" --target msi >"$win_build/msi.log" 2>&1; then
      tail -5 "$win_build/msi.log" >&2
      echo "test-windows: the installer could not be packed (log: $win_build/msi.log)" >&2
      failed+=(msi)
    elif ! tests/windows/msi-test.sh "$win_build"/quillet-*-win64.msi "$win_build/msi-stage"; then
      failed+=(msi)
    fi
    stage "the Windows installer under Wine"
  fi
fi

echo "test-windows: $((SECONDS - started)) s in all"
if ((${#failed[@]})); then
  echo "test-windows: FAILED: ${failed[*]}" >&2
  exit 1
fi
