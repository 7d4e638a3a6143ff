// Translation of the loaded code into XOps (xcode.h), once per load.
//
// Per function: the instructions are listed, the branch targets marked
// (disp operands, and the case offsets of switch tables as the module's data
// holds them), then each instruction becomes an op, or the longest fusion
// pattern that starts at it and contains no target after its first
// instruction becomes one op.  The patterns are the sequences the compiler
// emits for loop tests, subscripts, frame-slot arithmetic and loads and
// stores through a computed address.
//
// The translation changes nothing about what runs: an op whose work would
// fault, or an instruction limit that falls inside an op, makes the
// interpreter run the original instructions from the op's first one
// (fastloop.cpp), so messages, statuses and counts are those of the module
// as written.
#include <algorithm>
#include <cstdint>
#include <initializer_list>

#include "isa/opcodes.h"
#include "isa/format.h"
#include "tools/zelrun/lockstep.h"
#include "tools/zelrun/semantics.h"
#include "tools/zelrun/stubs.h"
#include "tools/zelrun/vm.h"
#include "tools/zelrun/xcode.h"

namespace zelrun {

namespace {

// The translator picks a width's kind as its family's first kind plus the
// width's index (0 I8 .. 5 D for loads, 0 8 .. 3 D for stores), and a
// relation's as the family's first plus the relation's index: the families
// are declared in those orders (xcode.h).
#define ZEL_CHECK_LOADS(P) static_assert(XK_##P##_D - XK_##P##_I8 == 5 && XK_##P##_W - XK_##P##_I8 == 4);
#define ZEL_CHECK_STORES(P) static_assert(XK_##P##_D - XK_##P##_8 == 3 && XK_##P##_W - XK_##P##_8 == 2);
#define ZEL_CHECK_CONDS(P) static_assert(XK_##P##_LEU - XK_##P##_NE == 9 && XK_##P##_GT - XK_##P##_NE == 2);
ZEL_CHECK_LOADS(LDF) ZEL_CHECK_LOADS(LDG) ZEL_CHECK_LOADS(LD) ZEL_CHECK_STORES(STF) ZEL_CHECK_STORES(ST)
ZEL_CHECK_CONDS(J) ZEL_CHECK_CONDS(INCF_F_F_J) ZEL_CHECK_CONDS(INCF_F_K_J) ZEL_CHECK_CONDS(F_F_J) ZEL_CHECK_CONDS(F_K_J)
#undef ZEL_CHECK_LOADS
#undef ZEL_CHECK_STORES
#undef ZEL_CHECK_CONDS

// ---- the fusions of fusions.h as rows for the matcher -----------------------

// What a part of a fusion matches (fusions.h lists them).
enum class Part : uint8_t {
  LdfW, StfW, LdfD, StfD,  // in this order (the matcher indexes by it)
  PushK, PushDbl, Scale, OptScale, AddK, Load, Load0, Store, Cond, Jz, Jnz, Jmp, CallF, SwitchD, SwitchS,
  CvtLD, CvtDL, Incf, Ldincf, DataAddr, FrameAddr, Op
};
struct FusePart {
  Part part;
  uint8_t op = 0;  // for Part::Op
};
enum class Family : uint8_t { One, Loads, Stores, Conds };
enum class Guard : uint8_t { NONE, NOT_D, NONZERO_K, SAME_SLOT, ADDR2 };
// An operand of the op: capture `cap` (none: 0), with capture `high` in
// its upper 16 bits when there is one.
struct Operand {
  int8_t cap = -1, high = -1;
};
constexpr unsigned kMaxParts = 8, kMaxCaptures = 8;
struct Fusion {
  uint16_t kind;  // a family's first kind
  Family family;
  Guard guard;
  uint8_t count;
  FusePart parts[kMaxParts];
  Operand ops[3];
};

constexpr Fusion fusion(uint16_t kind, Family family, std::initializer_list<FusePart> parts, Operand a, Operand b,
                        Operand c, Guard guard) {
  Fusion f{kind, family, guard, 0, {}, {a, b, c}};
  unsigned captures = 0;
  for (FusePart p : parts) {
    if (f.count == kMaxParts) throw "a fusion of more than kMaxParts parts";
    f.parts[f.count++] = p;
    captures += p.part == Part::PushDbl || p.part == Part::CallF || p.part == Part::SwitchD ||
                        p.part == Part::SwitchS || p.part == Part::Incf || p.part == Part::Ldincf
                    ? 2
                : p.part == Part::LdfW || p.part == Part::StfW || p.part == Part::LdfD || p.part == Part::StfD ||
                        p.part == Part::PushK || p.part == Part::Scale || p.part == Part::OptScale ||
                        p.part == Part::AddK || p.part == Part::Load || p.part == Part::DataAddr ||
                        p.part == Part::FrameAddr
                    ? 1
                    : 0;
  }
  if (captures > kMaxCaptures) throw "a fusion of more than kMaxCaptures captures";
  for (Operand o : f.ops)
    if (o.cap >= static_cast<int>(captures) || o.high >= static_cast<int>(captures))
      throw "an operand of a capture the parts do not make";
  return f;
}

#define LDFW FusePart{Part::LdfW}
#define STFW FusePart{Part::StfW}
#define LDFD FusePart{Part::LdfD}
#define STFD FusePart{Part::StfD}
#define PUSHK FusePart{Part::PushK}
#define PUSHDBL FusePart{Part::PushDbl}
#define SCALE FusePart{Part::Scale}
#define OPTSCALE FusePart{Part::OptScale}
#define ADDK FusePart{Part::AddK}
#define LOAD FusePart{Part::Load}
#define LOAD0 FusePart{Part::Load0}
#define STORE FusePart{Part::Store}
#define COND FusePart{Part::Cond}
#define JZ FusePart{Part::Jz}
#define JNZ FusePart{Part::Jnz}
#define JMP FusePart{Part::Jmp}
#define CALLF FusePart{Part::CallF}
#define SWITCHD FusePart{Part::SwitchD}
#define SWITCHS FusePart{Part::SwitchS}
#define CVTLD FusePart{Part::CvtLD}
#define CVTDL FusePart{Part::CvtDL}
#define INCF FusePart{Part::Incf}
#define LDINCF FusePart{Part::Ldincf}
#define DATAADDR FusePart{Part::DataAddr}
#define FRAMEADDR FusePart{Part::FrameAddr}
#define OP(name) FusePart{Part::Op, OP_##name}
#define CAP(i) Operand{i, -1}
#define PACK(i, j) Operand{i, j}
#define ZERO Operand{}
#define ROW(N, F, FIRST, parts, ops, guard) fusion(FIRST, Family::F, {ZEL_UNPAREN parts}, ZEL_UNPAREN ops, Guard::guard),
#define ROW_ONE(N, parts, ops, guard, body) ROW(N, One, XK_##N, parts, ops, guard)
#define ROW_LOADS(N, parts, ops, guard, body) ROW(N, Loads, XK_##N##_I8, parts, ops, guard)
#define ROW_STORES(N, parts, ops, guard, body) ROW(N, Stores, XK_##N##_8, parts, ops, guard)
#define ROW_CONDS(N, parts, ops, guard, body) ROW(N, Conds, XK_##N##_NE, parts, ops, guard)
// The fusions made from semantics.h's tables: a constant as the right
// operand of a word operation (never a division by a zero constant, which
// faults as written), a double constant or slot as a double operation's.
#define ROW_KBINOP(P, name, faults, expr) \
  fusion(XK_K_##name, Family::One, {PUSHK, OP(name)}, CAP(0), ZERO, ZERO, faults ? Guard::NONZERO_K : Guard::NONE),
#define ROW_DOUBLE(P, name, expr)                                                              \
  fusion(XK_K_##name, Family::One, {PUSHDBL, OP(name)}, CAP(0), CAP(1), ZERO, Guard::NONE), \
  fusion(XK_F_##name, Family::One, {LDFD, OP(name)}, CAP(0), ZERO, ZERO, Guard::NONE),
#define ROWS_K_BINOPS ZEL_WORD_BINOPS(ROW_KBINOP, )
#define ROWS_DOUBLES ZEL_DOUBLE_ARITH(ROW_DOUBLE, ) ZEL_DOUBLE_COMPARE(ROW_DOUBLE, )
#define ROW_TABLE(WHICH) ROWS_##WHICH

constexpr Fusion kFusions[] = {ZEL_FUSIONS(ROW_ONE, ROW_LOADS, ROW_STORES, ROW_CONDS, ROW_TABLE)};

#undef LDFW
#undef STFW
#undef LDFD
#undef STFD
#undef PUSHK
#undef PUSHDBL
#undef SCALE
#undef OPTSCALE
#undef ADDK
#undef LOAD
#undef LOAD0
#undef STORE
#undef COND
#undef JZ
#undef JNZ
#undef JMP
#undef CALLF
#undef SWITCHD
#undef SWITCHS
#undef CVTLD
#undef CVTDL
#undef INCF
#undef LDINCF
#undef DATAADDR
#undef FRAMEADDR
#undef OP
#undef CAP
#undef PACK
#undef ZERO
#undef ROW
#undef ROW_ONE
#undef ROW_LOADS
#undef ROW_STORES
#undef ROW_CONDS
#undef ROW_KBINOP
#undef ROW_DOUBLE
#undef ROWS_K_BINOPS
#undef ROWS_DOUBLES
#undef ROW_TABLE

struct Ins {
  uint32_t at;
  uint32_t len;
  uint8_t op;
};

int32_t s8At(const uint8_t* p) { return static_cast<int8_t>(p[0]); }
int32_t s16At(const uint8_t* p) { return static_cast<int16_t>(getLe16(p)); }

// How one instruction becomes one op: the op's kind, how its operands are
// decoded into the op's a (and b), and whether a is a branch target.
enum class Arg : uint8_t {
  None, S8, U8, NegS8, S16, U16, W32, S8S8, Dbl, StrAddr, Builtin, Call, CallB, CallBX, Switch, Cvt
};
struct SingleRow {
  uint16_t kind;
  Arg arg;
  bool branch = false;
};

// The rows of the whole instruction set.  The switch names every
// instruction, so one without a translated form fails to compile; a width
// or relation family's kind is its first kind plus the width's index.
constexpr SingleRow singleRow(OpCode op) {
  Ld ld = Ld::W;
  St st = St::W;
  Rel rel = Rel::NE;
  auto ldKind = [&](XKind first) { return static_cast<uint16_t>(first + static_cast<int>(ld)); };
  auto stKind = [&](XKind first) { return static_cast<uint16_t>(first + static_cast<int>(st)); };
  switch (op) {
    case OP_PUSH_S8: return {XK_PUSHK, Arg::S8};
    case OP_PUSH_U8: return {XK_PUSHK, Arg::U8};
    case OP_PUSH_S16: return {XK_PUSHK, Arg::S16};
    case OP_PUSH_U16: return {XK_PUSHK, Arg::U16};
    case OP_PUSH_W32: case OP_DATAADDR: case OP_FUNCADDR: return {XK_PUSHK, Arg::W32};
    case OP_PUSH_STR: return {XK_PUSHK, Arg::StrAddr};
    case OP_PUSH_ZERO: return {XK_PUSHK, Arg::None};
    case OP_PUSH_DBL: return {XK_PUSHK2, Arg::Dbl};
    case OP_BFUNCADDR: return {XK_PUSHK, Arg::Builtin};
    case OP_FRAMEADDR_S8: return {XK_FRAMEADDR, Arg::S8};
    case OP_FRAMEADDR_S16: return {XK_FRAMEADDR, Arg::S16};
    case OP_LDG_I8: case OP_LDG_U8: case OP_LDG_I16: case OP_LDG_U16: case OP_LDG_W: case OP_LDG_D:
      loadOf(op, ld);
      return {ldKind(XK_LDG_I8), Arg::W32};
    case OP_LDF_I8: case OP_LDF_U8: case OP_LDF_I16: case OP_LDF_U16: case OP_LDF_W: case OP_LDF_D:
      loadOf(op, ld);
      return {ldKind(XK_LDF_I8), Arg::S8};
    case OP_LDFX_I8: case OP_LDFX_U8: case OP_LDFX_I16: case OP_LDFX_U16: case OP_LDFX_W: case OP_LDFX_D:
      loadOf(op, ld);
      return {ldKind(XK_LDF_I8), Arg::S16};
    case OP_STF_I8: case OP_STF_U8: case OP_STF_I16: case OP_STF_U16: case OP_STF_W: case OP_STF_D:
      storeOf(op, st);
      return {stKind(XK_STF_8), Arg::S8};
    case OP_STFX_I8: case OP_STFX_U8: case OP_STFX_I16: case OP_STFX_U16: case OP_STFX_W: case OP_STFX_D:
      storeOf(op, st);
      return {stKind(XK_STF_8), Arg::S16};
    case OP_INCF: return {XK_INCF, Arg::S8S8};
    case OP_LDINCF: return {XK_LDINCF, Arg::S8S8};
    case OP_LDI_I8: case OP_LDI_U8: case OP_LDI_I16: case OP_LDI_U16: case OP_LDI_W: case OP_LDI_D:
      loadOf(op, ld);
      return {ldKind(XK_LD_I8), Arg::None};
    case OP_LDO_I8: case OP_LDO_U8: case OP_LDO_I16: case OP_LDO_U16: case OP_LDO_W: case OP_LDO_D:
      loadOf(op, ld);
      return {ldKind(XK_LD_I8), Arg::U8};
    case OP_LDOX_I8: case OP_LDOX_U8: case OP_LDOX_I16: case OP_LDOX_U16: case OP_LDOX_W: case OP_LDOX_D:
      loadOf(op, ld);
      return {ldKind(XK_LD_I8), Arg::U16};
    case OP_STI_8: case OP_STI_16: case OP_STI_W: case OP_STI_D:
    case OP_STFAR_8: case OP_STFAR_16: case OP_STFAR_W: case OP_STFAR_D:
      storeOf(op, st);
      return {stKind(XK_ST_8), Arg::None};
    case OP_LDBLK: return {XK_LDBLK, Arg::U16};
    case OP_STBLK: return {XK_STBLK, Arg::U16};
    case OP_DUPBLK: return {XK_DUPBLK, Arg::U16};
    case OP_STBF32: case OP_STBF32FAR: return {XK_STBF32, Arg::None};
    case OP_STBF16: return {XK_STBF16, Arg::None};
    case OP_BVARADDR: case OP_LDBV: case OP_STBV: return {XK_HOSTVAR, Arg::None};
    case OP_DROP: return {XK_DROP, Arg::None};
    case OP_DROP_D: return {XK_DROP_D, Arg::None};
    case OP_DUP: return {XK_DUP, Arg::None};
    case OP_DUP_D: return {XK_DUP_D, Arg::None};
#define WORD_BINOP_ROW(P, name, faults, expr) \
    case OP_##name: return {XK_##name, Arg::None};
    ZEL_WORD_BINOPS(WORD_BINOP_ROW, )
#undef WORD_BINOP_ROW
    case OP_NOT: return {XK_NOT, Arg::None};
    case OP_NEG: return {XK_NEG, Arg::None};
    case OP_ADDK: return {XK_ADDK, Arg::U8};
    case OP_SUBK: return {XK_ADDK, Arg::NegS8};
    case OP_MULK: return {XK_MULK, Arg::S8};
#define DOUBLE_ROW(P, name, expr) \
    case OP_##name: return {XK_##name, Arg::None};
    ZEL_DOUBLE_ARITH(DOUBLE_ROW, )
    ZEL_DOUBLE_COMPARE(DOUBLE_ROW, )
#undef DOUBLE_ROW
    case OP_NEG_D: return {XK_NEG_D, Arg::None};
    case OP_CVT: return {XK_NOP, Arg::Cvt};
    case OP_JMP: return {XK_JMP, Arg::None, true};
    case OP_JNZ: return {XK_JNZ, Arg::None, true};
    case OP_JZ: return {XK_JZ, Arg::None, true};
    case OP_JNE: case OP_JEQ: case OP_JGT: case OP_JGE: case OP_JLT:
    case OP_JLE: case OP_JGTU: case OP_JGEU: case OP_JLTU: case OP_JLEU:
      branchRel(op, rel);
      return {static_cast<uint16_t>(XK_J_NE + static_cast<int>(rel)), Arg::None, true};
    case OP_SWITCH_SPARSE: return {XK_SWITCH_SPARSE, Arg::Switch};
    case OP_SWITCH_DENSE: return {XK_SWITCH_DENSE, Arg::Switch};
    case OP_CALL: return {XK_CALL, Arg::Call};
    case OP_CALLI: return {XK_CALLI, Arg::U8};
    case OP_CALLB: return {XK_CALLB, Arg::CallB};
    case OP_CALLBX: return {XK_CALLB, Arg::CallBX};
    case OP_CALLN: case OP_CALLNI: return {XK_FAULT, Arg::None};  // native code: only the host has it
    case OP_RESULT_W: return {XK_RESULT_W, Arg::None};
    case OP_RESULT_I8: return {XK_RESULT_I8, Arg::None};
    case OP_RESULT_U8: return {XK_RESULT_U8, Arg::None};
    case OP_RESULT_I16: return {XK_RESULT_I16, Arg::None};
    case OP_RESULT_U16: return {XK_RESULT_U16, Arg::None};
    case OP_RESULT_D: return {XK_RESULT_D, Arg::None};
    case OP_RET_W: return {XK_RET_W, Arg::None};
    case OP_RET_I8: return {XK_RET_I8, Arg::None};
    case OP_RET_U8: return {XK_RET_U8, Arg::None};
    case OP_RET_I16: return {XK_RET_I16, Arg::None};
    case OP_RET_U16: return {XK_RET_U16, Arg::None};
    case OP_RET_D: return {XK_RET_D, Arg::None};
    case OP_RET: return {XK_RET, Arg::None};
    case OP_FILE: case OP_LINE: return {XK_NOP, Arg::None};
  }
  return {XK_FAULT, Arg::None};
}

class FunctionTranslator {
 public:
  FunctionTranslator(Vm& vm, uint32_t fi, std::vector<uint8_t>& target) : vm_(vm), fi_(fi), target_(target) {}

  void run() {
    Function& f = vm_.funcs[fi_];
    listInstructions(f);
    markTargets();
    f.firstOp = static_cast<uint32_t>(vm_.xops.size());
    first_ = f.firstOp;
    if (!stackIsSound(f)) {
      // A damaged function runs on the original instructions, which check
      // every push and pop.
      vm_.xopAt[f.codeStart] = f.firstOp + 1;
      vm_.xops.push_back(XOp{XK_DEOPT, 0, 0, f.codeStart, 0, 0, 0, 0});
      setEntryRoom(f);
      return;
    }
    for (size_t i = 0; i < ins_.size();) i += emitAt(i);
    // Falling off the end (or reaching a bad instruction) runs the original
    // bytes there, which stop the run with the right message.
    // A bad instruction is an instruction start, so a jump may land on it.
    XOp end{XK_DEOPT, 0, 0, badAt_, 0, 0, 0, 0};
    if (badAt_ < f.codeEnd) vm_.xopAt[badAt_] = static_cast<uint32_t>(vm_.xops.size()) + 1;
    vm_.xops.push_back(end);
    resolveBranches();
    threadJumps();
    joinLoopTests();
    f.reach = reach_;
    f.stackBytes = 4 * maxDepth_;
    setEntryRoom(f);
  }

 private:
  static void setEntryRoom(Function& f) {
    uint64_t room = uint64_t{f.frameBytes} + f.stackBytes;
    f.entryRoom = room > UINT32_MAX ? UINT32_MAX : static_cast<uint32_t>(room);
    f.reachAbove = f.reach > 8 ? f.reach - 8 : 0;
  }

  Vm& vm_;
  uint32_t fi_;
  std::vector<uint8_t>& target_;
  std::vector<Ins> ins_;
  uint32_t badAt_ = 0;   // code index where decoding stopped
  uint32_t reach_ = 0;
  uint32_t first_ = 0;
  std::vector<int32_t> depth_;  // words on the evaluation stack before each instruction (-1: not reached)
  uint32_t maxDepth_ = 0;
  // Ops whose operand `field` holds a target code index until resolved.
  std::vector<std::pair<uint32_t, int>> branches_;

  const uint8_t* code(uint32_t at) const { return vm_.exec.data() + at; }

  void listInstructions(const Function& f) {
    uint32_t at = f.codeStart;
    while (at < f.codeEnd) {
      size_t len = instructionLength(code(at), f.codeEnd - at);
      if (len == 0) break;  // the loader made it opcode 0
      ins_.push_back(Ins{at, static_cast<uint32_t>(len), vm_.exec[at]});
      at += static_cast<uint32_t>(len);
    }
    badAt_ = at;
  }

  bool ownStart(uint32_t t) const { return t < vm_.startOwner.size() && vm_.startOwner[t] == fi_ + 1; }

  void markTargets() {
    for (const Ins& in : ins_) {
      const OpInfo* info = opInfo(in.op);
      if (info->flags & OPF_BRANCH) {
        uint32_t t = in.at + 3 + static_cast<uint32_t>(s16At(code(in.at + 1)));
        if (ownStart(t)) target_[t] = 1;
      } else if (info->flags & OPF_SWITCH) {
        markSwitchTargets(in);
      }
      frameReach(in);
    }
  }

  // The case offsets of a switch table as the data holds them at load time
  // (a program that rewrites a table still runs right: a target inside a
  // fused op makes the switch run the original instructions).
  void markSwitchTargets(const Ins& in) {
    for (uint32_t t : switchTargets(in))
      if (ownStart(t)) target_[t] = 1;
  }
  std::vector<uint32_t> switchTargets(const Ins& in) const {
    std::vector<uint32_t> targets;
    uint32_t table = getLe32(code(in.at + 1)), base = in.at + 1;
    if (!vm_.readable(table, kSparseHeaderSize)) return targets;
    auto mark = [&](uint32_t offAddr) {
      if (vm_.readable(offAddr, 2)) targets.push_back(base + getLe16(vm_.mem + offAddr));
    };
    mark(table + kSwitchDefaultAt);
    int64_t lo = static_cast<int32_t>(getLe32(vm_.mem + table + kSwitchMinAt));
    int64_t hi = static_cast<int32_t>(getLe32(vm_.mem + table + kSwitchMaxAt));
    uint64_t count;
    uint32_t offsets;
    if (in.op == OP_SWITCH_DENSE) {
      count = hi >= lo ? static_cast<uint64_t>(hi - lo + 1) : 0;
      offsets = table + kDenseEntriesAt;
    } else {
      count = getLe16(vm_.mem + table + kSparseCountAt);
      offsets = table + kSparseValuesAt + kSparseValueSize * static_cast<uint32_t>(count);
    }
    count = std::min<uint64_t>(count, 65536);
    for (uint64_t k = 0; k < count; k++) mark(offsets + kSwitchOffsetSize * static_cast<uint32_t>(k));
    return targets;
  }

  // Bytes above the frame base the frame-slot instructions touch.
  void frameReach(const Ins& in) {
    const OpInfo* info = opInfo(in.op);
    int width = 0;
    int32_t off = 0;
    switch (in.op) {
      case OP_LDFX_D: case OP_STFX_D: width = 8; break;
      case OP_LDF_D: case OP_STF_D: width = 8; break;
      case OP_LDFX_W: case OP_STFX_W: case OP_LDF_W: case OP_STF_W: case OP_INCF: case OP_LDINCF: width = 4; break;
      case OP_LDFX_I16: case OP_STFX_I16: case OP_LDFX_U16: case OP_STFX_U16:
      case OP_LDF_I16: case OP_STF_I16: case OP_LDF_U16: case OP_STF_U16: width = 2; break;
      case OP_LDFX_I8: case OP_STFX_I8: case OP_LDFX_U8: case OP_STFX_U8:
      case OP_LDF_I8: case OP_STF_I8: case OP_LDF_U8: case OP_STF_U8: width = 1; break;
      default: return;
    }
    off = info->operands[0] == OperandKind::S16 ? s16At(code(in.at + 1)) : s8At(code(in.at + 1));
    if (off + width > 0) reach_ = std::max(reach_, static_cast<uint32_t>(off + width));
  }

  // Words an instruction pops and pushes; false when that depends on what
  // only the VM knows.
  bool stackEffect(const Ins& in, int& pops, int& pushes) const {
    const OpInfo* info = opInfo(in.op);
    const uint8_t* p = code(in.at + 1);
    pops = info->pops;
    pushes = info->pushes;
    switch (in.op) {
      case OP_CALL: pops = p[4]; pushes = 0; break;
      case OP_CALLI: pops = p[0] + 1; pushes = 0; break;
      case OP_CALLNI: pops = p[4] + 1; pushes = 0; break;
      case OP_CALLN: pops = p[8]; pushes = 0; break;
      case OP_CALLB: pops = p[getLe16(p) == kBuiltinWithDescriptor ? 6 : 2]; pushes = 0; break;
      case OP_CALLBX: pops = p[6]; pushes = 0; break;
      case OP_LDBLK: pops = 1; pushes = static_cast<int>((getLe16(p) + 3) / 4); break;
      case OP_STBLK: pops = static_cast<int>((getLe16(p) + 3) / 4) + 1; pushes = 0; break;
      case OP_DUPBLK: pops = static_cast<int>((getLe16(p) + 3) / 4); pushes = 2 * pops; break;
      case OP_LDBV: pops = 0; pushes = static_cast<int>(hostVariableWords(p[0])); break;
      case OP_STBV: pops = static_cast<int>(hostVariableWords(p[0])); pushes = 0; break;
      case OP_CVT: {
        bool from = cvtSource(p[0]) == TY_FLOAT || cvtSource(p[0]) == TY_DOUBLE;
        bool to = cvtTarget(p[0]) == TY_FLOAT || cvtTarget(p[0]) == TY_DOUBLE;
        pops = from ? 2 : 1;
        pushes = from && !to ? 1 : (to && !from ? 2 : pops);
        break;
      }
      default: break;
    }
    return pops >= 0 && pushes >= 0;
  }

  // The translated code runs a function only where its evaluation stack is
  // well formed: every instruction is reached with one depth, none pops
  // below the function's base, the depth stays below 65536 words, and no
  // frame slot or frame address lies below the locals.  Then no op needs to
  // check a push or a pop (the entry checks the room for the deepest
  // point), and the values a fused op keeps to itself, which the original
  // instructions leave below the stack pointer, are never frame slots.
  // Fills depth_ and maxDepth_.
  bool stackIsSound(const Function& f) {
    depth_.assign(ins_.size(), -1);
    if (ins_.empty()) return true;
    std::vector<int32_t> index(f.codeEnd - f.codeStart, -1);
    for (size_t i = 0; i < ins_.size(); i++) index[ins_[i].at - f.codeStart] = static_cast<int32_t>(i);
    int64_t lowest = -4 * static_cast<int64_t>(f.localWords);
    std::vector<int32_t>& depth = depth_;
    std::vector<size_t> work{0};
    depth[0] = 0;
    auto reach = [&](uint32_t t, int32_t d) {
      if (t < f.codeStart || t >= f.codeEnd || index[t - f.codeStart] < 0) return true;  // faults when taken
      size_t j = static_cast<size_t>(index[t - f.codeStart]);
      if (depth[j] < 0) {
        depth[j] = d;
        work.push_back(j);
        return true;
      }
      return depth[j] == d;
    };
    while (!work.empty()) {
      size_t i = work.back();
      work.pop_back();
      const Ins& in = ins_[i];
      const OpInfo* info = opInfo(in.op);
      int pops, pushes;
      if (!stackEffect(in, pops, pushes) || depth[i] < pops) return false;
      if (info->operands[0] == OperandKind::S8 || info->operands[0] == OperandKind::S16) {
        bool frame = in.op == OP_FRAMEADDR_S8 || in.op == OP_FRAMEADDR_S16 || in.op == OP_INCF || in.op == OP_LDINCF ||
                     (in.op >= OP_LDFX_D && in.op <= OP_STF_U8);
        int32_t off = info->operands[0] == OperandKind::S16 ? s16At(code(in.at + 1)) : s8At(code(in.at + 1));
        if (frame && off < 0 && off < lowest) return false;
      }
      int32_t d = depth[i] - pops + pushes;
      if (d > 65535) return false;
      maxDepth_ = std::max(maxDepth_, static_cast<uint32_t>(d));
      if (info->flags & OPF_BRANCH) {
        if (!reach(branchTarget(i), d)) return false;
      }
      if (info->flags & OPF_SWITCH) {
        for (uint32_t t : switchTargets(in))
          if (!reach(t, d)) return false;
      }
      if (!(info->flags & OPF_NOFALL) && i + 1 < ins_.size() && !reach(ins_[i + 1].at, d)) return false;
    }
    return true;
  }

  // ---- operand readers for pattern matching ---------------------------------

  bool inRange(size_t i) const { return i < ins_.size(); }
  // Instruction i is inside a fused op that starts before it.
  bool joinable(size_t i) const { return inRange(i) && !target_[ins_[i].at]; }

  bool pushK(size_t i, int32_t& k) const {
    if (!inRange(i)) return false;
    const uint8_t* p = code(ins_[i].at + 1);
    switch (ins_[i].op) {
      case OP_PUSH_S8: k = s8At(p); return true;
      case OP_PUSH_U8: k = p[0]; return true;
      case OP_PUSH_S16: k = s16At(p); return true;
      case OP_PUSH_U16: k = getLe16(p); return true;
      case OP_PUSH_W32: k = static_cast<int32_t>(getLe32(p)); return true;
      case OP_PUSH_ZERO: k = 0; return true;
      default: return false;
    }
  }
  // A scale: "mulk k" or "push K; mul" at i (which may be a branch target);
  // count is the instructions it takes.
  bool scaleAt(size_t i, int32_t& k, size_t& count) const {
    if (!inRange(i)) return false;
    if (ins_[i].op == OP_MULK) {
      k = s8At(code(ins_[i].at + 1));
      count = 1;
      return true;
    }
    if (pushK(i, k) && joinable(i + 1) && ins_[i + 1].op == OP_MUL) {
      count = 2;
      return true;
    }
    return false;
  }
  // Load width index (0 I8 .. 5 D) and displacement of ldi/ldo/ldox.
  bool loadAt(size_t i, int& w, int32_t& disp) const {
    const uint8_t* p = code(ins_[i].at + 1);
    static const uint8_t plain[] = {OP_LDI_I8, OP_LDI_U8, OP_LDI_I16, OP_LDI_U16, OP_LDI_W, OP_LDI_D};
    static const uint8_t off8[] = {OP_LDO_I8, OP_LDO_U8, OP_LDO_I16, OP_LDO_U16, OP_LDO_W, OP_LDO_D};
    static const uint8_t off16[] = {OP_LDOX_I8, OP_LDOX_U8, OP_LDOX_I16, OP_LDOX_U16, OP_LDOX_W, OP_LDOX_D};
    for (w = 0; w < 6; w++) {
      if (ins_[i].op == plain[w]) { disp = 0; return true; }
      if (ins_[i].op == off8[w]) { disp = p[0]; return true; }
      if (ins_[i].op == off16[w]) { disp = static_cast<int32_t>(getLe16(p)); return true; }
    }
    return false;
  }
  uint32_t branchTarget(size_t i) const { return ins_[i].at + 3 + static_cast<uint32_t>(s16At(code(ins_[i].at + 1))); }

  // ---- emission ---------------------------------------------------------------

  void push(size_t i, size_t count, uint16_t kind, int32_t a = 0, int32_t b = 0, int32_t c = 0) {
    uint32_t at = ins_[i].at;
    uint16_t depth = static_cast<uint16_t>(std::max(depth_[i], 0));
    vm_.xopAt[at] = static_cast<uint32_t>(vm_.xops.size()) + 1;
    // Fused ops are short (XOp::n holds up to 63).
    vm_.xops.push_back(XOp{kind, static_cast<uint32_t>(count) & 63u, depth, at, a, b, c, 0});
  }
  // The branch target in operand `field` (0 a, 2 c) of the op just pushed.
  void branchTo(size_t i, int field) {
    XOp& op = vm_.xops.back();
    (field == 0 ? op.a : op.c) = static_cast<int32_t>(branchTarget(i));
    branches_.emplace_back(static_cast<uint32_t>(vm_.xops.size() - 1), field);
  }

  size_t emitAt(size_t i) {
    if (size_t n = emitFused(i)) return n;
    emitSingle(i);
    return 1;
  }

  // The first fusion of fusions.h whose parts are the instructions at i,
  // none of them a branch target but the first: its op, and how many
  // instructions it takes; 0 when none applies.
  size_t emitFused(size_t i) {
    for (const Fusion& f : kFusions)
      if (size_t n = tryFusion(f, i)) return n;
    return 0;
  }

  size_t tryFusion(const Fusion& f, size_t i) {
    int32_t cap[kMaxCaptures];
    unsigned nc = 0;
    int fam = 0;
    size_t j = i, branchAt = SIZE_MAX;
    for (unsigned n = 0; n < f.count; n++) {
      const FusePart part = f.parts[n];
      bool here = inRange(j) && (j == i || !target_[ins_[j].at]);
      size_t len = 1;
      if (part.part == Part::OptScale) {
        if (!here || !scaleAt(j, cap[nc], len)) cap[nc] = 1, len = 0;
        nc++;
        j += len;
        continue;
      }
      if (!here) return 0;
      const uint8_t op = ins_[j].op;
      const uint8_t* p = code(ins_[j].at + 1);
      switch (part.part) {
        case Part::LdfW: case Part::StfW: case Part::LdfD: case Part::StfD: {
          static constexpr uint8_t short8[] = {OP_LDF_W, OP_STF_W, OP_LDF_D, OP_STF_D};
          static constexpr uint8_t long16[] = {OP_LDFX_W, OP_STFX_W, OP_LDFX_D, OP_STFX_D};
          size_t x = static_cast<size_t>(part.part) - static_cast<size_t>(Part::LdfW);
          if (op == short8[x]) cap[nc++] = s8At(p);
          else if (op == long16[x]) cap[nc++] = s16At(p);
          else return 0;
          break;
        }
        case Part::PushK:
          if (!pushK(j, cap[nc])) return 0;
          nc++;
          break;
        case Part::PushDbl:
          if (op != OP_PUSH_DBL) return 0;
          cap[nc++] = static_cast<int32_t>(getLe32(p));
          cap[nc++] = static_cast<int32_t>(getLe32(p + 4));
          break;
        case Part::Scale:
          if (!scaleAt(j, cap[nc], len)) return 0;
          nc++;
          break;
        case Part::AddK:
          if (op == OP_ADDK) cap[nc++] = p[0];
          else if (op == OP_SUBK) cap[nc++] = -s8At(p);
          else return 0;
          break;
        case Part::Load: case Part::Load0: {
          int32_t disp;
          if (!loadAt(j, fam, disp) || (part.part == Part::Load0 && disp != 0)) return 0;
          if (part.part == Part::Load) cap[nc++] = disp;
          break;
        }
        case Part::Store:
          switch (op) {
            case OP_STI_8: case OP_STFAR_8: fam = 0; break;
            case OP_STI_16: case OP_STFAR_16: fam = 1; break;
            case OP_STI_W: case OP_STFAR_W: fam = 2; break;
            case OP_STI_D: case OP_STFAR_D: fam = 3; break;
            default: return 0;
          }
          break;
        case Part::Cond: {
          Rel r;
          if (!branchRel(op, r)) return 0;
          fam = static_cast<int>(r);
          branchAt = j;
          break;
        }
        case Part::Jz: case Part::Jnz: case Part::Jmp:
          if (op != (part.part == Part::Jz ? OP_JZ : part.part == Part::Jnz ? OP_JNZ : OP_JMP)) return 0;
          branchAt = j;
          break;
        case Part::CallF:
          // A call of no function faults as written: not fused.
          if (op != OP_CALL || getLe32(p) >= vm_.funcs.size()) return 0;
          cap[nc++] = static_cast<int32_t>(getLe32(p));
          cap[nc++] = p[4];
          break;
        case Part::SwitchD: case Part::SwitchS:
          if (op != (part.part == Part::SwitchD ? OP_SWITCH_DENSE : OP_SWITCH_SPARSE)) return 0;
          cap[nc++] = static_cast<int32_t>(getLe32(p));
          cap[nc++] = static_cast<int32_t>(ins_[j].at + 1);
          break;
        case Part::CvtLD: case Part::CvtDL: {
          if (op != OP_CVT) return 0;
          bool toDouble = part.part == Part::CvtLD;
          if (toDouble ? !(cvtShape(p[0]) == CvtShape::WordDouble && cvtSource(p[0]) == TY_LONG)
                       : !(cvtShape(p[0]) == CvtShape::DoubleWord && cvtTarget(p[0]) == TY_LONG))
            return 0;
          break;
        }
        case Part::Incf: case Part::Ldincf:
          if (op != (part.part == Part::Incf ? OP_INCF : OP_LDINCF)) return 0;
          cap[nc++] = s8At(p);
          cap[nc++] = s8At(p + 1);
          break;
        case Part::DataAddr:
          if (op != OP_DATAADDR) return 0;
          cap[nc++] = static_cast<int32_t>(getLe32(p));
          break;
        case Part::FrameAddr:
          if (op == OP_FRAMEADDR_S8) cap[nc++] = s8At(p);
          else if (op == OP_FRAMEADDR_S16) cap[nc++] = s16At(p);
          else return 0;
          break;
        case Part::Op:
          if (op != part.op) return 0;
          break;
        case Part::OptScale: break;
      }
      j += len;
    }
    auto fits16 = [](int32_t v) { return v >= -32768 && v < 32768; };
    switch (f.guard) {
      case Guard::NONE: break;
      case Guard::NOT_D:
        if (fam == (f.family == Family::Loads ? static_cast<int>(Ld::D) : static_cast<int>(St::D))) return 0;
        break;
      case Guard::NONZERO_K:
        if (cap[0] == 0) return 0;
        break;
      case Guard::SAME_SLOT:
        if (cap[0] != cap[1]) return 0;
        break;
      case Guard::ADDR2:
        if (!fits16(cap[1]) || !fits16(cap[3]) || static_cast<uint32_t>(cap[4]) != ldSize(static_cast<Ld>(fam)))
          return 0;
        break;
    }
    int32_t v[3];
    for (int x = 0; x < 3; x++) {
      const Operand& o = f.ops[x];
      v[x] = o.cap < 0    ? 0
             : o.high < 0 ? cap[o.cap]
                          : static_cast<int32_t>((static_cast<uint32_t>(cap[o.cap]) & 0xFFFFu) |
                                                 (static_cast<uint32_t>(cap[o.high]) << 16));
    }
    uint16_t kind = static_cast<uint16_t>(f.kind + (f.family == Family::One ? 0 : fam));
    push(i, j - i, kind, v[0], v[1], v[2]);
    if (branchAt != SIZE_MAX) branchTo(branchAt, 2);
    return j - i;
  }

  // One instruction as one op: its row of kSingles (translate below).
  void emitSingle(size_t i) {
    const Ins& in = ins_[i];
    const uint8_t* p = code(in.at + 1);
    SingleRow row = singleRow(static_cast<OpCode>(in.op));
    int32_t a = 0, b = 0;
    switch (row.arg) {
      case Arg::None: break;
      case Arg::S8: a = s8At(p); break;
      case Arg::U8: a = p[0]; break;
      case Arg::NegS8: a = -s8At(p); break;
      case Arg::S16: a = s16At(p); break;
      case Arg::U16: a = static_cast<int32_t>(getLe16(p)); break;
      case Arg::W32: a = static_cast<int32_t>(getLe32(p)); break;
      case Arg::S8S8: a = s8At(p), b = s8At(p + 1); break;
      case Arg::Dbl: a = static_cast<int32_t>(getLe32(p)), b = static_cast<int32_t>(getLe32(p + 4)); break;
      case Arg::StrAddr: a = static_cast<int32_t>(kCodeBase + in.at + 3); break;
      case Arg::Builtin: a = static_cast<int32_t>(kBuiltinBase + getLe16(p)); break;
      case Arg::Call:
        a = static_cast<int32_t>(getLe32(p)), b = p[4];
        // A call of no function faults as written; the op need not check.
        if (getLe32(p) >= vm_.funcs.size()) row.kind = XK_FAULT;
        break;
      case Arg::CallB: {
        uint32_t bnum = getLe16(p);
        a = static_cast<int32_t>(bnum);
        b = p[bnum == kBuiltinWithDescriptor ? 6 : 2];
        break;
      }
      case Arg::CallBX: a = static_cast<int32_t>(getLe16(p)), b = p[6]; break;
      case Arg::Switch: a = static_cast<int32_t>(getLe32(p)), b = static_cast<int32_t>(in.at + 1); break;
      case Arg::Cvt: {
        CvtShape shape = cvtShape(p[0]);
        int from = cvtSource(p[0]), to = cvtTarget(p[0]);
        row.kind = shape == CvtShape::WordWord     ? XK_CVT_WW
                   : shape == CvtShape::WordDouble ? (from == TY_LONG ? XK_CVT_LD : XK_CVT_WD)
                   : shape == CvtShape::DoubleWord ? (to == TY_LONG ? XK_CVT_DL : XK_CVT_DW)
                                                   : XK_NOP;
        a = shape == CvtShape::DoubleWord ? to : from;
        b = to;
        break;
      }
    }
    push(i, 1, row.kind, a, b);
    if (row.branch) branchTo(i, 0);
  }


  // Branch targets to op indices; a target that is not an instruction of
  // this function gets an op that stops the run as the jump would.
  void resolveBranches() {
    for (auto [index, field] : branches_) {
      XOp& op = vm_.xops[index];
      int32_t& slot = field == 0 ? op.a : op.c;
      uint32_t t = static_cast<uint32_t>(slot);
      if (ownStart(t) && vm_.xopAt[t] != 0) {
        slot = static_cast<int32_t>(vm_.xopAt[t] - 1);
      } else {
        // The branch's own position is the op's last instruction; the fault
        // names the instruction that jumped.
        uint32_t branchAt = op.at;
        for (const Ins& in : ins_)
          if (in.at >= op.at && (opInfo(in.op)->flags & OPF_BRANCH)) {
            branchAt = in.at;
            break;
          }
        slot = static_cast<int32_t>(vm_.xops.size());
        vm_.xops.push_back(XOp{XK_BADJUMP, 0, 0, branchAt, static_cast<int32_t>(t), 0, 0, 0});
      }
    }
  }

  // A jump to a jump (a break to a loop's end, which jumps back to its
  // increment) goes straight on: the first jump takes over what the op it
  // lands on does and counts its instructions too.  Only ops that never
  // fall through are taken over, so where control goes next is theirs.
  void threadJumps() {
    for (size_t x = first_; x < vm_.xops.size(); x++) {
      XOp& op = vm_.xops[x];
      for (int hop = 0; hop < 8 && op.kind == XK_JMP; hop++) {
        const XOp target = vm_.xops[static_cast<size_t>(op.a)];
        if (static_cast<size_t>(op.a) == x || op.n + target.n > 63) break;
        if (target.kind != XK_JMP && target.kind != XK_INCF_JMP) break;
        unsigned n = op.n + target.n;
        op.kind = target.kind;
        op.a = target.a;
        op.b = target.b;
        op.c = target.c;
        op.n = n;
      }
    }
  }

  // A loop's increment and jump back, landing on the loop's test of a slot
  // against a slot or a constant, goes on into that test without a
  // dispatch (the test stays an op of its own, counted as one).
  void joinLoopTests() {
    for (size_t x = first_; x < vm_.xops.size(); x++) {
      XOp& op = vm_.xops[x];
      if (op.kind != XK_INCF_JMP) continue;
      unsigned target = vm_.xops[static_cast<size_t>(op.c)].kind;
      if (target >= XK_F_F_J_NE && target <= XK_F_F_J_LEU)
        op.kind = static_cast<uint16_t>(XK_INCF_F_F_J_NE + (target - XK_F_F_J_NE)) & 1023u;
      else if (target >= XK_F_K_J_NE && target <= XK_F_K_J_LEU)
        op.kind = static_cast<uint16_t>(XK_INCF_F_K_J_NE + (target - XK_F_K_J_NE)) & 1023u;
    }
  }
};

}  // namespace

const char* xopName(unsigned kind) {
  static const char* const names[] = {
#define ZEL_XNAME_TEXT(name) #name,
#define ZEL_XNAME_TEXT_W(P, S) #P "_" #S,
#define ZEL_XF_EMIT(name) #name,
#define ZEL_XF_EMIT_W(P, S) #P "_" #S,
      ZEL_XOPS_PLAIN(ZEL_XNAME_TEXT) ZEL_XOPS_WIDTHS(ZEL_XNAME_TEXT_W) ZEL_XOPS_FUSED
#undef ZEL_XNAME_TEXT
#undef ZEL_XNAME_TEXT_W
#undef ZEL_XF_EMIT
#undef ZEL_XF_EMIT_W
  };
  return kind < XK_COUNT ? names[kind] : "?";
}

void translateCode(Vm& vm) {
  vm.xops.clear();
  vm.xopAt.assign(vm.startOwner.size() + 1, 0);
  std::vector<uint8_t> target(vm.startOwner.size() + 1, 0);
  for (uint32_t fi = 0; fi < vm.funcs.size(); fi++) FunctionTranslator(vm, fi, target).run();
}

}  // namespace zelrun
