// The text listing of a checked object module (zeldump's output).
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "objfile/objreader.h"

enum DumpSection : unsigned {
  DUMP_HEADER = 1u << 0,
  DUMP_CODE = 1u << 1,
  DUMP_DATA = 1u << 2,
  DUMP_SYMBOLS = 1u << 3,
  DUMP_STRINGS = 1u << 4,
  DUMP_COMMANDS = 1u << 5,
  DUMP_RELOCS = 1u << 6,
  DUMP_CLASS = 1u << 7,
  DUMP_DEBUG = 1u << 8,
  DUMP_ALL = (1u << 9) - 1,
};

struct DumpOptions {
  unsigned sections = 0;  // 0: all
  bool bytes = true;      // instruction bytes beside the disassembly
};

std::string dumpModule(const ObjectModuleView& m, const std::string& fileName,
                       const DumpOptions& opt);

// One function's disassembly as zeldump lists it, line by line: at is the
// code offset of the instruction a line shows, -1 for the function's
// heading, its labels and its switch tables.
struct ListedLine {
  int64_t at;
  std::string text;
};
std::vector<ListedLine> listFunction(const ObjectModuleView& m, const DecodedFunction& f, const DumpOptions& opt);
