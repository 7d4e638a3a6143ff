#include "fuzz/common/harness.h"

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>

// The sanitizers' settings for every harness.  A report ends the run at once
// (UBSan would otherwise print and go on, and a fuzzer would see nothing), and
// the deadly signals stay with the sanitizer: the programs install their own
// handler for abort, illegal instruction, segmentation violation and the
// floating-point exception, which turns a crash into an ordinary fatal
// message and status 1.  Mode 2 makes the sanitizer refuse that handler, so
// the crash reaches the fuzzer.  The environment's settings come after
// these and can override them.
extern "C" const char* __asan_default_options() {
  return "handle_segv=2:handle_sigbus=2:handle_abort=2:handle_sigill=2:handle_sigfpe=2";
}
extern "C" const char* __ubsan_default_options() {
  return "halt_on_error=1:abort_on_error=1:print_stacktrace=1";
}

namespace zelfuzz {

namespace {

struct Scratch {
  std::string path;
  Scratch() {
    const char* base = std::getenv("TMPDIR");
    std::string pattern = std::string(base && *base ? base : "/tmp") + "/zelfuzz.XXXXXX";
    if (!mkdtemp(pattern.data())) {
      std::perror("zelfuzz: cannot make a scratch directory");
      std::abort();
    }
    path = pattern;
  }
  ~Scratch() {
    std::error_code ec;
    std::filesystem::remove_all(path, ec);
  }
};

}  // namespace

const std::string& scratchDir() {
  static Scratch scratch;
  return scratch.path;
}

bool writeFile(const std::string& path, const uint8_t* data, size_t size) {
  std::FILE* f = std::fopen(path.c_str(), "wb");
  if (!f) return false;
  bool ok = std::fwrite(data, 1, size, f) == size;
  return std::fclose(f) == 0 && ok;
}

}  // namespace zelfuzz
