// Host stubs: testing programs that call the host's builtins and read its
// variables outside the host.
//
// A stub module is an ordinary module written in the dialect and loaded
// beside the program.  Every public function of a loaded module whose name
// is a builtin function's name (any row of the builtin table, the reserved
// placeholder names included) stands in for that builtin: a call of the
// builtin runs the stub with the same argument words, and the stub's result
// is the call's result.  A stub wins over zelrun's own implementation of the
// C library function of that name.  A public variable whose name is a host
// variable's stands in for that variable (bvaraddr, ldbv, stbv).  The stub's
// source unbinds each name first with `#pragma removeBlt NAME`, since the
// compiler knows every builtin name.
#pragma once
#include <cstdint>

#include "tools/zelrun/vm.h"

namespace zelrun {

// Points the run's builtin table at the stubs that the loaded modules
// define; nothing changes when there are none.
void bindStubs(Vm& vm);

// bvaraddr, ldbv and stbv at vm.ip with the registers in vm: carries out the
// instruction on a stubbed host variable and returns the new stack pointer;
// faults (status 108) when the variable has no stub.
uint32_t hostVariableInstruction(Vm& vm);

// Words the value of host variable `index` takes on the stack (ldbv pushes
// them, stbv pops them); 0 when there is no such variable.
uint32_t hostVariableWords(uint32_t index);

}  // namespace zelrun
