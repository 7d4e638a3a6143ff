// Token positions for an observer of the run (the language server): the
// byte offset of a token in its file and its columns in bytes and in UTF-16
// code units.  Computed only while LexerState::trackPositions is set; the
// compiler's scanners never come here.
#include <algorithm>

#include "core/compiler.h"
#include "lexer/internal.h"

namespace {

// UTF-16 code units of a UTF-8 byte: continuation bytes add none, the lead
// byte of a four-byte sequence two.  Bytes that are no UTF-8 count one each
// as they are.
inline uint32_t utf16Units(unsigned char b) {
  if ((b & 0xC0) == 0x80) return 0;
  return b >= 0xF0 ? 2 : 1;
}

// The byte at file offset `at`, when it is still held (in the buffer or in
// the text the reader reads from); -1 otherwise.
int byteAt(const SourceReader& r, uint64_t at) {
  if (r.text) return at < r.text->size() ? static_cast<unsigned char>((*r.text)[at]) : -1;
  if (at >= r.base && at - r.base < r.end) return r.buf[at - r.base];
  return -1;
}

TokenPosition positionOf(const SourceReader& r, uint64_t start, uint64_t end) {
  TokenPosition p;
  p.known = true;
  p.offset = start;
  uint64_t lineStart = start;
  int b;
  while (lineStart > 0 && (b = byteAt(r, lineStart - 1)) >= 0 && b != '\n') --lineStart;
  if (lineStart > 0 && byteAt(r, lineStart - 1) < 0) lineStart = std::min(r.baseLineStart, lineStart);
  p.column = static_cast<uint32_t>(start - lineStart);
  for (uint64_t at = lineStart; at < start; ++at) {
    b = byteAt(r, at);
    p.utf16Column += b < 0 ? 1 : utf16Units(static_cast<unsigned char>(b));
  }
  p.length = static_cast<uint32_t>(end > start ? end - start : 0);
  for (uint64_t at = start; at < end; ++at) {
    b = byteAt(r, at);
    p.utf16Length += b < 0 ? 1 : utf16Units(static_cast<unsigned char>(b));
  }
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
  L.tokenPos = positionOf(r, L.tokenStart, end);
}

TokenPosition scannedTextPosition(const Compiler& c, size_t length) {
  const LexerState& L = c.lex;
  if (!L.trackPositions || !L.tokenStartKnown || L.tokenFileSerial != L.fileNameSerial) return {};
  return positionOf(L.source, L.tokenStart, L.tokenStart + length);
}
