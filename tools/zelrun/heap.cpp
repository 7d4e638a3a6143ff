// The heap of the malloc family.  The bookkeeping lives on the host, not in
// VM memory, so a program that writes past a block cannot corrupt the
// allocator; free and realloc accept only addresses that malloc returned.
// Blocks are 8-byte aligned and handed out zeroed (deterministic runs).
//
// A freed block of at most kSmallBlockMax bytes goes to the list of its
// size and is handed out again by the next request of that size, without
// a search; larger blocks, and the small ones when a request finds no room
// otherwise, return to the coalesced free space (best fit, lowest address).
#include <cstdlib>
#include <new>

#include "support/strfmt.h"
#include "tools/zelrun/checkheap.h"
#include "tools/zelrun/vm.h"

namespace zelrun {

namespace {

constexpr uint32_t kAlign = 8;

void addFree(Vm& vm, uint32_t addr, uint32_t size) {
  // Merge with the free neighbours.
  auto next = vm.freeByAddr.lower_bound(addr);
  if (next != vm.freeByAddr.end() && addr + size == next->first) {
    size += next->second;
    vm.freeBySize.erase({next->second, next->first});
    next = vm.freeByAddr.erase(next);
  }
  if (next != vm.freeByAddr.begin()) {
    auto prev = std::prev(next);
    if (prev->first + prev->second == addr) {
      addr = prev->first;
      size += prev->second;
      vm.freeBySize.erase({prev->second, prev->first});
      vm.freeByAddr.erase(prev);
    }
  }
  vm.freeByAddr[addr] = size;
  vm.freeBySize.insert({size, addr});
}

void takeFree(Vm& vm, uint32_t addr, uint32_t size) {
  vm.freeByAddr.erase(addr);
  vm.freeBySize.erase({size, addr});
}

uint32_t& sizeSlot(Vm& vm, uint32_t addr) { return vm.blockSize[(addr - vm.heapLo) / kAlign]; }

bool isBlock(const Vm& vm, uint32_t addr) {
  return addr >= vm.heapLo && addr < vm.heapHi && (addr - vm.heapLo) % kAlign == 0 &&
         vm.blockSize[(addr - vm.heapLo) / kAlign] != 0;
}

// Small blocks back to the coalesced space.
void flushSmall(Vm& vm) {
  for (std::vector<uint32_t>& list : vm.smallFree) {
    uint32_t size = static_cast<uint32_t>(&list - vm.smallFree) * kAlign;
    for (uint32_t addr : list) addFree(vm, addr, size);
    list.clear();
  }
  vm.smallFreeEmpty = true;
}

void release(Vm& vm, uint32_t addr, uint32_t size) {
  if (size <= Vm::kSmallBlockMax) {
    vm.smallFree[size / kAlign].push_back(addr);
    vm.smallFreeEmpty = false;
  } else {
    addFree(vm, addr, size);
  }
}

bool roundSize(uint32_t size, uint32_t& out) {
  uint64_t n = size == 0 ? kAlign : (uint64_t(size) + kAlign - 1) / kAlign * kAlign;
  if (n > 0xFFFFFFF0u) return false;
  out = static_cast<uint32_t>(n);
  return true;
}

}  // namespace

void heapInit(Vm& vm) {
  vm.freeByAddr.clear();
  vm.freeBySize.clear();
  for (std::vector<uint32_t>& list : vm.smallFree) list.clear();
  vm.smallFreeEmpty = true;
  size_t units = (vm.heapHi - vm.heapLo) / kAlign + 1;
  void* sizes = std::calloc(units, sizeof(uint32_t));
  if (!sizes) throw std::bad_alloc();
  vm.blockSize = std::unique_ptr<uint32_t[], void (*)(void*)>(static_cast<uint32_t*>(sizes), std::free);
  if (vm.heapHi > vm.heapLo) addFree(vm, vm.heapLo, vm.heapHi - vm.heapLo);
}

uint32_t plainHeapAlloc(Vm& vm, uint32_t size) {
  uint32_t need, addr;
  if (!roundSize(size, need)) return 0;
  if (need <= Vm::kSmallBlockMax && !vm.smallFree[need / kAlign].empty()) {
    addr = vm.smallFree[need / kAlign].back();
    vm.smallFree[need / kAlign].pop_back();
  } else {
    auto it = vm.freeBySize.lower_bound({need, 0});  // best fit, lowest address
    if (it == vm.freeBySize.end() && !vm.smallFreeEmpty) {
      flushSmall(vm);
      it = vm.freeBySize.lower_bound({need, 0});
    }
    if (it == vm.freeBySize.end()) return 0;
    uint32_t have = it->first;
    addr = it->second;
    takeFree(vm, addr, have);
    if (have > need) addFree(vm, addr + need, have - need);
  }
  sizeSlot(vm, addr) = need;
  std::memset(vm.mem + addr, 0, need);
  return addr;
}

uint32_t plainHeapBlockSize(const Vm& vm, uint32_t addr) {
  return isBlock(vm, addr) ? vm.blockSize[(addr - vm.heapLo) / kAlign] : 0;
}

void plainHeapFree(Vm& vm, uint32_t addr, const char* who) {
  if (addr == 0) return;
  if (!isBlock(vm, addr)) {
    bool inHeap = addr >= vm.heapLo && addr < vm.heapHi;
    vm.fault(kStatusHeap, strFormat("%s of address 0x%08X, which %s", who, addr,
                                    inHeap ? "is not a block in use (freed twice, or not the start of a block)"
                                           : "malloc did not return"));
  }
  uint32_t& slot = sizeSlot(vm, addr);
  uint32_t size = slot;
  slot = 0;
  release(vm, addr, size);
}

uint32_t plainHeapRealloc(Vm& vm, uint32_t addr, uint32_t size) {
  if (addr == 0) return plainHeapAlloc(vm, size);
  if (plainHeapBlockSize(vm, addr) == 0) plainHeapFree(vm, addr, "realloc");  // faults
  if (size == 0) {
    plainHeapFree(vm, addr, "realloc");
    return 0;
  }
  uint32_t old = sizeSlot(vm, addr), need;
  if (!roundSize(size, need)) return 0;
  if (need <= old) {
    if (need < old) {
      sizeSlot(vm, addr) = need;
      release(vm, addr + need, old - need);
    }
    return addr;
  }
  // Grow in place when the next block is free and large enough.
  auto next = vm.freeByAddr.find(addr + old);
  if (next != vm.freeByAddr.end() && uint64_t(old) + next->second >= need) {
    uint32_t nAddr = next->first, nSize = next->second;
    takeFree(vm, nAddr, nSize);
    uint32_t extra = need - old;
    if (nSize > extra) addFree(vm, nAddr + extra, nSize - extra);
    std::memset(vm.mem + nAddr, 0, extra);
    sizeSlot(vm, addr) = need;
    return addr;
  }
  uint32_t moved = plainHeapAlloc(vm, size);
  if (moved == 0) return 0;
  std::memcpy(vm.mem + moved, vm.mem + addr, old);
  plainHeapFree(vm, addr, "realloc");
  return moved;
}

// The entry points: the plain allocator, or the checked one of --check-heap
// (checkheap.cpp), which places its guarded blocks through the plain one.
uint32_t heapAlloc(Vm& vm, uint32_t size) {
  if (vm.checkedHeap) [[unlikely]] return vm.checkedHeap->alloc(size);
  return plainHeapAlloc(vm, size);
}
uint32_t heapBlockSize(const Vm& vm, uint32_t addr) {
  if (vm.checkedHeap) [[unlikely]] return vm.checkedHeap->blockSize(addr);
  return plainHeapBlockSize(vm, addr);
}
void heapFree(Vm& vm, uint32_t addr, const char* who) {
  if (vm.checkedHeap) [[unlikely]] return vm.checkedHeap->free(addr, who);
  plainHeapFree(vm, addr, who);
}
uint32_t heapRealloc(Vm& vm, uint32_t addr, uint32_t size) {
  if (vm.checkedHeap) [[unlikely]] return vm.checkedHeap->realloc(addr, size);
  return plainHeapRealloc(vm, addr, size);
}

}  // namespace zelrun
