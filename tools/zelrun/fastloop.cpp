// The loop over the translated code (xcode.h, translate.cpp).
//
// It does what the loop over the original instructions (interp.cpp) does,
// op by op, with the operands decoded and common sequences fused.  Its one
// rule for everything unusual: an op that would fault, or an instruction
// limit that runs out inside an op, changes nothing and hands the run to
// runOriginal at the op's first original instruction, which then ends it
// with the message and status of the module as written (or, for a check
// that only this loop makes, simply carries on).  So every op checks before
// it writes anything: the stack pointer, the stack and memory are what they
// were when the op began until its last check has passed.
//
// Pushes, pops and frame slots at fixed offsets go without checks: a
// function is translated only when its evaluation stack is well formed
// (translate.cpp), and runs on this path only when its frame leaves room for
// the deepest point of that stack (Function::stackBytes) and for the
// furthest slot its code names above the frame base (Function::reach);
// slots below the base always lie in writable memory (the heap, at least
// 64k, lies between the stack and everything that is not writable).
#include <algorithm>
#include <cstring>

#include "isa/format.h"
#include "support/strfmt.h"
#include "tools/zelrun/interp.h"
#include "tools/zelrun/lockstep.h"
#include "tools/zelrun/stubs.h"
#include "tools/zelrun/xcode.h"

#if defined(__GNUC__) && !defined(ZEL_NO_THREADED_DISPATCH)
#define ZEL_XTHREADED 1
#else
#define ZEL_XTHREADED 0
#endif

namespace zelrun {

namespace {

// Limits up to this many instructions are counted in a signed local.
constexpr uint64_t kCountedLimit = uint64_t(1) << 62;

// The double constant of a K_ op on doubles: its bytes in a (low word) and b.
inline double constDouble(const XOp* op) {
  uint8_t bytes[8];
  putLe32(bytes, static_cast<uint32_t>(op->a));
  putLe32(bytes + 4, static_cast<uint32_t>(op->b));
  return getLeDouble(bytes);
}

// Keeps the first reason the translated code hands a run level to the
// original instructions (a damaged function is not noted: that is what the
// original instructions are for).
void noteFallback(Vm& vm, const char* why, uint32_t at, uint32_t func) {
  if (vm.fallbackWhy) return;
  vm.fallbackWhy = why;
  vm.fallbackAt = at;
  vm.fallbackFunc = func;
}
constexpr const char* kLimit = "the instruction limit";
constexpr const char* kNoRoom = "a frame without room for the function's stack";

template <bool Limited, bool Lockstep>
void runLoop(Vm& vm) {
  uint8_t* const mem = vm.mem;
  const uint8_t* const code = vm.exec.data();
  const XOp* const xops = vm.xops.data();
  const uint32_t rwLo = vm.rwLo, top = vm.top;
  const uint32_t readSpan = top - kCodeBase, writeSpan = top - rwLo;
  const uint32_t stackLimit = vm.stackLimit;
  const Function* const funcs = vm.funcs.data();
  Frame* const frames = vm.frames.get();
  // Read where they are used (few places, off the hot paths), so entering
  // the loop, once per callback from qsort or bsearch, stays short.
#define codeSize static_cast<uint32_t>(vm.startOwner.size())
#define owner vm.startOwner.data()
#define xopAt vm.xopAt.data()
#define frameCap vm.frameCap

  size_t nframes = vm.frameCount;
  uint32_t serial = vm.nextSerial;
  uint32_t sp = vm.sp, fp = vm.fp, cur = vm.cur;
  uint64_t result = vm.result;
  [[maybe_unused]] int64_t budget = Limited ? static_cast<int64_t>(vm.budget) : 0;
  const XOp* pc = xops;
  const uint8_t* resumePc = vm.jumpPc;
  uint32_t callee = 0, words = 0, bnum = 0, argSp = 0;

#define SYNC_REGS()                                    \
  do {                                                 \
    vm.frameCount = nframes;                           \
    vm.nextSerial = serial;                            \
    vm.sp = sp;                                        \
    vm.fp = fp;                                        \
    vm.cur = cur;                                      \
    vm.result = result;                                \
    if constexpr (Limited) vm.budget = static_cast<uint64_t>(budget); \
  } while (0)
#define SYNC()                 \
  do {                         \
    SYNC_REGS();               \
    vm.ip = code + pc->at;     \
  } while (0)

  // Lockstep: the registers go to the check before every op, which may
  // hand back those of the original instructions (the same, when it passes).
#define LOCKSTEP_AT()                                \
  if constexpr (Lockstep) {                          \
    SYNC_REGS();                                     \
    lockstepAt(vm, pc, Limited);                     \
    sp = vm.sp;                                      \
    fp = vm.fp;                                      \
    cur = vm.cur;                                    \
    result = vm.result;                              \
    nframes = vm.frameCount;                         \
    serial = vm.nextSerial;                          \
    if constexpr (Limited) budget = static_cast<int64_t>(vm.budget); \
  }
#define JW(p, n) (Lockstep ? journalWrite(vm, (p), (n)) : (p))
#define DROP_LOCKSTEP() if constexpr (Lockstep) lockstepDrop(vm)

#if ZEL_XTHREADED
#define CASE(k) L_##k:
#define GO()                                                              \
  do {                                                                    \
    LOCKSTEP_AT()                                                         \
    if constexpr (Limited) {                                              \
      if ((budget -= pc->n) <= 0) [[unlikely]] { noteFallback(vm, kLimit, pc->at, cur); goto deopt; }                \
    }                                                                     \
    goto* (static_cast<const char*>(&&L_DEOPT) + pc->handler);           \
  } while (0)
#else
#define CASE(k) case XK_##k:
#define GO() goto dispatch
#endif
#define NEXT   \
  do {         \
    ++pc;      \
    GO();      \
  } while (0)
#define JUMP(t)            \
  do {                     \
    pc = xops + (t);       \
    GO();                  \
  } while (0)

  // Checks: each one that fails hands the op to the original instructions.
#define READABLE(a, n) if ((a) - kCodeBase > readSpan - (n)) [[unlikely]] goto deopt;
#define WRITABLE(a, n) if ((a) - rwLo > writeSpan - (n)) [[unlikely]] goto deopt;

#define W(a) getLe32(mem + (a))
#define F(off) getLe32(mem + (fp + static_cast<uint32_t>(off)))
#define SETF(off, v) putLe32(JW(mem + (fp + static_cast<uint32_t>(off)), 4), (v))
#define UA static_cast<uint32_t>(pc->a)
#define UB static_cast<uint32_t>(pc->b)
#define UC static_cast<uint32_t>(pc->c)

  // Loaded values by width, widened to a word; sizes in bytes.
#define VAL_I8(a) loadWord(mem + (a), Ld::I8)
#define VAL_U8(a) loadWord(mem + (a), Ld::U8)
#define VAL_I16(a) loadWord(mem + (a), Ld::I16)
#define VAL_U16(a) loadWord(mem + (a), Ld::U16)
#define VAL_W(a) loadWord(mem + (a), Ld::W)
#define SIZE_I8 1
#define SIZE_U8 1
#define SIZE_I16 2
#define SIZE_U16 2
#define SIZE_W 4
#define SIZE_D 8
#define PUT_8(a, v) storeWord(JW(mem + (a), stSize(St::B8)), St::B8, (v))
#define PUT_16(a, v) storeWord(JW(mem + (a), stSize(St::B16)), St::B16, (v))
#define PUT_W(a, v) putLe32(JW(mem + (a), 4), (v))
#define SIZE_8 1
#define SIZE_16 2
#define SIZE_ST_W 4

#define REL(R, x, y) relHolds(Rel::R, (x), (y))

#define DBLOP(expr)                          \
  do {                                       \
    double y = getLeDouble(mem + sp);        \
    double x = getLeDouble(mem + sp + 8);    \
    sp += 8;                                 \
    putLeDouble(JW(mem + sp, 8), (expr));           \
    NEXT;                                    \
  } while (0)
#define DBLCMP(expr)                         \
  do {                                       \
    double y = getLeDouble(mem + sp);        \
    double x = getLeDouble(mem + sp + 8);    \
    sp += 12;                                \
    putLe32(JW(mem + sp, 4), (expr) ? 1u : 0u);     \
    NEXT;                                    \
  } while (0)
#define PUSHW(v)               \
  do {                         \
    uint32_t v_ = (v);         \
    sp -= 4;                   \
    putLe32(JW(mem + sp, 4), v_);     \
    NEXT;                      \
  } while (0)

#if ZEL_XTHREADED
  static const void* const table[XK_COUNT] = {
#define ZEL_XLABEL(name) &&L_##name,
#define ZEL_XLABEL_W(P, S) &&L_##P##_##S,
#define ZEL_XF_EMIT(name) &&L_##name,
#define ZEL_XF_EMIT_W(P, S) &&L_##P##_##S,
      ZEL_XOPS_PLAIN(ZEL_XLABEL) ZEL_XOPS_WIDTHS(ZEL_XLABEL_W) ZEL_XOPS_FUSED
#undef ZEL_XLABEL
#undef ZEL_XLABEL_W
#undef ZEL_XF_EMIT
#undef ZEL_XF_EMIT_W
  };
#endif

#if ZEL_XTHREADED
  // Direct threading: each op names its handler (as a distance from the
  // first one), filled in on the first entry of this loop for the run.
  if (vm.xopHandlers != static_cast<const void*>(table)) [[unlikely]] {
    for (XOp& op : vm.xops)
      op.handler = static_cast<int32_t>(static_cast<const char*>(table[op.kind]) - static_cast<const char*>(&&L_DEOPT));
    vm.xopHandlers = table;
  }
#endif

  DROP_LOCKSTEP();
  if (const XOp* entry = vm.entryOp) {  // a callback whose room callFunction checked
    vm.entryOp = nullptr;
    pc = entry;
    GO();
  }
  // A callee entered from the host (or a longjmp back into this level)
  // whose frame lacks room for its slots or its stack runs on the original
  // instructions.
  if (top - fp < funcs[cur].reach || fp - (funcs[cur].frameBytes - 8) - stackLimit < funcs[cur].stackBytes)
      [[unlikely]] {
    noteFallback(vm, kNoRoom, static_cast<uint32_t>(resumePc - code), cur);
    vm.ip = resumePc;
    runOriginal(vm);
    return;
  }
  goto resume;

#if !ZEL_XTHREADED
dispatch:
  LOCKSTEP_AT()
  if constexpr (Limited) {
    if ((budget -= pc->n) <= 0) [[unlikely]] { noteFallback(vm, kLimit, pc->at, cur); goto deopt; }
  }
  switch (pc->kind) {
    default:
      goto deopt;
#endif

    CASE(DEOPT) goto deopt;
    CASE(FAULT) goto deopt;
    CASE(BADJUMP) {
      SYNC();
      vm.fault(kStatusJump, strFormat("jump to code offset %lld, which is not an instruction of this function",
                                      static_cast<long long>(int64_t(UA) - vm.modules[funcs[cur].module].codeIndex)));
    }
    CASE(NOP) NEXT;
    CASE(PUSHK) PUSHW(UA);
    CASE(PUSHK2) {
      sp -= 8;
      putLe32(JW(mem + sp, 4), UA);
      putLe32(JW(mem + sp + 4, 4), UB);
      NEXT;
    }
    CASE(FRAMEADDR) PUSHW(fp + UA);
    CASE(INCF) SETF(pc->a, F(pc->a) + UB); NEXT;
    CASE(LDINCF) {
      uint32_t old = F(pc->a);
      sp -= 4;
      putLe32(JW(mem + sp, 4), old);
      SETF(pc->a, old + UB);
      NEXT;
    }

    // ---- frame slots, module variables, loads and stores -----------------
#define LDF_WORD(S) CASE(LDF_##S) PUSHW(VAL_##S(fp + UA));
    LDF_WORD(I8) LDF_WORD(U8) LDF_WORD(I16) LDF_WORD(U16) LDF_WORD(W)
    CASE(LDF_D) {
      sp -= 8;
      std::memcpy(JW(mem + sp, 8), mem + (fp + UA), 8);
      NEXT;
    }
#define STF_WORD(S, PUT)               \
    CASE(STF_##S) {                    \
      PUT(fp + UA, W(sp));             \
      sp += 4;                         \
      NEXT;                            \
    }
    STF_WORD(8, PUT_8) STF_WORD(16, PUT_16) STF_WORD(W, PUT_W)
    CASE(STF_D) {
      std::memmove(JW(mem + (fp + UA), 8), mem + sp, 8);
      sp += 8;
      NEXT;
    }
#define LDG_WORD(S)                    \
    CASE(LDG_##S) {                    \
      uint32_t a_ = UA;                \
      READABLE(a_, SIZE_##S)           \
      PUSHW(VAL_##S(a_));              \
    }
    LDG_WORD(I8) LDG_WORD(U8) LDG_WORD(I16) LDG_WORD(U16) LDG_WORD(W)
    CASE(LDG_D) {
      uint32_t a_ = UA;
      READABLE(a_, 8)
      sp -= 8;
      std::memcpy(JW(mem + sp, 8), mem + a_, 8);
      NEXT;
    }
    // T = ld(T + disp), T = ld(T + F(x) * k): the address replaces the top.
#define LOAD_TOP(S, ADDR)              \
    {                                  \
      uint32_t a_ = (ADDR);            \
      READABLE(a_, SIZE_##S)           \
      putLe32(JW(mem + sp, 4), VAL_##S(a_));  \
      NEXT;                            \
    }
#define LOAD_TOP_D(ADDR)               \
    {                                  \
      uint32_t a_ = (ADDR);            \
      READABLE(a_, 8)                  \
      sp -= 4;                         \
      std::memcpy(JW(mem + sp, 8), mem + a_, 8); \
      NEXT;                            \
    }
#define LD_WORD(S) CASE(LD_##S) LOAD_TOP(S, W(sp) + UA)
    LD_WORD(I8) LD_WORD(U8) LD_WORD(I16) LD_WORD(U16) LD_WORD(W)
    CASE(LD_D) LOAD_TOP_D(W(sp) + UA)
    // v a -> : stores through an address on the stack (address on top).
#define STORE_AT(SIZE, PUT, ADDR, POP) \
    {                                  \
      uint32_t a_ = (ADDR);            \
      WRITABLE(a_, SIZE)               \
      PUT(a_, W(sp + POP - 4));        \
      sp += POP;                       \
      NEXT;                            \
    }
#define STORE_AT_D(ADDR, POP)          \
    {                                  \
      uint32_t a_ = (ADDR);            \
      WRITABLE(a_, 8)                  \
      std::memmove(JW(mem + a_, 8), mem + sp + POP - 8, 8); \
      sp += POP;                       \
      NEXT;                            \
    }
    CASE(ST_8) STORE_AT(1, PUT_8, W(sp), 8)
    CASE(ST_16) STORE_AT(2, PUT_16, W(sp), 8)
    CASE(ST_W) STORE_AT(4, PUT_W, W(sp), 8)
    CASE(ST_D) STORE_AT_D(W(sp), 12)
    // ---- stack handling and arithmetic --------------------------------------
    CASE(DROP) sp += 4; NEXT;
    CASE(DROP_D) sp += 8; NEXT;
    CASE(DUP) {
      PUSHW(W(sp));
    }
    CASE(DUP_D) {
      sp -= 8;
      std::memcpy(JW(mem + sp, 8), mem + sp + 8, 8);
      NEXT;
    }
    // x y -> x op y, and x -> x op K.
#define WORD_BINOP_CASES(P, name, faults, expr)          \
    CASE(name) {                                         \
      uint32_t y = W(sp), x = W(sp + 4);                 \
      if (faults && y == 0) [[unlikely]] goto deopt;     \
      sp += 4;                                           \
      putLe32(JW(mem + sp, 4), binop_##name(x, y));      \
      NEXT;                                              \
    }                                                    \
    CASE(K_##name) putLe32(JW(mem + sp, 4), binop_##name(W(sp), UA)); NEXT;
    ZEL_WORD_BINOPS(WORD_BINOP_CASES, )
#undef WORD_BINOP_CASES
    CASE(NOT) putLe32(JW(mem + sp, 4), W(sp) == 0); NEXT;
    CASE(NEG) putLe32(JW(mem + sp, 4), 0u - W(sp)); NEXT;
    CASE(ADDK) putLe32(JW(mem + sp, 4), W(sp) + UA); NEXT;
    CASE(MULK) putLe32(JW(mem + sp, 4), W(sp) * UA); NEXT;
    // x y -> x op y on doubles; K_: y the constant a:b; F_: y the slot at a.
#define DOUBLE_ARITH_CASES(P, name, expr)                                              \
    CASE(name) DBLOP(dbinop_##name(x, y));                                             \
    CASE(K_##name) {                                                                   \
      putLeDouble(JW(mem + sp, 8), dbinop_##name(getLeDouble(mem + sp), constDouble(pc))); \
      NEXT;                                                                            \
    }                                                                                  \
    CASE(F_##name) {                                                                   \
      putLeDouble(JW(mem + sp, 8), dbinop_##name(getLeDouble(mem + sp), getLeDouble(mem + (fp + UA)))); \
      NEXT;                                                                            \
    }
#define DOUBLE_COMPARE_CASES(P, name, expr)                                            \
    CASE(name) DBLCMP(dbinop_##name(x, y));                                            \
    CASE(K_##name) {                                                                   \
      uint32_t r_ = dbinop_##name(getLeDouble(mem + sp), constDouble(pc));             \
      sp += 4;                                                                         \
      putLe32(JW(mem + sp, 4), r_);                                                    \
      NEXT;                                                                            \
    }                                                                                  \
    CASE(F_##name) {                                                                   \
      uint32_t r_ = dbinop_##name(getLeDouble(mem + sp), getLeDouble(mem + (fp + UA))); \
      sp += 4;                                                                         \
      putLe32(JW(mem + sp, 4), r_);                                                    \
      NEXT;                                                                            \
    }
    ZEL_DOUBLE_ARITH(DOUBLE_ARITH_CASES, )
    ZEL_DOUBLE_COMPARE(DOUBLE_COMPARE_CASES, )
#undef DOUBLE_ARITH_CASES
#undef DOUBLE_COMPARE_CASES
    CASE(NEG_D) putLeDouble(JW(mem + sp, 8), -getLeDouble(mem + sp)); NEXT;
    CASE(CVT_WW) putLe32(JW(mem + sp, 4), cvtWordWord(W(sp), pc->a, pc->b)); NEXT;
    CASE(CVT_WD) {
      double d = cvtWordDouble(W(sp), pc->a);
      sp -= 4;
      putLeDouble(JW(mem + sp, 8), d);
      NEXT;
    }
    CASE(CVT_LD) {
      double d = cvtWordDouble(W(sp), TY_LONG);
      sp -= 4;
      putLeDouble(JW(mem + sp, 8), d);
      NEXT;
    }
    CASE(CVT_DL) {
      uint32_t w = cvtDoubleWord(getLeDouble(mem + sp), TY_LONG);
      sp += 4;
      putLe32(JW(mem + sp, 4), w);
      NEXT;
    }
    CASE(CVT_DW) {
      uint32_t w = cvtDoubleWord(getLeDouble(mem + sp), pc->a);
      sp += 4;
      putLe32(JW(mem + sp, 4), w);
      NEXT;
    }

    // ---- blocks, bit fields, host variables ------------------------------------
    CASE(LDBLK) {
      uint32_t size = UA, n = blockBytes(size), a_ = W(sp);
      READABLE(a_, size)
      sp = sp + 4 - n;
      std::memmove(JW(mem + sp, size), mem + a_, size);
      std::memset(JW(mem + sp + size, n - size), 0, n - size);
      NEXT;
    }
    CASE(STBLK) {
      uint32_t size = UA, a_ = W(sp);
      WRITABLE(a_, size)
      std::memmove(JW(mem + a_, size), mem + sp + 4, size);
      sp += 4 + blockBytes(size);
      NEXT;
    }
    CASE(DUPBLK) {
      uint32_t n = blockBytes(UA);
      sp -= n;
      std::memmove(JW(mem + sp, n), mem + sp + n, n);
      NEXT;
    }
    CASE(STBF32) {
      uint32_t a_ = W(sp);
      WRITABLE(a_, 4)
      putLe32(JW(mem + a_, 4), bitFieldMerge(W(a_), W(sp + 4), W(sp + 8)));
      sp += 12;
      NEXT;
    }
    CASE(STBF16) {
      uint32_t a_ = W(sp);
      WRITABLE(a_, 2)
      storeWord(JW(mem + a_, stSize(St::B16)), St::B16, bitFieldMerge(getLe16(mem + a_), W(sp + 4), W(sp + 8)));
      sp += 12;
      NEXT;
    }
    CASE(HOSTVAR) {
      // The one definition of these instructions (stubs.cpp), with the
      // registers as the original loop would hold them.
      SYNC();
      sp = hostVariableInstruction(vm);
      NEXT;
    }

    // ---- control flow -----------------------------------------------------------
    CASE(JMP) JUMP(pc->a);
    CASE(JNZ) {
      uint32_t n = W(sp);
      sp += 4;
      if (n != 0) JUMP(pc->a);
      NEXT;
    }
    CASE(JZ) {
      uint32_t n = W(sp);
      sp += 4;
      if (n == 0) JUMP(pc->a);
      NEXT;
    }
    // Entering the loop test's op without a dispatch: what a dispatch
    // would do first (the lockstep check goes through one).
#define LOOP_TEST_ENTRY()                                                                       \
  if constexpr (Lockstep) GO();                                                                 \
  if constexpr (Limited) {                                                                      \
    if ((budget -= pc->n) <= 0) [[unlikely]] { noteFallback(vm, kLimit, pc->at, cur); goto deopt; } \
  }
// incf; jmp into the test of op c, whose right operand is Y.
#define INCF_JOIN(K, R, Y)                             \
    CASE(K) {                                          \
      SETF(pc->a, F(pc->a) + UB);                      \
      pc = xops + pc->c;                               \
      LOOP_TEST_ENTRY();                               \
      if (REL(R, F(pc->a), Y)) JUMP(pc->c);            \
      NEXT;                                            \
    }
#define J_COND(R)                      \
    CASE(J_##R) {                      \
      uint32_t y = W(sp), x = W(sp + 4); \
      sp += 8;                         \
      if (REL(R, x, y)) JUMP(pc->a);  \
      NEXT;                            \
    }                                  \
    INCF_JOIN(INCF_F_F_J_##R, R, F(pc->b)) \
    INCF_JOIN(INCF_F_K_J_##R, R, UB)
    J_COND(NE) J_COND(EQ) J_COND(GT) J_COND(GE) J_COND(LT) J_COND(LE)
    J_COND(GTU) J_COND(GEU) J_COND(LTU) J_COND(LEU)
    // Each form is its own handler, so where the value lies and the kind
    // of table are known at compile time.
#define SWITCH_OP(IN_SLOT, DENSE)                                                           \
    {                                                                                      \
      /* The value: on the stack, or in a slot (it would be pushed and */                  \
      /* popped: the stack is the same either way). */                                     \
      int32_t n = static_cast<int32_t>(IN_SLOT ? F(pc->c) : W(sp));                         \
      uint32_t table = UA, base = UB;                                                      \
      READABLE(table, DENSE ? kDenseHeaderSize : kSparseHeaderSize)                        \
      uint32_t off = getLe16(mem + table + kSwitchDefaultAt);                              \
      if (DENSE) {                                                                         \
        int32_t lo = static_cast<int32_t>(W(table + kSwitchMinAt));                        \
        int32_t hi = static_cast<int32_t>(W(table + kSwitchMaxAt));                        \
        if (n >= lo && n <= hi) {                                                          \
          uint32_t at = table + kDenseEntriesAt + kSwitchOffsetSize * static_cast<uint32_t>(int64_t(n) - lo); \
          READABLE(at, kSwitchOffsetSize)                                                  \
          off = getLe16(mem + at);                                                         \
        }                                                                                  \
      } else {                                                                             \
        uint32_t count = getLe16(mem + table + kSparseCountAt), first = 0, last = count;   \
        uint32_t offsets = table + kSparseValuesAt + kSparseValueSize * count;             \
        while (first < last) {                                                             \
          uint32_t mid = first + (last - first) / 2;                                       \
          uint32_t at = table + kSparseValuesAt + kSparseValueSize * mid;                  \
          READABLE(at, kSparseValueSize)                                                   \
          int32_t v = static_cast<int32_t>(W(at));                                         \
          if (v == n) {                                                                    \
            at = offsets + kSwitchOffsetSize * mid;                                        \
            READABLE(at, kSwitchOffsetSize)                                                \
            off = getLe16(mem + at);                                                       \
            break;                                                                         \
          }                                                                                \
          if (v < n) first = mid + 1;                                                      \
          else last = mid;                                                                 \
        }                                                                                  \
      }                                                                                    \
      /* A target that is no op start, or one where the stack is not as the */            \
      /* switch leaves it (a table the program rewrote), runs as written. */               \
      uint32_t t = base + off;                                                             \
      if (t >= codeSize || owner[t] != cur + 1) goto deopt;                                \
      uint32_t x = xopAt[t];                                                               \
      if (x == 0 || xops[x - 1].depth != pc->depth - (IN_SLOT ? 0 : 1)) goto deopt;       \
      if (!IN_SLOT) sp += 4;                                                               \
      JUMP(x - 1);                                                                         \
    }
    CASE(SWITCH_DENSE) SWITCH_OP(false, true)
    CASE(SWITCH_SPARSE) SWITCH_OP(false, false)

    // ---- calls and returns ----------------------------------------------------------
    CASE(CALL) {
      callee = UA;  // a function of the program (the translation made sure)
      words = UB;
      argSp = sp;
      goto enter;
    }
    CASE(CALLI) {
      uint32_t f = W(sp);
      words = UA;
      argSp = sp + 4;
      int64_t idx = functionAt(vm, f);
      if (idx >= 0) {
        callee = static_cast<uint32_t>(idx);
        goto enter;
      }
      if (f - kBuiltinBase < kBuiltinSpan) {
        bnum = f - kBuiltinBase;
        goto builtin;
      }
      goto deopt;
    }
    CASE(CALLB) {
      bnum = UA;
      words = UB;
      argSp = sp;
      goto builtin;
    }
    CASE(RESULT_W) PUSHW(static_cast<uint32_t>(result));
    CASE(RESULT_I8) PUSHW(resultWord(result, Ld::I8));
    CASE(RESULT_U8) PUSHW(resultWord(result, Ld::U8));
    CASE(RESULT_I16) PUSHW(resultWord(result, Ld::I16));
    CASE(RESULT_U16) PUSHW(resultWord(result, Ld::U16));
    CASE(RESULT_D) {
      sp -= 8;
      putLe64(JW(mem + sp, 8), result);
      NEXT;
    }
    CASE(RET_W) result = W(sp); goto leave;
    CASE(RET_I8) result = loadWord(mem + sp, Ld::I8); goto leave;
    CASE(RET_U8) result = loadWord(mem + sp, Ld::U8); goto leave;
    CASE(RET_I16) result = loadWord(mem + sp, Ld::I16); goto leave;
    CASE(RET_U16) result = loadWord(mem + sp, Ld::U16); goto leave;
    CASE(RET_D) result = getLe64(mem + sp); goto leave;
    CASE(RET) result = 0; goto leave;

    // ---- the fused ops (fusions.h) ----------------------------------------------
    // Width-generic parts of their bodies: kW, kSt, kR are the op's width
    // or relation, known at compile time.
#define PUSH_VALUE_AT(A)                                 \
    {                                                    \
      if constexpr (kW == Ld::D) {                       \
        sp -= 8;                                         \
        std::memcpy(JW(mem + sp, 8), mem + (A), 8);      \
      } else {                                           \
        uint32_t v_ = loadWord(mem + (A), kW);           \
        sp -= 4;                                         \
        putLe32(JW(mem + sp, 4), v_);                    \
      }                                                  \
      NEXT;                                              \
    }
#define PUSH_LOADED(ADDR)                                \
    {                                                    \
      uint32_t la_ = (ADDR);                             \
      READABLE(la_, ldSize(kW))                          \
      PUSH_VALUE_AT(la_)                                 \
    }
    // POP: bytes of address operands taken off before the value replaces
    // the top.
#define TOP_LOADED(ADDR, POP)                            \
    {                                                    \
      uint32_t la_ = (ADDR);                             \
      READABLE(la_, ldSize(kW))                          \
      sp += (POP);                                       \
      if constexpr (kW == Ld::D) {                       \
        sp -= 4;                                         \
        std::memcpy(JW(mem + sp, 8), mem + la_, 8);      \
      } else {                                           \
        putLe32(JW(mem + sp, 4), loadWord(mem + la_, kW)); \
      }                                                  \
      NEXT;                                              \
    }
    // v [ADDRBYTES of address operands] -> : st(ADDR, v)
#define STORE_TO(ADDR, ADDRBYTES)                                                  \
    {                                                                              \
      uint32_t sa_ = (ADDR);                                                       \
      WRITABLE(sa_, stSize(kSt))                                                   \
      if constexpr (kSt == St::D) {                                                \
        std::memmove(JW(mem + sa_, 8), mem + sp + (ADDRBYTES), 8);                 \
        sp += (ADDRBYTES) + 8;                                                     \
      } else {                                                                     \
        storeWord(JW(mem + sa_, stSize(kSt)), kSt, W(sp + (ADDRBYTES)));           \
        sp += (ADDRBYTES) + 4;                                                     \
      }                                                                            \
      NEXT;                                                                        \
    }
#define FUSED_ONE(N, parts, ops, guard, body) CASE(N) { ZEL_UNPAREN body }
#define FUSED_W(N, S, DECL, body) CASE(N##_##S) { [[maybe_unused]] constexpr DECL; ZEL_UNPAREN body }
#define FUSED_LOADS(N, parts, ops, guard, body)                                           \
    FUSED_W(N, I8, Ld kW = Ld::I8, body) FUSED_W(N, U8, Ld kW = Ld::U8, body)               \
    FUSED_W(N, I16, Ld kW = Ld::I16, body) FUSED_W(N, U16, Ld kW = Ld::U16, body)           \
    FUSED_W(N, W, Ld kW = Ld::W, body) FUSED_W(N, D, Ld kW = Ld::D, body)
#define FUSED_STORES(N, parts, ops, guard, body)                                          \
    FUSED_W(N, 8, St kSt = St::B8, body) FUSED_W(N, 16, St kSt = St::B16, body)             \
    FUSED_W(N, W, St kSt = St::W, body) FUSED_W(N, D, St kSt = St::D, body)
#define FUSED_CONDS(N, parts, ops, guard, body)                                           \
    FUSED_W(N, NE, Rel kR = Rel::NE, body) FUSED_W(N, EQ, Rel kR = Rel::EQ, body)           \
    FUSED_W(N, GT, Rel kR = Rel::GT, body) FUSED_W(N, GE, Rel kR = Rel::GE, body)           \
    FUSED_W(N, LT, Rel kR = Rel::LT, body) FUSED_W(N, LE, Rel kR = Rel::LE, body)           \
    FUSED_W(N, GTU, Rel kR = Rel::GTU, body) FUSED_W(N, GEU, Rel kR = Rel::GEU, body)       \
    FUSED_W(N, LTU, Rel kR = Rel::LTU, body) FUSED_W(N, LEU, Rel kR = Rel::LEU, body)
#define FUSED_TABLE(WHICH)
    ZEL_FUSIONS(FUSED_ONE, FUSED_LOADS, FUSED_STORES, FUSED_CONDS, FUSED_TABLE)
#undef SWITCH_OP
#if !ZEL_XTHREADED
  }
#endif

enter: {
  // argSp: the stack pointer with the arguments on top (a calli's function
  // address already taken off); nothing is changed before the checks pass.
  // One check of the room below the arguments for the frame and the
  // callee's stack, and one of the room above them for the arguments and
  // the slots the callee names: a callee without that room runs as
  // written, from the call.
  const Function& f = funcs[callee];
  if (argSp - stackLimit < f.entryRoom || nframes == frameCap || top - argSp < std::max(4 * words, f.reachAbove))
      [[unlikely]]
    goto deopt;
  const uint8_t* ret = code + pc[1].at;
  frames[nframes++] = Frame{ret, pc + 1, fp, argSp + 4 * words, cur, serial++};
  uint32_t newFp = argSp - 8;
  putLe32(JW(mem + newFp, 4), fp);  // copies for a reader of the stack
  putLe32(JW(mem + newFp + 4, 4), kCodeBase + pc[1].at);
  uint32_t locals = f.frameBytes - 8;
  if (locals <= 32) {  // the usual few locals without a call of memset
    for (uint32_t i = 4; i <= locals; i += 4) putLe32(JW(mem + newFp - i, 4), 0);
  } else {
    std::memset(JW(mem + newFp - locals, locals), 0, locals);
  }
  fp = newFp;
  sp = newFp - locals;
  cur = callee;
  pc = xops + f.firstOp;
  GO();
}

leave: {
  const Frame& f = frames[--nframes];
  sp = f.sp;
  fp = f.fp;
  cur = f.func;
  if (f.retOp) {
    pc = f.retOp;
    GO();
  }
  if (!f.retPc) {
    DROP_LOCKSTEP();
    SYNC();
    return;
  }
  resumePc = f.retPc;
  goto resume;
}

builtin: {
  if (top - argSp < 4 * words) [[unlikely]] goto deopt;
  DROP_LOCKSTEP();
  sp = argSp;
  SYNC();
  BuiltinFn fn = bnum < vm.builtinCount ? vm.builtins[bnum] : nullptr;
  if (!fn) unavailable(vm, bnum);
  vm.jumped = false;
  vm.jumpPc = code + pc[1].at;
  vm.inBuiltin = vm.builtinNames[bnum];
  fn(vm, sp, words);
  vm.inBuiltin = nullptr;
  if constexpr (Limited) budget = static_cast<int64_t>(vm.budget);
  result = vm.result;
  nframes = vm.frameCount;
  serial = vm.nextSerial;
  if (vm.jumped) {  // longjmp to a setjmp of this run level
    sp = vm.sp;
    fp = vm.fp;
    cur = vm.cur;
    resumePc = vm.jumpPc;
    goto resume;
  }
  sp += 4 * words;
  NEXT;
}

resume: {
  // Continues at an original instruction: its op, or the original
  // instructions when no op starts there.
  uint32_t t = static_cast<uint32_t>(resumePc - code);
  uint32_t x = t <= codeSize ? xopAt[t] : 0;
  if (x == 0) [[unlikely]] {
    noteFallback(vm, "a return to no op's start", t, cur);
    DROP_LOCKSTEP();
    SYNC_REGS();
    vm.ip = vm.jumpPc = resumePc;
    runOriginal(vm);
    return;
  }
  pc = xops + (x - 1);
  GO();
}

deopt: {
  // The op has changed nothing: run it, and the rest of this run level, on
  // the original instructions.
  if (pc->kind != XK_DEOPT) noteFallback(vm, pc->kind == XK_FAULT ? "an instruction that faults here" : "an op's check", pc->at, cur);
  if constexpr (Limited) budget += pc->n;
  SYNC();
  if constexpr (Lockstep) lockstepHandover(vm);
  vm.jumpPc = code + pc->at;
  runOriginal(vm);
  return;
}
#undef codeSize
#undef owner
#undef xopAt
#undef frameCap
}

}  // namespace

void runTranslated(Vm& vm) {
  bool counted = vm.budget != UINT64_MAX && vm.budget < kCountedLimit;
  if (vm.opt.lockstep) {
    if (!vm.lockstep) vm.lockstep = std::make_shared<LockstepState>();
    if (counted) runLoop<true, true>(vm);
    else runLoop<false, true>(vm);
  } else if (counted) {
    runLoop<true, false>(vm);
  } else {
    runLoop<false, false>(vm);
  }
}

}  // namespace zelrun
