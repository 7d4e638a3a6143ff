// Operations shared by the lexer's own files (reader, scanner, directives,
// macros, include files).  Not for other subsystems.
#pragma once
#include <bit>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>

#include "lexer/lexer.h"

struct Compiler;

// ---- reader (reader.cpp) ----
// The next character from the reader (push-back, macro text, file), with the
// start-of-line directive handling; -1 at the end of all input.  Does not
// touch the token buffer.
int readerGet(Compiler& c);
// readerGet, appending the character to the token buffer.
int readChar(Compiler& c);
// The next character without taking it: in macro text 0 at the end of the
// innermost text (the texts below are not looked into), so a name never
// runs from one text into the next.
int peekChar(Compiler& c);
// Pushes ch back; the last character of the token buffer is removed.
void pushBackChar(Compiler& c, int ch);
// Pushes ch back without touching the token buffer.
void pushBackRaw(Compiler& c, int ch);
void tokenBufferGrow(Compiler& c);
inline void tokenAppend(Compiler& c, LexerState& L, char ch) {
  if (L.tokLen + 1 >= L.tokCap) tokenBufferGrow(c);
  L.tokBuf[L.tokLen++] = ch;
}
// One raw line of the current file for conditional skipping: false when it
// ended at a newline, true when it ended at the end of the file.
bool readRawLine(Compiler& c, std::string& line);
// A source reader for a newly opened file.
void readerAttach(SourceReader& r, std::FILE* f, bool owned);
// A source reader for a text in memory.
void readerAttachText(SourceReader& r, const std::string* text);
// Token positions: where the token being scanned begins (its first byte
// has just been read), and the whole position once it is scanned.
void markTokenStart(Compiler& c);
void markTokenEnd(Compiler& c);
void readerClose(SourceReader& r);

// Heap texts that live exactly as long as an expansion (argument bindings,
// paste texts); all still alive are released with the lexer.
char* heapTextCopy(Compiler& c, std::string_view text);
void heapTextFree(LexerState& L, char* text);

// ---- scanner (scan.cpp) ----
// Sets LexerState::fastScan from the state it stands for.
void updateFastScan(Compiler& c);

// ---- name index (names.cpp) ----
// The index's hash of a spelling, eight bytes a step: names are short and
// looked up often.
// readableAfter: the eight bytes from the text's last partial word on may
// be read (the token buffer); the bytes after the text do not count.
template <bool readableAfter = false>
inline uint32_t fullNameHash(const char* text, size_t len) {
  const unsigned char* p = reinterpret_cast<const unsigned char*>(text);
  uint64_t h = 0x9E3779B97F4A7C15ull ^ len;
  while (len >= 8) {
    uint64_t w;
    std::memcpy(&w, p, 8);
    h = (h ^ w) * 0xFF51AFD7ED558CCDull;
    h ^= h >> 32;
    p += 8;
    len -= 8;
  }
  uint64_t w = 0;
  if constexpr (readableAfter && std::endian::native == std::endian::little) {
    std::memcpy(&w, p, 8);
    w &= len ? ~uint64_t{0} >> (64 - 8 * len) : 0;
  } else {
    for (size_t i = 0; i < len; ++i) w |= static_cast<uint64_t>(p[i]) << (8 * i);
  }
  h = (h ^ w) * 0xC4CEB9FE1A85EC53ull;
  h ^= h >> 29;
  return static_cast<uint32_t>(h);
}
// An index slot: the record's address in the low 48 bits and, above them,
// a tag made of the hash bits that do not pick the slot.  Should a record
// lie above that (no user address does on the usual systems), the index
// drops the tags (LexerState::indexTagMask 0) and compares every record.
constexpr uint64_t kIndexAddressMask = (uint64_t{1} << 48) - 1;
inline uint64_t indexTag(uint32_t full) { return uint64_t{(full >> 17) | 0x8000u} << 48; }
// The slot where the search for a record with this fullNameHash begins:
// the hash's bits spread by a multiplication (spellings such as f1000,
// f1001.. differ in few bits), the top ones taken.
inline size_t indexHome(const LexerState& L, uint32_t full) {
  return static_cast<uint32_t>(full * 0x9E3779B1u) >> L.indexShift;
}
// The record with this text (full: its fullNameHash), or null.  The index
// must exist (lexerInit makes it).
inline Name* indexedName(const LexerState& L, const char* text, size_t len, uint32_t full) {
  const uint64_t tagMask = L.indexTagMask;
  const uint64_t tag = indexTag(full) & tagMask;
  for (size_t i = indexHome(L, full);; i = (i + 1) & L.indexMask) {
    uint64_t e = L.indexSlots[i];
    if (!e) {
      L.indexFreeSlot = i;
      return nullptr;
    }
    if ((e & tagMask) != tag) continue;
    const Name* n = reinterpret_cast<const Name*>(static_cast<uintptr_t>(e & ~tagMask));
    if (n->fullHash == full && n->length == len) {
      // Names are short: the bytes are compared here rather than by a call.
      size_t k = 0;
      while (k < len && n->text[k] == text[k]) ++k;
      if (k == len) return const_cast<Name*>(n);
    }
  }
}
// Makes the record of a text that has none (full: its fullNameHash), right
// after indexedName found none: the record goes where that search ended.
Name* addIndexedName(Compiler& c, std::string_view text, uint32_t full, int code);

// ---- directives (directives.cpp) ----
void runDirective(Compiler& c);
// Reports an error of the directive being run on its own line.
void directiveError(Compiler& c, std::string_view message);

// ---- macros (macros.cpp) ----
// The entry of name's stack that applies at `level`, or null.
MacroEntry* applicableMacro(Name* name, int level);
void expandMacro(Compiler& c, MacroEntry* entry, int level);
void endExpansion(Compiler& c);
// Inside an expansion: `first` was directly followed by the paste marker.
void pasteIdentifiers(Compiler& c, Name* first, int level);
void directiveDefine(Compiler& c, std::string_view text);

// ---- include files (include.cpp) ----
void includeFile(Compiler& c, std::string_view arg);
void endOfIncludedFile(Compiler& c);

constexpr char kPasteMarker = 1;
