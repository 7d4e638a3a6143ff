#!/bin/sh
# Seeds of the module targets: every test program and every case source
# that compiles, once plainly and once with -g -gl; the sources of one case
# also as one input holding all of its modules (the harnesses split it).
#   modules.sh SRC OUT ZELCC
set -e
src=$1
out=$2
zelcc=$3
mkdir -p "$out"
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
sh "$src/fuzz/seeds/extract-cases.sh" "$src" "$tmp/cases"
keep() {
  sum=$(cksum < "$1" | tr ' ' '-')
  cp "$1" "$out/mod-$sum"
}
compileAll() {  # dir, option words: compiles each .zc of dir, keeps each module
  dir=$1
  shift
  : > "$dir/all.zo.part"
  for f in "$dir"/*.zc; do
    [ -f "$f" ] || continue
    m=${f%.zc}.zo
    if (cd "$dir" && "$zelcc" "$@" -c -i "$src/include" -o "$m" "$f") > /dev/null 2>&1 && [ -s "$m" ]; then
      keep "$m"
      cat "$m" >> "$dir/all.zo.part"
      rm -f "$m"
    fi
  done
  if [ "$(ls "$dir"/*.zc 2>/dev/null | wc -l)" -gt 1 ] && [ -s "$dir/all.zo.part" ]; then keep "$dir/all.zo.part"; fi
  rm -f "$dir/all.zo.part"
}
mkdir -p "$tmp/programs"
find "$src/tests/programs" "$src/examples" -name '*.zc' | while read -r f; do
  d="$tmp/programs/$(basename "$f" .zc)"
  mkdir -p "$d"
  cp "$f" "$d/"
done
# The directories in as many groups as there are processors, compiled side
# by side (each seed is kept under its own checksum name).
groups=$(nproc 2>/dev/null || echo 1)
i=0
for d in "$tmp"/programs/* "$tmp"/cases/*; do
  [ -d "$d" ] || continue
  echo "$d" >>"$tmp/group.$((i % groups))"
  i=$((i + 1))
done
for g in "$tmp"/group.*; do
  [ -f "$g" ] || continue
  while read -r d; do
    compileAll "$d"
    compileAll "$d" -g -gl
  done <"$g" &
done
wait
