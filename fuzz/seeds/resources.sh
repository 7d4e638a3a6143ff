#!/bin/sh
# Seeds of the resource reader: every description of the cases that builds
# (each built in its case's directory, so the files its items name are
# there), the example's and the docs' descriptions, the description
# target's seeds of other layouts (with the structgen output they name),
# and the cases' other resource files (*.rsc among their files).  Files over 64 KiB are left
# out: the targets read inputs of a few KiB.
#   resources.sh SRC OUT [ZELRSC]      (ZELRSC: zelrsc on PATH by default)
set -e
src=$1
out=$2
zelrsc=${3:-zelrsc}
case "$zelrsc" in /*) ;; */*) zelrsc=$(pwd)/$zelrsc ;; esac
mkdir -p "$out"
out=$(cd "$out" && pwd)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
sh "$src/fuzz/seeds/extract-cases.sh" "$src" "$work/cases"
mkdir -p "$work/cases/docs"
cp "$src/examples/multibyte/tessel.desc" "$work/cases/docs/example.desc"
for doc in "$src"/docs/*.md "$src"/tools/*/README.md; do
  awk -v out="$work/cases/docs/$(basename "$(dirname "$doc")")-$(basename "$doc" .md)" '
    /^```desc$/ { n++; file = out "-" n ".desc"; printf "" > file; next }
    /^```/      { file = ""; next }
    file != ""  { print >> file }
  ' "$doc"
done
# The description target's inputs: the description, then its files after
# "--- file NAME" lines.
for seed in "$src"/fuzz/targets/rsrc-describe/seeds/datadef-*; do
  [ -f "$seed" ] || continue
  dir=$work/cases/$(basename "$seed")
  mkdir -p "$dir"
  awk -v dir="$dir" '
    BEGIN { file = dir "/seed.desc"; printf "" > file }
    /^--- file / { file = dir "/" $3; printf "" > file; next }
    { print >> file }
  ' "$seed"
done
keep() {
  [ -s "$1" ] && [ "$(wc -c < "$1")" -le 65536 ] || return 0
  cp "$1" "$out/rsc-$(cksum < "$1" | tr ' ' '-')"
}
find "$work/cases" -name '*.desc' | sort | while read -r desc; do
  rsc=$work/built.rsc
  rm -f "$rsc"
  (cd "$(dirname "$desc")" && "$zelrsc" build "$(basename "$desc")" -o "$rsc") >/dev/null 2>&1 && keep "$rsc"
done
find "$work/cases" -name '*.rsc' | while read -r f; do keep "$f"; done
