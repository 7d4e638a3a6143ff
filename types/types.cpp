// Placeholder until type records land.
#include "types/types.h"

#include "driver/compiler.h"

void typesInit(Compiler&) {}
void listTypedef(Compiler&, std::string_view) {}
