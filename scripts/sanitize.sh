#!/usr/bin/env bash
# Builds kiv and kiv-sim with AddressSanitizer and UndefinedBehaviorSanitizer
# in both word sizes and runs every test once: the unit and end-to-end tests
# under the 64-bit build (its programs driven by the harness of the x64
# build, built here if it is not there yet), the unit tests under the 32-bit
# one. The first report of either sanitizer ends the program that met it,
# and so fails its test. The CMake workflows ci-asan-x64 and ci-asan-x86.
#
#   KIV_JOBS       build jobs (default: the processor count)
#   KIV_TEST_JOBS  test jobs (default: twice the processor count)
set -euo pipefail
cd "$(dirname "$0")/.."
cpus=$(nproc 2>/dev/null || echo 2)
export CMAKE_BUILD_PARALLEL_LEVEL=${KIV_JOBS:-$cpus}
export CTEST_PARALLEL_LEVEL=${KIV_TEST_JOBS:-$((2 * cpus))}
if [ ! -f build/x64/CMakeCache.txt ]; then cmake --preset ci-x64 >/dev/null; fi
cmake --build build/x64 --target kiv-e2e
status=0
failed=()
for preset in ci-asan-x64 ci-asan-x86; do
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
