#!/usr/bin/env bash
# Builds and runs the benchmarks: the waits, presenting in a window on a virtual X display
# (Xvfb) with SDL's software renderer, and the whole intro in real time under Xvfb beside a
# minimal SDL2 program (about 2.5 minutes).
set -euo pipefail
cd "$(dirname "$0")/.."
dir="${INTRO_BUILD_DIR:-build}"
scripts/build.sh
"$dir"/bench/bench_wait_ms

if ! command -v Xvfb >/dev/null; then
  echo "bench.sh: Xvfb is not installed; skipping bench_present and bench_realtime" >&2
  exit 0
fi
ready=$(mktemp)
Xvfb -displayfd 3 -screen 0 1280x1024x24 -nolisten tcp -noreset 3>"$ready" >/dev/null 2>&1 &
xvfb=$!
trap 'kill "$xvfb" 2>/dev/null; wait "$xvfb" 2>/dev/null; rm -f "$ready"' EXIT
for _ in $(seq 100); do
  [ -s "$ready" ] && break
  sleep 0.1
done
display=":$(head -n1 "$ready")"
DISPLAY="$display" SDL_RENDER_DRIVER=software SDL_FRAMEBUFFER_ACCELERATION=0 \
  "$dir"/bench/bench_present
"$dir"/bench/bench_realtime
