// Fuzz harness of zelrsc build's description reader and the writer: the
// input is a description; what it describes is laid out, and a file that
// comes out is read back through the manager.  Descriptions that name
// files (file, datadef) are passed over: they would read the disk.
//
// Built as the resource reader's harness is (fuzz/targets/rsrc-reader).
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "fuzz/common/harness.h"
#include "resource/describe.h"
#include "resource/inspect.h"
#include "resource/writer.h"

namespace {

void describeRun(const uint8_t* data, std::size_t size) {
  std::string text(reinterpret_cast<const char*>(data), size);
  if (text.find("file") != std::string::npos || text.find("datadef") != std::string::npos) return;
  NewResourceFile file;
  std::string error;
  if (!parseDescription(text, "fuzz.desc", "", file, error)) return;
  std::vector<uint8_t> bytes;
  if (!layOutResourceFile(file, bytes, error) || bytes.size() > (1u << 22)) return;
  MemoryResourceHost host;
  host.files["fuzz.rsc"] = std::move(bytes);
  ResourceManager m(host);
  std::string listing;
  listResourceFile(m, "fuzz.rsc", listing);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
  describeRun(data, size);
  return 0;
}
