// The source-level debugger (zelrun --debug).
//
// DebugCore is the debugger without its user interface: breakpoints at
// source lines and functions, watchpoints on the bytes of a variable,
// stepping by source line (step, next, finish), the frames of the call
// stack and the variables visible in each (dbginfo.h).  It watches the run
// as an Observer of the observed path and, whenever the program stops (a
// breakpoint, the end of a step, a watched change, a fault), hands control
// to its front end, which inspects the program through the core's queries
// and returns how to go on.  The command reader of debugcli.cpp is one
// front end; an editor's debug adapter would be another, on the same core.
#pragma once
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "tools/zelrun/backtrace.h"
#include "tools/zelrun/dbginfo.h"
#include "tools/zelrun/observer.h"
#include "tools/zelrun/srcmap.h"

namespace zelrun {

enum class Resume { Continue, Step, Next, Finish, Kill };

struct StopInfo {
  // HeapError: the checked heap reported an error; unlike a fault, the
  // program can go on.
  enum Kind { Breakpoint, Step, Finish, Watch, Fault, HeapError } kind = Step;
  int number = 0;             // breakpoint or watchpoint number
  std::string message;        // the fault's or the heap error's message
  std::string oldValue, newValue;  // a watched change
  bool functionChanged = false;    // the stop is in another function than the last one
  std::string returned;       // finish: the value returned, when there is one
  bool temporary = false;     // the breakpoint was temporary and is deleted
  std::string conditionError; // the breakpoint's condition could not be evaluated
};

class DebugCore;

class DebugFrontEnd {
 public:
  virtual ~DebugFrontEnd() = default;
  // Before the program starts: false when it should not run at all.
  virtual bool beforeRun(DebugCore& core) = 0;
  // The program stopped; returns how it goes on.  After a fault every
  // resumption ends the run.
  virtual Resume stopped(DebugCore& core, const StopInfo& stop) = 0;
  // The program has ended with the status.
  virtual void exited(DebugCore& core, int status) = 0;
};

class DebugCore : public Observer {
 public:
  DebugCore(Vm& vm, const SourceMap& map);
  void setFrontEnd(DebugFrontEnd* fe) { fe_ = fe; }

  struct Breakpoint {
    int number;
    bool watch;            // a watchpoint
    std::string where;     // as the user gave it
    uint16_t file = SourceMap::kNoFile;
    int32_t line = -1;
    std::vector<uint32_t> at;  // code indexes that stop
    uint64_t hits = 0;
    // Breakpoints: the expression that must hold for a stop (empty: none),
    // the hits still to pass over, deletion at the first stop.
    std::string condition;
    uint64_t ignore = 0;
    bool temporary = false;
    // Watchpoints: the bytes watched, their last contents and, for a local,
    // the activation whose end deletes it.
    uint32_t addr = 0, size = 0;
    std::vector<uint8_t> last;
    Value value;
    size_t depth = 0;  // activations up to the watched local's; 0 for static data
  };
  // A place in the code: FILE:LINE (FILE may be omitted: main's source
  // file), the next line with code when that one has none; or a function's
  // first line.  False with a message when there is no code there.
  struct Location {
    uint16_t file = SourceMap::kNoFile;
    int32_t line = -1;
    std::vector<uint32_t> at;  // code indexes of its starts
  };
  bool locate(const std::string& where, Location& out, std::string& error) const;
  // A breakpoint at a location; null with a message when there is none or
  // when the condition does not make sense there (its names and syntax are
  // checked where the breakpoint is; its value at each hit).
  const Breakpoint* addBreakpoint(const std::string& where, std::string& error, const std::string& condition = "",
                                  bool temporary = false);
  // A breakpoint's condition (empty: none) and the hits it passes over;
  // false with a message when there is no such breakpoint or the condition
  // does not make sense at it.
  bool setCondition(int number, const std::string& condition, std::string& error);
  bool setIgnoreCount(int number, uint64_t count, std::string& error);
  const Breakpoint* addWatchpoint(const std::string& expr, size_t frame, std::string& error);
  bool removeBreakpoint(int number);
  void removeAllBreakpoints();
  const std::vector<Breakpoint>& breakpoints() const { return bps_; }

  // The frames of the stopped program, innermost first.
  std::vector<DebugFrame> frames() const;
  std::string frameFunction(const DebugFrame& f) const;  // "name (a=1, b=2)"
  SourcePos framePosition(const DebugFrame& f) const;
  const ProgramDebug& program() const { return pd_; }
  // Evaluates an expression in a frame of the stopped program; with
  // allowWrites its assignments change the program's memory (and the
  // watchpoints take the new bytes as their own, not as a change).
  bool evaluate(size_t frame, const std::string& expr, Value& out, std::string& error, bool allowWrites);
  // The readable bytes of [addr, addr + n), up to the first that is not.
  std::vector<uint8_t> readMemory(uint32_t addr, uint32_t n) const;
  const SourceMap& sourceMap() const { return map_; }
  Vm& vm() { return vm_; }
  bool running() const { return running_; }

  // Observer.
  void instruction(Vm& vm) override;
  void ret(Vm& vm, uint32_t func, size_t depth) override;
  void fault(Vm& vm, int status, const std::string& message) override;
  void heapError(Vm& vm, int status, const std::string& message) override;
  void end(Vm& vm, int status) override;

  // Called by the run before main starts; false when it should not run.
  bool beforeRun();

 private:
  void stop(StopInfo info);
  bool stepDone(uint32_t at, size_t depth) const;
  void refreshWatch(Breakpoint& b);

  Vm& vm_;
  const SourceMap& map_;
  ProgramDebug pd_;
  DebugFrontEnd* fe_ = nullptr;
  std::vector<Breakpoint> bps_;
  std::vector<uint8_t> stopAt_;  // per code index: a breakpoint is there
  int nextNumber_ = 1;
  bool running_ = false, faulted_ = false, killed_ = false;
  Resume mode_ = Resume::Continue;
  size_t originDepth_ = 0;
  uint16_t originFile_ = SourceMap::kNoFile;
  int32_t originLine_ = -1;
  uint32_t originFunc_ = 0, lastStopFunc_ = 0xFFFFFFFFu;
  bool justResumed_ = false;
  bool hasWatch_ = false;
};

// The debugger of a run: the core with the command reader as its front
// end.  Commands come from the file, or standard input when it is empty.
class Debugger : public Observer {
 public:
  virtual bool beforeRun() = 0;
};
std::unique_ptr<Debugger> makeDebugger(Vm& vm, const SourceMap& map, const std::string& commandFile,
                                       std::string& error);

}  // namespace zelrun
