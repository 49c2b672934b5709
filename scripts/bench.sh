#!/usr/bin/env bash
# Builds and runs the benchmarks and writes docs/benchmarks.md from this run: a fixed header
# (the machine, the date), then each benchmark's Markdown sections (its standard output) in the
# order below. Progress and diagnostics go to standard error. The page is written to a temporary
# file and renamed in place at the end; a benchmark that fails, or cannot run here, leaves a line
# saying so in its place.
#
# The benchmarks: the waits, decoding the logo, mixing the music, presenting in a window on a
# virtual X display (Xvfb) with SDL's software renderer, the whole intro in real time under Xvfb
# beside a minimal SDL2 program (about 2.5 minutes), the whole show in a terminal (tmux) and in
# each real terminal emulator installed beside a window, recording videos, the second start of
# scripts/run.sh, and the page in headless chromium beside a floor page.
#
# Sourced (a test does), it defines its functions and runs nothing.
set -euo pipefail
cd "$(dirname "${BASH_SOURCE[0]}")/.."
dir="${INTRO_BUILD_DIR:-build}"
page=docs/benchmarks.md
out=      # the page being written, renamed to $page at the end
ready=    # where Xvfb writes its display's number
xvfb=
cleanup() {
  [ -z "$xvfb" ] || { kill "$xvfb" 2>/dev/null; wait "$xvfb" 2>/dev/null || true; }
  rm -f "$out" "$ready"
}

# The line left in place of a benchmark's sections: its title and why it has no figures.
missing() { printf '## %s\n\nNot measured in this run: %s.\n\n' "$1" "$2" >>"$out"; }

# section TITLE COMMAND...: COMMAND's standard output into the page, or the line saying it failed.
section() {
  local title=$1 got rc=0
  shift
  got=$(mktemp)
  "$@" >"$got" || rc=$?
  if [ "$rc" -eq 0 ] && [ -s "$got" ]; then
    cat "$got" >>"$out"
    [ -z "$(tail -n1 "$got")" ] || echo >>"$out" # a blank line before the next section
  elif [ "$rc" -eq 0 ]; then
    missing "$title" "the benchmark printed no figures"
  else
    missing "$title" "the benchmark failed (exit code $rc; its messages went to standard error)"
  fi
  rm -f "$got"
}

header() {
  local cpu memory system
  cpu=$(sed -n 's/^model name\s*: //p' /proc/cpuinfo | head -n1)
  memory=$(awk '/^MemTotal/ { printf "%.1f GB", $2 / 1048576 }' /proc/meminfo)
  system=$(. /etc/os-release && echo "$PRETTY_NAME")
  cat <<HEADER
# Benchmarks

Written by \`scripts/bench.sh\` from one run; do not edit by hand. Every figure below comes from
that run, and every ratio is to a reference measured in the same run (named in each section):
read the ratios, not the absolute figures, across machines and runs.

| the run | |
|---|---|
| date | $(date -u '+%Y-%m-%d %H:%M UTC') |
| commit | $(git rev-parse --short HEAD 2>/dev/null || echo unknown)$(git diff --quiet HEAD 2>/dev/null || echo ' (with changes)') |
| processor | ${cpu:-unknown}, $(nproc) cores usable of $(getconf _NPROCESSORS_ONLN) |
| memory | $memory |
| system | $system, Linux $(uname -r) |
| load average at the start | $(cut -d' ' -f1-3 /proc/loadavg) |

HEADER
}

# scripts/run.sh on a second run (everything built): the median of 5 starts up to the front
# door's answer, against the same run's reference, a no-op build check of its build folder.
run_sh_second_start() {
  local run_dir="${INTRO_RUN_DIR:-build-run}" run_s ref_s
  scripts/run.sh --version >/dev/null
  median() { sort -n | sed -n 3p; }
  seconds() { # the wall-clock seconds of one run of "$@"
    local TIMEFORMAT=%R
    { time "$@" >/dev/null 2>&1; } 2>&1
  }
  run_s=$(for _ in 1 2 3 4 5; do seconds scripts/run.sh --version; done | median)
  ref_s=$(for _ in 1 2 3 4 5; do seconds cmake --build "$run_dir" --target qx-intro; done | median)
  cat <<SECTION
## The second start of scripts/run.sh

\`scripts/run.sh --version\` with everything built: the median wall time of 5 starts up to the
front door's answer, beside the reference in the same run, the median of 5 no-op build checks of
its build folder (\`cmake --build $run_dir --target qx-intro\`).

| start | median wall time | ratio to the reference |
|---|---|---|
SECTION
  awk -v r="$run_s" -v b="$ref_s" 'BEGIN {
    printf "| scripts/run.sh --version | %.3f s | %s |\n", r, (b > 0 ? sprintf("%.2f", r / b) : "-")
    printf "| no-op build check (reference) | %.3f s | 1.00 |\n\n", b }'
}

# The page's music against its picture, as the sound tests measure it from what was played:
# their lines "BROWSER, ROW: the music against the picture, ms: LAG..." as a table.
music_lag() {
  local log
  log=$(mktemp)
  INTRO_WEB_BUILD_DIR=$PWD/build-web INTRO_BUILD_DIR=$(realpath "$dir") \
    node --test tests/web/sound.test.mjs >"$log" 2>&1 || {
    cat "$log" >&2
    rm -f "$log"
    return 1
  }
  cat <<SECTION
## The page's music against its picture

\`node --test tests/web/sound.test.mjs\` plays the page into a pulseaudio null sink of its own,
records it with \`parec\`, finds \`intro-capture --wav\`'s frames in the recording, and compares
when each moment of the show is heard with when the page drew it (20 moments, 40 ms apart, from
about 3 s into the show; negative: the music is heard first). The reference is the picture
itself, drawn in the same run; the goal is ±20 ms on every start and after hiding and showing
the tab.

| browser | row | least | most | worst of the goal's 20 ms |
|---|---|---|---|---|
SECTION
  sed -n 's/^# *\(.*\), \(.*\): the music against the picture, ms: \(.*\)$/\1|\2|\3/p' "$log" |
    awk -F'|' '{
      n = split($3, v, " "); lo = v[1]; hi = v[1]
      for (i = 2; i <= n; ++i) { if (v[i] < lo) lo = v[i]; if (v[i] > hi) hi = v[i] }
      worst = (-lo > hi ? -lo : hi)
      printf "| %s | %s | %+.1f ms | %+.1f ms | %.2f |\n", $1, $2, lo, hi, worst / 20 }'
  echo
  rm -f "$log"
}

# A virtual X display of its own for the benchmarks that show a window or a terminal emulator.
start_xvfb() {
  command -v Xvfb >/dev/null || return 1
  Xvfb -displayfd 3 -screen 0 1280x1024x24 -nolisten tcp -noreset 3>"$ready" >/dev/null 2>&1 &
  xvfb=$!
  for _ in $(seq 100); do
    [ -s "$ready" ] && break
    sleep 0.1
  done
  [ -s "$ready" ] && display=":$(head -n1 "$ready")"
}

main() {
  scripts/build.sh
  out=$(mktemp docs/.benchmarks.md.XXXXXX)
  ready=$(mktemp)
  trap cleanup EXIT
  header >"$out"
  section "Waits on the real-time host" "$dir"/bench/bench_wait_ms
  section "Decoding the logo" "$dir"/bench/bench_logo_decode
  section "Mixing the music" "$dir"/bench/bench_music_render
  display=
  if start_xvfb; then
    section "Presenting in a window" env DISPLAY="$display" SDL_RENDER_DRIVER=software \
      SDL_FRAMEBUFFER_ACCELERATION=0 "$dir"/bench/bench_present
    section "The window in real time" "$dir"/bench/bench_realtime
    if command -v tmux >/dev/null; then
      section "Terminal pictures" env DISPLAY="$display" "$dir"/bench/bench_terminal_show
    else
      missing "Terminal pictures" "tmux is not installed"
    fi
  else
    for title in "Presenting in a window" "The window in real time" "Terminal pictures"; do
      missing "$title" "Xvfb is not installed or did not start"
    done
  fi
  section "Video recording" "$dir"/bench/bench_video_record
  section "The second start of scripts/run.sh" run_sh_second_start

  # The page in headless chromium beside a floor page, from the web build (about 2.5 minutes).
  if command -v chromium >/dev/null && [ -d tests/web/node_modules/puppeteer-core ]; then
    if scripts/web.sh --no-serve >&2; then
      section "The page" env INTRO_BUILD_DIR="$dir" node bench/web/web_page.mjs
    else
      missing "The page" "the web build failed"
    fi
  else
    missing "The page" "chromium or tests/web's npm packages (npm ci in tests/web) are missing"
  fi

  if command -v chromium >/dev/null && command -v firefox-esr >/dev/null &&
    command -v pulseaudio >/dev/null && [ -d tests/web/node_modules/puppeteer-core ]; then
    section "The page's music against its picture" music_lag
  else
    missing "The page's music against its picture" \
      "chromium, firefox-esr, pulseaudio or tests/web's npm packages are missing"
  fi

  chmod 644 "$out"
  mv "$out" "$page"
  echo "bench.sh: wrote $page" >&2
}

[ "${BASH_SOURCE[0]}" != "$0" ] || main "$@"
