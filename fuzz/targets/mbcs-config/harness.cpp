// Fuzz harness of the multi-byte configuration reader.  The input is read
// twice: as the bytes of an 'rtCf' resource (the layout reader and the lead
// bytes made from it), and as the host's tessel.rsc, found and loaded as
// zelcc does at start-up (with TL_RTCONFIG naming an alias).
//
// Built as the resource reader's harness is (fuzz/targets/rsrc-reader).
#include <cstdint>
#include <cstdio>
#include <vector>

#include "fuzz/common/harness.h"

#include "lexer/lexer.h"
#include "resource/manager.h"

namespace {

void configRun(const uint8_t* data, std::size_t size) {
  MultiByteConfig cfg;
  if (readMultiByteConfig(data, size, cfg)) {
    LexerState lex;
    applyMultiByteConfig(lex, cfg);
  }
  MemoryResourceHost host;
  host.files["tessel.rsc"].assign(data, data + size);
  host.env["TL_RTCONFIG"] = "kanji";
  ResourceManager m(host);
  MultiByteConfig found;
  if (findMultiByteConfig(m, host, found)) {
    LexerState lex;
    applyMultiByteConfig(lex, found);
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
  configRun(data, size);
  return 0;
}
