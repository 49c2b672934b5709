#!/usr/bin/env bash
# Builds the libFuzzer targets (clang, AddressSanitizer + UndefinedBehaviorSanitizer), makes
# their seed corpora with tools/make_seeds, and runs every target for SECONDS (default 30)
# side by side.  Any crash, sanitizer report, hang (an input over 10 s) or memory past 2 GiB
# fails the run; the findings are kept in build-fuzz/findings/.
#
#   scripts/fuzz.sh [SECONDS] [TARGET...]
set -euo pipefail
cd "$(dirname "$0")/.."
# clang and its fuzzing and sanitizer runtimes (libclang-rt-14-dev).
scripts/setup.sh fuzz
root=$PWD
seconds="${1:-30}"
shift || true
dir="$root/build-fuzz"
# Only the targets and the seed maker: the rest of the build has nothing to fuzz.
build_targets=(make_seeds)
for f in fuzz/*_fuzz.cpp; do
  f=${f#fuzz/}
  build_targets+=("fuzz_${f%_fuzz.cpp}")
done
cmake --preset fuzz >/dev/null
cmake --build --preset fuzz -j"$(nproc)" --target "${build_targets[@]}"

rm -rf "$dir/seeds" "$dir/corpus" "$dir/findings" "$dir/tmp"
# Each target works in a directory of its own under here, removed at the end.
mkdir -p "$dir/tmp"
trap 'rm -rf "$dir/tmp"' EXIT
"$dir/make_seeds" "$dir/seeds" "$root/data"
targets=("$@")
[ ${#targets[@]} -gt 0 ] || targets=(logo palette crunched settings module terminal)
mkdir -p "$dir/findings"
pids=()
for t in "${targets[@]}"; do
  mkdir -p "$dir/corpus/$t" "$dir/findings/$t"
  # Absolute paths: the targets work in a directory of their own.
  (TMPDIR="$dir/tmp" ASAN_OPTIONS=detect_leaks=1 "$dir/fuzz/fuzz_$t" "$dir/corpus/$t" "$dir/seeds/$t" \
     -max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 -max_len=131072 \
     -artifact_prefix="$dir/findings/$t/" -print_final_stats=1 >"$dir/findings/$t.log" 2>&1) &
  pids+=($!)
done
status=0
for i in "${!targets[@]}"; do
  t=${targets[$i]}
  if wait "${pids[$i]}"; then result=ok; else result=FAILED; status=1; fi
  runs=$(grep -E '^stat::number_of_executed_units' "$dir/findings/$t.log" | awk '{print $2}')
  peak=$(grep -E '^stat::peak_rss_mb' "$dir/findings/$t.log" | awk '{print $2}')
  echo "fuzz_$t: $result, ${runs:-?} executions in ${seconds} s, peak ${peak:-?} MB"
  [ "$result" = ok ] || tail -40 "$dir/findings/$t.log"
done
exit $status
