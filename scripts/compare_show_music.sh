#!/usr/bin/env bash
# Checks the music as the show plays it against an independent player: records the show's music
# with intro-capture (through the sound system, at 48,000 Hz), checks that one pass of it is
# byte for byte what libxmp renders of the module by itself, then compares that render with
# openmpt123's (scripts/compare_players.sh).  Exit code 0 when all agree.
#
#   scripts/compare_show_music.sh [MODULE]
#
# Needs the built programs (scripts/build.sh; $INTRO_BUILD_DIR, default build) and Debian's
# openmpt123.
set -euo pipefail
cd "$(dirname "$0")/.."
module="$(realpath "${1:-data/music.dat}")"
build="$(realpath "${INTRO_BUILD_DIR:-build}")"
for tool in intro-capture xmp_render; do
  if [ ! -x "$build/$tool" ]; then
    echo "compare_show_music: $build/$tool is not built (run scripts/build.sh)" >&2
    exit 2
  fi
done

work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
cp data/* "$work/" 2>/dev/null || true
cp "$module" "$work/music.dat"
# A key late in the show: the closing note blinks, and the music plays, past one pass.
(cd "$work" && "$build/intro-capture" --key 120000 --wav show.wav -- intro -m48000 >/dev/null)
"$build/xmp_render" "$work/music.dat" "$work/libxmp.wav" 48000 >/dev/null

show_bytes=$(($(stat -c %s "$work/show.wav") - 44))
pass_bytes=$(($(stat -c %s "$work/libxmp.wav") - 44))
if [ "$show_bytes" -lt "$pass_bytes" ]; then
  echo "compare_show_music: the show recorded $((show_bytes / 192000)) s of music, less than one pass" \
       "($((pass_bytes / 192000)) s)" >&2
  exit 1
fi
if cmp -s -n "$pass_bytes" <(tail -c +45 "$work/show.wav") <(tail -c +45 "$work/libxmp.wav"); then
  echo "the show plays one pass ($((pass_bytes / 192000)) s) exactly as libxmp renders it"
else
  echo "compare_show_music: the show's music differs from libxmp's own render" >&2
  exit 1
fi
exec scripts/compare_players.sh "$module"
