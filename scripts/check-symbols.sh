#!/usr/bin/env bash
# Fails when an object of a layer's library refers to a symbol that a layer
# above or beside it defines (a call of a higher function declared on the
# spot compiles, and this is where it shows), or when an object above the
# host layer calls one of the system's calls that are the host's. The
# layers are those of src/layers.txt, their libraries those of a build
# tree (libkiv-<folder>.a); the lab's library (libkivlab.a) is held to the
# lab's rule in scripts/layers.sh. When they pass, it says what it read: the
# libraries, their objects and the references between them.
#
#   bash scripts/check-symbols.sh BUILD            the libraries of BUILD
#   bash scripts/check-symbols.sh --planted BUILD  the same, with one planted
#                                                  object after another, each
#                                                  of which the check must refuse
#                                                  (and a few it must let pass)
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
  echo "usage: bash scripts/check-symbols.sh [--planted] BUILD" >&2
  exit 2
fi
build=$(cd "$1" && pwd)
cd "$(dirname "$0")/.."
# shellcheck source=scripts/layers.sh
source scripts/layers.sh
NM=${NM:-nm}
CXX=${CXX:-c++}

# The system's calls that only the host layer makes (src/platform/host.h):
# files and descriptors, devices, the terminal's settings, processes and
# pipes, sleeps and time, signals, the environment, the locale's character
# set and the reading of options.
HOST_CALLS='getuid geteuid getpid uname open open64 openat creat close read write readv writev
pread pwrite ioctl fcntl access faccessat remove unlink unlinkat rename mknod mknodat mkdir
rmdir stat stat64 lstat fstat fstat64 __xstat __xstat64 __fxstat __fxstat64 __lxstat fopen fopen64
freopen fdopen fclose popen pclose system fork vfork execv execve execvp execl execlp _exit dup
dup2 pipe poll select isatty tcgetattr tcsetattr tcdrain cfsetispeed cfsetospeed sleep usleep
nanosleep clock_nanosleep time gettimeofday clock_gettime alarm signal sigaction raise kill
getenv secure_getenv setenv unsetenv putenv nl_langinfo getopt getopt_long getopt_long_only
optind optarg opterr optopt mkdtemp mkstemp tmpfile opendir readdir closedir chdir getcwd'

# What each library may refer to: "library layer" lines, and the rule of
# each layer (its own and the ones it may use).
declare -A RULE=()
libraries=()
for layer in "${LAYERS[@]}"; do
  RULE[$layer]="$layer ${USES[$layer]}"
  # A layer without sources yet has no library.
  if compgen -G "src/$layer/*.cpp" >/dev/null; then libraries+=("$build/libkiv-$layer.a" "$layer"); fi
done
# shellcheck disable=SC2046
RULE[lab]="lab $(expand $(tree_rule lab/sim_host.cpp))"
libraries+=("$build/libkivlab.a" lab)

# Every external symbol of the objects given as "file layer" pairs:
# "layer object type symbol" lines.
symbols() {
  while [ $# -gt 0 ]; do
    local file=$1 layer=$2
    shift 2
    "$NM" -P -g "$file" | awk -v layer="$layer" -v file="${file##*/}" '
      /\]:$/ { member = $0; sub(/^.*\[/, "", member); sub(/\]:$/, "", member); next }
      /:$/ { next }
      NF >= 2 { print layer, (member == "" ? file : member), $2, $1 }'
  done
}

# The refusals, one a line, for the symbols of the objects given.
refusals() {
  symbols "$@" | awk -v host_calls="$HOST_CALLS" -v rules="$(for l in "${!RULE[@]}"; do echo "$l ${RULE[$l]}"; done)" '
    BEGIN {
      n = split(host_calls, calls, /[ \n]+/)
      for (i = 1; i <= n; i++) host[calls[i]] = 1
      n = split(rules, lines, "\n")
      for (i = 1; i <= n; i++) {
        m = split(lines[i], w, " ")
        for (j = 2; j <= m; j++) may[w[1] " " w[j]] = 1
      }
    }
    function library(layer) { return layer == "lab" ? "kivlab" : "kiv-" layer }
    # Defined here and not weak: the layer that owns the symbol.
    $3 ~ /^[TDBRGSC]$/ { owner[$4] = $1; next }
    $3 == "U" { used[++count] = $0 }
    { objects[$1 " " $2] = 1 }
    END {
      for (i = 1; i <= count; i++) {
        split(used[i], u, " ")
        layer = u[1]; object = u[2]; sym = u[4]
        if (sym in owner && owner[sym] != layer) across++
        else if (sym in host) hostcalls++
        if (sym in owner && !((layer " " owner[sym]) in may))
          printf "%s (%s) refers to %s, which is %s'\''s: not a layer it may use\n", library(layer), object, sym, library(owner[sym])
        else if (layer != "platform" && layer != "lab" && sym in host)
          printf "%s (%s) calls %s, which only the host layer (src/platform/) calls\n", library(layer), object, sym
      }
      n = 0
      for (o in objects) n++
      printf "~ %d objects, %d references to a symbol of another library, %d calls of the host'\''s system calls (from the host layer and the lab)\n", n, across, hostcalls
    }' | sort -u | c++filt
}

check_build() {
  local missing=0 i out
  for ((i = 0; i < ${#libraries[@]}; i += 2)); do
    if [ ! -f "${libraries[i]}" ]; then
      echo "check-symbols: ${libraries[i]}: no such library: build the tree first" >&2
      missing=1
    fi
  done
  [ $missing = 0 ] || return 2
  out=$(refusals "${libraries[@]}" "$@")
  # The last line: what was read.
  READ=$(grep '^~ ' <<<"$out")
  READ=${READ#\~ }
  out=$(grep -v '^~ ' <<<"$out" || true)
  if [ -n "$out" ]; then
    sed 's/^/check-symbols: /' <<<"$out" >&2
    return 1
  fi
}

# ---- planted objects: the layer each stands in, its source, and what the
# check says of it (empty: it passes).
PLANTED=(
  'screen|void channel_reset(); void planted() { channel_reset(); }|refers to channel_reset(), which is kiv-channel'"'"'s'
  'channel|void lb_wait(unsigned); void planted() { lb_wait(1); }|refers to lb_wait(unsigned int), which is kiv-loopback'"'"'s'
  'driver|int* MainWin(); int* planted() { return MainWin(); }|refers to MainWin(), which is kiv-screen'"'"'s'
  'settings|void inventory_reset(); void planted() { inventory_reset(); }|refers to inventory_reset(), which is kiv-inventory'"'"'s'
  'lab|void inventory_reset(); void planted() { inventory_reset(); }|kivlab (planted.o) refers to inventory_reset(), which is kiv-inventory'"'"'s'
  'inventory|extern "C" char* getenv(const char*); char* planted() { return getenv("TERM"); }|calls getenv, which only the host layer'
  'entry|extern "C" int getopt(int, char* const*, const char*); int planted(int c, char** v) { return getopt(c, v, "d"); }|calls getopt, which only the host layer'
  'modem|int conc_index(); int planted() { return conc_index(); }|'
  'platform|extern "C" char* getenv(const char*); char* planted() { return getenv("TERM"); }|'
)

check_planted() {
  local tmp entry layer source want out result=0
  tmp=$(mktemp -d "${TMPDIR:-/tmp}/check-symbols.XXXXXX")
  trap 'rm -rf "$tmp"' RETURN
  for entry in "${PLANTED[@]}"; do
    IFS='|' read -r layer source want <<<"$entry"
    printf '%s\n' "$source" >"$tmp/planted.cpp"
    if ! "$CXX" -c -o "$tmp/planted.o" "$tmp/planted.cpp"; then
      echo "check-symbols: planted in $layer: $source: does not compile" >&2
      result=1
      continue
    fi
    out=$(check_build "$tmp/planted.o" "$layer" 2>&1) || true
    if [ -n "$want" ] && [[ $out == *"$want"* ]] && [ "$(wc -l <<<"$out")" = 1 ]; then
      echo "planted in $layer: $source: refused: ${out#check-symbols: }"
    elif [ -z "$want" ] && [ -z "$out" ]; then
      echo "planted in $layer: $source: passes"
    else
      echo "check-symbols: planted in $layer: $source: expected \"${want:-no refusal}\", got \"${out:-no refusal}\"" >&2
      result=1
    fi
  done
  return $result
}

check_build
echo "check-symbols: $((${#libraries[@]} / 2)) libraries of the layers and the lab, $READ:" \
  "none to a layer above or beside, none of the host's calls above the host layer"
if [ $mode = planted ]; then check_planted; fi
