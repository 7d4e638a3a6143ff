// Reading an object module from untrusted bytes: every offset, size, chain
// link and instruction is checked, and the module is decoded into plain
// tables for zeldump's listing and zelrun's loader.
//
// Checks made (the first failure is the error message):
//   - the header is complete, signed "tnom", marked complete (bit 0 of
//     moduleFlags), and its sections follow one another without gaps in the
//     fixed order, ending exactly at the end of the file;
//   - table sizes are multiples of their record sizes;
//   - function records tile the code section, their instructions decode
//     inside their record, and every branch lands on an instruction;
//   - symbol names lie in the string table; code chains run through cref
//     slots and data chains through relocation entries, end at -1 and
//     never loop; relocation slots lie in the initialized data;
//   - switch tables lie in the data image and their cases land on
//     instructions of the switching function;
//   - the debug block's tables lie inside it, in order, with whole records.
#pragma once
#include <cstddef>
#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "isa/opcodes.h"
#include "isa/format.h"

struct DecodedOperand {
  OperandKind kind;   // as in the table; OptDesc only when present
  uint32_t at;        // module code offset of the operand's first byte
  int64_t value = 0;  // integers, disp target (module code offset), cref link
  double dbl = 0;
  std::string text;   // str and cstr bytes (str: all n bytes)
};

struct DecodedInstruction {
  uint32_t offset;  // module code offset of the opcode
  uint32_t length;
  const OpInfo* info;
  std::vector<DecodedOperand> operands;
};

struct SwitchCase {
  int32_t value;
  uint32_t target;  // module code offset
};

struct DecodedSwitch {
  bool dense = false;
  int symbol = -1;     // the table's symbol record
  uint32_t tableAt = 0;  // data offset
  uint32_t tableSize = 0;
  int32_t min = 0, max = 0;
  uint32_t defaultTarget = 0;
  std::vector<SwitchCase> cases;  // dense: one per value min..max
};

struct DecodedFunction {
  uint32_t offset;  // of the record in the code section
  FunctionHeader header;
  int symbol = -1;  // the defined function whose address this is
  std::vector<DecodedInstruction> code;
  std::map<uint32_t, DecodedSwitch> switches;  // by instruction offset
};

struct DebugBlock {
  bool present = false;
  uint32_t lineCount = 0;
  uint32_t tableOffset[kDebugTableCount] = {};
  uint32_t tableSize[kDebugTableCount] = {};
  std::vector<std::pair<uint32_t, std::string>> strings;  // offset, text
  std::vector<uint8_t> bytes;  // the whole block
};

struct ObjectModuleView {
  std::vector<uint8_t> bytes;
  ObjectHeader header;
  std::vector<DecodedFunction> functions;
  std::vector<SymbolRecord> symbols;
  std::vector<std::string> symbolNames;
  std::vector<std::pair<uint32_t, std::string>> strings;  // offset, text
  std::vector<CommandEntry> commands;
  std::vector<DataReloc> relocs;
  std::vector<int> relocSymbol;          // per entry: the symbol whose chain holds it
  std::map<uint32_t, int> slotSymbol;    // cref slot offset -> symbol
  std::map<uint32_t, uint32_t> crefSlots;  // cref slot offset -> instruction offset
  std::vector<std::vector<uint32_t>> codeChain;  // per symbol: slots, newest first
  std::vector<std::vector<uint32_t>> dataChain;  // per symbol: entry indexes, newest first
  bool hasSelector = false;
  uint32_t selectorAt = 0, selectorValue = 0;
  uint32_t classWords[kClassTableWords] = {};
  DebugBlock debug;

  const uint8_t* dataImage() const { return bytes.data() + header.dataOffset; }
  uint32_t uninitSize() const { return header.dataSize - header.initDataSize; }
  // The symbol of a function record offset, or -1.
  int functionSymbol(uint32_t offset) const;
};

// Decodes and checks the module; on failure returns false with a one-line
// reason (no trailing newline) in error.
bool readObjectModule(std::vector<uint8_t> bytes, ObjectModuleView& out, std::string& error);
