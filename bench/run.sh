#!/bin/sh
# Measures zelcc, zelcc -P and zelrun against their peers, side by side.
#   sh bench/run.sh                 sizes 10000 200000 1000000, 5 runs each
#   BENCH_SIZES="10000" BENCH_RUNS=3 sh bench/run.sh
# Prints a table of median wall time, peak resident memory, the ratio to each
# peer, and the time per line at each size.
set -e
cd "$(dirname "$0")/.."
root=$(pwd)
sizes=${BENCH_SIZES:-"10000 200000 1000000"}
runs=${BENCH_RUNS:-5}

sh scripts/setup.sh
missing=""
command -v tcc >/dev/null 2>&1 || missing="$missing tcc"
command -v lua5.4 >/dev/null 2>&1 || missing="$missing lua5.4"
command -v gcc >/dev/null 2>&1 || missing="$missing gcc"
if [ -n "$missing" ]; then
  if [ "$(id -u)" = 0 ]; then SUDO=; else SUDO=sudo; fi
  $SUDO apt-get update -qq
  $SUDO apt-get install -y -qq $missing >/dev/null
fi

cmake --preset release >/dev/null
cmake --build --preset release >/dev/null
bin=$root/build/release/bin
work=$root/build/release/bench
mkdir -p "$work"
g++ -O2 -o "$work/gensource" bench/gensource.cpp
g++ -O2 -o "$work/measure" bench/measure.cpp
cd "$work"

# median of the first column / max of the second over the runs
summarize() {
  sort -n | awk '{ t[NR] = $1; if ($2 > m) m = $2 } END {
    n = NR; if (n % 2) med = t[(n + 1) / 2]; else med = (t[n / 2] + t[n / 2 + 1]) / 2;
    printf "%.4f %d\n", med, m }'
}

# run NAME OUT CMD... : appends one measurement to NAME.times
run() {
  name=$1; out=$2; shift 2
  ./measure "$out" -- "$@" >>"$name.times" 2>/dev/null || {
    echo "bench: '$*' failed" >&2; ./measure "$out" -- "$@" >/dev/null; exit 1; }
}

printf '%-22s %9s %10s %10s %10s %12s\n' "tool" "lines" "median s" "peak KiB" "ratio" "us/line"
for size in $sizes; do
  src=bench$size.c
  ./gensource "$size" >"$src"
  cp "$src" "bench$size.zc"
  lines=$(wc -l <"$src")
  rm -f *.times
  i=0
  while [ $i -lt "$runs" ]; do
    run zelcc - "$bin/zelcc" -c -o out.zo "bench$size.zc"
    run tcc_c - tcc -c -o out.o "$src"
    run gcc_syntax - gcc -fsyntax-only "$src"
    run zelcc_P - "$bin/zelcc" -P "bench$size.zc"
    run tcc_E - tcc -E "$src"
    run gcc_E - gcc -E "$src"
    i=$((i + 1))
  done
  for t in zelcc tcc_c gcc_syntax zelcc_P tcc_E gcc_E; do
    summarize <"$t.times" >"$t.sum"
  done
  row() {
    set -- $(cat "$1.sum") "$1" "$2"
    med=$1; peak=$2; name=$3; peer=$4
    ratio="-"
    if [ -n "$peer" ]; then
      ratio=$(awk -v a="$med" -v b="$(cut -d' ' -f1 "$peer.sum")" 'BEGIN { printf "%.2f", (b > 0 ? a / b : 0) }')
      ratio="$ratio/$peer"
    fi
    perline=$(awk -v a="$med" -v n="$lines" 'BEGIN { printf "%.3f", a * 1e6 / n }')
    printf '%-22s %9d %10s %10s %10s %12s\n' "$name" "$lines" "$med" "$peak" "$ratio" "$perline"
  }
  row zelcc tcc_c
  awk -v a="$(cut -d' ' -f1 zelcc.sum)" -v b="$(cut -d' ' -f1 gcc_syntax.sum)" \
    'BEGIN { printf "%-22s %9s %10s %10s %10.2f/gcc_syntax\n", "", "", "", "", (b > 0 ? a / b : 0) }'
  row tcc_c
  row gcc_syntax
  row zelcc_P tcc_E
  awk -v a="$(cut -d' ' -f1 zelcc_P.sum)" -v b="$(cut -d' ' -f1 gcc_E.sum)" \
    'BEGIN { printf "%-22s %9s %10s %10s %10.2f/gcc_E\n", "", "", "", "", (b > 0 ? a / b : 0) }'
  row tcc_E
  row gcc_E
done

# zelrun on fib(32) against Lua running the same algorithm.
"$bin/zelcc" -c -o fib.zo "$root/bench/fib.zc" >/dev/null
rm -f *.times
i=0
while [ $i -lt "$runs" ]; do
  ./measure - -- "$bin/zelrun" fib.zo >>zelrun.times || true
  ./measure - -- lua5.4 "$root/bench/fib.lua" >>lua.times || true
  i=$((i + 1))
done
summarize <zelrun.times >zelrun.sum
summarize <lua.times >lua.sum
set -- $(cat zelrun.sum) $(cat lua.sum)
ratio=$(awk -v a="$1" -v b="$3" 'BEGIN { printf "%.2f", (b > 0 ? a / b : 0) }')
printf '%-22s %9s %10s %10s %10s\n' "zelrun fib(32)" "-" "$1" "$2" "$ratio/lua"
printf '%-22s %9s %10s %10s %10s\n' "lua5.4 fib(32)" "-" "$3" "$4" "-"
