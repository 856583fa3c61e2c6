#!/usr/bin/env bash
# Builds kiv-sim (without the tests, so that `scripts/deps.sh demo` is all it
# needs) in build/demo and starts it on its built-in lab, or on the lab in
# KIV_LAB. The arguments go to kiv-sim.
set -euo pipefail
cd "$(dirname "$0")/.."
build=build/demo
log=$(mktemp)
trap 'rm -f "$log"' EXIT

echo "demo: configuring $build"
if ! cmake -S . -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DKIV_BUILD_TESTS=OFF >"$log" 2>&1; then
    cat "$log" >&2
    echo "demo: cmake failed; bash scripts/deps.sh demo installs what the demo needs" >&2
    exit 1
fi
# make's own lines show how far the build is; a first build takes a minute
# or so on two processors.
echo "demo: building kiv-sim"
cmake --build "$build" -j "$(nproc 2>/dev/null || echo 2)" --target kiv-sim

if [ -z "${KIV_LAB:-}" ]; then
    cat <<'EOF'

kiv-sim starts on its built-in lab of five adapters. On the identify screen:

  - Open the K/M adapter first: j (or Down) to its row, then RETURN.
  - The first row, the module-based Vqm adapter, shows FEP FAIL, and RETURN on
    it says "Adapter Failure.": the program asks the quib driver about such a
    board, and it opens only the zent, mirk and welk drivers' control devices.
    A real host shows the same.
  - ? (or F1) shows every screen's help page, ESC goes back, and ESC on the
    identify screen ends kiv-sim.
EOF
fi
if [ -t 0 ] && [ -t 1 ]; then
    read -r -p "Press RETURN to start kiv-sim. " _
fi
rm -f "$log"
trap - EXIT
exec "$build/kiv-sim" "$@"
