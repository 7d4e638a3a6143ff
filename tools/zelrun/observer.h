// The observed path: how the tools that watch a run (trace, profiler,
// coverage, checked heap, debugger) see it.
//
// zelrun runs a program in one of two ways.  The default run uses the fast
// dispatch loop and calls nothing per instruction.  When any tool is on, the
// run takes the observed path: the loop executes the module's original
// instructions one at a time and, before each one, writes its registers back
// to the Vm and calls observeInstruction.  That is the only hook inside the
// dispatch loop; everything else is derived here:
//
//   instruction  before every instruction; vm.ip, vm.cur, vm.sp, vm.fp and
//                vm.frameCount are current
//   call         a VM function was entered (before its first instruction)
//   ret          an activation ended: returned, or unwound by longjmp, exit
//                or a fault
//   fault        a fault is ending the run (its message is printed); the
//                registers are those of the faulting instruction
//   heapError    the checked heap reported an error and the run goes on
//                (its report is printed)
//   end          the run is over, with its exit status
//
// Calls and returns are found by comparing the VM's own call stack (the
// host-side frames, whose serial numbers name each activation) with the
// activations seen so far, so nothing in the dispatch loop keeps a second
// call stack and callbacks from builtins (qsort) and longjmp are seen like
// ordinary calls and returns.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "tools/zelrun/vm.h"

namespace zelrun {

class Observer {
 public:
  virtual ~Observer() = default;
  virtual void instruction(Vm&) {}
  // func is the function entered; depth is the number of activations after
  // the call (the new one included).
  virtual void call(Vm&, uint32_t /*func*/, size_t /*depth*/) {}
  // depth is the number of activations before the return.
  virtual void ret(Vm&, uint32_t /*func*/, size_t /*depth*/) {}
  virtual void fault(Vm&, int /*status*/, const std::string& /*message*/) {}
  virtual void heapError(Vm&, int /*status*/, const std::string& /*message*/) {}
  virtual void end(Vm&, int /*status*/) {}
};

// The observers of one run, and the activations they have been told about.
class CheckedHeap;

class Observers {
 public:
  void add(Observer* o) { list_.push_back(o); }
  bool empty() const { return list_.empty(); }
  // Per instruction, from the dispatch loop.
  void instruction(Vm& vm);
  void fault(Vm& vm, int status, const std::string& message);
  void heapError(Vm& vm, int status, const std::string& message);
  // Ends every activation still open and tells the observers the status.
  void end(Vm& vm, int status);
  // Ends a run that returned or stopped: the checked heap, when given,
  // reports its leaks and may change the status, then end().  A fault
  // while doing so gives its status.  Returns the status the run ends with.
  int finish(Vm& vm, int status, CheckedHeap* heap);
  // Activations seen, outermost first: their frame serials and functions.
  struct Activation {
    uint32_t serial;
    uint32_t func;
  };
  const std::vector<Activation>& activations() const { return seen_; }

 private:
  void reconcile(Vm& vm);
  std::vector<Observer*> list_;
  std::vector<Activation> seen_;
};

// Called by the dispatch loop of the observed path before every
// instruction, with the registers written back to vm.
void observeInstruction(Vm& vm);

}  // namespace zelrun
