#!/usr/bin/env bash
# Builds the Debian package into build-deb/ (or $INTRO_DEB_DIR): only the programs, installed
# under /usr with the program in /usr/games, as Debian keeps games.  Prints the package's path.
# Sets up what it uses first (scripts/setup.sh package); build output goes to a log file,
# printed only when something fails.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/setup.sh package
dir="${INTRO_DEB_DIR:-build-deb}"
mkdir -p "$dir"
log="$dir/package.log"
# Debian's own compiler and linker flags, with all of its hardening.
flags=()
if command -v dpkg-buildflags >/dev/null; then
  export DEB_BUILD_MAINT_OPTIONS=hardening=+all
  flags=(-DCMAKE_CXX_FLAGS="$(dpkg-buildflags --get CPPFLAGS) $(dpkg-buildflags --get CXXFLAGS)"
         -DCMAKE_C_FLAGS="$(dpkg-buildflags --get CPPFLAGS) $(dpkg-buildflags --get CFLAGS)"
         -DCMAKE_EXE_LINKER_FLAGS="$(dpkg-buildflags --get LDFLAGS)")
fi
if ! { cmake -S . -B "$dir" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DINTRO_TESTS=OFF -DINTRO_BENCH=OFF \
         -DCMAKE_INSTALL_PREFIX=/usr -DCMAKE_INSTALL_BINDIR=games "${flags[@]}" &&
       cmake --build "$dir" -j"$(nproc)" --target qx-intro qx_packaging_files &&
       (cd "$dir" && cpack -G DEB); } >"$log" 2>&1; then
  cat "$log" >&2
  echo "package.sh: the package did not build; the log is $log" >&2
  exit 1
fi
case "$dir" in
/*) ;;
*) dir="$PWD/$dir" ;;
esac
ls "$dir"/qx-intro_*.deb
