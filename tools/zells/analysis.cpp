/*
 * Runs the compiler's front end over one source file and keeps what it meets in an Analysis:
 * tokens, diagnostics, entities, their occurrences, includes and macro expansions. Analysis::run
 * drives a Compiler that gets its texts from Provider and reports messages and events to Recorder.
 * Recorder links a name when its token is read and corrects the link when a declaration or member
 * is reported, so it depends on events coming in reading order. The scopes of locals are found
 * after parsing, from the brace tokens, and entityNamed needs them. Types recorded in the entities
 * can then be shown with typeText and measured with typeSize.
 */
#include "tools/zells/analysis.h"

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "builtins/builtins.h"
#include "core/compiler.h"
#include "core/diag.h"
#include "lexer/lexer.h"
#include "objfile/debug.h"
#include "objfile/objmodule.h"
#include "parse/parser.h"
#include "structgen/structgen.h"
#include "support/fatal.h"
#include "support/tempfile.h"
#include "support/utf16.h"
#include "types/symbols.h"
#include "types/types.h"

namespace zells {

namespace {

// Gives a path one spelling, so that it can serve as the key of texts, overlay and file indexes:
// "src/../a.h" in the directory /w becomes "/w/a.h". The work is on the text alone; links are not
// followed and the file need not exist.
std::string normalPath(const std::string& p) {
  std::filesystem::path path(p);
  std::error_code ec;
  if (path.is_relative()) path = std::filesystem::absolute(path, ec);
  return path.lexically_normal().generic_string();
}

// Writes the parameter list in parentheses. A parameter without a type stands for "..." and ends
// the list; a function without a prototype gives "()".
std::string protoText(const Type* fn) {
  std::string s = "(";
  const Proto* p = fn->proto;
  bool first = true;
  for (const Param* a = p ? p->firstParam : nullptr; a; a = a->next) {
    if (!first) s += ", ";
    first = false;
    if (!a->type) {
      s += "...";
      break;
    }
    s += typeText(a->type, a->name && a->name->text ? a->name->text : "");
  }
  return s + ")";
}

// TY_INT shares the spelling of TY_LONG, and TY_FLOAT that of TY_DOUBLE. An unlisted code gives
// null, which typeText turns into "long".
const char* basicName(uint16_t code) {
  switch (code) {
    case TY_CHAR: return "char";
    case TY_SHORT: return "short";
    case TY_INT:
    case TY_LONG: return "long";
    case TY_FLOAT:
    case TY_DOUBLE: return "double";
    case TY_UCHAR: return "unsigned char";
    case TY_USHORT: return "unsigned short";
    case TY_ULONG: return "unsigned long";
    case TY_VOID: return "void";
    case TY_USHORT_BITFIELD: return "unsigned short";
    case TY_UINT_BITFIELD: return "unsigned";
    default: return nullptr;
  }
}

}  // namespace

// Builds a declaration from the inside out: name holds the declarator so far, and each level wraps
// it before going on to the type it refers to. For an array of 3 pointers to char called x, name
// becomes "x[3]", then "*x[3]", and the result is "char *x[3]". An empty name gives the bare type.
std::string typeText(const Type* t, const std::string& name) {
  if (!t) return name;
  // A function type is spelled out even when it has a typedef name, so that its parameters are
  // shown.
  if (t->typedefName && t->typedefName->text && t->code != TY_FUNCTION)
    return std::string(t->typedefName->text) + (name.empty() ? "" : " " + name);
  switch (t->code) {
    case TY_PTR:
    case TY_FARPTR: {
      // Arrays share the pointer codes, so this test has to come before the star is added.
      if (isArray(t)) return typeText(t->ref, name + "[" + std::to_string(t->count) + "]");
      // The parentheses bind the star to the name: a pointer f to a function gives "long
      // (*f)(long)", where without them it would read as a function returning a pointer.
      bool fn = t->ref && t->ref->code == TY_FUNCTION;
      std::string inner = std::string(t->code == TY_FARPTR ? "far *" : "*") + name;
      return typeText(t->ref, fn ? "(" + inner + ")" : inner);
    }
    case TY_FUNCTION: return typeText(t->ref, name + protoText(t));
    case TY_STRUCT:
    case TY_UNION: {
      std::string s = t->code == TY_STRUCT ? "struct" : "union";
      if (t->tag && t->tag->text) s += std::string(" ") + t->tag->text;
      return s + (name.empty() ? "" : " " + name);
    }
    case TY_OPAQUE:
    case TY_CLASS: {
      std::string s = t->tag && t->tag->text ? t->tag->text : "opaque";
      return s + (name.empty() ? "" : " " + name);
    }
    case TY_ERROR: return "<error>" + (name.empty() ? "" : " " + name);
    default: {
      const char* b = basicName(t->code);
      return std::string(b ? b : "long") + (name.empty() ? "" : " " + name);
    }
  }
}

// The size of a type after the run, or -1 when it has none or cannot be laid out. sizeOf may raise
// errors in the Compiler, so the error state is saved before the call and put back after it.
int64_t typeSize(Compiler& c, Type* t) {
  if (!t || t->code == TY_FUNCTION || t->code == TY_VOID || t->code == TY_ERROR) return -1;
  // The layout reports an incomplete type as an error: that run is over,
  // so its count and limit must not end anything now.
  int errors = c.diag.errorCount;
  bool flag = c.errorFlag;
  int64_t size = -1;
  try {
    size = sizeOf(c, t);
  } catch (const FatalExit&) {
    size = -1;
  }
  // sizeOf can report an error and still return a number, which is not to be used then.
  if (c.diag.errorCount != errors) size = -1;
  c.diag.errorCount = errors;
  c.errorFlag = flag;
  return size;
}

// Turns a byte offset in a line into UTF-16 units by adding up what utf16Units gives for each byte
// before it. An offset past the end counts the whole line.
uint32_t utf16Column(const std::string& line, size_t bytes) {
  uint32_t units = 0;
  for (size_t i = 0; i < bytes && i < line.size(); ++i) units += utf16Units(static_cast<unsigned char>(line[i]));
  return units;
}

// Goes the other way, a whole UTF-8 character at a time. A lead byte from 0xF0 up starts a
// character of two units, any other counts one. In a line that starts with a two-byte letter, unit
// 1 is byte 2; a position inside a two-unit character gives the byte after it.
size_t byteColumn(const std::string& line, uint32_t units) {
  size_t i = 0;
  uint32_t u = 0;
  while (i < line.size() && u < units) {
    unsigned char b = static_cast<unsigned char>(line[i]);
    u += b >= 0xF0 ? 2 : 1;
    ++i;
    while (i < line.size() && (static_cast<unsigned char>(line[i]) & 0xC0) == 0x80) ++i;
  }
  return i;
}

// Lines count from 1, and a line past the end is empty. The text comes back without its "\n" or
// "\r\n".
std::string lineOf(const std::string& text, int line) {
  size_t pos = 0;
  for (int l = 1; l < line; ++l) {
    pos = text.find('\n', pos);
    if (pos == std::string::npos) return {};
    ++pos;
  }
  size_t end = text.find('\n', pos);
  std::string s = text.substr(pos, end == std::string::npos ? std::string::npos : end - pos);
  if (!s.empty() && s.back() == '\r') s.pop_back();
  return s;
}

namespace {

// Reads the editor's texts first, then the file system (kept, so that
// every file is read once per analysis and its text stays for columns).
class Provider final : public SourceProvider {
 public:
  // Only pointers to the editor's texts are kept, so the overlay must outlive the provider.
  Provider(Analysis& a, const Overlay& overlay) : a_(a) {
    for (const auto& [path, text] : overlay) overlay_[normalPath(path)] = &text;
  }
  const std::string* text(const std::string& path) override {
    std::string key = normalPath(path);
    auto kept = a_.texts.find(key);
    if (kept != a_.texts.end()) return &kept->second;
    auto it = overlay_.find(key);
    // The text is copied into texts, so it stays after the overlay is gone and Analysis::text can
    // find it.
    if (it != overlay_.end()) return &(a_.texts[key] = *it->second);
    std::ifstream in(path, std::ios::binary);
    if (!in) return nullptr;
    std::error_code ec;
    // On some systems a directory can be opened like a file and fails only when read; it must not
    // pass for an empty source.
    if (std::filesystem::is_directory(path, ec)) return nullptr;
    std::ostringstream ss;
    ss << in.rdbuf();
    return &(a_.texts[key] = ss.str());
  }

 private:
  Analysis& a_;
  std::map<std::string, const std::string*> overlay_;  // by normal path
};

// A message's text without the newlines it ends with.
std::string withoutNewlines(std::string_view text) {
  while (!text.empty() && text.back() == '\n') text.remove_suffix(1);
  return std::string(text);
}

// Swallows messages that the Compiler raises after the run, for instance when typeSize meets an
// incomplete type.
class Discard final : public DiagSink {
 public:
  void error(Compiler&, std::string_view) override {}
  void warning(Compiler&, std::string_view, int) override {}
  void continuation(Compiler&, std::string_view, std::string_view, int) override {}
  void fatal(Compiler&, std::string_view) override {}
  void notice(Compiler&, std::string_view, std::string_view, int) override {}
};

// Turns the front end's messages and events into the tables of the Analysis. Entities are referred
// to by index, because their vector moves as it grows. The maps from symbols, types, members and
// macros to these indexes are keyed by address and last only for the run.
class Recorder final : public DiagSink, public FrontEndObserver {
 public:
  explicit Recorder(Analysis& a) : a_(a) {}

  // The file index of a path as the front end names it (the same few
  // spellings come back for every token).
  int fileOf(const std::string& raw) {
    auto it = rawFiles_.find(raw);
    if (it != rawFiles_.end()) return it->second;
    int f = a_.fileIndex(normalPath(raw));
    rawFiles_[raw] = f;
    return f;
  }
  int currentFile(Compiler& c) { return fileOf(c.currentFileName); }

  // Where a message points: a name it quotes ('x', or its first word) among
  // the last tokens of its line, else the current token when it stands on
  // that line, else the whole line.
  Place lineplace(Compiler& c, int line, std::string_view message = {}) {
    Place p;
    p.file = currentFile(c);
    p.line = line;
    // The candidates in order of trust: the quoted name, then the first word. Each is looked for
    // in the last six tokens, newest first, before the next is tried.
    std::vector<std::string> names;
    size_t q = message.find('\'');
    if (q != std::string_view::npos) {
      size_t e = message.find('\'', q + 1);
      if (e != std::string_view::npos) names.emplace_back(message.substr(q + 1, e - q - 1));
    }
    size_t sp = message.find(' ');
    if (sp != std::string_view::npos) names.emplace_back(message.substr(0, sp));
    size_t stop = a_.tokens.size() > 6 ? a_.tokens.size() - 6 : 0;
    for (const std::string& want : names)
      for (size_t i = a_.tokens.size(); i > stop; --i) {
        const Token& t = a_.tokens[i - 1];
        if (t.place.file != p.file || t.place.line != line || !t.name) continue;
        if (want == static_cast<const Name*>(t.name)->text) return t.place;
      }
    const LexerState& L = c.lex;
    // A message given when the token after an expression has been read
    // (";" or ")") is about what stands before it.
    bool after = L.tokenCode == TK_SEMI || L.tokenCode == TK_RPAREN || L.tokenCode == TK_RBRACKET ||
                 L.tokenCode == TK_COMMA;
    // A message that starts with "expected " is about the current token itself, so it does not
    // move back. Otherwise, since the current token is the last one recorded, the one before it is
    // at size - 2.
    if (after && message.substr(0, 9) != "expected " && a_.tokens.size() >= 2 && L.tokenPos.known) {
      const Token& prev = a_.tokens[a_.tokens.size() - 2];
      if (prev.place.file == p.file && prev.place.line == line) return prev.place;
    }
    if (L.tokenPos.known && L.tokenLine == line && fileOf(L.tokenFileName) == p.file) {
      p.column = L.tokenPos.utf16Column;
      // An empty token still gets a length of 1, so there is something to mark.
      p.length = std::max<uint32_t>(L.tokenPos.utf16Length, 1);
    }
    return p;
  }

  // ---- DiagSink ----
  void error(Compiler& c, std::string_view message) override {
    add(lineplace(c, c.currentLine, message), Severity::Error, message);
  }
  void warning(Compiler& c, std::string_view message, int line) override {
    add(lineplace(c, line, message), Severity::Warning, message);
  }
  // Adds to the latest diagnostic. The first continuation with a line becomes its related place;
  // later ones, and those without a line, are appended to the message.
  void continuation(Compiler&, std::string_view text, std::string_view file, int line) override {
    if (a_.diagnostics.empty()) return;
    Diagnostic& d = a_.diagnostics.back();
    std::string t = withoutNewlines(text);
    if (line > 0 && d.related.file < 0) {
      d.related.file = fileOf(std::string(file));
      d.related.line = line;
      d.relatedMessage = t;
    } else {
      d.message += "\n" + t;
    }
  }
  void fatal(Compiler& c, std::string_view message) override {
    // No message is passed to lineplace, so no name is searched for.
    add(lineplace(c, c.currentLine), Severity::Error, message);
  }
  void notice(Compiler&, std::string_view text, std::string_view file, int line) override {
    Place p;
    p.file = fileOf(std::string(file));
    p.line = line;
    add(p, Severity::Information, withoutNewlines(text));
  }

  void add(Place p, Severity s, std::string_view message) {
    Diagnostic d;
    d.place = p;
    d.severity = s;
    d.message = std::string(message);
    a_.diagnostics.push_back(std::move(d));
  }

  // ---- FrontEndObserver ----
  void token(Compiler& c) override {
    const LexerState& L = c.lex;
    lastCode_ = L.tokenCode;
    if (!L.tokenPos.known) {
      // A token of a macro's text: part of the expansion of the use.
      if (expanding_ && L.tokenCode != TK_EOF && expansion_.size() < kMaxExpansion) {
        if (!expansion_.empty()) expansion_ += ' ';
        expansion_ += L.tokenName && L.tokenName->text ? std::string(L.tokenName->text) : std::string(tokenText(c));
      }
      return;
    }
    // A token from a file ends the expansion before it. It is also a chance to see whether the
    // parameters have their offsets by now.
    endExpansion();
    placeParameters();
    Token t;
    t.place = place(c, L.tokenPos, L.tokenLine, L.tokenFileName);
    t.code = L.tokenCode;
    t.name = L.tokenName;
    int prev = prevCode_;
    prevCode_ = t.code;
    a_.tokens.push_back(t);
    if (t.code != TK_IDENT || !L.tokenName) return;
    Name* n = L.tokenName;
    if (prev == TK_DOT || prev == TK_ARROW) return;  // a member: memberSelected tells
    if (prev == TK_STRUCT || prev == TK_UNION) {
      // The tag already has a type, so the use can be linked at once. Otherwise the token's index
      // is kept until membersDefined knows the type.
      if (n->tagType) occur(t.place, tagEntity(n->tagType), false);
      else pendingTags_.push_back(a_.tokens.size() - 1);
      return;
    }
    // The binding is the one in force before any declaration now being read. In "long x; { long x;
    // }" the inner x is first linked to the outer one, and symbolDeclared puts it right through
    // retarget.
    if (Symbol* s = n->binding) occur(t.place, symbolEntity(s), false);
  }

  void macroExpanded(Compiler& c, Name* name, const MacroEntry* entry) override {
    endExpansion();
    TokenPosition p = scannedTextPosition(c, name->length);
    // Without a position in a file there is no place to record as a use.
    if (!p.known) return;
    occur(place(c, p, c.lex.tokenLine, c.lex.tokenFileName), macroEntity(c, name, entry, nullptr), false);
    expanding_ = true;
    // macroEntity never gives a negative index, so occur has just added this use and it is the
    // last occurrence. Its index becomes the key in expansions, so occurrences must never be
    // removed or reordered during the run.
    expansionOf_ = a_.occurrences.size() - 1;
  }

  // Parameters get their frame offsets once the body begins: taken from
  // their symbols then (while those still hold them).
  void placeParameters() {
    if (unplaced_.empty()) return;
    Symbol* first = unplaced_.front().second;
    // The first parameter stands for the whole list: while its address is not positive the body
    // has not begun, and the list is kept for a later token.
    if (first->kind != SYM_PARAM || first->address <= 0) {
      // A prototype's parameters, gone with it; or not placed yet.
      if (first->kind != SYM_PARAM) unplaced_.clear();
      return;
    }
    for (const auto& [e, s] : unplaced_) {
      Entity& en = a_.entities[static_cast<size_t>(e)];
      // A Symbol may have been given to something else meanwhile, so the offset is taken only if
      // kind and name still match the entity.
      if (s->kind == SYM_PARAM && s->name && en.name == s->name->text) en.offset = s->address;
    }
    unplaced_.clear();
  }

  // The expansion of the last macro use ends with the next token of a file.
  void endExpansion() {
    if (!expanding_) return;
    // The text may be empty, when the macro expands to nothing.
    a_.expansions[expansionOf_] = expansion_;
    expansion_.clear();
    expanding_ = false;
  }

  void macroDefined(Compiler& c, Name* name, const MacroEntry* entry) override {
    Place p;
    // A macro defined by run or by the front end itself has no directive line, hence no place and
    // no occurrence.
    if (c.lex.directiveLine) {
      p.file = currentFile(c);
      p.line = c.lex.directiveLine;
      const std::string* text = a_.text(p.file);
      if (text) {
        std::string line = lineOf(*text, p.line);
        size_t at = line.find("define");
        // The search starts after the word "define", so that a macro called "fine" is not found
        // inside it. In "#define MAX 10" the word is at 1, the search starts at 7 and finds MAX at
        // 8.
        at = at == std::string::npos ? 0 : line.find(name->text, at + 6);
        if (at != std::string::npos) {
          p.column = utf16Column(line, at);
          p.length = utf16Column(line, at + name->length) - p.column;
        }
      }
    }
    // Passing the place makes macroEntity create a new entity, even if the entry was seen before.
    int e = macroEntity(c, name, entry, &p);
    if (p.file >= 0) occur(p, e, true);
  }

  void fileIncluded(Compiler& c, std::string_view path) override {
    Include inc;
    inc.place.file = currentFile(c);
    // The include directive's own line where there is one, else the line the compiler is at.
    inc.place.line = c.lex.directiveLine ? c.lex.directiveLine : c.currentLine;
    inc.target = fileOf(std::string(path));
    a_.includes.push_back(inc);
  }

  void symbolDeclared(Compiler&, Symbol* s) override {
    // A local or parameter gets a new entity each time, even when its Symbol's address was seen
    // before. Other symbols may be declared repeatedly, as by a prototype and then the function,
    // and keep one entity.
    bool fresh = s->kind == SYM_LOCAL || s->kind == SYM_PARAM || !symbols_.count(s);
    int e;
    if (fresh) {
      e = newEntity(s);
      symbols_[s] = e;
    } else {
      e = symbols_[s];
      // A later declaration may complete the type, as for an array first declared without its
      // size.
      a_.entities[static_cast<size_t>(e)].type = s->type;
    }
    // The declarator's name is among the last tokens read.
    size_t stop = a_.tokens.size() > 12 ? a_.tokens.size() - 12 : 0;
    // Looks at the last 12 tokens, newest first. Names are compared by address, not by their
    // letters.
    for (size_t i = a_.tokens.size(); i > stop; --i) {
      Token& t = a_.tokens[i - 1];
      if (t.name != s->name) continue;
      Entity& en = a_.entities[static_cast<size_t>(e)];
      // The declaration stays at the first place met, while the definition moves to the latest.
      if (en.declaration.file < 0) en.declaration = t.place;
      en.definition = t.place;
      retarget(t.place, e);
      break;
    }
    if (s->kind == SYM_LOCAL || s->kind == SYM_PARAM) scoped_.push_back(e);
    if (s->kind == SYM_PARAM) unplaced_.push_back({e, s});
  }

  // Called when a struct or union has got its members. It finds the member list in the tokens,
  // then gives the tag and the members their places.
  void membersDefined(Compiler& c, Type* t) override {
    int e = tagEntity(t);
    // The brace that opens this member list: back over the members (the
    // closing brace may already have been read), past nested braces.
    size_t i = a_.tokens.size();
    if (i > 0 && a_.tokens[i - 1].code == TK_RBRACE) --i;
    // Counts closed inner lists while walking back. In "struct s { struct t { long a; } b;" the
    // brace after b's type raises depth to 1, the brace of t brings it back to 0, and the brace of
    // s is then met at 0 and ends the walk.
    int depth = 0;
    size_t first = 0;
    for (; i > 0; --i) {
      int code = a_.tokens[i - 1].code;
      if (code == TK_RBRACE) ++depth;
      else if (code == TK_LBRACE && depth-- == 0) {
        first = i;  // members follow tokens[first - 1], the brace
        break;
      }
    }
    // The tag's own name stands before the brace.
    if (first >= 2) {
      const Token& tk = a_.tokens[first - 2];
      if (t->tag && tk.name == t->tag) {
        Entity& en = a_.entities[static_cast<size_t>(e)];
        en.definition = tk.place;
        if (en.declaration.file < 0) en.declaration = tk.place;
        retarget(tk.place, e);
      }
    }
    // Members: each name's last token inside the member list.
    for (Member* m = t->members; m; m = m->next) {
      if (!m->name) continue;
      int me = memberEntity(c, t, m);
      // If no opening brace was found, first is 0 and the members keep no place.
      for (size_t k = a_.tokens.size(); first > 0 && k > first; --k) {
        const Token& tk = a_.tokens[k - 1];
        if (tk.name == m->name && tk.code == TK_IDENT) {
          Entity& en = a_.entities[static_cast<size_t>(me)];
          en.declaration = en.definition = tk.place;
          retarget(tk.place, me);
          break;
        }
      }
    }
    // Tags met before they were defined (struct s *p; struct s { ... }).
    for (size_t idx : pendingTags_) {
      const Token& tk = a_.tokens[idx];
      // Tokens of other tags stay in pendingTags_ and are tried again when the next struct or
      // union is defined.
      if (tk.name == t->tag) occur(tk.place, e, false);
    }
  }

  // The token after "." or "->" was left without an occurrence by token(), because only now is the
  // struct it belongs to known. It is looked for among the last 8 tokens, as the parser may have
  // read on.
  void memberSelected(Compiler& c, Type* t, Member* m, Name* name) override {
    if (!m) return;
    int e = memberEntity(c, t, m);
    for (size_t i = a_.tokens.size(); i > 0 && i + 8 > a_.tokens.size(); --i) {
      const Token& tk = a_.tokens[i - 1];
      if (tk.name == name && i >= 2 && (a_.tokens[i - 2].code == TK_DOT || a_.tokens[i - 2].code == TK_ARROW)) {
        retarget(tk.place, e);
        return;
      }
    }
  }

  // Scopes of locals: the block that holds each, from the brace tokens.
  // Blocks are kept in the order they open, each with its enclosing one.
  void closeScopes() {
    struct Block {
      Place open, close;
      int parent;
    };
    std::vector<Block> blocks;
    std::vector<int> open;
    for (const Token& t : a_.tokens) {
      if (t.code == TK_LBRACE) {
        blocks.push_back({t.place, t.place, open.empty() ? -1 : open.back()});
        open.push_back(static_cast<int>(blocks.size() - 1));
      } else if (t.code == TK_RBRACE && !open.empty()) {
        blocks[static_cast<size_t>(open.back())].close = t.place;
        open.pop_back();
      }
    }
    for (int b : open) blocks[static_cast<size_t>(b)].close = Place{blocks[static_cast<size_t>(b)].open.file, 1 << 30, 0, 0};
    // Each file's blocks in the order they open (its places increase).
    std::unordered_map<int, std::vector<int>> byFile;
    for (size_t i = 0; i < blocks.size(); ++i) byFile[blocks[i].open.file].push_back(static_cast<int>(i));
    for (int e : scoped_) {
      Entity& en = a_.entities[static_cast<size_t>(e)];
      const Place& d = en.declaration;
      // Until a block is found the name is visible only at its own declaration.
      en.scopeEnd = d;
      const std::vector<int>& mine = byFile[d.file];
      // The position of the first block that opens after the declaration, so the one before it is
      // the last that opened earlier.
      size_t next = static_cast<size_t>(
          std::upper_bound(mine.begin(), mine.end(), d,
                           [&](const Place& x, int b) { return x < blocks[static_cast<size_t>(b)].open; }) -
          mine.begin());
      if (en.kind == EntityKind::Parameter) {
        // The body that follows the parameter list.
        if (next < mine.size()) en.scopeEnd = blocks[static_cast<size_t>(mine[next])].close;
        continue;
      }
      // The innermost block opened before the declaration that is still open
      // there.
      int b = next > 0 ? mine[next - 1] : -1;
      while (b >= 0 && (blocks[static_cast<size_t>(b)].open.file != d.file || blocks[static_cast<size_t>(b)].close < d))
        b = blocks[static_cast<size_t>(b)].parent;
      if (b >= 0) en.scopeEnd = blocks[static_cast<size_t>(b)].close;
    }
  }

 private:
  Place place(Compiler&, const TokenPosition& p, int line, const std::string& file) {
    Place pl;
    pl.file = fileOf(file);
    pl.line = line;
    pl.column = p.utf16Column;
    pl.length = p.utf16Length;
    return pl;
  }

  void occur(Place p, int e, bool decl) {
    if (e < 0) return;
    a_.occurrences.push_back({p, e, decl});
  }

  // Links the name at p to e. If one of the last 16 occurrences stands at that place it is
  // changed, not doubled, because occurrenceAt returns the first match and would otherwise still
  // give the old entity.
  void retarget(Place p, int e) {
    for (size_t i = a_.occurrences.size(); i > 0 && i + 16 > a_.occurrences.size(); --i) {
      Occurrence& o = a_.occurrences[i - 1];
      if (o.place.file == p.file && o.place.line == p.line && o.place.column == p.column) {
        o.entity = e;
        o.declaration = true;
        return;
      }
    }
    occur(p, e, true);
  }

  int newEntity(Symbol* s) {
    Entity en;
    en.name = s->name && s->name->text ? s->name->text : "";
    en.type = s->type;
    // For a parameter this is not final; placeParameters replaces it once the body has begun.
    en.offset = s->address;
    // A name that is not of file scope is looked up by position in entityNamed, between its
    // declaration and scopeEnd.
    en.fileScope = !(s->kind == SYM_LOCAL || s->kind == SYM_PARAM || s->kind == SYM_STATIC_LOCAL);
    switch (s->kind) {
      case SYM_LOCAL: en.kind = EntityKind::Local; break;
      case SYM_PARAM: en.kind = EntityKind::Parameter; break;
      case SYM_STATIC_LOCAL: en.kind = EntityKind::StaticLocal; break;
      case SYM_FUNCTION: en.kind = EntityKind::Function; break;
      case SYM_TYPEDEF: en.kind = EntityKind::Typedef; break;
      case SYM_BUILTIN_FN:
      case SYM_BUILTIN_DEFAULT:
        en.kind = EntityKind::Builtin;
        // For builtins the symbol's address serves as their number.
        en.builtinNumber = s->address;
        break;
      case SYM_BUILTIN_VAR:
        en.kind = EntityKind::BuiltinVariable;
        en.builtinNumber = s->address;
        break;
      // Whatever is left is a variable, and its linkage flags tell a file's static from a global.
      default: en.kind = (s->flags & SF_LINKAGE_MASK) == SF_FILE_STATIC ? EntityKind::Static : EntityKind::Global;
    }
    a_.entities.push_back(std::move(en));
    return static_cast<int>(a_.entities.size() - 1);
  }

  // Finds the entity of a symbol that is used. Declared symbols are already in the map; the rest
  // get an entity without a place.
  int symbolEntity(Symbol* s) {
    auto it = symbols_.find(s);
    if (it != symbols_.end()) return it->second;
    int e = newEntity(s);  // builtins and predeclared names
    symbols_[s] = e;
    return e;
  }

  // One entity for each Type object, made when it is first used or defined. The name is empty for
  // an untagged struct or union.
  int tagEntity(Type* t) {
    auto it = tags_.find(t);
    if (it != tags_.end()) return it->second;
    Entity en;
    en.kind = EntityKind::Tag;
    en.name = t->tag && t->tag->text ? t->tag->text : "";
    en.type = t;
    en.fileScope = true;
    a_.entities.push_back(std::move(en));
    int e = static_cast<int>(a_.entities.size() - 1);
    tags_[t] = e;
    return e;
  }

  // Keyed by the Member itself, so members of the same name in two structs stay apart. owner is
  // the type passed on the first call.
  int memberEntity(Compiler&, Type* t, Member* m) {
    auto it = members_.find(m);
    if (it != members_.end()) return it->second;
    Entity en;
    en.kind = EntityKind::Member;
    en.name = m->name && m->name->text ? m->name->text : "";
    en.type = m->type;
    en.owner = t;
    en.offset = m->offset;
    a_.entities.push_back(std::move(en));
    int e = static_cast<int>(a_.entities.size() - 1);
    members_[m] = e;
    return e;
  }

  int macroEntity(Compiler&, Name* name, const MacroEntry* entry, const Place* at) {
    auto it = macros_.find(entry);
    // A use takes the entity already known; a definition, which passes a place, always makes a new
    // one and redirects later uses to it. Earlier occurrences keep the old index.
    if (it != macros_.end() && !at) return it->second;
    Entity en;
    en.kind = EntityKind::Macro;
    en.name = name->text ? name->text : "";
    // An empty parameter list still counts as function-like; only a null one means an object-like
    // macro.
    en.macroFunctionLike = entry->params != nullptr;
    en.macroParams = entry->params ? entry->params : "";
    en.macroBody = entry->body ? entry->body : "";
    en.fileScope = true;
    if (at) en.declaration = en.definition = *at;
    a_.entities.push_back(std::move(en));
    int e = static_cast<int>(a_.entities.size() - 1);
    macros_[entry] = e;
    return e;
  }

  Analysis& a_;
  int lastCode_ = 0, prevCode_ = 0;
  std::unordered_map<const Symbol*, int> symbols_;
  std::unordered_map<const Type*, int> tags_;
  std::unordered_map<const Member*, int> members_;
  std::unordered_map<const MacroEntry*, int> macros_;
  // Indexes into a_.tokens of tags that had no type yet when they were read.
  std::vector<size_t> pendingTags_;
  std::unordered_map<std::string, int> rawFiles_;
  // Checked before a token is added, so the text may pass 400 bytes by that last token.
  static constexpr size_t kMaxExpansion = 400;
  bool expanding_ = false;
  size_t expansionOf_ = 0;
  std::string expansion_;
  // Entity indexes of locals and parameters, for closeScopes.
  std::vector<int> scoped_;
  // Entity indexes with their symbols, for parameters whose frame offset is not known yet.
  std::vector<std::pair<int, Symbol*>> unplaced_;
};

}  // namespace

Analysis::Analysis() = default;
Analysis::~Analysis() = default;

// Gives each path a number that stays valid, as files only grows. Paths are compared as text, so
// callers pass them through normalPath first.
int Analysis::fileIndex(const std::string& path) {
  auto it = fileIndexes.find(path);
  if (it != fileIndexes.end()) return it->second;
  files.push_back(path);
  int i = static_cast<int>(files.size() - 1);
  fileIndexes[path] = i;
  return i;
}

// Unlike fileIndex this never adds the path; -1 means the analysis has not met it.
int Analysis::findFile(const std::string& path) const {
  auto it = fileIndexes.find(path);
  return it == fileIndexes.end() ? -1 : it->second;
}

// Null for an index out of range and for a file whose text was not read.
const std::string* Analysis::text(int file) const {
  if (file < 0 || static_cast<size_t>(file) >= files.size()) return nullptr;
  auto it = texts.find(files[static_cast<size_t>(file)]);
  return it == texts.end() ? nullptr : &it->second;
}

// The first occurrence that covers the column wins. One at column 8 with length 3 covers 8, 9 and
// 10; a length of 0 is treated as 1.
const Occurrence* Analysis::occurrenceAt(int file, int line, uint32_t column) const {
  for (const Occurrence& o : occurrences)
    if (o.place.file == file && o.place.line == line && column >= o.place.column &&
        column < o.place.column + std::max<uint32_t>(o.place.length, 1))
      return &o;
  return nullptr;
}

// The entity that a name means at a position, or -1. Members are left out, as they are found
// through their struct and not by name alone.
int Analysis::entityNamed(const std::string& name, int file, int line, uint32_t column) const {
  Place here;
  here.file = file;
  here.line = line;
  here.column = column;
  int best = -1;
  for (size_t i = 0; i < entities.size(); ++i) {
    const Entity& e = entities[i];
    if (e.name != name || e.kind == EntityKind::Member) continue;
    if (!e.fileScope) {
      if (e.declaration.file != file || here < e.declaration || e.scopeEnd < here) continue;
      best = static_cast<int>(i);  // later (inner) declarations win
      continue;
    }
    // A file-scope entity replaces another one but never a local already found. With x at file
    // scope as entity 4, a local x as 9 and another file-scope x as 12, a position inside the
    // local's scope gives 9.
    if (best < 0 || entities[static_cast<size_t>(best)].fileScope) best = static_cast<int>(i);
  }
  return best;
}

// Does the whole analysis of one file. The observer, the provider and position tracking are set
// before the lexer starts, so that nothing is read without them. Errors in the source do not stop
// the recording; what was gathered before a fatal one is kept.
void Analysis::run(const std::string& rawPath, const Overlay& overlay, const Options& options) {
  std::string path = normalPath(rawPath);
  compiler = std::make_unique<Compiler>();
  Compiler& c = *compiler;
  Provider provider(*this, overlay);
  Recorder recorder(*this);
  // In a new Analysis this gives the file index 0, which the messages added below use as their
  // place.
  fileIndex(path);
  c.diag.sink = &recorder;
  c.observer = &recorder;
  c.lex.trackPositions = true;
  c.lex.provider = &provider;
  const std::string* source = provider.text(path);
  try {
    if (options.structgen) useStructgenRules(c);
    lexerInit(c);
    preprocessorInit(c);
    typesInit(c);
    if (!options.structgen) builtinsInit(c);
    c.opt.includeDirs = options.includeDirs;
    for (const std::string& d : options.defines) {
      // "A=1" defines A as 1, "A=b=c" defines A as "b=c", and a plain "A" gets an empty body.
      size_t eq = d.find('=');
      if (eq == std::string::npos) defineMacro(c, d, "");
      else defineMacro(c, d.substr(0, eq), d.substr(eq + 1));
    }
    c.currentFileName = path;
    if (!source) {
      recorder.add(Place{0, 1, 0, 0}, Severity::Error, path + ": can't open");
      ended = true;
      return;
    }
    // The front end writes its object code as it parses, so it needs a file even though the result
    // is dropped.
    c.outputFile = openTemporaryFile();
    if (!c.outputFile) {
      recorder.add(Place{0, 1, 0, 0}, Severity::Error, "no temporary file for the analysis");
      ended = true;
      return;
    }
    if (options.structgen) {
      defineMacro(c, "type_resource_generator", "(1)");
      defineMacro(c, "zel", "(1)");
      createDescriptionLists(c);
      lexerSetSourceText(c, source);
      c.errorFlag = false;
      c.currentLine = 1;
      symbolsInit(c);
      definePredefinedNames(c);
      readStructgenSource(c);
    } else {
      objWriteHeaderPlaceholder(c);
      lexerSetSourceText(c, source);
      beginTranslationUnit(c, options.undefines);
      parseTranslationUnit(c);
    }
  } catch (const FatalExit&) {
    // The front end ends a run by throwing. The tables filled so far stay usable, and ended tells
    // that the rest of the source was not read.
    ended = true;
  } catch (const std::bad_alloc&) {
    recorder.add(Place{0, 1, 0, 0}, Severity::Error, "Insufficient memory");
    ended = true;
  }
  // The source may end within an expansion, with no further file token to close it.
  recorder.endExpansion();
  recorder.closeScopes();
  // The code written is not wanted: the temporary file goes now.
  if (c.outputFile) std::fclose(c.outputFile);
  c.outputFile = nullptr;
  // recorder and provider are locals of this function, while the Compiler stays with the Analysis
  // and may still report. Its messages now go to a sink that the Analysis owns.
  quiet = std::make_unique<Discard>();
  c.diag.sink = quiet.get();
  c.observer = nullptr;
  c.lex.provider = nullptr;
}

}  // namespace zells
