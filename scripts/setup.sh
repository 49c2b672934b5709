#!/usr/bin/env bash
# Installs, from Debian's packages, what one purpose needs and the machine lacks.  Safe to run
# again: installed packages are left alone (never upgraded).
#
#   scripts/setup.sh run       building and running the show (scripts/run.sh)
#   scripts/setup.sh record    that, and recording videos (scripts/record.sh)
#   scripts/setup.sh web       the web build (scripts/web.sh)
#   scripts/setup.sh web-test  that, and a browser for the web build's tests
#   scripts/setup.sh package   that, and the Debian package's tools (scripts/package.sh)
#   scripts/setup.sh fuzz      that, and clang with its fuzzing runtime (scripts/fuzz.sh)
#   scripts/setup.sh format    clang-format and git (scripts/format-check.sh)
#   scripts/setup.sh test      everything: the tests, benchmarks and checks (scripts/test.sh)
#   scripts/setup.sh           the same as test
#   scripts/setup.sh --missing PURPOSE   only lists what is missing, one package a line
#
# INTRO_SETUP_EXTRA adds packages (separated by spaces) to any purpose.
set -euo pipefail

# The packages, one list per purpose.
run_packages=(
  build-essential cmake pkg-config          # toolchain
  libsdl2-dev libxmp-dev libpng-dev         # the show's libraries
  libchafa-dev zlib1g-dev                   # pictures in the terminal
)
video_packages=(
  libavformat-dev libavcodec-dev libavutil-dev libswscale-dev libswresample-dev # video files
)
# Each list names what its step uses even when apt would only recommend it (the set-up installs
# no recommended packages): CPack's Debian generator runs `file`, clang's fuzzer and sanitizers
# link libclang-rt-14-dev.
package_packages=(file dpkg-dev)            # the Debian package: CPack's file check, shlibdeps
fuzz_packages=(clang libclang-rt-14-dev)    # sanitizer and fuzzing builds, and their runtimes
format_packages=(clang-format git)          # the formatting check, over the files git tracks
test_packages=(
  libgtest-dev libbenchmark-dev ffmpeg      # tests and benchmarks (ffmpeg: the video references)
  seabios                                   # VGA BIOS image the font and palette tables come from
  xvfb xauth tmux imagemagick               # end-to-end tests: a display, a terminal, screenshots
  xterm xdotool                             # ... a terminal that shows sixels; keys for a window
  kitty mlterm alacritty konsole x11-utils  # ... the real terminal emulators; xwininfo
  stterm rxvt-unicode xfce4-terminal       # ... more of them: st, urxvt, VTE's
  foot weston                               # ... a Wayland one, in a compositor on the X display
  xfonts-base                               # ... xterm's own font, with the block symbols
  libgl1 libegl1 libgl1-mesa-dri fonts-dejavu-core # ... their OpenGL (software) and a font
  "${package_packages[@]}" lintian          # the Debian package, and its checks
  "${fuzz_packages[@]}" "${format_packages[@]}"
  desktop-file-utils groff man-db           # checks of the menu entry and manual page
  universal-ctags                           # the functions' lengths (scripts/function-lengths.sh)
)
# The web build (dpkg-dev: apt-get source unpacks libxmp's source package with dpkg-source), and
# for its tests the browsers and a sound server to play into and record from.
web_packages=(emscripten nodejs python3 cmake make dpkg-dev)
web_test_packages=(chromium firefox-esr pulseaudio pulseaudio-utils)

list_only=0
if [ "${1:-}" = --missing ]; then
  list_only=1
  shift
fi
purpose=${1:-test}
case "$purpose" in
run) packages=("${run_packages[@]}") ;;
record) packages=("${run_packages[@]}" "${video_packages[@]}") ;;
web) packages=("${web_packages[@]}") ;;
web-test) packages=("${web_packages[@]}" "${web_test_packages[@]}") ;;
package) packages=("${run_packages[@]}" "${package_packages[@]}") ;;
fuzz) packages=("${run_packages[@]}" "${fuzz_packages[@]}") ;;
format) packages=("${format_packages[@]}") ;;
test) packages=("${run_packages[@]}" "${video_packages[@]}" "${test_packages[@]}"
                "${web_packages[@]}" "${web_test_packages[@]}") ;;
*)
  echo "setup.sh: no such purpose: $purpose (run, record, web, web-test, package, fuzz, format or test)" >&2
  exit 2
  ;;
esac
if [ "${INTRO_SETUP_EXTRA:-}" != "" ]; then
  # shellcheck disable=SC2206
  packages+=(${INTRO_SETUP_EXTRA})
fi

# One query for all of them: scripts/run.sh calls this on every run.  A package is there when
# dpkg has it configured: "installed", or configured with its triggers still to run
# ("triggers-pending", "triggers-awaited"), whatever is wanted of it (a held package too).
# Unpacked or half-configured ones are not (apt-get finishes them), nor config-files.
present=" $({ dpkg-query -W -f='${Package} ${Status}\n' "${packages[@]}" 2>/dev/null || true; } |
  awk '$3 == "ok" && ($4 == "installed" || $4 == "triggers-pending" || $4 == "triggers-awaited") {
         print $1 }' | tr '\n' ' ') "
missing=()
for p in "${packages[@]}"; do
  [[ "$present" == *" $p "* ]] || missing+=("$p")
done
if [ $list_only -eq 1 ]; then
  [ ${#missing[@]} -eq 0 ] || printf '%s\n' "${missing[@]}"
  exit 0
fi
[ ${#missing[@]} -gt 0 ] || exit 0

sudo_cmd=()
if [ "$(id -u)" -ne 0 ]; then
  if ! command -v sudo >/dev/null; then
    echo "setup.sh: missing ${missing[*]}: install them as root (there is no sudo here)" >&2
    exit 1
  fi
  sudo_cmd=(sudo)
fi
# While another apt or dpkg runs (an upgrade, the desktop's updater), wait up to two minutes
# for its lock instead of failing at once.
apt=("${sudo_cmd[@]}" env DEBIAN_FRONTEND=noninteractive apt-get -o DPkg::Lock::Timeout=120)
echo "Installing: ${missing[*]}"
"${apt[@]}" update -qq
"${apt[@]}" install -y -q --no-install-recommends --no-upgrade "${missing[@]}"
