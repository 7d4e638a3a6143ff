// zelcc on source text: a full compilation with debug information, as
// `zelcc -c -g -i include -o in.zo in.zc`.  The include directory is the
// tree's own, so the standard headers can be read.
#include <string>
#include <vector>

#include "driver/driver.h"
#include "fuzz/common/harness.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string& dir = zelfuzz::scratchDir();
  std::string source = dir + "/in.zc";
  std::string module = dir + "/in.zo";
  if (!zelfuzz::writeFile(source, data, size)) return 0;
  const char* argv[] = {"zelcc", "-c", "-g", "-i", ZEL_FUZZ_INCLUDE_DIR, "-o", module.c_str(), source.c_str()};
  runZelcc(static_cast<int>(sizeof argv / sizeof argv[0]), argv);
  std::remove(module.c_str());
  return 0;
}
