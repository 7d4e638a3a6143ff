// Placeholder bodies until the redeclaration rules land.
#include "types/redecl.h"

#include "driver/compiler.h"

DeclVerdict checkDeclaration(Compiler&, int) { return DeclVerdict::NewSymbol; }
DeclVerdict checkFunctionDeclaration(Compiler&, bool) { return DeclVerdict::NewSymbol; }
uint32_t newFunctionFlags(Compiler&) { return 0x08 | 1; }
bool comparePrototypes(Compiler&, Type*, Type*, bool, bool) { return false; }
bool compareParameter(Compiler&, Type*, Type*, int) { return true; }
bool checkBuiltinReturnType(Compiler&, const BuiltinRow&, Type*) { return true; }
bool builtinReturnTypeMatches(unsigned, const Type*) { return true; }
void reportPreviousDeclaration(Compiler&, const Symbol*) {}
