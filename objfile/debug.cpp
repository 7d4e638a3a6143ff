// Placeholder until debug information lands.
#include "objfile/debug.h"

#include "driver/compiler.h"

void debugStart(Compiler&, std::string_view) {}
