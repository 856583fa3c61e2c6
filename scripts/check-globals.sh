#!/usr/bin/env bash
# Counts the mutable globals with external linkage of the layers' libraries
# (libkiv-<folder>.a of a build tree, the layers of src/layers.txt), names
# them library by library, and fails when there are more of them in all than
# the limit scripts/globals.limit keeps. A mutable global is a defined
# external data symbol (nm's B, D, G and S, and the weak, unique and common
# objects V, u and C) in a writable section: not the read-only data, nor
# .data.rel.ro, where the tables of constant pointers lie once their
# relocations are made; not the reference to the exception personality that
# the compiler puts into every object (DW.ref.__gxx_personality_v0), nor the
# address sanitizer's indicator beside each global it watches (__odr_asan.x).
#
#   bash scripts/check-globals.sh BUILD            the libraries of BUILD
#   bash scripts/check-globals.sh --planted BUILD  the same, then one planted
#                                                  object after another beside
#                                                  them, with the limit at the
#                                                  tree's count: each mutable
#                                                  global must be counted and
#                                                  refused, each constant and
#                                                  each local let pass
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
  echo "usage: bash scripts/check-globals.sh [--planted] BUILD" >&2
  exit 2
fi
build=$(cd "$1" && pwd)
cd "$(dirname "$0")/.."
# shellcheck source=scripts/layers.sh
source scripts/layers.sh
NM=${NM:-nm}
CXX=${CXX:-c++}

# The limit: the one number of the file that is not a comment.
LIMIT=$(grep -v '^[[:space:]]*#' scripts/globals.limit | tr -d '[:space:]')
if ! [[ $LIMIT =~ ^[0-9]+$ ]]; then
  echo "check-globals: scripts/globals.limit: no limit (a count of globals) in it" >&2
  exit 2
fi

libraries=()
for layer in "${LAYERS[@]}"; do
  # A layer without sources yet has no library.
  if compgen -G "src/$layer/*.cpp" >/dev/null; then libraries+=("$build/libkiv-$layer.a" "kiv-$layer"); fi
done

# The mutable globals of the objects given as "file name" pairs: "name
# symbol" lines, the symbols demangled.
globals() {
  while [ $# -gt 0 ]; do
    local file=$1 name=$2
    shift 2
    "$NM" --defined-only -g --format=sysv "$file" | awk -F'|' -v name="$name" '
      function trim(s) { gsub(/^[ \t]+|[ \t]+$/, "", s); return s }
      NF >= 7 {
        symbol = trim($1); type = trim($3); section = trim($7)
        if (type !~ /^[BDGSVuC]$/) next
        if (section ~ /^\.(rodata|data\.rel\.ro)/) next
        if (symbol ~ /^DW\.ref\./ || symbol ~ /^__odr_asan/) next
        print name, symbol
      }'
  done | sort -u | c++filt
}

# COUNT and TOTAL of the objects given, the per-library lines in REPORT.
count() {
  local out name n
  out=$(globals "$@")
  TOTAL=0
  REPORT=""
  while [ $# -gt 0 ]; do
    name=$2
    shift 2
    n=$(awk -v name="$name" '$1 == name' <<<"$out" | wc -l)
    TOTAL=$((TOTAL + n))
    REPORT+="$(printf '%-14s %3d' "$name" "$n")"
    if [ "$n" != 0 ]; then
      REPORT+=": $(awk -v name="$name" '$1 == name { $1 = ""; sub(/^ /, ""); print }' <<<"$out" |
        paste -sd, - | sed 's/,/, /g')"
    fi
    REPORT+=$'\n'
  done
}

check_build() {
  local missing=0 i
  for ((i = 0; i < ${#libraries[@]}; i += 2)); do
    if [ ! -f "${libraries[i]}" ]; then
      echo "check-globals: ${libraries[i]}: no such library: build the tree first" >&2
      missing=1
    fi
  done
  [ $missing = 0 ] || return 2
  count "${libraries[@]}" "$@"
  [ "$TOTAL" -le "$LIMIT" ]
}

# ---- planted objects: the source of one, and whether the check counts a
# global in it (and so refuses the tree with it).
PLANTED=(
  'int planted_count;|counted'
  'int planted_count = 1;|counted'
  'const char* planted_name = "planted";|counted'
  'thread_local int planted_count;|counted'
  'struct Planted { static int count; }; int Planted::count = 0;|counted'
  'inline int planted_count = 0; int* planted() { return &planted_count; }|counted'
  'extern const int planted_size = 4;|'
  'extern const char* const planted_names[] = {"one", "two"};|'
  'namespace { int planted_count; } int* planted() { return &planted_count; }|'
  'int* planted() { static int count; return &count; }|'
)

check_planted() {
  local tmp entry source want out result=0 base
  tmp=$(mktemp -d "${TMPDIR:-/tmp}/check-globals.XXXXXX")
  trap 'rm -rf "$tmp"' RETURN
  count "${libraries[@]}"
  base=$TOTAL
  for entry in "${PLANTED[@]}"; do
    source=${entry%|*}
    want=${entry##*|}
    printf '%s\n' "$source" >"$tmp/planted.cpp"
    # Position-independent, as the programs' objects are: the constant
    # pointer tables go to .data.rel.ro.
    if ! "$CXX" -std=c++17 -fPIC -c -o "$tmp/planted.o" "$tmp/planted.cpp"; then
      echo "check-globals: planted: $source: does not compile" >&2
      result=1
      continue
    fi
    out=$(LIMIT=$base check_build "$tmp/planted.o" planted && echo passes || echo "refused: $TOTAL")
    if [ "$want" = counted ] && [ "$out" = "refused: $((base + 1))" ]; then
      echo "planted: $source: counted, $((base + 1)) over the limit $base: refused"
    elif [ -z "$want" ] && [ "$out" = passes ]; then
      echo "planted: $source: not counted: passes"
    else
      echo "check-globals: planted: $source: expected ${want:-not counted}, got \"$out\"" >&2
      result=1
    fi
  done
  return $result
}

status=0
check_build || status=$?
if [ $status = 2 ]; then exit 2; fi
printf '%s' "$REPORT" | sed 's/^/check-globals: /'
if [ $status != 0 ]; then
  echo "check-globals: $TOTAL mutable globals with external linkage in the layers' libraries," \
    "over the limit of $LIMIT (scripts/globals.limit): make the new ones a screen's or a" \
    "subsystem's own state, or constants" >&2
  exit 1
fi
echo "check-globals: $((${#libraries[@]} / 2)) libraries of the layers: $TOTAL mutable globals" \
  "with external linkage, within the limit of $LIMIT (scripts/globals.limit)"
if [ "$TOTAL" -lt "$LIMIT" ]; then
  echo "check-globals: the limit can come down to $TOTAL"
fi
if [ $mode = planted ]; then check_planted; fi
