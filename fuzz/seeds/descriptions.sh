#!/bin/sh
# Seeds of the description reader: every zelrsc build description (*.desc)
# of the cases, each followed by the files of its case that its `file` and
# `datadef` items name, as "--- file NAME" parts (the input format of
# fuzz/targets/rsrc-describe/harness.cpp).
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
    dir=$(dirname "$f")
    cp "$f" "$tmp/seed"
    sed -n 's/.*\(file\|datadef\) *"\([^"/]*\)".*/\2/p' "$f" | sort -u | while read -r name; do
      if [ -n "$name" ] && [ -f "$dir/$name" ]; then
        printf '\n--- file %s\n' "$name" >> "$tmp/seed"
        cat "$dir/$name" >> "$tmp/seed"
      fi
    done
    sum=$(cksum < "$tmp/seed" | tr ' ' '-')
    cp "$tmp/seed" "$out/desc-$sum"
  done
