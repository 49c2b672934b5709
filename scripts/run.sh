#!/usr/bin/env bash
# Sets up, builds and plays the intro, through its front door (qx-intro) from data/.
#
#   scripts/run.sh [SOUND-OPTION...]     e.g. scripts/run.sh -s5 for no sound
#   scripts/run.sh --help | --version
#
# Only what running needs is built (no tests, no benchmarks), into build-run/ (or
# $INTRO_RUN_DIR), with what `cmake --install build-run` installs besides (the manual page);
# the build's output goes to a log there, shown only when the build fails.  --help and
# --version are answered before any set-up or build, as qx-intro answers them.
set -euo pipefail
cd "$(dirname "$0")/.."
for arg in "$@"; do
  case "$arg" in
  --help)
    cat src/launcher/usage.txt
    exit 0
    ;;
  --version)
    echo "qx-intro $(sed -n 's/^project(.* VERSION \([0-9.]*\).*/\1/p' CMakeLists.txt)"
    exit 0
    ;;
  esac
done
scripts/setup.sh run
dir="${INTRO_RUN_DIR:-build-run}"
mkdir -p "$dir"
dir=$(cd "$dir" && pwd)
log="$dir/build.log"
configure=()
[ -f "$dir/CMakeCache.txt" ] ||
  configure=(cmake -S . -B "$dir" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DINTRO_TESTS=OFF
             -DINTRO_BENCH=OFF)
if ! { { [ ${#configure[@]} -eq 0 ] || "${configure[@]}"; } &&
       cmake --build "$dir" -j"$(nproc)" --target qx-intro qx_packaging_files; } >"$log" 2>&1; then
  cat "$log" >&2
  echo "run.sh: the build failed; its log is $log" >&2
  exit 1
fi
cd data
exec "$dir/qx-intro" "$@"
