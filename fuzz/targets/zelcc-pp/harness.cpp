// zelcc on source text, preprocessing only: `zelcc -P -i include -o in.i in.zc`.
#include <cstdio>
#include <string>

#include "driver/driver.h"
#include "fuzz/common/harness.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string& dir = zelfuzz::scratchDir();
  std::string source = dir + "/in.zc";
  std::string output = dir + "/in.i";
  if (!zelfuzz::writeFile(source, data, size)) return 0;
  const char* argv[] = {"zelcc", "-P", "-i", ZEL_FUZZ_INCLUDE_DIR, "-o", output.c_str(), source.c_str()};
  runZelcc(static_cast<int>(sizeof argv / sizeof argv[0]), argv);
  std::remove(output.c_str());
  return 0;
}
