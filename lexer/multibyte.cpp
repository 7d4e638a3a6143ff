// The multi-byte character configuration: read once at start-up from the
// 'rtCf' resource of the host's resource file tessel.rsc, through the
// resource manager.
//
// The file: with TL set, TL's directory joined with the host's separator
// ("\" on Windows, "/" elsewhere) and tessel.rsc; without TL, tessel.rsc in
// the working directory.  When TL is set and that file does not open, and
// TL begins with a separator and the product directory name (the build
// setting ZEL_PRODUCT_DIR, compared without regard to case), TL's
// source/tessel.rsc is tried too.  The resource: the one whose alias
// TL_RTCONFIG names, else the one with id -1.
//
// Every failure (no file, no resource, a resource shorter than it claims)
// leaves no configuration and says nothing.
#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>
#include <optional>
#include <string>

#include "core/compiler.h"
#include "lexer/lexer.h"
#include "resource/format.h"
#include "support/fileopen.h"
#include "support/le.h"

#ifndef ZEL_PRODUCT_DIR
#define ZEL_PRODUCT_DIR "tess"
#endif

namespace {

constexpr uint32_t kTypeConfig = fourCC("rtCf");
constexpr const char* kHostFile = "tessel.rsc";
constexpr size_t kPositionsAt = 28;
constexpr size_t kListsAt = 32;

// A range list at `at`: a count and that many pairs.  False when the
// resource ends before the list does.
bool readRangeList(ByteReader& in, size_t& at, std::vector<ByteRange>& out) {
  if (!in.has(at, 4)) return false;
  uint32_t k = in.u32(at);
  at += 4;
  if (k > (in.size() - at) / 8) return false;
  out.resize(k);
  for (uint32_t i = 0; i < k; ++i, at += 8) out[i] = {in.s32(at), in.s32(at + 4)};
  return true;
}

bool readNamedSet(ByteReader& in, size_t& at, NamedRangeSet& out) {
  if (!in.has(at, 4)) return false;
  uint32_t len = in.u32(at);
  at += 4;
  if (len > in.size() - at) return false;
  if (len > 1) {
    const char* text = reinterpret_cast<const char*>(in.ptr(at, len));
    const void* nul = std::memchr(text, 0, len);
    out.name.assign(text, nul ? static_cast<const char*>(nul) - text : len);
  }
  at += len;
  at = (at + 3) & ~size_t{3};  // padding, counted from the resource's start
  if (at > in.size()) return false;
  return readRangeList(in, at, out.lists[0]) && readRangeList(in, at, out.lists[1]);
}

// The value of TL begins with a separator and the product directory name.
bool namesProductDirectory(const std::string& tl) {
  const char* product = ZEL_PRODUCT_DIR;
  size_t n = std::strlen(product);
  if (tl.size() < n + 1 || (tl[0] != '\\' && tl[0] != kDirSep)) return false;
  for (size_t i = 0; i < n; ++i) {
    unsigned char a = static_cast<unsigned char>(tl[i + 1]), b = static_cast<unsigned char>(product[i]);
    if (std::tolower(a) != std::tolower(b)) return false;
  }
  return true;
}

// The configuration resource's bytes from the open host file, or false.
bool copyConfigResource(ResourceManager& rm, ResourceHost& env, std::vector<uint8_t>& bytes) {
  int32_t id = -1;
  if (std::optional<std::string> alias = env.getEnv("TL_RTCONFIG"); alias && !alias->empty()) {
    int32_t found = 0;
    if (rm.findResourceByAlias(&found, 0, kTypeConfig, kAliasQueryId, 0, alias->c_str()) == RSRC_OK) id = found;
  }
  const uint8_t* data = rm.loadResource(0, kTypeConfig, id);
  if (!data) return false;
  RsrcQueryValue size;
  bool ok = rm.queryResource(&size, data, RQ_SIZE) == RSRC_OK && size.number >= 0;
  if (ok) bytes.assign(data, data + size.number);
  rm.freeResource(data);
  return ok;
}

}  // namespace

bool readMultiByteConfig(const uint8_t* data, size_t size, MultiByteConfig& out) {
  out = MultiByteConfig();
  ByteReader in(data, size);
  if (!in.has(0, kListsAt)) return false;
  out.setting = in.s32(0);
  int32_t enable = in.s32(4);
  for (int i = 0; i < 3; ++i) out.kept[i] = in.s32(16 + 4 * static_cast<size_t>(i));
  // A disabled configuration reads as one of no positions: nothing follows.
  if (enable == 0) return true;
  int32_t n = in.s32(kPositionsAt);
  size_t at = kListsAt;
  // Each list takes at least its count's four bytes.
  if (n < 0 || static_cast<uint32_t>(n) > (size - at) / 4) return false;
  out.positions = n;
  out.ranges.resize(static_cast<size_t>(n));
  for (auto& list : out.ranges)
    if (!readRangeList(in, at, list)) return false;
  if (at < size) {
    out.namedSets.resize(MultiByteConfig::kNamedSets);
    for (NamedRangeSet& set : out.namedSets)
      if (!readNamedSet(in, at, set)) return false;
  }
  return true;
}

void applyMultiByteConfig(LexerState& lex, MultiByteConfig cfg) {
  std::memset(lex.leadByte, 0, sizeof lex.leadByte);
  lex.hasLeadBytes = false;
  if (cfg.positions > 0) {
    for (const ByteRange& r : cfg.ranges[0]) {
      for (int b = std::max(r.low, 0); b <= std::min(r.high, 255); ++b) {
        lex.leadByte[b] = true;
        lex.hasLeadBytes = true;
      }
    }
  }
  lex.multiByteEnabled = cfg.positions > 1;
  lex.mbcs = std::move(cfg);
}

bool findMultiByteConfig(ResourceManager& rm, ResourceHost& env, MultiByteConfig& out) {
  out = MultiByteConfig();
  std::optional<std::string> tl = env.getEnv("TL");
  std::string path = tl ? *tl + kDirSep + kHostFile : std::string(kHostFile);
  int handle = 0;
  if (rm.openResourceFile(handle, path, 0) != RSRC_OK) {
    if (!tl || !namesProductDirectory(*tl)) return false;
    path = *tl + kDirSep + "source" + kDirSep + kHostFile;
    if (rm.openResourceFile(handle, path, 0) != RSRC_OK) return false;
  }
  bool ok = false;
  try {
    std::vector<uint8_t> bytes;
    ok = copyConfigResource(rm, env, bytes) && readMultiByteConfig(bytes.data(), bytes.size(), out);
  } catch (const std::bad_alloc&) {
    ok = false;  // no memory for the lists: no configuration
  }
  rm.closeResourceFile(handle);
  if (!ok) out = MultiByteConfig();  // nothing of a configuration cut short
  return ok;
}

void loadMultiByteConfig(Compiler& c) {
  SystemResourceHost env;
  MultiByteConfig cfg;
  if (!findMultiByteConfig(c.rsrc, env, cfg)) return;
  applyMultiByteConfig(c.lex, std::move(cfg));
  if (c.lex.multiByteEnabled) std::printf("Multi-byte character processing enabled\n");
}
