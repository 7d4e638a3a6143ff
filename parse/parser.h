// The grammar: one recursive-descent parser with one token of lookahead,
// which compiles as it reads.  It decides what the source says and hands
// each piece on at once: declarators to the symbol table (types/), operators
// to the tree builders (expr/), finished trees and statements to the code
// generator (codegen/).  Read top to bottom:
//
//   parse/decl.cpp   translation unit, declarations, declarators, structure
//                    members, parameter lists, type names, function
//                    definitions
//   parse/init.cpp   initializers of static data, written into the data image
//   parse/stmt.cpp   statements and blocks
//   parse/expr.cpp   expressions by precedence level, calls, #if operands
#pragma once
#include <cstdint>
#include <string>
#include <vector>

struct Compiler;
struct Name;
struct Node;
struct Type;
struct Member;
struct Symbol;
struct Declarator;
struct DebugScope;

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

  // Hooks a program above the front end installs; null for the compiler.
  // membersDefined: a structure defined after it was numbered gets its
  // members numbered by the program (structgen's type descriptions)
  // instead of the debug writer.
  void (*membersDefined)(Compiler& c, Member* first) = nullptr;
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

// ---- Declarations (parse/decl.cpp) ---------------------------------------

// Readies a translation unit whose source is set: debug collection, the
// predefined names and the symbol table, the names to undefine, the module
// tables (steps 2 to 4 of a compilation, for zelcc and the language server).
void beginTranslationUnit(Compiler& c, const std::vector<std::string>& undefines);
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
// The head of a file-level declaration, which starts a unit (the unit error
// level is reset): an optional storage class (SC_NONE when none) and an
// optional type specifier (typeLong when none); `given` when either was
// written.
struct DeclarationHead {
  int storageClass;
  Type* base;
  bool given;
};
DeclarationHead parseDeclarationHead(Compiler& c);
// Appends the base to the declarator's chain and computes the alignment:
// the declarator's type (d.type, also returned) is then complete.
Type* completeDeclarator(Compiler& c, Declarator& d, Type* base);
// Skips to the `;` that ends a broken file-level declaration and consumes it.
void skipPastSemicolon(Compiler& c);
// -v: one progress mark per file-level item, the file name first whenever
// it changes.
void progressMark(Compiler& c);
// A type name for casts and sizeof: specifier plus abstract declarator, base
// appended.
Type* parseTypeName(Compiler& c);
// The declarations at the start of a block (called at every `{` by the
// statement compiler, after the `{` has been consumed).
void parseBlockDeclarations(Compiler& c);

// ---- Initializers (parse/init.cpp) -----------------------------------------

// Reads the initializer of an object of the given type at the current token
// (after `=`) and appends its bytes to the data image; returns the number of
// bytes appended.  An array of unknown size gets its count from the
// initializer.
int32_t initialize(Compiler& c, Type* type, bool bracesRequired);
// A static object's whole initializer: an object that does not fit in the
// module's data is refused ("Too much data") and its initializer skipped.
int32_t initializeData(Compiler& c, Type* type);

// ---- Statements (parse/stmt.cpp) -------------------------------------------

// A function's body after its parameters: the line information of its start,
// the block, then endFunction.  The closing `}` is left as the current token.
void compileFunctionBody(Compiler& c, DebugScope* debugScope);
// A compound statement at `{`; leaves `}` as the current token.  debugScope is
// the function's debug scope for a function body, null for a nested block.
void compileBlock(Compiler& c, DebugScope* debugScope);
void compileStatement(Compiler& c);

// ---- Expressions (parse/expr.cpp) ------------------------------------------

// A full comma expression from the current token on; resets the unit error
// level first.  The token after the expression is current afterwards.
Node* parseExpression(Compiler& c);
// One assignment expression (arguments, initializers, bit-field widths).
Node* parseAssignment(Compiler& c);
// One conditional expression (no assignment, no comma).
Node* parseConditional(Compiler& c);
// Parses a full comma expression and folds it to a 32-bit integer
// (integerConstant): #if, array sizes, case labels, numeric pragma
// arguments.  Errors are reported; the value is then 0.
int32_t parseConstantExpression(Compiler& c);
// The same over one assignment expression (bit-field widths, where a comma
// ends the width).
int32_t parseConstantAssignment(Compiler& c);
// With '(' current: parses the arguments and builds the call node.
Node* parseCall(Compiler& c, Node* function);
