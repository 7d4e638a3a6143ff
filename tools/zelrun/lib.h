// Internal declarations shared by the C library files of zelrun.
//
// A builtin receives the VM address of its first argument word and the
// number of argument words the call pushed; it reads its arguments from VM
// memory (checked) and leaves its result in the result register.
#pragma once
#include <cstddef>
#include <string>

#include "tools/zelrun/vm.h"

namespace zelrun {

struct LibEntry {
  const char* name;
  BuiltinFn fn;
};

// The tables of each library file.
const LibEntry* stdioLibrary(std::size_t& count);
const LibEntry* stringLibrary(std::size_t& count);
const LibEntry* miscLibrary(std::size_t& count);

// ---- formatted output and input (libformat.cpp) ---------------------------

// Reads the variable arguments of a printf- or scanf-style call: words from
// consecutive VM addresses.
struct ArgCursor {
  Vm& vm;
  uint32_t at;
  uint32_t word() {
    uint32_t w = vm.ld32(at);
    at += 4;
    return w;
  }
  double dbl() {
    double d = vm.ldDouble(at);
    at += 8;
    return d;
  }
};

// The text printf would produce for the format at fmt with the arguments.
std::string formatText(Vm& vm, uint32_t fmt, ArgCursor& args);

// A character source for the scanf family.
struct ScanSource {
  virtual ~ScanSource() = default;
  virtual int get() = 0;       // next character or EOF
  virtual void unget(int c) = 0;  // gives back the last character read
};
// Returns what scanf returns: the number of assignments, or EOF when input
// ended before the first conversion.
int scanFormat(Vm& vm, uint32_t fmt, ArgCursor& args, ScanSource& in);

// ---- helpers ---------------------------------------------------------------
// Stores errno.
void setErrno(Vm& vm, int value);
// Copies a host string into VM memory at dst (with its NUL).
void putString(Vm& vm, uint32_t dst, const std::string& s);
// A copy of the host string in a new heap block (0 when the heap is full).
uint32_t heapString(Vm& vm, const std::string& s);
// The host stream of a FILE pointer; faults for anything fopen did not return.
std::FILE* hostFile(Vm& vm, uint32_t file);

}  // namespace zelrun
