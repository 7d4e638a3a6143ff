// The tokenizer: identifiers, numbers, character and string constants,
// comments and operators, the -p echo, and escape decoding.
#include <array>
#include <bit>
#include <cstdint>
#include <cstring>

#include "core/compiler.h"
#include "core/diag.h"
#include "lexer/internal.h"
#include "support/strfmt.h"

namespace {

void echoText(std::string_view s) {
  std::fwrite(s.data(), 1, s.size(), stdout);
}

void echoChar(Compiler& c, int ch) {
  if (c.opt.echoSource && ch >= 0) std::putc(ch, stdout);
}

// The next byte of the current file when the reader would hand it out as it
// is, with no effect but its taking (no line count, join, directive or end of
// file); -1 otherwise, and the reader must be asked.  A byte looked at this
// way and not taken stays in the file's buffer, where the reader finds it
// exactly as it would find a pushed-back character.
// Byte classes: kSpecial bytes are changed or acted on by the reader
// (newline, carriage return, backslash, control-Z, the paste marker);
// kLineStart bytes only right after a newline (blanks and "#" may begin a
// directive); kIdent bytes continue a name.  kBreak: the special bytes but
// the newline, which may follow a token the fast scanner takes (the reader
// would hand it out as it is, as a pushed-back character), and 0, which
// also stands after the read buffer's last byte.
enum : uint8_t { kSpecial = 1, kLineStart = 2, kIdent = 4, kBreak = 8 };
constexpr std::array<uint8_t, 256> kByteClass = [] {
  std::array<uint8_t, 256> t{};
  for (int b : {int{'\n'}, int{'\r'}, int{'\\'}, 26, int{kPasteMarker}}) t[b] = kSpecial;
  for (int b : {0, int{'\r'}, int{'\\'}, 26, int{kPasteMarker}}) t[b] |= kBreak;
  for (int b : {int{' '}, int{'\t'}, int{'#'}}) t[b] = kLineStart;
  for (int b = 0; b < 256; ++b)
    if ((b >= 'A' && b <= 'Z') || (b >= 'a' && b <= 'z') || (b >= '0' && b <= '9') || b == '_')
      t[b] = kIdent;
  return t;
}();

inline int plainFileByte(const LexerState& L) {
  if (L.readingMacroText || L.pendingChar != kNoChar) return -1;
  const SourceReader& r = L.source;
  if (r.pos >= r.end || r.atEnd) return -1;
  int b = r.buf[r.pos];
  uint8_t k = kByteClass[b];
  if (k & kSpecial) return -1;
  if ((k & kLineStart) && L.previousChar == '\n' && !L.inComment) return -1;
  return b;
}

// The record of a constant: the -P loop writes only the token's text, so
// there it needs none (the -p echo and conditions read the record).
inline int internConstant(Compiler& c, int code) {
  LexerState& L = c.lex;
  if (L.textOnly && !L.ifEvalMode && !c.opt.echoSource) return code;
  return intern(c, std::string_view(L.tokBuf, L.tokLen), code);
}

// Takes the byte plainFileByte gave into the token buffer.
inline void takePlainByte(Compiler& c, LexerState& L, int b) {
  ++L.source.pos;
  L.previousChar = b;
  L.lastCountedLine = false;
  tokenAppend(c, L, static_cast<char>(b));
}

// peekChar and readChar, straight from the file's buffer when they can be.
inline int peekFast(Compiler& c) {
  int b = plainFileByte(c.lex);
  return b >= 0 ? b : peekChar(c);
}

inline void readFast(Compiler& c) {
  LexerState& L = c.lex;
  int b = plainFileByte(L);
  if (b >= 0) takePlainByte(c, L, b);
  else readChar(c);
}

// Skips the blanks and newlines ahead in the file's buffer as the reader
// would hand them out and the tokenizer drop them; stops before anything
// else (a directive, a split line, the end of the buffer).
[[gnu::always_inline]] inline void skipWhiteInBuffer(Compiler& c, LexerState& L) {
  SourceReader& r = L.source;
  const unsigned char* buf = r.buf.data();
  size_t pos = r.pos, end = r.end;
  int prev = L.previousChar;
  bool counted = L.lastCountedLine;
  while (pos < end) {
    int b = buf[pos];
    if (b == '\n') {
      ++c.currentLine;
      prev = '\n';
      counted = true;
      ++pos;
    } else if (b == ' ' || b == '\t') {
      if (prev == '\n') {
        // Leading blanks: left to the reader when a directive may follow.
        size_t q = pos + 1;
        // Eight bytes at a time while the buffer has them: the first one
        // that is no blank ends the step.
        if constexpr (std::endian::native == std::endian::little) {
          while (q + 8 <= end) {
            uint64_t w;
            std::memcpy(&w, buf + q, 8);
            if (uint64_t x = w ^ 0x2020202020202020ull) {
              q += static_cast<size_t>(std::countr_zero(x)) >> 3;
              break;
            }
            q += 8;
          }
        }
        while (q < end && (buf[q] == ' ' || buf[q] == '\t')) ++q;
        if (q >= end || buf[q] == '#') break;
        pos = q;
        prev = ' ';
        counted = false;
        // Mostly a token follows.
        if (buf[q] != '\n' && buf[q] != '\r') break;
        continue;
      } else {
        ++pos;
      }
      prev = ' ';
      counted = false;
    } else if (b == '\r' && pos + 1 < end && buf[pos + 1] == '\n') {
      // The reader drops a carriage return before a newline.
      ++c.currentLine;
      prev = '\n';
      counted = true;
      pos += 2;
    } else {
      break;
    }
  }
  r.pos = pos;
  L.previousChar = prev;
  L.lastCountedLine = counted;
}

void skipPlainWhite(Compiler& c, LexerState& L) { skipWhiteInBuffer(c, L); }

const char* const kNumberErrors[] = {
    nullptr,
    "bad hex constant",
    "8 or 9 in octal constant",
    "bad floating point constant: exponent expected",
    "bad numeric constant",
    "bad floating point constant",
};

// Numbers: first has been read into the token buffer.  The characters
// after it are looked at before they are taken, so a constant never runs
// from one macro text into the next.
int scanNumber(Compiler& c, int first) {
  int err = 0;
  auto record = [&](int kind) {
    if (!err) err = kind;
  };
  auto take = [&]() {
    readFast(c);
    return peekFast(c);
  };
  bool isFloat = false;
  bool badOctal = false;
  int ch = peekFast(c);
  if (first == '.') {
    isFloat = true;
    while (isDigitChar(ch)) ch = take();
  } else {
    if (first == '0' && (ch == 'x' || ch == 'X')) {
      ch = take();
      while (isLetterChar(ch) || isDigitChar(ch)) {
        if (ch == 'L' || ch == 'l' || ch == 'U' || ch == 'u') break;
        if (!isHexDigitChar(ch)) record(1);
        ch = take();
      }
      goto suffix;
    }
    while (isDigitChar(ch)) {
      if (first == '0' && ch >= '8') badOctal = true;
      ch = take();
    }
    if (ch == '.') {
      isFloat = true;
      ch = take();
      while (isDigitChar(ch)) ch = take();
    }
    // A leading 0 makes an integer octal; 09.5 is a valid floating constant.
    if (badOctal && !isFloat && ch != 'E' && ch != 'e') record(2);
  }
  if (ch == 'E' || ch == 'e') {
    isFloat = true;
    ch = take();
    if (ch == '+' || ch == '-') ch = take();
    if (!isDigitChar(ch)) record(3);
    while (isDigitChar(ch)) ch = take();
  }
suffix:
  bool longSuffix = false, unsignedSuffix = false;
  if (ch == 'L' || ch == 'l') {
    longSuffix = true;
    ch = take();
    if (ch == 'U' || ch == 'u') {
      unsignedSuffix = true;
      ch = take();
    }
  } else if (ch == 'U' || ch == 'u') {
    unsignedSuffix = true;
    ch = take();
    if (ch == 'L' || ch == 'l') {
      longSuffix = true;
      ch = take();
    }
  }
  if (isFloat && (longSuffix || unsignedSuffix)) record(5);
  if (isLetterChar(ch) || isDigitChar(ch)) {
    record(4);
    while (isLetterChar(ch) || isDigitChar(ch)) ch = take();
  }
  if (err) reportError(c, kNumberErrors[err]);
  int code = isFloat              ? TK_FLOATCONST
             : longSuffix         ? (unsignedSuffix ? TK_LONGCONST_UL : TK_LONGCONST_L)
             : unsignedSuffix     ? TK_LONGCONST_U
                                  : TK_LONGCONST;
  return internConstant(c, code);
}

// Character constants (quote '\'') and strings (quote '"'); adjacent strings
// are joined into one token.
int scanQuoted(Compiler& c, int quote) {
  LexerState& L = c.lex;
  for (;;) {
    int ch = readChar(c);
    if (quote == '"' && L.tokLen >= 2 &&
        isLeadByte(L, static_cast<unsigned char>(L.tokBuf[L.tokLen - 2])) && ch >= 0)
      continue;
    if (ch == '\\') {
      ch = readChar(c);
      if (ch >= 0 && ch != '\n') continue;
    }
    if (ch == -1 || ch == '\n') {
      if (ch == '\n') pushBackChar(c, ch);
      reportError(c, quote == '"' ? "unterminated string constant" : "unterminated character constant");
      // Keep the text well formed for the decoders: close it.
      tokenAppend(c, L, static_cast<char>(quote));
      break;
    }
    if (ch != quote) continue;
    if (quote == '\'') break;
    // A string: another one after white space continues this token.
    size_t closing = L.tokLen - 1;
    L.stringTrail.clear();
    L.inStringLookahead = true;
    do {
      ch = readerGet(c);
      if (isWhiteChar(ch)) L.stringTrail += static_cast<char>(ch);
    } while (isWhiteChar(ch));
    L.inStringLookahead = false;
    if (ch == '"') {
      L.tokLen = closing;
      L.stringTrail.clear();
      continue;
    }
    pushBackRaw(c, ch);
    break;
  }
  return internConstant(c, quote == '"' ? TK_STRINGCONST : TK_CHARCONST);
}

// Skips a comment after its "/*" or "//"; false when the input ended in it.
bool skipComment(Compiler& c, bool block) {
  LexerState& L = c.lex;
  bool echo = c.opt.echoSource;
  if (echo) echoText(block ? "/*" : "//");
  // Where the comment began (it may run on past the end of an included file).
  if (block) L.commentFile = c.currentFileName;
  int startLine = c.currentLine;
  L.inComment = true;
  int prev = 0;
  for (;;) {
    int ch = readerGet(c);
    if (ch == -1) {
      L.inComment = false;
      if (block) {
        std::string msg = strFormat("%s %d: unterminated comment\n", L.commentFile.c_str(), startLine);
        reportNotice(c, msg, L.commentFile, startLine);
      }
      return false;
    }
    if (echo) std::putc(ch, stdout);
    if (block ? (prev == '*' && ch == '/') : ch == '\n') break;
    prev = ch;
  }
  L.inComment = false;
  return true;
}

// Takes the next character when it is ch.  Operators, like names, do not
// run from one macro text into the next.
bool takeIf(Compiler& c, int ch) {
  LexerState& L = c.lex;
  int b = plainFileByte(L);
  if (b >= 0) {
    if (b != ch) return false;
    takePlainByte(c, L, b);
    return true;
  }
  if (peekChar(c) != ch) return false;
  readChar(c);
  return true;
}

// After the first character of an operator: "=" makes it a compound
// assignment of `code`, anything else is pushed back.
int maybeAssign(Compiler& c, int code) {
  if (takeIf(c, '=')) {
    c.lex.assignOp = code;
    return TK_ASSIGN;
  }
  return code;
}

// One of `twice` (the character doubled), `assign` (with "="), or `single`.
int doubledOrAssign(Compiler& c, int self, int twice, int single) {
  if (takeIf(c, self)) return twice;
  return maybeAssign(c, single);
}

// A name with macro entries whose text was taken straight from the file's
// buffer, where ch (no paste marker) follows it.  An expansion keeps the
// character after the name as the reader's pushed-back one: it is taken the
// way peekChar does.
int macroName(Compiler& c, Name* n, int ch, int level) {
  LexerState& L = c.lex;
  ++L.source.pos;
  L.previousChar = ch;
  pushBackRaw(c, ch);
  if (!L.noExpand) {
    if (MacroEntry* e = applicableMacro(n, level)) {
      expandMacro(c, e, level);
      return 0;
    }
  }
  L.tokenName = n;
  return n->token;
}

int scanIdentifier(Compiler& c) {
  LexerState& L = c.lex;
  int level = L.expansionLevel;
  if (!L.readingMacroText && L.pendingChar == kNoChar) {
    // Straight from the file's buffer while nothing else can intervene.
    SourceReader& r = L.source;
    const unsigned char* buf = r.buf.data();
    size_t start = r.pos, pos = start, end = r.end;
    while (pos < end && (kByteClass[buf[pos]] & kIdent)) ++pos;
    if (size_t n = pos - start) {
      while (L.tokLen + n + 1 >= L.tokCap) tokenBufferGrow(c);
      std::memcpy(L.tokBuf + L.tokLen, buf + start, n);
      L.tokLen += n;
      r.pos = pos;
      L.previousChar = buf[pos - 1];
      L.lastCountedLine = false;
    }
  }
  int ch = plainFileByte(L);
  bool inBuffer = ch >= 0 && !isIdentChar(ch);
  if (!inBuffer)
    while (isIdentChar(ch = peekChar(c))) readChar(c);
  std::string_view text(L.tokBuf, L.tokLen);
  if (L.ifEvalMode && text == "defined") {
    L.tokenName = L.definedName;
    return TK_PP_DEFINED;
  }
  Name* n;
  if (L.textOnly && !L.ifEvalMode && !c.opt.echoSource && level == 0 && ch != kPasteMarker) {
    // The -P loop writes only the text: a name without a record is no
    // macro and needs none.
    n = lookupName(c, text);
    if (!n) {
      L.tokenName = nullptr;
      return TK_IDENT;
    }
  } else {
    n = findOrAddName(c, text, TK_IDENT);
  }
  if (inBuffer && n->macros) return macroName(c, n, ch, level);
  if (ch == kPasteMarker && level > 0) {
    pasteIdentifiers(c, n, level);
    return 0;
  }
  if (!L.noExpand && n->macros) {
    if (MacroEntry* e = applicableMacro(n, level)) {
      expandMacro(c, e, level);
      return 0;
    }
  }
  L.tokenName = n;
  return n->token;
}

// Scans one token; 0 means "nothing yet, scan again" (a macro was entered).
int scanOnce(Compiler& c) {
  LexerState& L = c.lex;
  L.tokLen = 0;
  L.assignOp = 0;
  L.tokenName = nullptr;  // operators have no Name
  int ch;
  if (!c.opt.echoSource && !L.readingMacroText && L.pendingChar == kNoChar && !L.source.atEnd)
    skipPlainWhite(c, L);
  if ((ch = plainFileByte(L)) >= 0 && !isWhiteChar(ch))
    takePlainByte(c, L, ch);
  else
    ch = readChar(c);
  while (isWhiteChar(ch)) {
    echoChar(c, ch);
    L.tokLen = 0;
    ch = readChar(c);
  }
  L.tokenLine = c.currentLine;
  if (L.tokenFileSerial != L.fileNameSerial) {
    L.tokenFileSerial = L.fileNameSerial;
    L.tokenFileName = c.currentFileName;
  }
  if (L.trackPositions) [[unlikely]]
    markTokenStart(c);
  if (isIdentStartChar(ch)) return scanIdentifier(c);
  if (isDigitChar(ch)) return scanNumber(c, ch);
  switch (ch) {
    case -1:
      L.tokenName = nullptr;
      return TK_EOF;
    case '"':
    case '\'':
      return scanQuoted(c, ch);
    case '/': {
      int next = peekChar(c);
      if (next == '*' || next == '/') {
        readerGet(c);
        L.tokLen = 0;
        if (!skipComment(c, next == '*')) {
          L.tokenName = nullptr;
          return TK_EOF;
        }
        return 0;
      }
      return maybeAssign(c, TK_SLASH);
    }
    case '.':
      if (isDigitChar(peekChar(c))) return scanNumber(c, '.');
      if (takeIf(c, '.')) {
        if (!takeIf(c, '.')) reportError(c, "\"..\" is not valid.");
        return TK_ELLIPSIS;
      }
      return TK_DOT;
    case kPasteMarker:
      L.tokLen = 0;
      tokenAppend(c, L, '#');
      tokenAppend(c, L, '#');
      reportError(c, "Incorrect use of ##.");
      return TK_PASTE;
    case '#':
      if (takeIf(c, '#')) {
        reportError(c, "Incorrect use of ##.");
        return TK_PASTE;
      }
      // A "#" that neither begins a directive nor starts "##" has no meaning.
      reportError(c, strFormat("illegal character '%c' (%d)", '#', '#'));
      return 0;
    case '!': return takeIf(c, '=') ? TK_NE : TK_NOT;
    case '=': return takeIf(c, '=') ? TK_EQ : TK_ASSIGN;
    case '&': return doubledOrAssign(c, '&', TK_ANDAND, TK_AMP);
    case '|': return doubledOrAssign(c, '|', TK_OROR, TK_BAR);
    case '+': return doubledOrAssign(c, '+', TK_INC, TK_PLUS);
    case '-':
      if (takeIf(c, '>')) return TK_ARROW;
      return doubledOrAssign(c, '-', TK_DEC, TK_MINUS);
    case '*': return maybeAssign(c, TK_STAR);
    case '%': return maybeAssign(c, TK_PERCENT);
    case '^': return maybeAssign(c, TK_CARET);
    case '<':
    case '>':
      if (takeIf(c, ch)) return maybeAssign(c, ch == '<' ? TK_SHL : TK_SHR);
      if (takeIf(c, '=')) return ch == '<' ? TK_LE : TK_GE;
      return ch == '<' ? TK_LT : TK_GT;
    case ':': return takeIf(c, ':') ? TK_SCOPE : TK_COLON;
    case '(': return TK_LPAREN;
    case ')': return TK_RPAREN;
    case ';': return TK_SEMI;
    case ',': return TK_COMMA;
    case '?': return TK_QUESTION;
    case '[': return TK_LBRACKET;
    case ']': return TK_RBRACKET;
    case '{': return TK_LBRACE;
    case '}': return TK_RBRACE;
    case '~': return TK_TILDE;
    default:
      reportError(c, strFormat("illegal character '%c' (%d)", ch, ch));
      return 0;
  }
}

void echoToken(Compiler& c, int code) {
  LexerState& L = c.lex;
  if (code == TK_IDENT || code == TK_STRINGCONST || code == TK_CHARCONST || code == TK_FLOATCONST ||
      isIntegerConstToken(code)) {
    echoText(L.tokenName->text);
  } else if (code == TK_ASSIGN && L.assignOp) {
    echoText(tokenCodeName(L.assignOp));
    echoText("=");
  } else if (code == TK_COMMA) {
    echoText(",");
  } else if (code >= 0) {
    echoText(tokenCodeName(code));
  }
  if (code == TK_STRINGCONST && !L.stringTrail.empty()) {
    echoText(L.stringTrail);
    L.stringTrail.clear();
  }
  std::fflush(stdout);
}

int scanGeneral(Compiler& c);

// The fast scanner's token for a text in the token buffer that has no
// record yet: a name (which has no macro then) or a constant.
[[gnu::noinline]] int newNameToken(Compiler& c, size_t len, uint32_t full, int code) {
  LexerState& L = c.lex;
  L.tokenName = addIndexedName(c, std::string_view(L.tokBuf, len), full, code);
  L.tokenCode = code;
  return code;
}

// macroName for the fast scanner, which leaves 0 to the general one.  A
// newline after the name is taken as the reader takes it (counted, then
// pushed back uncounted).
[[gnu::noinline]] int fastMacroName(Compiler& c, Name* n, int ch, int level) {
  if (ch == '\n') {
    ++c.currentLine;
    c.lex.lastCountedLine = true;
  }
  int code = macroName(c, n, ch, level);
  updateFastScan(c);
  if (!code) return scanGeneral(c);
  c.lex.tokenCode = code;
  return code;
}

// Bytes a quoted constant's text stops at in the fast scanner: the quotes,
// the reader's special bytes (the backslash among them) and the 0 that may
// be the one after the read buffer.
constexpr std::array<bool, 256> kQuoteStop = [] {
  std::array<bool, 256> t{};
  for (int b : {0, int{'"'}, int{'\''}, int{'\n'}, int{'\r'}, int{'\\'}, 26, int{kPasteMarker}}) t[b] = true;
  return t;
}();
constexpr std::array<uint8_t, 256> kSingleCode = [] {
  std::array<uint8_t, 256> t{};
  t['('] = TK_LPAREN;
  t[')'] = TK_RPAREN;
  t[';'] = TK_SEMI;
  t[','] = TK_COMMA;
  t['?'] = TK_QUESTION;
  t['['] = TK_LBRACKET;
  t[']'] = TK_RBRACKET;
  t['{'] = TK_LBRACE;
  t['}'] = TK_RBRACE;
  t['~'] = TK_TILDE;
  return t;
}();

// The general scanner's loop: macro expansions entered and comments skipped
// give no token yet.
[[gnu::noinline]] int scanGeneral(Compiler& c) {
  LexerState& L = c.lex;
  int code;
  do code = scanOnce(c);
  while (code == 0);
  L.tokenCode = code;
  if (code != TK_STRINGCONST) L.stringTrail.clear();
  if (c.opt.echoSource) echoToken(c, code);
  updateFastScan(c);
  if (L.trackPositions) [[unlikely]] {
    markTokenEnd(c);
    if (c.observer) c.observer->token(c);
  }
  return code;
}

// ---- the fast scanner ----
// Takes the next token straight from the file's buffer when the general
// scanner would take it without any effect of the reader: names, decimal
// constants, operators and one-line constants without escapes, after blanks
// and newlines, followed by anything but a special byte other than the
// newline.  Everything else goes to scanGeneral, with the blanks and
// newlines before the token taken exactly as skipPlainWhite takes them.
// Only while LexerState::fastScan holds.  The steps are functions that end
// in tail calls, so the common tokens need no saved registers.
//
// Each step restates a rule of the general scanner and names the function
// it must agree with; the lexer's unit tests scan the same bytes through
// both (LexerScanners.FastAndGeneralScannersAgree).
using FastStep = int (*)(Compiler& c, size_t pos, int b);

// The end of a token taken whole: the reader's state after its last byte
// `last` (the byte at pos is the next one).  Left as they are:
// lastCountedLine, which only counts while the last byte is a newline (the
// reader sets it with every byte it hands out), and assignOp, which only
// counts for TK_ASSIGN (fastOperator sets it).
[[gnu::always_inline]] inline int fastDone(Compiler& c, size_t pos, int last, size_t len, int code,
                                           Name* name) {
  LexerState& L = c.lex;
  L.source.pos = pos;
  L.previousChar = last;
  L.tokenLine = c.currentLine;
  L.tokLen = len;
  L.tokenName = name;
  L.tokenCode = code;
  return code;
}

// kFirstBytes[n]: the mask of the first n bytes of an eight-byte number.
constexpr std::array<uint64_t, 9> kFirstBytes = [] {
  std::array<uint64_t, 9> t{};
  for (int n = 1; n <= 8; ++n) t[n] = ~uint64_t{0} >> (64 - 8 * n);
  return t;
}();

// The cache entry for a text of at most eight bytes (first8: its first
// eight bytes, with whatever follows it); key: the text's bytes with zeros
// after them.
[[gnu::always_inline]] inline LexerState::NameCacheEntry* cacheEntry(LexerState& L, size_t len,
                                                                     uint64_t first8, uint64_t& key) {
  key = first8 & kFirstBytes[len];
  return &L.nameCache[(key * 0x9E3779B97F4A7C15ull) >> (64 - LexerState::kNameCacheBits)];
}

// The record of the text in the token buffer from the index, or null; full
// is set to the text's fullNameHash.  The record of a short text is kept in
// the cache, and so is its absence in the -P loop.
Name* indexLookup(LexerState& L, size_t len, uint64_t first8, uint32_t& full) {
  const char* tb = L.tokBuf;
  full = fullNameHash<true>(tb, len);
  Name* n = indexedName(L, tb, len, full);
  if constexpr (std::endian::native == std::endian::little) {
    if (len <= 8 && (n || L.textOnly)) {
      uint64_t key;
      LexerState::NameCacheEntry* e = cacheEntry(L, len, first8, key);
      e->key = key;
      e->name = n;
      if (!n) L.nameCacheHasAbsent = true;
    }
  }
  return n;
}

// newNameToken for a name or constant that indexLookup did not find: a
// short one's new record goes into the cache at once, where the text's
// next mention finds it.
[[gnu::noinline]] int newCachedNameToken(Compiler& c, size_t len, uint32_t full, int code, uint64_t first8) {
  LexerState& L = c.lex;
  Name* n = addIndexedName(c, std::string_view(L.tokBuf, len), full, code);
  if constexpr (std::endian::native == std::endian::little) {
    if (len <= 8) {
      uint64_t key;
      LexerState::NameCacheEntry* e = cacheEntry(L, len, first8, key);
      e->key = key;
      e->name = n;
    }
  }
  L.tokenName = n;
  L.tokenCode = code;
  return code;
}

// The record of a short text when the cache has it, else null.
[[gnu::always_inline]] inline Name* cachedName(LexerState& L, size_t len, uint64_t first8) {
  if constexpr (std::endian::native == std::endian::little) {
    if (len <= 8) {
      uint64_t key;
      LexerState::NameCacheEntry* e = cacheEntry(L, len, first8, key);
      if (e->key == key) return e->name;
    }
  }
  return nullptr;
}

int fastOther(Compiler& c, size_t, int) { return scanGeneral(c); }

// Copies a token's text from the read buffer into the token buffer eight
// bytes at a time (both have room for the bytes past its end); returns the
// first eight.
[[gnu::always_inline]] inline uint64_t fastCopy(char* tb, const unsigned char* from, size_t len) {
  uint64_t first8;
  std::memcpy(&first8, from, 8);
  std::memcpy(tb, &first8, 8);
  for (size_t i = 8; i < len; i += 8) {
    uint64_t w;
    std::memcpy(&w, from + i, 8);
    std::memcpy(tb + i, &w, 8);
  }
  return first8;
}

// A name of len bytes in the token buffer, with b after it at pos, that the
// cache does not have.
[[gnu::noinline]] int fastNameLookup(Compiler& c, size_t pos, size_t len, int b, uint64_t first8) {
  LexerState& L = c.lex;
  uint32_t full;
  Name* n = indexLookup(L, len, first8, full);
  int level = L.expansionLevel;
  const int last = static_cast<unsigned char>(L.tokBuf[len - 1]);
  if (!n) {
    // The -P loop writes only the text: a name without a record is no
    // macro and needs none.
    if (L.textOnly && level == 0) return fastDone(c, pos, last, len, TK_IDENT, nullptr);
    fastDone(c, pos, last, len, TK_IDENT, nullptr);
    return newCachedNameToken(c, len, full, TK_IDENT, first8);
  }
  if (n->macros) {
    fastDone(c, pos, last, len, TK_IDENT, nullptr);
    return fastMacroName(c, n, b, level);
  }
  return fastDone(c, pos, last, len, n->token, n);
}

// A name longer than eight bytes at pos, with b after it.
[[gnu::noinline]] int fastLongName(Compiler& c, size_t pos, size_t len, int b) {
  LexerState& L = c.lex;
  const uint64_t first8 = fastCopy(L.tokBuf, L.source.buf.data() + pos, len);
  pos += len;
  if (kByteClass[b] & kBreak) return scanGeneral(c);
  return fastNameLookup(c, pos, len, b, first8);
}

// A name or keyword: agrees with scanIdentifier.
int fastName(Compiler& c, size_t pos, int b) {
  LexerState& L = c.lex;
  const unsigned char* buf = L.source.buf.data();
  // The 0 after the buffer's last byte ends the name; the token buffer
  // holds the whole read buffer.
  const unsigned char* p = buf + pos;
  do b = *++p;
  while (kByteClass[b] & kIdent);
  size_t len = static_cast<size_t>(p - buf) - pos;
  if (len > 8) return fastLongName(c, pos, len, b);
  uint64_t first8;
  std::memcpy(&first8, buf + pos, 8);
  std::memcpy(L.tokBuf, &first8, 8);
  pos += len;
  if (kByteClass[b] & kBreak) return scanGeneral(c);
  if (len == 1) {
    Name* n = L.oneByteNames[buf[pos - 1]];
    if (n && !n->macros) return fastDone(c, pos, buf[pos - 1], 1, n->token, n);
  }
  if constexpr (std::endian::native == std::endian::little) {
    uint64_t key;
    LexerState::NameCacheEntry* e = cacheEntry(L, len, first8, key);
    if (e->key == key) {
      Name* n = e->name;
      if (n && len == 1) L.oneByteNames[buf[pos - 1]] = n;
      if (n && !n->macros) return fastDone(c, pos, buf[pos - 1], len, n->token, n);
      // Known to have no record (the -P loop).
      if (!n && L.textOnly && L.expansionLevel == 0)
        return fastDone(c, pos, buf[pos - 1], len, TK_IDENT, nullptr);
    }
  }
  return fastNameLookup(c, pos, len, b, first8);
}

// A constant of len bytes in the token buffer, with its last byte `last`
// before pos, that the cache does not have.
[[gnu::noinline]] int fastConstantLookup(Compiler& c, size_t pos, int last, size_t len, int code,
                                         uint64_t first8) {
  uint32_t full;
  Name* n = indexLookup(c.lex, len, first8, full);
  if (!n) {
    fastDone(c, pos, last, len, code, nullptr);
    return newCachedNameToken(c, len, full, code, first8);
  }
  return fastDone(c, pos, last, len, code, n);
}

// Plain decimal constants (agree with scanNumber); octal, hexadecimal,
// floating and suffixed ones go to scanNumber.  fastDigit takes a lone
// digit whose record is known, fastNumber all others.
[[gnu::noinline]] int fastNumber(Compiler& c, size_t pos, int b) {
  LexerState& L = c.lex;
  const unsigned char* buf = L.source.buf.data();
  const unsigned char* p = buf + pos;
  do b = *++p;
  while (b >= '0' && b <= '9');
  size_t len = static_cast<size_t>(p - buf) - pos;
  const uint64_t first8 = fastCopy(L.tokBuf, buf + pos, len);
  if ((kByteClass[b] & (kIdent | kBreak)) || b == '.' || (buf[pos] == '0' && len > 1))
    return scanGeneral(c);
  pos += len;
  if (L.textOnly) return fastDone(c, pos, p[-1], len, TK_LONGCONST, nullptr);
  if (Name* n = cachedName(L, len, first8)) {
    if (len == 1) L.oneByteNames[p[-1]] = n;
    return fastDone(c, pos, p[-1], len, TK_LONGCONST, n);
  }
  return fastConstantLookup(c, pos, p[-1], len, TK_LONGCONST, first8);
}

// Kept apart from fastNumber, so the common lone digit saves no registers.
int fastDigit(Compiler& c, size_t pos, int b) {
  LexerState& L = c.lex;
  const unsigned char* buf = L.source.buf.data();
  if (const int after = buf[pos + 1]; !(kByteClass[after] & (kIdent | kBreak)) && after != '.') {
    Name* n = L.oneByteNames[b];
    if (n && !L.textOnly) {
      L.tokBuf[0] = static_cast<char>(b);
      return fastDone(c, pos + 1, b, 1, TK_LONGCONST, n);
    }
  }
  return fastNumber(c, pos, b);
}

template <int b>
int fastSingle(Compiler& c, size_t pos, int) {
  c.lex.tokBuf[0] = static_cast<char>(b);
  return fastDone(c, pos + 1, b, 1, kSingleCode[b], nullptr);
}

int fastNext(Compiler& c);

// A comment at pos that ends in the buffer with no byte the reader acts on
// inside (backslash, carriage return, control-Z) is skipped here as
// skipComment skips it (the -p echo is off); then the next token.
[[gnu::noinline]] int fastComment(Compiler& c, size_t pos, bool block) {
  LexerState& L = c.lex;
  const unsigned char* buf = L.source.buf.data();
  const size_t end = L.source.end;
  size_t q = pos + 2;
  int lines = 0;
  int last;
  if (block) {
    int prev = 0;
    for (;; ++q) {
      if (q >= end) return scanGeneral(c);
      int x = buf[q];
      if (x == '\n') ++lines;
      else if (x == '\\' || x == '\r' || x == 26) return scanGeneral(c);
      else if (x == '/' && prev == '*') break;
      prev = x;
    }
    last = '/';
  } else {
    for (;; ++q) {
      if (q >= end) return scanGeneral(c);
      int x = buf[q];
      if (x == '\n') break;
      if (x == '\\' || x == '\r' || x == 26) return scanGeneral(c);
    }
    ++lines;
    last = '\n';
  }
  L.source.pos = q + 1;
  L.previousChar = last;
  L.lastCountedLine = !block;
  c.currentLine += lines;
  return fastNext(c);
}

// An operator: agrees with the operator cases of scanOnce and maybeAssign.
// One instance per first byte: its cases are chosen when it is compiled.
template <int b>
int fastOperator(Compiler& c, size_t pos, int) {
  LexerState& L = c.lex;
  const unsigned char* buf = L.source.buf.data();
  // The byte after the first is looked at as takeIf looks at it (the 0
  // after the buffer's last byte leaves the token to the general scanner).
  int b2 = buf[pos + 1];
  if (kByteClass[b2] & kBreak) return scanGeneral(c);
  size_t len = 1;
  int code;
  int assign = 0;
  switch (b) {
    case '!':
      if (b2 == '=') len = 2, code = TK_NE;
      else code = TK_NOT;
      break;
    case '=':
      if (b2 == '=') len = 2, code = TK_EQ;
      else code = TK_ASSIGN;
      break;
    case '&':
    case '|':
    case '+':
    case '-': {
      int single = b == '&' ? TK_AMP : b == '|' ? TK_BAR : b == '+' ? TK_PLUS : TK_MINUS;
      if (b == '-' && b2 == '>') len = 2, code = TK_ARROW;
      else if (b2 == b)
        len = 2, code = b == '&' ? TK_ANDAND : b == '|' ? TK_OROR : b == '+' ? TK_INC : TK_DEC;
      else if (b2 == '=') len = 2, code = TK_ASSIGN, assign = single;
      else code = single;
      break;
    }
    case '*':
    case '%':
    case '^':
    case '/': {
      if (b == '/' && (b2 == '*' || b2 == '/')) return fastComment(c, pos, b2 == '*');
      int single = b == '*' ? TK_STAR : b == '%' ? TK_PERCENT : b == '^' ? TK_CARET : TK_SLASH;
      if (b2 == '=') len = 2, code = TK_ASSIGN, assign = single;
      else code = single;
      break;
    }
    case '<':
    case '>':
      if (b2 == b) {
        int b3 = buf[pos + 2];
        if (kByteClass[b3] & kBreak) return scanGeneral(c);
        code = b == '<' ? TK_SHL : TK_SHR;
        len = 2;
        if (b3 == '=') len = 3, assign = code, code = TK_ASSIGN;
      } else if (b2 == '=') {
        len = 2, code = b == '<' ? TK_LE : TK_GE;
      } else {
        code = b == '<' ? TK_LT : TK_GT;
      }
      break;
    case ':':
      if (b2 == ':') len = 2, code = TK_SCOPE;
      else code = TK_COLON;
      break;
    default:  // '.'
      if (b2 == '.' || isDigitChar(b2)) return scanGeneral(c);
      code = TK_DOT;
      break;
  }
  char* tb = L.tokBuf;
  tb[0] = static_cast<char>(b);
  int last = b;
  if (len > 1) {
    tb[1] = static_cast<char>(b2);
    last = b2;
    if (len > 2) tb[2] = static_cast<char>(last = '=');
  }
  fastDone(c, pos + len, last, len, code, nullptr);
  L.assignOp = assign;
  return code;
}

// The end of a quoted constant with its record n (null: none yet).
[[gnu::always_inline]] inline int fastQuoted(Compiler& c, size_t pos, int last, size_t len, int code, Name* n,
                                             uint32_t full) {
  fastDone(c, pos, last, len, code, n);
  if (!n) return newNameToken(c, len, full, code);
  return code;
}

// A quoted constant, agreeing with scanQuoted: one on one line; a string
// must not be continued by another one (blanks and then anything but a
// quote, a newline or a special byte follow it).
int fastQuote(Compiler& c, size_t pos, int quote) {
  LexerState& L = c.lex;
  const unsigned char* buf = L.source.buf.data();
  const size_t end = L.source.end;
  char* tb = L.tokBuf;
  tb[0] = static_cast<char>(quote);
  size_t len = 1;
  size_t q = pos + 1;
  for (;; ++q) {
    int x = buf[q];
    if (kQuoteStop[x]) {
      if (x == quote) break;
      if (x == '\\') {
        // An escape: the backslash and the byte after it, unless the
        // reader would join lines at either.
        const int y = buf[q + 1];
        if (kQuoteStop[y] && y != '"' && y != '\'' &&
            (y != '\\' || buf[q + 2] == '\n' || buf[q + 2] == '\r'))
          return scanGeneral(c);
        tb[len++] = '\\';
        tb[len++] = static_cast<char>(y);
        ++q;
        continue;
      }
      if (!(x == '"' || x == '\'' || (x == 0 && q < end))) return scanGeneral(c);
    }
    tb[len++] = static_cast<char>(x);
  }
  // scanQuoted takes the byte after a lead byte as it is, even a quote or
  // a backslash: a string holding a lead byte is left to it.
  if (quote == '"' && L.hasLeadBytes) [[unlikely]] {
    for (size_t k = pos + 1; k < q; ++k)
      if (L.leadByte[buf[k]]) return scanGeneral(c);
  }
  tb[len++] = static_cast<char>(quote);
  ++q;
  if (quote == '\'') {
    if (L.textOnly) return fastDone(c, q, quote, len, TK_CHARCONST, nullptr);
    const uint32_t full = fullNameHash<true>(tb, len);
    return fastQuoted(c, q, quote, len, TK_CHARCONST, indexedName(L, tb, len, full), full);
  }
  // The reader's look for a continuation takes the blanks; the byte after
  // them is left where the reader would have pushed it back.
  size_t t = q;
  while (buf[t] == ' ' || buf[t] == '\t') ++t;
  int y = buf[t];
  if (t >= end || y == '"' || isWhiteChar(y) || (kByteClass[y] & kSpecial)) return scanGeneral(c);
  const int last = t > q ? buf[t - 1] : quote;
  if (L.textOnly) return fastDone(c, t, last, len, TK_STRINGCONST, nullptr);
  const uint32_t full = fullNameHash<true>(tb, len);
  return fastQuoted(c, t, last, len, TK_STRINGCONST, indexedName(L, tb, len, full), full);
}

// The step for the first byte of a token.
constexpr std::array<FastStep, 256> kFastSteps = [] {
  std::array<FastStep, 256> t{};
  for (int b = 0; b < 256; ++b) {
    if ((b >= 'A' && b <= 'Z') || (b >= 'a' && b <= 'z') || b == '_') t[b] = fastName;
    else if (b >= '0' && b <= '9') t[b] = fastDigit;
    else t[b] = fastOther;
  }
  t['('] = fastSingle<'('>;
  t[')'] = fastSingle<')'>;
  t[';'] = fastSingle<';'>;
  t[','] = fastSingle<','>;
  t['?'] = fastSingle<'?'>;
  t['['] = fastSingle<'['>;
  t[']'] = fastSingle<']'>;
  t['{'] = fastSingle<'{'>;
  t['}'] = fastSingle<'}'>;
  t['~'] = fastSingle<'~'>;
  t['!'] = fastOperator<'!'>;
  t['='] = fastOperator<'='>;
  t['&'] = fastOperator<'&'>;
  t['|'] = fastOperator<'|'>;
  t['+'] = fastOperator<'+'>;
  t['-'] = fastOperator<'-'>;
  t['*'] = fastOperator<'*'>;
  t['%'] = fastOperator<'%'>;
  t['^'] = fastOperator<'^'>;
  t['<'] = fastOperator<'<'>;
  t['>'] = fastOperator<'>'>;
  t[':'] = fastOperator<':'>;
  t['/'] = fastOperator<'/'>;
  t['.'] = fastOperator<'.'>;
  t['"'] = t['\''] = fastQuote;
  return t;
}();

// The pending token, or a token of the general scanner.
[[gnu::noinline]] int nextTokenSlow(Compiler& c) {
  LexerState& L = c.lex;
  if (L.pendingToken != -1) {
    L.tokenCode = L.pendingToken;
    L.tokenName = L.pendingName;
    L.assignOp = L.pendingAssignOp;
    L.tokenLine = L.pendingLine;
    L.pendingToken = -1;
    L.pendingName = nullptr;
    if (L.trackPositions) [[unlikely]] {
      L.previousPos = L.tokenPos;
      L.tokenPos = L.pendingPos;
    }
    // Nothing but the pending token changed since ungetToken when the flag
    // is still set (updateFastScan clears it).
    if (L.fastScanAtUnget) L.fastScan = true;
    else updateFastScan(c);
    return L.tokenCode;
  }
  return scanGeneral(c);
}

// The white space before a token when it is more than one blank.
[[gnu::noinline]] int fastAfterWhite(Compiler& c) {
  LexerState& L = c.lex;
  skipWhiteInBuffer(c, L);
  size_t pos = L.source.pos;
  if (pos >= L.source.end) return scanGeneral(c);
  int b = L.source.buf[pos];
  return kFastSteps[b](c, pos, b);
}

int fastWhite(Compiler& c, size_t, int) { return fastAfterWhite(c); }

// One blank between two tokens of a line is taken with the token: a step
// that leaves the token to the general scanner leaves the blank to it too.
int fastBlank(Compiler& c, size_t pos, int) {
  LexerState& L = c.lex;
  const unsigned char* buf = L.source.buf.data();
  if (buf[pos + 1] <= ' ' || L.previousChar == '\n') return fastAfterWhite(c);
  int b = buf[++pos];
  return kFastSteps[b](c, pos, b);
}

// A newline, maybe more, and the blanks that indent the next line, when a
// token follows them in the buffer: taken as skipWhiteInBuffer takes them,
// without its loop.  Anything else (a directive, a blank line with blanks,
// a carriage return, the end of the buffer) is left to fastAfterWhite.
int fastNewline(Compiler& c, size_t pos, int) {
  LexerState& L = c.lex;
  const unsigned char* buf = L.source.buf.data();
  size_t q = pos + 1;
  int lines = 1;
  while (buf[q] == '\n') ++q, ++lines;
  const size_t lineStart = q;
  if (buf[q] == ' ' || buf[q] == '\t') {
    // The 0 after the buffer's last byte ends the blanks.
    if constexpr (std::endian::native == std::endian::little) {
      for (;;) {
        uint64_t w;
        std::memcpy(&w, buf + q, 8);
        if (uint64_t x = w ^ 0x2020202020202020ull) {
          q += static_cast<size_t>(std::countr_zero(x)) >> 3;
          break;
        }
        q += 8;
      }
    }
    while (buf[q] == ' ' || buf[q] == '\t') ++q;
  }
  const int b = buf[q];
  if (q >= L.source.end || b == '#' || b == '\r' || b == '\n') return fastAfterWhite(c);
  c.currentLine += lines;
  L.source.pos = q;
  const bool blanks = q != lineStart;
  L.previousChar = blanks ? ' ' : '\n';
  L.lastCountedLine = !blanks;
  return kFastSteps[b](c, q, b);
}

// The step for the byte where nextToken starts: white space first.
constexpr std::array<FastStep, 256> kFirstSteps = [] {
  std::array<FastStep, 256> t = kFastSteps;
  for (int b = 0; b < ' '; ++b) t[b] = fastWhite;
  t['\n'] = fastNewline;
  t[' '] = fastBlank;
  return t;
}();

int fastNext(Compiler& c) {
  LexerState& L = c.lex;
  size_t pos = L.source.pos;
  int b = L.source.buf[pos];
  return kFirstSteps[b](c, pos, b);
}


[[gnu::always_inline]] inline int takeNextToken(Compiler& c) {
  LexerState& L = c.lex;
  // The fast scanner needs no string trail cleared: only a string's own
  // scan fills it, and the -p echo (which reads it) is off there.
  if (!L.fastScan) return nextTokenSlow(c);
  // At the end of the buffer the 0 after it goes to fastAfterWhite.
  size_t pos = L.source.pos;
  int b = L.source.buf[pos];
  return kFirstSteps[b](c, pos, b);
}

// expectToken when the current token is not the one expected (or the end).
[[gnu::noinline]] int expectTokenFailed(Compiler& c, int code) {
  LexerState& L = c.lex;
  if (L.tokenCode == TK_EOF) fatalError(c, "unexpected end of file");
  reportSyntaxError(c, strFormat("expected %s, got %s", tokenCodeName(code), tokenCodeName(L.tokenCode)));
  if (L.tokenCode != TK_RBRACE && L.tokenCode != TK_SEMI) nextToken(c);
  return 1;
}

}  // namespace

int nextToken(Compiler& c) { return takeNextToken(c); }

void updateFastScan(Compiler& c) {
  LexerState& L = c.lex;
  L.fastScanAtUnget = false;
  L.fastScan = L.pendingToken == -1 && L.pendingChar == kNoChar && !L.readingMacroText && !L.source.atEnd &&
               !L.ifEvalMode && !c.opt.echoSource && !L.trackPositions && L.tokenFileSerial == L.fileNameSerial &&
               L.tokCap >= kTokenBufferStart && L.source.buf.size() >= kReadBuffer + kReadBufferSlack &&
               L.indexSlots;
}

void ungetToken(Compiler& c, int code, Name* name) {
  LexerState& L = c.lex;
  L.fastScanAtUnget = L.fastScan;
  L.fastScan = false;
  L.pendingToken = L.tokenCode;
  L.pendingName = L.tokenName;
  L.pendingAssignOp = L.assignOp;
  L.pendingLine = L.tokenLine;
  if (L.trackPositions) [[unlikely]] {
    L.pendingPos = L.tokenPos;
    L.tokenPos = L.previousPos;
  }
  L.tokenCode = code;
  L.tokenName = name;
  L.assignOp = 0;
}

std::string_view tokenText(const Compiler& c) {
  return std::string_view(c.lex.tokBuf ? c.lex.tokBuf : "", c.lex.tokLen);
}

int expectToken(Compiler& c, int code) {
  if (c.lex.tokenCode != code || code == TK_EOF) [[unlikely]]
    return expectTokenFailed(c, code);
  takeNextToken(c);
  return 0;
}

int decodeEscape(const char*& cursor) {
  ++cursor;
  int e = static_cast<unsigned char>(*cursor);
  if (!e) return '\\';
  ++cursor;
  switch (e) {
    case 'a': return 7;
    case 'b': return 8;
    case 'f': return 12;
    case 'n': return 10;
    case 'r': return 13;
    case 't': return 9;
    case 'v': return 11;
    case 'x': {
      if (!isHexDigitChar(static_cast<unsigned char>(*cursor))) return 'x';
      int v = 0;
      for (int i = 0; i < 2 && isHexDigitChar(static_cast<unsigned char>(*cursor)); ++i, ++cursor) {
        int d = static_cast<unsigned char>(*cursor);
        v = v * 16 + (isDigitChar(d) ? d - '0' : (d | 0x20) - 'a' + 10);
      }
      return v;
    }
    default:
      break;
  }
  if (isDigitChar(e)) {
    // Up to three digits, each taken as a decimal digit times a factor of 8.
    int v = e - '0';
    for (int i = 1; i < 3 && isDigitChar(static_cast<unsigned char>(*cursor)); ++i, ++cursor)
      v = v * 8 + (*cursor - '0');
    return v;
  }
  return e;
}

std::string decodeString(const LexerState& lex, std::string_view inner) {
  std::string out;
  std::string text(inner);
  const char* p = text.c_str();
  const char* end = p + text.size();
  while (p < end) {
    if (isLeadBackslash(lex, p, end)) {
      out.append(p, 2);
      p += 2;
      continue;
    }
    out += static_cast<char>(decodeChar(lex, p));
  }
  return out;
}
