// Observers: calls and returns derived from the VM's call stack.
#include "tools/zelrun/observer.h"

#include "tools/zelrun/checkheap.h"

namespace zelrun {

namespace {

// The function running in activation k of the VM's call stack: each frame
// record keeps its caller's function, so activation k's own function is in
// the record above it, or in the registers for the innermost one.
uint32_t activationFunction(const Vm& vm, size_t k) {
  return k + 1 < vm.frameCount ? vm.frames[k + 1].func : vm.cur;
}

}  // namespace

void Observers::reconcile(Vm& vm) {
  // Frames below an unchanged one cannot have changed, so comparing the
  // innermost activation seen is enough; usually nothing moved at all.
  size_t n = vm.frameCount;
  if (seen_.size() == n && (n == 0 || seen_.back().serial == vm.frames[n - 1].serial)) return;
  while (!seen_.empty() &&
         (seen_.size() > n || seen_.back().serial != vm.frames[seen_.size() - 1].serial)) {
    Activation a = seen_.back();
    for (Observer* o : list_) o->ret(vm, a.func, seen_.size());
    seen_.pop_back();
  }
  while (seen_.size() < n) {
    size_t k = seen_.size();
    seen_.push_back(Activation{vm.frames[k].serial, activationFunction(vm, k)});
    for (Observer* o : list_) o->call(vm, seen_.back().func, seen_.size());
  }
}

void Observers::instruction(Vm& vm) {
  reconcile(vm);
  for (Observer* o : list_) o->instruction(vm);
}

void Observers::fault(Vm& vm, int status, const std::string& message) {
  for (Observer* o : list_) o->fault(vm, status, message);
}

void Observers::heapError(Vm& vm, int status, const std::string& message) {
  for (Observer* o : list_) o->heapError(vm, status, message);
}

void Observers::end(Vm& vm, int status) {
  while (!seen_.empty()) {
    for (Observer* o : list_) o->ret(vm, seen_.back().func, seen_.size());
    seen_.pop_back();
  }
  for (Observer* o : list_) o->end(vm, status);
}

int Observers::finish(Vm& vm, int status, CheckedHeap* heap) {
  vm.inBuiltin = nullptr;
  try {
    if (heap) status = heap->atExit(status);
    end(vm, status);
  } catch (const VmStop& stop) {
    status = stop.status;
  }
  return status;
}

void observeInstruction(Vm& vm) { vm.observers->instruction(vm); }

}  // namespace zelrun
