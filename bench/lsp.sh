#!/bin/sh
# The language server against clangd, side by side on the same program:
# a generated source of about 10,000 lines with a header, as ZEL for zells
# and as C for clangd.  Diagnostics after an edit (change notification to
# published diagnostics, debounce included), completion after p-> and hover,
# memory with 20 files of that size open; and zelcc -c on the same file.
#   sh bench/lsp.sh                  (BENCH_RUNS=9 by default)
#   BENCH_BUILD=/path/to/build sh bench/lsp.sh
set -e
cd "$(dirname "$0")/.."
root=$(pwd)
runs=${BENCH_RUNS:-9}
sh scripts/setup.sh
need=""
command -v clangd >/dev/null 2>&1 || need="$need clangd"
command -v node >/dev/null 2>&1 || need="$need nodejs npm"
if [ -n "$need" ]; then
  if [ "$(id -u)" = 0 ]; then SUDO=; else SUDO=sudo; fi
  $SUDO apt-get update -qq
  $SUDO apt-get install -y -qq $need >/dev/null
fi
build=${BENCH_BUILD:-$root/build/release}
if [ -z "$BENCH_BUILD" ]; then
  cmake --preset release >/dev/null
  cmake --build --preset release -j8 --target zelcc zells >/dev/null
fi
bin=$build/bin
(cd bench/lsp && { [ -d node_modules/vscode-jsonrpc ] || npm ci --no-audit --no-fund >/dev/null; })
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
g++ -O2 -o "$work/gensource" bench/gensource.cpp
g++ -O2 -o "$work/measure" bench/measure.cpp
for lang in zel c; do mkdir -p "$work/$lang"; done
# The header: structures, typedefs, macros and prototypes the source uses.
{
  echo '#define LIMIT 64'
  echo '#define SCALE(x) ((x) * 3)'
  i=0
  while [ $i -lt 40 ]; do
    echo "struct rec$i { long a; long b; char *name; long tab[4]; };"
    echo "typedef struct rec$i Rec$i;"
    echo "long use$i(Rec$i *p);"
    i=$((i + 1))
  done
} >"$work/defs.h"
{
  echo '#include "defs.h"'
  "$work/gensource" 9900
  echo 'long use0(Rec0 *p)'
  echo '{'
  echo '    return p->a + SCALE(LIMIT);'
  echo '}'
} >"$work/main.src"
cp "$work/defs.h" "$work/zel/defs.h"; cp "$work/main.src" "$work/zel/main.zc"
cp "$work/defs.h" "$work/c/defs.h"; cp "$work/main.src" "$work/c/main.c"
lines=$(cat "$work/main.src" "$work/defs.h" | wc -l)

# zelcc -c on the same file, median of the runs.
i=0; : >"$work/zelcc.times"
while [ $i -lt "$runs" ]; do
  (cd "$work/zel" && "$work/measure" - -- "$bin/zelcc" -c -o out.zo main.zc >>"$work/zelcc.times" 2>/dev/null)
  i=$((i + 1))
done
zelcc_ms=$(sort -n "$work/zelcc.times" | awk '{ t[NR] = $1 } END { printf "%.1f", t[int((NR + 1) / 2)] * 1000 }')

zells=$(BENCH_RUNS=$runs node bench/lsp/bench.js "$bin/zells" "$work/zel" main.zc 20)
clangd=$(BENCH_RUNS=$runs node bench/lsp/bench.js "$(command -v clangd)" "$work/c" main.c 20)
field() { echo "$1" | sed -n "s/.*\"$2\":\([0-9.]*\).*/\1/p"; }
ratio() { awk -v a="$1" -v b="$2" 'BEGIN { printf "%.3f", (b > 0 ? a / b : 0) }'; }
echo "source: $lines lines (main file and header); $runs runs, medians"
printf '%-34s %12s %12s %9s %s\n' "measure" "zells" "clangd" "ratio" "goal"
for m in edit completion hover; do
  z=$(field "$zells" $m); c=$(field "$clangd" $m)
  goal="<= 0.100"
  printf '%-34s %10.1fms %10.1fms %9s %s\n' "$m" "$z" "$c" "$(ratio "$z" "$c")" "$goal"
done
z=$(field "$zells" memory); c=$(field "$clangd" memory)
printf '%-34s %10dKiB %10dKiB %9s %s\n' "memory, 20 files open" "$z" "$c" "$(ratio "$z" "$c")" "<= 0.500"
z=$(field "$zells" edit)
printf '%-34s %10.1fms %10.1fms %9s %s\n' "diagnostics after edit / zelcc -c" "$z" "$zelcc_ms" "$(ratio "$z" "$zelcc_ms")" "<= 1.500"
printf '%-34s %12s %12s\n' "completion items after p->" "$(field "$zells" items)" "$(field "$clangd" items)"
