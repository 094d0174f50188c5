#!/usr/bin/env bash
# Runs a libFuzzer target for a bounded time on a seed corpus written at run
# time; any finding (crash, sanitizer report, leak, timeout, out of memory)
# fails the run and names the input that reproduces it.
#   run_fuzz.sh <fuzzer> <seed writer> <work folder> <seconds>
# VISTRL_FUZZ_TIME (seconds) stands in for <seconds> when set: the test run
# gives each target its share of one budget. The run's speed is printed and
# kept in <work folder>/rate.txt; one below VISTRL_FUZZ_MIN_RATE inputs a
# second (default 1000, 0 for none) fails, as a fuzzer that slow barely
# reaches the reader in its share.
set -euo pipefail
fuzzer=$1 seed_writer=$2 work=$3 seconds=${VISTRL_FUZZ_TIME:-$4}
min_rate=${VISTRL_FUZZ_MIN_RATE:-1000}
name=$(basename "$work")

# Freed memory waits in the sanitizer's quarantine, 256 MB of it by default,
# before it is used again: every input then touches fresh pages, which took
# more of the time than the readers. 32 MB still holds far more than one
# input frees, so a use after free within an input is caught as before.
export ASAN_OPTIONS="${ASAN_OPTIONS:+$ASAN_OPTIONS:}quarantine_size_mb=32"

# The corpus grows across local runs; the seeds and findings are made afresh.
rm -rf "$work/seeds" "$work/findings"
mkdir -p "$work/seeds" "$work/corpus" "$work/findings"
"$seed_writer" "$work/seeds"

# 10 s for one input is ample for a file of a few kilobytes even under the
# sanitizers; no single allocation of a project file read should come near
# 512 MB.
status=0
"$fuzzer" -max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 -malloc_limit_mb=512 \
  -print_final_stats=1 -artifact_prefix="$work/findings/" "$work/corpus" "$work/seeds" \
  2>"$work/log.txt" || status=$?

runs=$(sed -n 's/^stat::number_of_executed_units: *//p' "$work/log.txt" | tail -n 1)
rate=$(sed -n 's/^stat::average_exec_per_sec: *//p' "$work/log.txt" | tail -n 1)
echo "fuzz $name: ${runs:-?} inputs in $seconds s, ${rate:-?} a second" | tee "$work/rate.txt"

shopt -s nullglob
findings=("$work/findings"/*)
if [ "$status" -ne 0 ] || [ ${#findings[@]} -ne 0 ]; then
  tail -n 200 "$work/log.txt" >&2
  echo "FUZZING FOUND A FAULT (exit status $status). Reproduce with:" >&2
  for f in "${findings[@]}"; do
    echo "  $fuzzer $f" >&2
  done
  exit 1
fi
if [ "$min_rate" -gt 0 ] && [ "${rate:-0}" -lt "$min_rate" ]; then
  echo "FUZZING TOO SLOW: $name ran ${rate:-0} inputs a second, fewer than $min_rate" >&2
  exit 1
fi
