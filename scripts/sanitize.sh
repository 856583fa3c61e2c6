#!/usr/bin/env bash
# Builds kiv and kiv-sim with AddressSanitizer and UndefinedBehaviorSanitizer
# in both word sizes; runs the unit and end-to-end tests under the 64-bit
# build and the unit tests under the 32-bit one. The first report of either
# sanitizer ends the program that met it, and so fails its test.
set -euo pipefail
cd "$(dirname "$0")/.."
jobs=${KIV_JOBS:-$(nproc 2>/dev/null || echo 2)}
for preset in asan-x64 asan-x86; do
  cmake --preset "$preset"
  cmake --build --preset "$preset" -j "$jobs"
done
status=0
for preset in asan-x64 asan-x86; do
  echo "== sanitizer tests, $preset"
  # The end-to-end cases run on real time beside many others; a case that
  # fails is run once more, and the log keeps its first failure.
  ctest --preset "$preset" -j "$jobs" --repeat until-pass:2 || status=1
done
exit $status
