// Operations shared by the lexer's own files (reader, scanner, directives,
// macros, include files).  Not for other subsystems.
#pragma once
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
  for (size_t i = 0; i < len; ++i) w |= static_cast<uint64_t>(p[i]) << (8 * i);
  h = (h ^ w) * 0xC4CEB9FE1A85EC53ull;
  h ^= h >> 29;
  return static_cast<uint32_t>(h);
}
// The record with this text (full: its fullNameHash), or null.  The index
// must exist (lexerInit makes it).
inline Name* indexedName(const LexerState& L, const char* text, size_t len, uint32_t full) {
  for (size_t i = full & L.indexMask;; i = (i + 1) & L.indexMask) {
    Name* n = L.indexSlots[i];
    if (!n) return nullptr;
    if (n->fullHash == full && n->length == len) {
      // Names are short: the bytes are compared here rather than by a call.
      size_t k = 0;
      while (k < len && n->text[k] == text[k]) ++k;
      if (k == len) return n;
    }
  }
}
// Makes the record of a text that has none (full: its fullNameHash).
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
