#!/bin/sh
# Measures zelrun against Lua 5.4 on the workloads of bench/vm: each written
# as a ZEL program (NAME.zc) and a Lua program (NAME.lua) that print the same.
#   sh bench/vm.sh                     5 runs of each, pinned, median
#   BENCH_RUNS=1 sh bench/vm.sh        a quick check
#   BENCH_BUILD=/path/to/dir sh bench/vm.sh   another build directory
#   BENCH_ONLY="fib qsort" sh bench/vm.sh     some of the workloads
# Builds zelcc and zelrun as bench/run.sh does (profile-guided, bench/pgo.sh),
# checks that both programs of a workload print the same, then prints per
# workload the median wall time, the median processor time (user and
# system: steadier than the wall time on a loaded machine) and the peak
# resident memory of each, the ratios zelrun / lua5.4, and the geometric
# means of the time ratios.  The runs alternate between the two.
set -e
cd "$(dirname "$0")/.."
root=$(pwd)
runs=${BENCH_RUNS:-5}

sh scripts/setup.sh
if ! command -v lua5.4 >/dev/null 2>&1; then
  if [ "$(id -u)" = 0 ]; then SUDO=; else SUDO=sudo; fi
  $SUDO apt-get update -qq
  $SUDO apt-get install -y -qq lua5.4 >/dev/null
fi

build=${BENCH_BUILD:-$root/build/bench}
mkdir -p "$build"
build=$(cd "$build" && pwd)
if [ -z "$BENCH_NO_BUILD" ]; then sh bench/pgo.sh "$build"; fi
bin=$build/bin
work=$build/bench-vm
mkdir -p "$work"
g++ -O2 -o "$work/measure" bench/measure.cpp
cd "$work"

pin=""
if command -v taskset >/dev/null 2>&1; then
  pin="taskset -c ${BENCH_CPU:-$(($(nproc) - 1))}"
fi

# median wall time, maximum memory, median processor time
summarize() {
  awk '{ print $1, $2, $3 }' >summ.in
  wall=$(sort -n -k1,1 summ.in | awk '{ t[NR] = $1 } END { n = NR; print (n % 2) ? t[(n + 1) / 2] : (t[n / 2] + t[n / 2 + 1]) / 2 }')
  cpu=$(sort -n -k3,3 summ.in | awk '{ t[NR] = $3 } END { n = NR; print (n % 2) ? t[(n + 1) / 2] : (t[n / 2] + t[n / 2 + 1]) / 2 }')
  mem=$(awk '$2 > m { m = $2 } END { print m }' summ.in)
  printf "%.4f %d %.4f\n" "$wall" "$mem" "$cpu"
}

names=${BENCH_ONLY:-"fib sieve matmul strings bintrees qsort dispatch"}
for w in $names; do
  "$bin/zelcc" -c -i "$root/include" -o "$w.zo" "$root/bench/vm/$w.zc" >/dev/null
  "$bin/zelrun" "$w.zo" >"$w.zel.out"
  lua5.4 "$root/bench/vm/$w.lua" >"$w.lua.out"
  if ! cmp -s "$w.zel.out" "$w.lua.out"; then
    echo "bench: $w prints differently under zelrun and lua5.4:" >&2
    diff "$w.zel.out" "$w.lua.out" >&2 || true
    exit 1
  fi
done

echo "load before: $(uptime)"
printf '%-10s %9s %9s %7s %9s %9s %7s %10s %9s %7s\n' "workload" "zelrun s" "lua s" "time x" \
  "zelrun cpu" "lua cpu" "cpu x" "zelrun KiB" "lua KiB" "mem x"
ratios=""
cratios=""
for w in $names; do
  rm -f "$w.zel.times" "$w.lua.times"
  i=0
  while [ $i -lt "$runs" ]; do
    ./measure - -- $pin "$bin/zelrun" "$w.zo" >>"$w.zel.times"
    ./measure - -- $pin lua5.4 "$root/bench/vm/$w.lua" >>"$w.lua.times"
    i=$((i + 1))
  done
  set -- $(summarize <"$w.zel.times") $(summarize <"$w.lua.times")
  r=$(awk -v a="$1" -v b="$4" 'BEGIN { printf "%.3f", a / b }')
  rc=$(awk -v a="$3" -v b="$6" 'BEGIN { printf "%.3f", a / b }')
  rm_=$(awk -v a="$2" -v b="$5" 'BEGIN { printf "%.2f", a / b }')
  printf '%-10s %9s %9s %7s %9s %9s %7s %10s %9s %7s\n' "$w" "$1" "$4" "$r" "$3" "$6" "$rc" "$2" "$5" "$rm_"
  ratios="$ratios $r"
  cratios="$cratios $rc"
done
echo "$ratios" "|" "$cratios" | awk '{ s = 0; m = 0; n = 0; for (i = 1; $i != "|"; i++) { s += log($i); n++; if ($i > m) m = $i }
  c = 0; cm = 0; for (i++; i <= NF; i++) { c += log($i); if ($i > cm) cm = $i }
  printf "%-10s %19s %7.3f %19s %7.3f   (largest: time %.3f, cpu %.3f)\n", "geo. mean", "", exp(s / n), "", exp(c / n), m, cm }'
echo "load after: $(uptime)"
