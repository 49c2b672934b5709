#!/usr/bin/env bash
# Lists the functions of src/ longer than a limit (default 60 lines, from the line naming the
# function to its closing brace), longest first, as universal-ctags finds them; exits 1 when
# there is any.  A quick check to run by hand.
#
#   scripts/function-lengths.sh [LIMIT]
set -euo pipefail
cd "$(dirname "$0")/.."
limit=${1:-60}
ctags=$(command -v ctags-universal || command -v ctags || true)
if [ -z "$ctags" ] || ! "$ctags" --version 2>/dev/null | grep -q Universal; then
  echo "function-lengths: universal-ctags is not installed (scripts/setup.sh test)" >&2
  exit 2
fi
long=$("$ctags" --kinds-C++=f --fields=+ne -R --languages=C++ -f - src |
  awk -F'\t' -v limit="$limit" '{
    line = ""; end = ""
    for (i = 4; i <= NF; i++) {
      if ($i ~ /^line:/) line = substr($i, 6)
      if ($i ~ /^end:/) end = substr($i, 5)
    }
    if (end != "" && end - line + 1 > limit) printf "%d lines: %s:%s %s\n", end - line + 1, $2, line, $1
  }' | sort -rn)
if [ -n "$long" ]; then
  echo "$long"
  exit 1
fi
echo "function-lengths: no function in src/ is over $limit lines"
