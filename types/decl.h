// Declaration parser: the translation unit, type specifiers, declarators,
// parameter lists, structure and union members, block declarations and type
// names.  Redeclaration rules are in types/redecl.h, initializers in
// types/init.h.
#pragma once
#include <cstdint>
#include <string>

struct Compiler;
struct Name;
struct Type;
struct Symbol;
struct Declarator;

// Declarator modes.
enum DeclaratorMode : int {
  DECL_MEMBER = 0,  // member or block variable: name and array sizes required
  DECL_PARAM = 1,   // parameter: name optional, first dimension ignored
  DECL_FILE = 2,    // file level or non-auto block: `[]` allowed (count -1)
};

// The declaration parser's state for the run.
struct DeclState {
  // The function being defined and its return type (for `return`).
  Symbol* currentFunction = nullptr;
  Type* returnType = nullptr;

  // Depth of nested declarators, specifiers and initializer braces; bounded
  // so that hostile input cannot exhaust the stack.
  int nesting = 0;

  // The object whose initializer is being read is `extern` (its initializer
  // is refused, element by element as it is read).
  bool initializingExtern = false;

  // -v: the source file whose name the progress marks were last printed for.
  bool markedAnyFile = false;
  std::string lastMarkedFile;
  uint32_t markedFileSerial = 0;  // LexerState::fileNameSerial when it was last compared
};

constexpr int kMaxDeclNesting = 500;
// Counts one level of nesting for the life of the object; past
// kMaxDeclNesting the fatal error "declaration nested too deeply".
struct DeclNesting {
  explicit DeclNesting(Compiler& c);
  ~DeclNesting();
  DeclNesting(const DeclNesting&) = delete;
  DeclNesting& operator=(const DeclNesting&) = delete;
  Compiler& c;
};

// Parses the whole translation unit, generating code as it goes.
void parseTranslationUnit(Compiler& c);

// Whether the current token starts a type specifier (a type keyword or an
// identifier bound to a typedef), or is a storage-class keyword.
bool isTypeSpecifierStart(Compiler& c);
bool isStorageClassStart(Compiler& c);
// Reads a type specifier; "bad type" and typeError when none is there.
Type* parseTypeSpecifier(Compiler& c);
// Reads one declarator: its name (or null) and its chain of derivations
// without the base; the storage class is the caller's to fill in.
Declarator parseDeclarator(Compiler& c, int mode, bool bitFieldsAllowed, bool abstractAllowed);
// A type name for casts and sizeof: specifier plus abstract declarator, base
// appended.
Type* parseTypeName(Compiler& c);
// The declarations at the start of a block (called at every `{` by the
// statement compiler, after the `{` has been consumed).
void parseBlockDeclarations(Compiler& c);
