#!/usr/bin/env bash
# Runs every fuzz target of a fuzz build (QUENBREL_FUZZ=ON) for SECONDS each, one after the other,
# each from the seed corpus our own code writes and the inputs earlier runs kept. Fails when any
# target finds a crash, a leak, an input slower than 1 s or a run above 2 GiB of memory; the input
# that did it is kept in BUILD_DIR/fuzz-artifacts/TARGET/.
#
#   scripts/run-fuzzers.sh BUILD_DIR SECONDS
set -euo pipefail
if [ $# -ne 2 ]; then
  echo "usage: $0 BUILD_DIR SECONDS" >&2
  exit 2
fi
build=$(cd "$1" && pwd)
seconds=$2
seeds=$build/fuzz-seeds
corpora=$build/fuzz-corpus
artifacts=$build/fuzz-artifacts

# The fuzzers stand on the layers without Qt.
"$(dirname "$0")/../tests/links_no_qt.sh" "$build"/fuzz/quenbrel_fuzz_*

rm -rf "$seeds"
"$build/fuzz/quenbrel_fuzz_seeds" "$seeds"

export ASAN_OPTIONS=detect_leaks=1:abort_on_error=1:symbolize=1
export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
export QT_QPA_PLATFORM=offscreen

failed=()
summary=()
# run TARGET SEED_FOLDER [libFuzzer flags...]
run() {
  local target=$1 seed=$2
  shift 2
  local name=${target#quenbrel_fuzz_}
  local log=$build/fuzz-$name.log
  mkdir -p "$corpora/$name" "$artifacts/$name"
  echo "== $name: $seconds s"
  local status=0
  "$build/fuzz/$target" "$corpora/$name" "$seeds/$seed" \
    -max_total_time="$seconds" -timeout=1 -rss_limit_mb=2048 -print_final_stats=1 \
    -artifact_prefix="$artifacts/$name/" "$@" >"$log" 2>&1 || status=$?
  local runs rate
  runs=$(sed -n 's/^stat::number_of_executed_units: *//p' "$log" | tail -n 1)
  rate=$(sed -n 's/^stat::average_exec_per_sec: *//p' "$log" | tail -n 1)
  summary+=("$(printf '%-18s %8s exec/s %10s executions in %s s' "$name" "${rate:-?}" "${runs:-?}" "$seconds")")
  if [ "$status" -ne 0 ]; then
    failed+=("$name")
    echo "-- $name failed (exit $status); the end of $log:"
    tail -n 80 "$log"
  fi
}

# The reader holds a buffer, never a picture: 64 MB is far more than it needs.
run quenbrel_fuzz_container_reader container -malloc_limit_mb=64
run quenbrel_fuzz_bitmap_load bitmap
run quenbrel_fuzz_decompose container

echo "== fuzz summary"
printf '%s\n' "${summary[@]}"
if [ ${#failed[@]} -gt 0 ]; then
  echo "failed: ${failed[*]} (inputs in $artifacts)"
  exit 1
fi
