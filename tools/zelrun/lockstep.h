// The lockstep check of the translated code (ZELRUN_LOCKSTEP): every op the
// translated loop runs is run again on the original instructions, from the
// registers and memory it started with, and the two must leave the same
// registers, the same next instruction and the same bytes wherever either
// wrote (the stack below the stack pointer excepted: a fused op keeps its
// intermediate values to itself).
//
// Both loops have a journaling form (template arguments) in which every
// write to VM memory passes journalWrite first; the plain loops have none
// of it.  An op that calls a builtin is not repeated (the builtin's effects
// are the host's), nor one that leaves the loop; an op that hands the run
// to the original instructions must not have changed anything.
#pragma once
#include <cstdint>
#include <utility>
#include <vector>

#include "tools/zelrun/vm.h"

namespace zelrun {

struct XOp;

// The writes of one path through one op, in order: each one's place and the
// bytes it overwrote.  A block move is one entry, so the comparison costs
// what the op wrote, not that times the log of it.
struct WriteJournal {
  struct Write {
    uint32_t addr, len;
    size_t at;  // its old bytes in `old`
  };
  std::vector<Write> writes;
  std::vector<uint8_t> old;
  void clear() {
    writes.clear();
    old.clear();
  }
};

struct LockstepState {
  bool pending = false;       // an op has begun and is not yet compared
  bool intoOriginal = false;  // writes go to `original` (else `translated`)
  WriteJournal translated, original;
  // Scratch of the comparison: the translated op's bytes where it wrote, the
  // places either path wrote (merged, by address), the original bytes there.
  std::vector<uint8_t> finals, originalFinals;
  std::vector<std::pair<uint32_t, uint32_t>> spans;
  // The registers when the op began.
  uint32_t sp = 0, fp = 0, cur = 0, serial = 0, at = 0;
  uint64_t result = 0, budget = 0;
  size_t frames = 0;
  const XOp* op = nullptr;
};

// Records the n bytes at host pointer p (into VM memory) before a write;
// returns p.
uint8_t* journalWrite(Vm& vm, uint8_t* p, uint32_t n);

// At the start of op `op`, with the registers in vm: compares the op before
// it (if one is pending), which leaves the original instructions' registers
// in vm, then begins `op`.  `counted`: the loop counts vm.budget.
void lockstepAt(Vm& vm, const XOp* op, bool counted);
// The op began is not compared (it calls a builtin or leaves the loop).
void lockstepDrop(Vm& vm);
// The op began hands the run to the original instructions: it must have
// left memory and the stack pointer as they were.
void lockstepHandover(Vm& vm);

// The name of an op kind, for messages (translate.cpp).
const char* xopName(unsigned kind);

}  // namespace zelrun
