// The directive processor: reading a directive line, the directive table,
// conditional compilation (without a stack of open groups), #line, #error.
#include <cstring>

#include "core/compiler.h"
#include "core/diag.h"
#include "lexer/internal.h"
#include "pragma/pragma.h"
#include "support/strfmt.h"

namespace {

// Runs one preprocessor directive at a time. runDirective records the directive's line, has
// readDirectiveLine collect the text without comments, splits it into name and argument, and calls
// the action found in kDirectives. A false condition makes skipGroup consume raw lines until a
// branch applies or the group closes; a taken branch is read normally, and the #else or #elif that
// follows it skips the rest. The line kept in directiveLine lets conditions and errors name the
// directive although reading it has already moved currentLine on.
bool startsWith(std::string_view s, std::string_view prefix) {
  return s.substr(0, prefix.size()) == prefix;
}

std::string_view skipBlanks(std::string_view s) {
  size_t i = 0;
  while (i < s.size() && isWhiteChar(static_cast<unsigned char>(s[i]))) ++i;
  return s.substr(i);
}

// Evaluates a condition of a directive with the directive's own line current,
// so that __LINE__ and messages name it.
int32_t evalDirectiveCondition(Compiler& c, std::string_view text, int line) {
  int saved = c.currentLine;
  c.currentLine = line;
  int32_t v = evalCondition(c, text);
  c.currentLine = saved;
  return v;
}

// Skips source lines up to the #endif of the group (or, when lookForElse,
// an #else or a true #elif at the same depth).
void skipGroup(Compiler& c, bool lookForElse) {
  LexerState& L = c.lex;
  // The #if stood on the last line of an included file that has already ended; going on would
  // search for its #endif in the including file.
  if (L.includeEndedLine) fatalError(c, "unexpected end of file");
  // Counts the groups opened inside the skipped one. A nested #if makes it 1 and its #endif 0
  // again; the #endif of the skipped group itself then gives -1 and ends the skipping.
  int depth = 0;
  std::string line;
  for (;;) {
    bool ended = readRawLine(c, line);
    // A line that ended at a newline has already been counted, so its own number is one less than
    // currentLine.
    int lineNo = ended ? c.currentLine : c.currentLine - 1;
    std::string_view d = line;
    size_t i = 0;
    while (i < d.size() && (d[i] == ' ' || d[i] == '\t')) ++i;
    if (i < d.size() && d[i] == '#') {
      ++i;
      while (i < d.size() && (d[i] == ' ' || d[i] == '\t')) ++i;
      d = d.substr(i);
      if (startsWith(d, "endif")) {
        if (--depth < 0) return;
      } else if (startsWith(d, "if")) {
        // The prefix test also matches ifdef and ifndef, so those open a nested level too.
        ++depth;
      }
      if (lookForElse && depth == 0) {
        if (startsWith(d, "else")) return;
        if (startsWith(d, "elif")) {
          std::string_view rest = d.substr(4);
          while (!rest.empty() && (rest[0] == ' ' || rest[0] == '\t')) rest.remove_prefix(1);
          // Evaluated only at the group's own depth and only while no branch has been taken; a
          // false condition lets the search go on to the next #elif or #else.
          if (evalDirectiveCondition(c, rest, lineNo)) return;
        }
      }
    }
    // Tested after the directive check, so an #endif on a last line without a newline still closes
    // the group.
    if (ended) fatalError(c, "unexpected end of file");
  }
}

void doInclude(Compiler& c, std::string_view arg) { includeFile(c, arg); }
void doDefine(Compiler& c, std::string_view arg) { directiveDefine(c, arg); }
void doUndef(Compiler& c, std::string_view arg) { undefineMacro(c, arg); }

void doIf(Compiler& c, std::string_view arg) {
  if (!evalDirectiveCondition(c, arg, c.lex.directiveLine)) skipGroup(c, true);
}
void doIfdef(Compiler& c, std::string_view arg) {
  if (!isDefined(c, arg)) skipGroup(c, true);
}
void doIfndef(Compiler& c, std::string_view arg) {
  if (isDefined(c, arg)) skipGroup(c, true);
}
// Reached only by normal reading, which means the branch before it was taken; all that remains up
// to the #endif is skipped, and further #elif conditions are not evaluated.
void doElse(Compiler& c, std::string_view) { skipGroup(c, false); }
void doNothing(Compiler&, std::string_view) {}

void doLine(Compiler& c, std::string_view arg) {
  size_t i = 0;
  long n = 0;
  while (i < arg.size() && isDigitChar(static_cast<unsigned char>(arg[i]))) {
    // Digits stop counting once n has nine of them, so the result fits 32 bits: 12345678901 gives
    // 123456789. The remaining digits are still consumed.
    if (n < 100000000) n = n * 10 + (arg[i] - '0');
    ++i;
  }
  std::string_view rest = skipBlanks(arg.substr(i));
  if (!rest.empty()) {
    size_t end = 0;
    while (end < rest.size() && !isWhiteChar(static_cast<unsigned char>(rest[end]))) ++end;
    std::string_view word = rest.substr(0, end);
    if (word.size() < 2 || word.front() != '"' || word.back() != '"') {
      directiveError(c, "bad #line syntax");
    } else {
      c.currentFileName = std::string(word.substr(1, word.size() - 2));
      // The serial must change along with the file name: preprocessOnlyLoop compares names only
      // when the serials differ, and would otherwise miss the new file.
      ++c.lex.fileNameSerial;
    }
  }
  // The number is that of the line after the directive.
  c.currentLine = static_cast<int>(n);
  if (c.opt.echoSource) {
    std::fflush(stdout);
    std::printf("#line %d \"%s\"\n", c.currentLine, c.currentFileName.c_str());
  }
}

void doPragma(Compiler& c, std::string_view arg) {
  if (c.opt.preprocessOnly) {
    // Not executed under -P: copied to the output for the compilation that
    // reads it.
    std::string text(arg);
    // The leading newline puts the "#" at the start of a line, since the -P loop separates tokens
    // on one line by blanks only.
    std::string copy = strFormat("\n#pragma %s /* Line %d file %s */", text.c_str(), c.currentLine,
                                 c.currentFileName.c_str());
    if (c.lex.inStringLookahead) c.lex.deferredOutput += copy;
    else if (c.outputIsStdout && c.outputFile) std::fwrite(copy.data(), 1, copy.size(), c.outputFile);
    else c.lex.ppOut += copy;  // written with the -P text, in order
    return;
  }
  processPragmaText(c, arg);
}

void doError(Compiler& c, std::string_view arg) { directiveError(c, arg); }

struct Directive {
  const char* name;
  void (*action)(Compiler&, std::string_view);
};

// Names are compared whole, first match wins. #import shares the action of #include, so whether a
// file is read again depends on the includeEveryTime option and not on the spelling used. #ident
// is accepted and ignored, and #endif needs no action because no open group is recorded.
const Directive kDirectives[] = {
    {"include", doInclude}, {"define", doDefine}, {"undef", doUndef},   {"if", doIf},
    {"ifdef", doIfdef},     {"ifndef", doIfndef}, {"line", doLine},     {"else", doElse},
    {"elif", doElse},       {"endif", doNothing}, {"pragma", doPragma}, {"ident", doNothing},
    {"error", doError},     {"import", doInclude},
};

// Reads the rest of the directive line into L.directiveBuf: comments become
// one blank ("/*") or end the line ("//"); strings are kept as they are.
void readDirectiveLine(Compiler& c) {
  LexerState& L = c.lex;
  std::string& line = L.directiveBuf;
  line.clear();
  L.includeEndedLine = false;
  bool inString = false;
  for (;;) {
    int ch = readerGet(c);
    if (ch == -1 || ch == '\n') return;
    if (inString) {
      line += static_cast<char>(ch);
      if (ch == '"') inString = false;
      else if (ch == '\\') {
        // The character after a backslash is taken along with it, so an escaped quote does not end
        // the string and a "//" later in the string stays text.
        int next = readerGet(c);
        if (next == -1 || next == '\n') return;
        line += static_cast<char>(next);
      }
      continue;
    }
    if (ch == '"') {
      inString = true;
      line += '"';
      continue;
    }
    if (ch == '/') {
      int next = readerGet(c);
      if (next == '*') {
        L.inComment = true;
        int prev = 0;
        bool ended = false;
        for (;;) {
          int k = readerGet(c);
          if (k == -1) {
            ended = true;
            break;
          }
          if (prev == '*' && k == '/') break;
          prev = k;
        }
        L.inComment = false;
        if (ended) {
          directiveError(c, "End of file encountered in a comment");
          return;
        }
        line += ' ';
        continue;
      }
      if (next == '/') {
        L.inComment = true;
        int k;
        do k = readerGet(c);
        while (k != '\n' && k != -1);
        L.inComment = false;
        if (k == -1) directiveError(c, "End of file encountered in a comment");
        return;
      }
      // The character after a lone "/" goes back to the reader, so that a quote or a newline there
      // gets its usual treatment in the next round.
      pushBackRaw(c, next);
      line += '/';
      continue;
    }
    line += static_cast<char>(ch);
  }
}

}  // namespace

void directiveError(Compiler& c, std::string_view message) {
  int line = c.lex.directiveLine;
  // Outside a directive the field is 0, and the error is reported on the current line as it
  // stands.
  if (!line) {
    reportError(c, message);
    return;
  }
  int saved = c.currentLine;
  c.currentLine = line;
  reportError(c, message);
  c.currentLine = saved;
}

void runDirective(Compiler& c) {
  LexerState& L = c.lex;
  int outerLine = L.directiveLine;
  // Must be taken before the line is read, because consuming its newline advances currentLine.
  L.directiveLine = c.currentLine;
  readDirectiveLine(c);
  // name and arg are views into this local copy, which later changes to directiveBuf cannot
  // disturb. They end with this call, so an action that keeps any of the text must copy it.
  std::string text = L.directiveBuf;
  while (!text.empty() && isWhiteChar(static_cast<unsigned char>(text.back()))) text.pop_back();
  std::string_view rest = skipBlanks(text);
  size_t n = 0;
  while (n < rest.size() && !isWhiteChar(static_cast<unsigned char>(rest[n]))) ++n;
  std::string_view name = rest.substr(0, n);
  std::string_view arg = skipBlanks(rest.substr(n));
  const Directive* found = nullptr;
  for (const Directive& d : kDirectives)
    if (name == d.name) {
      found = &d;
      break;
    }
  if (!found) {
    std::string nm(name);
    directiveError(c, strFormat("bad preprocessor command '%s'", nm.c_str()));
  } else {
    found->action(c, arg);
  }
  // Restores 0 when no outer directive was running, so later calls of directiveError use the
  // current line again.
  L.directiveLine = outerLine;
}
