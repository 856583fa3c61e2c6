#!/usr/bin/env bash
# Builds kiv and kiv-sim for 64-bit and 32-bit x86 and runs every test in
# both word sizes. The 32-bit end-to-end tests use the 64-bit harness.
set -euo pipefail
cd "$(dirname "$0")/.."
jobs=$(nproc 2>/dev/null || echo 2)
for preset in x64 x86; do
  cmake --preset "$preset"
  cmake --build --preset "$preset" -j "$jobs"
done
status=0
for preset in x64 x86; do
  echo "== tests, $preset"
  # The end-to-end cases run on real time beside many others; a case that
  # fails is run once more, and the log keeps its first failure.
  ctest --preset "$preset" -j "$jobs" --repeat until-pass:2 || status=1
done
exit $status
