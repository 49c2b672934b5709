#!/usr/bin/env bash
# The show in a web browser: sets up, builds the page into build-web/site/ and
# build-web/intro-capture.js (the capture host for node), then serves the page.
#
#   scripts/web.sh             build, then serve build-web/site on http://127.0.0.1:8000/
#   scripts/web.sh --no-serve  only build
#   scripts/web.sh --test      build, then run the web tests (tests/web/) against the native
#                              build in ${INTRO_BUILD_DIR:-build}
#
# PORT changes the port.  Set-up installs what is missing from Debian's packages (emscripten,
# nodejs, CMake, libxmp's header; for the tests also chromium and npm, and the tests' npm
# packages).
set -euo pipefail
cd "$(dirname "$0")/.."

mode=serve
case "${1:-}" in
"") ;;
--no-serve) mode=build ;;
--test) mode=tests ;;
*)
  echo "usage: scripts/web.sh [--no-serve|--test]" >&2
  exit 64
  ;;
esac

# Set-up: what is missing of Debian's packages.  npm comes with some builds of nodejs, and as
# its own package with Debian's.
extra=""
[ "$mode" = tests ] && ! command -v npm >/dev/null && extra=npm
INTRO_SETUP_EXTRA="$extra" scripts/setup.sh "$([ "$mode" = tests ] && echo web-test || echo web)"

# Debian's emscripten finds its own node modules there when node is not Debian's.
export NODE_PATH=/usr/share/nodejs
jobs=${INTRO_JOBS:-$(nproc)}
cmake --preset web >/dev/null
cmake --build --preset web -j"$jobs"

case "$mode" in
build) ;;
tests)
  # The tests' npm packages as tests/web/package-lock.json pins them, in tests/web/node_modules
  # (not tracked; node's test runner skips it).
  if [ -f tests/web/package-lock.json ]; then
    (cd tests/web && npm ci --no-audit --no-fund --loglevel=error)
  fi
  INTRO_WEB_BUILD_DIR=$PWD/build-web INTRO_BUILD_DIR=$(realpath "${INTRO_BUILD_DIR:-build}") \
    node --test tests/web/
  ;;
serve)
  port=${PORT:-8000}
  echo "The show: http://127.0.0.1:$port/ (Ctrl+C stops the server)"
  cd build-web/site
  exec python3 -m http.server --bind 127.0.0.1 "$port"
  ;;
esac
