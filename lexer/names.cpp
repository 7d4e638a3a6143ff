// The token-name table, the name table of 1013 chains and the keywords.
#include <cstring>

#include "driver/compiler.h"
#include "driver/diag.h"
#include "lexer/internal.h"

const char* const kTokenNames[kTokenCount] = {
    nullptr,
    // 1..6
    "char", "short", "int", "long", "float", "double",
    // 7..12
    nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
    // 13..39
    "register", "far", "near", "cmdNumber", "void", "struct", "union", "enum", "unsigned",
    "auto", "typedef", "static", "cmdName", "extern", "goto", "return", "sizeof", "break",
    "continue", "if", "else", "for", "do", "while", "switch", "case", "default",
    // 40..77
    "*", "+", "-", "/", "(", ")", ";", ":", "++", "--", "&", "&&", "|", "||", "~", "%", "<<",
    ">>", "<=", ">=", "<", ">", "==", "!=", "=", "!", "^", "?", "comma", "[", "]", ".", "->",
    "{", "}", "...", "::", "##",
    // 78..89
    "ERROR", "IDENT", "STRINGCONST", "CHARCONST", "SHORTCONST", "LONGCONST", "NUMBER", nullptr,
    "FLOATCONST", "CNVTYPE", "PP_DEFINED", "SAVE_LEFT",
    // 90..98
    nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
    // 99..108
    "nativeCode", "LONGCONST", "LONGCONST", "LONGCONST", "@interface", "@implementation",
    "@public", "@defs", "@implementedAs", "@end",
};

const char* tokenCodeName(int code) {
  if (code < 0 || code >= kTokenCount || !kTokenNames[code]) return "";
  return kTokenNames[code];
}

uint32_t nameHash(std::string_view text) {
  uint32_t sum = 0;
  for (char ch : text) sum += static_cast<uint32_t>(static_cast<int32_t>(static_cast<signed char>(ch)));
  return sum % kNameChains;
}

namespace {

// The slot of the index that holds the record with this text, or the empty
// slot where it would go.
Name** indexSlot(LexerState& L, std::string_view text, uint32_t full) {
  size_t mask = L.indexMask;
  for (size_t i = full & mask;; i = (i + 1) & mask) {
    Name*& n = L.indexSlots[i];
    if (!n || (n->fullHash == full && n->length == text.size() &&
               std::memcmp(n->text, text.data(), text.size()) == 0))
      return &n;
  }
}

void indexGrow(LexerState& L) {
  std::vector<Name*> old(L.nameIndex.empty() ? 0 : L.nameIndex.size() * 2, nullptr);
  if (old.empty()) old.assign(1024, nullptr);
  old.swap(L.nameIndex);
  L.indexSlots = L.nameIndex.data();
  L.indexMask = L.nameIndex.size() - 1;
  size_t mask = L.indexMask;
  for (Name* n : old) {
    if (!n) continue;
    size_t i = n->fullHash & mask;
    while (L.nameIndex[i]) i = (i + 1) & mask;
    L.nameIndex[i] = n;
  }
}

void ensurePools(Compiler& c) {
  LexerState& L = c.lex;
  if (L.namePool.recordSize) return;
  poolCreate(L.namePool, c.mem, sizeof(Name), 100);
  poolCreate(L.macroPool, c.mem, sizeof(MacroEntry), 5);
  poolCreate(L.framePool, c.mem, sizeof(ExpansionFrame), 5);
}

Name* newName(Compiler& c, std::string_view text, int code) {
  ensurePools(c);
  Name* n = static_cast<Name*>(poolAlloc(c.lex.namePool));
  n->text = arenaCopy(c.arena, text);
  n->length = static_cast<uint32_t>(text.size());
  n->dbgIndex = 0xFFFF;
  n->token = code;
  return n;
}

}  // namespace

Name* lookupName(Compiler& c, std::string_view text) {
  if (!c.lex.indexSlots) return nullptr;
  return indexedName(c.lex, text.data(), text.size(), fullNameHash(text.data(), text.size()));
}

namespace {

// At most three quarters full: probes stay short and the index small.
inline void indexReserve(LexerState& L) {
  if ((L.nameCount + 1) * 4 > L.nameIndex.size() * 3) indexGrow(L);
}

// Makes the record of text in the empty slot of the index.
[[gnu::always_inline]] inline Name* insertName(Compiler& c, Name** slot, std::string_view text, uint32_t full,
                                               int code) {
  LexerState& L = c.lex;
  if (L.nameCacheHasAbsent) {
    // The text may be one the cache holds as absent.
    for (LexerState::NameCacheEntry& e : L.nameCache)
      if (!e.name) e.key = 0;
    L.nameCacheHasAbsent = false;
  }
  Name* n = newName(c, text, code);
  *slot = n;
  ++L.nameCount;
  n->fullHash = full;
  uint32_t chain = nameHash(text);
  n->next = L.chains[chain];
  if (n->next) n->next->prevLink = &n->next;
  L.chains[chain] = n;
  n->prevLink = &L.chains[chain];
  return n;
}

}  // namespace

Name* addIndexedName(Compiler& c, std::string_view text, uint32_t full, int code) {
  LexerState& L = c.lex;
  indexReserve(L);
  size_t mask = L.indexMask;
  size_t i = full & mask;
  while (L.indexSlots[i]) i = (i + 1) & mask;
  return insertName(c, &L.indexSlots[i], text, full, code);
}

Name* findOrAddName(Compiler& c, std::string_view text, int code) {
  LexerState& L = c.lex;
  uint32_t full = fullNameHash(text.data(), text.size());
  indexReserve(L);
  Name** slot = indexSlot(L, text, full);
  if (*slot) return *slot;
  return insertName(c, slot, text, full, code);
}

int intern(Compiler& c, std::string_view text, int code) {
  LexerState& L = c.lex;
  if (text.empty()) reportError(c, "internal error: null in symbol table");
  if (L.ifEvalMode && text == "defined") {
    L.tokenName = L.definedName;
    return TK_PP_DEFINED;
  }
  L.tokenName = findOrAddName(c, text, code);
  return code;
}

void lexerInit(Compiler& c) {
  LexerState& L = c.lex;
  ensurePools(c);
  if (!L.tokBuf) {
    L.tokCap = kTokenBufferStart;
    L.tokBuf = static_cast<char*>(checkedAlloc(c.mem, L.tokCap));
    L.tokLen = 0;
  }
  // Every named token of codes 1..77 and 103..108, and nativeCode: so the
  // word "comma" reads as the comma.
  for (int code = 1; code < kTokenCount; ++code) {
    if (!kTokenNames[code]) continue;
    if (code > TK_PASTE && code < TK_AT_INTERFACE && code != TK_NATIVECODE) continue;
    findOrAddName(c, kTokenNames[code], code);
  }
  if (!L.definedName) L.definedName = newName(c, "defined", TK_PP_DEFINED);
}
