#!/usr/bin/env bash
# Runs clang-tidy with the tree's .clang-tidy over every C++ source of src/
# (the layers' headers with them), and fails on any finding, naming it. It
# reads the compile commands of the x64 build (CMAKE_EXPORT_COMPILE_COMMANDS,
# set by the presets), and configures that build first when it has none.
#
#   bash scripts/check-tidy.sh            the sources of src/
#   bash scripts/check-tidy.sh --planted  one planted fault after another, of
#                                         each family of checks, which the
#                                         checks must find (and one marked
#                                         finding they must let pass)
#
#   KIV_JOBS     clang-tidy processes at a time (default: the processor count)
#   CLANG_TIDY   the clang-tidy to run (clang-tidy)
set -euo pipefail
cd "$(dirname "$0")/.."
tidy=${CLANG_TIDY:-clang-tidy}
if ! command -v "$tidy" >/dev/null; then
  echo "check-tidy: clang-tidy is not installed" >&2
  exit 2
fi

# ---- planted faults: the source of a file, and the check that must name
# it (empty: it passes).
PLANTED=(
  '#include <string>
#include <utility>
std::string planted(std::string s) {
    std::string t = std::move(s);
    return s + t;
}|bugprone-use-after-move'
  '#include <string>
#include <vector>
unsigned long planted(const std::vector<std::string>& v) {
    unsigned long n = 0;
    for (auto s : v) n += s.size();
    return n;
}|performance-for-range-copy'
  '#include <cstdlib>
int planted(const char* s) {
    return std::atoi(s);
}|cert-err34-c'
  'int planted(int* p) {
    int* q = nullptr;
    if (p) return *p;
    return *q;
}|clang-analyzer-core.NullDereference'
  'int planted(int v, int w) {
    return v < w || v < w;
}|misc-redundant-expression'
  '#include <cstdlib>
int planted(const char* s) {
    return std::atoi(s);  // NOLINT(cert-err34-c): a reason
}|'
)

planted() {
  local tmp entry source want out result=0
  tmp=$(mktemp -d "${TMPDIR:-/tmp}/check-tidy.XXXXXX")
  trap 'rm -rf "$tmp"' RETURN
  for entry in "${PLANTED[@]}"; do
    source=${entry%|*}
    want=${entry##*|}
    printf '%s\n' "$source" >"$tmp/planted.cpp"
    out=$("$tidy" --quiet --config-file=.clang-tidy "$tmp/planted.cpp" -- -std=c++17 2>&1 |
      grep -v ' warnings\? generated\.$' || true)
    if [ -n "$want" ] && [[ $out == *"[$want"[],]* ]]; then
      echo "planted $want: found: $(grep -m1 "$want" <<<"$out" | sed 's/^[^ ]* //')"
    elif [ -z "$want" ] && [ -z "$out" ]; then
      echo "planted finding marked NOLINT with its reason: passes"
    else
      echo "check-tidy: planted ${want:-NOLINT}: expected \"${want:-no finding}\", got \"${out:-no finding}\"" >&2
      result=1
    fi
  done
  return $result
}
if [ "${1-}" = --planted ]; then
  planted
  exit
elif [ $# != 0 ]; then
  echo "usage: bash scripts/check-tidy.sh [--planted]" >&2
  exit 2
fi
if [ ! -f build/x64/compile_commands.json ]; then cmake --preset ci-x64 >/dev/null; fi
jobs=${KIV_JOBS:-$(nproc 2>/dev/null || echo 2)}
out=$(mktemp -d "${TMPDIR:-/tmp}/check-tidy.XXXXXX")
trap 'rm -rf "$out"' EXIT
mapfile -t files < <(find src -type f -name '*.cpp' | sort)
start=$SECONDS
# Each file's findings to a file of its own, so that they do not interleave.
status=0
printf '%s\n' "${files[@]}" |
  xargs -P "$jobs" -I{} sh -c '"$1" -p build/x64 --quiet "$2" >"$3/$(echo "$2" | tr / _).log" 2>&1' \
    sh "$tidy" {} "$out" || status=1
for f in "${files[@]}"; do
  log=$out/$(echo "$f" | tr / _).log
  # The count of warnings clang-tidy prints says nothing of where they are.
  # Named by their paths in the tree, not by the build's links to them.
  if grep -qv ' warnings\? generated\.$' "$log"; then
    grep -v ' warnings\? generated\.$' "$log" |
      sed -e "s#$PWD/build/x64/layers/[a-z]*/src/#src/#g" -e "s#$PWD/build/x64/layers/[a-z]*/include/#src/#g" >&2
    status=1
  fi
done
if [ $status != 0 ]; then
  echo "check-tidy: the findings above, of .clang-tidy's checks" >&2
  exit 1
fi
echo "check-tidy: ${#files[@]} sources of src/ and the layers' headers: no finding of .clang-tidy's checks ($((SECONDS - start)) s, $jobs jobs)"
