// Helpers shared by the loop over the original instructions (interp.cpp)
// and the loop over the translated code (fastloop.cpp): both must give the
// same results, so they share these definitions.
#pragma once
#include "tools/zelrun/vm.h"

namespace zelrun {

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

// Function index of a VM function address, or -1.
inline int64_t functionAt(const Vm& vm, uint32_t addr) {
  uint32_t i = addr - kCodeBase;
  if (addr < kCodeBase || i >= vm.funcAt.size() || vm.funcAt[i] == 0) return -1;
  return vm.funcAt[i] - 1;
}

}  // namespace zelrun
