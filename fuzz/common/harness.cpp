#include "fuzz/common/harness.h"

// The sanitizers' settings for every harness.  A report ends the run at once
// (UBSan would otherwise print and go on, and a fuzzer would see nothing), and
// the deadly signals stay with the sanitizer: the programs install their own
// handler for abort, illegal instruction, segmentation violation and the
// floating-point exception, which turns a crash into an ordinary fatal
// message and status 1.  Mode 2 makes the sanitizer refuse that handler, so
// the crash reaches the fuzzer.  The quarantine of freed memory is kept to
// 16 MB (256 MB by default): with it full, a run over the zelcc seeds holds
// about 400 MB, and a memory limit of 256 MB per input (fuzz/run.sh
// FUZZ_RSS_MB) would fire on every target by itself.  The environment's
// settings come after these and can override them.
extern "C" const char* __asan_default_options() {
  return "handle_segv=2:handle_sigbus=2:handle_abort=2:handle_sigill=2:handle_sigfpe=2:"
         "quarantine_size_mb=16";
}
extern "C" const char* __ubsan_default_options() {
  return "halt_on_error=1:abort_on_error=1:print_stacktrace=1";
}
