#!/usr/bin/env bash
# Runs a command inside a private X server (Xvfb) with a window manager.
#   scripts/with-display.sh COMMAND [ARGS...]
set -euo pipefail
tmp=$(mktemp -d)
exec 3>"$tmp/displayfd"
Xvfb -displayfd 3 -screen 0 1280x800x24 -nolisten tcp -noreset >"$tmp/xvfb.log" 2>&1 &
xvfb_pid=$!
for _ in $(seq 100); do [[ -s "$tmp/displayfd" ]] && break; sleep 0.1; done
display=":$(head -n1 "$tmp/displayfd")"
exec 3>&-
export DISPLAY="$display"
openbox --sm-disable >"$tmp/openbox.log" 2>&1 &
wm_pid=$!
# Wait until the window manager owns the screen.
for _ in $(seq 50); do xprop -root _NET_SUPPORTING_WM_CHECK 2>/dev/null | grep -q 'window id' && break; sleep 0.1; done
cleanup() { kill "$wm_pid" "$xvfb_pid" 2>/dev/null || true; wait 2>/dev/null || true; rm -rf "$tmp"; }
trap cleanup EXIT
set +e
"$@"
status=$?
exit $status
