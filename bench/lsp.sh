#!/bin/sh
# Measures the language server zells against clangd (Debian's) on the same
# program written as C, and against a zelcc -c run of the file: diagnostics
# after an edit, completion and hover on a 10,000-line source with headers,
# and peak memory with 20 such files open.  One table, side by side.
#   sh bench/lsp.sh
#   BENCH_RUNS=20 BENCH_LINES=10000 BENCH_FILES=20 sh bench/lsp.sh
#   BENCH_BUILD=/path/to/build sh bench/lsp.sh      (programs of another build)
#   BENCH_PERF=1 sh bench/lsp.sh     (also where zells's time goes: perf's
#                                     top functions while it answers)
# Installs what it lacks (the build tools, clangd, node), builds the release
# configuration, and writes its sources to BUILD/lspbench.  The driver
# (bench/lsp/bench.js) speaks the protocol through bench/lsp/client.js.
set -e
cd "$(dirname "$0")/.."
root=$(pwd)
runs=${BENCH_RUNS:-10}
lines=${BENCH_LINES:-10000}
files=${BENCH_FILES:-20}

# The build tools, node and g++ for the default build; clangd is the peer.
sh scripts/setup.sh default tool:clangd

if [ -n "$BENCH_BUILD" ]; then
  build=$(cd "$BENCH_BUILD" && pwd)
else
  cmake --preset release >/dev/null
  cmake --build --preset release -j8 >/dev/null
  build=$root/build/release
fi
bin=$build/bin
[ -x "$bin/zells" ] || { echo "bench: $bin has no zells" >&2; exit 1; }
work=$build/lspbench
rm -rf "$work"
mkdir -p "$work"
g++ -O2 -o "$work/gensource" bench/gensource.cpp

# One program, as ZEL and as C: the functions are declared in units.h,
# which both files include with the library's stdio.h (the tool chain's
# for zelcc and zells, the system's for clangd).
cd "$work"
# (main returns int, as C asks; int is long in the dialect.)
./gensource "$lines" | sed 's/^long main()$/int main()/' >body.c
{
  echo '#ifndef UNITS_H'
  echo '#define UNITS_H'
  echo '#include <stdio.h>'
  grep '^long f[a-z0-9]*(long n, long m)$' body.c | sed 's/$/;/'
  echo '#endif'
} >units.h
{ echo '#include "units.h"'; cat body.c; } >bench0.c
i=0
while [ $i -lt "$files" ]; do
  [ $i = 0 ] || cp bench0.c "bench$i.c"
  cp bench0.c "bench$i.zc"
  i=$((i + 1))
done
rm body.c
# clangd's flags for the C files, as a C project gives them.
printf '%s\n' -xc -std=c99 >compile_flags.txt
perf=""
if [ -n "$BENCH_PERF" ]; then
  command -v perf >/dev/null 2>&1 || { echo "bench: BENCH_PERF needs perf" >&2; exit 1; }
  perf="--perf $work/zells.perf"
fi
node "$root/bench/lsp/bench.js" --work "$work" --zells "$bin/zells" --clangd "$(command -v clangd)" \
  --zelcc "$bin/zelcc" --include "$root/include" --runs "$runs" --files "$files" $perf
if [ -n "$perf" ]; then
  echo
  echo "zells, open, edits, completion and hover: the functions it spends its time in"
  perf report -i "$work/zells.perf" --no-children --sort sym --stdio 2>/dev/null | grep -E '^ +[0-9.]+%' | head -25
fi
