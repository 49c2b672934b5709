#!/usr/bin/env bash
# Checks the layers of src/ (see ARCHITECTURE.md):
#   - the show (driver, display, scenes, endscreen, music) includes only the show and
#     src/platform, and reaches the system through neither SDL, POSIX headers, stdio files nor
#     the environment;
#   - src/platform includes only itself;
#   - hosts (src/hosts/...) include only src/platform and src/hosts, never the show's headers;
#   - a host's folder (src/hosts/NAME, other than common) includes no other host's folder, but
#     through one request header each: the video host takes intro-capture's request through
#     capture's video_request.h (so does intro-capture's node build, which has no video host
#     and answers the request itself), and the real-time program (sdl) reaches the terminal
#     through terminal's terminal_request.h;
#   - src/hosts/common is the libraries CMakeLists.txt makes of it (intro_common_library): a file
#     includes only its own library's headers and those of the libraries its library links,
#     and only the real-time library (intro_realtime) includes SDL;
#   - no include cycle between folders, and none between files (a .h and its .cpp count as one).
# Prints every violation and exits 1 when there is any.
set -euo pipefail
cd "$(dirname "$0")/.."

show_dirs=(src/driver src/display src/scenes src/endscreen src/music)
status=0
fail() {
  echo "layers: $*"
  status=1
}

# The show's own code.
show_files=$(git ls-files -- "${show_dirs[@]/%//*.cpp}" "${show_dirs[@]/%//*.h}" 2>/dev/null ||
  find "${show_dirs[@]}" -name '*.cpp' -o -name '*.h')
system_headers='SDL|unistd\.h|fcntl\.h|sys/|dirent\.h|pthread\.h|termios\.h|poll\.h|signal\.h|csignal|strings\.h|dlfcn\.h|spawn\.h|fstream|filesystem|iostream|X11/'
for f in $show_files; do
  while IFS= read -r line; do
    fail "$f includes $line (the show includes only the show and platform/)"
  done < <(grep -nE '^\s*#\s*include\s+"' "$f" |
    grep -vE '"(driver|display|scenes|endscreen|music|platform)/' || true)
  while IFS= read -r line; do
    fail "$f: $line (the show never includes the system's headers)"
  done < <(grep -nE "^\s*#\s*include\s+<($system_headers)" "$f" || true)
  while IFS= read -r line; do
    fail "$f: $line (the show reaches the system only through the host)"
  done < <(grep -nE '\b(getenv|setenv|fopen|freopen|fclose|fread|fwrite|fprintf|fputs|fputc|printf|puts|FILE\s*\*|std::cout|std::cerr|::open|::read|::write|::close|syscall)\b' "$f" |
    grep -vE '^\s*[0-9]+:\s*//|format\(printf' || true)
done

for f in $(find src/platform -name '*.h' -o -name '*.cpp'); do
  while IFS= read -r line; do
    fail "$f includes $line (platform/ includes only itself)"
  done < <(grep -nE '^\s*#\s*include\s+"' "$f" | grep -vE '"platform/' || true)
done

for f in $(find src/hosts -name '*.h' -o -name '*.cpp'); do
  while IFS= read -r line; do
    fail "$f includes $line (hosts include only platform/ and hosts/)"
  done < <(grep -nE '^\s*#\s*include\s+"' "$f" | grep -vE '"(platform|hosts)/' || true)
done

# The hosts' folders, one from another.
allowed_host_includes='^(hosts/(video|node) hosts/capture/video_request\.h|hosts/sdl hosts/terminal/terminal_request\.h)$'
for f in $(find src/hosts -name '*.h' -o -name '*.cpp'); do
  own=$(echo "${f#src/}" | sed -E 's#^(hosts/[^/]+)/.*#\1#')
  [ "$own" = hosts/common ] && continue
  while IFS= read -r inc; do
    target=$(echo "$inc" | sed -E 's#^(hosts/[^/]+)/.*#\1#')
    [ "$target" = "$own" ] || [ "$target" = hosts/common ] && continue
    echo "$own $inc" | grep -qE "$allowed_host_includes" && continue
    fail "$f includes $inc (a host reaches another host's folder only through its request header)"
  done < <(grep -oE '^\s*#\s*include\s+"hosts/[^"]+"' "$f" | sed -E 's/.*"([^"]+)".*/\1/' || true)
done

# src/hosts/common's libraries, as CMakeLists.txt makes them: "library file..." lines, and
# "library linked..." lines of what each links.
common_libraries=$(awk '
  /^intro_common_library\(/ { open = 1; line = "" }
  open { line = line " " $0; if ($0 ~ /\)/) { open = 0; gsub(/intro_common_library\(|\)/, "", line); print line } }' CMakeLists.txt)
common_links=$(for lib in $(awk '{ print $1 }' <<<"$common_libraries"); do
  echo "$lib $(grep -oE "^target_link_libraries\($lib PUBLIC [^)]*" CMakeLists.txt | cut -d' ' -f3-)"
done)
library_of() { # the library of src/hosts/common/NAME (NAME.h or NAME.cpp)
  local name=${1%.*}
  awk -v n="$name" -v h="$name.h" '{ for (i = 2; i <= NF; i++) if ($i == n || $i == h) print $1 }' \
    <<<"$common_libraries"
}
reaches() { # the libraries `lib` may include: itself and those it links, at any depth
  local seen=" $1 " todo=$1 lib next
  while [ -n "$todo" ]; do
    lib=${todo%% *}
    [ "$todo" = "$lib" ] && todo= || todo=${todo#* }
    for next in $(awk -v l="$lib" '$1 == l { for (i = 2; i <= NF; i++) print $i }' <<<"$common_links"); do
      case "$seen" in *" $next "*) ;; *) seen="$seen$next " todo="$todo${todo:+ }$next" ;; esac
    done
  done
  echo "$seen"
}
for f in src/hosts/common/*.cpp src/hosts/common/*.h; do
  lib=$(library_of "$(basename "$f")")
  if [ -z "$lib" ]; then
    fail "$f is in none of src/hosts/common's libraries (intro_common_library in CMakeLists.txt)"
    continue
  fi
  allowed=$(reaches "$lib")
  while IFS= read -r inc; do
    target=$(library_of "$(basename "$inc")")
    case "$allowed" in *" $target "*) continue ;; esac
    fail "$f ($lib) includes $inc ($target), a library $lib does not link"
  done < <(grep -oE '^\s*#\s*include\s+"hosts/common/[^"]+"' "$f" | sed -E 's/.*"([^"]+)".*/\1/' || true)
  if [ "$lib" != intro_realtime ] && grep -qE '^\s*#\s*include\s+<SDL' "$f"; then
    fail "$f ($lib) includes SDL (only intro_realtime does)"
  fi
done

# The include graph, file by file: "from to" pairs of paths under src/ without extension.
edges=$(find src -name '*.h' -o -name '*.cpp' | sort | while read -r f; do
  from=${f#src/}
  from=${from%.*}
  { grep -oE '^\s*#\s*include\s+"[^"]+"' "$f" || true; } | sed -E 's/.*"([^"]+)".*/\1/' | while read -r inc; do
    [ -e "src/$inc" ] || continue
    to=${inc%.*}
    [ "$from" = "$to" ] || echo "$from $to"
  done
done || true)

# Reports the cycles of a graph given as "from to" lines (depth-first search in awk).
find_cycles() {
  awk '
    { if (!(($1, $2) in seen)) { seen[$1, $2] = 1; out[$1] = out[$1] " " $2 }; nodes[$1]; nodes[$2] }
    function visit(n,   i, k, list, m) {
      state[n] = 1; stack[++depth] = n
      k = split(out[n], list, " ")
      for (i = 1; i <= k; i++) {
        m = list[i]
        if (state[m] == 1) {
          path = m
          for (j = depth; j >= 1 && stack[j] != m; j--) path = stack[j] " -> " path
          print m " -> " path
          found = 1
        } else if (state[m] == 0) visit(m)
      }
      depth--; state[n] = 2
    }
    END { for (n in nodes) if (state[n] == 0) visit(n); exit found ? 1 : 0 }'
}

if ! cycles=$(printf '%s\n' "$edges" | grep . | find_cycles); then
  while IFS= read -r c; do fail "include cycle between files: $c"; done <<<"$cycles"
fi
# Folders: src/hosts/NAME and the other top folders.
folder() { sed -E 's#^(hosts/[^/]+)/.*#\1#; t; s#^([^/]+)/.*#\1#'; }
folder_edges=$(printf '%s\n' "$edges" | grep . | while read -r a b; do
  fa=$(echo "$a" | folder)
  fb=$(echo "$b" | folder)
  [ "$fa" = "$fb" ] || echo "$fa $fb"
done | sort -u || true)
if ! cycles=$(printf '%s\n' "$folder_edges" | grep . | find_cycles); then
  while IFS= read -r c; do fail "include cycle between folders: $c"; done <<<"$cycles"
fi

if [ $status -eq 0 ]; then
  echo "layers: ok ($(printf '%s\n' "$folder_edges" | grep -c .) folder dependencies, no cycle)"
fi
exit $status
