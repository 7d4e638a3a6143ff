// The layered character reader: one pushed-back character, macro text, and
// the current source file with its include stack.
#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "core/compiler.h"
#include "core/diag.h"
#include "lexer/internal.h"

namespace {

constexpr int kControlZ = 26;

// The bytes a reader reads at a time: its buffer less the slack.
size_t readCapacity(const SourceReader& r) { return r.buf.size() - kReadBufferSlack; }

// The read size for a source of `rest` bytes (one more than are left, so
// that the first read sees the end): all of them when that is less than
// kReadBuffer, so that every level of a deep nest of small headers holds
// little.  Never below kReadBufferMin, which leaves room for the reader's
// look-ahead should a file grow while it is read.
size_t readSizeFor(size_t rest) { return std::clamp(rest, kReadBufferMin, kReadBuffer); }

// The read size for a file; kReadBuffer when its size cannot be told.
size_t readSizeFor(std::FILE* f) {
  long at = std::ftell(f);
  if (at < 0 || std::fseek(f, 0, SEEK_END) != 0) return kReadBuffer;
  long end = std::ftell(f);
  if (std::fseek(f, at, SEEK_SET) != 0 || end < at) return kReadBuffer;
  unsigned long left = static_cast<unsigned long>(end - at);
  return left >= kReadBuffer ? kReadBuffer : readSizeFor(static_cast<size_t>(left) + 1);
}

size_t readInto(SourceReader& r, unsigned char* to, size_t most) {
  if (r.text) {
    size_t n = std::min(most, r.text->size() - r.textPos);
    std::memcpy(to, r.text->data() + r.textPos, n);
    r.textPos += n;
    return n;
  }
  return std::fread(to, 1, most, r.file);
}

// The first n bytes of the buffer leave it: where the line that holds the
// new first byte began is found from them (mostly a few bytes back).
void forgetBytes(SourceReader& r, size_t n) {
  for (size_t i = n; i > 0; --i)
    if (r.buf[i - 1] == '\n') {
      r.baseLineStart = r.base + i;
      break;
    }
  r.base += n;
}

bool refill(SourceReader& r) {
  if (r.atEnd || (!r.file && !r.text)) return false;
  forgetBytes(r, r.end);
  size_t n = readInto(r, r.buf.data(), readCapacity(r));
  r.pos = 0;
  r.end = n;
  r.buf[n] = 0;
  return n > 0;
}

// Makes at least n bytes available after pos when the file has them.
void ensureBytes(SourceReader& r, size_t n) {
  if (r.end - r.pos >= n || r.atEnd || (!r.file && !r.text)) return;
  size_t left = r.end - r.pos;
  forgetBytes(r, r.pos);
  std::memmove(r.buf.data(), r.buf.data() + r.pos, left);
  r.pos = 0;
  r.end = left + readInto(r, r.buf.data() + left, readCapacity(r) - left);
  r.buf[r.end] = 0;
}

// The next byte of the file without taking it; -1 at its end.
inline int peekByte(SourceReader& r) {
  if (r.pos >= r.end && !refill(r)) return -1;
  return r.buf[r.pos];
}

// A byte 26 or the physical end: an included file hands the reader back to
// the file that included it (and a newline); the outermost one ends input.
int fileEnded(Compiler& c) {
  LexerState& L = c.lex;
  flushPreprocessedText(c);
  L.source.atEnd = true;
  if (!L.includeStack.empty()) {
    endOfIncludedFile(c);
    L.includeEndedLine = true;
    L.lastCountedLine = false;
    return '\n';
  }
  L.inputEnded = true;
  L.lastCountedLine = false;
  return -1;
}

// One character of the current file: carriage returns before newlines are
// dropped, backslash-newline joins lines, newlines are counted.
int fileGet(Compiler& c) {
  LexerState& L = c.lex;
  SourceReader& r = L.source;
  for (;;) {
    if (r.atEnd) {
      if (!L.includeStack.empty()) return fileEnded(c);
      L.inputEnded = true;
      L.lastCountedLine = false;
      return -1;
    }
    if (r.pos >= r.end && !refill(r)) return fileEnded(c);
    int b = r.buf[r.pos++];
    switch (b) {
      case '\n':
        ++c.currentLine;
        L.lastCountedLine = true;
        return '\n';
      case '\r':
        if (peekByte(r) == '\n') continue;
        break;
      case kControlZ:
        return fileEnded(c);
      case '\\': {
        ensureBytes(r, 2);
        int next = peekByte(r);
        if (next == '\r' && r.pos + 1 < r.end && r.buf[r.pos + 1] == '\n') {
          r.pos += 2;
          ++c.currentLine;
          continue;
        }
        if (next == '\n') {
          ++r.pos;
          ++c.currentLine;
          continue;
        }
        break;
      }
      default:
        break;
    }
    L.lastCountedLine = false;
    return b;
  }
}

struct HeapText {
  HeapText* prev;
  HeapText* next;
};

// The reader reads from f, or from text when f is null.
void attach(SourceReader& r, std::FILE* f, const std::string* text, bool owned) {
  r.file = f;
  r.text = text;
  r.textPos = 0;
  r.base = r.baseLineStart = 0;
  r.owned = owned;
  r.atEnd = false;
  // A buffer handed on from a file read before keeps its bytes (and its
  // allocation): only the 0 after the last byte read (none yet) is needed.
  // A text held in memory is sized as a file of its length would be.
  size_t size = f ? readSizeFor(f) : text ? readSizeFor(text->size() + 1) : kReadBuffer;
  r.buf.resize(size + kReadBufferSlack);
  r.buf[0] = 0;
  r.pos = r.end = 0;
}

}  // namespace

void readerAttach(SourceReader& r, std::FILE* f, bool owned) { attach(r, f, nullptr, owned); }

void readerAttachText(SourceReader& r, const std::string* text) { attach(r, nullptr, text, false); }

void readerClose(SourceReader& r) {
  if (r.owned && r.file) std::fclose(r.file);
  r.file = nullptr;
  r.text = nullptr;
  r.owned = false;
}

int readerGet(Compiler& c) {
  LexerState& L = c.lex;
  for (;;) {
    if (L.pendingChar != kNoChar) {
      int ch = L.pendingChar;
      L.pendingChar = kNoChar;
      L.lastCountedLine = L.pendingCountsLine;
      if (L.pendingCountsLine) {
        ++c.currentLine;
        L.pendingCountsLine = false;
      }
      L.previousChar = ch;
      return ch;
    }
    if (L.readingMacroText) {
      unsigned char b = static_cast<unsigned char>(*L.macroCursor);
      if (b) {
        ++L.macroCursor;
        L.lastCountedLine = false;
        // A newline inside macro text starts no line of the file.
        L.previousChar = b == '\n' ? 0 : b;
        return b;
      }
      if (L.frames == L.frameBase) {
        // The end of a text being evaluated is the end of its input.
        L.lastCountedLine = false;
        return -1;
      }
      endExpansion(c);
      continue;
    }
    int ch = fileGet(c);
    if (L.previousChar == '\n' && !L.inComment) {
      if (ch == ' ' || ch == '\t') {
        // Leading blanks: a directive may follow them; otherwise they are
        // handed out as one blank.
        SourceReader& r = L.source;
        int next;
        while ((next = peekByte(r)) == ' ' || next == '\t') ++r.pos;
        if (next == '#') {
          ++r.pos;
          ch = '#';
        } else {
          L.previousChar = ' ';
          L.lastCountedLine = false;
          return ' ';
        }
      }
      if (ch == '#') {
        L.previousChar = '#';
        flushPreprocessedText(c);
        runDirective(c);
        L.previousChar = '\n';
        continue;
      }
    }
    L.previousChar = ch;
    return ch;
  }
}

void tokenBufferGrow(Compiler& c) {
  LexerState& L = c.lex;
  if (L.tokCap > 200000) fatalError(c, "token buffer overflow");
  size_t cap = L.tokCap + 2000;
  char* p = static_cast<char*>(std::realloc(L.tokBuf, cap));
  if (!p) fatalError(c, "Error extending token buffer.");
  L.tokBuf = p;
  L.tokCap = cap;
}

int readChar(Compiler& c) {
  int ch = readerGet(c);
  if (ch >= 0) tokenAppend(c, c.lex, static_cast<char>(ch));
  return ch;
}

void pushBackRaw(Compiler& c, int ch) {
  LexerState& L = c.lex;
  L.pendingChar = ch;
  // A newline that was counted is counted again when it is read again, so
  // the token before it keeps its own line.
  L.pendingCountsLine = ch == '\n' && L.lastCountedLine;
  if (L.pendingCountsLine) --c.currentLine;
  L.lastCountedLine = false;
}

int peekChar(Compiler& c) {
  LexerState& L = c.lex;
  if (L.pendingChar != kNoChar) return L.pendingChar;
  if (L.readingMacroText) return static_cast<unsigned char>(*L.macroCursor);
  int ch = readerGet(c);
  pushBackRaw(c, ch);
  return ch;
}

void pushBackChar(Compiler& c, int ch) {
  pushBackRaw(c, ch);
  if (ch >= 0 && c.lex.tokLen > 0) --c.lex.tokLen;
}

bool readRawLine(Compiler& c, std::string& line) {
  SourceReader& r = c.lex.source;
  line.clear();
  if (r.atEnd) return true;
  for (;;) {
    int b = peekByte(r);
    if (b < 0 || b == kControlZ) {
      r.atEnd = true;
      return true;
    }
    ++r.pos;
    if (b == '\r' && peekByte(r) == '\n') continue;
    if (b == '\n') {
      ++c.currentLine;
      if (!line.empty() && line.back() == '\\') {
        line.pop_back();
        continue;
      }
      return false;
    }
    line += static_cast<char>(b);
  }
}

char* heapTextCopy(Compiler& c, std::string_view text) {
  LexerState& L = c.lex;
  auto* h = static_cast<HeapText*>(std::malloc(sizeof(HeapText) + text.size() + 1));
  if (!h) fatalError(c, "Insufficient memory");
  h->prev = nullptr;
  h->next = static_cast<HeapText*>(L.heapTexts);
  if (h->next) h->next->prev = h;
  L.heapTexts = h;
  char* t = reinterpret_cast<char*>(h + 1);
  std::memcpy(t, text.data(), text.size());
  t[text.size()] = '\0';
  return t;
}

void heapTextFree(LexerState& L, char* text) {
  if (!text) return;
  HeapText* h = reinterpret_cast<HeapText*>(text) - 1;
  if (h->prev) h->prev->next = h->next;
  else L.heapTexts = h->next;
  if (h->next) h->next->prev = h->prev;
  std::free(h);
}

LexerState::~LexerState() {
  std::free(tokBuf);
  for (char* b : suspendedTokBufs) std::free(b);
  readerClose(source);
  for (IncludeRecord& r : includeStack) readerClose(r.reader);
  auto* h = static_cast<HeapText*>(heapTexts);
  while (h) {
    HeapText* next = h->next;
    std::free(h);
    h = next;
  }
}
