#!/usr/bin/env bash
# Configures and builds into build/ (or $INTRO_BUILD_DIR) with warnings as errors.
set -euo pipefail
cd "$(dirname "$0")/.."
dir="${INTRO_BUILD_DIR:-build}"
cmake -S . -B "$dir" -DCMAKE_BUILD_TYPE="${INTRO_BUILD_TYPE:-RelWithDebInfo}" -DINTRO_WERROR=ON "$@" >/dev/null
cmake --build "$dir" -j"$(nproc)"
