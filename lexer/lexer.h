// Character reader, tokens and the name table; directives, macros, include files.
#pragma once
#include <cstdio>
#include <string>
#include <string_view>

struct Compiler;

struct LexerState {};

// Start-up: name table and keywords; preprocessor (date and time macros).
void lexerInit(Compiler& c);
void preprocessorInit(Compiler& c);
// Hands the opened source file to the reader (the driver opened it).
void lexerSetSource(Compiler& c, std::FILE* source);
// The ordinary macro definition operation (-d, the predefined names).
void defineMacro(Compiler& c, std::string_view name, std::string_view body);
void undefineMacro(Compiler& c, std::string_view name);
// winNT, win32, _MSC_VER, _VISCXX, _X86_.
void definePredefinedNames(Compiler& c);
// -P: writes the token text with its #line lines to c.outputFile.
void preprocessOnlyLoop(Compiler& c);
