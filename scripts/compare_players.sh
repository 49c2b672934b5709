#!/usr/bin/env bash
# Renders one pass of a module (default data/music.dat) with libxmp, the library the intro
# plays it with, and with openmpt123, an independent player, and compares the two renders:
# lengths, levels and loudness envelopes.  Exit code 0 when they agree.
#
#   scripts/compare_players.sh [MODULE] [KEEP_DIR]
#
# KEEP_DIR, when given, keeps both WAV files there (and spectrograms, when sox is installed).
# Needs Debian's openmpt123 (apt-get install openmpt123) and the built tools
# (scripts/build.sh; $INTRO_BUILD_DIR, default build).
set -euo pipefail
cd "$(dirname "$0")/.."
module="$(realpath "${1:-data/music.dat}")"
build="${INTRO_BUILD_DIR:-build}"
if ! command -v openmpt123 >/dev/null; then
  echo "compare_players: openmpt123 is not installed (apt-get install openmpt123)" >&2
  exit 2
fi
for tool in xmp_render wav_compare; do
  if [ ! -x "$build/$tool" ]; then
    echo "compare_players: $build/$tool is not built (run scripts/build.sh)" >&2
    exit 2
  fi
done

work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
cp "$module" "$work/module.mod"

openmpt123 --info "$work/module.mod" 2>/dev/null | grep -E '^(Type|Duration)' || true
openmpt123 --quiet --render --no-float --samplerate 48000 --force "$work/module.mod" >/dev/null 2>&1
"$build/xmp_render" "$work/module.mod" "$work/libxmp.wav" 48000 >/dev/null

status=0
"$build/wav_compare" "$work/module.mod.wav" "$work/libxmp.wav" || status=$?

if [ -n "${2:-}" ]; then
  mkdir -p "$2"
  cp "$work/module.mod.wav" "$2/openmpt.wav"
  cp "$work/libxmp.wav" "$2/libxmp.wav"
  if command -v sox >/dev/null; then
    sox "$2/openmpt.wav" -n remix - spectrogram -x 1600 -y 400 -z 90 -t openmpt -o "$2/openmpt.png"
    sox "$2/libxmp.wav" -n remix - spectrogram -x 1600 -y 400 -z 90 -t libxmp -o "$2/libxmp.png"
  fi
  echo "renders kept in $2"
fi
exit $status
