// Placeholder entry points until the lexer lands.
#include "lexer/lexer.h"

#include "driver/compiler.h"

void lexerInit(Compiler&) {}
void preprocessorInit(Compiler&) {}
void lexerSetSource(Compiler&, std::FILE*) {}
void defineMacro(Compiler&, std::string_view, std::string_view) {}
void undefineMacro(Compiler&, std::string_view) {}
void definePredefinedNames(Compiler&) {}
void preprocessOnlyLoop(Compiler&) {}
