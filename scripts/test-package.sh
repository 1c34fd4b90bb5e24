#!/usr/bin/env bash
# The Debian package as a player gets it: packs BUILD_DIR with CPack, checks
# its control data (dependencies declared) and its files, unpacks it into a
# scratch root and runs the quillet-cli found there.
#   scripts/test-package.sh [BUILD_DIR]     (default: build)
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
for library in libwebkit2gtk-4.1-0 libgtk-3-0 libxtst6 libbrotli1 libsqlite3-0 libstdc++6 libc6; do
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
