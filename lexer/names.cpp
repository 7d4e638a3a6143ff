// The token-name table, the name table of 1013 chains and the keywords.
#include <algorithm>
#include <bit>
#include <cstring>

#include "core/compiler.h"
#include "core/diag.h"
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
  const unsigned char* p = reinterpret_cast<const unsigned char*>(text.data());
  size_t len = text.size();
  uint32_t sum = 0;
  // Eight bytes a step: the sum of the bytes as unsigned values, less 256
  // for each byte above 127.
  constexpr uint64_t kLanes = 0x00FF00FF00FF00FFull, kOnes = 0x0101010101010101ull;
  for (; len >= 8; p += 8, len -= 8) {
    uint64_t w;
    std::memcpy(&w, p, 8);
    const uint64_t pairs = (w & kLanes) + ((w >> 8) & kLanes);
    const uint64_t bytes = (pairs * 0x0001000100010001ull) >> 48;
    const uint64_t high = (((w >> 7) & kOnes) * kOnes) >> 56;
    sum += static_cast<uint32_t>(bytes) - 256u * static_cast<uint32_t>(high);
  }
  for (size_t i = 0; i < len; ++i) sum += static_cast<uint32_t>(static_cast<int32_t>(static_cast<signed char>(p[i])));
  return sum % kNameChains;
}

namespace {

inline Name* indexEntryName(const LexerState& L, uint64_t e) {
  return reinterpret_cast<Name*>(static_cast<uintptr_t>(e & ~L.indexTagMask));
}

// The slot's value for a record: its address and its tag.  The first
// record whose address has bits where the tag goes ends the tags for all.
uint64_t indexEntry(LexerState& L, const Name* n, uint32_t full) {
  const uint64_t a = reinterpret_cast<uintptr_t>(n);
  if (a & L.indexTagMask) {
    for (uint64_t& e : L.nameIndex) e &= ~L.indexTagMask;
    L.indexTagMask = 0;
  }
  return a | (indexTag(full) & L.indexTagMask);
}

// The slot of the index that holds the record with this text, or the empty
// slot where it would go.
uint64_t* indexSlot(LexerState& L, std::string_view text, uint32_t full) {
  size_t mask = L.indexMask;
  const uint64_t tagMask = L.indexTagMask;
  const uint64_t tag = indexTag(full) & tagMask;
  for (size_t i = indexHome(L, full);; i = (i + 1) & mask) {
    uint64_t& e = L.indexSlots[i];
    if (!e) return &e;
    if ((e & tagMask) != tag) continue;
    const Name* n = indexEntryName(L, e);
    if (n->fullHash == full && n->length == text.size() && std::memcmp(n->text, text.data(), text.size()) == 0)
      return &e;
  }
}

// The index's first size: room for the keywords and the built-in names
// every run makes, so it does not grow while they are made.
constexpr size_t kFirstIndexSize = 8192;

void indexGrowTo(LexerState& L, size_t slots) {
  std::vector<uint64_t> old(slots, 0);
  old.swap(L.nameIndex);
  L.indexSlots = L.nameIndex.data();
  L.indexMask = L.nameIndex.size() - 1;
  L.indexShift = 32 - std::countr_zero(L.nameIndex.size());
  size_t mask = L.indexMask;
  for (uint64_t e : old) {
    if (!e) continue;
    size_t i = indexHome(L, indexEntryName(L, e)->fullHash);
    while (L.nameIndex[i]) i = (i + 1) & mask;
    L.nameIndex[i] = e;
  }
}

void indexGrow(LexerState& L) {
  indexGrowTo(L, L.nameIndex.empty() ? kFirstIndexSize : L.nameIndex.size() * 2);
}

void ensurePools(Compiler& c) {
  LexerState& L = c.lex;
  if (L.namePool.recordSize) return;
  poolCreateKept(L.namePool, c.mem, sizeof(Name), 100);
  poolCreate(L.macroPool, c.mem, sizeof(MacroEntry), 5);
  poolCreate(L.framePool, c.mem, sizeof(ExpansionFrame), 5);
}

Name* newName(Compiler& c, std::string_view text, int code) {
  ensurePools(c);
  // poolAlloc, with the record's size known here: the zeroing is a few
  // stores instead of a call.
  Name* n = reinterpret_cast<Name*>(pool_detail::takeSlot(c.lex.namePool));
  std::memset(static_cast<void*>(n), 0, sizeof(Name));
  n->text = arenaCopy(c.arena, text);
  n->length = static_cast<uint32_t>(text.size());
  n->dbgIndex = 0xFFFF;
  n->token = code;
  return n;
}

}  // namespace

void lexerExpectNames(Compiler& c, size_t count) {
  LexerState& L = c.lex;
  if (L.nameIndex.empty()) return;
  // Bounded: a wrong guess costs memory, not correctness.
  count = std::min<size_t>(count, size_t{1} << 22);
  size_t slots = L.nameIndex.size();
  while ((L.nameCount + count) * 4 > slots * 3) slots *= 2;
  if (slots > L.nameIndex.size()) indexGrowTo(L, slots);
}

Name* lookupName(Compiler& c, std::string_view text) {
  if (!c.lex.indexSlots) return nullptr;
  return indexedName(c.lex, text.data(), text.size(), fullNameHash(text.data(), text.size()));
}

namespace {

// At most three quarters full: probes stay short and the index small.
inline bool indexReserve(LexerState& L) {
  if ((L.nameCount + 1) * 4 <= L.nameIndex.size() * 3) return false;
  indexGrow(L);
  return true;
}

// Makes the record of text in the empty slot of the index.
[[gnu::always_inline]] inline Name* insertName(Compiler& c, uint64_t* slot, std::string_view text, uint32_t full,
                                               int code) {
  LexerState& L = c.lex;
  // The head of the chain gets a new back link: its record is fetched
  // while the new one is made.
  uint32_t chain = nameHash(text);
  Name* head = L.chains[chain];
  if (head) __builtin_prefetch(&head->prevLink, 1);
  if (L.nameCacheHasAbsent) {
    // The text may be one the cache holds as absent.
    for (LexerState::NameCacheEntry& e : L.nameCache)
      if (!e.name) e.key = 0;
    L.nameCacheHasAbsent = false;
  }
  Name* n = newName(c, text, code);
  *slot = indexEntry(L, n, full);
  ++L.nameCount;
  n->fullHash = full;
  n->next = head;
  if (head) head->prevLink = &n->next;
  L.chains[chain] = n;
  n->prevLink = &L.chains[chain];
  return n;
}

}  // namespace

Name* addIndexedName(Compiler& c, std::string_view text, uint32_t full, int code) {
  LexerState& L = c.lex;
  size_t i = L.indexFreeSlot;
  if (indexReserve(L)) {
    // The index has grown: the search ends elsewhere now.
    const size_t mask = L.indexMask;
    i = indexHome(L, full);
    while (L.indexSlots[i]) i = (i + 1) & mask;
  }
  return insertName(c, &L.indexSlots[i], text, full, code);
}

Name* findOrAddName(Compiler& c, std::string_view text, int code) {
  LexerState& L = c.lex;
  uint32_t full = fullNameHash(text.data(), text.size());
  indexReserve(L);
  uint64_t* slot = indexSlot(L, text, full);
  if (*slot) return indexEntryName(L, *slot);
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
  if (L.nameIndex.empty()) indexGrow(L);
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
