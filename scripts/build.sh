#!/usr/bin/env bash
# Configures and builds with a preset of CMakePresets.json (default: `default`, into build/).
#
#   scripts/build.sh [PRESET] [-DNAME=VALUE...]
#
# INTRO_BUILD_DIR puts the build elsewhere; further arguments go to CMake's configure step.
set -euo pipefail
cd "$(dirname "$0")/.."
preset=default
if [ $# -gt 0 ] && [ "${1#-}" = "$1" ]; then
  preset=$1
  shift
fi
if [ -n "${INTRO_BUILD_DIR:-}" ]; then
  cmake --preset "$preset" -B "$INTRO_BUILD_DIR" "$@" >/dev/null
  cmake --build "$INTRO_BUILD_DIR" -j"$(nproc)"
else
  cmake --preset "$preset" "$@" >/dev/null
  cmake --build --preset "$preset" -j"$(nproc)"
fi
