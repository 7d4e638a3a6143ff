#!/bin/sh
# Measures zelcc, zelcc -P and zelrun against their peers, side by side.
# (bench/vm.sh measures zelrun against Lua 5.4 on a suite of workloads.)
#   sh bench/run.sh                 sizes 10000 200000 1000000, 5 runs each
#   BENCH_SIZES="10000" BENCH_RUNS=1 sh bench/run.sh      (a quick check)
#   BENCH_BUILD=/path/to/dir sh bench/run.sh               (another build dir)
# Installs what it needs (the build tools, tcc, lua5.4, gcc), builds the
# release configuration, runs every tool in turn on the same inputs and
# prints, per size: median wall time, peak resident memory, the time per
# line, and the ratios of time and memory to each peer.
set -e
cd "$(dirname "$0")/.."
root=$(pwd)
sizes=${BENCH_SIZES:-"10000 200000 1000000"}
runs=${BENCH_RUNS:-5}

sh scripts/setup.sh default tool:tcc tool:lua5.4 tool:gcc

# The optimized build, profile-guided (bench/pgo.sh), in a directory of its
# own so that build/release stays a plain one.
build=${BENCH_BUILD:-$root/build/bench}
mkdir -p "$build"
build=$(cd "$build" && pwd)
sh bench/pgo.sh "$build"
bin=$build/bin
work=$build/bench
mkdir -p "$work"
g++ -O2 -o "$work/gensource" bench/gensource.cpp
g++ -O2 -o "$work/measure" bench/measure.cpp
cd "$work"

# The generated program means the same to every compiler: its exit status
# under zelrun is the one the gcc-built program gives.
./gensource 2000 >check.c
cp check.c check.zc
"$bin/zelcc" -c -o check.zo check.zc >/dev/null
gcc -w -o check.exe check.c
st_gcc=0; ./check.exe || st_gcc=$?
st_zel=0; "$bin/zelrun" check.zo || st_zel=$?
if [ "$st_gcc" != "$st_zel" ]; then
  echo "bench: the generated program exits with $st_zel under zelrun, $st_gcc built by gcc" >&2
  exit 1
fi

# median of the first column and maximum of the second over the runs
summarize() {
  sort -n | awk '{ t[NR] = $1; if ($2 > m) m = $2 } END {
    n = NR; if (n % 2) med = t[(n + 1) / 2]; else med = (t[n / 2] + t[n / 2 + 1]) / 2;
    printf "%.4f %d\n", med, m }'
}

# Every measured command runs on one processor (BENCH_CPU, by default the
# last one) when taskset is there: the tools meet the same caches and clock,
# and a run is not moved between processors half-way.
pin=""
if command -v taskset >/dev/null 2>&1; then
  pin="taskset -c ${BENCH_CPU:-$(($(nproc) - 1))}"
fi

# run NAME CMD... : appends one measurement (seconds, KiB) to NAME.times
run() {
  name=$1; shift
  ./measure - -- $pin "$@" >>"$name.times" 2>/dev/null || {
    echo "bench: '$*' failed:" >&2; ./measure - -- $pin "$@" >/dev/null; exit 1; }
}

# row LABEL NAME [PEER PEERLABEL]...: one line for NAME, then one per
# further peer; ratios are NAME's time and memory over the peer's.
row() {
  label=$1; name=$2; shift 2
  med=$(cut -d' ' -f1 "$name.sum"); peak=$(cut -d' ' -f2 "$name.sum")
  perline=$(awk -v a="$med" -v n="$lines" 'BEGIN { printf "%.3f", a * 1e6 / n }')
  if [ $# -eq 0 ]; then
    printf '%-20s %8d %9s %9s %8s\n' "$label" "$lines" "$med" "$peak" "$perline"
    return
  fi
  first=1
  while [ $# -ge 2 ]; do
    pmed=$(cut -d' ' -f1 "$1.sum"); ppeak=$(cut -d' ' -f2 "$1.sum")
    rt=$(awk -v a="$med" -v b="$pmed" 'BEGIN { printf "%.2f", (b > 0 ? a / b : 0) }')
    rm=$(awk -v a="$peak" -v b="$ppeak" 'BEGIN { printf "%.2f", (b > 0 ? a / b : 0) }')
    if [ $first = 1 ]; then
      printf '%-20s %8d %9s %9s %8s %7s %7s  %s\n' "$label" "$lines" "$med" "$peak" "$perline" "$rt" "$rm" "$2"
    else
      printf '%-20s %8s %9s %9s %8s %7s %7s  %s\n' "" "" "" "" "" "$rt" "$rm" "$2"
    fi
    first=0
    shift 2
  done
}

printf '%-20s %8s %9s %9s %8s %7s %7s  %s\n' "tool" "lines" "median s" "peak KiB" "us/line" "time x" "mem x" "peer"
growth=""
for size in $sizes; do
  ./gensource "$size" >"bench$size.c"
  cp "bench$size.c" "bench$size.zc"
  lines=$(wc -l <"bench$size.c")
  rm -f ./*.times
  i=0
  while [ $i -lt "$runs" ]; do
    run zelcc "$bin/zelcc" -c -o out.zo "bench$size.zc"
    run tcc_c tcc -c -o out.o "bench$size.c"
    run gcc_syntax gcc -fsyntax-only "bench$size.c"
    run zelcc_P "$bin/zelcc" -P "bench$size.zc"
    run tcc_E tcc -E "bench$size.c"
    run gcc_E gcc -E "bench$size.c"
    i=$((i + 1))
  done
  for t in zelcc tcc_c gcc_syntax zelcc_P tcc_E gcc_E; do
    summarize <"$t.times" >"$t.sum"
  done
  row "zelcc -c" zelcc tcc_c "tcc -c" gcc_syntax "gcc -fsyntax-only"
  row "tcc -c" tcc_c
  row "gcc -fsyntax-only" gcc_syntax
  row "zelcc -P" zelcc_P tcc_E "tcc -E" gcc_E "gcc -E"
  row "tcc -E" tcc_E
  row "gcc -E" gcc_E
  growth="$growth $lines:$(cut -d' ' -f1 zelcc.sum):$(cut -d' ' -f1 zelcc_P.sum)"
done

# Time per line of each size over that of the smallest: linear growth
# keeps these near 1.
echo
printf '%-20s %8s %9s %9s\n' "per-line growth" "lines" "zelcc -c" "zelcc -P"
base=""
for g in $growth; do
  set -- $(echo "$g" | tr ':' ' ')
  if [ -z "$base" ]; then base="$1 $2 $3"; fi
  set -- $1 $2 $3 $base
  awk -v n="$1" -v c="$2" -v p="$3" -v n0="$4" -v c0="$5" -v p0="$6" 'BEGIN {
    printf "%-20s %8d %9.2f %9.2f\n", "", n, (c / n) / (c0 / n0), (p / n) / (p0 / n0) }'
done

# zelrun on fib(32) against Lua running the same algorithm.
echo
"$bin/zelcc" -c -o fib.zo "$root/bench/fib.zc" >/dev/null
rm -f ./*.times
i=0
while [ $i -lt "$runs" ]; do
  ./measure - -- $pin "$bin/zelrun" fib.zo >>zelrun.times || true
  ./measure - -- $pin lua5.4 "$root/bench/fib.lua" >>lua.times || true
  i=$((i + 1))
done
summarize <zelrun.times >zelrun.sum
summarize <lua.times >lua.sum
lines=1
printf '%-20s %8s %9s %9s %8s %7s %7s  %s\n' "tool" "" "median s" "peak KiB" "" "time x" "mem x" "peer"
set -- $(cat zelrun.sum) $(cat lua.sum)
awk -v a="$1" -v m="$2" -v b="$3" -v n="$4" 'BEGIN {
  printf "%-20s %8s %9s %9s %8s %7.2f %7.2f  %s\n", "zelrun fib(32)", "", a, m, "", (b > 0 ? a / b : 0), (n > 0 ? m / n : 0), "lua5.4"
  printf "%-20s %8s %9s %9s\n", "lua5.4 fib(32)", "", b, n }'
