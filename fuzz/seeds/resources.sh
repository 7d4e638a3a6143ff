#!/bin/sh
# Seeds of the resource reader: every description of the resource cases
# (tests/cases/resource/*.case), built with zelrsc.
#   resources.sh SRC OUT [ZELRSC]      (ZELRSC: zelrsc on PATH by default)
set -e
src=$1
out=$2
zelrsc=${3:-zelrsc}
mkdir -p "$out"
out=$(cd "$out" && pwd)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
for case in "$src"/tests/cases/resource/*.case; do
  name=$(basename "$case" .case)
  dir="$work/$name"
  mkdir -p "$dir"
  # The files of the case, as the case runner writes them.
  awk -v dir="$dir" '
    /^--- file / { file = dir "/" $3; printf "" > file; next }
    /^--- /      { file = ""; next }
    file != ""   { print >> file }
  ' "$case"
  for desc in "$dir"/*.desc; do
    [ -f "$desc" ] || continue
    "$zelrsc" build "$desc" -o "$out/${name}_$(basename "$desc" .desc).rsc" 2>/dev/null || true
  done
done
