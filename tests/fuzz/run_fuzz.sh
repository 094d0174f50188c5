#!/usr/bin/env bash
# Runs a libFuzzer target for a bounded time on a seed corpus written at run
# time; any finding (crash, sanitizer report, leak, timeout, out of memory)
# fails the run and names the input that reproduces it.
#   run_fuzz.sh <fuzzer> <seed writer> <work folder> <seconds>
set -euo pipefail
fuzzer=$1 seed_writer=$2 work=$3 seconds=$4

# The corpus grows across local runs; the seeds and findings are made afresh.
rm -rf "$work/seeds" "$work/findings"
mkdir -p "$work/seeds" "$work/corpus" "$work/findings"
"$seed_writer" "$work/seeds"

# 10 s for one input is ample for a file of a few kilobytes even under the
# sanitizers; no single allocation of a project file read should come near
# 512 MB.
status=0
"$fuzzer" -max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 -malloc_limit_mb=512 \
  -print_final_stats=1 -artifact_prefix="$work/findings/" "$work/corpus" "$work/seeds" || status=$?

shopt -s nullglob
findings=("$work/findings"/*)
if [ "$status" -ne 0 ] || [ ${#findings[@]} -ne 0 ]; then
  echo "FUZZING FOUND A FAULT (exit status $status). Reproduce with:" >&2
  for f in "${findings[@]}"; do
    echo "  $fuzzer $f" >&2
  done
  exit 1
fi
