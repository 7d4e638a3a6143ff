// --check-heap: the checked heap.
//
// Every malloc block is placed (through the plain allocator) between two
// guard zones of kGuard bytes and tracked with the call chain that
// allocated it.  A state byte per heap byte says whether it lies in a live
// block; every access that reaches the heap, by an instruction (decoded
// before it runs, on the observed path) or by a builtin (Vm::checkRead and
// checkWrite), must lie wholly in one live block.  A freed block is kept
// out of reuse for a while (the quarantine), so a later access to it is
// reported as a use after free.
//
// By default the run goes on after an error, as it would without the
// check: the access is made (the bookkeeping lives on the host, so no write
// can corrupt the allocator), a bad free is not carried out and a bad
// realloc returns 0.  Each error is reported once per place (the
// instruction, or the builtin and its call, that made it), and the run
// ends with a count of the errors and places and the leaks.  Statuses:
//
//   status 112  the checked heap found errors and the program ran to its
//               end (whatever status it ended with itself)
//   status 111  blocks still allocated when the program ends (leaks), when
//               the program would otherwise have ended with status 0
//
// With --check-heap=stop the first error ends the run:
//
//   status 110  a read or write outside a block, or of a freed block
//   status 109  free or realloc of an address that is not a live block
//               (freed twice, or not returned by malloc)
//
// Each report names the access (or free) with its backtrace and the
// allocation (and the free) of the block involved with theirs.  The default
// run pays nothing: the allocator and the builtins' access checks test one
// pointer, and instructions are checked only on the observed path.
#pragma once
#include <cstdint>
#include <deque>
#include <map>
#include <set>
#include <vector>

#include "tools/zelrun/backtrace.h"
#include "tools/zelrun/observer.h"

namespace zelrun {

constexpr int kStatusHeapAccess = 110;
constexpr int kStatusLeak = 111;
constexpr int kStatusHeapErrors = 112;

class CheckedHeap : public Observer {
 public:
  static constexpr uint32_t kGuard = 16;
  static constexpr uint64_t kQuarantineBytes = 1u << 20;

  explicit CheckedHeap(Vm& vm);
  uint32_t alloc(uint32_t size);
  void free(uint32_t addr, const char* who);
  uint32_t realloc(uint32_t addr, uint32_t size);
  uint32_t blockSize(uint32_t addr) const;
  // Reports [a, a + n) when it reaches the heap outside a live block.
  void access(uint32_t a, uint32_t n, bool write);
  // The instruction about to run, decoded for its memory access.
  void instruction(Vm& vm) override;
  void fault(Vm&, int, const std::string&) override { faulted_ = true; }
  // Reports the leaks when the program ended normally; returns the status
  // the run ends with.
  int atExit(int status);

 private:
  struct Block {
    uint32_t size;
    bool live;
    std::vector<CodePlace> allocated, freed;
  };
  const Block* blockNear(uint32_t a, uint32_t& start) const;
  // Reports an error (ending the run at the first with --check-heap=stop);
  // false when its place was reported before.
  bool report(int status, const std::string& what, const Block* b, uint32_t start);
  void mark(uint32_t a, uint32_t n, uint8_t state);
  void releaseQuarantine();

  Vm& vm_;
  std::vector<uint8_t> state_;     // per heap byte: 1 inside a live block
  std::map<uint32_t, Block> blocks_;  // by address: live and quarantined blocks
  std::deque<uint32_t> quarantine_;
  uint64_t quarantined_ = 0;
  bool faulted_ = false;
  bool stopAtFirst_;
  uint64_t errors_ = 0;
  std::set<std::vector<uint32_t>> places_;  // the places reported: kind, then the innermost places
};

}  // namespace zelrun
