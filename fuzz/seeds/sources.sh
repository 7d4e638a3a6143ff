#!/bin/sh
# Seeds of the source targets: the test programs, the examples, the
# headers, the benchmark sources and every source and header of the cases.
#   sources.sh SRC OUT
set -e
src=$1
out=$2
mkdir -p "$out"
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
sh "$src/fuzz/seeds/extract-cases.sh" "$src" "$tmp/cases"
find "$src/tests/programs" "$src/examples" "$src/include" "$src/bench" "$tmp/cases" \
     -type f \( -name '*.zc' -o -name '*.h' \) |
  while read -r f; do
    sum=$(cksum < "$f" | tr ' ' '-')
    cp "$f" "$out/src-$sum"
  done
