// The debug block of a loaded module, decoded for the debugger: its types,
// members, symbols and scopes, and what they say about a running program:
// the variables visible at an instruction, their addresses in a frame, their
// types and the text of their values.  Every read of VM memory here is
// checked and never faults the run: a value that cannot be read prints as
// an error in its place.
//
// Debug type indexes: the basic types have fixed negative indexes (-2 long,
// -3 short, -4 char, -5 unsigned long, -6 unsigned short, -7 unsigned char,
// -9 double, -10 void); other indexes are records of the types table.
// Arrays are pointer records with an element count.
#pragma once
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "tools/zelrun/vm.h"

namespace zelrun {

struct DbgType {
  uint32_t tag;
  uint16_t code;
  int32_t ref;    // pointer, array: element index; struct, union: first member (16 bits)
  int32_t count;  // array elements; bit-field width
  uint32_t size;
};
struct DbgMember {
  uint16_t next;
  int32_t name;
  uint32_t offset;
  int16_t type;
};
struct DbgSymbol {
  uint32_t name;
  uint32_t flags;
  int32_t address;
  int16_t type;
};
struct DbgScope {
  uint32_t name;  // 0xFFFF: a nested block
  uint32_t flags;
  int32_t beginLine, endLine;
  uint32_t beginCode, endCode;  // module code offsets, inclusive
  uint16_t first, end;          // symbols [first, end)
};

class ModuleDebug {
 public:
  // False when the block is missing or damaged (then the tables are empty).
  bool parse(const std::vector<uint8_t>& block);
  std::string str(uint32_t offset) const;
  std::vector<DbgType> types;
  std::vector<DbgMember> members;
  std::vector<DbgSymbol> symbols;
  std::vector<DbgScope> scopes;

 private:
  std::vector<uint8_t> strings_;
};

// A type as the evaluator sees it.
struct VType {
  enum Kind { Int, Double, Pointer, Array, Struct, Union, Void, Function, Bitfield, Opaque } kind = Int;
  uint32_t size = 4;
  bool isSigned = true;
  std::string name;            // basic name, or the tag of a structure
  int module = -1;             // whose tables the indexes below refer to
  uint16_t firstMember = 0xFFFF;
  int32_t count = 0;           // array elements
  int bitPos = 0, bitWidth = 0;
  std::shared_ptr<VType> elem;  // pointer target, array element (null: void)
};

// A value: in memory (lvalue) or computed.
struct Value {
  VType type;
  bool lvalue = false;
  uint32_t addr = 0;
  int64_t i = 0;    // integers and pointers
  double d = 0;
  std::string bytes;  // a computed array's contents: a string constant, with its NUL
};

// The basic type of a type code (types/typecodes.h); null for the others.
std::shared_ptr<VType> basicOfCode(int code);
// Reads the scalar of type t at addr into v (integers and pointers in v.i,
// doubles in v.d); false when the memory cannot be read.
bool readScalar(const Vm& vm, const VType& t, uint32_t addr, Value& v);

// One activation as the debugger shows it.
struct DebugFrame {
  uint32_t func = 0;
  uint32_t at = 0;  // code index of the instruction (the call, for callers)
  uint32_t fp = 0;
};

// The debug view of every loaded module.
class ProgramDebug {
 public:
  explicit ProgramDebug(const Vm& vm);
  bool hasSymbols(int module) const { return mods_[module].hasSymbols; }
  const ModuleDebug& module(int m) const { return mods_[m].dbg; }

  // The type of a debug index in a module's tables.
  std::shared_ptr<VType> typeOf(int module, int16_t index, int depth = 0) const;
  std::string typeName(const VType& t) const;
  // The type with the members of its structure or union spelled out, as
  // ptype shows it ("struct Pt {\n    long x;\n    long y;\n} *").
  std::string typeDefinition(const VType& t) const;
  // The structure or union of a tag, looked up in the module first, then in
  // the others; false when no module has it.
  bool findTag(bool isUnion, const std::string& tag, int module, VType& out) const;

  // The variables visible in a frame, innermost scope first: locals and
  // parameters, static locals, then the module's statics and globals.
  struct Variable {
    std::string name;
    int module;
    const DbgSymbol* sym;
    bool parameter;
    bool local;  // in a scope of the function (not a file-level variable)
  };
  std::vector<Variable> visible(const DebugFrame& f) const;
  // Looks up a name as the frame sees it, then among other modules' public
  // variables.  False when there is none.
  bool lookup(const DebugFrame& f, const std::string& name, Variable& out) const;
  // The address of a variable in a frame; false for a variable only the host has.
  bool addressOf(const DebugFrame& f, const Variable& v, uint32_t& addr) const;
  Value valueOf(const DebugFrame& f, const Variable& v) const;
  // The member of a structure or union type, with its offset; false when none.
  bool member(const VType& t, const std::string& name, VType& type, uint32_t& offset) const;

  // Evaluates an expression over the frame's variables (see dbgexpr.cpp
  // for the grammar).  False with a message.  An assignment writes the
  // program's memory only when the options give the machine to write to;
  // a dry run checks the names and the syntax without reading memory.
  struct EvalOptions {
    Vm* writeTo = nullptr;
    bool dryRun = false;
  };
  bool evaluate(const DebugFrame& f, const std::string& expr, Value& out, std::string& error,
                const EvalOptions& opt) const;
  bool evaluate(const DebugFrame& f, const std::string& expr, Value& out, std::string& error) const {
    return evaluate(f, expr, out, error, EvalOptions{});
  }
  // A type name as a cast spells it ("unsigned char", "struct Pt *"); false
  // with a message when the text is not one.
  bool parseType(const DebugFrame& f, const std::string& text, VType& out, std::string& error) const;
  // Whether a value (a number or a pointer) is true, as a condition reads it;
  // false with a message for other values.
  bool truth(const Value& v, bool& out, std::string& error) const;
  // The text of a value, as a debugger prints it.
  std::string format(const Value& v, int depth = 0) const;

 private:
  struct Mod {
    ModuleDebug dbg;
    bool hasSymbols = false;
  };
  const Vm& vm_;
  std::vector<Mod> mods_;
};

}  // namespace zelrun
