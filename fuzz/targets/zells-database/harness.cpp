// zells's compile database reader: the input is a zel_commands.json, as a
// project that is opened in an editor holds it (entries of a directory, a
// source and zelcc's arguments, each turned into the options of an
// analysis).
#include <cstdint>
#include <string>

#include "fuzz/common/harness.h"
#include "tools/zells/server.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string file = zelfuzz::scratchDir() + "/zel_commands.json";
  if (!zelfuzz::writeFile(file, data, size)) return 0;
  zells::readDatabase(file);
  return 0;
}
