// Object module writer.
//
// The header lives in memory for the whole compilation: the resourceID and
// Version pragmas fill moduleResourceId and moduleVersion, every function end
// raises stackSize, objFinish fills the rest and writes the final copy with
// the "complete" bit.  The layout itself is declared in isa/format.h.
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "codegen/staticdata.h"
#include "isa/format.h"

struct Compiler;

struct ObjModule {
  ObjectHeader header = makeObjectHeader();
  StaticData data;  // the data image and the data-relocation table

  // Code section output buffer: written to the file whenever it holds 4096.
  std::vector<uint8_t> codeOut;
  uint32_t codeWritten = 0;  // bytes of function records handed over so far

  std::vector<CommandEntry> commands;
  std::string strings;  // the string table being built
};

// Writes the 112-byte header placeholder to c.outputFile.
void objWriteHeaderPlaceholder(Compiler& c);
// Prepares the module's tables before the translation unit is parsed.
void objPrepareTables(Compiler& c);
// Writes every section after the code, then the header at offset 0.
void objFinish(Compiler& c);

// A finished function record (13-byte header and code), appended to the code
// section; its address is the code offset it starts at.
void appendFunctionRecord(Compiler& c, const uint8_t* bytes, size_t n);
// Raises the module's stack estimate to at least `bytes` (before the 200
// added at the end).
void noteStackSize(Compiler& c, uint32_t bytes);
// One number of a cmdNumber list; the function is the one about to start at
// the code generator's codeBase.
void addCommandNumber(Compiler& c, uint32_t number);
// The offset of text in the string table (appended with its NUL).
uint32_t addSymbolName(Compiler& c, std::string_view text);
