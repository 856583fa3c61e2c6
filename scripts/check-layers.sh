#!/usr/bin/env bash
# Fails when a C++ file of the tree includes what its layer may not use, and
# names the include. Both spellings are read, "..." and <...>, and a
# relative path is taken where it leads.
#
# - src/: the layers of src/layers.txt. A file may include headers of its
#   own layer and of the layers it uses (and theirs), never of one above or
#   beside it. Of the system's headers it may include the C++ standard
#   library's listed below, and those of the libraries its own layer is
#   built with (LIBRARIES: curses for the screen toolkit); the host layer
#   (src/platform/) any.
# - The trees beside src/ use the layers and trees scripts/layers.sh names
#   for them (TREES), their own headers, and any system header.
# - Each use src/layers.txt claims, a layer its line names, is one the code
#   makes: some file of the layer includes a header of the layer it names.
#   A table that claims more than the code uses tells a reader of a
#   dependency there is not (a layer without files yet claims what is to
#   come, and is left out).
#
# When the tree passes, it says what it read: the files, their includes,
# and the claims of the table it found made.
#
#   bash scripts/check-layers.sh            the tree
#   bash scripts/check-layers.sh --planted  one planted include after another,
#                                           each of which the check must refuse
#                                           (and a few it must let pass); then
#                                           planted claims of the table
#   bash scripts/check-layers.sh --uses     the tree's check, then the layers
#                                           each layer's files include, "layer
#                                           used" a line (scripts/layer-picture.sh)
set -euo pipefail
cd "$(dirname "$0")/.."
# shellcheck source=scripts/layers.sh
source scripts/layers.sh

# The standard library headers src/ may include outside the host layer:
# strings, characters, containers, algorithms and formatted text. Not the
# ones that reach the system, which is the host's: files (<fstream>,
# <filesystem>), the standard streams (<iostream>), time (<ctime>,
# <chrono>), signals (<csignal>), threads, random devices.
STANDARD=' algorithm array bitset cassert cctype cerrno cfloat cinttypes climits clocale
cmath cstdarg cstddef cstdint cstdio cstdlib cstring cwchar cwctype deque functional
initializer_list iterator limits list map memory new numeric optional set sstream stdexcept
string string_view tuple type_traits unordered_map unordered_set utility vector '
STANDARD=" ${STANDARD//$'\n'/ } "
# The headers of the libraries a layer is built with (CMakeLists.txt), one
# layer a line: for that layer alone, not for the layers above it (the
# screens draw through the screen toolkit, not with curses). A layer that
# takes a new library names its headers here.
LIBRARIES='
screen  curses.h ncurses.h panel.h term.h
report  nlohmann/json.hpp
'
# LIBRARY: the layer whose library a header is, or empty.
library_of() {
  local layer headers
  LIBRARY=""
  while read -r layer headers; do
    [ -n "$layer" ] || continue
    if [[ " $headers " == *" $1 "* ]]; then
      LIBRARY=$layer
      return
    fi
  done <<<"$LIBRARIES"
}

# PART: the part of the tree a path (relative to the top) belongs to: a
# layer, or a tree of TREES; empty for none.
part_of() {
  local p=$1 first
  PART=""
  case $p in
    src/*/*)
      first=${p#src/}
      first=${first%%/*}
      if is_layer "$first"; then PART=$first; fi
      ;;
    tests/support/* | tests/e2e/* | tests/unit/* | tests/entry/*)
      first=${p#tests/}
      PART=tests/${first%%/*}
      ;;
    lab/* | fuzz/* | bench/*) PART=${p%%/*} ;;
  esac
}

# NORMAL: a path without "." and ".." steps.
normal() {
  local IFS=/ step out=()
  set -f
  for step in $1; do
    case $step in
      '' | .) ;;
      ..) if [ ${#out[@]} -gt 0 ]; then unset 'out[${#out[@]}-1]'; else out+=(..); fi ;;
      *) out+=("$step") ;;
    esac
  done
  set +f
  NORMAL="${out[*]}"
}

# TARGET: where an include leads from file f (a path relative to the top):
# the header it names in the tree, or empty (a system header, or no file).
# A quoted name is looked for beside the file first, as the compiler does;
# both spellings then in the folders the builds put on the include path.
resolve() {
  local f=$1 name=$2 quoted=$3 dir
  TARGET=""
  if [ "$quoted" = 1 ]; then
    normal "${f%/*}/$name"
    if [ -f "$NORMAL" ]; then
      TARGET=$NORMAL
      return
    fi
  fi
  for dir in src lab tests/support tests/e2e; do
    normal "$dir/$name"
    if [ -f "$NORMAL" ]; then
      TARGET=$NORMAL
      return
    fi
  done
}

status=0
files=0
includes=0
# MADE["layer used"]: a file of the layer includes a header of the other.
declare -A MADE=()
fail() {
  echo "check-layers: $1" >&2
  status=1
}

# Checks one file: `real` is read, as if it stood at `at` in the tree.
check_file() {
  local real=$1 at=$2 own rule allowed="" line n text name quoted target tpart what
  part_of "$at"
  own=$PART
  if [[ $at == src/* ]]; then
    if [ -z "$own" ]; then
      fail "$at: a folder of no layer (src/layers.txt)"
      return
    fi
    allowed=" $own ${USES[$own]} "
  else
    rule=$(tree_rule "$at")
    if [ "$rule" = "?" ]; then
      fail "$at: a tree no rule of scripts/check-layers.sh names"
      return
    fi
    # shellcheck disable=SC2086
    allowed="$(expand $rule) $own "
  fi
  n=0
  while IFS= read -r line || [ -n "$line" ]; do
    n=$((n + 1))
    [[ $line =~ ^[[:space:]]*#[[:space:]]*include[[:space:]]*([\"\<])([^\"\>]+)[\"\>] ]] || continue
    name=${BASH_REMATCH[2]}
    if [ "${BASH_REMATCH[1]}" = '"' ]; then
      quoted=1
      text="\"$name\""
    else
      quoted=0
      text="<$name>"
    fi
    includes=$((includes + 1))
    resolve "$at" "$name" "$quoted"
    target=$TARGET
    if [ -z "$target" ]; then
      if [ "$quoted" = 1 ]; then
        fail "$at:$n: $text names no header of the tree"
      elif [[ $at == src/* && $own != platform ]]; then
        library_of "$name"
        if [[ $STANDARD == *" $name "* ]]; then
          :
        elif [ -n "$LIBRARY" ]; then
          [ "$own" = "$LIBRARY" ] || fail "$at:$n: $text: a library of the $LIBRARY layer (src/$LIBRARY/) alone"
        else
          fail "$at:$n: $text is a system header outside src/platform/"
        fi
      fi
      continue
    fi
    part_of "$target"
    tpart=$PART
    if [[ $at == src/* ]] && [ -n "$tpart" ] && [ "$tpart" != "$own" ]; then MADE["$own $tpart"]=1; fi
    if [ -z "$tpart" ]; then
      fail "$at:$n: $text ($target) is in no layer"
    elif [[ $allowed != *" $tpart "* ]]; then
      if [[ $at == src/* ]]; then
        what="beside"
        if is_layer "$tpart" && [[ " ${USES[$tpart]} " == *" $own "* ]]; then what="above"; fi
        fail "$at:$n: $text ($target) is $what the file's layer, $own"
      else
        fail "$at:$n: $text ($target) is not for $own: $tpart"
      fi
    fi
  done <"$real"
}

check_tree() {
  local f
  while IFS= read -r -d '' f; do
    files=$((files + 1))
    check_file "$f" "$f"
  done < <(find src lab tests fuzz bench -type f \( -name '*.cpp' -o -name '*.h' \) -print0 | sort -z)
}

# Each use the table claims is made by an include of the tree (MADE, from
# check_tree), for the layers given or every layer. A layer without files
# yet has its line before its folder: its claims, and the claims of it, are
# of what is to come. CLAIMED: the claims checked; LEFT: the layers without
# files.
has_files() { compgen -G "src/$1/*.cpp" >/dev/null || compgen -G "src/$1/*.h" >/dev/null; }
check_claims() {
  local layer used
  CLAIMED=0
  LEFT=""
  [ $# -gt 0 ] || set -- "${LAYERS[@]}"
  for layer in "$@"; do
    if ! has_files "$layer"; then
      LEFT="$LEFT $layer"
      continue
    fi
    for used in ${CLAIMS[$layer]}; do
      has_files "$used" || continue
      CLAIMED=$((CLAIMED + 1))
      [ -n "${MADE["$layer $used"]+set}" ] ||
        fail "src/layers.txt: $layer claims to use $used, and no file of src/$layer/ includes a header of src/$used/"
    done
  done
}

# ---- planted includes: where each stands, its line, and what the check
# says of it (empty: it passes).
PLANTED=(
  'src/screen/planted.cpp|#include "monitor/monitor.h"|is above the file'"'"'s layer, screen'
  'src/screen/planted.cpp|#include <monitor/monitor.h>|is above the file'"'"'s layer, screen'
  'src/screen/planted.cpp|#include "../monitor/monitor.h"|is above the file'"'"'s layer, screen'
  'src/screen/planted.h|#  include "entry/entry.h"|is above the file'"'"'s layer, screen'
  'src/driver/planted.cpp|#include "screen/screen.h"|is beside the file'"'"'s layer, driver'
  'src/channel/planted.cpp|#include "loopback/loopback.h"|is above the file'"'"'s layer, channel'
  'src/channel/planted.cpp|#include "modem/modem.h"|is beside the file'"'"'s layer, channel'
  'src/platform/planted.cpp|#include "settings/settings.h"|is above the file'"'"'s layer, platform'
  'src/inventory/planted.cpp|#include <unistd.h>|is a system header outside src/platform/'
  'src/screen/planted.cpp|#include <fstream>|is a system header outside src/platform/'
  'src/adapter/planted.cpp|#include <panel.h>|a library of the screen layer (src/screen/) alone'
  'src/inventory/planted.cpp|#include "inventory/missing.h"|names no header of the tree'
  'src/unknown/planted.cpp|#include <cstdio>|a folder of no layer'
  'lab/planted.cpp|#include "screen/screen.h"|is not for lab: screen'
  'lab/planted.cpp|#include "../src/inventory/inventory.h"|is not for lab: inventory'
  'fuzz/planted.cpp|#include "entry/entry.h"|is not for fuzz: entry'
  'bench/planted.cpp|#include "lab_fixture.h"|names no header of the tree'
  'tests/e2e/planted.cpp|#include "driver/driver.h"|is not for tests/e2e: driver'
  'tests/e2e/planted.cpp|#include "sim_host.h"|is not for tests/e2e: lab'
  'tests/support/planted.cpp|#include "screen/screen.h"|is not for tests/support: screen'
  'tests/entry/planted.cpp|#include "fake_host.h"|is not for tests/entry: tests/support'
  'src/screen/planted.cpp|#include "screen/screen.h"|'
  'src/screen/planted.cpp|#include <curses.h>|'
  'src/channel/planted.cpp|#include "driver/driver.h"|'
  'src/platform/planted.cpp|#include <unistd.h>|'
  'lab/planted.cpp|#include "driver/records.h"|'
  'fuzz/planted.cpp|#include "adapter/adapter.h"|'
  'tests/unit/planted.cpp|#include "fake_host.h"|'
)

# ---- planted claims: a layer, the uses its line of the table names in
# place of its own, and what the check says of them (empty: they pass).
PLANTED_CLAIMS=(
  'report|adapter loopback|report claims to use adapter, and no file of src/report/'
  'screen|settings driver|screen claims to use driver, and no file of src/screen/'
  'channel|inventory ending|channel claims to use ending, and no file of src/channel/'
  'report|loopback|'
  'inventory|driver|'
)

check_planted() {
  local tmp entry at line want out result=0 layer uses
  tmp=$(mktemp "${TMPDIR:-/tmp}/check-layers.XXXXXX")
  trap 'rm -f "$tmp"' RETURN
  for entry in "${PLANTED[@]}"; do
    IFS='|' read -r at line want <<<"$entry"
    printf '%s\n' "// planted" "$line" >"$tmp"
    status=0
    out=$(check_file "$tmp" "$at" 2>&1) || true
    if [ -n "$want" ] && [[ $out == *"$want"* ]]; then
      echo "planted $at: $line: refused: ${out#check-layers: }"
    elif [ -z "$want" ] && [ -z "$out" ]; then
      echo "planted $at: $line: passes"
    else
      echo "check-layers: planted $at: $line: expected \"${want:-no refusal}\", got \"${out:-no refusal}\"" >&2
      result=1
    fi
  done
  # The claims against the tree's own includes.
  status=0
  check_tree 2>/dev/null
  for entry in "${PLANTED_CLAIMS[@]}"; do
    IFS='|' read -r layer uses want <<<"$entry"
    out=$(
      CLAIMS[$layer]=$uses
      check_claims "$layer" 2>&1
    ) || true
    if [ -n "$want" ] && [[ $out == *"$want"* ]] && [ "$(wc -l <<<"$out")" = 1 ]; then
      echo "planted claim $layer: $uses: refused: ${out#check-layers: }"
    elif [ -z "$want" ] && [ -z "$out" ]; then
      echo "planted claim $layer: $uses: passes"
    else
      echo "check-layers: planted claim $layer: $uses: expected \"${want:-no refusal}\", got \"${out:-no refusal}\"" >&2
      result=1
    fi
  done
  return $result
}

case ${1-} in
  "")
    check_tree
    check_claims
    if [ $status = 0 ]; then
      echo "check-layers: $files C++ files of src, lab, tests, fuzz and bench, $includes includes:" \
        "each of a header its part of the tree may use"
      echo "check-layers: src/layers.txt: $CLAIMED uses claimed, each made by an include${LEFT:+ (no files yet:$LEFT)}"
    fi
    exit $status
    ;;
  --planted)
    check_planted
    ;;
  --uses)
    # The check of the tree, and then what it found: "layer used" for each
    # layer of src/ whose files include a header of another.
    check_tree
    check_claims
    [ $status = 0 ] || exit $status
    for pair in "${!MADE[@]}"; do echo "$pair"; done | sort
    ;;
  *)
    echo "usage: bash scripts/check-layers.sh [--planted | --uses]" >&2
    exit 2
    ;;
esac
