#!/bin/sh
# Counts the instruction sequences zelrun executes most, from --trace runs of
# the workloads of bench/vm (at the small sizes of their tests) and of the
# test programs: the evidence for the sequences zelrun's translation fuses.
#   sh bench/vmprofile.sh [BUILD_DIR]       (default build/release)
# Prints the 25 most frequent sequences of 2, 3 and 4 instructions, with the
# share of all executed instructions that each accounts for.
set -e
cd "$(dirname "$0")/.."
root=$(pwd)
build=${1:-$root/build/release}
bin=$build/bin
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
for src in bench/vm/*.zc tests/programs/*.zc; do
  name=$(basename "$src" .zc)
  args=""
  [ -f "tests/programs/bench/$name.argv" ] && args=$(cat "tests/programs/bench/$name.argv")
  input=/dev/null
  [ -f "tests/programs/$name.in" ] && input="$root/tests/programs/$name.in"
  "$bin/zelcc" -c -i include -o "$work/$name.zo" "$src" >/dev/null 2>&1 || continue
  (cd "$work" && timeout 60 "$bin/zelrun" --trace "$name.zo" -- $args <"$input" 2>&1 >/dev/null |
    awk '{ print $2 }' >"$work/$name.trace") || true
done
cat "$work"/*.trace >"$work/all"
total=$(wc -l <"$work/all")
for n in 2 3 4; do
  echo "most frequent sequences of $n instructions ($total executed):"
  awk -v n=$n '{ w[NR % n] = $1; if (NR >= n) { s = ""; for (i = NR - n + 1; i <= NR; i++) s = s " " w[i % n]; c[s]++ } }
    END { for (s in c) print c[s], s }' "$work/all" | sort -rn | head -25 |
    awk -v t="$total" '{ printf "%10d %5.1f%% ", $1, 100 * $1 / t; for (i = 2; i <= NF; i++) printf " %s", $i; printf "\n" }'
done
