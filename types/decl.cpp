// Placeholder until the declaration parser lands.
#include "types/decl.h"

#include "driver/compiler.h"

void parseTranslationUnit(Compiler&) {}
