// zells on a document edited at random: the input is a list of edits
// (where, how much to delete, what to insert) applied to a small program
// through incremental changes; after each the server analyses the text and
// answers hover and completion where the edit was.
#include <algorithm>
#include <cstdint>
#include <string>

#include "support/json.h"
#include "tools/zells/server.h"

namespace {

const char kStart[] =
    "#include \"inc.h\"\n"
    "#define TWICE(x) ((x) * 2)\n"
    "struct pt { long x; long y; };\n"
    "typedef struct pt Pt;\n"
    "long f(Pt *p, long n)\n"
    "{\n"
    "    long k = TWICE(n);\n"
    "    #pragma noDeclOn\n"
    "    return p->x + p->y + k;\n"
    "}\n";

json::Value position(const std::string& text, size_t at) {
  long line = 0, col = 0;
  for (size_t i = 0; i < at && i < text.size(); ++i) {
    if (text[i] == '\n') {
      ++line;
      col = 0;
    } else if ((static_cast<unsigned char>(text[i]) & 0xC0) != 0x80) {
      ++col;
    }
  }
  json::Value p;
  p.set("line", static_cast<int64_t>(line));
  p.set("character", static_cast<int64_t>(col));
  return p;
}

json::Value message(const char* method, json::Value params, int id = -1) {
  json::Value m;
  m.set("jsonrpc", "2.0");
  if (id >= 0) m.set("id", id);
  m.set("method", method);
  m.set("params", std::move(params));
  return m;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  zells::Server server([](const std::string&) {});
  const std::string uri = "file:///zells-fuzz/doc.zc";
  json::Value td;
  td.set("uri", uri);
  server.handle(message("initialize", json::Value::object({}), 1).write());
  std::string text = kStart;
  json::Value open = td;
  open.set("languageId", "zel");
  open.set("version", 1);
  open.set("text", text);
  server.handle(message("textDocument/didOpen", json::Value::object({{"textDocument", open}})).write());
  int version = 1, id = 2;
  size_t i = 0;
  while (i + 3 <= size && version < 64) {
    size_t at = (static_cast<size_t>(data[i]) << 8 | data[i + 1]) % (text.size() + 1);
    size_t del = std::min<size_t>(data[i + 2] % 16, text.size() - at);
    i += 3;
    size_t n = 0;
    if (i < size) {
      n = data[i] % 24;
      ++i;
      n = std::min(n, size - i);
    }
    std::string ins(reinterpret_cast<const char*>(data + i), n);
    i += n;
    json::Value change, range;
    range.set("start", position(text, at));
    range.set("end", position(text, at + del));
    change.set("range", range);
    change.set("text", ins);
    // The mirror of the text gives the positions; where inserted bytes are
    // no UTF-8 the server's text may come to differ from it, which only
    // moves later edits.
    text.replace(at, del, ins);
    json::Value ver = td;
    ver.set("version", ++version);
    server.handle(message("textDocument/didChange",
                          json::Value::object({{"textDocument", ver},
                                                   {"contentChanges", json::Value::array({change})}}))
                      .write());
    server.flush();
    json::Value at2 = json::Value::object({{"textDocument", td}, {"position", position(text, at + n)}});
    server.handle(message("textDocument/hover", at2, id++).write());
    server.handle(message("textDocument/completion", at2, id++).write());
    server.handle(message("textDocument/signatureHelp", at2, id++).write());
    server.handle(message("textDocument/definition", at2, id++).write());
  }
  server.handle(message("textDocument/semanticTokens/full", json::Value::object({{"textDocument", td}}), id++).write());
  server.handle(message("textDocument/foldingRange", json::Value::object({{"textDocument", td}}), id++).write());
  return 0;
}
