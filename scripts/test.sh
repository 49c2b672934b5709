#!/usr/bin/env bash
# Sets up, builds and runs the whole test suite, then the web build's (scripts/web.sh).
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/setup.sh test
scripts/build.sh
cd "${INTRO_BUILD_DIR:-build}"
# Two slots a core: see tests/CMakeLists.txt.
ctest --output-on-failure -j"$((2 * $(nproc)))"
# The web build, and its tests against the native build.
cd "$OLDPWD"
scripts/web.sh --test
