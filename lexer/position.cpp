// Token positions for an observer of the run (the language server): the
// byte offset of a token in its file and its columns in bytes and in UTF-16
// code units.  Computed only while LexerState::trackPositions is set; the
// compiler's scanners never come here.
#include <algorithm>

#include "core/compiler.h"
#include "lexer/internal.h"
#include "support/utf16.h"

namespace {

// The byte at file offset `at`, when it is still held (in the buffer or in
// the text the reader reads from); -1 otherwise.
int byteAt(const SourceReader& r, uint64_t at) {
  if (r.text) return at < r.text->size() ? static_cast<unsigned char>((*r.text)[at]) : -1;
  if (at >= r.base && at - r.base < r.end) return r.buf[at - r.base];
  return -1;
}

// The UTF-16 code units of a byte from byteAt: one for a byte no longer held.
uint32_t unitsOf(int b) { return b < 0 ? 1 : utf16Units(static_cast<unsigned char>(b)); }

// The UTF-16 code units of the file's bytes [from, to).
uint32_t unitsBetween(const SourceReader& r, uint64_t from, uint64_t to) {
  uint32_t units = 0;
  for (uint64_t at = from; at < to; ++at) units += unitsOf(byteAt(r, at));
  return units;
}

// The column of `start`: from the last place measured in the same file when
// it lies before it (the bytes between two tokens are looked at once), else
// by walking back to the start of the line.
TokenPosition positionOf(LexerState& L, uint64_t start, uint64_t end) {
  const SourceReader& r = L.source;
  TokenPosition p;
  p.known = true;
  p.offset = start;
  PositionMark& m = L.positionMark;
  uint64_t from;
  uint32_t units = 0;
  int b;
  if (m.valid && m.fileSerial == L.fileNameSerial && m.offset <= start && byteAt(r, m.offset) >= 0) {
    from = m.lineStart;
    uint64_t at = m.offset;
    units = m.utf16Column;
    for (; at < start; ++at) {
      b = byteAt(r, at);
      if (b == '\n') {
        from = at + 1;
        units = 0;
      } else {
        units += unitsOf(b);
      }
    }
  } else {
    from = start;
    while (from > 0 && (b = byteAt(r, from - 1)) >= 0 && b != '\n') --from;
    if (from > 0 && byteAt(r, from - 1) < 0) from = std::min(r.baseLineStart, from);
    units = unitsBetween(r, from, start);
  }
  p.column = static_cast<uint32_t>(start - from);
  p.utf16Column = units;
  p.length = static_cast<uint32_t>(end > start ? end - start : 0);
  p.utf16Length = unitsBetween(r, start, end);
  m.valid = true;
  m.fileSerial = L.fileNameSerial;
  m.offset = start;
  m.lineStart = from;
  m.utf16Column = units;
  return p;
}

}  // namespace

void markTokenStart(Compiler& c) {
  LexerState& L = c.lex;
  const SourceReader& r = L.source;
  L.tokenStartKnown = !L.readingMacroText && L.expansionLevel == 0 && !r.atEnd && r.pos > 0;
  if (L.tokenStartKnown) L.tokenStart = r.base + r.pos - 1;
}

void markTokenEnd(Compiler& c) {
  LexerState& L = c.lex;
  L.previousPos = L.tokenPos;
  L.tokenPos = TokenPosition{};
  if (!L.tokenStartKnown || L.readingMacroText || L.expansionLevel > 0 || L.tokenCode == TK_EOF ||
      L.tokenFileSerial != L.fileNameSerial)
    return;
  const SourceReader& r = L.source;
  uint64_t end = r.base + r.pos;
  if (L.pendingChar != kNoChar && end > 0) {
    --end;
    if (L.pendingChar == '\n' && end > 0 && byteAt(r, end - 1) == '\r') --end;
  }
  if (end < L.tokenStart) return;
  L.tokenPos = positionOf(L, L.tokenStart, end);
}

TokenPosition scannedTextPosition(Compiler& c, size_t length) {
  LexerState& L = c.lex;
  if (!L.trackPositions || !L.tokenStartKnown || L.tokenFileSerial != L.fileNameSerial) return {};
  return positionOf(L, L.tokenStart, L.tokenStart + length);
}
