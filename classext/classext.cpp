// Message sends, the interface pragma and the class-table record.
#include "classext/classext.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>

#include "core/compiler.h"
#include "core/diag.h"
#include "expr/expr.h"
#include "lexer/lexer.h"
#include "isa/format.h"
#include "parse/parser.h"
#include "support/strfmt.h"
#include "types/symbols.h"
#include "types/types.h"

namespace {

// Identifiers and keywords can spell a selector part.
bool isSelectorWord(int token) {
  return token == TK_IDENT || (token >= 1 && token <= 6) || (token >= 13 && token <= 39);
}

// Appends the current token's text when it is a selector word and reads on.
void takeSelectorWord(Compiler& c, std::string& selector) {
  if (!isSelectorWord(c.lex.tokenCode) || !c.lex.tokenName) return;
  selector += c.lex.tokenName->text;
  nextToken(c);
}

bool isObjectPointer(const Type* t) {
  return t && t->code == TY_PTR && t->count == 0 && t->ref &&
         (t->ref->code == TY_VOID || t->ref->code == TY_CLASS);
}

long checkedPosition(Compiler& c) {
  long pos = std::ftell(c.outputFile);
  if (pos < 0) fatalError(c, "ftell error");
  return pos;
}

void writeWords(Compiler& c, const LeWriter& w) {
  if (std::fwrite(w.bytes.data(), 1, w.size(), c.outputFile) != w.size()) fatalError(c, "fwrite error");
}

}  // namespace

void parseMessageSend(Compiler& c) {
  Node* receiver = parseAssignment(c);
  if (receiver && !isObjectPointer(receiver->type))
    reportWarning(c, "Message receiver is not an object.", c.currentLine);
  // The selector grows as needed; every send ends below, so nothing else of
  // it is kept.
  std::string selector;
  if (isSelectorWord(c.lex.tokenCode)) takeSelectorWord(c, selector);
  else if (c.lex.tokenCode != TK_COLON) expectToken(c, TK_COLON);
  while (c.lex.tokenCode == TK_COLON) {
    selector += ':';
    nextToken(c);
    parseAssignment(c);
    takeSelectorWord(c, selector);
  }
  while (c.lex.tokenCode == TK_COMMA) {
    nextToken(c);
    parseAssignment(c);
  }
  // The selector's name record: its messages list is where a declared
  // message would be found, and no construct of the language fills it.
  if (!selector.empty()) findOrAddName(c, selector, TK_IDENT);
  fatalError(c, "Message not previously declared.");
}

void dumpOzelInterface(Compiler& c, std::string_view text) {
  std::string words[2];
  size_t i = 0;
  for (std::string& w : words) {
    while (i < text.size() && isWhiteChar(static_cast<unsigned char>(text[i]))) ++i;
    while (i < text.size() && !isWhiteChar(static_cast<unsigned char>(text[i]))) w += text[i++];
  }
  if (words[0].empty()) {
    reportError(c, "Class name expected.");
    return;
  }
  // The header goes beside the source: its drive and directory, the source's
  // base name (or the second word) and the extension "h".
  const std::string& source = c.currentFileName;
  std::string dir = directoryPart(source);
  std::string base = words[1];
  if (base.empty()) {
    base = source.substr(dir.size());
    if (size_t dot = base.rfind('.'); dot != std::string::npos) base.resize(dot);
  }
  std::string path = dir + base + ".h";
  std::FILE* f = std::fopen(path.c_str(), "w");
  if (!f) {
    int err = errno;
    std::fflush(stdout);
    std::fprintf(stderr, "Error opening interface file.: %s\n", std::strerror(err));
    reportError(c, strFormat("Could not open %s\n", path.c_str()));
  }
  Name* cls = lookupName(c, words[0]);
  Symbol* s = cls ? cls->binding : nullptr;
  if (!s || !s->type || s->type->code != TY_CLASS)
    reportError(c, strFormat("%s is not a class name.", words[0].c_str()));
  if (f) std::fclose(f);
}

void finishClassExtension(Compiler&) {}

void writeClassTable(Compiler& c, int32_t& classTableOffset, int32_t& classTableSize) {
  if (std::fseek(c.outputFile, 0, SEEK_END) != 0) fatalError(c, "fseek error");
  Name* n = lookupName(c, "__selectorList");
  Symbol* sel = n ? n->binding : nullptr;
  long selectorOffset = 0;
  if (sel) {
    selectorOffset = checkedPosition(c);
    LeWriter entry;
    entry.s32(sel->address);
    writeWords(c, entry);
  }
  long classList = checkedPosition(c);
  // No class can be implemented, so the class list is empty.
  long classListSize = 0;
  if (!sel && classListSize == 0) return;
  classTableOffset = static_cast<int32_t>(checkedPosition(c));
  classTableSize = 28;
  LeWriter rec;
  rec.u32(3);
  rec.u32(static_cast<uint32_t>(selectorOffset));
  rec.u32(sel ? 4 : 0);
  rec.u32(static_cast<uint32_t>(classList));
  rec.u32(static_cast<uint32_t>(classListSize));
  rec.u32(0);
  rec.u32(0);
  writeWords(c, rec);
}
