#!/usr/bin/env bash
# Builds kiv-sim and starts it on its built-in lab (or the lab in KIV_LAB).
set -euo pipefail
cd "$(dirname "$0")/.."
cmake --preset x64 >/dev/null
cmake --build --preset x64 -j "$(nproc 2>/dev/null || echo 2)" --target kiv-sim >/dev/null
exec build/x64/kiv-sim "$@"
