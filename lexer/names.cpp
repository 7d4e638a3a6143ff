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

// The chains are chosen by the byte sum; a chain holds every spelling with
// the same sum (f1234 and f4321 alike), so lookups go through an index on a
// second, stronger hash that records also carry.  It takes eight bytes a
// step: names are short and looked up once per token.
inline uint32_t fullHashOf(std::string_view text) {
  const unsigned char* p = reinterpret_cast<const unsigned char*>(text.data());
  size_t n = text.size();
  uint64_t h = 0x9E3779B97F4A7C15ull ^ n;
  while (n >= 8) {
    uint64_t w;
    std::memcpy(&w, p, 8);
    h = (h ^ w) * 0xFF51AFD7ED558CCDull;
    h ^= h >> 32;
    p += 8;
    n -= 8;
  }
  uint64_t w = 0;
  for (size_t i = 0; i < n; ++i) w |= static_cast<uint64_t>(p[i]) << (8 * i);
  h = (h ^ w) * 0xC4CEB9FE1A85EC53ull;
  h ^= h >> 29;
  return static_cast<uint32_t>(h);
}

// The slot of the index that holds the record with this text, or the empty
// slot where it would go.
Name** indexSlot(LexerState& L, std::string_view text, uint32_t full) {
  size_t mask = L.nameIndex.size() - 1;
  for (size_t i = full & mask;; i = (i + 1) & mask) {
    Name*& n = L.nameIndex[i];
    if (!n || (n->fullHash == full && n->length == text.size() &&
               std::memcmp(n->text, text.data(), text.size()) == 0))
      return &n;
  }
}

void indexGrow(LexerState& L) {
  std::vector<Name*> old(L.nameIndex.empty() ? 0 : L.nameIndex.size() * 2, nullptr);
  if (old.empty()) old.assign(1024, nullptr);
  old.swap(L.nameIndex);
  size_t mask = L.nameIndex.size() - 1;
  for (Name* n : old) {
    if (!n) continue;
    size_t i = n->fullHash & mask;
    while (L.nameIndex[i]) i = (i + 1) & mask;
    L.nameIndex[i] = n;
  }
}

Name* findName(LexerState& L, std::string_view text, uint32_t full) {
  if (L.nameIndex.empty()) return nullptr;
  return *indexSlot(L, text, full);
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
  return findName(c.lex, text, fullHashOf(text));
}

Name* findOrAddName(Compiler& c, std::string_view text, int code) {
  LexerState& L = c.lex;
  uint32_t full = fullHashOf(text);
  // At most three quarters full: probes stay short and the index small.
  if ((L.nameCount + 1) * 4 > L.nameIndex.size() * 3) indexGrow(L);
  Name** slot = indexSlot(L, text, full);
  if (*slot) return *slot;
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
    L.tokCap = 2000;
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
