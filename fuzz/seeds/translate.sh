#!/bin/sh
# Seeds of the zelcc-translate target (the input format is in its
# harness.cpp): the sources of the cases that use #pragma translate, with
# the name they give rewritten to xlt.rsc, each with every translation file
# the cases' descriptions make; multi-byte sources with every configuration
# they make (and the example's); and the two together.
#   translate.sh SRC OUT ZELRSC
set -e
src=$1
out=$2
zelrsc=$3
case "$zelrsc" in /*) ;; */*) zelrsc=$(pwd)/$zelrsc ;; esac
mkdir -p "$out"
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
sh "$src/fuzz/seeds/extract-cases.sh" "$src" "$tmp/cases"
mkdir -p "$tmp/tables" "$tmp/configs" "$tmp/sources"
cp "$src/examples/multibyte/tessel.desc" "$tmp/cases/example.desc" 2>/dev/null || true
# Every description the cases hold, built where it lies (a `file` names a
# file beside it); the files with a 'CXlt' or an 'rtCf' resource are kept.
find "$tmp/cases" -name '*.desc' | sort | while read -r desc; do
  rsc=${desc%.desc}.rsc
  (cd "$(dirname "$desc")" && "$zelrsc" build "$(basename "$desc")" -o "$rsc") >/dev/null 2>&1 || continue
  listing=$("$zelrsc" list "$rsc" 2>/dev/null) || continue
  sum=$(cksum < "$rsc" | tr ' ' '-')
  case "$listing" in *"'CXlt'"*) cp "$rsc" "$tmp/tables/$sum" ;; esac
  case "$listing" in *"'rtCf'"*) cp "$rsc" "$tmp/configs/$sum" ;; esac
done
# The sources that translate, naming the harness's file.
grep -rl '#pragma translate' "$tmp/cases" --include='*.zc' 2>/dev/null | sort | while read -r f; do
  sed 's/#pragma translate "[^"]*"/#pragma translate "xlt.rsc"/' "$f" > "$tmp/sources/tr-$(cksum < "$f" | tr ' ' '-')"
done
# Multi-byte sources: the example's labels, and lead bytes before a
# backslash and before a quote in the uses of a string constant.
cp "$src/examples/multibyte/labels.zc" "$tmp/sources/mb-labels"
printf 'extern void g(char *);\nchar q[] = "\201"x";\nchar *p = "\201\\n";\nlong n = sizeof("\201\\n");\nvoid f() { g("\201\\n"); }\n' \
  > "$tmp/sources/mb-quote"

seed() {  # source, translation file or "", tessel.rsc or ""
  {
    cat "$1"
    if [ -n "$2" ]; then printf '\n--- translate\n'; cat "$2"; fi
    if [ -n "$3" ]; then printf '\n--- tessel\n'; cat "$3"; fi
  } > "$tmp/seed"
  cp "$tmp/seed" "$out/xlt-$(cksum < "$tmp/seed" | tr ' ' '-')"
}
first_config=$(ls "$tmp"/configs/* 2>/dev/null | head -n 1)
for s in "$tmp"/sources/tr-*; do
  [ -f "$s" ] || continue
  seed "$s" "" ""
  for t in "$tmp"/tables/*; do
    [ -f "$t" ] || continue
    seed "$s" "$t" ""
    [ -n "$first_config" ] && seed "$s" "$t" "$first_config"
  done
done
for s in "$tmp"/sources/mb-*; do
  seed "$s" "" ""
  for c in "$tmp"/configs/*; do
    [ -f "$c" ] || continue
    seed "$s" "" "$c"
  done
done
