// Builtin function and variable tables.
//
// The host's functions and variables are known to ZEL programs by number.
// The rows live in builtins/builtins.table (plain text, one row a line); the
// build turns that file into the constant tables declared here, so start-up
// registration walks static arrays and allocates only the symbol records.
//
// Numbering: a function's builtin number is group * 256 + its position among
// the named rows of its group; a variable's number is its index among the
// named variable rows.
//
// typeCode: base = typeCode % 8, pointer depth = (typeCode - 1) / 8 when
// typeCode > 8, else 0.  Bases: 1 char, 2 short, 3 long, 4 the typedef named
// by typeName, 5 pointer to function returning long, 6 void, 7 double; any
// other base is void.
#pragma once
#include <cstdint>

#include "isa/builtinnum.h"

struct Compiler;
struct Symbol;
struct Type;
struct Name;

struct Builtins {
  bool registered = false;
  // The symbol records of the registered rows, made in one block (they live
  // as long as the run and are never handed back one by one).
  Symbol* symbolBlock = nullptr;
  int symbolBlockUsed = 0;
  int symbolBlockSize = 0;

  Builtins() = default;
  Builtins(const Builtins&) = delete;
  Builtins& operator=(const Builtins&) = delete;
  ~Builtins();
};

// Start-up: predeclares the host type names and registers every row.
void builtinsInit(Compiler& c);
// registerBuiltins(false) registers; (true) prints the -zb listing instead.
void registerBuiltins(Compiler& c, bool listing);
// -zb: prints the builtin listing to standard output.  Returns true.
bool listBuiltins(Compiler& c);

// The type a row's typeCode/typeName stands for (result of a function row,
// the element type of a variable row).
Type* builtinRowType(Compiler& c, uint16_t typeCode, const char* typeName);

// Gives a SYM_BUILTIN_DEFAULT symbol its declaration from its row (prototype
// of kind 3) and makes it a SYM_BUILTIN_FN; with -b warns "using default
// builtin-in declaration for %s".  Called on first use of the name.
void expandDefaultDeclaration(Compiler& c, Symbol* sym);

// Compares a builtin's row result type with the return type R of a source
// declaration of it.  On a mismatch reports the secondary error
// "Incompatible redeclaration of return type." and returns false.
bool checkBuiltinReturnType(Compiler& c, const Symbol* builtin, const Type* returnType);

// removeBlt: when name is bound to a builtin (function, variable or default
// declaration), drops the binding so the name is undeclared and returns true.
bool removeBuiltinBinding(Compiler& c, Name* name);
