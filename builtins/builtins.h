// Builtin function and variable tables.
#pragma once

struct Compiler;

struct Builtins {};

// Enters the builtin names at start-up.
void builtinsInit(Compiler& c);
// -zb: prints the builtin listing to standard output.  Returns false while the
// tables are not built in.
bool listBuiltins(Compiler& c);
