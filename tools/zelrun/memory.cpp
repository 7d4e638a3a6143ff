// Layout of the address space, memory faults and fault messages.
#include <algorithm>
#include <climits>
#include <cstdlib>

#include "support/strfmt.h"
#include "tools/zelrun/backtrace.h"
#include "tools/zelrun/observer.h"
#include "tools/zelrun/vm.h"

namespace zelrun {

namespace {

constexpr uint32_t kRuntimeFileSlots = 64;  // FOPEN_MAX of the C library
constexpr uint32_t kFileSlotBytes = 16;
constexpr uint32_t kStaticBufBytes = 128;   // ctime/asctime/strerror text
constexpr uint32_t kTmBytes = 64;           // gmtime/localtime result
constexpr uint32_t kTmpnamBytes = 64;
// The sum is 64 * 16 + 16 + 128 + 64 + 64 = 1296 bytes, the bare 16 being the errno slot.
// layOutMemory carves the area up piece by piece, so a new piece must be added in both places or
// it runs into the heap.
constexpr uint32_t kRuntimeBytes =
    kRuntimeFileSlots * kFileSlotBytes + 16 + kStaticBufBytes + kTmBytes + kTmpnamBytes;

// Rounds up by division, so `a` need not be a power of two: 17 becomes 32 for a = 16, while 16
// stays 16.
uint64_t alignUp(uint64_t v, uint64_t a) { return (v + a - 1) / a * a; }

}  // namespace

// From low to high: code, module data, runtime area, heap, stack. The sums are 64-bit so that
// large sizes reach the limit check instead of wrapping.
bool layOutMemory(Vm& vm, uint32_t codeBytes, uint32_t dataBytes, std::string& error) {
  uint64_t codeHi = uint64_t(kCodeBase) + codeBytes;
  uint64_t rwLo = alignUp(codeHi, 16);
  uint64_t runtime = alignUp(rwLo + dataBytes, 16);
  uint64_t heapLo = alignUp(runtime + kRuntimeBytes, 16);
  uint64_t heapHi = heapLo + alignUp(vm.opt.heapBytes, 16);
  uint64_t top = heapHi + alignUp(vm.opt.stackBytes, 16);
  // Staying below kNativeBase keeps mapped memory apart from native-code addresses, and makes the
  // narrowing casts below lossless.
  if (top >= kNativeBase) {
    error = "the program does not fit the 32-bit address space";
    return false;
  }
  // The block starts at VM address 0, so an address indexes it directly. Zero filling matters: the
  // loader copies in only initialized data, and the rest of a module's data must read as zero.
  void* block = std::calloc(static_cast<size_t>(top), 1);
  if (!block) {
    error = strFormat("cannot allocate %llu bytes for the address space",
                      static_cast<unsigned long long>(top));
    return false;
  }
  vm.memBlock = std::unique_ptr<uint8_t[], void (*)(void*)>(static_cast<uint8_t*>(block), std::free);
  vm.mem = vm.memBlock.get();
  vm.codeLo = kCodeBase;
  vm.codeHi = static_cast<uint32_t>(codeHi);
  vm.rwLo = static_cast<uint32_t>(rwLo);
  vm.runtimeLo = static_cast<uint32_t>(runtime);
  vm.heapLo = static_cast<uint32_t>(heapLo);
  vm.heapHi = static_cast<uint32_t>(heapHi);
  vm.stackLimit = vm.heapHi;
  vm.top = static_cast<uint32_t>(top);

  // Offsets from runtimeLo: file slots 0, errno 1024, static buffer 1040, tm 1168, tmpnam 1232.
  uint32_t p = vm.runtimeLo;
  vm.fileSlots = p;
  vm.fileSlotCount = kRuntimeFileSlots;
  p += kRuntimeFileSlots * kFileSlotBytes;
  vm.errnoAddr = p;
  p += 16;
  vm.staticBuf = p;
  p += kStaticBufBytes;
  vm.tmBuf = p;
  p += kTmBytes;
  vm.tmpnamBuf = p;
  return true;
}

void Vm::memFault(uint32_t a, uint32_t n, bool write) {
  const char* why;
  if (a < kCodeBase) why = "null pointer";
  else if (write && readable(a, n)) why = "code and string literals are read only";
  else if (a >= kBuiltinBase) why = "a builtin function's address";
  else if (a >= kNativeBase) why = "a native-code address";
  else why = "not mapped";
  fault(kStatusMemory, strFormat("invalid %s of %u byte%s at address 0x%08X (%s)", write ? "write" : "read",
                                 n, n == 1 ? "" : "s", a, why));
}

// The scan stops at the end of memory, not of a heap block, so the checked heap then tests the
// whole span with its terminator: 4 bytes for "abc".
uint32_t Vm::strLen(uint32_t a) {
  checkRead(a, 1);
  const void* nul = std::memchr(mem + a, 0, top - a);
  if (!nul) fault(kStatusMemory, strFormat("string at address 0x%08X runs off the mapped memory", a));
  uint32_t n = static_cast<uint32_t>(static_cast<const uint8_t*>(nul) - (mem + a));
  if (checkedHeap) [[unlikely]] checkedHeapAccess(*this, a, n + 1, false);
  return n;
}

std::string Vm::where() {
  if (!ip || funcs.empty() || cur >= funcs.size()) return "";
  const Function& f = funcs[cur];
  const Module& m = modules[f.module];
  // exec shares the code's indexing, so subtracting the module's codeIndex gives an offset within
  // the module.
  uint32_t at = static_cast<uint32_t>(ip - exec.data());
  std::string s;
  if (inBuiltin) s += strFormat(" in %s called", inBuiltin);
  s += f.name.empty() ? strFormat(" in the function at code offset %u", f.record - m.codeIndex)
                      : strFormat(" in function %s", f.name.c_str());
  s += strFormat(" at code offset %u", at - m.codeIndex);
  if (modules.size() > 1) s += strFormat(" of %s", m.path.c_str());
  SourcePos pos = sourcePosition(*this, cur, at);
  if (pos.line >= 0)
    s += pos.file.empty() ? strFormat(" (line %lld)", static_cast<long long>(pos.line))
                          : strFormat(" (%s line %lld)", pos.file.c_str(), static_cast<long long>(pos.line));
  return s;
}

// Never returns; strLen relies on that. The position and backtrace are printed before the throw,
// while the VM's state still describes the fault.
void Vm::fault(int status, const std::string& message) {
  faulted = true;
  std::fflush(stdout);
  std::fprintf(stderr, "zelrun: %s%s\n", message.c_str(), where().c_str());
  printBacktrace(*this, callChain(*this), opt.backtraceLimit);
  if (observers) observers->fault(*this, status, message);
  throw VmStop{status};
}

}  // namespace zelrun
