#!/bin/sh
# Seeds of the source targets: the test programs, the examples, the
# headers, the benchmark sources and every source and header of the cases;
# with "desc", the zelrsc build descriptions (*.desc) of the cases, for the
# description reader.
#   sources.sh SRC OUT [desc]
set -e
src=$1
out=$2
mkdir -p "$out"
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
sh "$src/fuzz/seeds/extract-cases.sh" "$src" "$tmp/cases"
if [ "${3:-}" = desc ]; then
  find "$tmp/cases" -type f -name '*.desc'
else
  find "$src/tests/programs" "$src/examples" "$src/include" "$src/bench" "$tmp/cases" \
       -type f \( -name '*.zc' -o -name '*.h' \)
fi |
  while read -r f; do
    sum=$(cksum < "$f" | tr ' ' '-')
    cp "$f" "$out/src-$sum"
  done
