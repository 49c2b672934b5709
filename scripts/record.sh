#!/usr/bin/env bash
# Sets up what recording needs, builds only intro-capture, and records the show from data/ into
# a video file.
#
#   scripts/record.sh FILE [INTRO-CAPTURE-OPTION...]    e.g. scripts/record.sh qx.mp4 --size 1920x1080
#
# FILE ends in .mp4, .webm or .mkv; the options are intro-capture's (see intro-capture --help).
# The build goes into build-run/ (or $INTRO_RUN_DIR), as scripts/run.sh's; its output goes to a
# log there, shown only when the build fails.
set -euo pipefail
if [ $# -lt 1 ] || [ "${1#-}" != "$1" ]; then
  echo "usage: scripts/record.sh FILE [INTRO-CAPTURE-OPTION...]   (FILE: .mp4, .webm or .mkv)" >&2
  exit 64
fi
file=$1
shift
# The file is named from where the command was given.
case "$file" in
/*) ;;
*) file="$PWD/$file" ;;
esac
cd "$(dirname "$0")/.."
scripts/setup.sh record
dir="${INTRO_RUN_DIR:-build-run}"
mkdir -p "$dir"
dir=$(cd "$dir" && pwd)
log="$dir/build.log"
# Configured again each time: a build made before FFmpeg's libraries were there records now.
if ! { cmake -S . -B "$dir" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DINTRO_TESTS=OFF -DINTRO_BENCH=OFF \
         -DINTRO_VIDEO=ON &&
       cmake --build "$dir" -j"$(nproc)" --target intro-capture; } >"$log" 2>&1; then
  cat "$log" >&2
  echo "record.sh: the build failed; its log is $log" >&2
  exit 1
fi
cd data
exec "$dir/intro-capture" --video "$file" "$@"
