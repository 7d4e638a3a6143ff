// Control flow and function framing: the break and continue label stacks,
// named labels, switch tables and the function record's start and end.  The
// statement parser (parse/stmt.cpp) drives them.
//
// Switch tables (data image, little-endian), addressed by the switch
// instruction's cref operand; every offset is a 16-bit code offset from the
// byte after the switch opcode (layout constants in isa/format.h):
//
//   dense (152):  0 min (4)  4 max (4)  8 default (2)
//                10 one offset (2) per value min..max
//   sparse (151): 0 min (4)  4 max (4)  8 default (2)  10 n (2)
//                12 n values (4 each, ascending)  12+4n n offsets (2 each)
#include <algorithm>
#include <cstring>
#include <new>
#include <vector>

#include "codegen/codegen.h"
#include "codegen/emitbuf.h"
#include "isa/opcodes.h"
#include "codegen/staticdata.h"
#include "core/compiler.h"
#include "core/diag.h"
#include "objfile/debug.h"
#include "isa/format.h"
#include "objfile/objmodule.h"
#include "support/strfmt.h"
#include "types/symbols.h"
#include "types/types.h"

// ---- Loops and switches: break and continue labels ---------------------------

void jumpTo(Compiler& c, Label label) {
  if (label == 0) reportError(c, "no surrounding loop");
  emitBranch(c, OP_JMP, label);
}

namespace {

// Loop and switch nesting: the saved labels are kept on stacks of 50.
void pushLabel(Compiler& c, Label* stack, int& depth, Label& current) {
  if (depth >= kMaxNesting) fatalError(c, "Exceeded maximum nesting of loops and switches.");
  stack[depth++] = current;
  current = newLabel(c);
}

}  // namespace

void pushBreak(Compiler& c) { pushLabel(c, c.cg.breakStack, c.cg.breakDepth, c.cg.breakLabel); }
void pushContinue(Compiler& c) {
  pushLabel(c, c.cg.continueStack, c.cg.continueDepth, c.cg.continueLabel);
}
void popBreak(Compiler& c) { c.cg.breakLabel = c.cg.breakStack[--c.cg.breakDepth]; }
void popContinue(Compiler& c) { c.cg.continueLabel = c.cg.continueStack[--c.cg.continueDepth]; }

// ---- Named labels ----------------------------------------------------------

namespace {

NamedLabel* findNamedLabel(Compiler& c, Name* name) {
  CodeGen& g = c.cg;
  for (NamedLabel& e : g.namedLabels)
    if (e.name == name) return &e;
  if (static_cast<int>(g.namedLabels.size()) >= kMaxNamedLabels) {
    // The table is full: the name is rejected, and its uses go to a label of
    // their own so that nothing else is disturbed.
    reportError(c, "too many named labels");
    g.rejectedLabel = {newLabel(c), name, 0};
    return &g.rejectedLabel;
  }
  g.namedLabels.push_back({newLabel(c), name, 0});
  if (static_cast<int>(g.namedLabels.size()) == kMaxNamedLabels) reportError(c, "too many named labels");
  return &g.namedLabels.back();
}

}  // namespace

Label namedLabel(Compiler& c, Name* name) { return findNamedLabel(c, name)->label; }

void defineNamedLabel(Compiler& c, Name* name) {
  NamedLabel* e = findNamedLabel(c, name);
  defineLabel(c, e->label);
  if (e->defineCount++ > 0) reportError(c, strFormat("label %s %s", name->text, "redefined"));
}

namespace {

void checkNamedLabels(Compiler& c) {
  for (const NamedLabel& e : c.cg.namedLabels)
    if (e.defineCount == 0)
      reportError(c, strFormat("label %s %s", e.name->text, "undefined at end of function"));
}

}  // namespace

// ---- Switches ----------------------------------------------------------------

void beginSwitch(Compiler& c) {
  CodeGen& g = c.cg;
  if (static_cast<int>(g.switches.size()) >= kMaxNesting)
    fatalError(c, "Exceeded maximum nesting of switch statements.");
  g.switches.push_back({g.pos + 1, g.cases.size(), 0});
  std::memset(codeRoom(c, 5), 0, 5);  // opcode and operand, filled at the end
}

void addCase(Compiler& c, int32_t value) {
  CodeGen& g = c.cg;
  if (g.switches.empty()) {
    reportSecondaryError(c, "case statement is not enclosed by a switch");
    return;
  }
  try {
    if (g.cases.size() == g.cases.capacity()) g.cases.reserve(g.cases.size() + kCaseStackChunk);
    g.cases.push_back({value, static_cast<uint16_t>(g.pos - g.switches.back().operandPos)});
  } catch (const std::bad_alloc&) {
    fatalError(c, "Can not get more memory for case stack.");
  }
}

void addDefault(Compiler& c) {
  CodeGen& g = c.cg;
  if (g.switches.empty()) {
    reportSecondaryError(c, "default is not contained in a switch.");
    return;
  }
  SwitchFrame& f = g.switches.back();
  if (f.defaultOffset != 0) {
    reportSecondaryError(c, "duplicate default in case");
    return;
  }
  f.defaultOffset = static_cast<uint16_t>(g.pos - f.operandPos);
}

namespace {

// Cases in source order are usually ascending already: an insertion sort
// (stable, like std::stable_sort) takes one pass over them and needs no
// temporary buffer.
void sortCases(CaseEntry* first, CaseEntry* last) {
  if (last - first > 64) {
    std::stable_sort(first, last,
                     [](const CaseEntry& a, const CaseEntry& b) { return a.value < b.value; });
    return;
  }
  for (CaseEntry* i = first + 1; i < last; ++i) {
    if (!(i->value < (i - 1)->value)) continue;
    CaseEntry e = *i;
    CaseEntry* j = i;
    do {
      *j = *(j - 1);
      --j;
    } while (j > first && e.value < (j - 1)->value);
    *j = e;
  }
}

}  // namespace

void endSwitch(Compiler& c) {
  CodeGen& g = c.cg;
  SwitchFrame f = g.switches.back();
  g.switches.pop_back();
  if (f.defaultOffset == 0) f.defaultOffset = static_cast<uint16_t>(g.pos - f.operandPos);

  // This switch's cases are the top of the case stack; they are sorted in
  // place and popped once the table is built.
  CaseEntry* entries = g.cases.data() + f.caseBase;
  size_t count = g.cases.size() - f.caseBase;
  sortCases(entries, entries + count);
  // Duplicates are reported and dropped.  The span, the sum of the
  // differences between neighbouring values, is max - min; it is taken in 64
  // bits, so widely spread cases never look dense through an overflow, and a
  // dense table is never larger than about ten bytes per case.
  size_t uniqueCount = 0;
  for (size_t i = 0; i < count; i++) {
    if (i > 0 && entries[i].value == entries[i - 1].value) {
      reportSecondaryError(c, strFormat("Duplicate case for %d.", entries[i].value));
      continue;
    }
    entries[uniqueCount++] = entries[i];
  }
  const CaseEntry* unique = entries;
  int64_t n = static_cast<int64_t>(count);
  int64_t span = uniqueCount == 0 ? 0 : int64_t{unique[uniqueCount - 1].value} - unique[0].value;
  bool dense = uniqueCount != 0 && !(4 * n < span - n);

  int32_t lo = uniqueCount == 0 ? 0 : unique[0].value;
  int32_t hi = uniqueCount == 0 ? 0 : unique[uniqueCount - 1].value;
  size_t tableSize =
      static_cast<size_t>(dense ? denseTableSize(static_cast<uint64_t>(span + 1)) : sparseTableSize(uniqueCount));
  std::vector<uint8_t>& table = g.switchTable;
  table.resize(tableSize);
  uint8_t* t = table.data();
  putLe32(t + kSwitchMinAt, static_cast<uint32_t>(lo));
  putLe32(t + kSwitchMaxAt, static_cast<uint32_t>(hi));
  putLe16(t + kSwitchDefaultAt, f.defaultOffset);
  if (dense) {
    uint8_t* out = t + kDenseEntriesAt;
    size_t k = 0;
    for (int64_t v = lo; v <= hi; v++, out += kSwitchOffsetSize) {
      if (k < uniqueCount && unique[k].value == v) putLe16(out, unique[k++].offset);
      else putLe16(out, f.defaultOffset);
    }
  } else {
    putLe16(t + kSparseCountAt, static_cast<uint32_t>(uniqueCount));
    uint8_t* values = t + kSparseValuesAt;
    uint8_t* offsets = values + kSparseValueSize * uniqueCount;
    for (size_t i = 0; i < uniqueCount; i++) {
      putLe32(values + kSparseValueSize * i, static_cast<uint32_t>(unique[i].value));
      putLe16(offsets + kSwitchOffsetSize * i, unique[i].offset);
    }
  }
  g.cases.resize(f.caseBase);

  Type* ty = makeType(c, TY_PTR, c.types.typeChar, static_cast<int32_t>(tableSize));
  Symbol* s = makeAnonStatic(c, ty, SYM_GLOBAL);
  s->address = static_cast<int32_t>(dataOffset(c));
  s->flags = (s->flags & ~SF_STORAGE_MASK) | STORE_INIT_DATA;
  appendData(c, t, tableSize);
  g.buffer[f.operandPos - 1] = dense ? OP_SWITCH_DENSE : OP_SWITCH_SPARSE;
  linkCodeSlot(c, s, f.operandPos);
}

// ---- Functions ----------------------------------------------------------------

uint8_t returnOpFor(const Type* t) {
  switch (t ? t->code : TY_LONG) {
    case TY_CHAR: return OP_RET_I8;
    case TY_UCHAR: return OP_RET_U8;
    case TY_SHORT: return OP_RET_I16;
    case TY_USHORT: return OP_RET_U16;
    case TY_DOUBLE: return OP_RET_D;
    default: return OP_RET_W;
  }
}

Type* functionReturnType(Compiler& c) { return c.cg.returnType ? c.cg.returnType : c.types.typeLong; }

// The line table and the line instructions for a statement at line.  A line
// already noted, or line instructions turned off, need no call.
void announceStatement(Compiler& c, int line) {
  if (line != c.dbg.lastLine) noteLine(c, line);
  if (!c.opt.noLineInstructions) emitLineInfoAt(c, false, line);
}

void beginFunction(Compiler& c, Symbol* fn) {
  CodeGen& g = c.cg;
  resetLabels(c);
  g.start = 0;
  g.pos = g.start + kFunctionHeaderSize;
  g.lastOp = 0;
  g.function = fn;
  // The definition's own return type (the declaration parser remembers it);
  // the symbol's type may come from an earlier declaration.
  g.returnType = c.decl.returnType;
  if (!g.returnType && fn && fn->type && fn->type->code == TY_FUNCTION) g.returnType = fn->type->ref;
  g.breakLabel = g.continueLabel = 0;
  g.statementDepth = 0;
  g.breakDepth = g.continueDepth = 0;
  g.namedLabels.clear();
  g.switches.clear();
  g.cases.clear();
  if (g.cases.capacity() < kCaseStackChunk) g.cases.reserve(kCaseStackChunk);
  c.syms.frameWords = c.syms.frameMax = 0;
  if (fn) {
    fn->flags |= SF_DEFINED;
    fn->address = static_cast<int32_t>(g.codeBase);
  }
}

void endFunction(Compiler& c) {
  CodeGen& g = c.cg;
  noteLine(c, c.lex.tokenLine);
  Type* rt = functionReturnType(c);
  if (!isReturnOp(g.lastOp) && rt->code != TY_VOID)
    reportConfigurable(c, "Function is missing a return statement", c.lex.tokenLine,
                       c.prag.noReturnStatement);
  putOp(c, OP_RET);
  checkNamedLabels(c);
  uint32_t recordLength = g.pos - g.start;

  // The parameters are the symbols left on the local stack; the header
  // describes the first 15.
  uint32_t descriptor = 0;
  uint32_t words = 0;
  int n = 0;
  for (int i = 0; i < c.syms.localTop && n < kDescMaxArgs; i++, n++) {
    uint32_t code = argDescriptorCode(c.syms.localSlots[i].type);
    descriptor = (descriptor >> 2) | (code << 30);
    words += code == kDescDouble ? 2 : 1;
  }
  if (n > 0) descriptor >>= 32 - 2 * n;
  uint32_t resultCode = rt->code == TY_VOID ? 0 : argDescriptorCode(rt);
  descriptor = (descriptor & 0x3FFFFFFFu) | (resultCode << 30);

  noteStackSize(c, 4 * (static_cast<uint32_t>(c.syms.frameMax) + words));
  FunctionHeader header;
  header.argDescriptor = descriptor;
  header.localWords = static_cast<uint32_t>(c.syms.frameMax);
  header.recordLength = recordLength;
  header.argWords = static_cast<uint8_t>(words);
  encodeFunctionHeader(header, g.buffer.data() + g.start);

  g.codeBase += recordLength;
  appendFunctionRecord(c, g.buffer.data() + g.start, recordLength);
}
