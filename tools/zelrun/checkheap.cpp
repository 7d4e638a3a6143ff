// The checked heap (see checkheap.h).
#include "tools/zelrun/checkheap.h"

#include <cstdio>

#include "isa/opcodes.h"
#include "support/strfmt.h"

namespace zelrun {

namespace {
// kOutside covers guard zones, freed blocks and heap never handed out alike. Only the block map
// can tell these apart, which is why access() consults it when wording a report.
constexpr uint8_t kOutside = 0, kLive = 1;
}

CheckedHeap::CheckedHeap(Vm& vm)
    : vm_(vm), state_(vm.heapHi - vm.heapLo, kOutside), stopAtFirst_(vm.opt.checkHeapStop) {}

// The range must lie within the heap, since the subtraction and the write are not checked here.
void CheckedHeap::mark(uint32_t a, uint32_t n, uint8_t state) {
  std::memset(state_.data() + (a - vm_.heapLo), state, n);
}

// A request for 10 bytes asks the plain allocator for 42. If that returns R, the caller gets R +
// 16, bytes R + 16 to R + 25 are live, and the 16 bytes on each side stay kOutside.
uint32_t CheckedHeap::alloc(uint32_t size) {
  // An empty request gets one byte. blockSize() returns 0 for "no live block", so a live block of
  // size 0 would look invalid to realloc().
  uint32_t want = size == 0 ? 1 : size;
  // Keeps the addition of both guards from wrapping: a request of 0xFFFFFFF0 plus 32 would become
  // 16.
  if (want > 0xFFFFFF00u - 2 * kGuard) return 0;
  uint32_t raw = plainHeapAlloc(vm_, want + 2 * kGuard);
  if (!raw) {
    // The quarantine may hold the room: give it back and try once more.
    while (!quarantine_.empty()) releaseQuarantine();
    raw = plainHeapAlloc(vm_, want + 2 * kGuard);
    if (!raw) return 0;
  }
  uint32_t addr = raw + kGuard;
  mark(addr, want, kLive);
  // Blocks made before main starts (its argv) belong to the run.
  blocks_[addr] = Block{want, true, vm_.frameCount ? callChain(vm_) : std::vector<CodePlace>{}, {}};
  return addr;
}

uint32_t CheckedHeap::blockSize(uint32_t addr) const {
  auto it = blocks_.find(addr);
  return it != blocks_.end() && it->second.live ? it->second.size : 0;
}

// Needs a nonempty quarantine and gives up its oldest block. Once erased from the map, the address
// is unknown, so a later free of it is no longer reported as a second free.
void CheckedHeap::releaseQuarantine() {
  uint32_t addr = quarantine_.front();
  quarantine_.pop_front();
  auto it = blocks_.find(addr);
  if (it == blocks_.end()) return;
  quarantined_ -= it->second.size;
  // The plain allocator must get back the address it returned, which lies one guard zone below the
  // block's.
  plainHeapFree(vm_, addr - kGuard, "free");
  blocks_.erase(it);
}

// A valid free does not return the memory to the plain allocator; it marks the bytes and queues
// the block. A bad one is reported and changes no block, and with stopAtFirst_ set report()
// throws, so control does not come back here.
void CheckedHeap::free(uint32_t addr, const char* who) {
  if (addr == 0) return;
  auto it = blocks_.find(addr);
  if (it == blocks_.end() || !it->second.live) {
    // Reported, and not carried out.
    uint32_t start = 0;
    const Block* b = it != blocks_.end() ? &it->second : nullptr;
    if (b) {
      report(kStatusHeap, strFormat("%s of the %u-byte block at 0x%08X, which was already freed", who, b->size, addr), b,
             addr);
      return;
    }
    b = blockNear(addr, start);
    if (b && addr >= start && addr < start + b->size)
      report(kStatusHeap,
             strFormat("%s of address 0x%08X, which is %u bytes into the %u-byte block at 0x%08X", who, addr,
                       addr - start, b->size, start),
             b, start);
    else
      report(kStatusHeap, strFormat("%s of address 0x%08X, which malloc did not return", who, addr), nullptr, 0);
    return;
  }
  Block& b = it->second;
  b.live = false;
  b.freed = callChain(vm_);
  mark(addr, b.size, kOutside);
  // The loop below then drops the oldest blocks until at most kQuarantineBytes remain, but keeps
  // the newest whatever its size. A lone block of 2 MiB therefore stays until another block is
  // freed. The count covers the blocks' own sizes, without guards.
  quarantine_.push_back(addr);
  quarantined_ += b.size;
  while (quarantined_ > kQuarantineBytes && quarantine_.size() > 1) releaseQuarantine();
}

// Built from alloc() and free(), so a resized block gets its own guards, a fresh allocation chain
// and a new address even when it shrinks.
uint32_t CheckedHeap::realloc(uint32_t addr, uint32_t size) {
  if (addr == 0) return alloc(size);
  uint32_t old = blockSize(addr);
  if (old == 0) {
    free(addr, "realloc");  // reports; the run goes on with realloc's failure
    return 0;
  }
  if (size == 0) {
    free(addr, "realloc");
    return 0;
  }
  // Always moved, so a pointer kept to the old block is caught.
  uint32_t moved = alloc(size);
  // The old block has not been touched yet, so it stays live and usable when there is no room for
  // the new one.
  if (moved == 0) return 0;
  std::memcpy(vm_.mem + moved, vm_.mem + addr, std::min(old, size));
  free(addr, "realloc");
  return moved;
}

const CheckedHeap::Block* CheckedHeap::blockNear(uint32_t a, uint32_t& start) const {
  // The block whose guarded extent holds a: the last one starting at or
  // before a + kGuard.
  auto it = blocks_.upper_bound(a + kGuard);
  const Block* best = nullptr;
  for (int k = 0; k < 2 && it != blocks_.begin(); k++) {
    --it;
    // For a 10-byte block at 0x1000 the extent runs from 0xFF0 up to, but not including, 0x101A.
    // The upper end is computed in 64 bits so that it cannot wrap. start is set only when a block
    // is found.
    uint64_t lo = it->first - kGuard, hi = uint64_t(it->first) + it->second.size + kGuard;
    if (a >= lo && a < hi && (!best || it->second.live)) {
      best = &it->second;
      start = it->first;
    }
  }
  return best;
}

// Ignores empty accesses and those wholly outside the heap. The rest must have every byte marked
// kLive; otherwise the first bad byte selects the block to name. Without stopAtFirst_ it returns
// after reporting, and the caller carries on.
void CheckedHeap::access(uint32_t a, uint32_t n, bool write) {
  if (n == 0) return;
  // The end is kept in 64 bits, since a + n can pass the top of the 32-bit address space.
  uint64_t end = uint64_t(a) + n;
  if (end <= vm_.heapLo || a >= vm_.heapHi) return;
  uint32_t lo = std::max(a, vm_.heapLo);
  uint32_t hi = static_cast<uint32_t>(std::min<uint64_t>(end, vm_.heapHi));
  const uint8_t* s = state_.data() + (lo - vm_.heapLo);
  uint32_t bad = lo;
  bool ok = lo == a && hi == end;  // an access that starts or ends outside the heap is not in a block
  if (ok) {
    const void* hole = std::memchr(s, kOutside, hi - lo);
    ok = hole == nullptr;
    if (!ok) bad = lo + static_cast<uint32_t>(static_cast<const uint8_t*>(hole) - s);
  }
  // Guard zones lie between any two blocks, so an access without a byte
  // outside a live block lies in one block.
  if (ok) return;
  uint32_t start = 0;
  // Looks up the first bad byte and not a, while the cases below compare a with the block found.
  // Take a 10-byte block at 0x1000: a 4-byte read at 0x1008 first fails at 0x100A and is said to
  // run 2 bytes past the end, while one at 0xFFC is 4 bytes before the block.
  const Block* b = blockNear(bad, start);
  std::string what = strFormat("invalid heap %s of %u byte%s at address 0x%08X", write ? "write" : "read", n,
                               n == 1 ? "" : "s", a);
  if (!b) {
    report(kStatusHeapAccess, what + " (outside every block)", nullptr, 0);
  } else if (!b->live) {
    report(kStatusHeapAccess, what + strFormat(" (inside the %u-byte block at 0x%08X, which was freed)", b->size, start),
           b, start);
  } else if (a < start) {
    report(kStatusHeapAccess, what + strFormat(" (%u bytes before the %u-byte block at 0x%08X)", start - a, b->size, start),
           b, start);
  } else if (a >= uint64_t(start) + b->size) {
    report(kStatusHeapAccess,
           what + strFormat(" (%u bytes past the end of the %u-byte block at 0x%08X)",
                            static_cast<uint32_t>(a - (uint64_t(start) + b->size)), b->size, start),
           b, start);
  } else {
    report(kStatusHeapAccess,
           what + strFormat(" (it runs %u byte%s past the end of the %u-byte block at 0x%08X)",
                            static_cast<uint32_t>(end - (uint64_t(start) + b->size)),
                            end - (uint64_t(start) + b->size) == 1 ? "" : "s", b->size, start),
           b, start);
  }
}

bool CheckedHeap::report(int status, const std::string& what, const Block* b, uint32_t start) {
  std::vector<CodePlace> chain = callChain(vm_);
  // Counts every error, including repeats that are not printed; the closing summary gives this
  // total next to the number of distinct places.
  errors_++;
  if (!stopAtFirst_) {
    // The place: the kind of error, then the instruction that made it, or
    // the builtin and the instruction that called it.
    std::vector<uint32_t> place{static_cast<uint32_t>(status), what.find("write") != std::string::npos ? 1u : 0u};
    for (size_t i = 0; i < chain.size() && i < 2; i++) {
      place.push_back(chain[i].at);
      if (!chain[i].builtin) break;
    }
    if (!places_.insert(place).second) return false;
  }
  std::fflush(stdout);
  std::fprintf(stderr, "zelrun: %s%s\n", what.c_str(), vm_.where().c_str());
  for (size_t i = 0; i < chain.size() && i < vm_.opt.backtraceLimit; i++)
    std::fprintf(stderr, "    #%zu %s\n", i, placeText(vm_, chain[i]).c_str());
  auto show = [&](const char* title, const std::vector<CodePlace>& places) {
    if (places.empty()) return;
    std::fprintf(stderr, "  the block at 0x%08X was %s:\n", start, title);
    for (size_t i = 0; i < places.size() && i < vm_.opt.backtraceLimit; i++)
      std::fprintf(stderr, "    #%zu %s\n", i, placeText(vm_, places[i]).c_str());
  };
  if (b) {
    show("allocated", b->allocated);
    show("freed", b->freed);
  }
  if (!stopAtFirst_) {
    if (vm_.observers) vm_.observers->heapError(vm_, status, what);
    return true;
  }
  // Set before the throw so that atExit() keeps the fault's status and skips the leak search.
  faulted_ = true;
  if (vm_.observers) vm_.observers->fault(vm_, status, what);
  throw VmStop{status};
}

// Works out address, length and direction from the opcode before it runs, without changing the VM.
// For every opcode handled, the address is the word on top of the stack, plus an unsigned offset
// from the code for the LDO and LDOX groups. A new opcode that accesses memory needs a case here,
// or it goes unchecked.
void CheckedHeap::instruction(Vm& vm) {
  const uint8_t* ip = vm.ip;
  uint32_t sp = vm.sp;
  if (vm.top - sp < 4) return;  // the instruction itself reports the stack fault
  uint32_t top = getLe32(vm.mem + sp);
  uint32_t a = 0, n = 0;
  bool write = false;
  switch (*ip) {
    case OP_LDI_I8: case OP_LDI_U8: a = top, n = 1; break;
    case OP_LDI_I16: case OP_LDI_U16: a = top, n = 2; break;
    case OP_LDI_W: a = top, n = 4; break;
    case OP_LDI_D: a = top, n = 8; break;
    case OP_LDO_I8: case OP_LDO_U8: a = top + ip[1], n = 1; break;
    case OP_LDO_I16: case OP_LDO_U16: a = top + ip[1], n = 2; break;
    case OP_LDO_W: a = top + ip[1], n = 4; break;
    case OP_LDO_D: a = top + ip[1], n = 8; break;
    // The offset is two bytes in this group and one byte in the group above. With 0x1000 on the
    // stack and an offset of 0x0104, OP_LDOX_W is checked as 4 bytes at 0x1104.
    case OP_LDOX_I8: case OP_LDOX_U8: a = top + getLe16(ip + 1), n = 1; break;
    case OP_LDOX_I16: case OP_LDOX_U16: a = top + getLe16(ip + 1), n = 2; break;
    case OP_LDOX_W: a = top + getLe16(ip + 1), n = 4; break;
    case OP_LDOX_D: a = top + getLe16(ip + 1), n = 8; break;
    case OP_STI_8: case OP_STFAR_8: a = top, n = 1, write = true; break;
    case OP_STI_16: case OP_STFAR_16: case OP_STBF16: a = top, n = 2, write = true; break;
    case OP_STI_W: case OP_STFAR_W: case OP_STBF32: case OP_STBF32FAR: a = top, n = 4, write = true; break;
    case OP_STI_D: case OP_STFAR_D: a = top, n = 8, write = true; break;
    case OP_LDBLK: a = top, n = getLe16(ip + 1); break;
    case OP_STBLK: a = top, n = getLe16(ip + 1), write = true; break;
    default: return;
  }
  // Accesses outside the mapped regions are the ordinary memory fault's.
  if (write ? !vm.writable(a, n) : !vm.readable(a, n)) return;
  access(a, n, write);
}

int CheckedHeap::atExit(int status) {
  std::fflush(stdout);
  // The errors of a run that went on; a run that a fault ended keeps the
  // fault's status and does not look for leaks.
  auto summary = [&](int result) {
    // Without errors, or when the first error ends the run, the given status passes through and
    // nothing is printed.
    if (errors_ == 0 || stopAtFirst_) return result;
    std::fprintf(stderr, "zelrun: %llu heap error%s at %zu place%s", static_cast<unsigned long long>(errors_),
                 errors_ == 1 ? "" : "s", places_.size(), places_.size() == 1 ? "" : "s");
    if (!faulted_ && status != 0) std::fprintf(stderr, "; the program ended with status %d", status);
    std::fprintf(stderr, "\n");
    return faulted_ ? result : kStatusHeapErrors;
  };
  if (faulted_) return summary(status);
  uint64_t bytes = 0;
  size_t count = 0;
  for (const auto& [addr, b] : blocks_) {
    // An empty allocation chain marks a block made before the program's first frame, which is not
    // the program's leak. Blocks in quarantine are in the map too, but are not live.
    if (!b.live || b.allocated.empty()) continue;
    bool runtime = false;  // getenv's copies belong to the run
    for (const auto& [key, at] : vm_.envCache) runtime = runtime || at == addr;
    if (runtime) continue;
    // The limit caps how many leaks are listed and also how deep each chain goes; the totals below
    // still count every leak.
    if (count < vm_.opt.backtraceLimit) {
      std::fprintf(stderr, "zelrun: leak: %u bytes at 0x%08X, allocated:\n", b.size, addr);
      for (size_t i = 0; i < b.allocated.size() && i < vm_.opt.backtraceLimit; i++)
        std::fprintf(stderr, "    #%zu %s\n", i, placeText(vm_, b.allocated[i]).c_str());
    }
    count++;
    bytes += b.size;
  }
  if (count)
    std::fprintf(stderr, "zelrun: %zu block%s of %llu bytes still allocated at exit\n", count, count == 1 ? "" : "s",
                 static_cast<unsigned long long>(bytes));
  // A leak replaces only status 0, and heap errors then take precedence over that. An exit status
  // of 0 with leaks gives 111, or 112 if errors were reported too; a status of 3 with leaks alone
  // stays 3.
  return summary(count && status == 0 ? kStatusLeak : status);
}

// Uses vm.checkedHeap without a test, so callers must make sure that it is set.
void checkedHeapAccess(Vm& vm, uint32_t a, uint32_t n, bool write) { vm.checkedHeap->access(a, n, write); }

}  // namespace zelrun
