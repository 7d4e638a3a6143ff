#!/bin/sh
# Runs one fuzz target for a given time:
#
#   sh fuzz/run.sh TARGET MINUTES        (MINUTES may be a fraction: 0.5)
#   sh fuzz/run.sh --list                the targets
#
# A target is a folder fuzz/targets/TARGET holding harness.cpp and,
# optionally, target.conf (shell assignments, below), seeds/ (its own seeds,
# used with the ones SEEDS names) and regressions/ (inputs that once failed:
# each is replayed first and must pass, then used as a seed).
#
#   SEEDS=sources|modules|resources|descriptions|translate|none
#                                seeds made from the tests (fuzz/seeds/)
#   DICT=source.dict             a dictionary in fuzz/dict (several names,
#                                separated by blanks, are used as one)
#   MAX_LEN=65536                longest input, in bytes
#   TIMEOUT=10                   seconds one input may take: longer is a hang
#   RSS_MB=2048                  memory one input may take: more is a crash
#
# Environment: FUZZER=libfuzzer (default, in-process) or afl (AFL++ on the
# plain-program build); JOBS=N runs N libFuzzer processes; FUZZ_MAX_LEN,
# FUZZ_TIMEOUT and FUZZ_RSS_MB override target.conf's MAX_LEN, TIMEOUT and
# RSS_MB (FUZZ_RSS_MB=256: no input may take more); ZEL_FUZZ_WORK is
# where results are kept (default build/fuzz-work).  Under
# $ZEL_FUZZ_WORK/TARGET (TARGET-afl for AFL++): corpus/ (grows from run to
# run), crashes/, hangs/, log.  The status is 1 when a regression input fails or this run found a
# crash or a hang, else 0.
#
# Run as root, the fuzzer runs as the user nobody: a mutated source or
# program can name any file to write or remove.
set -e
root=$(cd "$(dirname "$0")/.." && pwd)
cd "$root"

if [ "$1" = --list ]; then
  for d in fuzz/targets/*/harness.cpp; do basename "$(dirname "$d")"; done
  exit 0
fi
if [ $# -ne 2 ]; then
  echo "usage: sh fuzz/run.sh TARGET MINUTES   (sh fuzz/run.sh --list: the targets)" >&2
  exit 2
fi
target=$1
minutes=$2
dir=fuzz/targets/$target
if [ ! -f "$dir/harness.cpp" ]; then
  echo "fuzz/run.sh: no target '$target' (no $dir/harness.cpp)" >&2
  exit 2
fi
seconds=$(awk -v m="$minutes" 'BEGIN { s = int(m * 60); if (s < 1 && m > 0) s = 1; print s }')
if [ "$seconds" -lt 1 ]; then
  echo "fuzz/run.sh: bad time '$minutes' (minutes)" >&2
  exit 2
fi

SEEDS=none
DICT=
MAX_LEN=65536
TIMEOUT=10
RSS_MB=2048
[ -f "$dir/target.conf" ] && . "./$dir/target.conf"
MAX_LEN=${FUZZ_MAX_LEN:-$MAX_LEN}
TIMEOUT=${FUZZ_TIMEOUT:-$TIMEOUT}
RSS_MB=${FUZZ_RSS_MB:-$RSS_MB}
for v in "$MAX_LEN" "$TIMEOUT" "$RSS_MB"; do
  case "$v" in
    ''|*[!0-9]*) echo "fuzz/run.sh: MAX_LEN, TIMEOUT and RSS_MB are whole numbers, not '$v'" >&2; exit 2 ;;
  esac
done

fuzzer=${FUZZER:-libfuzzer}
case "$fuzzer" in
  libfuzzer) preset=fuzz ;;
  afl) preset=fuzz-afl ;;
  *) echo "fuzz/run.sh: FUZZER is libfuzzer or afl, not '$fuzzer'" >&2; exit 2 ;;
esac
# FUZZ_BUILT: the caller (fuzz/ci.sh) has set up and built every target
# already.
if [ -z "${FUZZ_BUILT:-}" ]; then
  sh fuzz/setup.sh "$fuzzer" >/dev/null
  # Several targets may start at once: one build at a time.
  mkdir -p build
  lock=
  command -v flock >/dev/null 2>&1 && lock="flock build/.$preset.lock"
  $lock cmake --preset "$preset" >/dev/null
  $lock cmake --build --preset "$preset" --target "fuzz-$target" zelcc zelrsc >/dev/null
fi
bin=$root/build/$preset/bin

work=${ZEL_FUZZ_WORK:-$root/build/fuzz-work}/$target
[ "$fuzzer" = afl ] && work=$work-afl
mkdir -p "$work/corpus" "$work/crashes" "$work/hangs"
# One run of a target (and fuzzer) at a time: the work directory is its own.
if command -v flock >/dev/null 2>&1; then
  exec 9>"$work/.lock"
  if ! flock -n 9; then
    echo "fuzz/run.sh: $target is being fuzzed already (in $work)" >&2
    exit 2
  fi
fi
rm -rf "$work/seeds" "$work/scratch" "$work/found"
mkdir -p "$work/seeds" "$work/scratch" "$work/found"
case "$SEEDS" in
  sources) sh fuzz/seeds/sources.sh "$root" "$work/seeds" ;;
  modules)
    # FUZZ_MODULE_SEEDS: the module seeds made once for every target (fuzz/ci.sh).
    if [ -n "${FUZZ_MODULE_SEEDS:-}" ] && [ -d "$FUZZ_MODULE_SEEDS" ]; then
      cp "$FUZZ_MODULE_SEEDS"/* "$work/seeds/" 2>/dev/null || true
    else
      sh fuzz/seeds/modules.sh "$root" "$work/seeds" "$bin/zelcc"
    fi
    ;;
  resources) sh fuzz/seeds/resources.sh "$root" "$work/seeds" "$bin/zelrsc" ;;
  descriptions) sh fuzz/seeds/descriptions.sh "$root" "$work/seeds" ;;
  translate) sh fuzz/seeds/translate.sh "$root" "$work/seeds" "$bin/zelrsc" ;;
  none) ;;
  *) echo "fuzz/run.sh: $dir/target.conf: SEEDS is sources, modules, resources, descriptions, translate or none" >&2; exit 2 ;;
esac
if [ -d "$dir/seeds" ]; then
  cp "$dir"/seeds/* "$work/seeds/" 2>/dev/null || true
fi
if [ -d "$dir/regressions" ]; then
  cp "$dir"/regressions/* "$work/seeds/" 2>/dev/null || true
fi
[ -n "$(ls -A "$work/seeds")" ] || printf '\n' > "$work/seeds/empty"

# Who runs the inputs: root gives them up to nobody.
asUser=
if [ "$(id -u)" = 0 ] && command -v setpriv >/dev/null 2>&1; then
  chown -R nobody "$work"
  asUser="setpriv --reuid=nobody --regid=nogroup --clear-groups --"
  # A tree that nobody cannot read (below a private home) is fuzzed as root.
  if ! $asUser sh -c '[ -x "$1" ] && [ -r "$2/stdio.h" ] && [ -w "$3" ]' sh \
      "$bin/fuzz-$target" "$root/include" "$work/scratch" 2>/dev/null; then
    echo "fuzz/run.sh: nobody cannot reach $root; the inputs run as root" >&2
    chown -R root "$work"
    asUser=
  fi
fi
export TMPDIR="$work/scratch"

# The regressions first, each on its own, in the scratch directory.
status=0
if [ -d "$dir/regressions" ]; then
  for f in "$dir"/regressions/*; do
    [ -f "$f" ] || continue
    if ! (cd "$work/scratch" && $asUser "$bin/fuzz-$target" "$root/$f" </dev/null >"$work/replay.log" 2>&1); then
      echo "fuzz/run.sh: $target: regression input $f fails again:" >&2
      tail -n 30 "$work/replay.log" >&2
      status=1
    fi
  done
fi

before=$(($(ls "$work/crashes" | wc -l) + $(ls "$work/hangs" | wc -l)))
# The CPU time of this shell's children (user and system) before and after
# the fuzzer: `times` prints it on its second line as "XmY.Ys XmY.Ys".  It is
# taken in this shell: a command substitution would ask a fresh subshell.
times > "$work/.times-before"
dict=
if [ -n "$DICT" ]; then
  dict=$work/dict
  : > "$dict"
  for d in $DICT; do cat "$root/fuzz/dict/$d" >> "$dict"; done
fi
echo "fuzz/run.sh: $target with $fuzzer for $seconds s (inputs up to $MAX_LEN bytes, $TIMEOUT s, $RSS_MB MB); results in $work"
if [ "$fuzzer" = libfuzzer ]; then
  # RSS_MB bounds the resident memory; one allocation may reserve more (at
  # least 1 GB): zelrun reserves a module's static data, up to 256 MiB, as
  # zeroed memory that takes pages only where the program touches it.
  mallocMb=$RSS_MB
  [ "$mallocMb" -lt 1024 ] && mallocMb=1024
  set -- -max_total_time="$seconds" -timeout="$TIMEOUT" -rss_limit_mb="$RSS_MB" -malloc_limit_mb="$mallocMb" -max_len="$MAX_LEN" \
    -close_fd_mask=3 -print_final_stats=1 -artifact_prefix="$work/found/"
  [ -n "$dict" ] && set -- "$@" -dict="$dict"
  set -- "$@" -fork="${JOBS:-1}" -ignore_crashes=1 -ignore_timeouts=1 -ignore_ooms=1
  (cd "$work/scratch" && $asUser "$bin/fuzz-$target" "$@" "$work/corpus" "$work/seeds" </dev/null >"$work/log" 2>&1) || true
  for f in "$work"/found/timeout-*; do [ -f "$f" ] && mv "$f" "$work/hangs/"; done
  for f in "$work"/found/crash-* "$work"/found/oom-* "$work"/found/leak-*; do [ -f "$f" ] && mv "$f" "$work/crashes/"; done
  execs=$(sed -n 's/^stat::number_of_executed_units: *//p' "$work/log" | tail -n 1)
  if [ -z "$execs" ]; then
    execs=$(sed -n 's/^#\([0-9][0-9]*\).*/\1/p' "$work/log" | tail -n 1)
  fi
else
  input=$work/afl-in
  rm -rf "$input"
  mkdir -p "$input"
  cp "$work"/seeds/* "$input/"
  cp "$work"/corpus/* "$input/" 2>/dev/null || true
  [ -d "$work/afl" ] && chown -R nobody "$work/afl" 2>/dev/null || true
  [ -n "$asUser" ] && chown -R nobody "$input"
  set -- -i "$input" -o "$work/afl" -V "$seconds" -t "$((TIMEOUT * 1000))" -m none
  [ -n "$dict" ] && set -- "$@" -x "$dict"
  (cd "$work/scratch" && AFL_NO_UI=1 AFL_SKIP_CPUFREQ=1 AFL_I_DONT_CARE_ABOUT_MISSING_CRASHES=1 \
    AFL_AUTORESUME=1 AFL_FORKSRV_INIT_TMOUT=60000 \
    $asUser afl-fuzz "$@" -- "$bin/fuzz-$target" @@ </dev/null >"$work/log" 2>&1) || true
  for f in "$work"/afl/default/crashes/id*; do [ -f "$f" ] && cp "$f" "$work/found/crash-$(basename "$f" | tr ':,' '__')"; done
  for f in "$work"/afl/default/hangs/id*; do [ -f "$f" ] && cp "$f" "$work/found/timeout-$(basename "$f" | tr ':,' '__')"; done
  for f in "$work"/afl/default/queue/id*; do [ -f "$f" ] && cp "$f" "$work/corpus/"; done
  for f in "$work"/found/timeout-*; do [ -f "$f" ] && mv "$f" "$work/hangs/"; done
  for f in "$work"/found/crash-*; do [ -f "$f" ] && mv "$f" "$work/crashes/"; done
  execs=$(sed -n 's/^execs_done *: *//p' "$work/afl/default/fuzzer_stats" 2>/dev/null | tail -n 1)
fi

times > "$work/.times-after"
cpu=$(awk 'FNR == 2 { for (i = 1; i <= 2; i++) { split($i, p, "m"); t[FILENAME] += p[1] * 60 + p[2] } }
  END { printf "%.0f", t[ARGV[2]] - t[ARGV[1]] }' "$work/.times-before" "$work/.times-after")
crashes=$(ls "$work/crashes" | wc -l)
hangs=$(ls "$work/hangs" | wc -l)
echo "fuzz/run.sh: $target: ${execs:-?} executions in $cpu CPU seconds; corpus $(ls "$work/corpus" | wc -l) inputs; kept $crashes crashes, $hangs hangs"
if [ $((crashes + hangs)) -gt "$before" ]; then
  echo "fuzz/run.sh: $target: this run found $((crashes + hangs - before)) faults; see $work/log" >&2
  grep -E '^(==[0-9]+==ERROR|SUMMARY: |.*Test unit written to)' "$work/log" | head -n 20 >&2 || true
  status=1
fi
exit $status
