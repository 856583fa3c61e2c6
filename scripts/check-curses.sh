#!/usr/bin/env bash
# Fails when a layer that must know nothing of the terminal's screen, or a
# layer it uses, refers to a symbol of curses: of the libraries the program
# loads for it (libncursesw, libpanelw and libtinfo, as the build's kiv
# links them). The layers are those of CURSES_FREE below, each with every
# layer it uses (src/layers.txt), their libraries those of a build tree
# (libkiv-<folder>.a). When they pass, it says what it read.
#
#   bash scripts/check-curses.sh BUILD            the libraries of BUILD
#   bash scripts/check-curses.sh --planted BUILD  the same, then one planted
#                                                 object after another, each
#                                                 of which the check must
#                                                 refuse (and a few it must
#                                                 let pass)
#
#   NM   the nm to read the objects with (nm)
#   CXX  the compiler of the planted objects (c++)
set -euo pipefail
mode=tree
if [ "${1-}" = --planted ]; then
  mode=planted
  shift
fi
if [ $# != 1 ] || [ ! -d "$1" ]; then
  echo "usage: bash scripts/check-curses.sh [--planted] BUILD" >&2
  exit 2
fi
build=$(cd "$1" && pwd)
cd "$(dirname "$0")/.."
# shellcheck source=scripts/layers.sh
source scripts/layers.sh
NM=${NM:-nm}
CXX=${CXX:-c++}

# The layers that know no terminal, one a line: none of them, nor a layer
# it uses, draws.
CURSES_FREE='
platform
settings
driver
ending
channel
modem
loopback
report
fleet
'

# The curses libraries the program loads, and the symbols they define.
if [ ! -x "$build/kiv" ]; then
  echo "check-curses: $build/kiv: no such program: build the tree first" >&2
  exit 2
fi
mapfile -t CURSES_LIBS < <(ldd "$build/kiv" | awk '$1 ~ /^lib(ncurses|panel|tinfo)/ && $3 ~ /^\// { print $3 }')
if [ ${#CURSES_LIBS[@]} = 0 ]; then
  echo "check-curses: $build/kiv loads no curses library that ldd names" >&2
  exit 2
fi
CURSES_SYMBOLS=$(for lib in "${CURSES_LIBS[@]}"; do
  "$NM" -D --defined-only "$lib" | awk -v lib="${lib##*/}" '
    NF >= 3 && $2 != "A" { sub(/@.*/, "", $3); print $3, lib }'
done | sort -u -k1,1)

# The layers the check holds (those of the list and every layer each uses),
# each of them "layer" once, and the layer of the list that brings it in.
declare -A HELD=()
for layer in $CURSES_FREE; do
  if ! is_layer "$layer"; then
    echo "check-curses: $layer: not a layer of src/layers.txt" >&2
    exit 2
  fi
  for l in $layer ${USES[$layer]}; do [ -n "${HELD[$l]+set}" ] || HELD[$l]=$layer; done
done

# The libraries of the layers held, as "file layer" pairs.
held_libraries() {
  local layer
  libraries=()
  for layer in "${LAYERS[@]}"; do
    if [ -n "${HELD[$layer]+set}" ] && compgen -G "src/$layer/*.cpp" >/dev/null; then
      libraries+=("$build/libkiv-$layer.a" "$layer")
    fi
  done
}

# The refusals, one a line, for the objects given as "file layer" pairs;
# the last line "~ objects references" says what was read.
refusals() {
  local held
  held=$(for l in "${!HELD[@]}"; do echo "$l ${HELD[$l]}"; done)
  while [ $# -gt 0 ]; do
    local file=$1 layer=$2
    shift 2
    # Only the layers the check holds.
    [ -n "${HELD[$layer]+set}" ] || continue
    "$NM" -P -g "$file" | awk -v layer="$layer" -v file="${file##*/}" '
      /\]:$/ { member = $0; sub(/^.*\[/, "", member); sub(/\]:$/, "", member); next }
      /:$/ { next }
      NF >= 2 { print "object", layer, (member == "" ? file : member), $2, $1 }'
  done | awk -v curses="$CURSES_SYMBOLS" -v held="$held" '
    BEGIN {
      n = split(curses, lines, "\n")
      for (i = 1; i <= n; i++) { split(lines[i], w, " "); lib[w[1]] = w[2] }
      n = split(held, lines, "\n")
      for (i = 1; i <= n; i++) { split(lines[i], w, " "); by[w[1]] = w[2] }
    }
    { objects[$2 " " $3] = 1 }
    $4 == "U" {
      refs++
      if ($5 in lib) {
        why = by[$2] == $2 ? $2 " is a layer that knows no curses" : \
          $2 " is used by " by[$2] ", a layer that knows no curses"
        printf "kiv-%s (%s) refers to %s, which is %s'\''s: %s\n", $2, $3, $5, lib[$5], why
      }
    }
    END {
      n = 0
      for (o in objects) n++
      printf "~ %d objects, %d references to symbols of other libraries\n", n, refs
    }' | sort -u
}

check_build() {
  local missing=0 i out
  held_libraries
  for ((i = 0; i < ${#libraries[@]}; i += 2)); do
    if [ ! -f "${libraries[i]}" ]; then
      echo "check-curses: ${libraries[i]}: no such library: build the tree first" >&2
      missing=1
    fi
  done
  [ $missing = 0 ] || return 2
  out=$(refusals "${libraries[@]}" "$@")
  READ=$(grep '^~ ' <<<"$out")
  READ=${READ#\~ }
  out=$(grep -v '^~ ' <<<"$out" || true)
  if [ -n "$out" ]; then
    sed 's/^/check-curses: /' <<<"$out" >&2
    return 1
  fi
}

# ---- planted objects: the list of layers held to the rule in place of
# CURSES_FREE, the layer the object stands in, its source, and what the
# check says of it (empty: it passes).
PLANTED=(
  'platform settings driver ending|driver|extern "C" void* newwin(int, int, int, int); void* planted() { return newwin(1, 1, 0, 0); }|kiv-driver (planted.o) refers to newwin, which is libncursesw'
  'platform settings driver ending|platform|extern "C" int update_panels(); int planted() { return update_panels(); }|kiv-platform (planted.o) refers to update_panels, which is libpanelw'
  'platform settings driver ending|ending|extern "C" int tigetnum(const char*); int planted() { return tigetnum("lines"); }|kiv-ending (planted.o) refers to tigetnum, which is libtinfo'
  'driver|settings|extern "C" int doupdate(); int planted() { return doupdate(); }|settings is used by driver, a layer that knows no curses'
  'channel|inventory|extern "C" int wrefresh(void*); int planted() { return wrefresh(nullptr); }|inventory is used by channel, a layer that knows no curses'
  'platform settings driver ending|screen|extern "C" void* newwin(int, int, int, int); void* planted() { return newwin(1, 1, 0, 0); }|'
  'platform|driver|extern "C" void* newwin(int, int, int, int); void* planted() { return newwin(1, 1, 0, 0); }|'
  'platform settings driver ending|driver|extern "C" unsigned long strlen(const char*); unsigned long planted(const char* s) { return strlen(s); }|'
)

check_planted() {
  local tmp entry list layer source want out result=0
  tmp=$(mktemp -d "${TMPDIR:-/tmp}/check-curses.XXXXXX")
  trap 'rm -rf "$tmp"' RETURN
  for entry in "${PLANTED[@]}"; do
    IFS='|' read -r list layer source want <<<"$entry"
    printf '%s\n' "$source" >"$tmp/planted.cpp"
    if ! "$CXX" -c -o "$tmp/planted.o" "$tmp/planted.cpp"; then
      echo "check-curses: planted in $layer: $source: does not compile" >&2
      result=1
      continue
    fi
    out=$(
      HELD=()
      for l in $list; do
        for u in $l ${USES[$l]}; do [ -n "${HELD[$u]+set}" ] || HELD[$u]=$l; done
      done
      check_build "$tmp/planted.o" "$layer" 2>&1
    ) || true
    if [ -n "$want" ] && [[ $out == *"$want"* ]] && [ "$(wc -l <<<"$out")" = 1 ]; then
      echo "planted in $layer, held: $list: $source: refused: ${out#check-curses: }"
    elif [ -z "$want" ] && [ -z "$out" ]; then
      echo "planted in $layer, held: $list: $source: passes"
    else
      echo "check-curses: planted in $layer, held: $list: $source: expected \"${want:-no refusal}\", got \"${out:-no refusal}\"" >&2
      result=1
    fi
  done
  return $result
}

check_build
names=""
for ((i = 1; i < ${#libraries[@]}; i += 2)); do names+="${names:+, }kiv-${libraries[i]}"; done
listed=$(xargs <<<"$CURSES_FREE")
echo "check-curses: $names (the layers ${listed// /, } and those they use)," \
  "$READ: none to the $(wc -l <<<"$CURSES_SYMBOLS") symbols of" \
  "$(for l in "${CURSES_LIBS[@]}"; do echo "${l##*/}"; done | paste -sd, - | sed 's/,/, /g')"
if [ $mode = planted ]; then check_planted; fi
