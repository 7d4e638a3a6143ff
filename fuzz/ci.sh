#!/bin/sh
# CI's short fuzz runs: every target for FUZZ_CI_MINUTES (default 1) on its
# seeds, its kept corpus and its regression inputs, all at once by default
# (FUZZ_CI_PARALLEL at a time): each run lasts its minutes of wall time
# however many share the processors, so one wave is the shortest CI.  A
# regression input that fails again, or a crash or hang found now, fails CI;
# first each target is sent the deadly signals (fuzz/signals.sh).
#   sh fuzz/ci.sh
set -e
cd "$(dirname "$0")/.."
minutes=${FUZZ_CI_MINUTES:-1}
parallel=${FUZZ_CI_PARALLEL:-32}
sh fuzz/setup.sh libfuzzer
cmake --preset fuzz >/dev/null
# The fuzz targets and the zelcc and zelrsc their seeds are made with: not
# the tests.
targets="zelcc zelrsc"
for target in $(sh fuzz/run.sh --list); do targets="$targets fuzz-$target"; done
cmake --build --preset fuzz --target $targets
# Every target must leave a deadly signal to the sanitizer, or the runs
# below would see no crash.
sh fuzz/signals.sh build/fuzz/bin
# The module targets share one set of seeds, made once here.
FUZZ_BUILT=1
FUZZ_MODULE_SEEDS=${ZEL_FUZZ_WORK:-build/fuzz-work}/module-seeds
rm -rf "$FUZZ_MODULE_SEEDS"
sh fuzz/seeds/modules.sh "$PWD" "$FUZZ_MODULE_SEEDS" "$PWD/build/fuzz/bin/zelcc"
export FUZZ_BUILT FUZZ_MODULE_SEEDS
logs=${ZEL_FUZZ_WORK:-build/fuzz-work}/ci
rm -rf "$logs"
mkdir -p "$logs"
running=0
for target in $(sh fuzz/run.sh --list); do
  (if sh fuzz/run.sh "$target" "$minutes" > "$logs/$target.out" 2>&1; then
     echo ok > "$logs/$target.status"
   else
     echo failed > "$logs/$target.status"
   fi) &
  running=$((running + 1))
  if [ "$running" -ge "$parallel" ]; then
    wait
    running=0
  fi
done
wait
passed=0
failed=0
for target in $(sh fuzz/run.sh --list); do
  grep 'executions\|regression\|found' "$logs/$target.out" || true
  if [ "$(cat "$logs/$target.status")" = ok ]; then
    passed=$((passed + 1))
  else
    failed=$((failed + 1))
    echo "fuzz target $target failed:"
    tail -n 40 "$logs/$target.out"
  fi
done
echo "fuzz: $passed passed, $failed failed"
[ "$failed" -eq 0 ]
