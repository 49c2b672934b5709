#!/usr/bin/env bash
# Builds and runs the benchmarks: the waits, presenting in a window on a virtual X display
# (Xvfb) with SDL's software renderer, the whole show in a terminal (tmux) and in each real
# terminal emulator installed (kitty, xterm, mlterm, alacritty, konsole) beside a window, and
# the whole intro in real time under Xvfb beside a minimal SDL2 program (about 2.5 minutes), and
# the page in headless chromium beside a floor page.
set -euo pipefail
cd "$(dirname "$0")/.."
dir="${INTRO_BUILD_DIR:-build}"
scripts/build.sh
"$dir"/bench/bench_wait_ms
"$dir"/bench/bench_video_record || true # prints what was missed

# scripts/run.sh on a second run (everything built): the median of 5 starts up to the front
# door's answer, against the same run's reference, a no-op build check of its build folder.
run_dir="${INTRO_RUN_DIR:-build-run}"
scripts/run.sh --version >/dev/null
median() { sort -n | sed -n 3p; }
seconds() { # the wall-clock seconds of one run of "$@"
  local TIMEFORMAT=%R
  { time "$@" >/dev/null 2>&1; } 2>&1
}
run_s=$(for _ in 1 2 3 4 5; do seconds scripts/run.sh --version; done | median)
ref_s=$(for _ in 1 2 3 4 5; do seconds cmake --build "$run_dir" --target qx-intro; done | median)
awk -v r="$run_s" -v b="$ref_s" 'BEGIN {
  printf "run.sh second start: %.2f s, %.2f x a no-op build check (%.2f s)\n", r, (b > 0 ? r / b : 0), b }'

# The page in headless chromium beside a floor page, from the web build (about 2.5 minutes).
if command -v chromium >/dev/null && [ -d tests/web/node_modules/puppeteer-core ]; then
  scripts/web.sh --no-serve
  INTRO_BUILD_DIR="$dir" node bench/web/web_page.mjs
else
  echo "bench.sh: chromium or tests/web's npm packages (npm ci in tests/web) are missing;" \
    "skipping the page's benchmark" >&2
fi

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
if command -v tmux >/dev/null; then
  DISPLAY="$display" "$dir"/bench/bench_terminal_show
else
  echo "bench.sh: tmux is not installed; skipping bench_terminal_show" >&2
fi
"$dir"/bench/bench_realtime
