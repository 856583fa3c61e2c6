#!/usr/bin/env bash
# Prints the picture of the layers of src/ and their uses, from src/layers.txt
# held to the includes of the tree (scripts/check-layers.sh, whose check must
# pass): a row for each height, from the top, each layer on it with the
# layers it uses directly (its line of the table, each use one that a file of
# the layer includes a header of). A layer stands one row above the highest
# it uses, so the layers of one row use none of each other. Under it, for
# each layer whose files include headers of layers below those it names, the
# layers of those headers.
#
# docs/architecture.md ("Layers") holds two pictures, each between its
# marker lines: "now", the one this prints for the tree, and "before", the
# one of the table at the commit before the state of the layers was made
# values (BEFORE below; the table alone, its includes not read).
#
#   bash scripts/layer-picture.sh                 the picture of the tree
#   bash scripts/layer-picture.sh --at COMMIT     the picture of the table at
#                                                 a commit (the table alone)
#   bash scripts/layer-picture.sh --write         both pictures of the doc
#                                                 written anew (the "before"
#                                                 when git has its commit)
#   bash scripts/layer-picture.sh --check         fails when a picture of the
#                                                 doc is not the one printed
#   bash scripts/layer-picture.sh --planted       a planted table, drawn as
#                                                 the script writes it, and
#                                                 a changed picture refused
set -euo pipefail
cd "$(dirname "$0")/.."
top=$PWD
DOC=docs/architecture.md
BEFORE=75fbdcb

# The picture of the table of the tree at root (src/layers.txt there), and
# of the includes given as "layer used" lines on standard input (none: the
# table alone).
draw() {
  local root=$1 layer lines="" made
  made=$(cat)
  # The table as scripts/layers.sh reads it (it refuses a use of a layer not
  # below), in a subshell of its own.
  lines=$(
    cd "$root"
    # shellcheck source=scripts/layers.sh
    source "$top/scripts/layers.sh"
    for layer in "${LAYERS[@]}"; do echo "$layer|${CLAIMS[$layer]}"; done
  )
  awk -F'|' -v made="$made" '
    BEGIN {
      n = split(made, pairs, "\n")
      for (i = 1; i <= n; i++) if (pairs[i] != "") includes[pairs[i]] = 1
    }
    {
      layer[++count] = $1
      uses[$1] = $2
      h = 0
      k = split($2, u, " ")
      for (i = 1; i <= k; i++) if (height[u[i]] + 1 > h) h = height[u[i]] + 1
      height[$1] = h
      if (h > top) top = h
      if (length($1) > wide) wide = length($1)
    }
    END {
      # The cells of each row, and the widest of each place across the rows.
      for (h = top; h >= 0; h--) {
        cells = 0
        for (i = 1; i <= count; i++) {
          if (height[layer[i]] != h) continue
          text = sprintf("%-" wide "s", layer[i])
          if (uses[layer[i]] != "") text = text " -> " uses[layer[i]]
          else sub(/ +$/, "", text)
          cell[h, ++cells] = text
          if (length(text) > place[cells]) place[cells] = length(text)
        }
        row[h] = cells
      }
      for (h = top; h >= 0; h--) {
        line = ""
        for (c = 1; c <= row[h]; c++)
          line = line (c > 1 ? "   " : "") sprintf(c < row[h] ? "%-" place[c] "s" : "%s", cell[h, c])
        print line
      }
      if (n == 0) exit
      # The layers each includes besides those it names, in the order of
      # the table.
      first = 1
      for (i = 1; i <= count; i++) {
        besides = ""
        for (j = 1; j <= count; j++) {
          if (!((layer[i] " " layer[j]) in includes)) continue
          if ((" " uses[layer[i]] " ") ~ (" " layer[j] " ")) continue
          besides = besides " " layer[j]
        }
        if (besides == "") continue
        if (first) print "\nheaders included besides, of layers below the ones named:"
        first = 0
        printf "%-" wide "s  %s\n", layer[i], substr(besides, 2)
      }
    }' <<<"$lines"
}

# The picture of the tree now: its table, held to its includes.
now() {
  local uses
  if ! uses=$(bash scripts/check-layers.sh --uses); then
    echo "layer-picture: the includes and src/layers.txt disagree (scripts/check-layers.sh)" >&2
    return 1
  fi
  draw "$top" <<<"$uses"
}

# The picture of the table at a commit.
at() {
  local tmp
  tmp=$(mktemp -d "${TMPDIR:-/tmp}/layer-picture.XXXXXX")
  mkdir "$tmp/src"
  if ! git show "$1:src/layers.txt" >"$tmp/src/layers.txt" 2>/dev/null; then
    echo "layer-picture: git has no src/layers.txt at $1" >&2
    rm -rf "$tmp"
    return 1
  fi
  draw "$tmp" </dev/null
  rm -rf "$tmp"
}

# The lines of the doc between the markers of a picture ("now", "before"),
# without the fence of the code block around them.
doc_picture() {
  awk -v name="$1" '
    $0 == "<!-- layer-picture " name " -->" { inside = 1; next }
    inside && $0 == "<!-- /layer-picture -->" { exit }
    inside && $0 != "```" { print }' "$DOC"
}

# The doc with the picture of a name ("now", "before") put in from a file.
put_picture() {
  awk -v name="$1" -v file="$2" '
    $0 == "<!-- layer-picture " name " -->" {
      print; print "```"
      while ((getline line < file) > 0) print line
      print "```"; skip = 1; next
    }
    skip && $0 == "<!-- /layer-picture -->" { skip = 0 }
    !skip { print }' "$DOC" >"$DOC.new"
  mv "$DOC.new" "$DOC"
}

# Whether the doc's picture of a name is the one of a file; the difference
# to stderr when not.
same_picture() {
  if ! diff -u --label "$DOC, $1" --label "scripts/layer-picture.sh" <(doc_picture "$1") "$2" >&2; then
    echo "layer-picture: the picture \"$1\" of $DOC is not the tree's: bash scripts/layer-picture.sh --write" >&2
    return 1
  fi
}

has_markers() {
  grep -qxF "<!-- layer-picture $1 -->" "$DOC"
}

# ---- planted: a table of planted layers and includes, whose picture must
# be the one written here; and a doc whose picture differs from the tree's
# by a line, which the check must refuse.
PLANTED_TABLE='base
tool      base
data      base
view      tool data
top       view data'
PLANTED_INCLUDES='tool base
data base
view tool
view data
view base
top view
top data'
PLANTED_PICTURE='top  -> view data
view -> tool data
tool -> base        data -> base
base

headers included besides, of layers below the ones named:
view  base'
planted() {
  local tmp out result=0
  tmp=$(mktemp -d "${TMPDIR:-/tmp}/layer-picture.XXXXXX")
  trap 'rm -rf "$tmp"' RETURN
  mkdir "$tmp/src"
  printf '%s\n' "$PLANTED_TABLE" >"$tmp/src/layers.txt"
  out=$(draw "$tmp" <<<"$PLANTED_INCLUDES")
  if [ "$out" = "$PLANTED_PICTURE" ]; then
    echo "planted table of $(wc -l <<<"$PLANTED_TABLE") layers: drawn as written, $(wc -l <<<"$out") lines"
  else
    echo "layer-picture: planted table: expected"$'\n'"$PLANTED_PICTURE"$'\n'"got"$'\n'"$out" >&2
    result=1
  fi
  # The doc with the last line of its picture now changed.
  now >"$tmp/now"
  sed '$s/$/ planted/' "$tmp/now" >"$tmp/changed"
  cp "$DOC" "$tmp/doc.md"
  if out=$(
    DOC=$tmp/doc.md
    put_picture now "$tmp/changed"
    same_picture now "$tmp/now" 2>&1
  ); then
    echo "layer-picture: planted doc picture with its last line changed: not refused" >&2
    result=1
  elif [[ $out == *"+$(tail -1 "$tmp/now")"* ]]; then
    echo "planted doc picture with its last line changed: refused: $(grep -m1 '^-[^-]' <<<"$out")"
  else
    echo "layer-picture: planted doc picture with its last line changed: refused, the line not named: $out" >&2
    result=1
  fi
  return $result
}

case ${1-} in
  "")
    now
    ;;
  --planted)
    planted
    ;;
  --at)
    [ $# = 2 ] || {
      echo "usage: bash scripts/layer-picture.sh --at COMMIT" >&2
      exit 2
    }
    at "$2"
    ;;
  --write | --check)
    for name in now before; do
      if ! has_markers "$name"; then
        echo "layer-picture: $DOC has no picture \"$name\" (<!-- layer-picture $name -->)" >&2
        exit 1
      fi
    done
    tmp=$(mktemp -d "${TMPDIR:-/tmp}/layer-picture.XXXXXX")
    trap 'rm -rf "$tmp"' EXIT
    now >"$tmp/now"
    checked="now"
    if git cat-file -e "$BEFORE^{commit}" 2>/dev/null; then
      at "$BEFORE" >"$tmp/before"
      checked="now and before ($BEFORE)"
    fi
    status=0
    for name in now before; do
      [ -f "$tmp/$name" ] || continue
      if [ "$1" = --write ]; then
        put_picture "$name" "$tmp/$name"
      elif ! same_picture "$name" "$tmp/$name"; then
        status=1
      fi
    done
    [ $status = 0 ] || exit 1
    if [ "$1" = --write ]; then
      echo "layer-picture: $DOC: the pictures $checked written"
    else
      echo "layer-picture: $DOC: the pictures $checked are the ones src/layers.txt and the includes give" \
        "($(wc -l <"$tmp/now") lines now)"
    fi
    ;;
  *)
    echo "usage: bash scripts/layer-picture.sh [--at COMMIT | --write | --check | --planted]" >&2
    exit 2
    ;;
esac
