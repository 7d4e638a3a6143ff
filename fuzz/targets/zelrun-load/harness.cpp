// zelrun's loader on one or more modules (see splitModules): laying out the
// address space, loading and linking, without running anything.
#include <new>
#include <string>

#include "fuzz/common/harness.h"
#include "fuzz/common/modules.h"
#include "tools/zelrun/loader.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  zelrun::Vm vm;
  vm.opt.heapBytes = 64 * 1024;
  vm.opt.stackBytes = 256 * 1024;
  std::string error;
  try {
    zelrun::loadModules(vm, zelfuzz::splitModules(data, size), error);
  } catch (const zelrun::VmStop&) {
  } catch (const std::bad_alloc&) {
  }
  return 0;
}
