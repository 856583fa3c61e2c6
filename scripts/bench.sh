#!/usr/bin/env bash
# The benchmarks CI runs once, for their tables in its log (never a test):
# what every screen's paint costs a serial console against the fewest bytes
# that could draw it, on four terminal descriptions, what the reports cost
# on labs of 1, 16 and 64 adapters, what a loopback run of 1,000 and of
# 1,000,000 cycles holds, and what a lab capture costs on boards of up to
# 65535 ports, and what a pass of the watch costs and what a day of its
# passes holds (docs/performance.md).
#
#   KIV_BENCH_SECONDS  seconds each idle and live rate is measured (3)
set -euo pipefail
cd "$(dirname "$0")/.."
cmake --build --preset x64 --target kiv-sim kiv-module-entry kiv-floor kiv-paint-bound \
    kiv-report-bench kiv-loopback-memory kiv-capture-bench kiv-watch-bench kiv-watch-soak
echo "== what a screen costs a serial console"
python3 bench/serial_cost.py --seconds "${KIV_BENCH_SECONDS:-3}"
echo "== what the reports cost"
build/x64/bench/kiv-report-bench
echo "== what a loopback burn-in holds"
build/x64/bench/kiv-loopback-memory
echo "== what a lab capture costs"
build/x64/bench/kiv-capture-bench
echo "== what a pass of the watch costs"
build/x64/bench/kiv-watch-bench
echo "== what a day of the watch holds"
build/x64/bench/kiv-watch-soak
