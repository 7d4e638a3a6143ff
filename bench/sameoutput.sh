#!/bin/sh
# Checks that a changed zelcc gives exactly what a reference zelcc gives:
# module bytes, -P text, messages and exit status, for every test program,
# every source file in the test cases, the example and generated bench
# sources, each compiled plain, with -g -gl, with -a and with -P; and, when
# both zelcc have a structgen beside them, what the two structgen write for
# every header (.h, .zt) among those files and two generated ones.
#   sh bench/sameoutput.sh REF_ZELCC NEW_ZELCC
# Prints each difference; exits 1 when there is one.
set -e
ref=$(realpath "$1"); new=$(realpath "$2")
root=$(cd "$(dirname "$0")/.." && pwd)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# Sources: programs and examples as they are; case files split into theirs.
mkdir -p "$work/src"
n=0
for f in "$root"/tests/programs/*.zc "$root"/tests/programs/*/*.zc "$root"/examples/*.zc; do
  n=$((n + 1)); d="$work/src/p$n"; mkdir -p "$d"; cp "$f" "$d/"
done
for f in "$root"/tests/cases/*/*.case; do
  n=$((n + 1)); d="$work/src/c$n"; mkdir -p "$d"
  awk -v dir="$d" '
    /^--- file / { out = dir "/" substr($0, 10); d = out; sub(/\/[^\/]*$/, "", d)
                   system("mkdir -p \"" d "\""); next }
    /^--- / { out = ""; next }
    out != "" { print > out }' "$f"
done
g++ -O2 -o "$work/gensource" "$root/bench/gensource.cpp"
for size in 3000 20000; do
  n=$((n + 1)); d="$work/src/b$n"; mkdir -p "$d"
  "$work/gensource" $size >"$d/bench$size.zc"
done

status=0
# A compiler that does not end (a fault one of the two may have) is stopped
# after a minute and shows as a difference of status.
limit=
command -v timeout >/dev/null 2>&1 && limit="timeout 60"
# one SOURCE OPTIONS...: compiles with both and compares everything.
one() {
  src=$1; shift
  dir=$(dirname "$src")
  for who in ref new; do
    eval "cc=\$$who"
    rm -rf "$work/$who"; mkdir -p "$work/$who"
    (cd "$dir" && $limit "$cc" -i "$root/include" "$@" -o "$work/$who/out" "$(basename "$src")" \
       >"$work/$who/stdout" 2>"$work/$who/stderr"; echo $? >"$work/$who/status") || true
  done
  if ! diff -r "$work/ref" "$work/new" >/dev/null; then
    echo "differs: $src $*"
    diff -r "$work/ref" "$work/new" | head -5
    status=1
  fi
}

count=0
for src in $(find "$work/src" -name '*.zc' -o -name '*.c' | sort); do
  one "$src" -c
  one "$src" -c -g -gl
  one "$src" -c -a
  one "$src" -P
  count=$((count + 1))
done
echo "sameoutput: $count sources compared, 4 ways each"

refsg=$(dirname "$ref")/structgen; newsg=$(dirname "$new")/structgen
if [ -x "$refsg" ] && [ -x "$newsg" ]; then
  ref=$refsg; new=$newsg
  for size in 2000 8000; do
    n=$((n + 1)); d="$work/src/g$n"; mkdir -p "$d"
    awk -v n=$size 'BEGIN {
      print "typedef struct S0 { long a; char c; } T0;"
      for (i = 1; i < n; i++)
        printf "typedef struct S%d { struct S%d m; short s[%d]; double d; } T%d;\n", i, i - 1, i % 3 + 1, i
      printf "publishStructures(S%d);\ncreateDataDef(S%d, 0x2A);\n", n - 1, n - 1
    }' >"$d/nest$size.zt"
  done
  cp "$root"/examples/*.h "$work/src/p1/" 2>/dev/null || true
  count=0
  for src in $(find "$work/src" -name '*.h' -o -name '*.zt' | sort); do
    one "$src"
    count=$((count + 1))
  done
  echo "sameoutput: $count headers compared through structgen"
fi
exit $status
