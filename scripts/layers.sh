# shellcheck shell=bash
# The layers and what each part of the tree may use, for scripts/check-layers.sh
# and scripts/check-symbols.sh (sourced from the top of the tree).
#
# USES[layer]: every layer the layer may use (src/layers.txt); CLAIMS[layer]:
# the layers its line names, which it uses directly; LAYERS: the layers from
# the bottom.

declare -A USES=() CLAIMS=()
LAYERS=()
while read -r folder uses; do
  case $folder in '' | '#'*) continue ;; esac
  CLAIMS[$folder]=$uses
  all=""
  for u in $uses; do
    if [ -z "${USES[$u]+set}" ]; then
      echo "${0##*/}: src/layers.txt: $folder uses $u, which is not a layer below it" >&2
      exit 2
    fi
    all="$all $u ${USES[$u]}"
  done
  USES[$folder]=$(tr ' ' '\n' <<<"$all" | sort -u | tr '\n' ' ')
  LAYERS+=("$folder")
done <src/layers.txt

is_layer() { [ -n "${USES[$1]+set}" ]; }

# The parts of the tree a rule of TREES names, one a word.
expand() {
  local out="" w
  for w in "$@"; do
    case $w in
      -) ;;
      '<'*) out="$out ${USES[${w#<}]}" ;;
      lab | tests/support | tests/e2e) out="$out $w" ;;
      *) out="$out $w ${USES[$w]}" ;;
    esac
  done
  echo "$out "
}

# What each tree beside src/ may use: a layer (and every layer it uses),
# "<layer" (every layer it uses, not itself), lab, tests/support (the test
# support), tests/e2e (the end-to-end harness); "-" nothing but its own.
# The first line whose tree holds the file is its rule.
TREES='
lab/kiv_sim.cpp   entry lab
lab               driver
tests/support     platform
tests/unit        entry lab tests/support
tests/entry       entry lab
tests/e2e         -
tests/real        -
fuzz              <entry lab tests/support
bench             entry lab tests/e2e
'

# The rule of a file outside src/: the words of its line of TREES.
tree_rule() {
  local f=$1 tree rest
  while read -r tree rest; do
    [ -n "$tree" ] || continue
    case $f in "$tree" | "$tree"/*)
      echo "$rest"
      return
      ;;
    esac
  done <<<"$TREES"
  echo "?"
}

