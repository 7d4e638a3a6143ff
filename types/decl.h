// Declaration parser and initializers.
#pragma once

struct Compiler;

struct DeclState {};

// Parses the whole translation unit, generating code as it goes.
void parseTranslationUnit(Compiler& c);
