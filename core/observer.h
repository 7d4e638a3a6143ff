// What a program that looks into a run (the language server) is told while
// the front end reads a source.  The compiler and structgen install none:
// every call site tests Compiler::observer first, and the lexer's fast
// scanner stays on only while there is none.
#pragma once
#include <string_view>

struct Compiler;
struct MacroEntry;
struct Member;
struct Name;
struct Symbol;
struct Type;

class FrontEndObserver {
 public:
  virtual ~FrontEndObserver() = default;
  // A token was scanned and is now current (LexerState::tokenPos tells
  // where it stands when it came from a file).
  virtual void token(Compiler& c) = 0;
  // A macro name met in a file's text is about to be expanded; the
  // position is LexerState::tokenPos's form for the name itself.
  virtual void macroExpanded(Compiler& c, Name* name, const MacroEntry* entry) = 0;
  // #define of name on the current directive line.
  virtual void macroDefined(Compiler& c, Name* name, const MacroEntry* entry) = 0;
  // #include or #import on the current directive line opened path.
  virtual void fileIncluded(Compiler& c, std::string_view path) = 0;
  // A declaration made or updated the symbol now bound to its name.
  virtual void symbolDeclared(Compiler& c, Symbol* s) = 0;
  // A structure or union got its members.
  virtual void membersDefined(Compiler& c, Type* t) = 0;
  // A member selection on a structure or union; m is null when the name is
  // no member of it.
  virtual void memberSelected(Compiler& c, Type* t, Member* m, Name* name) = 0;
};
