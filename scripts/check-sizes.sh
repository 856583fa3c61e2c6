#!/usr/bin/env bash
# Holds every function of src/ (the layers' headers with them) to at most 80
# lines, counted from the line of its body's opening brace to the line of its
# closing one, both counted; a lambda is a function of its own, and its lines
# count in the function around it too. The sizes are clang-tidy's
# (readability-function-size, which counts from the one brace's line to the
# other's: LineThreshold 79 is 80 lines both counted), read with the compile
# commands of the x64 build (configured first when it has none). A finding
# cannot be marked away: a NOLINT in src/ that would silence this check (a
# bare one, one naming readability-function-size, or one with a "*") fails
# too.
#
# scripts/sizes.pending names the functions over the limit that their
# folders' work is still to split, "path function" a line: each passes while
# it is over, and a line whose function is no longer over fails, so that the
# list only shrinks (delete the line).
#
# When the tree passes, it says what it read: the sources, the functions and
# the longest of them.
#
#   bash scripts/check-sizes.sh            the functions of src/
#   bash scripts/check-sizes.sh --planted  planted functions, each of which the
#                                          check must refuse or let pass
#
#   KIV_JOBS     clang-tidy processes at a time (default: the processor count)
#   CLANG_TIDY   the clang-tidy to run (clang-tidy)
set -euo pipefail
cd "$(dirname "$0")/.."
tidy=${CLANG_TIDY:-clang-tidy}
if ! command -v "$tidy" >/dev/null; then
  echo "check-sizes: clang-tidy is not installed" >&2
  exit 2
fi
LIMIT=80
# Only the size check, every function with a body named with its lines.
CONFIG='{Checks: "-*,readability-function-size", CheckOptions: [{key: readability-function-size.LineThreshold, value: 0}]}'
HEADERS='/layers/[a-z]+/include/'
# A NOLINT that would silence the size check.
SILENCER='NOLINT(NEXTLINE|BEGIN)?([^A-Z(]|$|\([^)]*(\*|readability-function-size))'

# SIZES: "lines path:line name" of every function clang-tidy's output (the
# file named) gives, each once (a header's are given by every source that
# includes it); `root` is the tree the paths are made relative to.
sizes() {
  local log=$1 root=$2
  awk '
    / warning: function .* exceeds recommended size/ {
      where = $1; sub(/:[0-9]+:$/, "", where)
      name = $0; sub(/^.* warning: function \047/, "", name); sub(/\047 exceeds.*$/, "", name)
      next
    }
    / note: [0-9]+ lines including whitespace and comments/ && where != "" {
      n = $0; sub(/^.* note: /, "", n); sub(/ lines.*$/, "", n)
      print n + 1, where, name
      where = ""
    }' "$log" |
    sed -e "s#$root/build/x64/layers/[a-z]*/src/#src/#" -e "s#$root/build/x64/layers/[a-z]*/include/#src/#" \
      -e "s#^\([0-9]*\) $root/#\1 #" |
    sort -u
}

# ---- planted functions: what each is, a file's name (a .h is a layer's
# header, included by a source beside it), its source, and what the check
# says of it (empty: it passes).
body() { # N statement lines
  local i
  for ((i = 0; i < $1; i++)); do printf '    v += %d;\n' "$i"; done
}
PLANTED=(
  "81 lines|planted.cpp|int planted(int v) {
$(body 78)
    return v;
}|planted.cpp:1 planted: 81 lines"
  "80 lines|planted.cpp|int planted(int v) {
$(body 77)
    return v;
}|"
  "80 lines after a signature of two|planted.cpp|int planted(int v,
            int w)
{
$(body 77)
    return v + w;
}|"
  "81 lines around a lambda|planted.cpp|int planted(int v) {
    auto step = [&v]() {
$(body 75)
        return v;
    };
    return step() + 1;
}|planted.cpp:1 planted: 81 lines"
  "a layer's header|planted.h|struct Planted {
    int planted(int v) const {
$(body 79)
        return v;
    }
};|include/planted/planted.h:2 planted: 82 lines"
  "81 lines, marked NOLINT|planted.cpp|int planted(int v) {  // NOLINT(readability-function-size)
$(body 78)
    return v;
}|planted.cpp:1: a NOLINT that silences the size check"
  "a bare NOLINT|planted.cpp|int planted(int v) {  // NOLINT
    return v;
}|planted.cpp:1: a NOLINT that silences the size check"
  "a NOLINT of another check|planted.cpp|int planted(int v) {  // NOLINT(cert-err34-c): a reason
    return v;
}|"
)

# Refusals of the functions of SIZES over the limit, and of the pending
# list's lines (given as "path name" lines) not over it; to stderr.
refusals() {
  local sizes=$1 pending=$2
  awk -v limit=$LIMIT -v pending="$pending" '
    BEGIN {
      n = split(pending, lines, "\n")
      for (i = 1; i <= n; i++) if (lines[i] != "") wanted[lines[i]] = 1
    }
    {
      lines_ = $1; where = $2; name = $3; path = where; sub(/:[0-9]+$/, "", path)
      if (lines_ <= limit) next
      if ((path " " name) in wanted) { over[path " " name] = 1; next }
      printf "check-sizes: %s %s: %d lines, more than %d\n", where, name, lines_, limit
      bad = 1
    }
    END {
      for (k in wanted) if (!(k in over)) {
        printf "check-sizes: scripts/sizes.pending: %s is not over %d lines: delete its line\n", k, limit
        bad = 1
      }
      exit bad
    }' "$sizes" >&2
}

# The NOLINTs of the files given that would silence the check, to stderr.
silencers() {
  local found
  found=$(grep -nE "$SILENCER" "$@" /dev/null | cut -d: -f1,2 || true)
  [ -z "$found" ] && return 0
  sed 's/$/: a NOLINT that silences the size check/; s/^/check-sizes: /' <<<"$found" >&2
  return 1
}

planted() {
  local tmp entry what name source want out result=0 file
  tmp=$(mktemp -d "${TMPDIR:-/tmp}/check-sizes.XXXXXX")
  trap 'rm -rf "$tmp"' RETURN
  for entry in "${PLANTED[@]}"; do
    IFS='|' read -r -d '' what name source want <<<"$entry" || true
    want=${want%$'\n'}
    rm -rf "${tmp:?}"/*
    mkdir -p "$tmp/layers/planted/include/planted"
    if [ "$name" = planted.h ]; then
      file=$tmp/layers/planted/include/planted/planted.h
      printf '%s\n' "$source" >"$file"
      printf '#include "planted/planted.h"\nint use(const Planted& p) { return p.planted(1); }\n' >"$tmp/planted.cpp"
    else
      file=$tmp/planted.cpp
      printf '%s\n' "$source" >"$file"
    fi
    out=$(
      {
        silencers "$file" &&
          "$tidy" --quiet --config="$CONFIG" --header-filter="$HEADERS" "$tmp/planted.cpp" -- \
            -std=c++17 -I"$tmp/layers/planted/include" >"$tmp/log" 2>&1 &&
          sizes "$tmp/log" "$tmp" >"$tmp/sizes" && refusals "$tmp/sizes" ""
      } 2>&1 | sed "s#$tmp/##; s#layers/planted/##"
    ) || true
    if [ -n "$want" ] && [[ $out == *"$want"* ]]; then
      echo "planted, $what: refused: ${out#check-sizes: }"
    elif [ -z "$want" ] && [ -z "$out" ] && [ -s "$tmp/sizes" ]; then
      echo "planted, $what: passes: $(sort -rn "$tmp/sizes" | sed -n 1p | sed 's/^\([0-9]*\) \([^ ]*\) \(.*\)/\2 \3, \1 lines/')"
    else
      echo "check-sizes: planted, $what: expected \"${want:-no refusal}\", got \"${out:-no refusal}\"" >&2
      result=1
    fi
  done
  # The pending list: a function over the limit that it names passes, a
  # line of it whose function is not over fails.
  printf '%s\n' "81 src/a/planted.cpp:10 over" "80 src/a/planted.cpp:99 split" >"$tmp/sizes"
  if out=$(refusals "$tmp/sizes" "src/a/planted.cpp over" 2>&1); then
    echo "planted, a pending function of 81 lines: passes"
  else
    echo "check-sizes: planted, a pending function of 81 lines: expected no refusal, got \"$out\"" >&2
    result=1
  fi
  want="src/a/planted.cpp split is not over 80 lines: delete its line"
  if ! out=$(refusals "$tmp/sizes" "src/a/planted.cpp over"$'\n'"src/a/planted.cpp split" 2>&1) &&
    [[ $out == *"$want"* ]]; then
    echo "planted, a pending function of 80 lines: refused: ${out#check-sizes: }"
  else
    echo "check-sizes: planted, a pending function of 80 lines: expected \"$want\", got \"${out:-no refusal}\"" >&2
    result=1
  fi
  return $result
}

if [ "${1-}" = --planted ]; then
  planted
  exit
elif [ $# != 0 ]; then
  echo "usage: bash scripts/check-sizes.sh [--planted]" >&2
  exit 2
fi
if [ ! -f build/x64/compile_commands.json ]; then cmake --preset ci-x64 >/dev/null; fi
jobs=${KIV_JOBS:-$(nproc 2>/dev/null || echo 2)}
out=$(mktemp -d "${TMPDIR:-/tmp}/check-sizes.XXXXXX")
trap 'rm -rf "$out"' EXIT
mapfile -t files < <(find src -type f -name '*.cpp' | sort)
mapfile -t headers < <(find src -type f -name '*.h' | sort)
status=0
silencers "${files[@]}" "${headers[@]}" || status=1
# Each file's output to a file of its own, so that they do not interleave;
# a source clang-tidy cannot read fails.
printf '%s\n' "${files[@]}" |
  xargs -P "$jobs" -I{} sh -c '"$1" -p build/x64 --quiet --config="$2" --header-filter="$3" "$4" >"$5/$(echo "$4" | tr / _).log" 2>&1 ||
    { echo "check-sizes: clang-tidy could not read $4:" >&2; grep -v " warnings\? generated\.$" "$5/$(echo "$4" | tr / _).log" | grep -v "readability-function-size\|lines including" >&2; exit 255; }' \
    sh "$tidy" "$CONFIG" "$HEADERS" {} "$out" || status=1
cat "$out"/*.log >"$out/all"
sizes "$out/all" "$PWD" >"$out/sizes"
pending=$(grep -v '^[[:space:]]*\(#\|$\)' scripts/sizes.pending || true)
refusals "$out/sizes" "$pending" || status=1
functions=$(wc -l <"$out/sizes")
if [ "$functions" = 0 ]; then
  echo "check-sizes: clang-tidy named no function of src/" >&2
  status=1
fi
if [ $status != 0 ]; then
  echo "check-sizes: the functions above, over $LIMIT lines" >&2
  exit 1
fi
# sed, not head: it reads sort's output to the end, so that sort never dies
# of a closed pipe (a failed pipeline under pipefail).
longest=$(awk -v limit=$LIMIT '$1 <= limit' "$out/sizes" | sort -k1,1rn -k2 | sed -n 1p)
echo "check-sizes: ${#files[@]} sources of src/ and the layers' headers, $functions functions:" \
  "each at most $LIMIT lines from brace to brace; the longest, ${longest#* }, $((${longest%% *})) lines"
if [ -n "$pending" ]; then
  echo "check-sizes: still to be split (scripts/sizes.pending):"
  while read -r path name; do
    grep " $path:[0-9]* $name\$" "$out/sizes" | awk '{ print "  " $2 " " $3 ": " $1 " lines" }'
  done <<<"$pending"
fi
