#!/usr/bin/env bash
# Fails when a C++ file of the project is not as clang-format (with .clang-format) writes it.
# Generated tables are left out.
set -euo pipefail
cd "$(dirname "$0")/.."
status=0
while IFS= read -r f; do
  if ! clang-format --dry-run --Werror "$f" >/dev/null 2>&1; then
    echo "not clang-formatted: $f"
    status=1
  fi
done < <(git ls-files '*.cpp' '*.h' | grep -v '^src/display/vga_rom_tables.cpp$')
exit $status
