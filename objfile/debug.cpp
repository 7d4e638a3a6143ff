// Placeholder bodies until the name record lands.
#include "objfile/debug.h"

#include "driver/compiler.h"

void debugStart(Compiler&, std::string_view) {}
void noteLine(Compiler&, int) {}
void openScope(Compiler&, DebugScope&, Symbol*) {}
void markScopeSymbols(Compiler&, DebugScope&) {}
void closeScope(Compiler&, DebugScope&) {}
void registerSymbol(Compiler&, Symbol*) {}
void registerBlockSymbols(Compiler&, int, int) {}
void registerType(Compiler&, Type*) {}
void registerMembers(Compiler&, Member*) {}
uint32_t enterString(Compiler&, Name*) { return 0xFFFF; }
int32_t debugCodeOffset(Compiler& c) { return static_cast<int32_t>(codeOffset(c)); }
DebugBlockExtent writeDebugInfo(Compiler&) { return {}; }
