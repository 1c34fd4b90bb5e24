#!/usr/bin/env bash
# quillet.exe under Wine, run from the unpacked Windows zip as a player would.
# Wine has no WebView2 Runtime, so every start ends the same way: the window
# "Quillet" is shown (its saved placement restored and fitted to the screen),
# then a message box in French says what is missing and where to get it; the
# test presses Enter on it, as a player would, and the app closes its window
# the ordinary way (saving the placement) and exits with a failure status.
#
#   tests/windows/app-test.sh FOLDER    (quillet.exe, WebView2Loader.dll)
#
# Needs DISPLAY (1280x800 with a window manager), WINEPREFIX and a running
# wineserver: scripts/test-windows.sh provides them.
set -uo pipefail
folder=$(realpath "$1")
# Wine sets %LOCALAPPDATA% itself (the environment's value is not used).
halvex="$WINEPREFIX/drive_c/users/$(id -un)/AppData/Local/halvex"
placement_file="$halvex/window_position.json"
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"; rm -f "$placement_file"' EXIT
failures=0
fail() {
  echo "app-test: FAIL $*" >&2
  failures=$((failures + 1))
}

# Waits up to $2 tenths of a second for a visible window whose name matches
# the regular expression $1; prints its id.
wait_window() {
  local id
  for _ in $(seq "$2"); do
    id=$(xdotool search --onlyvisible --name "$1" 2>/dev/null | head -1)
    if [[ -n "$id" ]]; then
      echo "$id"
      return 0
    fi
    sleep 0.1
  done
  return 1
}

# The placement file's four numbers, "x y width height".
placement() {
  node -e 'const p = JSON.parse(require("fs").readFileSync(process.argv[1], "utf8"));
           console.log([p.x, p.y, p.width, p.height].join(" "))' "$1"
}

# run NAME EXE_FOLDER PLANTED_PLACEMENT [ACTION]
# Starts the app with PLANTED_PLACEMENT (none when empty) in its placement
# file, waits for the window and the message, runs ACTION (a shell command; $main is the window)
# while the message is shown, presses Enter and waits for the exit.
# Leaves $tmp/NAME.err, $tmp/NAME.status and $tmp/NAME.placement.
run() {
  local name=$1 dir=$2 planted=$3 action=${4:-}
  mkdir -p "$halvex"
  rm -f "$placement_file"
  if [[ -n "$planted" ]]; then printf '%s' "$planted" >"$placement_file"; fi
  wine "$dir/quillet.exe" >"$tmp/$name.out" 2>"$tmp/$name.err" </dev/null &
  local pid=$!
  local box main=""
  if ! box=$(wait_window 'ne peut pas' 600); then
    fail "$name: no message box within 60 s"
  else
    main=$(xdotool search --onlyvisible --name '^Quillet$' 2>/dev/null | head -1)
    if [[ -z "$main" ]]; then fail "$name: no window named Quillet beside the message"; fi
    if [[ -n "$action" ]]; then eval "$action"; fi
    xdotool windowactivate --sync "$box" >/dev/null 2>&1 || true
    xdotool key --clearmodifiers Return
  fi
  # A clean exit, never a hang.
  local waited=0
  while kill -0 "$pid" 2>/dev/null && ((waited < 300)); do
    sleep 0.1
    waited=$((waited + 1))
  done
  if kill -0 "$pid" 2>/dev/null; then
    fail "$name: still running 30 s after the message was dismissed"
    kill "$pid" 2>/dev/null
  fi
  local status=0
  wait "$pid" || status=$?
  echo "$status" >"$tmp/$name.status"
  cp "$placement_file" "$tmp/$name.placement" 2>/dev/null || true
}

# The message names what is missing and where a player gets it; the exit
# status says the app did not run.
check_message() {
  local name=$1
  shift
  local status
  status=$(cat "$tmp/$name.status")
  if [[ "$status" == 0 ]]; then fail "$name: exit status 0 although the app could not run"; fi
  for text in "$@"; do
    if ! grep -qF -- "$text" "$tmp/$name.err"; then
      fail "$name: the message lacks \"$text\":"
      sed 's/^/  | /' "$tmp/$name.err" >&2
    fi
  done
}

runtime_missing=("Quillet ne peut pas démarrer" "Microsoft Edge WebView2 Runtime"
  "Téléchargez-le gratuitement" "https://developer.microsoft.com/microsoft-edge/webview2/")

# 1. A planted placement on the screen is restored, and written back at close.
run planted "$folder" '{"x":150,"y":100,"width":420,"height":560}'
check_message planted "${runtime_missing[@]}"
if [[ "$(placement "$tmp/planted.placement" 2>/dev/null)" != "150 100 420 560" ]]; then
  fail "planted: placement at close is '$(cat "$tmp/planted.placement" 2>/dev/null)', not the planted one"
fi

# 2. An oversized placement far off the screen is fitted into its work area
# (the whole 1280x800 screen here; the window manager may nudge the window
# by a pixel or two of its frame).
run oversized "$folder" '{"x":-30000,"y":-20000,"width":90000,"height":70000}'
check_message oversized "${runtime_missing[@]}"
read -r x y w h < <(placement "$tmp/oversized.placement" 2>/dev/null || echo "- - - -")
if ! [[ "$x $y $w $h" =~ ^-?[0-9]+\ -?[0-9]+\ 1280\ 800$ ]] || ((x < -8 || x > 8 || y < -8 || y > 8)); then
  fail "oversized: placement at close '$x $y $w $h', expected the screen, 0 0 1280 800"
fi

# 3. Moved while open: the placement at close is where the window is now.
run moved "$folder" '{"x":150,"y":100,"width":420,"height":560}' \
  'xdotool windowmove --sync "$main" 600 250 >/dev/null 2>&1; sleep 0.5'
read -r x y w h < <(placement "$tmp/moved.placement" 2>/dev/null || echo "- - - -")
if ! [[ "$x" =~ ^[0-9]+$ ]] || ((x < 560 || x > 640 || y < 210 || y > 290 || w != 420 || h != 560)); then
  fail "moved: placement at close '$x $y $w $h', expected about 600 250 420 560"
fi

# 4. Without the loader beside it, the app says which file is missing.
mkdir -p "$tmp/alone"
cp "$folder/quillet.exe" "$tmp/alone/"
run alone "$tmp/alone" ''
check_message alone "Quillet ne peut pas démarrer" "WebView2Loader.dll"

echo "app-test: 4 starts of quillet.exe, $failures failure(s)"
((failures == 0))
