// Driver hooks, text scans (#if and pragma arguments) and the -P loop.
#include "lexer/lexer.h"

#include <cstdlib>
#include <cstring>

#include "driver/compiler.h"
#include "driver/diag.h"
#include "expr/expr.h"
#include "lexer/internal.h"

void lexerSetSource(Compiler& c, std::FILE* source) {
  LexerState& L = c.lex;
  readerAttach(L.source, source, false);
  L.previousChar = '\n';
  L.inputEnded = false;
  ++L.fileNameSerial;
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
  s.tokBuf = L.tokBuf;
  s.tokLen = L.tokLen;
  s.tokCap = L.tokCap;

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
void writeLineMark(std::FILE* out, int line, const std::string* file) {
  char buf[32];
  int n = std::snprintf(buf, sizeof buf, "\n#line %d", line);
  std::fwrite(buf, 1, static_cast<size_t>(n), out);
  if (file) {
    std::fputs(" \"", out);
    std::fwrite(file->data(), 1, file->size(), out);
    std::fputc('"', out);
  }
  std::fputc('\n', out);
}

}  // namespace

void preprocessOnlyLoop(Compiler& c) {
  LexerState& L = c.lex;
  std::FILE* out = c.outputFile;
  bool wrote = false;
  uint32_t serial = 0;
  std::string file;
  int line = 0;
  while (nextToken(c) != TK_EOF) {
    if (!wrote || (L.tokenFileSerial != serial && L.tokenFileName != file)) {
      file = L.tokenFileName;
      writeLineMark(out, L.tokenLine, &file);
    } else if (L.tokenLine != line) {
      writeLineMark(out, L.tokenLine, nullptr);
    }
    serial = L.tokenFileSerial;
    line = L.tokenLine;
    wrote = true;
    // The token and its blank in one write (the buffer always has room).
    L.tokBuf[L.tokLen] = ' ';
    std::fwrite(L.tokBuf, 1, L.tokLen + 1, out);
    if (!L.deferredOutput.empty()) {
      std::fwrite(L.deferredOutput.data(), 1, L.deferredOutput.size(), out);
      L.deferredOutput.clear();
    }
  }
  // The text ends with its last line.
  if (wrote) std::putc('\n', out);
}
