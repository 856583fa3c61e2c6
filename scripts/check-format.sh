#!/usr/bin/env bash
# Fails when a C++ file under src/, lab/, tests/, fuzz/ or bench/ is not as the
# tree's .clang-format lays it out, and names those files;
# `clang-format -i FILE` lays one out.
set -euo pipefail
cd "$(dirname "$0")/.."
if ! command -v clang-format >/dev/null; then
  echo "check-format: clang-format is not installed" >&2
  exit 2
fi
status=0
while IFS= read -r -d '' f; do
  if ! out=$(clang-format --style=file --dry-run -Werror "$f" 2>&1); then
    echo "$f"
    status=1
  elif [ -n "$out" ]; then
    echo "check-format: $f: $out" >&2
    status=1
  fi
done < <(find src lab tests fuzz bench -type f \( -name '*.cpp' -o -name '*.h' \) -print0 | sort -z)
if [ "$status" -ne 0 ]; then
  echo "check-format: the files above differ from .clang-format's layout" >&2
fi
exit $status
