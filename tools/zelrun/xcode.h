// The translated form of the code: the kinds of XOp (vm.h).
//
// translate.cpp turns every function, once at load time, into an array of
// XOps: one per original instruction, except where a sequence the compiler
// emits often is fused into one op.  fastloop.cpp runs them.  Operands are
// decoded (frame offsets, constants, addresses, branch targets as op
// indices); `n` says how many original instructions an op stands for, so the
// instruction limit counts the program as written.
//
// Each fused op is a row of fusions.h, which gives its kind, its pattern
// and its handler.  A fused sequence never contains a branch target (its first instruction may
// be one), and a call, a return or a branch is always the last instruction
// of its op, so every return address and every jump lands on an op start,
// and an op always runs all `n` of its instructions (the instruction limit
// and the lockstep check count on it).
//
// Notation: F(x) is the word in the frame slot at offset x, K a constant,
// T the word on top of the stack, ld/st a load or store of the op's width.
#pragma once
#include "tools/zelrun/fusions.h"
#include "tools/zelrun/semantics.h"

// Widths of the loads (I8 U8 I16 U16 W D) and stores (8 16 W D).
#define ZEL_XLOAD_WIDTHS(X, P) X(P, I8) X(P, U8) X(P, I16) X(P, U16) X(P, W) X(P, D)
#define ZEL_XSTORE_WIDTHS(X, P) X(P, 8) X(P, 16) X(P, W) X(P, D)
// The relations of the compare-and-branch instructions, in the order of
// their opcodes 153 to 162.
#define ZEL_XCONDS(X, P) X(P, NE) X(P, EQ) X(P, GT) X(P, GE) X(P, LT) X(P, LE) X(P, GTU) X(P, GEU) X(P, LTU) X(P, LEU)

#define ZEL_XNAME(P, S) P##_##S,
// The kinds a row of ZEL_WORD_BINOPS gives (in a list of X(kind) entries).
#define ZEL_XBINOP_KINDS(M, name, faults, expr) M(name) M(K_##name)
#define ZEL_XDOUBLE_KINDS(M, name, expr) M(name) M(K_##name) M(F_##name)

// clang-format off
#define ZEL_XOPS_PLAIN(X) \
  X(DEOPT)      /* run the original instructions from `at` on (bad or missing instruction) */ \
  X(FAULT)      /* an instruction that always faults here (native calls): run as written */ \
  X(BADJUMP)    /* target of a branch that is not an instruction: a = its code index */ \
  X(NOP)        /* file and line instructions */ \
  X(PUSHK)      /* push a */ \
  X(PUSHK2)     /* push the 8 bytes a (low word), b */ \
  X(FRAMEADDR)  /* push fp + a */ \
  X(INCF)       /* F(a) += b */ \
  X(LDINCF)     /* push F(a); F(a) += b */ \
  X(DROP) X(DROP_D) X(DUP) X(DUP_D) \
  ZEL_WORD_BINOPS(ZEL_XBINOP_KINDS, X)  /* each binary word operation NAME, and K_NAME: push a; NAME */ \
  X(NOT) X(NEG) \
  X(ADDK)       /* T += a (addk, subk) */ \
  X(MULK)       /* T *= a */ \
  ZEL_DOUBLE_ARITH(ZEL_XDOUBLE_KINDS, X)    /* NAME, K_NAME: push.dbl K; NAME, F_NAME: ldf.d a; NAME */ \
  ZEL_DOUBLE_COMPARE(ZEL_XDOUBLE_KINDS, X) \
  X(NEG_D) \
  X(CVT_WW)     /* T = the word of type code b that the word of code a converts to */ \
  X(CVT_WD)     /* the word of code a on top becomes a double */ \
  X(CVT_DW)     /* the double on top becomes a word of code a */ \
  X(CVT_LD) X(CVT_DL)  /* the same for long, the usual codes */ \
  X(LDBLK)      /* a -> block: the a bytes at address T */ \
  X(STBLK)      /* block a -> : the a bytes of the block stored at address T */ \
  X(DUPBLK)     /* block -> block block (a bytes) */ \
  X(STBF32) X(STBF16)  /* v mask a -> : the bit field merged into the word or halfword at a */ \
  X(HOSTVAR)    /* bvaraddr, ldbv, stbv on a stubbed host variable */ \
  X(JMP) X(JNZ) X(JZ)   /* a = target */ \
  X(SWITCH_SPARSE) X(SWITCH_DENSE)  /* a = table address, b = code index of the operand */ \
  X(CALL)       /* a = function index, b = words */ \
  X(CALLI)      /* a = words */ \
  X(CALLB)      /* a = builtin number, b = words */ \
  X(RESULT_W) X(RESULT_I8) X(RESULT_U8) X(RESULT_I16) X(RESULT_U16) X(RESULT_D) \
  X(RET_W) X(RET_I8) X(RET_U8) X(RET_I16) X(RET_U16) X(RET_D) X(RET)


#define ZEL_XOPS_WIDTHS(X) \
  ZEL_XLOAD_WIDTHS(X, LDF)     /* push F(a), of the width */ \
  ZEL_XSTORE_WIDTHS(X, STF)    /* pop into the frame slot at a */ \
  ZEL_XLOAD_WIDTHS(X, LDG)     /* push ld(a) */ \
  ZEL_XLOAD_WIDTHS(X, LD)      /* T = ld(T + a) */ \
  ZEL_XSTORE_WIDTHS(X, ST)     /* v a -> : st(a, v) */ \
  ZEL_XCONDS(X, J)             /* x y -> : jump to a when x rel y */ \
  ZEL_XCONDS(X, INCF_F_F_J)    /* INCF_JMP landing on F_F_J: F(a) += b, then op c's test at once */ \
  ZEL_XCONDS(X, INCF_F_K_J)    /* INCF_JMP landing on F_K_J: the same */

// The fused kinds (fusions.h), each as ZEL_XF_EMIT(NAME) or, for a family,
// ZEL_XF_EMIT_W(NAME, WIDTH or RELATION), which the user defines.
#define ZEL_XF_ONE(N, ...) ZEL_XF_EMIT(N)
#define ZEL_XF_LOADS(N, ...) ZEL_XLOAD_WIDTHS(ZEL_XF_EMIT_W, N)
#define ZEL_XF_STORES(N, ...) ZEL_XSTORE_WIDTHS(ZEL_XF_EMIT_W, N)
#define ZEL_XF_CONDS(N, ...) ZEL_XCONDS(ZEL_XF_EMIT_W, N)
#define ZEL_XF_TABLE(WHICH)
#define ZEL_XOPS_FUSED ZEL_FUSIONS(ZEL_XF_ONE, ZEL_XF_LOADS, ZEL_XF_STORES, ZEL_XF_CONDS, ZEL_XF_TABLE)
// clang-format on

namespace zelrun {

enum XKind : uint16_t {
#define ZEL_XKIND(name) XK_##name,
#define ZEL_XKIND_W(P, S) XK_##P##_##S,
  ZEL_XOPS_PLAIN(ZEL_XKIND)
  ZEL_XOPS_WIDTHS(ZEL_XKIND_W)
#define ZEL_XF_EMIT(name) XK_##name,
#define ZEL_XF_EMIT_W(P, S) XK_##P##_##S,
  ZEL_XOPS_FUSED
#undef ZEL_XF_EMIT
#undef ZEL_XF_EMIT_W
#undef ZEL_XKIND
#undef ZEL_XKIND_W
  XK_COUNT
};
static_assert(XK_COUNT <= 1024, "op kinds are stored in 10 bits (XOp::kind)");

}  // namespace zelrun
