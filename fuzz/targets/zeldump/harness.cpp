// zeldump on a module: read, then list every section with the instruction
// bytes, as `zeldump in.zo`.
#include <string>
#include <vector>

#include "fuzz/common/harness.h"
#include "objfile/listing.h"
#include "objfile/objreader.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  ObjectModuleView module;
  std::string error;
  if (!readObjectModule(std::vector<uint8_t>(data, data + size), module, error)) return 0;
  DumpOptions opt;
  dumpModule(module, "in.zo", opt);
  return 0;
}
