// The instruction table, made from the rows of isa/opcodes.h.  The
// numbers missing between 1 and 184 are not part of the set.
#include "isa/opcodes.h"

#include <cstring>

#include "support/le.h"

namespace {

using K = OperandKind;
constexpr int8_t V = kStackVaries;

// Each OPS macro supplies two initializers, operandCount and operands. Unused operand slots become
// zero, which is K::S8, so readers must stop at operandCount.
#define OPS0 0, {}
#define OPS1(a) 1, {K::a}
#define OPS2(a, b) 2, {K::a, K::b}
#define OPS3(a, b, c) 3, {K::a, K::b, K::c}

// Rows stand in table order, not by number: 8 is followed by 73. An opcode therefore cannot index
// this array.
const OpInfo kOps[] = {
#define ZEL_OPCODE_ROW(name, number, mnemonic, operands, pops, pushes, stack, flags) \
  {OP_##name, mnemonic, operands, pops, pushes, stack, flags},
    ZEL_INSTRUCTIONS(ZEL_OPCODE_ROW)
#undef ZEL_OPCODE_ROW
};

#undef OPS0
#undef OPS1
#undef OPS2
#undef OPS3

// Maps an opcode byte to its row; numbers without a row stay null. If two rows shared a number,
// the later one would win.
struct OpIndex {
  const OpInfo* byNumber[256] = {};
  OpIndex() {
    for (const OpInfo& op : kOps) byNumber[op.number] = &op;
  }
};

// Built on the first call and kept for the rest of the run.
const OpIndex& opIndex() {
  static const OpIndex index;
  return index;
}

}  // namespace

const OpInfo* opTable() { return kOps; }
std::size_t opTableSize() { return sizeof kOps / sizeof kOps[0]; }

const OpInfo* opInfo(int number) {
  if (number < 0 || number > 255) return nullptr;
  return opIndex().byNumber[number];
}

const OpInfo* opByName(const char* name) {
  for (const OpInfo& op : kOps)
    if (std::strcmp(op.name, name) == 0) return &op;
  return nullptr;
}

int operandWidth(OperandKind kind) {
  switch (kind) {
    case K::S8:
    case K::U8:
    case K::Words:
      return 1;
    case K::S16:
    case K::U16:
    case K::Disp:
    case K::Bnum:
      return 2;
    case K::W32:
    case K::Cref:
    case K::Desc:
    case K::W32OrCref:
      return 4;
    case K::Dbl:
      return 8;
    // The width of these kinds depends on the bytes, so instructionLength handles them before it
    // casts a width to an unsigned type.
    case K::Str:
    case K::Cstr:
    case K::OptDesc:
      return -1;
  }
  return -1;
}

const char* operandKindName(OperandKind kind) {
  switch (kind) {
    case K::S8: return "s8";
    case K::U8: return "u8";
    case K::S16: return "s16";
    case K::U16: return "u16";
    case K::W32: return "w32";
    case K::Dbl: return "dbl";
    case K::Disp: return "disp";
    case K::Cref: return "cref";
    case K::Bnum: return "bnum";
    case K::Desc: return "desc";
    case K::Words: return "words";
    case K::Str: return "str";
    case K::Cstr: return "cstr";
    case K::W32OrCref: return "w32|cref";
    case K::OptDesc: return "[desc]";
  }
  return "?";
}

// Keeps len <= avail throughout, so avail - len cannot wrap. For example, callb takes 1 + 2 + 1 =
// 4 bytes, or 8 when its builtin number is 23 and a descriptor follows.
std::size_t instructionLength(const uint8_t* code, std::size_t avail) {
  if (avail == 0) return 0;
  const OpInfo* info = opInfo(code[0]);
  if (!info) return 0;
  std::size_t len = 1;
  int lastBnum = -1;
  for (int i = 0; i < info->operandCount; i++) {
    OperandKind kind = info->operands[i];
    std::size_t width;
    if (kind == K::Str) {
      // Both count bytes must be present before they are read; a count of 3 then gives a width of
      // 5.
      if (avail - len < 2) return 0;
      width = 2 + std::size_t{getLe16(code + len)};
    } else if (kind == K::Cstr) {
      const void* nul = std::memchr(code + len, 0, avail - len);
      if (!nul) return 0;
      width = static_cast<std::size_t>(static_cast<const uint8_t*>(nul) - (code + len)) + 1;
    } else if (kind == K::OptDesc) {
      width = lastBnum == kBuiltinWithDescriptor ? 4 : 0;
    } else {
      width = static_cast<std::size_t>(operandWidth(kind));
    }
    // Must come before the builtin number is read, as it ensures that both its bytes are
    // available.
    if (width > avail - len) return 0;
    if (kind == K::Bnum) lastBnum = getLe16(code + len);
    len += width;
  }
  return len;
}
