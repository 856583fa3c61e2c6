#!/usr/bin/env bash
# Fails when a file under src/ includes a header of a layer above its own,
# and names the include. The layers, from the bottom:
#   platform, entry/settings.h, driver, screen, inventory,
#   adapter channel loopback modem (one layer), report, entry (the rest of it).
# A file may include its own layer and those below it.
set -euo pipefail
cd "$(dirname "$0")/.."

level() {
  case "$1" in
    platform/*) echo 0 ;;
    entry/settings.h) echo 1 ;;
    driver/*) echo 2 ;;
    screen/*) echo 3 ;;
    inventory/*) echo 4 ;;
    adapter/* | channel/* | loopback/* | modem/*) echo 5 ;;
    report/*) echo 6 ;;
    entry/*) echo 7 ;;
    *) echo -1 ;;
  esac
}

status=0
while IFS= read -r -d '' f; do
  own=$(level "${f#src/}")
  if [ "$own" -lt 0 ]; then
    echo "check-layers: $f: a folder of no layer" >&2
    status=1
    continue
  fi
  while IFS= read -r line; do
    n=${line%%:*}
    inc=$(sed -E 's/^[0-9]+:[[:space:]]*#[[:space:]]*include[[:space:]]*"([^"]+)".*/\1/' <<<"$line")
    target=$(level "$inc")
    if [ "$target" -lt 0 ]; then
      echo "check-layers: $f:$n: \"$inc\" is in no layer" >&2
      status=1
    elif [ "$target" -gt "$own" ]; then
      echo "check-layers: $f:$n: \"$inc\" is above the file's layer" >&2
      status=1
    fi
  done < <(grep -nE '^[[:space:]]*#[[:space:]]*include[[:space:]]*"' "$f" || true)
done < <(find src -type f \( -name '*.cpp' -o -name '*.h' \) -print0 | sort -z)
exit $status
