#!/usr/bin/env bash
# Says at the end of a long log what failed in a workflow's build tree: the
# tests that failed, each with the end of its output, or that the workflow
# failed before its tests ran (configure or build: the error is further up).
#
#   scripts/failures.sh PRESET BUILD_DIR
set -uo pipefail
preset=$1 dir=$2
failed=$dir/Testing/Temporary/LastTestsFailed.log
log=$dir/Testing/Temporary/LastTest.log
echo "== $preset failed"
if [ ! -s "$failed" ]; then
  echo "   before any test failed: its configure, build or test step stopped (see above)"
  exit 0
fi
echo "   $(wc -l <"$failed") tests failed:"
sed 's/^[0-9]*:/   /' "$failed"
[ -f "$log" ] || exit 0
while IFS=: read -r _ name; do
  echo "-- $name: the end of its output"
  awk -v n="$name" '
    $0 ~ /^[0-9]+\/[0-9]+ Test: / { sub(/^[0-9]+\/[0-9]+ Test: /, ""); on = ($0 == n); next }
    on && /^<end of output>/ { on = 0 }
    on { print }' "$log" | tail -n 60
done <"$failed"
