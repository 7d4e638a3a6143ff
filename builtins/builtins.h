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

struct Compiler;
struct Symbol;
struct Type;
struct Name;

struct BuiltinRow {
  uint16_t group;          // function group; 0 for variable rows
  const char* name;        // nullptr: the row is skipped and takes no number
  uint32_t argDescriptor;  // functions: argument descriptor; variables: 0
  int16_t argCount;        // functions: argument words (-1 variable); variables: dimension
  uint16_t typeCode;       // result type (functions) or the variable's type
  const char* typeName;    // the typedef name when the base is 4, else nullptr
};

struct BuiltinGroup {
  int rowCount;
  int namedCount;          // rows with a name (the numbers the group gives out)
  const BuiltinRow* rows;  // nullptr ends the list
};

// The generated tables.
extern const BuiltinGroup builtinGroups[];      // ends with {0, 0, nullptr}
extern const int builtinGroupCount;             // groups before the end entry
extern const BuiltinRow builtinVariables[];
extern const int builtinVariableCount;          // rows, the unnamed one included
extern const char* const predeclaredTypeNames[];  // ends with nullptr
extern const int predeclaredTypeNameCount;

// Written into every object module header beside the builtin numbering.
constexpr int kBuiltinFormatB = 12;

// The group-0 builtin whose call carries its argument descriptor.
constexpr int kBuiltinNeutralCall = 23;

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

// The function row of a builtin number (group = number / 256, position =
// number % 256 among the named rows); nullptr when there is none.
const BuiltinRow* findBuiltinRow(int number);
// The variable row of a builtin variable index; nullptr when there is none.
const BuiltinRow* findBuiltinVariableRow(int index);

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
