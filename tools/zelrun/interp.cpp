// The loop over the original instructions.
//
// zelrun runs a program on one of two paths:
//
//   - the translated path (translate.cpp, fastloop.cpp): the code as decoded
//     once at load time, with fused sequences, used when no tool observes
//     the run;
//   - the observed path, here: runLoop runs the instructions of the module as
//     written, one by one.  The tools use it for the whole run, and the
//     translated path falls back to it (runOriginal, stepOriginal) wherever
//     an instruction must be run exactly as written: a fault, an instruction
//     limit reached inside a fused sequence, a rare instruction, a function
//     whose stack the translation cannot vouch for.
//     RunOptions::originalPath (ZELRUN_OBSERVED in the environment) runs a
//     whole run on it.
//
// The observed path's hook.  With tools on the run (vm.observers, the
// tools of observer.h: --trace, the profiler, coverage, the checked heap,
// the debugger), runLoop<LoopMode::Observed> writes its registers back
// (SYNC) and calls
//
//     observeInstruction(vm)
//
// before every instruction, with vm.ip at its first byte.  Calls and
// returns are instructions like the others; the observer derives them from
// the frame records vm.frames[0, frameCount) and their serial numbers.  A
// tool that needs more than this hook should extend observer.h, so the
// translated path stays untouched.
//
// The registers live in locals of runLoop and are written back to the Vm
// (SYNC) only where something outside the loop needs them: a builtin call, a
// fault, the end of a run level.  The loop allocates nothing per instruction
// and makes no indirect calls except to builtins.
//
// Operands are read from the executable copy of the code without checks:
// the loader verified every instruction's length and replaced each one that
// is unknown or runs past its function by opcode 0, and the copy is padded,
// so decoding never leaves the buffer.  Fall-through from the last
// instruction of a function lands on the next record's header, whose bytes
// are 0 in the executable copy.
#include <cmath>
#include <cstdlib>

#include "isa/builtinnum.h"
#include "isa/opcodes.h"
#include "isa/format.h"
#include "support/strfmt.h"
#include "tools/zelrun/interp.h"
#include "tools/zelrun/lockstep.h"
#include "tools/zelrun/observer.h"
#include "tools/zelrun/stubs.h"
#include "tools/zelrun/vm.h"

// GCC and Clang jump from handler to handler through a table of label
// addresses; other compilers use the switch.
#if defined(__GNUC__) && !defined(ZEL_NO_THREADED_DISPATCH)
#define ZEL_THREADED 1
#else
#define ZEL_THREADED 0
#endif


namespace zelrun {

namespace {

constexpr int kMaxRunDepth = 64;  // callbacks nested in builtins (qsort, bsearch)

inline int32_t rdS8(const uint8_t* p) { return static_cast<int8_t>(p[0]); }
inline int32_t rdS16(const uint8_t* p) { return static_cast<int16_t>(getLe16(p)); }
inline uint32_t rdU16(const uint8_t* p) { return getLe16(p); }
inline uint32_t rdW32(const uint8_t* p) { return getLe32(p); }

[[noreturn]] void stackFault(Vm& vm, uint32_t sp) {
  vm.fault(kStatusStack, sp < vm.stackLimit ? "stack overflow" : "stack underflow (more values popped than pushed)");
}

[[noreturn]] void badJump(Vm& vm, uint32_t target) {
  const Module& m = vm.modules[vm.funcs[vm.cur].module];
  vm.fault(kStatusJump, strFormat("jump to code offset %lld, which is not an instruction of this function",
                                  static_cast<long long>(int64_t(target) - m.codeIndex)));
}

[[noreturn]] void badOpcode(Vm& vm) {
  uint32_t at = static_cast<uint32_t>(vm.ip - vm.exec.data());
  // Past the last function, ip is in the padding after the code.
  if (at >= vm.startOwner.size() || vm.startOwner[at] != vm.cur + 1) vm.fault(kStatusOpcode, "execution ran past the end of the function");
  uint8_t op = vm.mem[kCodeBase + at];
  if (opInfo(op)) vm.fault(kStatusOpcode, strFormat("instruction %u runs past the end of the function", op));
  vm.fault(kStatusOpcode, strFormat("unknown instruction %u", op));
}

[[noreturn]] void badCall(Vm& vm, uint32_t addr) {
  vm.fault(kStatusJump, strFormat("call of address 0x%08X, which is not a function", addr));
}

[[noreturn]] void nativeCall(Vm& vm, uint32_t addr) {
  uint32_t i = addr - kNativeBase;
  if (i < vm.nativeNames.size())
    vm.fault(kStatusUnavailable, strFormat("native code %s cannot be called outside the host",
                                           vm.nativeNames[i].c_str()));
  vm.fault(kStatusUnavailable, strFormat("native code at address 0x%08X cannot be called outside the host", addr));
}

[[noreturn]] void divideByZero(Vm& vm) { vm.fault(kStatusDivide, "division by zero"); }

[[noreturn]] void limitReached(Vm& vm) {
  vm.fault(kStatusLimit, strFormat("instruction limit of %llu reached",
                                   static_cast<unsigned long long>(vm.opt.instructionLimit)));
}

// Pushes the frame of function idx called with `words` argument words at sp
// (stackLimit <= sp <= top always holds).  Returns false when the frame does
// not fit the stack.
inline bool enterFrame(Vm& vm, uint32_t idx, uint32_t words, const uint8_t* retPc, uint32_t& sp,
                       uint32_t& fp, uint32_t& cur) {
  const Function& f = vm.funcs[idx];
  if (sp - vm.stackLimit < f.frameBytes || vm.frameCount == vm.frameCap || vm.top - sp < 4 * words)
    return false;
  vm.frames[vm.frameCount++] = Frame{retPc, nullptr, fp, sp + 4 * words, cur, vm.nextSerial++};
  uint32_t newFp = sp - 8;
  // Copies for a reader of the stack; the host's frame record is what counts.
  putLe32(vm.mem + newFp, fp);
  putLe32(vm.mem + newFp + 4, retPc ? kCodeBase + static_cast<uint32_t>(retPc - vm.exec.data()) : 0);
  uint32_t locals = f.frameBytes - 8;
  if (locals) std::memset(vm.mem + newFp - locals, 0, locals);
  fp = newFp;
  sp = newFp - locals;
  cur = idx;
  return true;
}


enum class LoopMode { Plain, Observed, Step, Lockstep };

// Observed: the observed path of observer.h, which hands every instruction
// to the tools watching the run.  Step runs one instruction and returns with
// vm.jumpPc at the next one; Lockstep does the same and journals every
// write to memory (lockstep.h).
template <LoopMode Mode>
void runLoop(Vm& vm) {
  constexpr bool Observed = Mode == LoopMode::Observed;
  constexpr bool Stepping = Mode == LoopMode::Step || Mode == LoopMode::Lockstep;
#define JW(p, n) (Mode == LoopMode::Lockstep ? journalWrite(vm, (p), (n)) : (p))
  [[maybe_unused]] bool stepped = false;
  uint8_t* const mem = vm.mem;
  const uint8_t* const code = vm.exec.data();
  const uint32_t* const owner = vm.startOwner.data();
  const uint32_t codeSize = static_cast<uint32_t>(vm.startOwner.size());
  const uint32_t rwLo = vm.rwLo, top = vm.top;
  const uint32_t readSpan = top - kCodeBase, writeSpan = top - rwLo;
  const uint32_t stackLimit = vm.stackLimit;

  const uint8_t* pc = vm.jumpPc;
  const uint8_t* ip = pc;
  uint32_t sp = vm.sp, fp = vm.fp, cur = vm.cur;
  uint64_t result = vm.result;
  uint64_t budget = vm.budget;
  // Locals, so that stores into VM memory (bytes, which may alias anything)
  // do not force the compiler to reload them.
  const Function* const funcs = vm.funcs.data();
  const uint32_t funcCount = static_cast<uint32_t>(vm.funcs.size());
  Frame* const frames = vm.frames.get();
  const size_t frameCap = vm.frameCap;
  size_t nframes = vm.frameCount;
  uint32_t serial = vm.nextSerial;

#define SYNC()              \
  do {                      \
    vm.frameCount = nframes; \
    vm.nextSerial = serial; \
    vm.ip = ip;         \
    vm.sp = sp;         \
    vm.fp = fp;         \
    vm.cur = cur;       \
    vm.result = result; \
    vm.budget = budget; \
  } while (0)
  // The stack pointer always stays within [stackLimit, top]: NEED checks
  // that n bytes can be popped, GROW makes room for n more.
#define STACK_HAS(n) \
  if (top - sp < (n)) [[unlikely]] { SYNC(); stackFault(vm, sp); }
#define GROW(n)                                                  \
  sp -= (n);                                                     \
  if (sp < stackLimit) [[unlikely]] { SYNC(); stackFault(vm, sp); }
#define PUSH(v)                    \
  do {                             \
    uint32_t v_ = (v);             \
    GROW(4)                        \
    putLe32(JW(mem + sp, 4), v_);       \
  } while (0)
#define PUSH64(v)                  \
  do {                             \
    uint64_t v_ = (v);             \
    GROW(8)                        \
    putLe64(JW(mem + sp, 8), v_);       \
  } while (0)
#define CHECK_READ(a, n) \
  if ((a) - kCodeBase > readSpan - (n)) [[unlikely]] { SYNC(); vm.memFault((a), (n), false); }
#define CHECK_WRITE(a, n) \
  if ((a) - rwLo > writeSpan - (n)) [[unlikely]] { SYNC(); vm.memFault((a), (n), true); }
#define JUMP_TO(t)                                              \
  do {                                                          \
    uint32_t t_ = (t);                                          \
    if (t_ >= codeSize || owner[t_] != cur + 1) [[unlikely]] {  \
      SYNC();                                                   \
      badJump(vm, t_);                                          \
    }                                                           \
    pc = code + t_;                                             \
  } while (0)
#define BRANCH_IF(cond)                                                   \
  do {                                                                    \
    int32_t d_ = rdS16(pc);                                               \
    pc += 2;                                                              \
    if (cond) JUMP_TO(static_cast<uint32_t>(pc - code) + static_cast<uint32_t>(d_)); \
  } while (0)

#define CMP_BRANCH(cond)                     \
  do {                                       \
    STACK_HAS(8)                             \
    uint32_t y = getLe32(mem + sp);        \
    uint32_t x = getLe32(mem + sp + 4);    \
    (void)x;                                 \
    (void)y;                                 \
    sp += 8;                                 \
    BRANCH_IF(cond);                         \
  } while (0)
  // Double operation: y (8 bytes) on top, x below.
#define DBLOP(expr)                                      \
  do {                                                   \
    STACK_HAS(16)                                        \
    double y = getLeDouble(mem + sp);                  \
    double x = getLeDouble(mem + sp + 8);              \
    sp += 8;                                             \
    putLeDouble(JW(mem + sp, 8), (expr));                     \
  } while (0)
#define DBLCMP(expr)                                     \
  do {                                                   \
    STACK_HAS(16)                                        \
    double y = getLeDouble(mem + sp);                  \
    double x = getLeDouble(mem + sp + 8);              \
    sp += 12;                                            \
    putLe32(JW(mem + sp, 4), (expr) ? 1u : 0u);               \
  } while (0)
  // Load of n bytes from address a, widened by `conv`, pushed as a word.
#define LOAD_WORD(a, n, conv)                            \
  do {                                                   \
    uint32_t a_ = (a);                                   \
    CHECK_READ(a_, n)                                    \
    PUSH(conv);                                          \
  } while (0)
#define AT8S loadWord(mem + a_, Ld::I8)
#define AT8U loadWord(mem + a_, Ld::U8)
#define AT16S loadWord(mem + a_, Ld::I16)
#define AT16U loadWord(mem + a_, Ld::U16)
#define AT32 (getLe32(mem + a_))
#define LOAD_DBL(a)                                      \
  do {                                                   \
    uint32_t a_ = (a);                                   \
    CHECK_READ(a_, 8)                                    \
    PUSH64(getLe64(mem + a_));                         \
  } while (0)
  // Load through the address on top of the stack (plus an offset).
#define LOAD_IND(off, n, conv)                           \
  do {                                                   \
    STACK_HAS(4)                                         \
    uint32_t a_ = getLe32(mem + sp) + (off);           \
    CHECK_READ(a_, n)                                    \
    putLe32(JW(mem + sp, 4), conv);                           \
  } while (0)
#define LOAD_IND_DBL(off)                                \
  do {                                                   \
    STACK_HAS(4)                                         \
    uint32_t a_ = getLe32(mem + sp) + (off);           \
    CHECK_READ(a_, 8)                                    \
    GROW(4)                                              \
    putLe64(JW(mem + sp, 8), getLe64(mem + a_));            \
  } while (0)
  // Store of the word below the address on top of the stack.
#define STORE_IND(n, put)                                \
  do {                                                   \
    STACK_HAS(8)                                         \
    uint32_t a_ = getLe32(mem + sp);                   \
    uint32_t v_ = getLe32(mem + sp + 4);               \
    CHECK_WRITE(a_, n)                                   \
    put;                                                 \
    sp += 8;                                             \
  } while (0)
  // Frame slot access.
#define FRAME_LOAD(off, n, conv)                         \
  LOAD_WORD(fp + static_cast<uint32_t>(off), n, conv)
#define FRAME_STORE(off, n, put)                         \
  do {                                                   \
    uint32_t a_ = fp + static_cast<uint32_t>(off);       \
    CHECK_WRITE(a_, n)                                   \
    STACK_HAS(4)                                         \
    uint32_t v_ = getLe32(mem + sp);                   \
    put;                                                 \
    sp += 4;                                             \
  } while (0)
#define FRAME_STORE_DBL(off)                             \
  do {                                                   \
    uint32_t a_ = fp + static_cast<uint32_t>(off);       \
    CHECK_WRITE(a_, 8)                                   \
    STACK_HAS(8)                                         \
    std::memmove(JW(mem + a_, 8), mem + sp, 8);                 \
    sp += 8;                                             \
  } while (0)
#define PUT8 storeWord(JW(mem + a_, stSize(St::B8)), St::B8, v_)
#define PUT16 storeWord(JW(mem + a_, stSize(St::B16)), St::B16, v_)
#define PUT32 (putLe32(JW(mem + a_, 4), v_))

#if ZEL_THREADED
#define CASE(op) \
  case op:       \
  L_##op:
#define DEFAULT_CASE \
  default:           \
  L_bad:
#define NEXT                                 \
  {                                          \
    ip = pc;                                 \
    if constexpr (Stepping) {  \
      if (stepped) {                         \
        SYNC();                              \
        vm.jumpPc = pc;                      \
        return;                              \
      }                                      \
      stepped = true;                        \
    }                                        \
    if (--budget == 0) [[unlikely]] {        \
      SYNC();                                \
      limitReached(vm);                      \
    }                                        \
    if constexpr (Observed) { SYNC(); observeInstruction(vm); } \
    goto* dispatch[*pc++];                   \
  }
#else
#define CASE(op) case op:
#define DEFAULT_CASE default:
#define NEXT continue
#endif
  // (The portable switch form has no Step mode of its own: the loop below
  // returns after one instruction when stepping.)

  uint32_t callee = 0, words = 0, bnum = 0;
#if ZEL_THREADED
  // Threaded dispatch: every handler jumps straight to the next one.  The
  // table is filled on the first entry only (label addresses are constants
  // of this instantiation).
  static const void* dispatch[256];
  static bool dispatchReady = false;
  if (!dispatchReady) [[unlikely]] {
    for (const void*& t : dispatch) t = &&L_bad;
    // Every instruction of the set has a handler, so a missing one fails to
    // compile here.
#define SET_LABEL(name, ...) dispatch[OP_##name] = &&L_OP_##name;
    ZEL_INSTRUCTIONS(SET_LABEL)
#undef SET_LABEL
    dispatchReady = true;
  }
  NEXT;
#endif
  for (;;) {
    if constexpr (Stepping) {
      if (stepped) {
        SYNC();
        vm.jumpPc = pc;
        return;
      }
      stepped = true;
    }
    ip = pc;
    if (--budget == 0) [[unlikely]] {
      SYNC();
      limitReached(vm);
    }
    if constexpr (Observed) {
      SYNC();
      observeInstruction(vm);
    }
    switch (*pc++) {
      // ---- constants and addresses ------------------------------------
      CASE(OP_PUSH_S8) PUSH(static_cast<uint32_t>(rdS8(pc))); pc += 1; NEXT;
      CASE(OP_PUSH_U8) PUSH(pc[0]); pc += 1; NEXT;
      CASE(OP_PUSH_S16) PUSH(static_cast<uint32_t>(rdS16(pc))); pc += 2; NEXT;
      CASE(OP_PUSH_U16) PUSH(rdU16(pc)); pc += 2; NEXT;
      CASE(OP_PUSH_W32) PUSH(rdW32(pc)); pc += 4; NEXT;
      CASE(OP_PUSH_STR) {
        uint32_t n = rdU16(pc);
        PUSH(kCodeBase + static_cast<uint32_t>(pc + 2 - code));
        pc += 2 + n;
        NEXT;
      }
      CASE(OP_PUSH_ZERO) PUSH(0); NEXT;
      CASE(OP_PUSH_DBL) PUSH64(getLe64(pc)); pc += 8; NEXT;
      CASE(OP_FRAMEADDR_S16) PUSH(fp + static_cast<uint32_t>(rdS16(pc))); pc += 2; NEXT;
      CASE(OP_FRAMEADDR_S8) PUSH(fp + static_cast<uint32_t>(rdS8(pc))); pc += 1; NEXT;
      CASE(OP_BVARADDR)
      CASE(OP_LDBV)
      CASE(OP_STBV) SYNC(); sp = hostVariableInstruction(vm); pc += 1; NEXT;
      CASE(OP_DATAADDR)
      CASE(OP_FUNCADDR) PUSH(rdW32(pc)); pc += 4; NEXT;
      CASE(OP_BFUNCADDR) PUSH(kBuiltinBase + rdU16(pc)); pc += 2; NEXT;

      // ---- module variables -------------------------------------------
      CASE(OP_LDG_I8) LOAD_WORD(rdW32(pc), 1, AT8S); pc += 4; NEXT;
      CASE(OP_LDG_U8) LOAD_WORD(rdW32(pc), 1, AT8U); pc += 4; NEXT;
      CASE(OP_LDG_I16) LOAD_WORD(rdW32(pc), 2, AT16S); pc += 4; NEXT;
      CASE(OP_LDG_U16) LOAD_WORD(rdW32(pc), 2, AT16U); pc += 4; NEXT;
      CASE(OP_LDG_W) LOAD_WORD(rdW32(pc), 4, AT32); pc += 4; NEXT;
      CASE(OP_LDG_D) LOAD_DBL(rdW32(pc)); pc += 4; NEXT;

      // ---- frame slots --------------------------------------------------
      CASE(OP_LDFX_D) LOAD_DBL(fp + static_cast<uint32_t>(rdS16(pc))); pc += 2; NEXT;
      CASE(OP_LDF_D) LOAD_DBL(fp + static_cast<uint32_t>(rdS8(pc))); pc += 1; NEXT;
      CASE(OP_STFX_D) FRAME_STORE_DBL(rdS16(pc)); pc += 2; NEXT;
      CASE(OP_STF_D) FRAME_STORE_DBL(rdS8(pc)); pc += 1; NEXT;
      CASE(OP_LDFX_W) FRAME_LOAD(rdS16(pc), 4, AT32); pc += 2; NEXT;
      CASE(OP_LDF_W) FRAME_LOAD(rdS8(pc), 4, AT32); pc += 1; NEXT;
      CASE(OP_STFX_W) FRAME_STORE(rdS16(pc), 4, PUT32); pc += 2; NEXT;
      CASE(OP_STF_W) FRAME_STORE(rdS8(pc), 4, PUT32); pc += 1; NEXT;
      CASE(OP_LDFX_I16) FRAME_LOAD(rdS16(pc), 2, AT16S); pc += 2; NEXT;
      CASE(OP_LDF_I16) FRAME_LOAD(rdS8(pc), 2, AT16S); pc += 1; NEXT;
      CASE(OP_LDFX_U16) FRAME_LOAD(rdS16(pc), 2, AT16U); pc += 2; NEXT;
      CASE(OP_LDF_U16) FRAME_LOAD(rdS8(pc), 2, AT16U); pc += 1; NEXT;
      CASE(OP_STFX_I16)
      CASE(OP_STFX_U16) FRAME_STORE(rdS16(pc), 2, PUT16); pc += 2; NEXT;
      CASE(OP_STF_I16)
      CASE(OP_STF_U16) FRAME_STORE(rdS8(pc), 2, PUT16); pc += 1; NEXT;
      CASE(OP_LDFX_I8) FRAME_LOAD(rdS16(pc), 1, AT8S); pc += 2; NEXT;
      CASE(OP_LDF_I8) FRAME_LOAD(rdS8(pc), 1, AT8S); pc += 1; NEXT;
      CASE(OP_LDFX_U8) FRAME_LOAD(rdS16(pc), 1, AT8U); pc += 2; NEXT;
      CASE(OP_LDF_U8) FRAME_LOAD(rdS8(pc), 1, AT8U); pc += 1; NEXT;
      CASE(OP_STFX_I8)
      CASE(OP_STFX_U8) FRAME_STORE(rdS16(pc), 1, PUT8); pc += 2; NEXT;
      CASE(OP_STF_I8)
      CASE(OP_STF_U8) FRAME_STORE(rdS8(pc), 1, PUT8); pc += 1; NEXT;
      CASE(OP_INCF)
      CASE(OP_LDINCF) {
        uint32_t a_ = fp + static_cast<uint32_t>(rdS8(pc));
        CHECK_WRITE(a_, 4)
        uint32_t old = getLe32(mem + a_);
        if (pc[-1] == OP_LDINCF) PUSH(old);
        putLe32(JW(mem + a_, 4), old + static_cast<uint32_t>(rdS8(pc + 1)));
        pc += 2;
        NEXT;
      }

      // ---- loads and stores through an address -------------------------
      CASE(OP_LDI_I8) LOAD_IND(0, 1, AT8S); NEXT;
      CASE(OP_LDI_U8) LOAD_IND(0, 1, AT8U); NEXT;
      CASE(OP_LDI_I16) LOAD_IND(0, 2, AT16S); NEXT;
      CASE(OP_LDI_U16) LOAD_IND(0, 2, AT16U); NEXT;
      CASE(OP_LDI_W) LOAD_IND(0, 4, AT32); NEXT;
      CASE(OP_LDI_D) LOAD_IND_DBL(0); NEXT;
      CASE(OP_LDO_I8) LOAD_IND(pc[0], 1, AT8S); pc += 1; NEXT;
      CASE(OP_LDO_U8) LOAD_IND(pc[0], 1, AT8U); pc += 1; NEXT;
      CASE(OP_LDO_I16) LOAD_IND(pc[0], 2, AT16S); pc += 1; NEXT;
      CASE(OP_LDO_U16) LOAD_IND(pc[0], 2, AT16U); pc += 1; NEXT;
      CASE(OP_LDO_W) LOAD_IND(pc[0], 4, AT32); pc += 1; NEXT;
      CASE(OP_LDO_D) LOAD_IND_DBL(pc[0]); pc += 1; NEXT;
      CASE(OP_LDOX_I8) LOAD_IND(rdU16(pc), 1, AT8S); pc += 2; NEXT;
      CASE(OP_LDOX_U8) LOAD_IND(rdU16(pc), 1, AT8U); pc += 2; NEXT;
      CASE(OP_LDOX_I16) LOAD_IND(rdU16(pc), 2, AT16S); pc += 2; NEXT;
      CASE(OP_LDOX_U16) LOAD_IND(rdU16(pc), 2, AT16U); pc += 2; NEXT;
      CASE(OP_LDOX_W) LOAD_IND(rdU16(pc), 4, AT32); pc += 2; NEXT;
      CASE(OP_LDOX_D) LOAD_IND_DBL(rdU16(pc)); pc += 2; NEXT;
      CASE(OP_STI_8)
      CASE(OP_STFAR_8) STORE_IND(1, PUT8); NEXT;
      CASE(OP_STI_16)
      CASE(OP_STFAR_16) STORE_IND(2, PUT16); NEXT;
      CASE(OP_STI_W)
      CASE(OP_STFAR_W) STORE_IND(4, PUT32); NEXT;
      CASE(OP_STI_D)
      CASE(OP_STFAR_D) {
        STACK_HAS(12)
        uint32_t a_ = getLe32(mem + sp);
        CHECK_WRITE(a_, 8)
        std::memmove(JW(mem + a_, 8), mem + sp + 4, 8);
        sp += 12;
        NEXT;
      }
      CASE(OP_LDBLK) {
        uint32_t size = rdU16(pc), n = (size + 3) & ~3u;
        pc += 2;
        STACK_HAS(4)
        uint32_t a_ = getLe32(mem + sp);
        CHECK_READ(a_, size)
        sp += 4;
        GROW(n)
        std::memmove(JW(mem + sp, size), mem + a_, size);
        std::memset(JW(mem + sp + size, n - size), 0, n - size);
        NEXT;
      }
      CASE(OP_STBLK) {
        uint32_t size = rdU16(pc), n = (size + 3) & ~3u;
        pc += 2;
        STACK_HAS(4 + n)
        uint32_t a_ = getLe32(mem + sp);
        CHECK_WRITE(a_, size)
        std::memmove(JW(mem + a_, size), mem + sp + 4, size);
        sp += 4 + n;
        NEXT;
      }
      CASE(OP_DUPBLK) {
        uint32_t n = (rdU16(pc) + 3) & ~3u;
        pc += 2;
        STACK_HAS(n)
        GROW(n)
        std::memmove(JW(mem + sp, n), mem + sp + n, n);
        NEXT;
      }
      CASE(OP_STBF32)
      CASE(OP_STBF32FAR)
      CASE(OP_STBF16) {
        STACK_HAS(12)
        uint32_t a_ = getLe32(mem + sp);
        uint32_t mask = getLe32(mem + sp + 4);
        uint32_t v_ = getLe32(mem + sp + 8);
        if (pc[-1] == OP_STBF16) {
          CHECK_WRITE(a_, 2)
          storeWord(JW(mem + a_, stSize(St::B16)), St::B16, bitFieldMerge(getLe16(mem + a_), mask, v_));
        } else {
          CHECK_WRITE(a_, 4)
          putLe32(JW(mem + a_, 4), bitFieldMerge(getLe32(mem + a_), mask, v_));
        }
        sp += 12;
        NEXT;
      }

      // ---- stack handling ---------------------------------------------------
      CASE(OP_DROP) STACK_HAS(4) sp += 4; NEXT;
      CASE(OP_DROP_D) STACK_HAS(8) sp += 8; NEXT;
      CASE(OP_DUP) {
        STACK_HAS(4)
        uint32_t v = getLe32(mem + sp);
        PUSH(v);
        NEXT;
      }
      CASE(OP_DUP_D) {
        STACK_HAS(8)
        uint64_t v = getLe64(mem + sp);
        PUSH64(v);
        NEXT;
      }

      // ---- integer arithmetic -------------------------------------------------
#define WORD_BINOP_CASE(P, name, faults, expr)                \
      CASE(OP_##name) {                                      \
        STACK_HAS(8)                                         \
        uint32_t y = getLe32(mem + sp);                      \
        if (faults && y == 0) [[unlikely]] {                 \
          SYNC();                                            \
          divideByZero(vm);                                  \
        }                                                    \
        uint32_t x = getLe32(mem + sp + 4);                  \
        sp += 4;                                             \
        putLe32(JW(mem + sp, 4), binop_##name(x, y));        \
        NEXT;                                                \
      }
      ZEL_WORD_BINOPS(WORD_BINOP_CASE, )
#undef WORD_BINOP_CASE
      CASE(OP_NOT) STACK_HAS(4) putLe32(JW(mem + sp, 4), getLe32(mem + sp) == 0); NEXT;
      CASE(OP_NEG) STACK_HAS(4) putLe32(JW(mem + sp, 4), 0u - getLe32(mem + sp)); NEXT;
      CASE(OP_ADDK) STACK_HAS(4) putLe32(JW(mem + sp, 4), getLe32(mem + sp) + pc[0]); pc += 1; NEXT;
      CASE(OP_SUBK)
        STACK_HAS(4)
        putLe32(JW(mem + sp, 4), getLe32(mem + sp) - static_cast<uint32_t>(rdS8(pc)));
        pc += 1;
        NEXT;
      CASE(OP_MULK)
        STACK_HAS(4)
        putLe32(JW(mem + sp, 4), getLe32(mem + sp) * static_cast<uint32_t>(rdS8(pc)));
        pc += 1;
        NEXT;

      // ---- double arithmetic ---------------------------------------------------
#define DOUBLE_ARITH_CASE(P, name, expr) CASE(OP_##name) DBLOP(dbinop_##name(x, y)); NEXT;
#define DOUBLE_COMPARE_CASE(P, name, expr) CASE(OP_##name) DBLCMP(dbinop_##name(x, y)); NEXT;
      ZEL_DOUBLE_ARITH(DOUBLE_ARITH_CASE, )
      ZEL_DOUBLE_COMPARE(DOUBLE_COMPARE_CASE, )
#undef DOUBLE_ARITH_CASE
#undef DOUBLE_COMPARE_CASE
      CASE(OP_NEG_D) STACK_HAS(8) putLeDouble(JW(mem + sp, 8), -getLeDouble(mem + sp)); NEXT;

      CASE(OP_CVT) {
        uint8_t k = pc[0];
        int to = cvtTarget(k), from = cvtSource(k);
        pc += 1;
        switch (cvtShape(k)) {
          case CvtShape::DoubleDouble: STACK_HAS(8) break;
          case CvtShape::DoubleWord: {
            STACK_HAS(8)
            double d = getLeDouble(mem + sp);
            sp += 4;
            putLe32(JW(mem + sp, 4), cvtDoubleWord(d, to));
            break;
          }
          case CvtShape::WordDouble: {
            STACK_HAS(4)
            double d = cvtWordDouble(getLe32(mem + sp), from);
            GROW(4)
            putLeDouble(JW(mem + sp, 8), d);
            break;
          }
          case CvtShape::WordWord:
            STACK_HAS(4)
            putLe32(JW(mem + sp, 4), cvtWordWord(getLe32(mem + sp), from, to));
            break;
        }
        NEXT;
      }

      // ---- control flow ---------------------------------------------------------
      CASE(OP_JMP) BRANCH_IF(true); NEXT;
      CASE(OP_JNZ) {
        STACK_HAS(4)
        uint32_t n = getLe32(mem + sp);
        sp += 4;
        BRANCH_IF(n != 0);
        NEXT;
      }
      CASE(OP_JZ) {
        STACK_HAS(4)
        uint32_t n = getLe32(mem + sp);
        sp += 4;
        BRANCH_IF(n == 0);
        NEXT;
      }
      CASE(OP_JNE) CMP_BRANCH(relHolds(Rel::NE, x, y)); NEXT;
      CASE(OP_JEQ) CMP_BRANCH(relHolds(Rel::EQ, x, y)); NEXT;
      CASE(OP_JGT) CMP_BRANCH(relHolds(Rel::GT, x, y)); NEXT;
      CASE(OP_JGE) CMP_BRANCH(relHolds(Rel::GE, x, y)); NEXT;
      CASE(OP_JLT) CMP_BRANCH(relHolds(Rel::LT, x, y)); NEXT;
      CASE(OP_JLE) CMP_BRANCH(relHolds(Rel::LE, x, y)); NEXT;
      CASE(OP_JGTU) CMP_BRANCH(relHolds(Rel::GTU, x, y)); NEXT;
      CASE(OP_JGEU) CMP_BRANCH(relHolds(Rel::GEU, x, y)); NEXT;
      CASE(OP_JLTU) CMP_BRANCH(relHolds(Rel::LTU, x, y)); NEXT;
      CASE(OP_JLEU) CMP_BRANCH(relHolds(Rel::LEU, x, y)); NEXT;
      CASE(OP_SWITCH_SPARSE)
      CASE(OP_SWITCH_DENSE) {
        STACK_HAS(4)
        int32_t n = static_cast<int32_t>(getLe32(mem + sp));
        sp += 4;
        SYNC();
        uint32_t table = rdW32(pc);
        uint32_t base = static_cast<uint32_t>(pc - code);  // the operand's code index
        int32_t lo = static_cast<int32_t>(vm.ld32(table + kSwitchMinAt));
        int32_t hi = static_cast<int32_t>(vm.ld32(table + kSwitchMaxAt));
        uint32_t off = vm.ld16(table + kSwitchDefaultAt);
        if (pc[-1] == OP_SWITCH_DENSE) {
          if (n >= lo && n <= hi)
            off = vm.ld16(table + kDenseEntriesAt + kSwitchOffsetSize * static_cast<uint32_t>(int64_t(n) - lo));
        } else {
          uint32_t count = vm.ld16(table + kSparseCountAt), first = 0, last = count;
          uint32_t offsets = table + kSparseValuesAt + kSparseValueSize * count;
          while (first < last) {  // binary search of the ascending values
            uint32_t mid = first + (last - first) / 2;
            int32_t v = static_cast<int32_t>(vm.ld32(table + kSparseValuesAt + kSparseValueSize * mid));
            if (v == n) {
              off = vm.ld16(offsets + kSwitchOffsetSize * mid);
              break;
            }
            if (v < n) first = mid + 1;
            else last = mid;
          }
        }
        JUMP_TO(base + off);
        NEXT;
      }

      // ---- calls ----------------------------------------------------------------
      CASE(OP_CALL)
        callee = rdW32(pc);
        words = pc[4];
        pc += 5;
        if (callee >= funcCount) [[unlikely]] {
          SYNC();
          badCall(vm, vm.ld32(kCodeBase + static_cast<uint32_t>(ip + 1 - code)));
        }
        goto enter;
      CASE(OP_CALLI) {
        words = pc[0];
        pc += 1;
        STACK_HAS(4)
        uint32_t f = getLe32(mem + sp);
        sp += 4;
        int64_t idx = functionAt(vm, f);
        if (idx >= 0) {
          callee = static_cast<uint32_t>(idx);
          goto enter;
        }
        if (f - kBuiltinBase < kBuiltinSpan) {
          bnum = f - kBuiltinBase;
          goto builtin;
        }
        SYNC();
        if (f - kNativeBase < kBuiltinBase - kNativeBase) nativeCall(vm, f);
        badCall(vm, f);
      }
      CASE(OP_CALLNI) {
        STACK_HAS(4)
        uint32_t f = getLe32(mem + sp);
        SYNC();
        nativeCall(vm, f);
      }
      CASE(OP_CALLN) SYNC(); nativeCall(vm, rdW32(pc));
      CASE(OP_CALLB)
        bnum = rdU16(pc);
        pc += bnum == kBuiltinWithDescriptor ? 6 : 2;
        words = *pc++;
        goto builtin;
      CASE(OP_CALLBX)
        bnum = rdU16(pc);
        pc += 6;
        words = *pc++;
        goto builtin;
      CASE(OP_RESULT_W) PUSH(static_cast<uint32_t>(result)); NEXT;
      CASE(OP_RESULT_I8) PUSH(resultWord(result, Ld::I8)); NEXT;
      CASE(OP_RESULT_U8) PUSH(resultWord(result, Ld::U8)); NEXT;
      CASE(OP_RESULT_I16) PUSH(resultWord(result, Ld::I16)); NEXT;
      CASE(OP_RESULT_U16) PUSH(resultWord(result, Ld::U16)); NEXT;
      CASE(OP_RESULT_D) PUSH64(result); NEXT;

      // ---- returns ----------------------------------------------------------------
      CASE(OP_RET_W) STACK_HAS(4) result = getLe32(mem + sp); goto leave;
      CASE(OP_RET_I8) STACK_HAS(4) result = loadWord(mem + sp, Ld::I8); goto leave;
      CASE(OP_RET_U8) STACK_HAS(4) result = loadWord(mem + sp, Ld::U8); goto leave;
      CASE(OP_RET_I16) STACK_HAS(4) result = loadWord(mem + sp, Ld::I16); goto leave;
      CASE(OP_RET_U16) STACK_HAS(4) result = loadWord(mem + sp, Ld::U16); goto leave;
      CASE(OP_RET_D) STACK_HAS(8) result = getLe64(mem + sp); goto leave;
      CASE(OP_RET) result = 0; goto leave;

      CASE(OP_FILE) pc += std::strlen(reinterpret_cast<const char*>(pc)) + 1; NEXT;
      CASE(OP_LINE) pc += 4; NEXT;

      DEFAULT_CASE SYNC(); badOpcode(vm);
    }
    NEXT;

  enter: {
    const Function& f = funcs[callee];
    if (sp - stackLimit < f.frameBytes || nframes == frameCap || top - sp < 4 * words) [[unlikely]] {
      SYNC();
      if (top - sp < 4 * words) stackFault(vm, sp);
      vm.fault(kStatusStack, strFormat("stack overflow calling %s", f.name.c_str()));
    }
    frames[nframes++] = Frame{pc, nullptr, fp, sp + 4 * words, cur, serial++};
    uint32_t newFp = sp - 8;
    putLe32(JW(mem + newFp, 4), fp);  // copies for a reader of the stack
    putLe32(JW(mem + newFp + 4, 4), kCodeBase + static_cast<uint32_t>(pc - code));
    uint32_t locals = f.frameBytes - 8;
    if (locals) std::memset(JW(mem + newFp - locals, locals), 0, locals);
    fp = newFp;
    sp = newFp - locals;
    cur = callee;
    pc = code + f.codeStart;
    NEXT;
  }

  leave: {
    const Frame& f = frames[--nframes];
    sp = f.sp;
    fp = f.fp;
    cur = f.func;
    pc = f.retPc;
    if (!pc) {
      SYNC();
      return;
    }
    NEXT;
  }

  builtin: {
    STACK_HAS(4 * words)
    SYNC();
    BuiltinFn fn = bnum < vm.builtinCount ? vm.builtins[bnum] : nullptr;
    if (!fn) unavailable(vm, bnum);
    vm.jumped = false;
    vm.jumpPc = pc;
    vm.inBuiltin = vm.builtinNames[bnum];
    fn(vm, sp, words);
    vm.inBuiltin = nullptr;
    budget = vm.budget;
    result = vm.result;
    nframes = vm.frameCount;
    serial = vm.nextSerial;
    if (vm.jumped) {  // longjmp to a setjmp of this run level
      pc = vm.jumpPc;
      sp = vm.sp;
      fp = vm.fp;
      cur = vm.cur;
      NEXT;
    }
    sp += 4 * words;
    NEXT;
  }
  }
#undef SYNC
#undef JW
}

// Runs from the registers in vm until the frame entered from the host
// returns.  A longjmp out of a nested level lands in the level of its setjmp.
void execute(Vm& vm) {
  int depth = ++vm.runDepth;
  struct Leave {
    Vm& vm;
    ~Leave() { vm.runDepth--; }
  } leave{vm};
  if (depth > kMaxRunDepth) {
    vm.entryOp = nullptr;
    vm.fault(kStatusStack, "callbacks nested too deeply");
  }
  for (;;) {
    try {
      if (vm.observers || vm.opt.originalPath) runOriginal(vm);
      else runTranslated(vm);
      return;
    } catch (const LongJmpUnwind& u) {
      if (u.runDepth != depth) throw;
      vm.inBuiltin = nullptr;
      vm.entryOp = nullptr;
      // longjmp has set the registers; resume this level's loop.
    }
  }
}

void pushArgs(Vm& vm, const uint32_t* args, uint32_t count) {
  for (size_t i = count; i-- > 0;) {
    vm.sp -= 4;
    if (vm.sp < vm.stackLimit) stackFault(vm, vm.sp);
    putLe32(vm.mem + vm.sp, args[i]);
  }
}

}  // namespace

void runOriginal(Vm& vm) {
  if (vm.observers) runLoop<LoopMode::Observed>(vm);
  else runLoop<LoopMode::Plain>(vm);
}

void stepOriginal(Vm& vm) { runLoop<LoopMode::Step>(vm); }

void stepOriginalLockstep(Vm& vm) { runLoop<LoopMode::Lockstep>(vm); }

void callFunction(Vm& vm, uint32_t fn, const uint32_t* args, uint32_t count) {
  // The caller's registers, restored when the function returns.
  const uint8_t* savedIp = vm.ip;
  const char* savedBuiltin = vm.inBuiltin;
  uint32_t savedSp = vm.sp;
  if (vm.sp - vm.stackLimit >= 4 * count) {  // one check for all the words
    vm.sp -= 4 * count;
    for (uint32_t i = 0; i < count; i++) putLe32(vm.mem + vm.sp + 4 * i, args[i]);
  } else {
    pushArgs(vm, args, count);  // faults at the word that does not fit
  }
  uint32_t sp = vm.sp, fp = vm.fp, cur = vm.cur;
  // Where the callback comes from, for backtraces.
  if (vm.hostCalls.size() <= vm.frameCount) vm.hostCalls.resize(vm.frameCount + 16);
  vm.hostCalls[vm.frameCount] = HostCall{savedIp, savedBuiltin};
  if (!enterFrame(vm, fn, count, nullptr, sp, fp, cur))
    vm.fault(kStatusStack, "stack overflow");
  vm.sp = sp;
  vm.fp = fp;
  vm.cur = cur;
  const Function& f = vm.funcs[fn];
  vm.jumpPc = vm.exec.data() + f.codeStart;
  // The translated loop's own check of the callee's room, made here.
  if (!vm.observers && !vm.opt.originalPath && !vm.xops.empty() && vm.top - fp >= f.reach &&
      sp - vm.stackLimit >= f.stackBytes)
    vm.entryOp = vm.xops.data() + f.firstOp;
  vm.inBuiltin = nullptr;
  execute(vm);
  vm.ip = savedIp;
  vm.inBuiltin = savedBuiltin;
  vm.sp = savedSp;
}

void callAddress(Vm& vm, uint32_t addr, const uint32_t* args, uint32_t count) {
  int64_t idx = functionAt(vm, addr);
  if (idx >= 0) {
    callFunction(vm, static_cast<uint32_t>(idx), args, count);
    return;
  }
  if (addr - kBuiltinBase < kBuiltinSpan) {
    uint32_t b = addr - kBuiltinBase;
    BuiltinFn fn = b < vm.builtinCount ? vm.builtins[b] : nullptr;
    if (!fn) unavailable(vm, b);
    uint32_t savedSp = vm.sp;
    const char* savedBuiltin = vm.inBuiltin;
    pushArgs(vm, args, count);
    vm.inBuiltin = vm.builtinNames[b];
    fn(vm, vm.sp, count);
    vm.sp = savedSp;
    vm.inBuiltin = savedBuiltin;
    return;
  }
  if (addr - kNativeBase < kBuiltinBase - kNativeBase) nativeCall(vm, addr);
  badCall(vm, addr);
}

int runMain(Vm& vm, uint32_t mainFn) {
  vm.budget = vm.opt.instructionLimit ? vm.opt.instructionLimit + 1 : UINT64_MAX;
  vm.sp = vm.top;
  vm.fp = vm.top;
  vm.cur = mainFn;
  // Every frame takes at least 8 bytes of the stack.
  vm.frameCap = vm.opt.stackBytes / 8 + 16;
  vm.frames.reset(new Frame[vm.frameCap]);
  vm.frameCount = 0;
  // argv: the strings and the pointer array on the heap.
  std::vector<uint32_t> argv;
  for (const std::string& a : vm.programArgs) {
    uint32_t p = heapAlloc(vm, static_cast<uint32_t>(a.size() + 1));
    if (!p) vm.fault(kStatusMemory, "no heap room for the program arguments");
    std::memcpy(vm.mem + p, a.data(), a.size());
    argv.push_back(p);
  }
  argv.push_back(0);
  uint32_t array = heapAlloc(vm, static_cast<uint32_t>(4 * argv.size()));
  if (!array) vm.fault(kStatusMemory, "no heap room for the program arguments");
  for (size_t i = 0; i < argv.size(); i++) putLe32(vm.mem + array + 4 * i, argv[i]);
  const uint32_t mainArgs[] = {static_cast<uint32_t>(vm.programArgs.size()), array};
  callFunction(vm, mainFn, mainArgs, 2);
  return static_cast<int32_t>(vm.result);
}

}  // namespace zelrun
