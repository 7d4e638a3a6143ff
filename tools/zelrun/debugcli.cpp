// The debugger's command reader: the front end of DebugCore for a terminal
// or a command file.  One command per line; the words a gdb user types:
//
//   break LOCATION (b)       LOCATION is FILE:LINE, LINE or FUNCTION
//   delete [N] (d)           a breakpoint or watchpoint, or all of them
//   info breakpoints|locals|args|frame
//   run (r), continue (c), step (s), next (n), finish
//   backtrace (bt, where), up [N], down [N], frame [N] (f)
//   print EXPR (p), watch EXPR, list [LOCATION] (l)
//   help, quit (q)
//
// An empty line repeats step, next, continue and list.  The prompt is shown
// only when the commands come from a terminal; the end of the commands
// quits (ending the program if it runs).
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <iostream>
#include <map>
#include <sstream>

#include "support/strfmt.h"
#include "tools/zelrun/backtrace.h"
#include "tools/zelrun/debugger.h"

namespace zelrun {

namespace {

const char kHelp[] =
    "Commands:\n"
    "  break LOCATION    stop at FILE:LINE, LINE or the start of FUNCTION (b)\n"
    "  delete [N]        delete breakpoint or watchpoint N, or all of them (d)\n"
    "  info breakpoints  list breakpoints and watchpoints\n"
    "  info locals       local variables of the selected frame\n"
    "  info args         arguments of the selected frame\n"
    "  info frame        the selected frame\n"
    "  run               start the program (r)\n"
    "  continue          go on until the next stop (c)\n"
    "  step              go to the next source line, into calls (s)\n"
    "  next              go to the next source line, over calls (n)\n"
    "  finish            go on until the selected function returns\n"
    "  backtrace         the call stack (bt, where)\n"
    "  up [N], down [N]  select an outer or inner frame\n"
    "  frame [N]         select frame N, or show the selected one (f)\n"
    "  print EXPR        the value of an expression over variables (p)\n"
    "  watch EXPR        stop when the variable's bytes change\n"
    "  list [LOCATION]   source lines around a line or function (l)\n"
    "  quit              end the session (q)\n";

std::string trim(const std::string& s) {
  size_t a = s.find_first_not_of(" \t\r\n");
  if (a == std::string::npos) return "";
  size_t b = s.find_last_not_of(" \t\r\n");
  return s.substr(a, b - a + 1);
}

class CommandDebugger : public Debugger, public DebugFrontEnd {
 public:
  CommandDebugger(Vm& vm, const SourceMap& map, std::unique_ptr<std::istream> file)
      : core_(vm, map), file_(std::move(file)), in_(file_ ? *file_ : std::cin) {
    core_.setFrontEnd(this);
    interactive_ = !file_ && isatty(0);
  }

  // Observer: the core watches the run.
  void instruction(Vm& vm) override { core_.instruction(vm); }
  void ret(Vm& vm, uint32_t func, size_t depth) override { core_.ret(vm, func, depth); }
  void fault(Vm& vm, int status, const std::string& message) override { core_.fault(vm, status, message); }
  void end(Vm& vm, int status) override { core_.end(vm, status); }
  bool beforeRun() override { return core_.beforeRun(); }

  bool beforeRun(DebugCore& core) override {
    noteMissing(core);
    for (;;) {
      std::string cmd, arg;
      if (!next(cmd, arg)) return false;
      if (cmd == "run" || cmd == "r" || cmd == "start") {
        if (cmd == "start") {
          std::string error;
          if (!core.addBreakpoint("main", error)) out(error + "\n");
          else tempMain_ = core.breakpoints().back().number;
        }
        return true;
      }
      if (cmd == "quit" || cmd == "q") return false;
      if (cmd == "continue" || cmd == "c" || cmd == "step" || cmd == "s" || cmd == "next" || cmd == "n" ||
          cmd == "finish" || cmd == "backtrace" || cmd == "bt" || cmd == "where" || cmd == "print" || cmd == "p" ||
          (cmd == "info" && (arg == "locals" || arg == "args" || arg == "frame")) || cmd == "watch" ||
          cmd == "up" || cmd == "down" || cmd == "frame" || cmd == "f") {
        out("The program is not being run.\n");
        continue;
      }
      common(core, cmd, arg);
    }
  }

  Resume stopped(DebugCore& core, const StopInfo& stop) override {
    selected_ = 0;
    listNext_ = -1;
    showStop(core, stop);
    if (stop.kind == StopInfo::Breakpoint && stop.number == tempMain_) {
      core.removeBreakpoint(tempMain_);
      tempMain_ = 0;
    }
    for (;;) {
      std::string cmd, arg;
      if (!next(cmd, arg)) return Resume::Kill;
      Resume r;
      if (cmd == "continue" || cmd == "c") r = Resume::Continue;
      else if (cmd == "step" || cmd == "s") r = Resume::Step;
      else if (cmd == "next" || cmd == "n") r = Resume::Next;
      else if (cmd == "finish" || cmd == "fin") {
        std::vector<DebugFrame> fs = core.frames();
        if (fs.size() < 2) {
          out("\"finish\" not meaningful in the outermost frame.\n");
          continue;
        }
        out("Run till exit from #0  " + frameLine(core, fs[0]) + "\n");
        r = Resume::Finish;
      } else if (cmd == "quit" || cmd == "q" || cmd == "kill") {
        return Resume::Kill;
      } else if (cmd == "run" || cmd == "r") {
        out("The program is already running.\n");
        continue;
      } else {
        stoppedCommand(core, cmd, arg);
        continue;
      }
      if (stop.kind == StopInfo::Fault) {
        out("The program cannot go on after the fault.\n");
        return Resume::Kill;
      }
      return r;
    }
  }

  void watchDeleted(DebugCore&, int number) override {
    out(strFormat("\nWatchpoint %d deleted because the program has left the block in\n"
                  "which its expression is valid.\n", number));
  }

  void exited(DebugCore& core, int status) override {
    out(strFormat("[program exited with status %d]\n", status));
    for (;;) {
      std::string cmd, arg;
      if (!next(cmd, arg) || cmd == "quit" || cmd == "q") return;
      if (cmd == "run" || cmd == "r") {
        out("zelrun runs the program once; start zelrun again to run it again.\n");
        continue;
      }
      if (cmd == "break" || cmd == "b" || cmd == "delete" || cmd == "d" || cmd == "list" || cmd == "l" ||
          cmd == "help" || cmd == "h" || (cmd == "info" && (arg == "breakpoints" || arg == "break" || arg == "b"))) {
        common(core, cmd, arg);
        continue;
      }
      out("The program is not being run.\n");
    }
  }

 private:
  void out(const std::string& s) {
    std::fputs(s.c_str(), stdout);
    std::fflush(stdout);
  }

  // Reads the next command; false at the end of the commands.
  bool next(std::string& cmd, std::string& arg) {
    for (;;) {
      if (interactive_) out("(zdb) ");
      std::string line;
      if (!std::getline(in_, line)) return false;
      line = trim(line);
      if (!line.empty() && line[0] == '#') continue;
      if (line.empty()) {
        if (last_.empty()) continue;
        line = last_;
      }
      size_t sp = line.find_first_of(" \t");
      cmd = line.substr(0, sp);
      arg = sp == std::string::npos ? "" : trim(line.substr(sp));
      static const char* const repeatable[] = {"step", "s", "next", "n", "continue", "c", "list", "l"};
      last_.clear();
      for (const char* r : repeatable)
        if (cmd == r) last_ = cmd;
      return true;
    }
  }

  void noteMissing(DebugCore& core) {
    const Vm& vm = core.vm();
    for (size_t m = 0; m < vm.modules.size(); m++) {
      bool symbols = core.program().hasSymbols(static_cast<int>(m));
      bool lines = core.sourceMap().moduleHasLines(static_cast<int>(m));
      const std::string& path = vm.modules[m].path;
      if (!symbols && !lines)
        out(path + ": no debug information: compile it with -g -gl for source lines and variables\n");
      else if (!symbols)
        out(path + ": no debug symbols: compile it with -g to see variables and their types\n");
    }
  }

  // Commands that work whether or not the program runs.
  void common(DebugCore& core, const std::string& cmd, const std::string& arg) {
    if (cmd == "break" || cmd == "b") {
      std::string where = arg;
      if (where.empty()) {
        std::vector<DebugFrame> fs = core.frames();
        if (fs.empty()) {
          out("No default breakpoint location now.\n");
          return;
        }
        SourcePos pos = core.framePosition(fs[selected_ < fs.size() ? selected_ : 0]);
        where = pos.file + ":" + std::to_string(pos.line);
      }
      std::string error;
      const DebugCore::Breakpoint* b = core.addBreakpoint(where, error);
      if (!b) {
        out(error + "\n");
        return;
      }
      out(strFormat("Breakpoint %d at ", b->number) + placeOf(core, *b) + "\n");
    } else if (cmd == "delete" || cmd == "d") {
      if (arg.empty()) {
        core.removeAllBreakpoints();
        return;
      }
      std::istringstream words(arg);
      std::string w;
      while (words >> w) {
        char* end = nullptr;
        long n = std::strtol(w.c_str(), &end, 10);
        if (*end || !core.removeBreakpoint(static_cast<int>(n))) out("No breakpoint number " + w + ".\n");
      }
    } else if (cmd == "info" || cmd == "i") {
      if (arg == "breakpoints" || arg == "break" || arg == "b" || arg == "watchpoints") {
        if (core.breakpoints().empty()) {
          out("No breakpoints or watchpoints.\n");
          return;
        }
        out("Num     Type           Hits  What\n");
        for (const DebugCore::Breakpoint& b : core.breakpoints())
          out(strFormat("%-7d %-14s %4llu  ", b.number, b.watch ? "watchpoint" : "breakpoint",
                        static_cast<unsigned long long>(b.hits)) +
              (b.watch ? b.where : placeOf(core, b)) + "\n");
      } else {
        out("The program is not being run.\n");
      }
    } else if (cmd == "list" || cmd == "l") {
      list(core, arg);
    } else if (cmd == "help" || cmd == "h") {
      out(kHelp);
    } else {
      out("Undefined command: \"" + cmd + "\".  Try \"help\".\n");
    }
  }

  std::string placeOf(DebugCore& core, const DebugCore::Breakpoint& b) {
    const SourceMap& map = core.sourceMap();
    std::string s;
    if (!b.at.empty()) {
      uint32_t at = b.at[0];
      uint32_t fi = core.vm().startOwner[at] - 1;
      s = "function " + functionName(core.vm(), fi);
    }
    if (b.line >= 0) s += (s.empty() ? "" : ", ") + map.fileName(b.file) + strFormat(", line %d.", b.line);
    else s += ".";
    return s;
  }

  std::string frameLine(DebugCore& core, const DebugFrame& f) {
    std::string s = core.frameFunction(f);
    SourcePos pos = core.framePosition(f);
    if (pos.line >= 0) s += " at " + pos.file + strFormat(":%lld", static_cast<long long>(pos.line));
    else {
      const Vm& vm = core.vm();
      s += strFormat(" at code offset %u of %s", f.at - vm.modules[vm.funcs[f.func].module].codeIndex,
                     vm.modules[vm.funcs[f.func].module].path.c_str());
    }
    return s;
  }

  // ---- source text ----
  const std::vector<std::string>* source(DebugCore& core, const std::string& file) {
    auto it = sources_.find(file);
    if (it != sources_.end()) return it->second.empty() ? nullptr : &it->second;
    std::vector<std::string>& lines = sources_[file];
    std::ifstream in(file);
    if (!in) {
      // Beside the module, when the name is relative.
      for (const Module& m : core.vm().modules) {
        size_t slash = m.path.find_last_of('/');
        if (slash == std::string::npos || file.empty() || file[0] == '/') continue;
        in.clear();
        in.open(m.path.substr(0, slash + 1) + file);
        if (in) break;
      }
    }
    std::string line;
    while (in && std::getline(in, line)) lines.push_back(line);
    if (lines.empty()) return nullptr;
    return &lines;
  }

  void showLine(DebugCore& core, const std::string& file, int64_t line) {
    const std::vector<std::string>* text = source(core, file);
    if (!text || line < 1 || static_cast<size_t>(line) > text->size()) {
      out(strFormat("%lld\tin ", static_cast<long long>(line)) + file + "\n");
      return;
    }
    out(strFormat("%lld\t", static_cast<long long>(line)) + (*text)[static_cast<size_t>(line - 1)] + "\n");
  }

  void list(DebugCore& core, const std::string& arg) {
    std::string file = listFile_;
    int64_t center = -1;
    if (!arg.empty()) {
      size_t colon = arg.rfind(':');
      std::string l = colon == std::string::npos ? arg : arg.substr(colon + 1);
      if (colon != std::string::npos) file = arg.substr(0, colon);
      if (!l.empty() && l.find_first_not_of("0123456789") == std::string::npos) {
        center = std::min<int64_t>(std::strtoll(l.c_str(), nullptr, 10), INT32_MAX);
        if (file.empty()) file = mainFile(core);
      } else {
        std::string error;
        DebugCore::Location loc;
        if (!core.locate(arg, loc, error) || loc.line < 0) {
          out((error.empty() ? std::string("No line information for ") + arg + "." : error) + "\n");
          return;
        }
        file = core.sourceMap().fileName(loc.file);
        center = loc.line;
      }
      listNext_ = std::max<int64_t>(1, center - 5);
    } else if (listNext_ < 0) {
      std::vector<DebugFrame> fs = core.frames();
      if (!fs.empty()) {
        SourcePos pos = core.framePosition(fs[selected_ < fs.size() ? selected_ : 0]);
        file = pos.file;
        center = pos.line;
      } else {
        file = mainFile(core);
        center = 1;
        // Around main, as a first list does.
        std::string error;
        DebugCore::Location loc;
        if (core.locate("main", loc, error) && loc.line >= 0) {
          file = core.sourceMap().fileName(loc.file);
          center = loc.line;
        }
      }
      listNext_ = std::max<int64_t>(1, center - 5);
    }
    const std::vector<std::string>* text = source(core, file);
    if (!text) {
      out("Cannot read the source file " + file + ".\n");
      return;
    }
    listFile_ = file;
    int64_t from = listNext_, to = std::min<int64_t>(from + 9, static_cast<int64_t>(text->size()));
    if (from > static_cast<int64_t>(text->size())) {
      out(strFormat("Line number %lld out of range; \"", static_cast<long long>(from)) + file +
          strFormat("\" has %zu lines.\n", text->size()));
      return;
    }
    for (int64_t l = from; l <= to; l++)
      out(strFormat("%lld\t", static_cast<long long>(l)) + (*text)[static_cast<size_t>(l - 1)] + "\n");
    listNext_ = to + 1;
  }

  std::string mainFile(DebugCore& core) {
    const Vm& vm = core.vm();
    return vm.modules[vm.funcs[static_cast<size_t>(vm.entry)].module].sourceName;
  }

  // ---- while stopped ----
  void showStop(DebugCore& core, const StopInfo& stop) {
    std::vector<DebugFrame> fs = core.frames();
    if (fs.empty()) return;
    const DebugFrame& f = fs[0];
    SourcePos pos = core.framePosition(f);
    switch (stop.kind) {
      case StopInfo::Breakpoint:
        out(strFormat("\nBreakpoint %d, ", stop.number) + frameLine(core, f) + "\n");
        break;
      case StopInfo::Watch:
        out(strFormat("\nWatchpoint %d: ", stop.number) + watchName(core, stop.number) + "\n\nOld value = " +
            stop.oldValue + "\nNew value = " + stop.newValue + "\n");
        out(frameLine(core, f) + "\n");
        break;
      case StopInfo::Fault:
        out("\nProgram stopped by a fault: " + stop.message + "\n" + frameLine(core, f) + "\n");
        break;
      case StopInfo::Finish:
        out(frameLine(core, f) + "\n");
        if (pos.line >= 0) showLine(core, pos.file, pos.line);
        if (!stop.returned.empty()) out(strFormat("Value returned is $%d = ", ++valueNumber_) + stop.returned + "\n");
        return;
      case StopInfo::Step:
      case StopInfo::Pause:
        if (stop.functionChanged || pos.line < 0) out(frameLine(core, f) + "\n");
        break;
    }
    if (pos.line >= 0) showLine(core, pos.file, pos.line);
  }

  std::string watchName(DebugCore& core, int number) {
    for (const DebugCore::Breakpoint& b : core.breakpoints())
      if (b.number == number) return b.where;
    return "";
  }

  void stoppedCommand(DebugCore& core, const std::string& cmd, const std::string& arg) {
    std::vector<DebugFrame> fs = core.frames();
    if (selected_ >= fs.size()) selected_ = 0;
    if (cmd == "backtrace" || cmd == "bt" || cmd == "where") {
      for (size_t i = 0; i < fs.size(); i++) out(strFormat("#%-2zu ", i) + frameLine(core, fs[i]) + "\n");
    } else if (cmd == "up" || cmd == "down" || cmd == "frame" || cmd == "f") {
      long n = arg.empty() ? (cmd == "frame" || cmd == "f" ? static_cast<long>(selected_) : 1)
                           : std::strtol(arg.c_str(), nullptr, 10);
      long want = cmd == "up" ? static_cast<long>(selected_) + n
                  : cmd == "down" ? static_cast<long>(selected_) - n
                                  : n;
      if (want < 0) {
        out("Bottom (innermost) frame selected; you cannot go down.\n");
        return;
      }
      if (want >= static_cast<long>(fs.size())) {
        out("Initial frame selected; you cannot go up.\n");
        return;
      }
      selected_ = static_cast<size_t>(want);
      listNext_ = -1;
      out(strFormat("#%-2zu ", selected_) + frameLine(core, fs[selected_]) + "\n");
      SourcePos pos = core.framePosition(fs[selected_]);
      if (pos.line >= 0) showLine(core, pos.file, pos.line);
    } else if (cmd == "print" || cmd == "p" || cmd == "inspect") {
      if (arg.empty()) {
        out("print needs an expression.\n");
        return;
      }
      if (!symbolsFor(core, fs[selected_])) return;
      Value v;
      std::string error;
      if (!core.program().evaluate(fs[selected_], arg, v, error)) {
        out(error + "\n");
        return;
      }
      out(strFormat("$%d = ", ++valueNumber_) + core.program().format(v) + "\n");
    } else if (cmd == "info" || cmd == "i") {
      if (arg == "locals" || arg == "args") {
        if (!symbolsFor(core, fs[selected_])) return;
        bool any = false;
        for (const ProgramDebug::Variable& v : core.program().visible(fs[selected_])) {
          if (!v.local || v.parameter != (arg == "args")) continue;
          any = true;
          out(v.name + " = " + core.program().format(core.program().valueOf(fs[selected_], v)) + "\n");
        }
        if (!any) out(arg == "args" ? "No arguments.\n" : "No locals.\n");
      } else if (arg == "frame") {
        out(strFormat("Stack level %zu: ", selected_) + frameLine(core, fs[selected_]) + "\n");
      } else {
        common(core, cmd, arg);
      }
    } else if (cmd == "watch") {
      if (!symbolsFor(core, fs[selected_])) return;
      std::string error;
      const DebugCore::Breakpoint* b = core.addWatchpoint(arg, selected_, error);
      if (!b) {
        out(error + "\n");
        return;
      }
      out(strFormat("Watchpoint %d: ", b->number) + arg + "\n");
    } else {
      common(core, cmd, arg);
    }
  }

  bool symbolsFor(DebugCore& core, const DebugFrame& f) {
    int m = core.vm().funcs[f.func].module;
    if (core.program().hasSymbols(m)) return true;
    out("No symbol table is loaded for " + core.vm().modules[m].path + ": compile it with -g.\n");
    return false;
  }

  DebugCore core_;
  std::unique_ptr<std::istream> file_;
  std::istream& in_;
  bool interactive_ = false;
  std::string last_;
  size_t selected_ = 0;
  int valueNumber_ = 0;
  int tempMain_ = 0;
  int64_t listNext_ = -1;
  std::string listFile_;
  std::map<std::string, std::vector<std::string>> sources_;
};

}  // namespace

std::unique_ptr<Debugger> makeDebugger(Vm& vm, const SourceMap& map, const std::string& commandFile,
                                       std::string& error) {
  std::unique_ptr<std::istream> file;
  if (!commandFile.empty()) {
    auto f = std::make_unique<std::ifstream>(commandFile);
    if (!*f) {
      error = "cannot read the command file " + commandFile + ": " + std::strerror(errno);
      return nullptr;
    }
    file = std::move(f);
  }
  return std::make_unique<CommandDebugger>(vm, map, std::move(file));
}

}  // namespace zelrun
