// Placeholder until the builtin tables land.
#include "builtins/builtins.h"

#include "driver/compiler.h"

void builtinsInit(Compiler&) {}
bool listBuiltins(Compiler&) { return false; }
