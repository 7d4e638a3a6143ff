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

enum OpCode : uint8_t {
  // Constants and addresses.
  OP_PUSH_S8 = 1,
  OP_PUSH_U8 = 2,
  OP_PUSH_S16 = 3,
  OP_PUSH_U16 = 4,
  OP_PUSH_W32 = 5,
  OP_PUSH_STR = 6,
  OP_PUSH_ZERO = 7,
  OP_PUSH_DBL = 8,
  OP_FRAMEADDR_S16 = 73,
  OP_FRAMEADDR_S8 = 86,
  OP_BVARADDR = 89,
  OP_DATAADDR = 90,
  OP_FUNCADDR = 91,
  OP_BFUNCADDR = 147,

  // Module variables, loaded directly through a cref.
  OP_LDG_I8 = 39,
  OP_LDG_U8 = 40,
  OP_LDG_I16 = 41,
  OP_LDG_U16 = 42,
  OP_LDG_W = 43,
  OP_LDG_D = 44,

  // Frame slots, s16 offsets.
  OP_LDFX_D = 61,
  OP_STFX_D = 62,
  OP_LDFX_W = 63,
  OP_STFX_W = 64,
  OP_LDFX_I16 = 65,
  OP_STFX_I16 = 66,
  OP_LDFX_U16 = 67,
  OP_STFX_U16 = 68,
  OP_LDFX_I8 = 69,
  OP_STFX_I8 = 70,
  OP_LDFX_U8 = 71,
  OP_STFX_U8 = 72,
  // Frame slots, s8 offsets.
  OP_LDF_D = 74,
  OP_STF_D = 75,
  OP_LDF_W = 76,
  OP_STF_W = 77,
  OP_LDF_I16 = 78,
  OP_STF_I16 = 79,
  OP_LDF_U16 = 80,
  OP_STF_U16 = 81,
  OP_LDF_I8 = 82,
  OP_STF_I8 = 83,
  OP_LDF_U8 = 84,
  OP_STF_U8 = 85,
  // Builtin variables.
  OP_LDBV = 87,
  OP_STBV = 88,
  // Step a frame word in place (value unused / value pushed first).
  OP_INCF = 165,
  OP_LDINCF = 166,

  // Loads through an address.
  OP_LDI_I8 = 93,
  OP_LDI_U8 = 95,
  OP_LDI_I16 = 99,
  OP_LDI_U16 = 101,
  OP_LDI_W = 105,
  OP_LDI_D = 109,
  // ... at address + u8 offset.
  OP_LDO_I8 = 45,
  OP_LDO_U8 = 46,
  OP_LDO_I16 = 47,
  OP_LDO_U16 = 48,
  OP_LDO_W = 49,
  OP_LDO_D = 50,
  // ... at address + u16 offset.
  OP_LDOX_I8 = 51,
  OP_LDOX_U8 = 52,
  OP_LDOX_I16 = 53,
  OP_LDOX_U16 = 54,
  OP_LDOX_W = 55,
  OP_LDOX_D = 56,
  // Stores through a near pointer / a far pointer.
  OP_STI_8 = 97,
  OP_STI_16 = 103,
  OP_STI_W = 107,
  OP_STI_D = 111,
  OP_STFAR_8 = 98,
  OP_STFAR_16 = 104,
  OP_STFAR_W = 108,
  OP_STFAR_D = 112,
  // Structure and union blocks.
  OP_LDBLK = 142,
  OP_STBLK = 143,
  // Bit-field stores.
  OP_STBF32 = 133,
  OP_STBF32FAR = 134,
  OP_STBF16 = 135,

  // Stack handling.
  OP_DROP = 114,
  OP_DROP_D = 115,
  OP_DUP = 117,
  OP_DUP_D = 118,
  OP_DUPBLK = 141,

  // Integer arithmetic, logic and comparison.
  OP_ADD = 17,
  OP_SUB = 18,
  OP_MUL = 19,
  OP_DIV = 20,
  OP_MOD = 21,
  OP_DIVU = 170,
  OP_MODU = 171,
  OP_AND = 22,
  OP_OR = 23,
  OP_XOR = 24,
  OP_SAR = 25,
  OP_SHR = 26,
  OP_GT = 27,
  OP_GTU = 28,
  OP_GE = 29,
  OP_GEU = 30,
  OP_LT = 31,
  OP_LTU = 32,
  OP_LE = 33,
  OP_LEU = 34,
  OP_EQ = 35,
  OP_NE = 36,
  OP_NOT = 37,
  OP_NEG = 38,
  OP_ADDK = 148,
  OP_SUBK = 149,
  OP_MULK = 150,

  // Double arithmetic and comparison.
  OP_ADD_D = 122,
  OP_SUB_D = 123,
  OP_MUL_D = 124,
  OP_DIV_D = 125,
  OP_GT_D = 126,
  OP_GE_D = 127,
  OP_LT_D = 128,
  OP_LE_D = 129,
  OP_EQ_D = 130,
  OP_NE_D = 131,
  OP_NEG_D = 132,

  // Conversion: operand high nibble target type code, low nibble source.
  OP_CVT = 121,

  // Control flow.
  OP_JMP = 9,
  OP_JNZ = 10,
  OP_JZ = 11,
  OP_JNE = 153,
  OP_JEQ = 154,
  OP_JGT = 155,
  OP_JGE = 156,
  OP_JLT = 157,
  OP_JLE = 158,
  OP_JGTU = 159,
  OP_JGEU = 160,
  OP_JLTU = 161,
  OP_JLEU = 162,
  OP_SWITCH_SPARSE = 151,
  OP_SWITCH_DENSE = 152,

  // Calls and results.
  OP_CALL = 12,
  OP_CALLI = 92,
  OP_CALLNI = 168,
  OP_CALLN = 169,
  OP_CALLB = 139,
  OP_CALLBX = 184,
  OP_RESULT_W = 145,
  OP_RESULT_I8 = 180,
  OP_RESULT_U8 = 181,
  OP_RESULT_I16 = 146,
  OP_RESULT_U16 = 179,
  OP_RESULT_D = 144,

  // Returns.
  OP_RET_W = 14,
  OP_RET_I8 = 177,
  OP_RET_U8 = 178,
  OP_RET_I16 = 13,
  OP_RET_U16 = 176,
  OP_RET_D = 15,
  OP_RET = 16,

  // Source position.
  OP_FILE = 119,
  OP_LINE = 120,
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

// The builtin function below 256 whose call instruction carries a descriptor.
constexpr int kBuiltinWithDescriptor = 23;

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

inline bool isReturnOp(int op) {
  const OpInfo* info = opInfo(op);
  return info && (info->flags & OPF_RETURN);
}
