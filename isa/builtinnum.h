// The numbering of the host's builtin functions and variables, which the
// compiler writes into call instructions and the VM binds at load time.
//
// A function's builtin number is group * 256 + its position among the named
// rows of its group; a variable's number is its index among the named
// variable rows.  The rows are generated from builtins/builtins.table.
//
// typeCode: base = typeCode % 8, pointer depth = (typeCode - 1) / 8 when
// typeCode > 8, else 0.  Bases: 1 char, 2 short, 3 long, 4 the typedef named
// by typeName, 5 pointer to function returning long, 6 void, 7 double; any
// other base is void.
#pragma once
#include <cstdint>

constexpr int kBuiltinGroupSize = 256;
constexpr int builtinNumber(int group, int position) { return group * kBuiltinGroupSize + position; }
constexpr int builtinGroupOf(int number) { return number / kBuiltinGroupSize; }
constexpr int builtinPositionOf(int number) { return number % kBuiltinGroupSize; }

// Written into every object module header beside the builtin numbering.
constexpr int kBuiltinFormatB = 12;

// The group-0 builtin whose call instruction carries its argument descriptor.
constexpr int kBuiltinWithDescriptor = 23;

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

// The function row of a builtin number; nullptr when there is none.
const BuiltinRow* findBuiltinRow(int number);
// The variable row of a builtin variable index; nullptr when there is none.
const BuiltinRow* findBuiltinVariableRow(int index);
