#!/usr/bin/env bash
# The module library for the web build: Debian's libxmp source package, compiled with emcc.
#
#   cmake/web-libxmp.sh DIR   leaves DIR/include/xmp.h and DIR/lib/libxmp.a
#
# The source comes from `apt-get source libxmp` through an apt configuration of its own under
# DIR/apt, with a deb-src entry for the release this machine runs; the machine's own apt
# sources and state are left alone.  A finished library is kept: a second run does nothing
# unless the recipe below changed.
#
# Of the format loaders, only those that libxmp tries up to and including the S3M one are
# built in, in their own order.  The show takes a module only when libxmp's MOD or S3M loader
# takes it, and the first loader that accepts a file is the one that loads it, so the library
# accepts, refuses and plays every file as the native one does; the others only cost weight.
set -euo pipefail

dir=${1:?usage: cmake/web-libxmp.sh DIR}
mkdir -p "$dir"
dir=$(realpath "$dir")
recipe="libxmp 1: -Os, no depackers, no ProWizard, loaders xm mod flt st it s3m"
if [ -f "$dir/lib/libxmp.a" ] && [ "$(cat "$dir/recipe" 2>/dev/null)" = "$recipe" ]; then
  exit 0
fi
for tool in emconfigure emmake dpkg-source; do
  if ! command -v "$tool" >/dev/null; then
    echo "web-libxmp: $tool is missing (Debian: emscripten, dpkg-dev)" >&2
    exit 1
  fi
done
rm -rf "$dir/lib" "$dir/include" "$dir/recipe" "$dir/source"

# A private apt: its own sources, lists and cache; the machine's package status for reading.
apt=$dir/apt
mkdir -p "$apt/lists/partial" "$apt/cache/archives/partial" "$apt/sources.list.d" \
  "$apt/preferences.d"
. /etc/os-release
echo "deb-src [signed-by=/usr/share/keyrings/debian-archive-keyring.gpg]" \
  "http://deb.debian.org/debian ${VERSION_CODENAME:-bookworm} main" >"$apt/sources.list"
cat >"$apt/apt.conf" <<CONF
Dir::State "$apt";
Dir::State::Lists "$apt/lists";
Dir::State::status "/var/lib/dpkg/status";
Dir::Cache "$apt/cache";
Dir::Etc::SourceList "$apt/sources.list";
Dir::Etc::SourceParts "$apt/sources.list.d";
Dir::Etc::Preferences "$apt/preferences";
Dir::Etc::PreferencesParts "$apt/preferences.d";
APT::Sandbox::User "$(id -un)";
CONF
export APT_CONFIG=$apt/apt.conf
echo "web-libxmp: fetching Debian's libxmp source package" >&2
apt-get update -qq
mkdir -p "$dir/source"
(cd "$dir/source" && apt-get source -qq libxmp >/dev/null)
src=$(find "$dir/source" -mindepth 1 -maxdepth 1 -type d -name 'libxmp-*' | head -n 1)
[ -n "$src" ] || { echo "web-libxmp: apt-get source libxmp unpacked nothing" >&2; exit 1; }

# The loaders after the S3M one out of libxmp's list (the array's entries up to ProWizard's).
sed -i '/&libxmp_loader_s3m,/,/^#ifndef LIBXMP_NO_PROWIZARD/{/&libxmp_loader_s3m,/b;/^#ifndef/b;d}' \
  "$src/src/format.c"
grep -q '&libxmp_loader_stm,' "$src/src/format.c" && {
  echo "web-libxmp: the loader list in src/format.c is not as expected" >&2
  exit 1
}

echo "web-libxmp: building libxmp with emcc" >&2
export NODE_PATH=${NODE_PATH:-/usr/share/nodejs}
# emscripten 3.1.6's configure tests fail on node's own fetch.
export NODE_OPTIONS=--no-experimental-fetch
(
  cd "$src"
  emconfigure ./configure --disable-shared --enable-static --disable-depackers \
    --disable-prowizard CFLAGS=-Os >"$dir/configure.log" 2>&1 ||
    { echo "web-libxmp: configure failed, see $dir/configure.log" >&2; exit 1; }
  emmake make -j"${INTRO_JOBS:-4}" >"$dir/make.log" 2>&1 ||
    { echo "web-libxmp: make failed, see $dir/make.log" >&2; exit 1; }
)
mkdir -p "$dir/lib" "$dir/include"
cp "$src/lib/libxmp.a" "$dir/lib/"
cp "$src/include/xmp.h" "$dir/include/xmp-library.h"
# libxmp's header includes <emscripten.h> inside its extern "C" under emscripten; this one
# includes it first, outside.
cat >"$dir/include/xmp.h" <<'HEADER'
// libxmp's header, with <emscripten.h> included first (outside libxmp's extern "C").
#pragma once
#include <emscripten.h>
#include "xmp-library.h"
HEADER
echo "$recipe" >"$dir/recipe"
