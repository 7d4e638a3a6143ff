// Fuzz harness of structgen's source input: one run over the input as a
// header, as `structgen -o in.r in.h`, which reads it through the lexer,
// preprocessor, pragmas and declaration parser and writes the type
// descriptions and data definitions it asks for.
//
// Built as the resource reader's harness is (fuzz/targets/rsrc-reader).
// Its seeds/ folder holds inputs that reach the generator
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

#include "fuzz/common/harness.h"
#include "structgen/structgen.h"

namespace {

void structgenRun(const uint8_t* data, size_t size) {
  const std::string& dir = zelfuzz::scratchDir();
  std::string source = dir + "/in.h";
  std::string output = dir + "/in.r";
  if (!zelfuzz::writeFile(source, data, size)) return;
  const char* argv[] = {"structgen", "-o", output.c_str(), source.c_str()};
  runStructgen(static_cast<int>(sizeof argv / sizeof argv[0]), argv);
  std::remove(output.c_str());
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  structgenRun(data, size);
  return 0;
}
