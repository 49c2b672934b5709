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

# Set-up: one query for every package, installing only what is missing.  A package is there
# when dpkg has it configured (its triggers may still be pending).
packages=(emscripten nodejs python3 cmake make libxmp-dev) # libxmp-dev: the module player's header
[ "$mode" = tests ] && packages+=(chromium)
present=" $({ dpkg-query -W -f='${Package} ${Status}\n' "${packages[@]}" 2>/dev/null || true; } |
  awk '$3 == "ok" && ($4 == "installed" || $4 == "triggers-pending" || $4 == "triggers-awaited") {
         print $1 }' | tr '\n' ' ') "
missing=()
for p in "${packages[@]}"; do
  [[ "$present" == *" $p "* ]] || missing+=("$p")
done
# npm comes with some builds of nodejs, and as its own package with Debian's.
[ "$mode" = tests ] && ! command -v npm >/dev/null && missing+=(npm)
if [ ${#missing[@]} -gt 0 ]; then
  sudo_cmd=()
  [ "$(id -u)" -eq 0 ] || sudo_cmd=(sudo)
  echo "Installing: ${missing[*]}"
  # Another apt or dpkg at work holds the lock: wait up to two minutes for it.
  apt=("${sudo_cmd[@]}" env DEBIAN_FRONTEND=noninteractive apt-get -o DPkg::Lock::Timeout=120)
  "${apt[@]}" update -qq
  "${apt[@]}" install -y -q --no-install-recommends --no-upgrade "${missing[@]}"
fi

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
