// Placeholder bodies until the generated tables land.
#include "builtins/builtins.h"

#include "driver/compiler.h"

const BuiltinGroup builtinGroups[] = {{0, nullptr}};
const int builtinGroupCount = 0;
const BuiltinRow builtinVariables[] = {{0, nullptr, 0, 0, 0, nullptr}};
const int builtinVariableCount = 0;
const char* const predeclaredTypeNames[] = {nullptr};
const int predeclaredTypeNameCount = 0;

void builtinsInit(Compiler& c) { registerBuiltins(c, false); }
void registerBuiltins(Compiler&, bool) {}
bool listBuiltins(Compiler&) { return false; }
const BuiltinRow* findBuiltinRow(int) { return nullptr; }
const BuiltinRow* findBuiltinVariableRow(int) { return nullptr; }
Type* builtinRowType(Compiler&, uint16_t, const char*) { return nullptr; }
void expandDefaultDeclaration(Compiler&, Symbol*) {}
bool checkBuiltinReturnType(Compiler&, const Symbol*, const Type*) { return true; }
bool removeBuiltinBinding(Compiler&, Name*) { return false; }
