#!/usr/bin/env bash
# The Debian package as a player gets it: packs BUILD_DIR with CPack, checks
# its control data (dependencies declared) and its files, unpacks it into a
# scratch root and runs the quillet-cli found there. Then the screen reading
# on a clean root: the package and the files of its declared dependencies
# alone (all they depend on in turn, as installed here, linked in), where
# the unpacked quillet-cli reads a number drawn on the test display, so that
# a library or data file no declared package provides makes it fail.
#   scripts/test-package.sh [BUILD_DIR]     (default: build)
# Needs the display (DISPLAY, as under scripts/with-display.sh), bwrap and a
# C compiler with cairo for the drawn number (scripts/setup.sh --test).
set -euo pipefail
cd "$(dirname "$0")/.."
build=$(realpath "${1:-build}")
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
failed=0
fail() {
  echo "test-package: FAIL $*" >&2
  failed=1
}

rm -f "$build"/quillet_*.deb
if ! (cd "$build" && cpack -G DEB >"$tmp/cpack.log" 2>&1); then
  cat "$tmp/cpack.log" >&2
  echo "test-package: cpack failed" >&2
  exit 1
fi
deb=$(ls "$build"/quillet_*_amd64.deb)
echo "test-package: $(basename "$deb") ($(du -k "$deb" | cut -f1) KB)"

# Dependencies computed from the executables: the web view, GTK, X11 pointer
# control and the C++ runtime at least.
depends=$(dpkg-deb -f "$deb" Depends)
names=$(tr ',|' '\n\n' <<<"$depends" | sed 's/^ *//; s/ .*//')
for library in libwebkit2gtk-4.1-0 libgtk-3-0 libxtst6 libbrotli1 libsqlite3-0 libstdc++6 libc6 \
  libtesseract5 tesseract-ocr-eng; do
  if ! grep -qxF "$library" <<<"$names"; then
    fail "Depends lacks $library: $depends"
  fi
done

dpkg-deb -x "$deb" "$tmp/root"
for file in usr/bin/quillet usr/bin/quillet-cli usr/share/applications/quillet.desktop \
  usr/share/icons/hicolor/128x128/apps/quillet.png; do
  [[ -f "$tmp/root/$file" ]] || fail "the package lacks /$file"
done
for exe in usr/bin/quillet usr/bin/quillet-cli; do
  [[ -x "$tmp/root/$exe" ]] || fail "/$exe is not executable"
done
grep -qx 'Exec=quillet' "$tmp/root/usr/share/applications/quillet.desktop" ||
  fail "the desktop entry does not start quillet"
grep -qx 'Icon=quillet' "$tmp/root/usr/share/applications/quillet.desktop" ||
  fail "the desktop entry does not name the icon"

# The unpacked CLI answers like the one of the build.
call=(invoke run_walk_forward '{"history":[3,26,0,32,15,19,4,21,2,25],"strategy":"hot"}')
expected=$("$build/bin/quillet-cli" "${call[@]}" 2>&1 || true)
got=$("$tmp/root/usr/bin/quillet-cli" "${call[@]}" 2>&1 || true)
if [[ -z "$expected" || "$got" != "$expected" ]]; then
  fail "the unpacked quillet-cli answers '$got', not '$expected'"
fi
status=0
"$tmp/root/usr/bin/quillet-cli" invoke no_such_command '{}' >/dev/null 2>&1 || status=$?
[[ $status == 1 ]] || fail "an unknown command exits with $status, not 1"

if ((failed)); then exit 1; fi
echo "test-package: Depends: $depends"
echo "test-package: unpacked into a scratch root, quillet-cli answers"

# The clean root: the declared dependencies and everything they depend on,
# as installed on this machine (the first installed choice of each
# alternative), each package's files linked in; then the package itself.
if [[ -z "${DISPLAY:-}" ]]; then
  echo "test-package: FAIL no DISPLAY: the screen reading of the installed package was not tested" >&2
  exit 1
fi
clean=$tmp/clean
mkdir -p "$clean/usr/lib" "$clean/usr/lib64" "$clean/usr/bin" "$clean/usr/sbin" "$clean/tmp" "$clean/etc"
for merged in lib lib64 bin sbin; do ln -s "usr/$merged" "$clean/$merged"; done
installed() { [[ $(dpkg-query -W -f '${db:Status-Status}' "$1" 2>/dev/null) == installed ]]; }
choices() { tr ',' '\n' <<<"$1" | sed 's/([^)]*)//g; s/:[a-z0-9]*//g; s/^ *//; s/ *$//' | sed '/^$/d'; }
declare -A seen=()
queue=()
absent=()
while read -r alternatives; do queue+=("$alternatives"); done < <(choices "$depends")
while ((${#queue[@]})); do
  alternatives=${queue[0]}
  queue=("${queue[@]:1}")
  chosen=''
  for name in ${alternatives//|/ }; do
    if installed "$name"; then chosen=$name; break; fi
  done
  if [[ -z "$chosen" ]]; then
    # A virtual package: the installed package that provides it.
    chosen=$(dpkg-query -W -f '${db:Status-Status} ${Package} ${Provides}\n' 2>/dev/null |
      awk -v want="${alternatives%%|*}" '$1 == "installed" { for (i = 3; i <= NF; i++) { p = $i; gsub(/[(),]/, "", p); if (p == want) { print $2; exit } } }')
  fi
  if [[ -z "$chosen" ]]; then
    # Not installed on this machine (a dependency of a dependency that its
    # installation went without): left out of the root, and said.
    absent+=("$alternatives")
    continue
  fi
  [[ -n ${seen[$chosen]:-} ]] && continue
  seen[$chosen]=1
  while read -r alternatives; do queue+=("$alternatives"); done < <(
    choices "$(dpkg-query -W -f '${Depends},${Pre-Depends}' "$chosen")")
  while IFS= read -r file; do
    if [[ -L "$file" || -f "$file" ]]; then
      mkdir -p "$clean$(dirname "$file")"
      cp -Pl --remove-destination "$file" "$clean$file" 2>/dev/null ||
        cp -P --remove-destination "$file" "$clean$file"
    fi
  done < <(dpkg-query -L "$chosen" 2>/dev/null)
done
if ((failed)); then exit 1; fi
dpkg-deb -x "$deb" "$clean"
echo "test-package: clean root of ${#seen[@]} packages (the declared dependencies and theirs)"

# A number drawn on the test display, where a player would calibrate it.
cc -O1 -o "$tmp/casino-results" tests/app/casino-results.c $(pkg-config --cflags --libs cairo cairo-xlib x11)
coproc casino { exec "$tmp/casino-results" 40 40; }
read -r -t 20 ready <&"${casino[0]}" || true
[[ $ready == ready* ]] || { echo "test-package: FAIL the drawn results window did not start" >&2; exit 1; }
# One command at a time, each after the answer to the one before.
echo 'style single 1 48 1' >&"${casino[1]}"
read -r -t 10 _ x y width height _ <&"${casino[0]}" || true
echo 'set 23' >&"${casino[1]}"
read -r -t 10 drawn <&"${casino[0]}" || true  # "set" once it is drawn
[[ $drawn == set ]] || { echo "test-package: FAIL the number was not drawn" >&2; exit 1; }
area=$(printf '{"x":%s,"y":%s,"width":%s,"height":%s}' "$x" "$y" "$width" "$height")
display_socket=/tmp/.X11-unix
reading=$(env -u TESSDATA_PREFIX -u LD_LIBRARY_PATH bwrap --bind "$clean" / --dev /dev --proc /proc \
  --ro-bind "$display_socket" "$display_socket" --setenv DISPLAY "$DISPLAY" \
  /usr/bin/quillet-cli invoke read_screen_number "$area" 2>&1 || true)
kill "$casino_PID" 2>/dev/null || true
if ! grep -q '"number":23,.*"colour":"red"' <<<"$reading"; then
  fail "in the clean root, read_screen_number $area answers: $reading"
  exit 1
fi
echo "test-package: in a clean root with the declared dependencies only, the drawn 23 is read: $reading"
if ((${#absent[@]})); then
  printf -v missing '%s; ' "${absent[@]}"
  echo "test-package: ok, except that these dependencies of dependencies are not installed here and were not in the root: ${missing%; }"
else
  echo "test-package: ok"
fi
