#!/usr/bin/env bash
# Installs, from Debian's packages, whatever the build, the show and the tests need and the
# machine lacks.  Safe to run again: installed packages are left alone.
set -euo pipefail

packages=(
  build-essential cmake pkg-config          # toolchain
  libsdl2-dev libxmp-dev libpng-dev         # the show's libraries
  libchafa-dev                              # pictures in the terminal
  libavformat-dev libavcodec-dev libavutil-dev libswscale-dev libswresample-dev # video files
  libgtest-dev libbenchmark-dev             # tests and benchmarks
  seabios                                   # VGA BIOS image the font and palette tables come from
  xvfb xauth tmux imagemagick               # end-to-end tests: a display, a terminal, screenshots
  xterm xdotool                             # ... a terminal that shows sixels; keys for a window
  clang                                     # sanitizer and fuzzing builds
  file dpkg-dev lintian                     # the Debian package: shlibdeps, its checks
  desktop-file-utils groff man-db xdotool   # checks of the menu entry and manual page; keys
)
if [ "${INTRO_SETUP_EXTRA:-}" != "" ]; then
  # shellcheck disable=SC2206
  packages+=(${INTRO_SETUP_EXTRA})
fi

# One query for all of them: scripts/run.sh calls this on every run.
installed=" $({ dpkg-query -W -f='${Package}:${Status}\n' "${packages[@]}" 2>/dev/null || true; } |
  sed -n 's/:install ok installed$//p' | tr '\n' ' ') "
missing=()
for p in "${packages[@]}"; do
  [[ "$installed" == *" $p "* ]] || missing+=("$p")
done
if [ ${#missing[@]} -gt 0 ]; then
  sudo_cmd=()
  [ "$(id -u)" -eq 0 ] || sudo_cmd=(sudo)
  echo "Installing: ${missing[*]}"
  "${sudo_cmd[@]}" apt-get update -qq
  DEBIAN_FRONTEND=noninteractive "${sudo_cmd[@]}" apt-get install -y -qq --no-install-recommends "${missing[@]}"
fi
