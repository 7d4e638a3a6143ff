// Symbols, scopes and the local and static stacks.
#pragma once

struct Compiler;

struct SymbolTable {};

void symbolsInit(Compiler& c);
