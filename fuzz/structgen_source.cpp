// Fuzz harness of structgen's source input: one run over the input as a
// header, as `structgen -o in.r in.h`, which reads it through the lexer,
// preprocessor, pragmas and declaration parser and writes the type
// descriptions and data definitions it asks for.
//
// Built as the other harnesses are (libFuzzer with ZEL_FUZZ, else a plain
// main).  fuzz/structgen_corpus holds inputs that reach the generator
// statements, kept from a run of 30 minutes (four workers, 1.5 million
// inputs, seeded with the sources and headers of the tests' cases): the
// smallest set of those inputs that covers what they covered.
#ifdef _WIN32
#include <process.h>
#else
#include <unistd.h>
#endif

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "fuzz/harness.h"
#include "structgen/structgen.h"

namespace {

// A directory of this process's own for the input and output files, made
// on first use under $TMPDIR (or /tmp) and removed when the process ends.
struct Scratch {
  std::string path;
  Scratch() {
#ifdef _WIN32
    // No mkdtemp: a directory named by the process, made only if new.
    for (int attempt = 0;; ++attempt) {
      std::filesystem::path p = std::filesystem::temp_directory_path() /
                                ("structgenfuzz." + std::to_string(_getpid()) + "." + std::to_string(attempt));
      std::error_code ec;
      if (std::filesystem::create_directory(p, ec)) {
        path = p.string();
        return;
      }
      if (ec || attempt > 100) {
        std::perror("structgen fuzz: cannot make a scratch directory");
        std::abort();
      }
    }
#else
    const char* base = std::getenv("TMPDIR");
    std::string pattern = std::string(base && *base ? base : "/tmp") + "/structgenfuzz.XXXXXX";
    if (!mkdtemp(pattern.data())) {
      std::perror("structgen fuzz: cannot make a scratch directory");
      std::abort();
    }
    path = pattern;
#endif
  }
  ~Scratch() {
    std::error_code ec;
    std::filesystem::remove_all(path, ec);
  }
};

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

void structgenRun(const uint8_t* data, size_t size) {
  const std::string& dir = scratchDir();
  std::string source = dir + "/in.h";
  std::string output = dir + "/in.r";
  if (!writeFile(source, data, size)) return;
  const char* argv[] = {"structgen", "-o", output.c_str(), source.c_str()};
  runStructgen(static_cast<int>(sizeof argv / sizeof argv[0]), argv);
  std::remove(output.c_str());
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  structgenRun(data, size);
  return 0;
}

#ifndef ZEL_LIBFUZZER
int main(int argc, char** argv) { return runHarnessOnFiles("fuzz_structgen_source", argc, argv, structgenRun); }
#endif
