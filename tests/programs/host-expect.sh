#!/bin/sh
# Writes the expectation files of the ordinary-C test programs from the host C
# compiler's build of each (long kept at 32 bits by host_prelude.h):
#   tests/programs/host-expect.sh [program.zc...]     (default: all of them)
# Review the differences before committing them.
set -e
here=$(cd "$(dirname "$0")" && pwd)
cc=${CC:-gcc}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
[ $# -gt 0 ] || set -- "$here"/*.zc
for src in "$@"; do
  src=$(cd "$(dirname "$src")" && pwd)/$(basename "$src")
  base=${src%.zc}
  name=$(basename "$base")
  "$cc" -std=gnu89 -fwrapv -w -include "$here/host_prelude.h" -o "$work/$name" -x c "$src" -x none -lm
  input=/dev/null
  [ -f "$base.in" ] && input="$base.in"
  args=
  [ -f "$base.argv" ] && args=$(cat "$base.argv")
  status=0
  (cd "$work" && "./$name" $args < "$input" > "$base.out") || status=$?
  if [ "$status" -ne 0 ]; then echo "$status" > "$base.status"; else rm -f "$base.status"; fi
  echo "$name: status $status"
done
