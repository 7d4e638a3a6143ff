// Macros: definitions, the level-tagged argument bindings, expansion frames,
// the paste, and the predefined names.
//
// An argument is never substituted into a body.  While a body is read, each
// parameter name carries, on its own macro stack, a binding to the raw text
// of its argument, tagged with the expansion level of that body; a mention
// of the parameter expands the binding one level further out.  Bindings of
// one parameter name made by nested expansions therefore never collide.
#include <cstring>
#include <ctime>

#include "core/compiler.h"
#include "core/diag.h"
#include "lexer/internal.h"
#include "support/strfmt.h"

namespace {

// 16 MiB of macro text for one use of a macro: far beyond any table a
// macro spells out, and read in well under a second.
constexpr size_t kMaxExpansionText = size_t{1} << 24;

// Sets only the owner. Callers fill in just the fields they need, so the others, such as active,
// params and dynamicKind, must come from poolAlloc as zero.
MacroEntry* newEntry(Compiler& c, Name* owner) {
  MacroEntry* e = static_cast<MacroEntry*>(poolAlloc(c.lex.macroPool));
  e->owner = owner;
  return e;
}

// The newest entry goes in front, and searches start there. If a parameter name is listed twice,
// the later argument's binding is therefore found first.
void pushEntry(Name* n, MacroEntry* e) {
  e->next = n->macros;
  n->macros = e;
}

// Removes the definitions of n.  Bindings belong to the expansions that made
// them and stay; a definition that is being expanded is released when its
// expansion ends.
void releaseDefinitions(Name* n) {
  // Walks by the address of the link, so the head and an inner entry are removed the same way and
  // skipped bindings keep their places.
  MacroEntry** link = &n->macros;
  while (MacroEntry* e = *link) {
    if (e->isBinding) {
      link = &e->next;
      continue;
    }
    *link = e->next;
    // The entry is already off the list, so no new use can find it, but a frame still points at
    // it; endExpansion sees the orphaned mark and frees it.
    if (e->active) e->orphaned = true;
    else poolFree(e);
  }
}

void unlinkEntry(MacroEntry* e) {
  for (MacroEntry** link = &e->owner->macros; *link; link = &(*link)->next)
    if (*link == e) {
      *link = e->next;
      return;
    }
}

// Walks a parameter list as written: names separated by commas.
struct ParamCursor {
  const char* p;
};

// Only looks ahead: the cursor is const and stays where it was. For "a, b" with "a" taken, the
// cursor rests on the comma and the answer is true because "b" follows.
bool hasMoreParams(const ParamCursor& pc) {
  const char* p = pc.p;
  while (isWhiteChar(static_cast<unsigned char>(*p))) ++p;
  if (*p == ',') {
    ++p;
    while (isWhiteChar(static_cast<unsigned char>(*p))) ++p;
  }
  return *p != '\0';
}

// The next parameter name; empty for a bad one (reported).
std::string_view takeParam(Compiler& c, ParamCursor& pc) {
  const char* p = pc.p;
  while (isWhiteChar(static_cast<unsigned char>(*p))) ++p;
  if (*p == ',') {
    ++p;
    while (isWhiteChar(static_cast<unsigned char>(*p))) ++p;
  }
  bool good = isIdentStartChar(static_cast<unsigned char>(*p));
  if (!good) reportError(c, "bad argument name");
  const char* start = p;
  while (isIdentChar(static_cast<unsigned char>(*p))) ++p;
  std::string_view name(start, static_cast<size_t>(p - start));
  if (*p && *p != ',' && !isWhiteChar(static_cast<unsigned char>(*p))) {
    std::fflush(stdout);
    std::string msg = strFormat("bad at %s: ", p);
    std::fwrite(msg.data(), 1, msg.size(), stdout);
    reportError(c, "bad argument name");
    // An empty result tells the caller to bind nothing. Skipping to the comma keeps the list in
    // step: with "a+b,c" this call fails and the next one returns "c".
    good = false;
    while (*p && *p != ',') ++p;
  }
  pc.p = p;
  return good ? name : std::string_view();
}

// Reads one argument up to a "," or ")" at depth 0 into L.argBuf; returns
// the character that ended it (-1 at the end of input).
int readArgument(Compiler& c) {
  std::string& arg = c.lex.argBuf;
  arg.clear();
  int depth = 0;
  for (;;) {
    int ch = readerGet(c);
    if (ch == -1) return -1;
    // Only a separator outside nested parentheses ends the argument, and it is not stored. From
    // "f(a,b),c)" the first call collects "f(a,b)" and returns the second comma.
    if (depth == 0 && (ch == ',' || ch == ')')) return ch;
    if (ch == '(') ++depth;
    else if (ch == ')') --depth;
    else if (ch == '"' || ch == '\'') {
      // Quoted text is copied whole, so commas and parentheses in it neither end the argument nor
      // change the depth. The character after a backslash is copied unexamined, which keeps an
      // escaped quote from closing the text.
      int quote = ch;
      arg += static_cast<char>(ch);
      for (;;) {
        ch = readerGet(c);
        if (ch == -1) return -1;
        arg += static_cast<char>(ch);
        if (ch == '\\') {
          ch = readerGet(c);
          if (ch == -1) return -1;
          arg += static_cast<char>(ch);
          continue;
        }
        if (ch == quote) break;
      }
      continue;
    }
    arg += static_cast<char>(ch);
  }
}

// The entry joins two lists: the parameter name's macro stack, where lookups find it, and the
// frame's chain through nextInFrame, which endExpansion uses to remove it.
void pushBinding(Compiler& c, std::string_view param, int level, MacroEntry**& tail) {
  Name* pn = findOrAddName(c, param, TK_IDENT);
  MacroEntry* b = newEntry(c, pn);
  b->isBinding = true;
  b->level = level;
  // The text needs its own copy because argBuf is cleared for the next argument. endExpansion
  // frees this copy.
  b->body = heapTextCopy(c, c.lex.argBuf);
  pushEntry(pn, b);
  *tail = b;
  tail = &b->nextInFrame;
}

// Collects the arguments of an invocation and binds them at `level`.
MacroEntry* collectArguments(Compiler& c, MacroEntry* entry, int level) {
  MacroEntry* bindings = nullptr;
  MacroEntry** tail = &bindings;
  int ch;
  do ch = readerGet(c);
  while (isWhiteChar(ch));
  if (ch != '(') {
    reportError(c, "expected macro arguments\n");
    if (ch == -1) return nullptr;
  }
  ParamCursor pc{entry->params};
  ch = readerGet(c);
  if (ch == ')') {
    if (hasMoreParams(pc)) reportError(c, "not enough arguments to macro");
    return bindings;
  }
  // This character already belongs to the first argument, so it goes back for readArgument to
  // collect.
  pushBackRaw(c, ch);
  for (;;) {
    if (!hasMoreParams(pc)) {
      reportError(c, "too many arguments to macro");
      break;
    }
    int end = readArgument(c);
    // The parameter is taken even if its name turns out bad; the argument is then dropped, and
    // later arguments still meet their own parameters.
    std::string_view param = takeParam(c, pc);
    if (!param.empty()) pushBinding(c, param, level, tail);
    if (end == -1) {
      reportError(c, strFormat("end of file in the arguments of macro %s", entry->owner->text));
      break;
    }
    if (end == ')') {
      if (hasMoreParams(pc)) reportError(c, "not enough arguments to macro");
      break;
    }
  }
  return bindings;
}

void rewriteDynamicBody(Compiler& c, int kind) {
  LexerState& L = c.lex;
  if (kind == kDynLine) {
    std::snprintf(L.lineBody, sizeof L.lineBody, "%d", c.currentLine);
  } else if (kind == kDynFile) {
    // The quoted name with its backslashes doubled, at most 125 characters.
    size_t n = 0;
    L.fileBody[n++] = '"';
    for (char ch : c.currentFileName) {
      size_t need = ch == '\\' ? 2 : 1;
      // n - 1 is the number of characters stored after the opening quote. With 124 stored, a
      // backslash needs two more and stops the copy, so a doubled pair is never split.
      if (n - 1 + need > 125) break;
      L.fileBody[n++] = ch;
      if (ch == '\\') L.fileBody[n++] = '\\';
    }
    L.fileBody[n++] = '"';
    L.fileBody[n] = '\0';
  }
}

// Saves the reading state and switches the reader to text, which is not copied and must live until
// endExpansion. The caller then sets the new level and either entry or pasteText, which decides
// what endExpansion releases.
ExpansionFrame* pushFrame(Compiler& c, const char* text) {
  LexerState& L = c.lex;
  ExpansionFrame* f = static_cast<ExpansionFrame*>(poolAlloc(L.framePool));
  f->savedPendingChar = L.pendingChar;
  f->savedPendingCountsLine = L.pendingCountsLine;
  f->savedReadingMacroText = L.readingMacroText;
  f->savedCursor = L.macroCursor;
  f->savedLevel = L.expansionLevel;
  f->next = L.frames;
  L.frames = f;
  // A character pushed back in the outer text must wait until this frame ends; left pending, it
  // would be read ahead of the body.
  L.pendingChar = kNoChar;
  L.pendingCountsLine = false;
  L.readingMacroText = true;
  L.macroCursor = text;
  return f;
}

// Both texts are copied into the arena, so callers may pass temporaries. Null params means a plain
// macro, while an empty string means one that is invoked with "()".
MacroEntry* makeDefinition(Compiler& c, Name* n, const char* params, std::string_view body) {
  MacroEntry* e = newEntry(c, n);
  e->params = params ? arenaCopy(c.arena, params) : nullptr;
  e->body = arenaCopy(c.arena, body);
  pushEntry(n, e);
  return e;
}

}  // namespace

// A binding counts only at its own level, and a definition only while it is not being expanded, so
// a macro that names itself in its body does not expand again without end.
MacroEntry* applicableMacro(Name* name, int level) {
  for (MacroEntry* e = name->macros; e; e = e->next) {
    if (e->isBinding) {
      if (e->level == level) return e;
    } else if (!e->active) {
      return e;
    }
  }
  return nullptr;
}

void expandMacro(Compiler& c, MacroEntry* entry, int level) {
  LexerState& L = c.lex;
  int newLevel = entry->isBinding ? level - 1 : level + 1;
  if (c.observer && !entry->isBinding && level == 0 && !L.readingMacroText) [[unlikely]]
    c.observer->macroExpanded(c, entry->owner, entry);
  rewriteDynamicBody(c, entry->dynamicKind);
  if (L.frames == L.frameBase) L.expansionText = 0;
  L.expansionText += std::strlen(entry->body);
  if (L.expansionText > kMaxExpansionText) fatalError(c, "macro expansion too large");
  // Active from here on: a #define met while the arguments are read must not
  // release it under us.
  entry->active = true;
  MacroEntry* bindings = entry->params ? collectArguments(c, entry, newLevel) : nullptr;
  ExpansionFrame* f = pushFrame(c, entry->body);
  f->entry = entry;
  f->bindings = bindings;
  L.expansionLevel = newLevel;
}

void endExpansion(Compiler& c) {
  LexerState& L = c.lex;
  ExpansionFrame* f = L.frames;
  L.frames = f->next;
  L.pendingChar = f->savedPendingChar;
  L.pendingCountsLine = f->savedPendingCountsLine;
  L.readingMacroText = f->savedReadingMacroText;
  L.macroCursor = f->savedCursor;
  L.expansionLevel = f->savedLevel;
  if (f->pasteText) {
    // A paste frame owns just its text; it has no macro entry or bindings to release.
    heapTextFree(L, f->pasteText);
  } else if (MacroEntry* e = f->entry) {
    e->active = false;
    for (MacroEntry* b = f->bindings; b;) {
      MacroEntry* next = b->nextInFrame;
      // Each binding leaves its name's stack before its memory is freed, so no later lookup can
      // reach it.
      unlinkEntry(b);
      heapTextFree(L, const_cast<char*>(b->body));
      poolFree(b);
      b = next;
    }
    if (e->orphaned) poolFree(e);
  }
  poolFree(f);
}

// Joins the operands into one text and has it read as a new frame. With a bound to "foo" and b to
// "1", the marker between a and b gives "foo1".
void pasteIdentifiers(Compiler& c, Name* first, int level) {
  LexerState& L = c.lex;
  std::string text;
  auto addOperand = [&](Name* n) {
    for (MacroEntry* e = n->macros; e; e = e->next) {
      // Operands use the raw argument text, not its expansion. A name with no binding at this
      // level contributes its own spelling, even if it is defined as a macro.
      if (e->isBinding && e->level == level) {
        const char* b = e->body;
        while (isWhiteChar(static_cast<unsigned char>(*b))) ++b;
        text += b;
        return;
      }
    }
    text += n->text;
  };
  addOperand(first);
  std::string operand;
  // Operands are read only as far as the text they stand in, so the
  // bindings of that text are still there when they are looked up.
  while (peekChar(c) == kPasteMarker) {
    readerGet(c);
    // No white space is skipped after the marker, since directiveDefine has already removed it
    // from both sides.
    operand.clear();
    while (isIdentChar(peekChar(c))) operand += static_cast<char>(readerGet(c));
    if (operand.empty()) reportError(c, "bad use of ##: identifier expected");
    else addOperand(findOrAddName(c, operand, TK_IDENT));
  }
  L.tokLen = 0;
  char* pasted = heapTextCopy(c, text);
  ExpansionFrame* f = pushFrame(c, pasted);
  f->pasteText = pasted;
  // One level further out, so a pasted name that equals a parameter of this body is not replaced
  // by that parameter's binding.
  L.expansionLevel = level - 1;
}

void defineMacro(Compiler& c, std::string_view name, const char* params, std::string_view body) {
  if (name.empty()) {
    reportError(c, "macro name expected");
    return;
  }
  Name* n = findOrAddName(c, name, TK_IDENT);
  if (MacroEntry* top = n->macros) {
    if (std::string_view(top->body) != body) {
      std::string nm(name);
      reportWarning(c, strFormat("macro %.60s previously defined as %.60s.", nm.c_str(), top->body),
                    c.currentLine - 1);
    }
  }
  releaseDefinitions(n);
  makeDefinition(c, n, params, body);
  if (c.observer) c.observer->macroDefined(c, n, n->macros);
}

void defineMacro(Compiler& c, std::string_view name, std::string_view body) {
  defineMacro(c, name, nullptr, body);
}

// Any entry already on the name blocks the new definition, and no warning is given.
void defineIfAbsent(Compiler& c, std::string_view name, std::string_view body) {
  Name* n = findOrAddName(c, name, TK_IDENT);
  if (n->macros) return;
  makeDefinition(c, n, nullptr, body);
}

// An unknown name or one without entries is silently accepted. A top entry with a dynamic kind is
// refused, which protects __DATE__ and __TIME__ as well as __LINE__ and __FILE__.
void undefineMacro(Compiler& c, std::string_view name) {
  Name* n = lookupName(c, name);
  if (!n || !n->macros) return;
  if (n->macros->dynamicKind) {
    std::string nm(name);
    directiveError(c, strFormat("%s cannot be undef'ed", nm.c_str()));
    return;
  }
  releaseDefinitions(n);
}

bool isDefined(Compiler& c, std::string_view name) {
  Name* n = lookupName(c, name);
  return n && n->macros;
}

void directiveDefine(Compiler& c, std::string_view text) {
  // "##" and the white space around it become the paste marker, outside
  // double-quoted strings.
  std::string s;
  s.reserve(text.size());
  bool inString = false;
  for (size_t i = 0; i < text.size(); ++i) {
    char ch = text[i];
    if (inString) {
      s += ch;
      // Copies the escaped character at once, so a \" does not end the string.
      if (ch == '\\' && i + 1 < text.size()) s += text[++i];
      else if (ch == '"') inString = false;
      continue;
    }
    if (ch == '"') inString = true;
    if (ch == '#' && i + 1 < text.size() && text[i + 1] == '#') {
      while (!s.empty() && isWhiteChar(static_cast<unsigned char>(s.back()))) s.pop_back();
      s += kPasteMarker;
      ++i;
      while (i + 1 < text.size() && isWhiteChar(static_cast<unsigned char>(text[i + 1]))) ++i;
      continue;
    }
    s += ch;
  }
  size_t p = 0;
  while (p < s.size() && isIdentChar(static_cast<unsigned char>(s[p]))) ++p;
  std::string name = s.substr(0, p);
  if (name.empty()) {
    directiveError(c, "bad #define syntax: macro name expected");
    return;
  }
  std::string params;
  bool hasParams = false;
  // The parenthesis must touch the name: "F(x) x" takes a parameter, while "F (x)" defines a plain
  // macro with the body "(x)".
  if (p < s.size() && s[p] == '(') {
    size_t close = s.find(')', p);
    bool bad = close == std::string::npos;
    if (!bad) {
      for (size_t i = p + 1; i < close; ++i) {
        unsigned char ch = static_cast<unsigned char>(s[i]);
        // Checks characters only. A name such as "1x" passes here and is reported by takeParam
        // when the macro is invoked.
        if (!isIdentChar(ch) && !isWhiteChar(ch) && ch != ',') bad = true;
      }
    }
    if (bad) {
      directiveError(c, "illegal macro argument");
      return;
    }
    hasParams = true;
    params = s.substr(p + 1, close - p - 1);
    p = close + 1;
  }
  while (p < s.size() && isWhiteChar(static_cast<unsigned char>(s[p]))) ++p;
  defineMacro(c, name, hasParams ? params.c_str() : nullptr, std::string_view(s).substr(p));
}

void preprocessorInit(Compiler& c) {
  LexerState& L = c.lex;
  std::time_t now = std::time(nullptr);
  std::tm tm{};
  // If localtime gives null, the zeroed tm is used, and its month 0 still indexes kMonths
  // properly.
  if (const std::tm* t = std::localtime(&now)) tm = *t;
  static const char* const kMonths[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                        "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
  std::string date = strFormat("\"%s %2d %4d\"", kMonths[tm.tm_mon % 12], tm.tm_mday, tm.tm_year + 1900);
  std::string time = strFormat("\"%02d:%02d:%02d\"", tm.tm_hour, tm.tm_min, tm.tm_sec);
  rewriteDynamicBody(c, kDynLine);
  rewriteDynamicBody(c, kDynFile);
  struct {
    const char* name;
    uint8_t kind;
  } dyn[] = {{"__LINE__", kDynLine}, {"__FILE__", kDynFile}, {"__DATE__", kDynDate}, {"__TIME__", kDynTime}};
  for (auto& d : dyn) {
    Name* n = findOrAddName(c, d.name, TK_IDENT);
    // Removing earlier definitions first keeps a repeated initialization from stacking duplicates.
    releaseDefinitions(n);
    MacroEntry* e = newEntry(c, n);
    e->dynamicKind = d.kind;
    // These bodies point into the lexer's own buffers, so rewriteDynamicBody updates what the
    // macro yields without touching the entry. Date and time are fixed copies made here.
    if (d.kind == kDynLine) e->body = L.lineBody;
    else if (d.kind == kDynFile) e->body = L.fileBody;
    else e->body = arenaCopy(c.arena, d.kind == kDynDate ? date : time);
    pushEntry(n, e);
  }
}

// Goes through defineIfAbsent, so a name that already has an entry keeps it.
void definePredefinedNames(Compiler& c) {
  defineIfAbsent(c, "winNT", "(1)");
  defineIfAbsent(c, "win32", "(1)");
  defineIfAbsent(c, "_MSC_VER", strFormat("(%d)", 900));
  defineIfAbsent(c, "_VISCXX", "(1)");
  defineIfAbsent(c, "_X86_", "(1)");
}
