#!/bin/sh
# Builds zelcc and zelrun optimized with a profile of their own runs:
#   sh bench/pgo.sh BUILD_DIR
# An instrumented build runs a training set (the test programs, the example
# and, with python3 at hand, random programs from the differential test's
# generator: ordinary code, not the benchmark's sources), then the same
# directory is built again with the profile it recorded.
set -e
cd "$(dirname "$0")/.."
root=$(pwd)
build=$1
[ -n "$build" ] || { echo "usage: sh bench/pgo.sh BUILD_DIR" >&2; exit 2; }
mkdir -p "$build"
build=$(cd "$build" && pwd)

cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DZEL_PROFILE=generate >/dev/null
rm -rf "$build/profile"
cmake --build "$build" --target zelcc zelrun >/dev/null

train=$build/training
rm -rf "$train"; mkdir -p "$train"
n=0
for f in tests/programs/*.zc tests/programs/zel/*.zc examples/*.zc bench/fib.zc; do
  n=$((n + 1)); cp "$f" "$train/p$n.zc"
done
if command -v python3 >/dev/null 2>&1; then
  i=1
  while [ $i -le 60 ]; do
    python3 tests/programs/gen/gen.py $i >"$train/g$i.zc"
    python3 tests/programs/gen/gen.py $((i + 1000)) v2 >"$train/h$i.zc"
    python3 tests/programs/gen/gen.py $((i + 2000)) v3 >"$train/k$i.zc"
    i=$((i + 1))
  done
fi
cd "$train"
for f in *.zc; do
  m=${f%.zc}
  "$build/bin/zelcc" -i "$root/include" -P "$f" >/dev/null 2>&1 || true
  "$build/bin/zelcc" -i "$root/include" -c -g -gl -o "$m.g.zo" "$f" >/dev/null 2>&1 || true
  if "$build/bin/zelcc" -i "$root/include" -c -o "$m.zo" "$f" >/dev/null 2>&1; then
    timeout 20 "$build/bin/zelrun" "$m.zo" </dev/null >/dev/null 2>&1 || true
  fi
done
cd "$root"
if ! ls "$build/profile" | grep -q zelfront; then
  echo "bench/pgo.sh: the training run recorded no profile" >&2
  exit 1
fi

cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DZEL_PROFILE=use >/dev/null
cmake --build "$build" --target zelcc zelrun >/dev/null
