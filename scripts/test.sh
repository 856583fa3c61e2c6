#!/usr/bin/env bash
# Builds kiv and kiv-sim for 64-bit and 32-bit x86, every compiler warning an
# error, and runs every test once in both word sizes: the CMake workflows
# ci-x64 and ci-x86 (CMakePresets.json). The 32-bit end-to-end cases run
# with the 64-bit build's harness, so the 64-bit build comes first.
#
#   KIV_JOBS       build jobs (default: the processor count)
#   KIV_TEST_JOBS  test jobs (default: twice the processor count: the
#                  end-to-end cases mostly wait on the programs they drive)
set -euo pipefail
cd "$(dirname "$0")/.."
cpus=$(nproc 2>/dev/null || echo 2)
export CMAKE_BUILD_PARALLEL_LEVEL=${KIV_JOBS:-$cpus}
export CTEST_PARALLEL_LEVEL=${KIV_TEST_JOBS:-$((2 * cpus))}
status=0
failed=()
for preset in ci-x64 ci-x86; do
  echo "== $preset: configure, build, every test once"
  # CTest leaves the list of an earlier run's failures when every test passes.
  rm -f "build/${preset#ci-}/Testing/Temporary/LastTestsFailed.log"
  if ! cmake --workflow --preset "$preset"; then
    status=1
    failed+=("$preset")
  fi
done
# What failed, last in the log, where a reader of its end sees it.
for preset in "${failed[@]}"; do bash scripts/failures.sh "$preset" "build/${preset#ci-}"; done
exit $status
