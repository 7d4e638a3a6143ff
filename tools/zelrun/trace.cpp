// --trace: one line per instruction on standard error:
//
//   <code offset> <mnemonic> sp=<stack pointer> <function>[ of <module>][  <file>:<line>]
//
// The offset is the module code offset of the instruction (as zeldump lists
// it), the module is named when several are loaded, and the source position
// is given where the module has line information.
#include <cstdio>

#include "isa/opcodes.h"
#include "tools/zelrun/backtrace.h"
#include "tools/zelrun/tools.h"

namespace zelrun {

namespace {

class Tracer : public Observer {
 public:
  explicit Tracer(const SourceMap& map) : map_(map) {}
  void instruction(Vm& vm) override {
    uint32_t at = static_cast<uint32_t>(vm.ip - vm.exec.data());
    const OpInfo* info = opInfo(*vm.ip);
    const Function& f = vm.funcs[vm.cur];
    const Module& m = vm.modules[f.module];
    std::string where = functionName(vm, vm.cur);
    if (vm.modules.size() > 1) where += " of " + m.path;
    int32_t line = map_.line(at);
    if (line >= 0) where += "  " + map_.fileName(map_.file(at)) + ":" + std::to_string(line);
    std::fprintf(stderr, "%6u %-14s sp=%08X %s\n", at - m.codeIndex, info ? info->name : "?", vm.sp, where.c_str());
  }

 private:
  const SourceMap& map_;
};

}  // namespace

std::unique_ptr<Observer> makeTracer(const SourceMap& map) { return std::make_unique<Tracer>(map); }

}  // namespace zelrun
