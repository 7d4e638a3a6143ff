// Driver hooks, text scans (#if and pragma arguments) and the -P loop.
#include "lexer/lexer.h"

#include <cstdlib>
#include <cstring>

#include "core/compiler.h"
#include "core/diag.h"
#include "lexer/internal.h"
#include "parse/parser.h"

namespace {

// The reader holds the new source: the scan starts at its first line.
void sourceAttached(Compiler& c) {
  LexerState& L = c.lex;
  L.previousChar = '\n';
  L.inputEnded = false;
  ++L.fileNameSerial;
  updateFastScan(c);
}

}  // namespace

void lexerSetSource(Compiler& c, std::FILE* source) {
  readerAttach(c.lex.source, source, false);
  sourceAttached(c);
}

void lexerSetSourceText(Compiler& c, const std::string* text) {
  readerAttachText(c.lex.source, text);
  sourceAttached(c);
}

void beginTextScan(Compiler& c, std::string_view text, SavedLexer& s) {
  LexerState& L = c.lex;
  s.text.assign(text);
  s.tokenCode = L.tokenCode;
  s.tokenName = L.tokenName;
  s.assignOp = L.assignOp;
  s.tokenLine = L.tokenLine;
  s.pendingToken = L.pendingToken;
  s.pendingName = L.pendingName;
  s.pendingAssignOp = L.pendingAssignOp;
  s.pendingLine = L.pendingLine;
  s.pendingChar = L.pendingChar;
  s.pendingCountsLine = L.pendingCountsLine;
  s.readingMacroText = L.readingMacroText;
  s.macroCursor = L.macroCursor;
  s.ifEvalMode = L.ifEvalMode;
  s.noExpand = L.noExpand;
  s.echoSource = c.opt.echoSource;
  s.inComment = L.inComment;
  s.previousChar = L.previousChar;
  s.expansionLevel = L.expansionLevel;
  s.unitErrorLevel = c.diag.unitErrorLevel;
  s.frameBase = L.frameBase;
  s.expansionText = L.expansionText;
  s.tokBuf = L.tokBuf;
  s.tokLen = L.tokLen;
  s.tokCap = L.tokCap;

  L.fastScan = false;
  L.fastScanAtUnget = false;
  L.pendingToken = -1;
  L.pendingName = nullptr;
  L.pendingChar = kNoChar;
  L.pendingCountsLine = false;
  L.readingMacroText = true;
  L.macroCursor = s.text.c_str();
  L.ifEvalMode = true;
  L.noExpand = false;
  c.opt.echoSource = false;
  L.inComment = false;
  L.previousChar = 0;
  L.expansionLevel = 0;
  L.frameBase = L.frames;
  L.expansionText = 0;
  // The scan that was interrupted keeps its token text.
  L.suspendedTokBufs.push_back(L.tokBuf);
  L.tokCap = 2000;
  L.tokBuf = static_cast<char*>(checkedAlloc(c.mem, L.tokCap));
  L.tokLen = 0;
}

void endTextScan(Compiler& c, SavedLexer& s) {
  LexerState& L = c.lex;
  // Expansions still open when the expression ended are closed.
  while (L.frames != L.frameBase) endExpansion(c);
  std::free(L.tokBuf);
  L.suspendedTokBufs.pop_back();
  L.tokBuf = s.tokBuf;
  L.tokLen = s.tokLen;
  L.tokCap = s.tokCap;
  L.tokenCode = s.tokenCode;
  L.tokenName = s.tokenName;
  L.assignOp = s.assignOp;
  L.tokenLine = s.tokenLine;
  L.pendingToken = s.pendingToken;
  L.pendingName = s.pendingName;
  L.pendingAssignOp = s.pendingAssignOp;
  L.pendingLine = s.pendingLine;
  L.pendingChar = s.pendingChar;
  L.pendingCountsLine = s.pendingCountsLine;
  L.readingMacroText = s.readingMacroText;
  L.macroCursor = s.macroCursor;
  L.ifEvalMode = s.ifEvalMode;
  L.noExpand = s.noExpand;
  c.opt.echoSource = s.echoSource;
  L.inComment = s.inComment;
  L.previousChar = s.previousChar;
  L.expansionLevel = s.expansionLevel;
  c.diag.unitErrorLevel = s.unitErrorLevel;
  L.frameBase = s.frameBase;
  // What the text's own expansions took counts toward the interrupted one.
  L.expansionText += s.expansionText;
  updateFastScan(c);
}

int32_t evalCondition(Compiler& c, std::string_view text) {
  SavedLexer s;
  beginTextScan(c, text, s);
  nextToken(c);
  int32_t v = parseConstantExpression(c);
  endTextScan(c, s);
  return v;
}

namespace {

// "\n#line N" and, when the file changed, its quoted name, then a newline.
void appendLineMark(std::string& out, int line, const std::string* file) {
  // Composed right to left in one piece: the number's digits, then the
  // words before it.
  char mark[32];
  char* p = mark + sizeof mark;
  if (!file) *--p = '\n';
  unsigned u = line < 0 ? 0u - static_cast<unsigned>(line) : static_cast<unsigned>(line);
  do *--p = static_cast<char>('0' + u % 10);
  while ((u /= 10) != 0);
  if (line < 0) *--p = '-';
  p -= 7;
  std::memcpy(p, "\n#line ", 7);
  out.append(p, static_cast<size_t>(mark + sizeof mark - p));
  if (file) {
    out += " \"";
    out += *file;
    out += "\"\n";
  }
}

}  // namespace

void flushPreprocessedText(Compiler& c) {
  LexerState& L = c.lex;
  if (L.ppOut.empty() || !c.outputFile) return;
  std::fwrite(L.ppOut.data(), 1, L.ppOut.size(), c.outputFile);
  L.ppOut.clear();
}

void preprocessOnlyLoop(Compiler& c) {
  LexerState& L = c.lex;
  std::FILE* out = c.outputFile;
  // Standard output may also carry diagnostics and directive output: every
  // writer there first calls flushPreprocessedText, so the text is collected
  // in larger pieces either way.  The -p echo writes character by character
  // from many places; with it the text goes out token by token.
  size_t flushAt = c.opt.echoSource ? 0 : 1 << 16;
  std::string& chunk = L.ppOut;
  chunk.clear();
  L.textOnly = true;
  bool wrote = false;
  uint32_t serial = 0;
  std::string file;
  int line = 0;
  while (nextToken(c) != TK_EOF) {
    if (!wrote || (L.tokenFileSerial != serial && L.tokenFileName != file)) {
      file = L.tokenFileName;
      appendLineMark(chunk, L.tokenLine, &file);
    } else if (L.tokenLine != line) {
      appendLineMark(chunk, L.tokenLine, nullptr);
    }
    serial = L.tokenFileSerial;
    line = L.tokenLine;
    wrote = true;
    // The token buffer always has room for one byte after the text.
    L.tokBuf[L.tokLen] = ' ';
    chunk.append(L.tokBuf, L.tokLen + 1);
    if (!L.deferredOutput.empty()) {
      chunk += L.deferredOutput;
      L.deferredOutput.clear();
    }
    if (chunk.size() >= flushAt) {
      std::fwrite(chunk.data(), 1, chunk.size(), out);
      chunk.clear();
    }
  }
  L.textOnly = false;
  // The text ends with its last line.
  if (wrote) chunk += '\n';
  std::fwrite(chunk.data(), 1, chunk.size(), out);
  chunk.clear();
}
