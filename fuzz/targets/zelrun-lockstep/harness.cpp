// zelrun running one or more modules (see splitModules) as zelrun-run does,
// with every translated op run again on the original instructions and
// compared (the lockstep check): a difference between the two paths is a
// crash here.  The programs' standard input should be empty and their
// working directory a scratch one, as for zelrun-run.
#include <cstdlib>

#include "fuzz/common/harness.h"
#include "fuzz/common/modules.h"
#include "tools/zelrun/loader.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  zelrun::RunOptions opt;
  opt.instructionLimit = 100000;
  opt.heapBytes = 64 * 1024;
  opt.stackBytes = 256 * 1024;
  opt.lockstep = true;
  std::vector<zelrun::LoadInput> modules = zelfuzz::splitModules(data, size);
  if (zelrun::runProgram(modules, opt, {modules[0].path}) == zelrun::kStatusCheck) std::abort();
  return 0;
}
