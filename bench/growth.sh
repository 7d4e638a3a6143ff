#!/bin/sh
# How three costs of the front end grow with their input, for one or more
# builds side by side in one run, and tcc where it takes the same input:
#   sh bench/growth.sh [BIN_DIR...]        (default: build/release/bin)
#   BENCH_RUNS=3 sh bench/growth.sh ...    best of 3 (default 1)
# Each BIN_DIR holds zelcc and structgen.  The workloads, each at four sizes
# that double:
#   nest     N typedef'd structures, each holding the one before by value
#            (zelcc -c and structgen on the same header; tcc -c)
#   members  one structure of N members, each assigned once (zelcc -c; tcc -c)
#   include  a chain of N headers, each including the next, holding 24000
#            bytes of declarations between them: peak memory above that of
#            the same text in one header
# For each program and size the script prints the processor time (user and
# system, steadier than wall time on a shared machine) or the memory, and
# from the second size on the growth exponent log2(cost(2N) / cost(N)):
# about 1 for a linear cost, 2 for a quadratic one, 0 for one that does not
# grow.
set -e
root=$(cd "$(dirname "$0")/.." && pwd)
[ $# -gt 0 ] || set -- "$root/build/release/bin"
runs=${BENCH_RUNS:-1}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
g++ -O2 -o "$work/measure" "$root/bench/measure.cpp"
tcc=$(command -v tcc || true)

n=0
for dir in "$@"; do
  n=$((n + 1))
  echo "build $n: $(cd "$dir" && pwd)"
done

# best SECONDS_OR_KB_FIELD CMD...: the smallest of $runs measurements.
# Field 3 is processor seconds, field 2 peak memory in KB.
best() {
  field=$1; shift
  b=""
  i=0
  while [ $i -lt "$runs" ]; do
    v=$("$work/measure" - -- "$@" 2>/dev/null | awk -v f="$field" '{ print $f }') || true
    if [ -z "$b" ] || awk -v a="$v" -v b="$b" 'BEGIN { exit !(a < b) }'; then b=$v; fi
    i=$((i + 1))
  done
  echo "$b"
}

# The generators write $work/src/<workload>.<N>.{zc,zt,c}.
mkdir -p "$work/src"
gen_nest() {
  awk -v n="$1" 'BEGIN {
    print "typedef struct S0 { long a; } T0;"
    for (i = 1; i < n; i++) printf "typedef struct S%d { struct S%d m; long a; } T%d;\n", i, i - 1, i
  }' >"$work/src/nest.$1.zc"
  cp "$work/src/nest.$1.zc" "$work/src/nest.$1.zt"
  cp "$work/src/nest.$1.zc" "$work/src/nest.$1.c"
}
gen_members() {
  awk -v n="$1" 'BEGIN {
    print "struct Big {"
    for (i = 0; i < n; i++) printf "  long m%d;\n", i
    print "};"
    print "struct Big g;"
    for (i = 0; i < n; i++) {
      if (i % 1000 == 0) { if (i) print "}"; printf "void f%d(void) {\n", i / 1000 }
      printf "  g.m%d = %d;\n", i, i
    }
    print "}"
  }' >"$work/src/members.$1.zc"
  cp "$work/src/members.$1.zc" "$work/src/members.$1.c"
}
# N headers h0.h ... h(N-1).h in their own directory, the declarations
# spread evenly over them; top.zc includes h0.h.
gen_include() {
  d="$work/src/include.$1"
  mkdir -p "$d"
  awk -v n="$1" -v d="$d" 'BEGIN {
    total = 24000; per = int(total / 30 / n); if (per < 1) per = 1
    k = 0
    for (i = 0; i < n; i++) {
      f = d "/h" i ".h"
      if (i + 1 < n) printf "#include \"h%d.h\"\n", i + 1 > f
      for (j = 0; j < per; j++) printf "extern long value%06d;\n", k++ > f
      close(f)
    }
    print "#include \"h0.h\"" > (d "/top.zc")
  }'
}

# row LABEL COSTS...: the costs with the exponent against the row before.
prev=""
row() {
  label=$1; shift
  line=$(printf '%8s' "$label")
  i=0
  for v in "$@"; do
    i=$((i + 1))
    p=$(echo "$prev" | awk -v i="$i" '{ print $i }')
    e=$(awk -v a="$p" -v b="$v" 'BEGIN { if (a > 0 && b > 0) printf "x^%.2f", log(b / a) / log(2); else printf "" }')
    line="$line$(printf '  %10s %-7s' "$v" "$e")"
  done
  echo "$line"
  prev="$*"
}

header() {
  line=$(printf '%8s' N)
  for h in "$@"; do line="$line$(printf '  %-18s' "$h")"; done
  echo "$line"
}

# series TITLE SIZES HEADS MEASURE: the table of one workload; MEASURE SIZE
# prints the costs at one size, in the order of HEADS.
series() {
  echo
  echo "$1"
  header $3
  prev=""
  for size in $2; do row "$size" $($4 "$size"); done
}

nest_costs() {
  gen_nest "$1"
  for dir in $dirs; do
    best 3 "$dir/zelcc" -c "$work/src/nest.$1.zc" -o "$work/out.zo"
    best 3 "$dir/structgen" "$work/src/nest.$1.zt" -o "$work/out.r"
  done
  [ -z "$tcc" ] || best 3 "$tcc" -c "$work/src/nest.$1.c" -o "$work/out.o"
}
member_costs() {
  gen_members "$1"
  for dir in $dirs; do best 3 "$dir/zelcc" -c "$work/src/members.$1.zc" -o "$work/out.zo"; done
  [ -z "$tcc" ] || best 3 "$tcc" -c "$work/src/members.$1.c" -o "$work/out.o"
}
# The peak memory above that of the same text in one header.
include_costs() {
  gen_include "$1"
  i=0
  for dir in $dirs; do
    i=$((i + 1))
    b=$(echo "$base" | awk -v i="$i" '{ print $i }')
    kb=$(cd "$work/src/include.$1" && best 2 "$dir/zelcc" -c top.zc -o "$work/out.zo")
    awk -v a="$kb" -v b="$b" 'BEGIN { d = a - b; if (d < 1) d = 1; print d }'
  done
}

dirs=""
zelccs=""
both=""
n=0
for dir in "$@"; do
  n=$((n + 1))
  dirs="$dirs $dir"
  zelccs="$zelccs $n:zelcc"
  both="$both $n:zelcc $n:structgen"
done
peer=""
[ -z "$tcc" ] || peer=tcc

series "nest: N structures, each holding the one before by value (processor seconds)" \
  "${BENCH_NEST_SIZES:-2500 5000 10000 20000}" "$both $peer" nest_costs
series "members: one structure of N members, each assigned once (processor seconds)" \
  "${BENCH_MEMBER_SIZES:-4000 8000 16000 32000}" "$zelccs $peer" member_costs
gen_include 1
base=""
for dir in $dirs; do
  base="$base $(cd "$work/src/include.1" && best 2 "$dir/zelcc" -c top.zc -o "$work/out.zo")"
done
series "include: 24000 bytes in a chain of N headers (peak KB above one header's)" \
  "${BENCH_INCLUDE_SIZES:-100 200 400 800}" "$zelccs" include_costs
