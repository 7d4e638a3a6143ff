// Placeholder until the symbol table lands.
#include "types/symbols.h"

#include "driver/compiler.h"

void symbolsInit(Compiler&) {}
