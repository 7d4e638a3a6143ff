// Code buffer, labels, expression emission, control flow and the framing of
// function records.  The grammar that drives them is in parse/.
//
// One function record is built at a time in the code buffer:
//
//   start                      start+13                         pos
//   +--------------------------+--------------------------------+-----
//   | header (13 bytes)        | code                           | free
//   +--------------------------+--------------------------------+-----
//
// The header is the module layout's FunctionHeader (isa/format.h),
// filled in when the function ends.
//
// The module code offset of buffer byte p is codeBase + (p - start); codeBase
// is the total length of the function records already written.  Positions in
// the buffer are byte indexes (start is always 0).
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "isa/format.h"
#include "support/pool.h"

struct Compiler;
struct DebugScope;
struct Name;
struct Node;
struct Symbol;
struct Type;

constexpr uint32_t kCodeBufferSize = 60000;
// A statement may start while pos - start is at most this; the 150 bytes
// above it are the room one statement normally needs.  Emission still checks
// every byte against the buffer end.
constexpr uint32_t kCodeLimit = kCodeBufferSize - 150;
constexpr uint32_t kFunctionHeaderSize = kFuncHeaderSize;  // the record's 13-byte header
constexpr int kMaxLabels = 1000;       // labels 1..999 per function
constexpr int kMaxNesting = 50;        // open loops and switches
constexpr int kMaxNamedLabels = 50;    // distinct label names per function
// Statements inside statements (blocks, if, loops): deeper source is rejected
// before the compiler's own stack could run out.
constexpr int kMaxStatementDepth = 1000;
// The same for operands inside operands while an expression is emitted.
constexpr int kMaxExpressionDepth = 2000;
constexpr int kCaseStackChunk = 50;

// A local label: a small integer; 0 stands for none.
using Label = int32_t;

// A branch waiting for its label: pos is the buffer position just after the
// branch's 2-byte displacement.
struct PendingRef {
  uint32_t pos;
  PendingRef* next;
};

struct NamedLabel {
  Label label;
  Name* name;
  int defineCount;
};

struct SwitchFrame {
  uint32_t operandPos;   // buffer position of the switch instruction's 4-byte operand
  size_t caseBase;       // case-stack top when the switch began
  uint16_t defaultOffset;  // code offset of `default` from operandPos; 0 = none yet
};

struct CaseEntry {
  int32_t value;
  uint16_t offset;  // code offset from the switch's operandPos
};

struct CodeGen {
  // The code buffer (allocated on first use, reused for every function).
  // code is buffer.data() and capacity its size once it is allocated (null
  // and 0 before): the inline writers of codegen/emitbuf.h test one bound.
  std::vector<uint8_t> buffer;
  uint8_t* code = nullptr;
  uint32_t capacity = 0;
  uint32_t start = 0;
  uint32_t pos = 0;
  uint8_t lastOp = 0;
  uint32_t codeBase = 0;
  uint32_t limit = kCodeLimit;

  // Labels of the current function.
  int labelCount = 1;
  std::vector<int32_t> labelDef;          // position, or -1 = not defined
  std::vector<PendingRef*> labelRefs;     // pending branches, newest first
  Pool pendingPool;
  PendingRef* spareRefs = nullptr;  // records given back, reused before the pool's

  // The source position last announced with the file and line instructions.
  std::string lastFileName;
  int lastLine = -1;

  // The function being compiled.
  Symbol* function = nullptr;
  Type* returnType = nullptr;
  int statementDepth = 0;
  int expressionDepth = 0;
  Label breakLabel = 0;
  Label continueLabel = 0;
  // Saved labels of the enclosing loops and switches (kMaxNesting each).
  Label breakStack[kMaxNesting]{};
  Label continueStack[kMaxNesting]{};
  int breakDepth = 0;
  int continueDepth = 0;
  std::vector<NamedLabel> namedLabels;
  NamedLabel rejectedLabel{};  // a name beyond the table's 50 entries
  std::vector<SwitchFrame> switches;
  std::vector<CaseEntry> cases;  // shared by all open switches
  std::vector<uint8_t> switchTable;  // the table being built (kept for reuse)
};

// ---- Code buffer -------------------------------------------------------
void emitOp(Compiler& c, uint8_t op);
void emitByte(Compiler& c, uint8_t b);
void emitBytes(Compiler& c, const void* p, size_t n);
void emitU16(Compiler& c, uint16_t v);
void emitW32(Compiler& c, uint32_t v);
// Overwrites 4 bytes at a buffer position already emitted.
void patchW32(Compiler& c, uint32_t at, uint32_t v);
// Module code offset of the next byte: codeBase + (pos - start).
uint32_t codeOffset(Compiler& c);

// ---- Labels ------------------------------------------------------------
Label newLabel(Compiler& c);
void emitBranch(Compiler& c, uint8_t op, Label label);
void defineLabel(Compiler& c, Label label);
void resetLabels(Compiler& c);

// The file and line instructions (only when -gl cleared noLineInstructions),
// for the line of the current token.
void emitLineInfo(Compiler& c, bool atFunctionStart);
void emitLineInfoAt(Compiler& c, bool atFunctionStart, int line);

// 3 for a double, 2 for every other type.
uint32_t argDescriptorCode(const Type* type);

// ---- Expressions (each walker frees the tree it is given) --------------
void emitValue(Compiler& c, Node* node);
void emitEffect(Compiler& c, Node* node);
// sense +1: branch when true, -1: branch when false, 0: effect only.
void emitCondition(Compiler& c, Node* node, int sense, Label label);
// Pops the value on top of the stack into the object the lvalue designates.
void emitStore(Compiler& c, Node* lvalue);
// Pushes the address of the object (plus offset when it can be folded into a
// frame address); returns whether the offset was folded.
bool emitAddress(Compiler& c, Node* lvalue, int32_t offset);
void emitCall(Compiler& c, Node* call, bool valueUsed);
void pushConstant(Compiler& c, int32_t value, int typeCode);

// ---- Control flow (codegen/flow.cpp) ------------------------------------
// The break label of the innermost loop or switch and the continue label of
// the innermost loop, saved on stacks of kMaxNesting: a push makes a new
// label current, a pop gives back the enclosing one.
void pushBreak(Compiler& c);
void pushContinue(Compiler& c);
void popBreak(Compiler& c);
void popContinue(Compiler& c);
// A jump to label; "no surrounding loop" for label 0 (break or continue
// outside any loop).
void jumpTo(Compiler& c, Label label);
// The label of a named label of the function (goto's target), and its
// definition; labels used but never defined are reported at the end.
Label namedLabel(Compiler& c, Name* name);
void defineNamedLabel(Compiler& c, Name* name);
// A switch over the value just pushed: beginSwitch writes the switch
// instruction's placeholder, addCase and addDefault note the code offsets of
// its labels, endSwitch sorts the cases and writes the dense or sparse table.
void beginSwitch(Compiler& c);
void addCase(Compiler& c, int32_t value);
void addDefault(Compiler& c);
void endSwitch(Compiler& c);
// The line table entry and the line instructions for a statement at line.
void announceStatement(Compiler& c, int line);

// ---- Function records (codegen/flow.cpp) ----------------------------------
// A function definition, as the declaration parser drives it:
//   beginFunction(c, fn);           record started, fn defined at codeBase
//   openScope(c, scope, fn);        then the parameters and their offsets
//   compileFunctionBody(c, &scope); at `{`; leaves `}` current
//   closeScope(c, scope);           then pop the parameters, consume `}`
// beginFunction empties the per-function state.
void beginFunction(Compiler& c, Symbol* fn);
// The return instruction for a result of type t; the type the current
// function returns (long when it has none).
uint8_t returnOpFor(const Type* t);
Type* functionReturnType(Compiler& c);
// Final return, label check, header; hands the record to the module writer.
void endFunction(Compiler& c);
