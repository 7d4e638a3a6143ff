#!/bin/sh
# Every fuzz target must leave the deadly signals to the sanitizer: the
# programs install a handler of their own (a fatal message and status 1) and
# put back the default one after a run, and either hides a crash from the
# fuzzer.  Each target of a libFuzzer build fuzzes from an empty corpus
# until it runs inputs, is sent each signal and must end with the
# sanitizer's report of that signal.
#   sh fuzz/signals.sh BIN_DIR [TARGET...]     (BIN_DIR: build/fuzz/bin)
# FUZZ_SIGNAL_PARALLEL targets at a time (default 4).  The status is 1 when
# a target fails.
set -u
bin=$(cd "${1:?usage: sh fuzz/signals.sh BIN_DIR [TARGET...]}" && pwd)
shift
root=$(cd "$(dirname "$0")/.." && pwd)
if [ $# -eq 0 ]; then
  set -- $(sh "$root/fuzz/run.sh" --list)
fi
parallel=${FUZZ_SIGNAL_PARALLEL:-4}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# check TARGET SIGNAL: the sanitizer's "ERROR: AddressSanitizer: SIGNAL on
# unknown address" must end the run.
check() {
  d=$work/$1-$2
  mkdir -p "$d/corpus" "$d/scratch"
  (cd "$d/scratch" && TMPDIR=$d/scratch exec "$bin/fuzz-$1" -max_total_time=300 \
     -artifact_prefix="$d/" "$d/corpus") </dev/null >"$d/log" 2>&1 &
  pid=$!
  # Running inputs: past the start-up run of the (empty) corpus.
  n=0
  while ! grep -aq INITED "$d/log" 2>/dev/null; do
    n=$((n + 1))
    if [ "$n" -gt 600 ] || ! kill -0 "$pid" 2>/dev/null; then
      echo "fuzz-$1: does not start fuzzing"
      tail -n 20 "$d/log"
      kill -KILL "$pid" 2>/dev/null
      wait "$pid" 2>/dev/null
      return 1
    fi
    sleep 0.1
  done
  sleep 0.5
  kill "-$2" "$pid"
  # A signal sent from outside can come while the sanitizer's allocator
  # holds its lock, and the crash report's own allocations then wait for
  # it: what counts is the report, printed before that.
  n=0
  while kill -0 "$pid" 2>/dev/null && [ "$n" -lt 100 ]; do
    n=$((n + 1))
    sleep 0.1
  done
  kill -KILL "$pid" 2>/dev/null
  wait "$pid" 2>/dev/null
  status=$?
  if grep -aq "ERROR: AddressSanitizer: $2 on unknown address" "$d/log" &&
     ! grep -aq "Received signal\|Floating point exception" "$d/log"; then
    return 0
  fi
  echo "fuzz-$1: SIG$2 gives status $status and no sanitizer report:"
  grep -av "^#[0-9]" "$d/log" | tail -n 8
  return 1
}

# One target (the form xargs runs below): its four checks, its verdict last.
if [ "${ZEL_SIGNAL_ONE:-}" = 1 ]; then
  failed=0
  for sig in SEGV ABRT FPE ILL; do
    check "$1" "$sig" || failed=1
  done
  if [ "$failed" = 0 ]; then echo "fuzz-$1: ok"; else echo "fuzz-$1: failed"; fi
  exit 0
fi

printf '%s\n' "$@" | ZEL_SIGNAL_ONE=1 xargs -P "$parallel" -I TARGET \
  sh -c 'sh "$0" "$1" "$2" > "$3/$2.out" 2>&1' "$0" "$bin" TARGET "$work"
status=0
for target in "$@"; do
  cat "$work/$target.out"
  tail -n 1 "$work/$target.out" | grep -q ': ok$' || status=1
done
exit $status
