#include "tools/zelrun/debugger.h"
namespace zelrun {
std::unique_ptr<Debugger> makeDebugger(Vm&, const SourceMap&, const std::string&, std::string& error) {
  error = "later";
  return nullptr;
}
}
