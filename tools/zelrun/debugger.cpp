// The debugger's core: breakpoints, watchpoints, stepping and frames.
#include "tools/zelrun/debugger.h"

#include <algorithm>
#include <cctype>
#include <bit>

#include "isa/opcodes.h"
#include "isa/format.h"
#include "support/strfmt.h"
#include "tools/zelrun/backtrace.h"

namespace zelrun {

// Watches a running VM through hooks: instruction() runs the watch, breakpoint and step tests, and
// the first that hits goes to stop(). That asks the front end how to resume and records where it
// resumed, which stepDone() measures later steps against. Breakpoints and watchpoints share bps_,
// with two summaries kept in step with it: stopAt_, a flag per code address, and hasWatch_. Frames
// exist only between the first instruction() and end(), so evaluation and new watchpoints fail
// outside that span.
DebugCore::DebugCore(Vm& vm, const SourceMap& map) : vm_(vm), map_(map), pd_(vm), stopAt_(vm.startOwner.size(), 0) {}

namespace {

bool allDigits(const std::string& s) {
  return !s.empty() && s.find_first_not_of("0123456789") == std::string::npos;
}

}  // namespace

bool DebugCore::locate(const std::string& where, Location& out, std::string& error) const {
  // Splits at the last colon, so a file name may itself hold one: "C:\a.c:12" gives "C:\a.c" and
  // "12".
  size_t colon = where.rfind(':');
  std::string fileText = colon == std::string::npos ? "" : where.substr(0, colon);
  std::string lineText = colon == std::string::npos ? where : where.substr(colon + 1);
  auto malformed = [&](const char* why) {
    error = "Malformed location \"" + where + "\": " + why;
    return false;
  };
  if (where.empty()) return malformed("expected FILE:LINE, LINE or FUNCTION.");
  if (colon != std::string::npos) {
    if (fileText.empty()) return malformed("a file name must come before ':'.");
    if (!allDigits(lineText)) return malformed("a line number must follow ':'.");
  }
  if (allDigits(lineText)) {
    uint16_t file = SourceMap::kNoFile;
    if (!fileText.empty()) {
      file = map_.findFile(fileText);
      if (file == SourceMap::kNoFile) {
        error = "No source file named " + fileText + ".";
        return false;
      }
    } else {
      // A bare line number refers to the source of the module that holds the entry function, not
      // to the place where the program is stopped.
      const Module& m = vm_.modules[vm_.funcs[static_cast<size_t>(vm_.entry)].module];
      file = map_.findFile(m.sourceName);
      if (file == SourceMap::kNoFile) {
        error = "The program has no line information (compile with -gl).";
        return false;
      }
    }
    // Nine digits always fit in 32 bits; anything longer is clamped to INT32_MAX, so the cast
    // below cannot overflow.
    long long asked = lineText.size() > 9 ? INT32_MAX : std::strtoll(lineText.c_str(), nullptr, 10);
    int32_t want = static_cast<int32_t>(asked);
    // The line found may lie after the one asked for, so callers must use out.line and not the
    // typed number. A negative result means no such line has code.
    int32_t line = map_.nextLineWithCode(file, want);
    if (line < 0) {
      error = "No line " + lineText + " in file \"" + map_.fileName(file) + "\" has code.";
      return false;
    }
    out.file = file;
    out.line = line;
    out.at = map_.startsOf(file, line);
    return true;
  }
  // The casts matter: passing a negative char to the ctype functions is undefined.
  bool name = std::isalpha(static_cast<unsigned char>(where[0])) || where[0] == '_';
  for (char c : where) name = name && (std::isalnum(static_cast<unsigned char>(c)) || c == '_');
  if (!name) return malformed("expected FILE:LINE, LINE or FUNCTION.");
  // A public function wins over others of the same name; failing that, the lowest function index
  // with that name is taken.
  auto it = vm_.publicFunctions.find(where);
  uint32_t func = 0;
  bool found = it != vm_.publicFunctions.end();
  if (found) func = it->second;
  for (uint32_t fi = 0; fi < vm_.funcs.size() && !found; fi++)
    if (vm_.funcs[fi].name == where) func = fi, found = true;
  if (!found) {
    error = "Function \"" + where + "\" not defined.";
    return false;
  }
  // The function's first instruction after the file and line instructions
  // that open it.
  const Function& f = vm_.funcs[func];
  uint32_t at = f.codeStart;
  while (at < f.codeEnd) {
    // startOwner holds the function index plus one, so function 3 is marked 4. Addresses that do
    // not carry this mark are passed over.
    if (vm_.startOwner[at] == func + 1 && vm_.exec[at] != OP_FILE && vm_.exec[at] != OP_LINE) break;
    at++;
  }
  // A body with nothing but file and line instructions falls back to its start, so out.at still
  // gets an address.
  if (at >= f.codeEnd) at = f.codeStart;
  out.at = {at};
  out.file = map_.file(at);
  out.line = map_.line(at);
  return true;
}

namespace {

// Checks a condition's names and syntax where a breakpoint is, without a
// running frame (a dry run reads no memory).
bool checkCondition(const Vm& vm, const ProgramDebug& pd, uint32_t at, const std::string& condition,
                    std::string& error) {
  if (condition.empty()) return true;
  // Takes one off the owner mark to get the function index back. The frame pointer can be 0
  // because the dry run never follows it.
  DebugFrame f{vm.startOwner[at] - 1, at, 0};
  Value v;
  ProgramDebug::EvalOptions opt;
  opt.dryRun = true;
  if (pd.evaluate(f, condition, v, error, opt)) return true;
  error = "In the condition \"" + condition + "\": " + error;
  return false;
}

}  // namespace

// Location and condition are both checked before anything changes, so a failed call uses up no
// number and sets no flag. The result points into bps_; do not keep it across a removal, which can
// shift the elements.
const DebugCore::Breakpoint* DebugCore::addBreakpoint(const std::string& where, std::string& error,
                                                      const std::string& condition, bool temporary) {
  Location loc;
  if (!locate(where, loc, error)) return nullptr;
  if (!checkCondition(vm_, pd_, loc.at[0], condition, error)) return nullptr;
  Breakpoint b;
  b.number = nextNumber_++;
  b.watch = false;
  b.where = where;
  b.file = loc.file;
  b.line = loc.line;
  b.at = std::move(loc.at);
  b.condition = condition;
  b.temporary = temporary;
  // One source line can start at several addresses, and each of them gets a flag.
  for (uint32_t at : b.at) stopAt_[at] = 1;
  bps_.push_back(std::move(b));
  return &bps_.back();
}

// An empty condition makes the breakpoint unconditional again. If the check fails, the former
// condition stays. Watchpoints are reported as not found.
bool DebugCore::setCondition(int number, const std::string& condition, std::string& error) {
  for (Breakpoint& b : bps_)
    if (b.number == number && !b.watch) {
      if (!checkCondition(vm_, pd_, b.at[0], condition, error)) return false;
      b.condition = condition;
      return true;
    }
  error = strFormat("No breakpoint number %d.", number);
  return false;
}

bool DebugCore::setIgnoreCount(int number, uint64_t count, std::string& error) {
  for (Breakpoint& b : bps_)
    if (b.number == number && !b.watch) {
      b.ignore = count;
      return true;
    }
  error = strFormat("No breakpoint number %d.", number);
  return false;
}

bool DebugCore::evaluate(size_t frame, const std::string& expr, Value& out, std::string& error, bool allowWrites) {
  std::vector<DebugFrame> fs = frames();
  if (fs.empty()) {
    error = "The program is not being run.";
    return false;
  }
  ProgramDebug::EvalOptions opt;
  if (allowWrites) opt.writeTo = &vm_;
  // A frame number out of range falls back to frame 0.
  bool ok = pd_.evaluate(fs[frame < fs.size() ? frame : 0], expr, out, error, opt);
  // Takes new snapshots after a write made from the debugger, or the next instruction() would
  // report the user's own change as a watchpoint hit.
  if (allowWrites)
    for (Breakpoint& b : bps_)
      if (b.watch) refreshWatch(b);
  return ok;
}

// Stops at the first unreadable byte, so the result can be shorter than n; callers must go by its
// size.
std::vector<uint8_t> DebugCore::readMemory(uint32_t addr, uint32_t n) const {
  std::vector<uint8_t> out;
  for (uint32_t k = 0; k < n && vm_.readable(addr + k, 1); k++) out.push_back(vm_.mem[addr + k]);
  return out;
}

// The range must have passed the readable test in addWatchpoint, since nothing is checked here.
// The snapshot has to stay b.size bytes long because instruction() compares that many.
void DebugCore::refreshWatch(Breakpoint& b) {
  b.last.assign(vm_.mem + b.addr, vm_.mem + b.addr + b.size);
}

const DebugCore::Breakpoint* DebugCore::addWatchpoint(const std::string& expr, size_t frame, std::string& error) {
  std::vector<DebugFrame> fs = frames();
  if (fs.empty()) {
    error = "The program is not being run.";
    return nullptr;
  }
  if (frame >= fs.size()) frame = 0;
  Value v;
  if (!pd_.evaluate(fs[frame], expr, v, error)) return nullptr;
  if (!v.lvalue) {
    error = "Cannot watch constant value `" + expr + "'.";
    return nullptr;
  }
  uint32_t size = v.type.kind == VType::Double ? 8 : v.type.size;
  // The snapshot is compared at every instruction() call, so the size limit also bounds that cost.
  if (size == 0 || size > 4096 || !vm_.readable(v.addr, size)) {
    error = "Cannot watch `" + expr + "'.";
    return nullptr;
  }
  Breakpoint b;
  b.number = nextNumber_++;
  b.watch = true;
  b.where = expr;
  b.addr = v.addr;
  b.size = size;
  b.value = v;
  // A variable of the stack lives as long as its activation.
  if (v.addr >= vm_.stackLimit && v.addr < vm_.top) {
    // Frame 0 is the innermost, so with frameCount 5 a variable of frame 1 gets depth 4, and ret()
    // drops the watchpoint when depth 4 returns. Depth 0 marks one that no return ends.
    b.depth = vm_.frameCount - frame;
  }
  refreshWatch(b);
  bps_.push_back(std::move(b));
  hasWatch_ = true;
  return &bps_.back();
}

bool DebugCore::removeBreakpoint(int number) {
  for (size_t i = 0; i < bps_.size(); i++)
    if (bps_[i].number == number) {
      bps_.erase(bps_.begin() + static_cast<long>(i));
      // Flags are rebuilt from the remaining breakpoints, because two may share an address and
      // clearing only the removed one's flags would silence the other.
      std::fill(stopAt_.begin(), stopAt_.end(), 0);
      hasWatch_ = false;
      for (const Breakpoint& b : bps_) {
        for (uint32_t at : b.at) stopAt_[at] = 1;
        hasWatch_ = hasWatch_ || b.watch;
      }
      return true;
    }
  return false;
}

void DebugCore::removeAllBreakpoints() {
  bps_.clear();
  std::fill(stopAt_.begin(), stopAt_.end(), 0);
  hasWatch_ = false;
}

// Builtin frames are left out, so an index into this list is not always an index into callChain().
std::vector<DebugFrame> DebugCore::frames() const {
  std::vector<DebugFrame> out;
  if (!running_) return out;
  for (const CodePlace& p : callChain(vm_))
    if (!p.builtin) out.push_back(DebugFrame{p.func, p.at, p.fp});
  return out;
}

SourcePos DebugCore::framePosition(const DebugFrame& f) const {
  SourcePos pos;
  pos.line = map_.line(f.at);
  if (pos.line >= 0) pos.file = map_.fileName(map_.file(f.at));
  return pos;
}

std::string DebugCore::frameFunction(const DebugFrame& f) const {
  std::string s = functionName(vm_, f.func) + " (";
  int module = vm_.funcs[f.func].module;
  // Without symbols the text is "add (...)"; with them, "add (a=1, b=2)".
  if (!pd_.hasSymbols(module)) return s + "...)";
  bool first = true;
  for (const ProgramDebug::Variable& v : pd_.visible(f)) {
    if (!v.parameter) continue;
    if (!first) s += ", ";
    first = false;
    s += v.name + "=" + pd_.format(pd_.valueOf(f, v));
  }
  return s + ")";
}

bool DebugCore::beforeRun() {
  if (!fe_) return true;
  return fe_->beforeRun(*this);
}

bool DebugCore::stepDone(uint32_t at, size_t depth) const {
  int32_t line = map_.line(at);
  // Code with no line never ends a step, not even a finish: stepping runs on to the next place
  // that has one.
  if (line < 0) return false;
  switch (mode_) {
    case Resume::Step:
      // Into a call: at its first line; back in a caller: where it is.
      if (depth > originDepth_) return map_.lineStart(at);
      return map_.lineStart(at) || depth < originDepth_ || line != originLine_ || map_.file(at) != originFile_;
    case Resume::Next:
      // Calls made from the line run through: from depth 3, nothing at depth 4 ends the step.
      if (depth > originDepth_) return false;
      return map_.lineStart(at) || depth < originDepth_ || line != originLine_ || map_.file(at) != originFile_;
    case Resume::Finish:
      // From depth 3, the first place with a line at depth 2 or less ends it.
      return depth < originDepth_;
    default:
      return false;
  }
}

void DebugCore::instruction(Vm& vm) {
  running_ = true;
  uint32_t at = static_cast<uint32_t>(vm.ip - vm.exec.data());
  size_t depth = vm.frameCount;
  bool resumed = justResumed_;
  // The flag lasts for one call. That call skips the breakpoint and step tests but still compares
  // watchpoints.
  justResumed_ = false;
  if (hasWatch_) {
    for (Breakpoint& b : bps_) {
      if (!b.watch || std::memcmp(vm.mem + b.addr, b.last.data(), b.size) == 0) continue;
      StopInfo info;
      info.kind = StopInfo::Watch;
      info.number = b.number;
      Value old = b.value;
      // The old bytes, shown through a copy of the value's type.
      std::vector<uint8_t> now(vm.mem + b.addr, vm.mem + b.addr + b.size);
      // Puts the old bytes into program memory while the value is formatted. Nothing may leave
      // between here and the copy back, or the program would go on with stale data.
      std::memcpy(vm.mem + b.addr, b.last.data(), b.size);
      info.oldValue = pd_.format(old);
      std::memcpy(vm.mem + b.addr, now.data(), b.size);
      info.newValue = pd_.format(b.value);
      // The snapshot must be renewed before stopping, or the same change would be reported again
      // at the next call.
      refreshWatch(b);
      b.hits++;
      stop(info);
      // One change is reported per call; another changed watchpoint keeps its old snapshot and is
      // found next time. The loop cannot go on anyway, as the front end may have altered bps_
      // during the stop.
      return;
    }
  }
  // The flag is a cheap filter; only a flagged address pays for the search through bps_.
  if (!resumed && stopAt_[at]) {
    for (size_t k = 0; k < bps_.size(); k++) {
      Breakpoint& b = bps_[k];
      if (b.watch || std::find(b.at.begin(), b.at.end(), at) == b.at.end()) continue;
      StopInfo info;
      info.kind = StopInfo::Breakpoint;
      info.number = b.number;
      if (!b.condition.empty()) {
        // A condition that cannot be evaluated stops, so that the user sees
        // why; it never changes the program.
        std::vector<DebugFrame> fs = frames();
        ProgramDebug::EvalOptions opt;
        Value v;
        bool holds = false;
        std::string error;
        if (fs.empty() || !pd_.evaluate(fs[0], b.condition, v, error, opt) || !pd_.truth(v, holds, error))
          info.conditionError = error;
        else if (!holds)
          continue;
      }
      // Passes that are ignored count as hits, those with a false condition do not. With ignore at
      // 2, two passes go by and the third stops with three hits. A condition error stops at once
      // and leaves the ignore count alone.
      b.hits++;
      if (b.ignore > 0 && info.conditionError.empty()) {
        b.ignore--;
        continue;
      }
      if (b.temporary) {
        info.temporary = true;
        // The erase leaves b invalid, so info must be filled in before it and b not used after.
        removeBreakpoint(b.number);
      }
      stop(info);
      return;
    }
  }
  // Tested last, so a watchpoint or breakpoint hit at the same place is reported in preference to
  // the end of a step.
  if (mode_ != Resume::Continue && !resumed && stepDone(at, depth)) {
    StopInfo info;
    info.kind = mode_ == Resume::Finish ? StopInfo::Finish : StopInfo::Step;
    if (mode_ == Resume::Finish) {
      // The value the finished function returned, by its result code.
      uint32_t desc = vm.funcs[originFunc_].argDescriptor;
      if (descResultCode(desc) == kDescDouble) {
        Value v;
        v.type.kind = VType::Double;
        v.type.size = 8;
        v.d = std::bit_cast<double>(vm.result);
        info.returned = pd_.format(v);
      } else if (descResultCode(desc) == kDescWord) {
        // The word is shown as signed: low bits 0xFFFFFFFF print as -1. Other result codes add no
        // value.
        info.returned = strFormat("%d", static_cast<int32_t>(vm.result));
      }
    }
    stop(info);
  }
}

void DebugCore::stop(StopInfo info) {
  std::vector<DebugFrame> fs = frames();
  uint32_t func = fs.empty() ? 0 : fs[0].func;
  info.functionChanged = func != lastStopFunc_ || info.kind == StopInfo::Finish;
  lastStopFunc_ = func;
  Resume r = fe_ ? fe_->stopped(*this, info) : Resume::Continue;
  if (r == Resume::Kill) {
    // Set before the throw so that end() does not announce an exit to the front end that asked for
    // the kill.
    killed_ = true;
    throw VmStop{0};
  }
  // The origin is taken only after the front end answers, and the steps that follow are measured
  // from it. With no front end the answer is Continue.
  mode_ = r;
  originDepth_ = vm_.frameCount;
  uint32_t at = static_cast<uint32_t>(vm_.ip - vm_.exec.data());
  originLine_ = map_.line(at);
  originFile_ = map_.file(at);
  originFunc_ = vm_.cur;
  justResumed_ = true;
}

// Expects the depth of the returning activation, counted as frameCount counts it.
void DebugCore::ret(Vm&, uint32_t, size_t depth) {
  // A watched local ends with its activation (the one at its depth: had
  // that ended before, the watchpoint would be gone already).
  for (size_t i = 0; i < bps_.size();) {
    Breakpoint& b = bps_[i];
    if (!b.watch || b.depth == 0 || depth != b.depth) {
      i++;
      continue;
    }
    std::printf("\nWatchpoint %d deleted because the program has left the block in\n"
                "which its expression is valid.\n", b.number);
    // The next element moves into slot i, so i is not advanced; b is invalid from here on.
    removeBreakpoint(b.number);
  }
}

void DebugCore::fault(Vm&, int, const std::string& message) {
  // Only the first fault is reported.
  if (faulted_ || !fe_) return;
  faulted_ = true;
  StopInfo info;
  info.kind = StopInfo::Fault;
  info.message = message;
  // Matches no real function index, so a later stop would count as a change of function.
  lastStopFunc_ = 0xFFFFFFFFu;
  // Calls the front end directly and not through stop(), so a Kill answer throws nothing here and
  // the stepping state is left as it was.
  Resume r = fe_->stopped(*this, info);
  (void)r;  // the fault ends the run whatever the answer
}

void DebugCore::heapError(Vm&, int, const std::string& message) {
  if (!fe_ || !running_) return;  // (blocks made before main are not checked)
  StopInfo info;
  info.kind = StopInfo::HeapError;
  info.message = message;
  // Unlike a fault, this is a full stop: the answer sets a new resume mode and origin, and Kill
  // unwinds out of this call.
  stop(info);
}

void DebugCore::end(Vm&, int status) {
  // Cleared first, so the front end already sees an empty frame list in exited().
  running_ = false;
  if (fe_ && !killed_) fe_->exited(*this, status);
}

}  // namespace zelrun
