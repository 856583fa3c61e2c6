#!/usr/bin/env bash
# Runs every fuzz target for a fixed number of inputs, starting from its
# corpus in fuzz/corpus/, under the address and undefined-behaviour
# sanitizers: the libFuzzer programs of the clang build (preset fuzz), then
# the same targets in the 32-bit sanitizer build under the seeded driver.
# A failing input is kept and named; the corpus in the tree is only read.
#
#   KIV_FUZZ_RUNS   inputs per target in the clang build (20000)
#   KIV_FUZZ_RUNS_32  inputs per target under the seeded driver (5000)
#   KIV_FUZZ_SEED   seed of both engines (1), so that a run can be repeated
set -euo pipefail
cd "$(dirname "$0")/.."
root=$PWD
jobs=${KIV_JOBS:-$(nproc 2>/dev/null || echo 2)}
export CMAKE_BUILD_PARALLEL_LEVEL=$jobs
runs_clang=${KIV_FUZZ_RUNS:-20000}
runs_32=${KIV_FUZZ_RUNS_32:-5000}
seed=${KIV_FUZZ_SEED:-1}

# The clang build (the workflow ci-fuzz: configure, build the targets); the
# 32-bit sanitizer build of scripts/sanitize.sh holds the same targets, built
# here only when that script did not run before.
cmake --workflow --preset ci-fuzz
if [ ! -f build/asan-x86/CMakeCache.txt ]; then cmake --preset ci-asan-x86 >/dev/null; fi
cmake --build build/asan-x86 --target fuzzers

export ASAN_OPTIONS=halt_on_error=1:detect_leaks=1
export UBSAN_OPTIONS=halt_on_error=1:print_stacktrace=1
export LSAN_OPTIONS=suppressions=$root/tests/lsan.supp
work=$(mktemp -d "${TMPDIR:-/tmp}/kiv-fuzz.XXXXXX")

# One target in one build: its line of the summary goes to $out/result.
fuzz_one() {
  local build=$1 target=$2 runs=$3
  local name=${target##*/fuzz-}
  local out=$work/$build/$name
  mkdir -p "$out/new" "$out/found"
  local start
  start=$(date +%s)
  # The first folder takes the inputs libFuzzer keeps; the tree's corpus
  # stays as it is. The seeded driver writes nothing but a failing input.
  if (cd "$out/found" && timeout 1800 "$root/$target" -runs="$runs" -seed="$seed" \
        -max_len=8192 -timeout=20 -close_fd_mask=1 -artifact_prefix="$out/found/" \
        "$out/new" "$root/fuzz/corpus/$name") >"$out/log" 2>&1; then
    echo "fuzz $build $name: $runs inputs, $(($(date +%s) - start)) s, nothing found" >"$out/result"
  else
    echo "fuzz $build $name: FAILED (log and input in $out)" >"$out/result"
  fi
}

for build in fuzz asan-x86; do
  if [ $build = fuzz ]; then runs=$runs_clang; else runs=$runs_32; fi
  for target in build/$build/fuzz/fuzz-*; do
    while [ "$(jobs -rp | wc -l)" -ge "$jobs" ]; do wait -n || true; done
    fuzz_one "$build" "$target" "$runs" &
  done
done
wait

status=0
for result in "$work"/*/*/result; do
  cat "$result"
  if grep -q FAILED "$result"; then
    status=1
    tail -n 40 "$(dirname "$result")/log"
  fi
done
[ $status -eq 0 ] && rm -rf "$work"
exit $status
