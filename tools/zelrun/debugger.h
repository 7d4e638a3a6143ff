#pragma once
#include <memory>
#include <string>
#include "tools/zelrun/observer.h"
#include "tools/zelrun/srcmap.h"
namespace zelrun {
class Debugger : public Observer {
 public:
  virtual bool beforeRun() = 0;
};
std::unique_ptr<Debugger> makeDebugger(Vm& vm, const SourceMap& map, const std::string& commandFile,
                                       std::string& error);
}
