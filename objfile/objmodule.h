// Object module writer.
#pragma once

struct Compiler;

struct ObjModule {};

// Writes the 112-byte header placeholder to c.outputFile.
void objWriteHeaderPlaceholder(Compiler& c);
// Prepares the module's tables before the translation unit is parsed.
void objPrepareTables(Compiler& c);
// Writes every section after the code, then the header at offset 0.
void objFinish(Compiler& c);
