// What the instructions compute, written once.
//
// Both loops (interp.cpp over the original instructions, fastloop.cpp over
// the translated ops) and every fused op are made of these functions; the
// loops add only their own way of checking an access (the original loop
// faults, the translated loop hands the op to the original loop) and of
// moving the stack pointer.  A fused op is its parts called in order.
//
// Values are as the VM holds them: words are uint32_t (signed operations
// reinterpret them), doubles are IEEE 754 in 8 little-endian bytes.
#pragma once
#include <bit>
#include <cmath>
#include <cstdint>
#include <cstring>

#include "isa/opcodes.h"
#include "isa/typecodes.h"
#include "support/le.h"

namespace zelrun {

// ---- integer arithmetic ------------------------------------------------

// Shift of x by count: right (arithmetic or logical) for a count of 0 or
// more, left by -count otherwise; counts of 32 or more shift everything out.
inline uint32_t shiftWord(uint32_t x, int32_t count, bool arithmetic) {
  if (count >= 0) {
    if (arithmetic) {
      int32_t sx = static_cast<int32_t>(x);
      return static_cast<uint32_t>(count >= 32 ? (sx < 0 ? -1 : 0) : sx >> count);
    }
    return count >= 32 ? 0 : x >> count;
  }
  int64_t left = -static_cast<int64_t>(count);
  return left >= 32 ? 0 : x << left;
}

// Signed division and remainder for y != 0 (the caller faults on 0).  The
// one quotient that overflows, INT32_MIN / -1, wraps, and its remainder is 0.
inline uint32_t divWord(uint32_t x, uint32_t y) {
  int32_t sx = static_cast<int32_t>(x), sy = static_cast<int32_t>(y);
  if (sy == -1) return 0u - x;
  return static_cast<uint32_t>(sx / sy);
}
inline uint32_t modWord(uint32_t x, uint32_t y) {
  int32_t sx = static_cast<int32_t>(x), sy = static_cast<int32_t>(y);
  if (sy == -1) return 0;
  return static_cast<uint32_t>(sx % sy);
}

// ---- relations -----------------------------------------------------------

// The relations of the comparisons and the compare-and-branch instructions.
enum class Rel : uint8_t { NE, EQ, GT, GE, LT, LE, GTU, GEU, LTU, LEU };

inline bool relHolds(Rel r, uint32_t x, uint32_t y) {
  int32_t sx = static_cast<int32_t>(x), sy = static_cast<int32_t>(y);
  switch (r) {
    case Rel::NE: return x != y;
    case Rel::EQ: return x == y;
    case Rel::GT: return sx > sy;
    case Rel::GE: return sx >= sy;
    case Rel::LT: return sx < sy;
    case Rel::LE: return sx <= sy;
    case Rel::GTU: return x > y;
    case Rel::GEU: return x >= y;
    case Rel::LTU: return x < y;
    case Rel::LEU: return x <= y;
  }
  return false;
}

// The relation of a compare-and-branch instruction (jne .. jleu), and of a
// comparison that pushes its result (gt .. ne); false for any other.
constexpr bool branchRel(int op, Rel& r) {
  switch (op) {
    case OP_JNE: r = Rel::NE; return true;
    case OP_JEQ: r = Rel::EQ; return true;
    case OP_JGT: r = Rel::GT; return true;
    case OP_JGE: r = Rel::GE; return true;
    case OP_JLT: r = Rel::LT; return true;
    case OP_JLE: r = Rel::LE; return true;
    case OP_JGTU: r = Rel::GTU; return true;
    case OP_JGEU: r = Rel::GEU; return true;
    case OP_JLTU: r = Rel::LTU; return true;
    case OP_JLEU: r = Rel::LEU; return true;
    default: return false;
  }
}
constexpr bool compareRel(int op, Rel& r) {
  switch (op) {
    case OP_NE: r = Rel::NE; return true;
    case OP_EQ: r = Rel::EQ; return true;
    case OP_GT: r = Rel::GT; return true;
    case OP_GE: r = Rel::GE; return true;
    case OP_LT: r = Rel::LT; return true;
    case OP_LE: r = Rel::LE; return true;
    case OP_GTU: r = Rel::GTU; return true;
    case OP_GEU: r = Rel::GEU; return true;
    case OP_LTU: r = Rel::LTU; return true;
    case OP_LEU: r = Rel::LEU; return true;
    default: return false;
  }
}

// ---- the binary word operations ---------------------------------------------

// Every instruction "x y -> r" on words, once: its name, whether a y of 0
// faults (division by zero), and r (rows X(P, name, faults, r), P passed
// through).  The original loop, the translated op
// of the same name and the fused op K_NAME (a constant pushed, then the
// operation) are all made from these rows.
#define ZEL_WORD_BINOPS(X, P)                                                          \
  X(P, ADD, false, x + y)                                                              \
  X(P, SUB, false, x - y)                                                              \
  X(P, MUL, false, x * y)                                                              \
  X(P, DIV, true, divWord(x, y))                                                       \
  X(P, MOD, true, modWord(x, y))                                                       \
  X(P, DIVU, true, x / y)                                                              \
  X(P, MODU, true, x % y)                                                              \
  X(P, AND, false, x & y)                                                              \
  X(P, OR, false, x | y)                                                               \
  X(P, XOR, false, x ^ y)                                                              \
  X(P, SAR, false, shiftWord(x, static_cast<int32_t>(y), true))                        \
  X(P, SHR, false, shiftWord(x, static_cast<int32_t>(y), false))                       \
  X(P, GT, false, uint32_t{relHolds(Rel::GT, x, y)})                                   \
  X(P, GTU, false, uint32_t{relHolds(Rel::GTU, x, y)})                                 \
  X(P, GE, false, uint32_t{relHolds(Rel::GE, x, y)})                                   \
  X(P, GEU, false, uint32_t{relHolds(Rel::GEU, x, y)})                                 \
  X(P, LT, false, uint32_t{relHolds(Rel::LT, x, y)})                                   \
  X(P, LTU, false, uint32_t{relHolds(Rel::LTU, x, y)})                                 \
  X(P, LE, false, uint32_t{relHolds(Rel::LE, x, y)})                                   \
  X(P, LEU, false, uint32_t{relHolds(Rel::LEU, x, y)})                                 \
  X(P, EQ, false, uint32_t{relHolds(Rel::EQ, x, y)})                                   \
  X(P, NE, false, uint32_t{relHolds(Rel::NE, x, y)})

#define ZEL_WORD_BINOP_FN(P, name, faults, expr) \
  inline uint32_t binop_##name(uint32_t x, uint32_t y) { return expr; }
ZEL_WORD_BINOPS(ZEL_WORD_BINOP_FN, )
#undef ZEL_WORD_BINOP_FN

// ---- loads and stores ------------------------------------------------------

// The widths of the loads: a value of the width, widened to a word (I8..W),
// or a double (D).
enum class Ld : uint8_t { I8, U8, I16, U16, W, D };
// The widths of the stores: the low byte, halfword or the word of a value,
// or a double.
enum class St : uint8_t { B8, B16, W, D };

constexpr uint32_t ldSize(Ld w) {
  switch (w) {
    case Ld::I8: case Ld::U8: return 1;
    case Ld::I16: case Ld::U16: return 2;
    case Ld::W: return 4;
    case Ld::D: return 8;
  }
  return 0;
}
constexpr uint32_t stSize(St w) {
  switch (w) {
    case St::B8: return 1;
    case St::B16: return 2;
    case St::W: return 4;
    case St::D: return 8;
  }
  return 0;
}
// Words a loaded value takes on the stack.
constexpr uint32_t ldWords(Ld w) { return w == Ld::D ? 2 : 1; }

// The word a load of width w (not D) gives from host bytes p.
inline uint32_t loadWord(const uint8_t* p, Ld w) {
  switch (w) {
    case Ld::I8: return static_cast<uint32_t>(static_cast<int32_t>(static_cast<int8_t>(p[0])));
    case Ld::U8: return p[0];
    case Ld::I16: return static_cast<uint32_t>(static_cast<int32_t>(static_cast<int16_t>(getLe16(p))));
    case Ld::U16: return getLe16(p);
    case Ld::W: case Ld::D: return getLe32(p);
  }
  return 0;
}
// A word stored with width w (not D) at host bytes p.
inline void storeWord(uint8_t* p, St w, uint32_t v) {
  switch (w) {
    case St::B8: p[0] = static_cast<uint8_t>(v); return;
    case St::B16: putLe16(p, static_cast<uint16_t>(v)); return;
    case St::W: case St::D: putLe32(p, v); return;
  }
}

// The width of every load and store instruction, and its displacement
// operand's kind: none, u8 (ldo) or u16 (ldox).
constexpr bool loadOf(int op, Ld& w) {
  switch (op) {
    case OP_LDI_I8: case OP_LDO_I8: case OP_LDOX_I8: case OP_LDG_I8: case OP_LDF_I8: case OP_LDFX_I8: w = Ld::I8; return true;
    case OP_LDI_U8: case OP_LDO_U8: case OP_LDOX_U8: case OP_LDG_U8: case OP_LDF_U8: case OP_LDFX_U8: w = Ld::U8; return true;
    case OP_LDI_I16: case OP_LDO_I16: case OP_LDOX_I16: case OP_LDG_I16: case OP_LDF_I16: case OP_LDFX_I16: w = Ld::I16; return true;
    case OP_LDI_U16: case OP_LDO_U16: case OP_LDOX_U16: case OP_LDG_U16: case OP_LDF_U16: case OP_LDFX_U16: w = Ld::U16; return true;
    case OP_LDI_W: case OP_LDO_W: case OP_LDOX_W: case OP_LDG_W: case OP_LDF_W: case OP_LDFX_W: w = Ld::W; return true;
    case OP_LDI_D: case OP_LDO_D: case OP_LDOX_D: case OP_LDG_D: case OP_LDF_D: case OP_LDFX_D: w = Ld::D; return true;
    default: return false;
  }
}
constexpr bool storeOf(int op, St& w) {
  switch (op) {
    case OP_STI_8: case OP_STFAR_8: case OP_STF_I8: case OP_STF_U8: case OP_STFX_I8: case OP_STFX_U8: w = St::B8; return true;
    case OP_STI_16: case OP_STFAR_16: case OP_STF_I16: case OP_STF_U16: case OP_STFX_I16: case OP_STFX_U16: w = St::B16; return true;
    case OP_STI_W: case OP_STFAR_W: case OP_STF_W: case OP_STFX_W: w = St::W; return true;
    case OP_STI_D: case OP_STFAR_D: case OP_STF_D: case OP_STFX_D: w = St::D; return true;
    default: return false;
  }
}

// Bit fields: the mask has zeros exactly at the field's bits, and the value
// comes already shifted into place.
inline uint32_t bitFieldMerge(uint32_t old, uint32_t mask, uint32_t v) { return (old & mask) + v; }

// Words a block of `size` bytes takes on the stack (the tail zero-filled).
constexpr uint32_t blockBytes(uint32_t size) { return (size + 3) & ~3u; }

// ---- conversions -----------------------------------------------------------

inline bool isDoubleCode(int code) { return code == TY_FLOAT || code == TY_DOUBLE; }

// Integer conversion of a double: truncation to 64 bits, of which the target
// keeps its low bits, as the compiler's constant folding converts; beyond
// the 64-bit range the value saturates and NaN gives 0, instead of the
// undefined result.
inline int64_t doubleToInt(double d) {
  if (std::isnan(d)) return 0;
  if (d >= 9.2e18) return INT64_MAX;
  if (d <= -9.2e18) return INT64_MIN;
  return static_cast<int64_t>(d);
}

// A word of type code `code` as the integer it stands for.
inline int64_t widenWord(uint32_t w, int code) {
  switch (code) {
    case TY_CHAR: return static_cast<int8_t>(w);
    case TY_SHORT: return static_cast<int16_t>(w);
    case TY_UCHAR: return static_cast<uint8_t>(w);
    case TY_USHORT: return static_cast<uint16_t>(w);
    case TY_LONG: return static_cast<int32_t>(w);
    default: return w;  // unsigned long, far pointers and anything else: 32 bits unsigned
  }
}

// An integer as a word of type code `code`.
inline uint32_t narrowWord(int64_t v, int code) {
  switch (code) {
    case TY_CHAR: return static_cast<uint32_t>(static_cast<int32_t>(static_cast<int8_t>(v)));
    case TY_SHORT: return static_cast<uint32_t>(static_cast<int32_t>(static_cast<int16_t>(v)));
    case TY_UCHAR: return static_cast<uint8_t>(v);
    case TY_USHORT: return static_cast<uint16_t>(v);
    default: return static_cast<uint32_t>(v);
  }
}

// The conversion instruction in its four shapes, by its operand.
enum class CvtShape : uint8_t { WordWord, WordDouble, DoubleWord, DoubleDouble };
inline CvtShape cvtShape(uint8_t operand) {
  bool from = isDoubleCode(cvtSource(operand)), to = isDoubleCode(cvtTarget(operand));
  return from ? (to ? CvtShape::DoubleDouble : CvtShape::DoubleWord) : (to ? CvtShape::WordDouble : CvtShape::WordWord);
}
inline uint32_t cvtWordWord(uint32_t w, int from, int to) { return narrowWord(widenWord(w, from), to); }
inline double cvtWordDouble(uint32_t w, int from) { return static_cast<double>(widenWord(w, from)); }
inline uint32_t cvtDoubleWord(double d, int to) { return narrowWord(doubleToInt(d), to); }

// ---- results ----------------------------------------------------------------

// The word a result.* or ret.* instruction of width w (I8..W) keeps of a value.
inline uint32_t resultWord(uint64_t v, Ld w) {
  uint8_t b[4];
  putLe32(b, static_cast<uint32_t>(v));
  return loadWord(b, w);
}

}  // namespace zelrun
