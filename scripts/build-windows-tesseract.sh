#!/usr/bin/env bash
# Tesseract and Leptonica for the Windows build: static MinGW-w64 libraries
# made from the same upstream sources Debian builds its packages from
# (Debian ships no MinGW build of either).
#
#   scripts/build-windows-tesseract.sh    prints the install prefix on stdout
#
# The sources come from the pool of the Debian archive apt is set up with
# (/etc/apt/sources.list.d/*.sources, or sources.list), fetched with apt's own
# downloader, and are checked against the SHA-256 sums below before anything
# is unpacked: a download that does not match is deleted and refused. The libraries are installed once per machine, outside
# the repository, in a folder named by the versions:
#
#   ${XDG_CACHE_HOME:-$HOME/.cache}/quillet/mingw-tesseract-5.3.0-leptonica-1.82.0
#
# and every later build (any clone) reuses it. The folder holds a stamp with
# the build recipe; a folder without it (an interrupted build) or with another
# recipe is built again. The first build takes a few minutes (JOBS, default 2).
#
# What is left out: Leptonica's image format libraries (the recogniser hands
# it raw grey pixels), and in Tesseract the training tools, curl, libarchive,
# TIFF, OpenMP, the ScrollView graphics and the legacy engine (the recogniser
# uses the LSTM engine only). Release, static, no -march=native (the
# libraries run on players' machines; the SIMD kernels are chosen at run
# time).
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"

# The upstream tarballs as Debian's source packages carry them, by their
# path in the archive's pool; the archive is the one apt is set up with here.
leptonica_version=1.82.0
leptonica_pool=pool/main/l/leptonlib/leptonlib_${leptonica_version}.orig.tar.gz
leptonica_sha256=155302ee914668c27b6fe3ca9ff2da63b245f6d62f3061c8f27563774b8ae2d6
tesseract_version=5.3.0
tesseract_pool=pool/main/t/tesseract/tesseract_${tesseract_version}.orig.tar.gz
tesseract_sha256=7e70870f8341e5ea228af2836ce79a36eefa11b01b56177b4a8997f330c014b8

cache="${XDG_CACHE_HOME:-$HOME/.cache}/quillet"
prefix="$cache/mingw-tesseract-${tesseract_version}-leptonica-${leptonica_version}"
jobs="${JOBS:-2}"
toolchain="$root/cmake/mingw-w64-x86_64.cmake"

# AVX code kept in memory by GCC assumes a 32-byte aligned stack, which
# Windows x64 does not give: the assembler turns aligned vector moves into
# unaligned ones.
common_flags="-Wa,-muse-unaligned-vector-move"
leptonica_options=(
  -DBUILD_SHARED_LIBS=OFF -DSW_BUILD=OFF -DBUILD_PROG=OFF
  -DCMAKE_DISABLE_FIND_PACKAGE_GIF=ON -DCMAKE_DISABLE_FIND_PACKAGE_JPEG=ON
  -DCMAKE_DISABLE_FIND_PACKAGE_PNG=ON -DCMAKE_DISABLE_FIND_PACKAGE_TIFF=ON
  -DCMAKE_DISABLE_FIND_PACKAGE_ZLIB=ON -DCMAKE_DISABLE_FIND_PACKAGE_PkgConfig=ON
  -DWEBP_INCLUDE_DIR=IGNORED-NOTFOUND -DWEBP_LIBRARY=IGNORED-NOTFOUND
  -DWEBPMUX_INCLUDE_DIR=IGNORED-NOTFOUND -DWEBPMUX_LIBRARY=IGNORED-NOTFOUND
  -DJP2K_INCLUDE_DIR=IGNORED-NOTFOUND -DJP2K_LIBRARY=IGNORED-NOTFOUND
)
tesseract_options=(
  -DBUILD_SHARED_LIBS=OFF -DSW_BUILD=OFF -DBUILD_TRAINING_TOOLS=OFF -DBUILD_TESTS=OFF
  -DDISABLE_CURL=ON -DDISABLE_ARCHIVE=ON -DOPENMP_BUILD=OFF -DGRAPHICS_DISABLED=ON
  -DDISABLED_LEGACY_ENGINE=ON -DENABLE_LTO=OFF -DENABLE_OPENCL=OFF -DINSTALL_CONFIGS=OFF
  -DCMAKE_DISABLE_FIND_PACKAGE_TIFF=ON -DCMAKE_DISABLE_FIND_PACKAGE_PkgConfig=ON
  -DCMAKE_DISABLE_FIND_PACKAGE_OpenMP=ON -DCOMPILER_SUPPORTS_MARCH_NATIVE=OFF
)
recipe="leptonica $leptonica_version $leptonica_sha256 ${leptonica_options[*]}
tesseract $tesseract_version $tesseract_sha256 ${tesseract_options[*]}
flags $common_flags
toolchain $(sha256sum "$toolchain" | cut -d' ' -f1)"

log() { echo "build-windows-tesseract: $*" >&2; }

if [[ -f "$prefix/quillet-recipe.txt" ]] && [[ "$(cat "$prefix/quillet-recipe.txt")" == "$recipe" ]]; then
  echo "$prefix"
  exit 0
fi

mkdir -p "$cache"
# One build at a time per machine; a second caller waits and then reuses it.
exec 9>"$cache/mingw-tesseract.lock"
flock 9
if [[ -f "$prefix/quillet-recipe.txt" ]] && [[ "$(cat "$prefix/quillet-recipe.txt")" == "$recipe" ]]; then
  echo "$prefix"
  exit 0
fi

for tool in cmake x86_64-w64-mingw32-gcc-posix x86_64-w64-mingw32-g++-posix sha256sum; do
  if ! command -v "$tool" >/dev/null; then
    log "$tool is missing (scripts/setup.sh --test)"
    exit 2
  fi
done

# The archives apt is set up with: the URIs of the deb and deb-src entries of
# /etc/apt/sources.list.d/*.sources (deb822) and of the one-line lists, in
# their order, each once.
apt_archives() {
  local dir=/etc/apt
  {
    for file in "$dir"/sources.list.d/*.sources; do
      [[ -f "$file" ]] || continue
      awk 'function flush() { if (deb && on) for (i = 0; i < n; i++) print uris[i]; deb = 0; on = 1; n = 0 }
           BEGIN { on = 1 }
           /^[[:space:]]*$/ { flush(); next }
           /^Types:/ { if ($0 ~ /[[:space:]]deb(-src)?([[:space:]]|$)/) deb = 1 }
           /^Enabled:[[:space:]]*no/ { on = 0 }
           /^URIs:/ { for (i = 2; i <= NF; i++) uris[n++] = $i }
           END { flush() }' "$file"
    done
    for file in "$dir"/sources.list "$dir"/sources.list.d/*.list; do
      [[ -f "$file" ]] || continue
      sed -E -n 's/^[[:space:]]*deb(-src)?[[:space:]]+(\[[^]]*\][[:space:]]+)?([^[:space:]]+).*/\3/p' "$file"
    done
  } | sed 's|/*$||' | awk '!seen[$0]++'
}

# Downloads `pool_path` from the first archive that has it, through apt's own
# downloader (its proxies and settings; curl when apt is absent), into the
# cache (kept for a rebuild) and checks the sum; a file that fails is removed
# and the build stops.
fetch() {
  local pool_path=$1 sum=$2 file="$cache/downloads/$(basename "$1")" archive
  mkdir -p "$cache/downloads"
  if [[ ! -f "$file" ]]; then
    local archives
    archives=$(apt_archives)
    if [[ -z "$archives" ]]; then
      log "no package archive in /etc/apt/sources.list.d/*.sources or sources.list: cannot fetch $(basename "$file")"
      exit 1
    fi
    for archive in $archives; do
      log "downloading $(basename "$file") from $archive"
      rm -f "$file.part"
      if [[ -x /usr/lib/apt/apt-helper ]]; then
        /usr/lib/apt/apt-helper -qq download-file "$archive/$pool_path" "$file.part" >/dev/null 2>&1 || true
      elif command -v curl >/dev/null; then
        curl -fsSL --retry 3 -o "$file.part" "$archive/$pool_path" || true
      fi
      if [[ -s "$file.part" ]]; then
        mv "$file.part" "$file"
        break
      fi
    done
    rm -f "$file.part"
    if [[ ! -f "$file" ]]; then
      log "$(basename "$file") is in none of apt's archives ($(echo $archives))"
      exit 1
    fi
  fi
  if ! echo "$sum  $file" | sha256sum --check --status; then
    log "$(basename "$file"): SHA-256 $(sha256sum "$file" | cut -d' ' -f1), expected $sum: refused"
    rm -f "$file"
    exit 1
  fi
  echo "$file"
}

started=$SECONDS
leptonica_tar=$(fetch "$leptonica_pool" "$leptonica_sha256")
tesseract_tar=$(fetch "$tesseract_pool" "$tesseract_sha256")

work=$(mktemp -d "$cache/mingw-tesseract-build.XXXXXX")
trap 'rm -rf "$work"' EXIT
# Installed in place; the stamp, written last, marks a finished build.
rm -rf "$prefix"
staging="$prefix"
tar -xzf "$leptonica_tar" -C "$work"
tar -xzf "$tesseract_tar" -C "$work"

configure_and_install() {
  local name=$1 src=$2
  shift 2
  log "building $name ($jobs jobs)"
  if ! {
    cmake -S "$src" -B "$work/build-$name" --toolchain "$toolchain" \
      -DCMAKE_BUILD_TYPE=Release -DCMAKE_INSTALL_PREFIX="$staging" \
      -DCMAKE_C_FLAGS="$common_flags" -DCMAKE_CXX_FLAGS="$common_flags" "$@" &&
      cmake --build "$work/build-$name" -j "$jobs" &&
      cmake --install "$work/build-$name"
  } >"$work/$name.log" 2>&1; then
    tail -40 "$work/$name.log" >&2
    log "$name failed"
    exit 1
  fi
}

# Tesseract links "Ws2_32", as spelt on Windows; the MinGW-w64 library is
# libws2_32.a, so that name is given to it here.
mkdir -p "$work/libs"
ln -s "$(x86_64-w64-mingw32-gcc-posix -print-file-name=libws2_32.a)" "$work/libs/libWs2_32.a"

configure_and_install leptonica "$work/leptonica-$leptonica_version" "${leptonica_options[@]}"
configure_and_install tesseract "$work/tesseract-$tesseract_version" "${tesseract_options[@]}" \
  -DLeptonica_DIR="$staging/lib/cmake/leptonica" -DCMAKE_EXE_LINKER_FLAGS="-L$work/libs"

# Only the libraries and headers are kept (not the tesseract.exe tool).
rm -rf "$staging/bin" "$staging/share"
echo "$recipe" >"$prefix/quillet-recipe.txt"
log "installed in $prefix ($((SECONDS - started)) s)"
echo "$prefix"
