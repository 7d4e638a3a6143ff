// The virtual machine's instruction set, written once as data.
//
// The emitter, zeldump's disassembler and zelrun's interpreter all read this
// table: an instruction's number, mnemonic, operand kinds and stack effect
// are declared here and nowhere else.
//
// Encoding: one opcode byte, then the operands in table order, packed, every
// multi-byte operand little-endian.
//
//   kind    width  meaning
//   s8/u8   1      signed / unsigned byte
//   s16/u16 2      signed / unsigned 16-bit value
//   w32     4      32-bit value
//   dbl     8      IEEE 754 double, little-endian
//   disp    2      signed branch displacement from the byte after it
//   cref    4      reference slot of a symbol's code chain
//   bnum    2      builtin function number (group * 256 + index)
//   desc    4      argument descriptor
//   words   1      4-byte argument words pushed for a call
//   str     2+n    u16 count n, then n bytes (the last one a NUL)
//   cstr    n      bytes up to and including a NUL
//
// Two operands depend on their instruction: instruction 5 carries either a
// plain w32 or a cref (kind W32OrCref); instruction 139 carries a desc only
// when its builtin number is kBuiltinWithDescriptor (kind OptDesc).
#pragma once
#include <cstddef>
#include <cstdint>

#include "isa/builtinnum.h"
#include "isa/typecodes.h"

// The instruction set, one row per instruction, in table order:
//   X(NAME, number, mnemonic, operands, pops, pushes, stack effect, flags)
// The operand lists (OPS0 .. OPS3 of operand kinds), the kinds, the flags
// and V (a count that varies) are declared below; the rows expand into the
// OpCode enumeration here, the table of isa/opcodes.cpp and the
// interpreter's dispatch labels.
#define ZEL_INSTRUCTIONS(X) \
  /* Constants and addresses. */ \
  X(PUSH_S8, 1, "push.s8", OPS1(S8), 0, 1, "-> n", OPF_NONE) \
  X(PUSH_U8, 2, "push.u8", OPS1(U8), 0, 1, "-> n", OPF_NONE) \
  X(PUSH_S16, 3, "push.s16", OPS1(S16), 0, 1, "-> n", OPF_NONE) \
  X(PUSH_U16, 4, "push.u16", OPS1(U16), 0, 1, "-> n", OPF_NONE) \
  X(PUSH_W32, 5, "push.w32", OPS1(W32OrCref), 0, 1, "-> n", OPF_NONE) \
  X(PUSH_STR, 6, "push.str", OPS1(Str), 0, 1, "-> a", OPF_NONE) \
  X(PUSH_ZERO, 7, "push.0", OPS0, 0, 1, "-> 0", OPF_NONE) \
  X(PUSH_DBL, 8, "push.dbl", OPS1(Dbl), 0, 2, "-> v", OPF_NONE) \
  X(FRAMEADDR_S16, 73, "frameaddrx", OPS1(S16), 0, 1, "-> a", OPF_NONE) \
  X(FRAMEADDR_S8, 86, "frameaddr", OPS1(S8), 0, 1, "-> a", OPF_NONE) \
  X(BVARADDR, 89, "bvaraddr", OPS1(U8), 0, 1, "-> a", OPF_NONE) \
  X(DATAADDR, 90, "dataaddr", OPS1(Cref), 0, 1, "-> a", OPF_NONE) \
  X(FUNCADDR, 91, "funcaddr", OPS1(Cref), 0, 1, "-> a", OPF_NONE) \
  X(BFUNCADDR, 147, "bfuncaddr", OPS1(Bnum), 0, 1, "-> a", OPF_NONE) \
 \
  /* Module variables. */ \
  X(LDG_I8, 39, "ldg.i8", OPS1(Cref), 0, 1, "-> v", OPF_NONE) \
  X(LDG_U8, 40, "ldg.u8", OPS1(Cref), 0, 1, "-> v", OPF_NONE) \
  X(LDG_I16, 41, "ldg.i16", OPS1(Cref), 0, 1, "-> v", OPF_NONE) \
  X(LDG_U16, 42, "ldg.u16", OPS1(Cref), 0, 1, "-> v", OPF_NONE) \
  X(LDG_W, 43, "ldg.w", OPS1(Cref), 0, 1, "-> v", OPF_NONE) \
  X(LDG_D, 44, "ldg.d", OPS1(Cref), 0, 2, "-> v", OPF_NONE) \
 \
  /* Frame slots with s16 offsets. */ \
  X(LDFX_D, 61, "ldfx.d", OPS1(S16), 0, 2, "-> v", OPF_NONE) \
  X(STFX_D, 62, "stfx.d", OPS1(S16), 2, 0, "v ->", OPF_NONE) \
  X(LDFX_W, 63, "ldfx.w", OPS1(S16), 0, 1, "-> v", OPF_NONE) \
  X(STFX_W, 64, "stfx.w", OPS1(S16), 1, 0, "v ->", OPF_NONE) \
  X(LDFX_I16, 65, "ldfx.i16", OPS1(S16), 0, 1, "-> v", OPF_NONE) \
  X(STFX_I16, 66, "stfx.i16", OPS1(S16), 1, 0, "v ->", OPF_NONE) \
  X(LDFX_U16, 67, "ldfx.u16", OPS1(S16), 0, 1, "-> v", OPF_NONE) \
  X(STFX_U16, 68, "stfx.u16", OPS1(S16), 1, 0, "v ->", OPF_NONE) \
  X(LDFX_I8, 69, "ldfx.i8", OPS1(S16), 0, 1, "-> v", OPF_NONE) \
  X(STFX_I8, 70, "stfx.i8", OPS1(S16), 1, 0, "v ->", OPF_NONE) \
  X(LDFX_U8, 71, "ldfx.u8", OPS1(S16), 0, 1, "-> v", OPF_NONE) \
  X(STFX_U8, 72, "stfx.u8", OPS1(S16), 1, 0, "v ->", OPF_NONE) \
  /* Frame slots with s8 offsets. */ \
  X(LDF_D, 74, "ldf.d", OPS1(S8), 0, 2, "-> v", OPF_NONE) \
  X(STF_D, 75, "stf.d", OPS1(S8), 2, 0, "v ->", OPF_NONE) \
  X(LDF_W, 76, "ldf.w", OPS1(S8), 0, 1, "-> v", OPF_NONE) \
  X(STF_W, 77, "stf.w", OPS1(S8), 1, 0, "v ->", OPF_NONE) \
  X(LDF_I16, 78, "ldf.i16", OPS1(S8), 0, 1, "-> v", OPF_NONE) \
  X(STF_I16, 79, "stf.i16", OPS1(S8), 1, 0, "v ->", OPF_NONE) \
  X(LDF_U16, 80, "ldf.u16", OPS1(S8), 0, 1, "-> v", OPF_NONE) \
  X(STF_U16, 81, "stf.u16", OPS1(S8), 1, 0, "v ->", OPF_NONE) \
  X(LDF_I8, 82, "ldf.i8", OPS1(S8), 0, 1, "-> v", OPF_NONE) \
  X(STF_I8, 83, "stf.i8", OPS1(S8), 1, 0, "v ->", OPF_NONE) \
  X(LDF_U8, 84, "ldf.u8", OPS1(S8), 0, 1, "-> v", OPF_NONE) \
  X(STF_U8, 85, "stf.u8", OPS1(S8), 1, 0, "v ->", OPF_NONE) \
  /* Builtin variables: their width is the builtin's. */ \
  X(LDBV, 87, "ldbv", OPS1(U8), 0, V, "-> v", OPF_NONE) \
  X(STBV, 88, "stbv", OPS1(U8), V, 0, "v ->", OPF_NONE) \
  /* Operands: frame offset, step. */ \
  X(INCF, 165, "incf", OPS2(S8, S8), 0, 0, "", OPF_NONE) \
  X(LDINCF, 166, "ldincf", OPS2(S8, S8), 0, 1, "-> n", OPF_NONE) \
 \
  /* Loads through an address. */ \
  X(LDI_I8, 93, "ldi.i8", OPS0, 1, 1, "a -> v", OPF_NONE) \
  X(LDI_U8, 95, "ldi.u8", OPS0, 1, 1, "a -> v", OPF_NONE) \
  X(LDI_I16, 99, "ldi.i16", OPS0, 1, 1, "a -> v", OPF_NONE) \
  X(LDI_U16, 101, "ldi.u16", OPS0, 1, 1, "a -> v", OPF_NONE) \
  X(LDI_W, 105, "ldi.w", OPS0, 1, 1, "a -> v", OPF_NONE) \
  X(LDI_D, 109, "ldi.d", OPS0, 1, 2, "a -> v", OPF_NONE) \
  X(LDO_I8, 45, "ldo.i8", OPS1(U8), 1, 1, "a -> v", OPF_NONE) \
  X(LDO_U8, 46, "ldo.u8", OPS1(U8), 1, 1, "a -> v", OPF_NONE) \
  X(LDO_I16, 47, "ldo.i16", OPS1(U8), 1, 1, "a -> v", OPF_NONE) \
  X(LDO_U16, 48, "ldo.u16", OPS1(U8), 1, 1, "a -> v", OPF_NONE) \
  X(LDO_W, 49, "ldo.w", OPS1(U8), 1, 1, "a -> v", OPF_NONE) \
  X(LDO_D, 50, "ldo.d", OPS1(U8), 1, 2, "a -> v", OPF_NONE) \
  X(LDOX_I8, 51, "ldox.i8", OPS1(U16), 1, 1, "a -> v", OPF_NONE) \
  X(LDOX_U8, 52, "ldox.u8", OPS1(U16), 1, 1, "a -> v", OPF_NONE) \
  X(LDOX_I16, 53, "ldox.i16", OPS1(U16), 1, 1, "a -> v", OPF_NONE) \
  X(LDOX_U16, 54, "ldox.u16", OPS1(U16), 1, 1, "a -> v", OPF_NONE) \
  X(LDOX_W, 55, "ldox.w", OPS1(U16), 1, 1, "a -> v", OPF_NONE) \
  X(LDOX_D, 56, "ldox.d", OPS1(U16), 1, 2, "a -> v", OPF_NONE) \
  /* Stores through an address (the value below the address). */ \
  X(STI_8, 97, "sti.8", OPS0, 2, 0, "v a ->", OPF_NONE) \
  X(STI_16, 103, "sti.16", OPS0, 2, 0, "v a ->", OPF_NONE) \
  X(STI_W, 107, "sti.w", OPS0, 2, 0, "v a ->", OPF_NONE) \
  X(STI_D, 111, "sti.d", OPS0, 3, 0, "v a ->", OPF_NONE) \
  X(STFAR_8, 98, "stfar.8", OPS0, 2, 0, "v a ->", OPF_NONE) \
  X(STFAR_16, 104, "stfar.16", OPS0, 2, 0, "v a ->", OPF_NONE) \
  X(STFAR_W, 108, "stfar.w", OPS0, 2, 0, "v a ->", OPF_NONE) \
  X(STFAR_D, 112, "stfar.d", OPS0, 3, 0, "v a ->", OPF_NONE) \
  /* Blocks: the operand is the size in bytes. */ \
  X(LDBLK, 142, "ldblk", OPS1(U16), 1, V, "a -> block", OPF_NONE) \
  X(STBLK, 143, "stblk", OPS1(U16), V, 0, "block a ->", OPF_NONE) \
  /* Bit fields: mask has zeros exactly at the field's bits. */ \
  X(STBF32, 133, "stbf32", OPS0, 3, 0, "v mask a ->", OPF_NONE) \
  X(STBF32FAR, 134, "stbf32far", OPS0, 3, 0, "v mask a ->", OPF_NONE) \
  X(STBF16, 135, "stbf16", OPS0, 3, 0, "v mask a ->", OPF_NONE) \
 \
  /* Stack handling. */ \
  X(DROP, 114, "drop", OPS0, 1, 0, "n ->", OPF_NONE) \
  X(DROP_D, 115, "drop.d", OPS0, 2, 0, "v ->", OPF_NONE) \
  X(DUP, 117, "dup", OPS0, 1, 2, "n -> n n", OPF_NONE) \
  X(DUP_D, 118, "dup.d", OPS0, 2, 4, "v -> v v", OPF_NONE) \
  X(DUPBLK, 141, "dupblk", OPS1(U16), V, V, "block -> block block", OPF_NONE) \
 \
  /* Integer arithmetic, logic and comparison. */ \
  X(ADD, 17, "add", OPS0, 2, 1, "x y -> r", OPF_NONE) \
  X(SUB, 18, "sub", OPS0, 2, 1, "x y -> r", OPF_NONE) \
  X(MUL, 19, "mul", OPS0, 2, 1, "x y -> r", OPF_NONE) \
  X(DIV, 20, "div", OPS0, 2, 1, "x y -> r", OPF_NONE) \
  X(MOD, 21, "mod", OPS0, 2, 1, "x y -> r", OPF_NONE) \
  X(DIVU, 170, "divu", OPS0, 2, 1, "x y -> r", OPF_NONE) \
  X(MODU, 171, "modu", OPS0, 2, 1, "x y -> r", OPF_NONE) \
  X(AND, 22, "and", OPS0, 2, 1, "x y -> r", OPF_NONE) \
  X(OR, 23, "or", OPS0, 2, 1, "x y -> r", OPF_NONE) \
  X(XOR, 24, "xor", OPS0, 2, 1, "x y -> r", OPF_NONE) \
  X(SAR, 25, "sar", OPS0, 2, 1, "x y -> r", OPF_NONE) \
  X(SHR, 26, "shr", OPS0, 2, 1, "x y -> r", OPF_NONE) \
  X(GT, 27, "gt", OPS0, 2, 1, "x y -> r", OPF_NONE) \
  X(GTU, 28, "gtu", OPS0, 2, 1, "x y -> r", OPF_NONE) \
  X(GE, 29, "ge", OPS0, 2, 1, "x y -> r", OPF_NONE) \
  X(GEU, 30, "geu", OPS0, 2, 1, "x y -> r", OPF_NONE) \
  X(LT, 31, "lt", OPS0, 2, 1, "x y -> r", OPF_NONE) \
  X(LTU, 32, "ltu", OPS0, 2, 1, "x y -> r", OPF_NONE) \
  X(LE, 33, "le", OPS0, 2, 1, "x y -> r", OPF_NONE) \
  X(LEU, 34, "leu", OPS0, 2, 1, "x y -> r", OPF_NONE) \
  X(EQ, 35, "eq", OPS0, 2, 1, "x y -> r", OPF_NONE) \
  X(NE, 36, "ne", OPS0, 2, 1, "x y -> r", OPF_NONE) \
  X(NOT, 37, "not", OPS0, 1, 1, "x -> r", OPF_NONE) \
  X(NEG, 38, "neg", OPS0, 1, 1, "x -> r", OPF_NONE) \
  X(ADDK, 148, "addk", OPS1(U8), 1, 1, "x -> r", OPF_NONE) \
  X(SUBK, 149, "subk", OPS1(S8), 1, 1, "x -> r", OPF_NONE) \
  X(MULK, 150, "mulk", OPS1(S8), 1, 1, "x -> r", OPF_NONE) \
 \
  /* Double arithmetic and comparison. */ \
  X(ADD_D, 122, "add.d", OPS0, 4, 2, "x y -> r", OPF_NONE) \
  X(SUB_D, 123, "sub.d", OPS0, 4, 2, "x y -> r", OPF_NONE) \
  X(MUL_D, 124, "mul.d", OPS0, 4, 2, "x y -> r", OPF_NONE) \
  X(DIV_D, 125, "div.d", OPS0, 4, 2, "x y -> r", OPF_NONE) \
  X(GT_D, 126, "gt.d", OPS0, 4, 1, "x y -> n", OPF_NONE) \
  X(GE_D, 127, "ge.d", OPS0, 4, 1, "x y -> n", OPF_NONE) \
  X(LT_D, 128, "lt.d", OPS0, 4, 1, "x y -> n", OPF_NONE) \
  X(LE_D, 129, "le.d", OPS0, 4, 1, "x y -> n", OPF_NONE) \
  X(EQ_D, 130, "eq.d", OPS0, 4, 1, "x y -> n", OPF_NONE) \
  X(NE_D, 131, "ne.d", OPS0, 4, 1, "x y -> n", OPF_NONE) \
  X(NEG_D, 132, "neg.d", OPS0, 2, 2, "x -> r", OPF_NONE) \
 \
  /* Conversion: the widths follow the two type codes of the operand (cvtOperand). */ \
  X(CVT, 121, "cvt", OPS1(U8), V, V, "v -> v", OPF_NONE) \
 \
  /* Control flow. */ \
  X(JMP, 9, "jmp", OPS1(Disp), 0, 0, "", OPF_BRANCH | OPF_NOFALL) \
  X(JNZ, 10, "jnz", OPS1(Disp), 1, 0, "n ->", OPF_BRANCH) \
  X(JZ, 11, "jz", OPS1(Disp), 1, 0, "n ->", OPF_BRANCH) \
  X(JNE, 153, "jne", OPS1(Disp), 2, 0, "x y ->", OPF_BRANCH) \
  X(JEQ, 154, "jeq", OPS1(Disp), 2, 0, "x y ->", OPF_BRANCH) \
  X(JGT, 155, "jgt", OPS1(Disp), 2, 0, "x y ->", OPF_BRANCH) \
  X(JGE, 156, "jge", OPS1(Disp), 2, 0, "x y ->", OPF_BRANCH) \
  X(JLT, 157, "jlt", OPS1(Disp), 2, 0, "x y ->", OPF_BRANCH) \
  X(JLE, 158, "jle", OPS1(Disp), 2, 0, "x y ->", OPF_BRANCH) \
  X(JGTU, 159, "jgtu", OPS1(Disp), 2, 0, "x y ->", OPF_BRANCH) \
  X(JGEU, 160, "jgeu", OPS1(Disp), 2, 0, "x y ->", OPF_BRANCH) \
  X(JLTU, 161, "jltu", OPS1(Disp), 2, 0, "x y ->", OPF_BRANCH) \
  X(JLEU, 162, "jleu", OPS1(Disp), 2, 0, "x y ->", OPF_BRANCH) \
  X(SWITCH_SPARSE, 151, "switch.sparse", OPS1(Cref), 1, 0, "n ->", OPF_SWITCH | OPF_NOFALL) \
  X(SWITCH_DENSE, 152, "switch.dense", OPS1(Cref), 1, 0, "n ->", OPF_SWITCH | OPF_NOFALL) \
 \
  /* Calls pop their argument words (and a pushed function address). */ \
  X(CALL, 12, "call", OPS2(Cref, Words), V, 0, "args ->", OPF_CALL) \
  X(CALLI, 92, "calli", OPS1(Words), V, 0, "args f ->", OPF_CALL) \
  X(CALLNI, 168, "callni", OPS2(Desc, Words), V, 0, "args f ->", OPF_CALL) \
  X(CALLN, 169, "calln", OPS3(Cref, Desc, Words), V, 0, "args ->", OPF_CALL) \
  X(CALLB, 139, "callb", OPS3(Bnum, OptDesc, Words), V, 0, "args ->", OPF_CALL) \
  X(CALLBX, 184, "callbx", OPS3(Bnum, Desc, Words), V, 0, "args ->", OPF_CALL) \
  X(RESULT_W, 145, "result.w", OPS0, 0, 1, "-> n", OPF_NONE) \
  X(RESULT_I8, 180, "result.i8", OPS0, 0, 1, "-> n", OPF_NONE) \
  X(RESULT_U8, 181, "result.u8", OPS0, 0, 1, "-> n", OPF_NONE) \
  X(RESULT_I16, 146, "result.i16", OPS0, 0, 1, "-> n", OPF_NONE) \
  X(RESULT_U16, 179, "result.u16", OPS0, 0, 1, "-> n", OPF_NONE) \
  X(RESULT_D, 144, "result.d", OPS0, 0, 2, "-> v", OPF_NONE) \
 \
  /* Returns. */ \
  X(RET_W, 14, "ret.w", OPS0, 1, 0, "v ->", OPF_RETURN | OPF_NOFALL) \
  X(RET_I8, 177, "ret.i8", OPS0, 1, 0, "v ->", OPF_RETURN | OPF_NOFALL) \
  X(RET_U8, 178, "ret.u8", OPS0, 1, 0, "v ->", OPF_RETURN | OPF_NOFALL) \
  X(RET_I16, 13, "ret.i16", OPS0, 1, 0, "v ->", OPF_RETURN | OPF_NOFALL) \
  X(RET_U16, 176, "ret.u16", OPS0, 1, 0, "v ->", OPF_RETURN | OPF_NOFALL) \
  X(RET_D, 15, "ret.d", OPS0, 2, 0, "v ->", OPF_RETURN | OPF_NOFALL) \
  X(RET, 16, "ret", OPS0, 0, 0, "", OPF_RETURN | OPF_NOFALL) \
 \
  /* Source position. */ \
  X(FILE, 119, "file", OPS1(Cstr), 0, 0, "", OPF_NONE) \
  X(LINE, 120, "line", OPS1(W32), 0, 0, "", OPF_NONE)

enum OpCode : uint8_t {
#define ZEL_OPCODE_ENUM(name, number, ...) OP_##name = number,
  ZEL_INSTRUCTIONS(ZEL_OPCODE_ENUM)
#undef ZEL_OPCODE_ENUM
};

enum class OperandKind : uint8_t {
  S8,
  U8,
  S16,
  U16,
  W32,
  Dbl,
  Disp,
  Cref,
  Bnum,
  Desc,
  Words,
  Str,
  Cstr,
  W32OrCref,  // instruction 5: a constant, or the address of a nativeCode variable
  OptDesc,    // instruction 139: a desc only after builtin kBuiltinWithDescriptor
};

// Instruction properties the emitter, the dumper and the interpreter test.
enum OpFlags : uint8_t {
  OPF_NONE = 0,
  OPF_BRANCH = 0x01,    // has a disp operand
  OPF_RETURN = 0x02,    // one of the return instructions
  OPF_CALL = 0x04,      // a call (leaves nothing on the stack)
  OPF_SWITCH = 0x08,    // cref operand names a switch table
  OPF_NOFALL = 0x10,    // control never reaches the next instruction
};

// A stack count that depends on operands or on what the VM knows (argument
// words of a call, a block's size, a builtin variable's type, a conversion).
constexpr int8_t kStackVaries = -1;

constexpr int kMaxOperands = 3;

struct OpInfo {
  uint8_t number;
  const char* name;       // mnemonic used in listings
  uint8_t operandCount;
  OperandKind operands[kMaxOperands];
  int8_t pops;            // 4-byte words popped, or kStackVaries
  int8_t pushes;          // 4-byte words pushed, or kStackVaries
  const char* stack;      // the effect in words: a address, v value, n integer
  uint8_t flags;          // OpFlags
};

// Every instruction the compiler emits, in table order.
const OpInfo* opTable();
std::size_t opTableSize();

// The row of an instruction number, or nullptr for a number that is not part
// of the set.
const OpInfo* opInfo(int number);

// The row of a mnemonic, or nullptr.
const OpInfo* opByName(const char* name);

// Width in bytes of an operand of fixed width; -1 for Str, Cstr and OptDesc,
// whose width depends on the bytes.
int operandWidth(OperandKind kind);
// The lower-case name of an operand kind as in the encoding table above.
const char* operandKindName(OperandKind kind);

// Length in bytes of the instruction that starts at code[0], with `avail`
// bytes readable from there; 0 when the opcode is unknown or the instruction
// runs past `avail` (a cstr without its NUL, a str count beyond the end).
std::size_t instructionLength(const uint8_t* code, std::size_t avail);

// The conversion instruction's operand: the target type code in the high
// nibble, the source's in the low.
constexpr uint8_t cvtOperand(int to, int from) { return static_cast<uint8_t>(to * 16 + (from & 15)); }
constexpr int cvtTarget(uint8_t operand) { return operand >> 4; }
constexpr int cvtSource(uint8_t operand) { return operand & 15; }

inline bool isReturnOp(int op) {
  const OpInfo* info = opInfo(op);
  return info && (info->flags & OPF_RETURN);
}
