// zelrun running one or more modules (see splitModules) under an instruction
// limit, with a small stack and heap, as `zelrun -l 100000 --stack=256k
// --heap=64k m0.zo ...`.  Every run must end with a status of zelrun's own.
// The programs' standard input should be empty (fuzz/run.sh gives
// /dev/null) and their working directory a scratch one: a mutated program
// may open, rename or remove files by any name.
#include "fuzz/common/harness.h"
#include "fuzz/common/modules.h"
#include "tools/zelrun/loader.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  zelrun::RunOptions opt;
  opt.instructionLimit = 100000;
  opt.heapBytes = 64 * 1024;
  opt.stackBytes = 256 * 1024;
  std::vector<zelrun::LoadInput> modules = zelfuzz::splitModules(data, size);
  zelrun::runProgram(modules, opt, {modules[0].path});
  return 0;
}
