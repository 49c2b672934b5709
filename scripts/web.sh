#!/usr/bin/env bash
# The show in a web browser: sets up, builds the page into build-web/site/ and
# build-web/intro-capture.js (the capture host for node), then serves the page.
#
#   scripts/web.sh             build, then serve build-web/site on http://127.0.0.1:8000/
#   scripts/web.sh --no-serve  only build, and say what was made
#   scripts/web.sh --test      build, then run the web tests (tests/web/) against the native
#                              build in ${INTRO_BUILD_DIR:-build} (which must have intro-capture)
#
# The build's output goes to build-web/build.log, shown only when the build fails.  PORT
# changes the port (0: any free one).  Set-up installs what is missing from Debian's packages
# (emscripten, nodejs, CMake, dpkg-dev; for the tests also chromium, firefox-esr, pulseaudio, npm
# and the tests' npm packages).  The first build fetches Debian's libxmp source package and
# compiles it with emcc into build-web/libxmp (cmake/web-libxmp.sh); later builds reuse it.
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

# The tests compare with the native build: without it they could only fail, one by one.
native=${INTRO_BUILD_DIR:-build}
if [ "$mode" = tests ] && [ ! -x "$native/intro-capture" ]; then
  echo "web.sh: --test compares with the native build, and $native/intro-capture is not there: build it first (scripts/build.sh, or INTRO_BUILD_DIR names another build)" >&2
  exit 1
fi

# Set-up: what is missing of Debian's packages.  npm comes with some builds of nodejs, and as
# its own package with Debian's.
extra=""
[ "$mode" = tests ] && ! command -v npm >/dev/null && extra=npm
INTRO_SETUP_EXTRA="$extra" scripts/setup.sh "$([ "$mode" = tests ] && echo web-test || echo web)"

# Debian's emscripten finds its own node modules there when node is not Debian's.
export NODE_PATH=/usr/share/nodejs
jobs=${INTRO_JOBS:-$(nproc)}
mkdir -p build-web
log=build-web/build.log
if ! { cmake --preset web && cmake --build --preset web -j"$jobs"; } >"$log" 2>&1; then
  cat "$log" >&2
  echo "web.sh: the build failed; its log is $log" >&2
  exit 1
fi

case "$mode" in
build) echo "Built the page in build-web/site/ and, for node, build-web/intro-capture.js" ;;
tests)
  # The tests' npm packages as tests/web/package-lock.json pins them, in tests/web/node_modules
  # (not tracked; node's test runner skips it).
  if [ -f tests/web/package-lock.json ]; then
    (cd tests/web && npm ci --no-audit --no-fund --loglevel=error)
  fi
  # The page's tests mostly wait on a show playing in a browser: at least three files at once,
  # however few the cores (node's test runner would run one file at a time on two cores).  The
  # sound tests come after them, alone, as they measure the music against the picture.
  export INTRO_WEB_BUILD_DIR=$PWD/build-web INTRO_BUILD_DIR
  INTRO_BUILD_DIR=$(realpath "$native")
  files=()
  for f in tests/web/*.test.mjs; do
    [ "$f" = tests/web/sound.test.mjs ] || files+=("$f")
  done
  cores=$(nproc) at_once=()
  if node --help | grep -q -- --test-concurrency; then # node 20.10 and later
    at_once=(--test-concurrency=$((cores > 4 ? cores - 1 : 3)))
  fi
  status=0
  node --test "${at_once[@]}" "${files[@]}" || status=$?
  node --test tests/web/sound.test.mjs || status=$?
  exit "$status"
  ;;
serve)
  exec python3 scripts/serve.py build-web/site "${PORT:-8000}"
  ;;
esac
