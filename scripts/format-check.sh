#!/usr/bin/env bash
# Fails when a C++ file of the project is not as clang-format (with .clang-format) writes it.
# The files are the ones git tracks (generated tables left out); set-up installs clang-format
# and git first (scripts/setup.sh format).  Outside a git checkout, or with no file to check,
# it says so in one line and fails: it never passes without having checked.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/setup.sh format
if ! files=$(git ls-files '*.cpp' '*.h' 2>/dev/null); then
  echo "format-check.sh: $PWD is no git checkout: the files to check are the ones git tracks" >&2
  exit 1
fi
files=$(grep -v '^src/display/vga_rom_tables.cpp$' <<<"$files" || true)
if [ -z "$files" ]; then
  echo "format-check.sh: git tracks no C++ file here: nothing was checked" >&2
  exit 1
fi
status=0
while IFS= read -r f; do
  if ! out=$(clang-format --dry-run --Werror "$f" 2>&1 >/dev/null); then
    # clang-format's own failure (a file it cannot read) is told apart from a file to reformat.
    if grep -q 'code should be clang-formatted' <<<"$out"; then
      echo "not clang-formatted: $f"
    else
      echo "format-check.sh: clang-format failed on $f: $(head -1 <<<"$out")" >&2
    fi
    status=1
  fi
done <<<"$files"
exit $status
