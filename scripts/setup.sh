#!/usr/bin/env bash
# Installs everything Quillet needs to build, run and test on Debian.
# Idempotent: packages already present are not fetched again.
#   scripts/setup.sh          build + run dependencies
#   scripts/setup.sh --test   also the test tools (Xvfb, window manager, Chromium, cross compiler)
set -euo pipefail
cd "$(dirname "$0")/.."

build_packages=(
  build-essential cmake pkg-config
  nlohmann-json3-dev libbrotli-dev libcli11-dev libcpp-httplib-dev
  libgtk-3-dev libwebkit2gtk-4.1-dev libx11-dev libxtst-dev libxi-dev libxrandr-dev
  libgtest-dev libgmock-dev libbenchmark-dev
  libtesseract-dev tesseract-ocr-eng libsqlite3-dev
  fonts-dejavu-core fonts-noto-color-emoji clang-format
)
test_packages=(
  xvfb xauth openbox xdotool x11-utils wmctrl imagemagick chromium procps
)
packages=("${build_packages[@]}")
if [[ "${1:-}" == "--test" ]]; then
  packages+=("${test_packages[@]}")
  # Extra packages a module's tests declare (one per line).
  for list in scripts/packages-*.txt; do
    [[ -f "$list" ]] || continue
    while read -r pkg; do [[ -n "$pkg" && "$pkg" != \#* ]] && packages+=("$pkg"); done < "$list"
  done
fi
command -v node >/dev/null 2>&1 || packages+=(nodejs)
command -v npm >/dev/null 2>&1 || packages+=(npm)

missing=()
for pkg in "${packages[@]}"; do
  status=$(dpkg-query -W -f='${Status}' "$pkg" 2>/dev/null || true)
  [[ "$status" == "install ok installed" ]] || missing+=("$pkg")
done
if (( ${#missing[@]} )); then
  echo "setup: installing ${missing[*]}"
  SUDO=""
  [[ $(id -u) -eq 0 ]] || SUDO="sudo"
  $SUDO apt-get update -qq
  DEBIAN_FRONTEND=noninteractive $SUDO apt-get install -y -qq "${missing[@]}" >/dev/null
fi

# Interface dependencies from the committed lock file, again only when the
# lock changed since the last install.
if [[ -f ui/package-lock.json ]]; then
  stamp=ui/node_modules/.quillet-lock
  if [[ ! -f "$stamp" ]] || ! cmp -s ui/package-lock.json "$stamp"; then
    (cd ui && PLAYWRIGHT_SKIP_BROWSER_DOWNLOAD=1 npm ci --no-audit --no-fund --loglevel=error)
    cp ui/package-lock.json "$stamp"
  fi
fi

# For the tests only: local servers speaking the remote service's protocols
# (its authentication emulator and a document-store server), in their own
# folder so that the interface's install stays small.
if [[ "${1:-}" == "--test" && -f tests/remote/package-lock.json ]]; then
  stamp=tests/remote/node_modules/.quillet-lock
  if [[ ! -f "$stamp" ]] || ! cmp -s tests/remote/package-lock.json "$stamp"; then
    # No install scripts: nothing needed here builds native code or fetches more.
    (cd tests/remote && npm ci --ignore-scripts --no-audit --no-fund --loglevel=error)
    cp tests/remote/package-lock.json "$stamp"
  fi
fi
