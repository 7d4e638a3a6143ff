// Fuzz harness of the resource file reader.  The input is a resource file;
// it goes through what zelrsc list, show and build do: the open with all
// its checks, the listing, build's conversion notes, every resource loaded
// as stored and converted, and the alias lookups.
//
// Built in every build: a libFuzzer target in the fuzz preset, elsewhere a
// plain program (fuzz/common/standalone.cpp) that the cases run over the
// seeds.
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "fuzz/common/harness.h"

#include "resource/inspect.h"

namespace {

void readerRun(const uint8_t* data, std::size_t size) {
  MemoryResourceHost host;
  host.files["fuzz.rsc"].assign(data, data + size);
  RsrcLimits limits;
  limits.maxPages = 3;  // so that pages are unloaded and read again
  ResourceManager m(host, limits);
  std::string text;
  if (listResourceFile(m, "fuzz.rsc", text) != RSRC_OK) return;
  int h = 0;
  if (m.openResourceFile(h, "fuzz.rsc") != RSRC_OK) return;
  RsrcFileInfo info;
  m.fileInfo(h, info);
  conversionNotes(m, h);
  int budget = 256;  // resources tried per input
  for (const TypeEntry& t : info.typeTable) {
    std::vector<RsrcEntryInfo> entries;
    if (m.listEntries(h, t.type, entries) != RSRC_OK) continue;
    int32_t n = 0;
    m.findResourceByAlias(&n, 0, t.type, kAliasQueryCount, 0, "");
    for (const RsrcEntryInfo& e : entries) {
      if (budget-- <= 0) break;
      ShowRequest req;
      req.type = t.type;
      req.id = e.id;
      ShowResult res;
      std::string step;
      showResource(m, "fuzz.rsc", req, res, step);
      req.native = true;
      showResource(m, "fuzz.rsc", req, res, step);
      const uint8_t* p = m.loadResource(h, t.type, e.id);
      if (p) {
        RsrcQueryValue v;
        m.queryResource(&v, p, RQ_SIZE);
        volatile uint8_t sum = 0;
        for (int64_t k = 0; k < v.number; k++) sum = static_cast<uint8_t>(sum + p[k]);
        m.queryResource(&v, p, RQ_ALIAS);
        if (v.text) {
          int32_t id = 0;
          m.findResourceByAlias(&id, h, t.type, kAliasQueryId, 0, v.text);
        }
      }
      int32_t id = 0;
      m.findResourceByAlias(&id, h, t.type, kAliasQueryId, 0, e.alias.c_str());
    }
  }
  m.closeResourceFile(h);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
  readerRun(data, size);
  return 0;
}
