// Redeclaration and compatibility rules: what happens when a name that is
// already bound is declared again.  `declareSymbol` and `declareFunction`
// (types/symbols.h) ask these checks before they push a symbol.
#pragma once
#include <cstdint>

struct Compiler;
struct Type;
struct Symbol;
struct Declarator;

// What the symbol table does after a check.
enum class DeclVerdict {
  NewSymbol,       // make a new symbol (kind 7: retype the parameter)
  Handled,         // nothing more: rejected, a harmless repeat, or merged in place
  CompleteOpaque,  // typedef over a predeclared opaque type: complete it
};

// The checks for a declaration of the declarator with the given kind.
// Function kinds are passed on to checkFunctionDeclaration.
DeclVerdict checkDeclaration(Compiler& c, const Declarator& d, int kind);
// The checks for a function declaration; on NewSymbol the caller makes a
// SYM_FUNCTION with newFunctionFlags and puts it on the module list.
DeclVerdict checkFunctionDeclaration(Compiler& c, const Declarator& d, bool hasBody);
// Flags of a new function symbol under the storage class: storage code 7
// under `nativeCode` else 1, file-static under `static` else public, the
// command flag under `cmdName`.
uint32_t newFunctionFlags(int storageClass);

// Type compatibility (redeclarations, conversions); reports "mismatched
// types" when asked.  strict also requires the same type codes.
bool compatible(Compiler& c, Type* a, Type* b, bool report, bool strict);
// Compares a new function type with an old one; reports every difference
// and returns whether one was found.
bool comparePrototypes(Compiler& c, Type* newType, Type* oldType, bool newHasBody, bool oldDefined);
// One parameter pair at 1-based position; reports and returns false when
// they are incompatible.
bool compareParameter(Compiler& c, Type* newParam, Type* oldParam, int position);
// A builtin's return type is checked by checkBuiltinReturnType
// (builtins/builtins.h), which reads the builtin's row.

// "Previous declaration: ..." after a rejected redeclaration.
void reportPreviousDeclaration(Compiler& c, const Symbol* previous);
