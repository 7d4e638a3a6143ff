#!/bin/sh
# Seeds of the description reader: every zelrsc build description (*.desc)
# of the cases.
#   descriptions.sh SRC OUT
set -e
src=$1
out=$2
mkdir -p "$out"
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
sh "$src/fuzz/seeds/extract-cases.sh" "$src" "$tmp/cases"
find "$tmp/cases" -type f -name '*.desc' |
  while read -r f; do
    sum=$(cksum < "$f" | tr ' ' '-')
    cp "$f" "$out/desc-$sum"
  done
