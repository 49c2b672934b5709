#!/usr/bin/env bash
# Sets up, builds, and runs the intro from data/.  Extra arguments go to the intro.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/setup.sh
scripts/build.sh
cd data
exec ../build/intro "$@"
