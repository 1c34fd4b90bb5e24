#!/usr/bin/env bash
# The Windows installer under Wine: installed for the current user without
# administrator rights, upgraded by a newer version (and not downgraded by
# the older one), uninstalled without a trace.
#
#   tests/windows/msi-test.sh MSI STAGE_FOLDER
#
# STAGE_FOLDER is the folder the installer was packed from (the build's
# msi-stage); a version 1.0.1 is packed from it for the upgrade. Needs
# WINEPREFIX and a running wineserver (scripts/test-windows.sh).
set -uo pipefail
msi=$(realpath "$1")
stage=$(realpath "$2")
wxs="$(cd "$(dirname "$0")/../.." && pwd)/packaging/windows/quillet.wxs"
user_dir="$WINEPREFIX/drive_c/users/$(id -un)"
programs="$user_dir/AppData/Local/Programs"
menu="$user_dir/AppData/Roaming/Microsoft/Windows/Start Menu/Programs"
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
failures=0
fail() {
  echo "msi-test: FAIL $*" >&2
  failures=$((failures + 1))
}

# What an install may touch: the user's programs and Start menu, the
# registry keys of the user's software and of the uninstall entries.
snapshot() {
  {
    # The Windows Installer's own cache folder counts once it holds something.
    (cd "$user_dir/AppData" && find . -path ./Local/halvex -prune -o -path ./Local/Temp -prune \
      -o -path ./Roaming/Microsoft/Installer -empty -prune -o -print | LC_ALL=C sort)
    wine reg query 'HKCU\Software' 2>/dev/null | tr -d '\r'
    for root in HKCU HKLM; do
      wine reg query "$root\\Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall" /s 2>/dev/null |
        tr -d '\r' | grep -E '^HKEY|DisplayName'
    done
  } >"$1"
}

# "name version" of every uninstall entry named Quillet.
entries() {
  for root in HKCU HKLM; do
    wine reg query "$root\\Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall" /s 2>/dev/null |
      tr -d '\r' | awk '/^HKEY/ {name=""} $1=="DisplayName" {name=$3} $1=="DisplayVersion" && name=="Quillet" {print name, $3}'
  done
}

# A per-user package: no elevation asked (word count bit 8), no ALLUSERS.
words=$(msiinfo suminfo "$msi" | sed -n 's/^Source: \([0-9]*\).*/\1/p')
if [[ -z "$words" ]] || (((words & 8) == 0)); then fail "the package asks for elevation (word count '$words')"; fi
if msiinfo export "$msi" Property | grep -q '^ALLUSERS'; then fail "the package sets ALLUSERS"; fi

snapshot "$tmp/before"

# 1. Install.
if ! wine msiexec /i "$msi" /qn; then fail "msiexec /i $msi"; fi
listing=$(cd "$programs/Quillet" 2>/dev/null && find . -type f | sed 's|^\./||' | LC_ALL=C sort | tr '\n' ' ')
if [[ "$listing" != "LISEZMOI.txt WebView2Loader.dll e_sqlite3.dll quillet-cli.exe quillet.exe tessdata/eng.traineddata " ]]; then
  fail "installed files: '$listing'"
fi
for file in quillet.exe quillet-cli.exe WebView2Loader.dll e_sqlite3.dll tessdata/eng.traineddata; do
  if ! cmp -s "$stage/$file" "$programs/Quillet/$file"; then fail "$file is not the packed one"; fi
done
shortcut="$menu/Quillet/Quillet.lnk"
if [[ ! -f "$shortcut" ]]; then
  fail "no Start-menu shortcut ($shortcut)"
elif ! strings -el "$shortcut" | grep -qi 'Programs\\Quillet\\quillet.exe' &&
  ! strings "$shortcut" | grep -qi 'Programs\\Quillet\\quillet.exe'; then
  fail "the shortcut does not start the installed quillet.exe"
fi
if [[ "$(entries)" != "Quillet 1.0.0" ]]; then fail "uninstall entries after install: '$(entries)'"; fi
installed_cli="$programs/Quillet/quillet-cli.exe"
if [[ "$(wine "$installed_cli" invoke get_bias_spins_needed '{"currentSpins":37}' 2>&1)" != 63 ]]; then
  fail "the installed quillet-cli.exe does not answer"
fi
if ! got=$(wine "$installed_cli" invoke read_screen_number '{"x":0,"y":0,"width":40,"height":30}' 2>&1) ||
  [[ "$got" != '{"number":'* ]]; then
  fail "the installed quillet-cli.exe cannot read the screen (its tessdata): $got"
fi

# 2. A newer version replaces it: one entry, the newer one, the files in place.
cp -r "$stage" "$tmp/msi-stage"
if ! (cd "$tmp" && wixl -a x64 -D Version=1.0.1 -D Files=msi-stage -o quillet-1.0.1.msi "$wxs" 2>"$tmp/wixl.log"); then
  fail "wixl could not pack 1.0.1: $(cat "$tmp/wixl.log")"
elif ! wine msiexec /i "$tmp/quillet-1.0.1.msi" /qn; then
  fail "msiexec /i 1.0.1"
else
  if [[ "$(entries)" != "Quillet 1.0.1" ]]; then fail "uninstall entries after the upgrade: '$(entries)'"; fi
  if [[ ! -f "$programs/Quillet/quillet.exe" || ! -f "$shortcut" ]]; then fail "files gone after the upgrade"; fi
  # The older one is refused over it.
  if wine msiexec /i "$msi" /qn 2>/dev/null; then fail "1.0.0 installed over 1.0.1"; fi
  if [[ "$(entries)" != "Quillet 1.0.1" ]]; then fail "uninstall entries after the downgrade: '$(entries)'"; fi
  msi="$tmp/quillet-1.0.1.msi"
fi

# 3. Uninstall: nothing left of it.
if ! wine msiexec /x "$msi" /qn; then fail "msiexec /x"; fi
snapshot "$tmp/after"
if ! diff -u "$tmp/before" "$tmp/after" >"$tmp/left" 2>&1; then
  fail "left behind after uninstall:"
  grep '^[+-][^+-]' "$tmp/left" | head -20 >&2
fi

echo "msi-test: install, upgrade and uninstall, $failures failure(s)"
((failures == 0))
