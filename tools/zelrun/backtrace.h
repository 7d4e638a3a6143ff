// Source positions of code and the call chain of a run, read from the VM's
// own call stack (the host-side frame records), in every mode.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "tools/zelrun/vm.h"

namespace zelrun {

// A source file and line; line < 0 when the module has no line information
// there.
struct SourcePos {
  std::string file;
  int64_t line = -1;
};

// The source position of the instruction at code index `at` of function
// `func`: the last file and line instructions before it in the function's
// code (modules compiled with -gl), else the debug block's line table with
// the main source file's name.
SourcePos sourcePosition(const Vm& vm, uint32_t func, uint32_t at);

// One place of the call chain: a VM function at an instruction, or a
// builtin that the next (outer) place called.
struct CodePlace {
  uint32_t func = 0;
  uint32_t at = 0;                  // code index of the instruction
  uint32_t fp = 0;                  // the activation's frame base
  const char* builtin = nullptr;    // set for a builtin's place
};

// The call chain, innermost first: the builtin being run (if any), the
// current instruction, then each caller at its call instruction.  A callback
// from a builtin (qsort) shows the builtin between the callback and the
// function that called the builtin.
std::vector<CodePlace> callChain(const Vm& vm);

// "F at code offset N of M (file line L)" for a VM function's place,
// "B (builtin)" for a builtin's.
std::string placeText(const Vm& vm, const CodePlace& p);
// The name of a function for messages.
std::string functionName(const Vm& vm, uint32_t func);

// Prints the chain to standard error, at most `limit` places, one per line
// ("    #0 ..."), when it holds more than one VM function.
void printBacktrace(const Vm& vm, const std::vector<CodePlace>& chain, uint32_t limit);

}  // namespace zelrun
