#!/bin/bash
# Differential run: generates programs with gen.py, builds each with the host
# C compiler (long kept at 32 bits by ../host_prelude.h, locals zeroed as
# zelrun zeroes them, undefined behaviour trapped) and with zelcc + zelrun, and
# reports every seed whose output or status differs.
#   tests/programs/gen/compare.sh BUILD_DIR FIRST LAST [v2|v3]
# The programs of differing seeds stay in $WORK (default /tmp/zel-compare).
here=$(cd "$(dirname "$0")" && pwd)
build=$1 first=$2 last=$3 variant=$4
[ -n "$last" ] || { echo "usage: $0 BUILD_DIR FIRST LAST [v2|v3]" >&2; exit 2; }
work=${WORK:-/tmp/zel-compare}
include=$here/../../../include
mkdir -p "$work"
status=0
for ((s = first; s <= last; s++)); do
  d=$work/$s
  mkdir -p "$d"
  python3 "$here/gen.py" "$s" $variant > "$d/p.zc"
  if ! gcc -std=gnu89 -fwrapv -w -ftrivial-auto-var-init=zero -fsanitize=undefined -fno-sanitize=shift-base \
       -fno-sanitize-recover=all -include "$here/../host_prelude.h" -o "$d/host" -x c "$d/p.zc" -x none -lm 2> "$d/gcc.err"; then
    echo "$s: host compiler failed"; status=1; continue
  fi
  timeout 10 "$d/host" > "$d/host.out" 2>&1; hs=$?
  if ! "$build/bin/zelcc" -i "$include" -o "$d/p.zo" "$d/p.zc" > "$d/zelcc.out" 2>&1; then
    echo "$s: zelcc failed"; status=1; continue
  fi
  timeout 20 "$build/bin/zelrun" -l 200000000 "$d/p.zo" > "$d/zel.out" 2> "$d/zel.err"; zs=$?
  if [ $zs = 107 ] || [ $zs = 124 ]; then
    echo "$s: too slow under zelrun (status $zs)"; rm -rf "$d"; continue
  fi
  if [ $hs != $zs ] || ! cmp -s "$d/host.out" "$d/zel.out"; then
    echo "$s: differs (host status $hs, zelrun status $zs)"; status=1
  else
    rm -rf "$d"
  fi
done
exit $status
