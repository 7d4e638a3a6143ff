#!/bin/sh
# Measures zelrun against Lua 5.4, LuaJIT's interpreter (luajit -joff) and
# native code compiled by tcc (the floor) on the workloads of bench/vm: each
# written as a ZEL program (NAME.zc) and a Lua program (NAME.lua) that print
# the same under both Lua implementations.
#   sh bench/vm.sh                     7 runs of each, pinned, median
#   BENCH_RUNS=1 sh bench/vm.sh        a quick check
#   BENCH_BUILD=/path/to/dir sh bench/vm.sh   another build directory (built
#                                      with the release preset's settings)
#   BENCH_PGO=1 sh bench/vm.sh         a profile-guided build (bench/pgo.sh)
#   BENCH_ONLY="fib qsort" sh bench/vm.sh     some of the workloads
#   BENCH_BEFORE=/other/build/bin sh bench/vm.sh   another zelrun (with its
#                                      zelcc) side by side: "before" and the
#                                      ratio of this one's time to it
# Builds zelcc and zelrun as users do (the release preset), installs what is
# missing of lua5.4, luajit and tcc, checks that every program of a
# workload prints the same, then runs them in turn (zelrun, lua5.4, luajit,
# native, again and again), pinned to one processor, and prints per
# workload the median processor time (user and system: steadier than the
# wall time on a loaded machine) of each, the ratios of zelrun's to the
# others', and the peak resident memory of zelrun and lua5.4; then the
# geometric means of the ratios and the largest.
set -e
cd "$(dirname "$0")/.."
root=$(pwd)
runs=${BENCH_RUNS:-7}

sh scripts/setup.sh default tool:lua5.4 tool:luajit tool:tcc

build=${BENCH_BUILD:-$root/build/bench}
mkdir -p "$build"
build=$(cd "$build" && pwd)
if [ -z "$BENCH_NO_BUILD" ]; then
  if [ -n "$BENCH_PGO" ]; then
    sh bench/pgo.sh "$build"
  else
    cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DZEL_BUILD_TESTS=OFF >/dev/null
    cmake --build "$build" -j8 --target zelcc zelrun >/dev/null
  fi
fi
bin=$build/bin
work=$build/bench-vm
mkdir -p "$work"
g++ -O2 -o "$work/measure" bench/measure.cpp
cd "$work"

pin=""
if command -v taskset >/dev/null 2>&1; then
  pin="taskset -c ${BENCH_CPU:-$(($(nproc) - 1))}"
fi

# median processor time, maximum memory
summarize() {
  cpu=$(sort -n -k3,3 "$1" | awk '{ t[NR] = $3 } END { n = NR; print (n % 2) ? t[(n + 1) / 2] : (t[n / 2] + t[n / 2 + 1]) / 2 }')
  mem=$(awk '$2 > m { m = $2 } END { print m }' "$1")
  printf "%.4f %d\n" "$cpu" "$mem"
}

all=$(cd "$root/bench/vm" && ls *.zc | sed 's/\.zc$//' | tr '\n' ' ')
names=${BENCH_ONLY:-$all}
for w in $names; do
  "$bin/zelcc" -c -i "$root/include" -o "$w.zo" "$root/bench/vm/$w.zc" >/dev/null
  cp "$root/bench/vm/$w.zc" "$w.c"
  tcc -w -include "$root/tests/programs/host_prelude.h" -o "$w.native" "$w.c" -lm
  "$bin/zelrun" "$w.zo" >"$w.zel.out"
  if [ -n "$BENCH_BEFORE" ]; then
    "$BENCH_BEFORE/zelcc" -c -i "$root/include" -o "$w.before.zo" "$root/bench/vm/$w.zc" >/dev/null
    "$BENCH_BEFORE/zelrun" "$w.before.zo" >"$w.before.out"
    cmp -s "$w.zel.out" "$w.before.out" || { echo "bench: $w prints differently under the other zelrun" >&2; exit 1; }
  fi
  for other in "lua5.4 $root/bench/vm/$w.lua" "luajit -joff $root/bench/vm/$w.lua" "./$w.native"; do
    $other >"$w.other.out"
    if ! cmp -s "$w.zel.out" "$w.other.out"; then
      echo "bench: $w prints differently under zelrun and $other:" >&2
      diff "$w.zel.out" "$w.other.out" >&2 || true
      exit 1
    fi
  done
done

echo "load before: $(uptime)"
echo "processor seconds (median of $runs); ratios are zelrun's time over the other's"
printf '%-9s %8s %8s %8s %8s %7s %7s %7s %9s %9s %6s %8s %7s\n' "workload" "zelrun" "lua5.4" "lj-joff" "tcc" \
  "/lua" "/lj" "/tcc" "zel KiB" "lua KiB" "mem x" "before" "/before"
rows=""
for w in $names; do
  rm -f "$w.zel.t" "$w.lua.t" "$w.lj.t" "$w.tcc.t" "$w.before.t"
  i=0
  while [ $i -lt "$runs" ]; do
    ./measure - -- $pin "$bin/zelrun" "$w.zo" >>"$w.zel.t"
    if [ -n "$BENCH_BEFORE" ]; then ./measure - -- $pin "$BENCH_BEFORE/zelrun" "$w.before.zo" >>"$w.before.t"; fi
    ./measure - -- $pin lua5.4 "$root/bench/vm/$w.lua" >>"$w.lua.t"
    ./measure - -- $pin luajit -joff "$root/bench/vm/$w.lua" >>"$w.lj.t"
    ./measure - -- $pin "./$w.native" >>"$w.tcc.t"
    i=$((i + 1))
  done
  if [ -n "$BENCH_BEFORE" ]; then before=$(summarize "$w.before.t" | cut -d' ' -f1); else before=0; fi
  set -- $(summarize "$w.zel.t") $(summarize "$w.lua.t") $(summarize "$w.lj.t") $(summarize "$w.tcc.t")
  row=$(awk -v z="$1" -v zm="$2" -v l="$3" -v lm="$4" -v j="$5" -v t="$7" -v b="$before" -v w="$w" 'BEGIN {
    if (t < 0.0005) t = 0.0005
    printf "%-9s %8.3f %8.3f %8.3f %8.3f %7.3f %7.3f %7.2f %9d %9d %6.2f", w, z, l, j, t, z / l, z / j, z / t, zm, lm, zm / lm
    if (b > 0) printf " %8.3f %7.3f", b, z / b }')
  echo "$row"
  rows="$rows$row
"
done
printf '%s' "$rows" | awk '{ n++; a += log($6); b += log($7); c += log($8); if (NF > 11) d += log($13)
    if ($7 > mj) { mj = $7; wj = $1 } if ($6 > ml) ml = $6; if ($11 > mm) mm = $11 }
  END { printf "%-9s %35s %7.3f %7.3f %7.2f", "geo. mean", "", exp(a / n), exp(b / n), exp(c / n)
        if (d != 0) printf " %35s %7.3f", "", exp(d / n)
        printf "\n"
        printf "largest: %.3f of lua5.4, %.3f of luajit -joff (%s), memory %.2f of lua5.4\n", ml, mj, wj, mm }'
echo "load after: $(uptime)"
