// Helpers shared by the loop over the original instructions (interp.cpp)
// and the loop over the translated code (fastloop.cpp), beside what the
// instructions compute (semantics.h).
#pragma once
#include "tools/zelrun/semantics.h"
#include "tools/zelrun/vm.h"

namespace zelrun {

// Function index of a VM function address, or -1.
inline int64_t functionAt(const Vm& vm, uint32_t addr) {
  uint32_t i = addr - kCodeBase;
  if (addr < kCodeBase || i >= vm.funcAt.size() || vm.funcAt[i] == 0) return -1;
  return vm.funcAt[i] - 1;
}

}  // namespace zelrun
