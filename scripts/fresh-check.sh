#!/usr/bin/env bash
# Follows the README on a fresh Debian 12 (bookworm) system: makes one with debootstrap from the
# mirror this machine's apt uses, copies the checkout (as it stands, uncommitted changes too)
# into /root/qx-intro there, and runs each README command in it as root, timing each one.
#
#   sudo scripts/fresh-check.sh [STEP...]
#
# The steps, in this order by default: run (scripts/run.sh with INTRO_VIDEO=none), record
# (scripts/record.sh), web (scripts/web.sh --no-serve), package (scripts/package.sh), install
# (apt install of the package, and cmake --install from build-run/), test (scripts/test.sh).
# Each step starts where the ones before it left the system; the first starts from a system
# just made.  Everything is under build-fresh/: the debootstrap system once made
# (bookworm.tar, kept for the next run; delete it to make it again), the system of this run
# (root/, made anew from it each run) and a log for each step (logs/STEP.log).  Needs root
# (debootstrap, chroot, mounts), a network to the mirror, and about 6 GB of disk.
set -euo pipefail
cd "$(dirname "$0")/.."
project=$PWD
began=$(date +%s)
all_steps=(run record web package install test)
steps=("$@")
[ ${#steps[@]} -gt 0 ] || steps=("${all_steps[@]}")
for s in "${steps[@]}"; do
  [[ " ${all_steps[*]} " == *" $s "* ]] || {
    echo "fresh-check.sh: no such step: $s (${all_steps[*]})" >&2
    exit 64
  }
done
if [ "$(id -u)" -ne 0 ]; then
  echo "fresh-check.sh: needs root (debootstrap, chroot and mounts): run it with sudo" >&2
  exit 1
fi
for tool in debootstrap chroot mount tar; do
  command -v "$tool" >/dev/null || {
    echo "fresh-check.sh: $tool is missing (apt-get install debootstrap)" >&2
    exit 1
  }
done

# The mirror apt uses: the first Debian archive (not its security one) in sources.list or
# sources.list.d, one-line or deb822 form.
mirror=$({ cat /etc/apt/sources.list /etc/apt/sources.list.d/*.list /etc/apt/sources.list.d/*.sources \
             2>/dev/null || true; } | awk '
  /^[[:space:]]*deb[[:space:]]/ { for (i = 2; i <= NF; i++) if ($i ~ /^[a-z]+:\/\//) { print $i; break } }
  /^[[:space:]]*URIs:/ { for (i = 2; i <= NF; i++) print $i }' | { grep -v -- '-security' || true; } | head -1)
mirror=${mirror:-http://deb.debian.org/debian}

dir="$project/build-fresh"
root="$dir/root"
mkdir -p "$dir/logs"
mounted=()
unmount_all() {
  local i
  for ((i = ${#mounted[@]} - 1; i >= 0; i--)); do
    umount "${mounted[$i]}" 2>/dev/null || umount -l "${mounted[$i]}" 2>/dev/null || true
  done
  mounted=()
}
trap unmount_all EXIT
trap 'exit 130' INT TERM HUP

# A system left mounted by a run that was killed outright is unmounted before it is removed.
while read -r target; do
  umount -l "$target" 2>/dev/null || true
done < <(awk -v r="$root/" 'index($2, r) == 1 { print $2 }' /proc/mounts | sort -r)

if [ ! -f "$dir/bookworm.tar" ]; then
  echo "Making a Debian 12 system from $mirror (log: $dir/logs/debootstrap.log)"
  rm -rf "$dir/debootstrap"
  if ! debootstrap --variant=minbase bookworm "$dir/debootstrap" "$mirror" \
         >"$dir/logs/debootstrap.log" 2>&1; then
    tail -20 "$dir/logs/debootstrap.log" >&2
    echo "fresh-check.sh: debootstrap failed; its log is $dir/logs/debootstrap.log" >&2
    exit 1
  fi
  # What a Debian 12 installation has besides the bare system: sudo, git, the security
  # archive, and the mirror's lists.
  cat >"$dir/debootstrap/etc/apt/sources.list" <<EOF
deb $mirror bookworm main
deb $mirror bookworm-updates main
deb ${mirror%/debian}/debian-security bookworm-security main
EOF
  tar -C "$dir/debootstrap" -cf "$dir/bookworm.tar.part" . && mv "$dir/bookworm.tar.part" "$dir/bookworm.tar"
  rm -rf "$dir/debootstrap"
fi

rm -rf "$root"
mkdir -p "$root"
tar -C "$root" -xf "$dir/bookworm.tar"
cp /etc/resolv.conf "$root/etc/resolv.conf"
# The certificate authorities this machine adds to Debian's (a network's own, such as a proxy's
# that checks what goes out) are the network's, not the machine's: the fresh system gets them,
# and node (npm) is told to trust the system's store, which it does not by itself.
node_ca=()
if compgen -G "/usr/local/share/ca-certificates/*.crt" >/dev/null; then
  mkdir -p "$root/usr/local/share/ca-certificates"
  cp /usr/local/share/ca-certificates/*.crt "$root/usr/local/share/ca-certificates/"
  node_ca=(NODE_EXTRA_CA_CERTS=/etc/ssl/certs/ca-certificates.crt)
fi
for m in proc sys dev dev/pts dev/shm; do
  case $m in
  proc) mount -t proc proc "$root/proc" ;;
  sys) mount -t sysfs sys "$root/sys" ;;
  dev | dev/pts) mount --bind "/$m" "$root/$m" ;;
  dev/shm) mount -t tmpfs -o mode=1777 shm "$root/dev/shm" ;;
  esac
  mounted+=("$root/$m")
done

# The checkout as it stands, without its builds.
mkdir -m 0700 -p "$root/root/qx-intro"
git ls-files -z --cached --others --exclude-standard |
  while IFS= read -r -d '' f; do [ ! -e "$f" ] || printf '%s\0' "$f"; done |
  tar --null -T - -cf - | tar -C "$root/root/qx-intro" -xf -

# A user's PATH, with the games Debian's package puts in /usr/games.
path=/usr/local/sbin:/usr/local/bin:/usr/sbin:/usr/bin:/sbin:/bin:/usr/local/games:/usr/games
in_chroot() {
  chroot "$root" /usr/bin/env -i HOME=/root TERM=dumb PATH="$path" LANG=C.UTF-8 "${node_ca[@]}" \
    /bin/bash -c "cd /root/qx-intro && $1" </dev/null
}
# What a Debian 12 installation has besides the bare system (sudo, the manual pages), and git
# with the checkout as a clone of it would be.
base="apt-get update -qq &&
  DEBIAN_FRONTEND=noninteractive apt-get install -y -q --no-install-recommends sudo man-db git \
    ca-certificates &&
  update-ca-certificates >/dev/null &&
  git init -q && git add -A && git -c user.name=fresh -c user.email=fresh@localhost commit -qm fresh"
in_chroot "$base" >"$dir/logs/base.log" 2>&1 || {
  tail -20 "$dir/logs/base.log" >&2
  echo "fresh-check.sh: the base packages did not install; the log is $dir/logs/base.log" >&2
  exit 1
}

command_of() {
  case $1 in
  # The show waits at its end for a key from the terminal: script(1) gives it one, and a key
  # a second until it has ended (keys wait until the show asks for one).
  run) echo "while printf x; do sleep 1; done |
    script -qec 'INTRO_VIDEO=none scripts/run.sh -s5' /dev/null" ;;
  record) echo "scripts/record.sh qx.mp4 && ls -l qx.mp4" ;;
  # Quiet: no build lines, and a last line saying what was made.
  web) echo "scripts/web.sh --no-serve | tee /tmp/web.out && ! grep -q 'Built target' /tmp/web.out &&
    tail -1 /tmp/web.out | grep -q '^Built the page in build-web/site/'" ;;
  package) echo "scripts/package.sh" ;;
  install) echo "apt-get install -y -q ./build-deb/qx-intro_*.deb && cd / && qx-intro --version &&
    man -P cat qx-intro >/dev/null && cd /root/qx-intro &&
    cmake --install build-run --prefix /tmp/qx-prefix && /tmp/qx-prefix/bin/qx-intro --version &&
    test -f /tmp/qx-prefix/share/man/man6/qx-intro.6.gz" ;;
  test) echo "scripts/test.sh" ;;
  esac
}
status=0
results=()
for s in "${steps[@]}"; do
  cmd=$(command_of "$s")
  echo "== $s: $cmd"
  start=$(date +%s)
  if in_chroot "$cmd" >"$dir/logs/$s.log" 2>&1; then result=passed; else result=FAILED; status=1; fi
  took=$(($(date +%s) - start))
  results+=("$(printf '%-8s %-7s %4d s' "$s" "$result" "$took")")
  echo "   $result in $took s (log: build-fresh/logs/$s.log)"
  [ "$result" = passed ] || tail -15 "$dir/logs/$s.log"
done
echo "fresh-check.sh: on a fresh Debian 12 from $mirror, $(($(date +%s) - began)) s in all:"
printf '  %s\n' "${results[@]}"
exit $status
