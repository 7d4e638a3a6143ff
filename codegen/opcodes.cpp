// The instruction table.  One row per instruction the compiler emits; the
// numbers missing between 1 and 184 are not part of the set.
#include "codegen/opcodes.h"

#include <cstring>

namespace {

using K = OperandKind;
// Marks a pop or push count that the opcode alone does not fix, as in the call rows, where it
// depends on the operands. Code that adds up stack effects has to test for this marker before
// using either count as a number.
constexpr int8_t V = kStackVaries;

// Each of these macros fills two neighbouring fields of a row, the operand count and the operand
// list, so the two cannot disagree. OPS2(S8, S8) becomes 2, {K::S8, K::S8}. A loop over a row's
// operands must stop at the count, because the list entries after it are only default filled.
#define OPS0 0, {}
#define OPS1(a) 1, {K::a}
#define OPS2(a, b) 2, {K::a, K::b}
#define OPS3(a, b, c) 3, {K::a, K::b, K::c}

// A row holds the number, mnemonic, operand count and kinds, words popped, words pushed, stack
// picture and flags. The stack counts are in words and a double takes two: add.d pops 4 and pushes
// 2, while sti.d pops 3, two for the value and one for the address. Operand kinds stand in
// encoding order, which instructionLength relies on. The order of the rows does not matter for
// lookup by number, but numbers and mnemonics must be unique.
const OpInfo kOps[] = {
    // Constants and addresses.
    {OP_PUSH_S8, "push.s8", OPS1(S8), 0, 1, "-> n", OPF_NONE},
    {OP_PUSH_U8, "push.u8", OPS1(U8), 0, 1, "-> n", OPF_NONE},
    {OP_PUSH_S16, "push.s16", OPS1(S16), 0, 1, "-> n", OPF_NONE},
    {OP_PUSH_U16, "push.u16", OPS1(U16), 0, 1, "-> n", OPF_NONE},
    {OP_PUSH_W32, "push.w32", OPS1(W32OrCref), 0, 1, "-> n", OPF_NONE},
    {OP_PUSH_STR, "push.str", OPS1(Str), 0, 1, "-> a", OPF_NONE},
    {OP_PUSH_ZERO, "push.0", OPS0, 0, 1, "-> 0", OPF_NONE},
    {OP_PUSH_DBL, "push.dbl", OPS1(Dbl), 0, 2, "-> v", OPF_NONE},
    {OP_FRAMEADDR_S16, "frameaddrx", OPS1(S16), 0, 1, "-> a", OPF_NONE},
    {OP_FRAMEADDR_S8, "frameaddr", OPS1(S8), 0, 1, "-> a", OPF_NONE},
    {OP_BVARADDR, "bvaraddr", OPS1(U8), 0, 1, "-> a", OPF_NONE},
    {OP_DATAADDR, "dataaddr", OPS1(Cref), 0, 1, "-> a", OPF_NONE},
    {OP_FUNCADDR, "funcaddr", OPS1(Cref), 0, 1, "-> a", OPF_NONE},
    {OP_BFUNCADDR, "bfuncaddr", OPS1(Bnum), 0, 1, "-> a", OPF_NONE},

    // Module variables.
    {OP_LDG_I8, "ldg.i8", OPS1(Cref), 0, 1, "-> v", OPF_NONE},
    {OP_LDG_U8, "ldg.u8", OPS1(Cref), 0, 1, "-> v", OPF_NONE},
    {OP_LDG_I16, "ldg.i16", OPS1(Cref), 0, 1, "-> v", OPF_NONE},
    {OP_LDG_U16, "ldg.u16", OPS1(Cref), 0, 1, "-> v", OPF_NONE},
    {OP_LDG_W, "ldg.w", OPS1(Cref), 0, 1, "-> v", OPF_NONE},
    {OP_LDG_D, "ldg.d", OPS1(Cref), 0, 2, "-> v", OPF_NONE},

    // Frame slots with s16 offsets.
    {OP_LDFX_D, "ldfx.d", OPS1(S16), 0, 2, "-> v", OPF_NONE},
    {OP_STFX_D, "stfx.d", OPS1(S16), 2, 0, "v ->", OPF_NONE},
    {OP_LDFX_W, "ldfx.w", OPS1(S16), 0, 1, "-> v", OPF_NONE},
    {OP_STFX_W, "stfx.w", OPS1(S16), 1, 0, "v ->", OPF_NONE},
    {OP_LDFX_I16, "ldfx.i16", OPS1(S16), 0, 1, "-> v", OPF_NONE},
    {OP_STFX_I16, "stfx.i16", OPS1(S16), 1, 0, "v ->", OPF_NONE},
    {OP_LDFX_U16, "ldfx.u16", OPS1(S16), 0, 1, "-> v", OPF_NONE},
    {OP_STFX_U16, "stfx.u16", OPS1(S16), 1, 0, "v ->", OPF_NONE},
    {OP_LDFX_I8, "ldfx.i8", OPS1(S16), 0, 1, "-> v", OPF_NONE},
    {OP_STFX_I8, "stfx.i8", OPS1(S16), 1, 0, "v ->", OPF_NONE},
    {OP_LDFX_U8, "ldfx.u8", OPS1(S16), 0, 1, "-> v", OPF_NONE},
    {OP_STFX_U8, "stfx.u8", OPS1(S16), 1, 0, "v ->", OPF_NONE},
    // Frame slots with s8 offsets.
    {OP_LDF_D, "ldf.d", OPS1(S8), 0, 2, "-> v", OPF_NONE},
    {OP_STF_D, "stf.d", OPS1(S8), 2, 0, "v ->", OPF_NONE},
    {OP_LDF_W, "ldf.w", OPS1(S8), 0, 1, "-> v", OPF_NONE},
    {OP_STF_W, "stf.w", OPS1(S8), 1, 0, "v ->", OPF_NONE},
    {OP_LDF_I16, "ldf.i16", OPS1(S8), 0, 1, "-> v", OPF_NONE},
    {OP_STF_I16, "stf.i16", OPS1(S8), 1, 0, "v ->", OPF_NONE},
    {OP_LDF_U16, "ldf.u16", OPS1(S8), 0, 1, "-> v", OPF_NONE},
    {OP_STF_U16, "stf.u16", OPS1(S8), 1, 0, "v ->", OPF_NONE},
    {OP_LDF_I8, "ldf.i8", OPS1(S8), 0, 1, "-> v", OPF_NONE},
    {OP_STF_I8, "stf.i8", OPS1(S8), 1, 0, "v ->", OPF_NONE},
    {OP_LDF_U8, "ldf.u8", OPS1(S8), 0, 1, "-> v", OPF_NONE},
    {OP_STF_U8, "stf.u8", OPS1(S8), 1, 0, "v ->", OPF_NONE},
    // Builtin variables: their width is the builtin's.
    {OP_LDBV, "ldbv", OPS1(U8), 0, V, "-> v", OPF_NONE},
    {OP_STBV, "stbv", OPS1(U8), V, 0, "v ->", OPF_NONE},
    // Operands: frame offset, step.
    {OP_INCF, "incf", OPS2(S8, S8), 0, 0, "", OPF_NONE},
    {OP_LDINCF, "ldincf", OPS2(S8, S8), 0, 1, "-> n", OPF_NONE},

    // Loads through an address.
    {OP_LDI_I8, "ldi.i8", OPS0, 1, 1, "a -> v", OPF_NONE},
    {OP_LDI_U8, "ldi.u8", OPS0, 1, 1, "a -> v", OPF_NONE},
    {OP_LDI_I16, "ldi.i16", OPS0, 1, 1, "a -> v", OPF_NONE},
    {OP_LDI_U16, "ldi.u16", OPS0, 1, 1, "a -> v", OPF_NONE},
    {OP_LDI_W, "ldi.w", OPS0, 1, 1, "a -> v", OPF_NONE},
    {OP_LDI_D, "ldi.d", OPS0, 1, 2, "a -> v", OPF_NONE},
    {OP_LDO_I8, "ldo.i8", OPS1(U8), 1, 1, "a -> v", OPF_NONE},
    {OP_LDO_U8, "ldo.u8", OPS1(U8), 1, 1, "a -> v", OPF_NONE},
    {OP_LDO_I16, "ldo.i16", OPS1(U8), 1, 1, "a -> v", OPF_NONE},
    {OP_LDO_U16, "ldo.u16", OPS1(U8), 1, 1, "a -> v", OPF_NONE},
    {OP_LDO_W, "ldo.w", OPS1(U8), 1, 1, "a -> v", OPF_NONE},
    {OP_LDO_D, "ldo.d", OPS1(U8), 1, 2, "a -> v", OPF_NONE},
    {OP_LDOX_I8, "ldox.i8", OPS1(U16), 1, 1, "a -> v", OPF_NONE},
    {OP_LDOX_U8, "ldox.u8", OPS1(U16), 1, 1, "a -> v", OPF_NONE},
    {OP_LDOX_I16, "ldox.i16", OPS1(U16), 1, 1, "a -> v", OPF_NONE},
    {OP_LDOX_U16, "ldox.u16", OPS1(U16), 1, 1, "a -> v", OPF_NONE},
    {OP_LDOX_W, "ldox.w", OPS1(U16), 1, 1, "a -> v", OPF_NONE},
    {OP_LDOX_D, "ldox.d", OPS1(U16), 1, 2, "a -> v", OPF_NONE},
    // Stores through an address (the value below the address).
    {OP_STI_8, "sti.8", OPS0, 2, 0, "v a ->", OPF_NONE},
    {OP_STI_16, "sti.16", OPS0, 2, 0, "v a ->", OPF_NONE},
    {OP_STI_W, "sti.w", OPS0, 2, 0, "v a ->", OPF_NONE},
    {OP_STI_D, "sti.d", OPS0, 3, 0, "v a ->", OPF_NONE},
    {OP_STFAR_8, "stfar.8", OPS0, 2, 0, "v a ->", OPF_NONE},
    {OP_STFAR_16, "stfar.16", OPS0, 2, 0, "v a ->", OPF_NONE},
    {OP_STFAR_W, "stfar.w", OPS0, 2, 0, "v a ->", OPF_NONE},
    {OP_STFAR_D, "stfar.d", OPS0, 3, 0, "v a ->", OPF_NONE},
    // Blocks: the operand is the size in bytes.
    {OP_LDBLK, "ldblk", OPS1(U16), 1, V, "a -> block", OPF_NONE},
    {OP_STBLK, "stblk", OPS1(U16), V, 0, "block a ->", OPF_NONE},
    // Bit fields: mask has zeros exactly at the field's bits.
    {OP_STBF32, "stbf32", OPS0, 3, 0, "v mask a ->", OPF_NONE},
    {OP_STBF32FAR, "stbf32far", OPS0, 3, 0, "v mask a ->", OPF_NONE},
    {OP_STBF16, "stbf16", OPS0, 3, 0, "v mask a ->", OPF_NONE},

    // Stack handling.
    {OP_DROP, "drop", OPS0, 1, 0, "n ->", OPF_NONE},
    {OP_DROP_D, "drop.d", OPS0, 2, 0, "v ->", OPF_NONE},
    {OP_DUP, "dup", OPS0, 1, 2, "n -> n n", OPF_NONE},
    {OP_DUP_D, "dup.d", OPS0, 2, 4, "v -> v v", OPF_NONE},
    {OP_DUPBLK, "dupblk", OPS1(U16), V, V, "block -> block block", OPF_NONE},

    // Integer arithmetic, logic and comparison.
    {OP_ADD, "add", OPS0, 2, 1, "x y -> r", OPF_NONE},
    {OP_SUB, "sub", OPS0, 2, 1, "x y -> r", OPF_NONE},
    {OP_MUL, "mul", OPS0, 2, 1, "x y -> r", OPF_NONE},
    {OP_DIV, "div", OPS0, 2, 1, "x y -> r", OPF_NONE},
    {OP_MOD, "mod", OPS0, 2, 1, "x y -> r", OPF_NONE},
    {OP_DIVU, "divu", OPS0, 2, 1, "x y -> r", OPF_NONE},
    {OP_MODU, "modu", OPS0, 2, 1, "x y -> r", OPF_NONE},
    {OP_AND, "and", OPS0, 2, 1, "x y -> r", OPF_NONE},
    {OP_OR, "or", OPS0, 2, 1, "x y -> r", OPF_NONE},
    {OP_XOR, "xor", OPS0, 2, 1, "x y -> r", OPF_NONE},
    {OP_SAR, "sar", OPS0, 2, 1, "x y -> r", OPF_NONE},
    {OP_SHR, "shr", OPS0, 2, 1, "x y -> r", OPF_NONE},
    {OP_GT, "gt", OPS0, 2, 1, "x y -> r", OPF_NONE},
    {OP_GTU, "gtu", OPS0, 2, 1, "x y -> r", OPF_NONE},
    {OP_GE, "ge", OPS0, 2, 1, "x y -> r", OPF_NONE},
    {OP_GEU, "geu", OPS0, 2, 1, "x y -> r", OPF_NONE},
    {OP_LT, "lt", OPS0, 2, 1, "x y -> r", OPF_NONE},
    {OP_LTU, "ltu", OPS0, 2, 1, "x y -> r", OPF_NONE},
    {OP_LE, "le", OPS0, 2, 1, "x y -> r", OPF_NONE},
    {OP_LEU, "leu", OPS0, 2, 1, "x y -> r", OPF_NONE},
    {OP_EQ, "eq", OPS0, 2, 1, "x y -> r", OPF_NONE},
    {OP_NE, "ne", OPS0, 2, 1, "x y -> r", OPF_NONE},
    {OP_NOT, "not", OPS0, 1, 1, "x -> r", OPF_NONE},
    {OP_NEG, "neg", OPS0, 1, 1, "x -> r", OPF_NONE},
    {OP_ADDK, "addk", OPS1(U8), 1, 1, "x -> r", OPF_NONE},
    {OP_SUBK, "subk", OPS1(S8), 1, 1, "x -> r", OPF_NONE},
    {OP_MULK, "mulk", OPS1(S8), 1, 1, "x -> r", OPF_NONE},

    // Double arithmetic and comparison.
    {OP_ADD_D, "add.d", OPS0, 4, 2, "x y -> r", OPF_NONE},
    {OP_SUB_D, "sub.d", OPS0, 4, 2, "x y -> r", OPF_NONE},
    {OP_MUL_D, "mul.d", OPS0, 4, 2, "x y -> r", OPF_NONE},
    {OP_DIV_D, "div.d", OPS0, 4, 2, "x y -> r", OPF_NONE},
    {OP_GT_D, "gt.d", OPS0, 4, 1, "x y -> n", OPF_NONE},
    {OP_GE_D, "ge.d", OPS0, 4, 1, "x y -> n", OPF_NONE},
    {OP_LT_D, "lt.d", OPS0, 4, 1, "x y -> n", OPF_NONE},
    {OP_LE_D, "le.d", OPS0, 4, 1, "x y -> n", OPF_NONE},
    {OP_EQ_D, "eq.d", OPS0, 4, 1, "x y -> n", OPF_NONE},
    {OP_NE_D, "ne.d", OPS0, 4, 1, "x y -> n", OPF_NONE},
    {OP_NEG_D, "neg.d", OPS0, 2, 2, "x -> r", OPF_NONE},

    // Conversion: the widths follow the two type codes of the operand.
    {OP_CVT, "cvt", OPS1(U8), V, V, "v -> v", OPF_NONE},

    // Control flow.
    {OP_JMP, "jmp", OPS1(Disp), 0, 0, "", OPF_BRANCH | OPF_NOFALL},
    {OP_JNZ, "jnz", OPS1(Disp), 1, 0, "n ->", OPF_BRANCH},
    {OP_JZ, "jz", OPS1(Disp), 1, 0, "n ->", OPF_BRANCH},
    {OP_JNE, "jne", OPS1(Disp), 2, 0, "x y ->", OPF_BRANCH},
    {OP_JEQ, "jeq", OPS1(Disp), 2, 0, "x y ->", OPF_BRANCH},
    {OP_JGT, "jgt", OPS1(Disp), 2, 0, "x y ->", OPF_BRANCH},
    {OP_JGE, "jge", OPS1(Disp), 2, 0, "x y ->", OPF_BRANCH},
    {OP_JLT, "jlt", OPS1(Disp), 2, 0, "x y ->", OPF_BRANCH},
    {OP_JLE, "jle", OPS1(Disp), 2, 0, "x y ->", OPF_BRANCH},
    {OP_JGTU, "jgtu", OPS1(Disp), 2, 0, "x y ->", OPF_BRANCH},
    {OP_JGEU, "jgeu", OPS1(Disp), 2, 0, "x y ->", OPF_BRANCH},
    {OP_JLTU, "jltu", OPS1(Disp), 2, 0, "x y ->", OPF_BRANCH},
    {OP_JLEU, "jleu", OPS1(Disp), 2, 0, "x y ->", OPF_BRANCH},
    {OP_SWITCH_SPARSE, "switch.sparse", OPS1(Cref), 1, 0, "n ->", OPF_SWITCH | OPF_NOFALL},
    {OP_SWITCH_DENSE, "switch.dense", OPS1(Cref), 1, 0, "n ->", OPF_SWITCH | OPF_NOFALL},

    // Calls pop their argument words (and a pushed function address).
    {OP_CALL, "call", OPS2(Cref, Words), V, 0, "args ->", OPF_CALL},
    {OP_CALLI, "calli", OPS1(Words), V, 0, "args f ->", OPF_CALL},
    {OP_CALLNI, "callni", OPS2(Desc, Words), V, 0, "args f ->", OPF_CALL},
    {OP_CALLN, "calln", OPS3(Cref, Desc, Words), V, 0, "args ->", OPF_CALL},
    {OP_CALLB, "callb", OPS3(Bnum, OptDesc, Words), V, 0, "args ->", OPF_CALL},
    {OP_CALLBX, "callbx", OPS3(Bnum, Desc, Words), V, 0, "args ->", OPF_CALL},
    {OP_RESULT_W, "result.w", OPS0, 0, 1, "-> n", OPF_NONE},
    {OP_RESULT_I8, "result.i8", OPS0, 0, 1, "-> n", OPF_NONE},
    {OP_RESULT_U8, "result.u8", OPS0, 0, 1, "-> n", OPF_NONE},
    {OP_RESULT_I16, "result.i16", OPS0, 0, 1, "-> n", OPF_NONE},
    {OP_RESULT_U16, "result.u16", OPS0, 0, 1, "-> n", OPF_NONE},
    {OP_RESULT_D, "result.d", OPS0, 0, 2, "-> v", OPF_NONE},

    // Returns.
    {OP_RET_W, "ret.w", OPS0, 1, 0, "v ->", OPF_RETURN | OPF_NOFALL},
    {OP_RET_I8, "ret.i8", OPS0, 1, 0, "v ->", OPF_RETURN | OPF_NOFALL},
    {OP_RET_U8, "ret.u8", OPS0, 1, 0, "v ->", OPF_RETURN | OPF_NOFALL},
    {OP_RET_I16, "ret.i16", OPS0, 1, 0, "v ->", OPF_RETURN | OPF_NOFALL},
    {OP_RET_U16, "ret.u16", OPS0, 1, 0, "v ->", OPF_RETURN | OPF_NOFALL},
    {OP_RET_D, "ret.d", OPS0, 2, 0, "v ->", OPF_RETURN | OPF_NOFALL},
    {OP_RET, "ret", OPS0, 0, 0, "", OPF_RETURN | OPF_NOFALL},

    // Source position.
    {OP_FILE, "file", OPS1(Cstr), 0, 0, "", OPF_NONE},
    {OP_LINE, "line", OPS1(W32), 0, 0, "", OPF_NONE},
};

#undef OPS0
#undef OPS1
#undef OPS2
#undef OPS3

// Turns the lookup by opcode into a single array access, with one slot for each value an opcode
// byte can have. The row numbers are used as indexes without a check, so each must lie in 0..255.
// If two rows shared a number, the later one would silently win.
struct OpIndex {
  // The empty initialiser sets every slot to null, so numbers without a row stay null and opInfo
  // can report them as unknown.
  const OpInfo* byNumber[256] = {};
  OpIndex() {
    // The slots point into kOps itself rather than to copies. The table has static storage, so the
    // pointers stay valid for the whole run.
    for (const OpInfo& op : kOps) byNumber[op.number] = &op;
  }
};

// The index is built on the first call and kept from then on. Being a function-local static, it is
// constructed exactly once even if several threads arrive together, and it does not depend on the
// order in which source files are initialised.
const OpIndex& opIndex() {
  static const OpIndex index;
  return index;
}

// Reads the low byte first, so 34 12 gives 0x1234. Working byte by byte means p needs no
// alignment, but the caller must already know that two bytes are there.
uint16_t readU16(const uint8_t* p) { return static_cast<uint16_t>(p[0] | (p[1] << 8)); }

}  // namespace

// Gives the rows in table order, to be walked together with opTableSize. The position of a row is
// not its opcode number; use opInfo to go from a number to its row.
const OpInfo* opTable() { return kOps; }
// Counts rows, which is less than the highest opcode number plus one because the numbering has
// gaps.
std::size_t opTableSize() { return sizeof kOps / sizeof kOps[0]; }

// Takes an int so that a value outside the byte range, such as -1 or 300, is answered with null
// instead of being cut down to some valid opcode. Null also comes back for numbers in the range
// that have no row, so callers must test the result.
const OpInfo* opInfo(int number) {
  if (number < 0 || number > 255) return nullptr;
  return opIndex().byNumber[number];
}

// Compares against each row in turn, matching case and the whole mnemonic including its suffix:
// "add" does not find "add.d". The name must not be null, since it goes straight to strcmp.
const OpInfo* opByName(const char* name) {
  for (const OpInfo& op : kOps)
    if (std::strcmp(op.name, name) == 0) return &op;
  return nullptr;
}

// Gives the encoded size in bytes, or -1 when the kind alone does not determine it. Those variable
// kinds are measured by instructionLength from the code bytes.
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
    // Both alternatives of this operand take four bytes, so the length is known without knowing
    // which one is present.
    case K::W32OrCref:
      return 4;
    case K::Dbl:
      return 8;
    case K::Str:
    case K::Cstr:
    // The descriptor may be absent, so its size is either 0 or 4, depending on the builtin number
    // that precedes it.
    case K::OptDesc:
      return -1;
  }
  // Reached only for a value that is not a listed kind. Leaving out a default case lets compilers
  // warn when a new enumerator is not handled above.
  return -1;
}

// The results are string literals, so callers may keep them and must not free them.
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
    // The brackets mark an operand that may be missing from the encoding.
    case K::OptDesc: return "[desc]";
  }
  return "?";
}

// Measures the instruction at code, opcode byte included, by walking its operand kinds in order.
// The result is 0 if there are no bytes, the opcode is unknown or the instruction runs past avail,
// so a caller stepping through code must stop on 0 or it would never advance. Throughout the loop
// len stays at most avail, which keeps every avail - len below from wrapping.
std::size_t instructionLength(const uint8_t* code, std::size_t avail) {
  if (avail == 0) return 0;
  const OpInfo* info = opInfo(code[0]);
  if (!info) return 0;
  std::size_t len = 1;
  // No 16-bit builtin number can equal -1, so this means that none has been read yet.
  int lastBnum = -1;
  for (int i = 0; i < info->operandCount; i++) {
    OperandKind kind = info->operands[i];
    std::size_t width;
    if (kind == K::Str) {
      // The two-byte length prefix must be present before it can be read.
      if (avail - len < 2) return 0;
      // The prefix counts only the bytes after itself: 05 00 gives a width of 7, and 8 for the
      // whole push.str. The sum is done in size_t, so a prefix of 65535 gives 65537 rather than
      // wrapping.
      width = 2 + std::size_t{readU16(code + len)};
    } else if (kind == K::Cstr) {
      // The search is limited to the remaining bytes, so an unterminated string yields 0 instead
      // of a read past the end.
      const void* nul = std::memchr(code + len, 0, avail - len);
      if (!nul) return 0;
      // The final + 1 counts the terminator: "ab" has a width of 3.
      width = static_cast<std::size_t>(static_cast<const uint8_t*>(nul) - (code + len)) + 1;
    } else if (kind == K::OptDesc) {
      // Only one particular builtin number carries a descriptor here. With it, callb takes 1 + 2 +
      // 4 + 1 = 8 bytes; with another number it takes 1 + 2 + 0 + 1 = 4. This works because the
      // table lists Bnum before OptDesc.
      width = lastBnum == kBuiltinWithDescriptor ? 4 : 0;
    } else {
      // The kinds for which operandWidth gives -1 were dealt with above. A new variable-width kind
      // needs a branch of its own here, or the cast would make -1 a huge width and the function
      // would return 0.
      width = static_cast<std::size_t>(operandWidth(kind));
    }
    // Comparing with the remaining space avoids a sum that could overflow. The test has to come
    // before the builtin number is read, as it guarantees that the number's two bytes exist.
    if (width > avail - len) return 0;
    // Must run before len advances, while code + len still points at this operand.
    if (kind == K::Bnum) lastBnum = readU16(code + len);
    len += width;
  }
  // For calln this is 1 + 4 + 4 + 1 = 10.
  return len;
}
