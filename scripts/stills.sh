#!/usr/bin/env bash
# Makes the README's stills in docs/ from the show on the virtual clock: one traced run to
# learn when each scene happens, one run with state dumps at those times, each dump shown at
# 4:3 as the window shows it (960x720, by tools/make_still), and the end screen the run leaves.
# Uses the intro-capture and make_still of build/ (or $INTRO_BUILD_DIR); build them first.
set -euo pipefail
cd "$(dirname "$0")/.."
root=$PWD
capture="$root/${INTRO_BUILD_DIR:-build}/intro-capture"
still="$root/${INTRO_BUILD_DIR:-build}/make_still"
[ -x "$capture" ] && [ -x "$still" ] ||
  { echo "stills.sh: build intro-capture and make_still first (scripts/build.sh)" >&2; exit 1; }

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
[ -d data ] && cp data/* "$work"/
cd "$work"
late_key=300000 # long after the show: ends the closing note
"$capture" --key "$late_key" --trace trace.txt >/dev/null

# Times from the trace (tab-separated: ms, operation, arguments).
# The logo shows when its palette is loaded; the first inversion sweep takes 2,560 ms.
logo_shown=$(awk -F'\t' '$2 == "LoadPaletteFile" { print $1; exit }' trace.txt)
first_sweep=$(awk -F'\t' '$2 == "InvertSweep" { print $1; exit }' trace.txt)
first_frame=$(awk -F'\t' '$2 == "PlasmaFrame" { print $1; exit }' trace.txt)
credits_hold=$(awk -F'\t' -v p="$first_frame" '$1 >= p && $2 == "WaitMs" && $3 == "2000" { print $1; exit }' trace.txt)
# The last character's wait of the Finnish invitation, just before the English lines go.
invitation=$(awk -F'\t' -v p="$first_frame" '$1 >= p && $2 == "DrawTextSub" && $3 == "40 10 24" { print $1; exit }' trace.txt)
# The blinking starts when the signature's last character is done (20 ms per character).
blink=$(awk -F'\t' '$2 == "DrawTextSolid" && $3 ~ /^0 110 / { split($3, a, " "); print $1 + 20 * a[3]; exit }' trace.txt)

declare -A stills=(
  [logo]=$((logo_shown + 500))
  [logo-sweep]=$((first_sweep + 1280))
  [plasma]=$((first_frame + 2000))
  [credits]=$((credits_hold + 1))
  [invitation]=$invitation
  [closing-note]=$((blink + 50))
)
times=$(IFS=,; echo "${stills[*]}")
"$capture" --key "$late_key" --out out --dump-at "$times" >/dev/null

mkdir -p "$root/docs"
for name in "${!stills[@]}"; do
  "$still" "out/${stills[$name]}.vga" "$root/docs/$name.png"
  echo "docs/$name.png: ${stills[$name]} ms"
done
# The end screen: the state the run ends in.
"$still" out/exit.vga "$root/docs/end-screen.png"
echo "docs/end-screen.png: the end"

# A still of a recording: the credits over the plasma, from an MP4 decoded again (at 640x480,
# where the README's command makes 1440x1080).
video_at=$((credits_hold + 1))
"$capture" --video video.mp4 --size 640x480 --until "$video_at" --quiet >/dev/null 2>&1 || true
"$root/${INTRO_BUILD_DIR:-build}/video_frame" video.mp4 $((video_at * 70 / 1000)) "$root/docs/video.png"
echo "docs/video.png: frame $((video_at * 70 / 1000)) of intro-capture --video"
