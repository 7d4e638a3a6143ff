// The debugger's command reader: the front end of DebugCore for a terminal
// or a command file.  One command per line; the words a gdb user types:
//
//   break LOCATION [if EXPR] (b), tbreak LOCATION [if EXPR]
//                            LOCATION is FILE:LINE, LINE or FUNCTION
//   condition N [EXPR], ignore N COUNT
//   delete [N] (d)           a breakpoint or watchpoint, or all of them
//   info breakpoints|locals|args|frame|display|source
//   run (r), continue (c), step (s), next (n), finish
//   backtrace (bt, where), up [N], down [N], frame [N] (f)
//   print[/F] EXPR (p), set var EXPR, display [EXPR], undisplay [N]
//   ptype EXPR|TYPE, whatis EXPR|TYPE, x/FMT ADDR
//   watch EXPR, list [LOCATION] (l)
//   help, quit (q)
//
// An empty line repeats step, next, continue and list.  The prompt is shown
// only when the commands come from a terminal; the end of the commands
// quits (ending the program if it runs).
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <istream>
#include <map>
#include <sstream>

#include "isa/typecodes.h"
#include "support/strfmt.h"
#include "tools/zelrun/backtrace.h"
#include "tools/zelrun/debugger.h"

namespace zelrun {

namespace {

// Reads debugger commands from a terminal or a command file and carries them out on a DebugCore.
// CommandDebugger stands on both sides of the core: it forwards the run's events to it and
// registers as its front end, whose callbacks beforeRun, stopped and exited each loop over next()
// until a command resumes the program or ends the session. stoppedCommand handles what needs a
// frame and falls back to common, which also serves before and after the run. The selected frame,
// the list position and the defaults of x stay in the object between commands; a stop resets the
// first two.
const char kHelp[] =
    "Commands:\n"
    "  break LOCATION    stop at FILE:LINE, LINE or the start of FUNCTION (b)\n"
    "  break LOCATION if EXPR  stop there only when EXPR is true\n"
    "  tbreak LOCATION   a breakpoint deleted when it first stops\n"
    "  condition N [EXPR]  stop at breakpoint N only when EXPR is true\n"
    "  ignore N COUNT    pass over the next COUNT hits of breakpoint N\n"
    "  delete [N]        delete breakpoint or watchpoint N, or all of them (d)\n"
    "  info breakpoints  list breakpoints and watchpoints\n"
    "  info locals       local variables of the selected frame\n"
    "  info args         arguments of the selected frame\n"
    "  info frame        the selected frame\n"
    "  info display      the expressions shown at every stop\n"
    "  info source       the current source file\n"
    "  run               start the program (r)\n"
    "  continue          go on until the next stop (c)\n"
    "  step              go to the next source line, into calls (s)\n"
    "  next              go to the next source line, over calls (n)\n"
    "  finish            go on until the selected function returns\n"
    "  backtrace         the call stack (bt, where)\n"
    "  up [N], down [N]  select an outer or inner frame\n"
    "  frame [N]         select frame N, or show the selected one (f)\n"
    "  print EXPR        the value of an expression over variables (p)\n"
    "  print/F EXPR      an integer or pointer in format F: x d u o t a c\n"
    "  set var EXPR      change a variable: set var NAME = VALUE\n"
    "  display [EXPR]    show EXPR at every stop, or show them all now\n"
    "  undisplay [N]     stop showing display N, or all of them\n"
    "  whatis EXPR|TYPE  the type of an expression\n"
    "  ptype EXPR|TYPE   the type with its members spelled out\n"
    "  x/FMT ADDR        memory: FMT is COUNT, a format (x d u o t a c f s)\n"
    "                    and a size (b h w g), as in x/4xw &v\n"
    "  watch EXPR        stop when the variable's bytes change\n"
    "  list [LOCATION]   source lines around a line or function (l)\n"
    "  quit              end the session (q)\n"
    "Expressions are C's: variables, members, elements, * and &, arithmetic,\n"
    "comparisons, && and ||, = (set var and print), casts like (char *) p,\n"
    "'c' and \"text\" constants, and ARRAY@COUNT, COUNT objects from ARRAY on.\n";

// Commands that need a stopped program.
bool needsProgram(const std::string& cmd, const std::string& arg) {
  // beforeRun and exited test this table before calling common, so a command missing here would be
  // answered there as undefined instead of "not being run".
  static const char* const words[] = {"continue", "c",     "step",  "s",    "next",  "n",     "finish", "fin",
                                      "backtrace", "bt",   "where", "print", "p",    "inspect", "watch", "up",
                                      "down",     "frame", "f",     "set",   "x",    "kill"};
  for (const char* w : words)
    if (cmd == w) return true;
  // A format letter is glued to the command word, as in x/4xw or p/x, so these are matched by
  // prefix. rfind with position 0 looks at the start of the word only.
  if (cmd.rfind("x/", 0) == 0 || cmd.rfind("p/", 0) == 0 || cmd.rfind("print/", 0) == 0) return true;
  return (cmd == "info" || cmd == "i") && (arg == "locals" || arg == "args" || arg == "frame");
}

std::string trim(const std::string& s) {
  // The set includes the carriage return, so command files with CRLF line ends work: getline
  // leaves the \r at the end of the line.
  size_t a = s.find_first_not_of(" \t\r\n");
  if (a == std::string::npos) return "";
  size_t b = s.find_last_not_of(" \t\r\n");
  return s.substr(a, b - a + 1);
}

// Standard input as a stream, read through the C library's stdin a
// character at a time, so that the commands and the program's own reads
// share one buffer (as std::cin's do); without <iostream>, whose standard
// streams and their locales every run would set up at start-up.
class StdinBuf : public std::streambuf {
  // Looks at the next character without taking it: getc, then ungetc. The buffer has no get area
  // of its own, so nothing is read ahead that the program might want from stdin.
  int_type underflow() override {
    int c = std::getc(stdin);
    if (c == EOF) return traits_type::eof();
    std::ungetc(c, stdin);
    return c;
  }
  // Takes the character for good. The inherited version would advance a get-area pointer, which
  // this class never sets up, so it has to be overridden along with underflow.
  int_type uflow() override {
    int c = std::getc(stdin);
    return c == EOF ? traits_type::eof() : c;
  }
};

class CommandDebugger : public Debugger, public DebugFrontEnd {
 public:
  // in_ is bound to the command file when there is one and to stdin otherwise. The initializers
  // run in the order the members are declared, so file_, stdinBuf_ and stdin_ are ready by the
  // time in_ is chosen.
  CommandDebugger(Vm& vm, const SourceMap& map, std::unique_ptr<std::istream> file)
      : core_(vm, map), file_(std::move(file)), stdin_(&stdinBuf_), in_(file_ ? *file_ : stdin_) {
    core_.setFrontEnd(this);
    // Tests the member file_, because the parameter file has been moved from and is null here. A
    // command file never gets a prompt, even when stdin is a terminal.
    interactive_ = !file_ && isatty(0);
  }

  // Observer: the core watches the run.
  void instruction(Vm& vm) override { core_.instruction(vm); }
  void ret(Vm& vm, uint32_t func, size_t depth) override { core_.ret(vm, func, depth); }
  void fault(Vm& vm, int status, const std::string& message) override { core_.fault(vm, status, message); }
  void heapError(Vm& vm, int status, const std::string& message) override { core_.heapError(vm, status, message); }
  void end(Vm& vm, int status) override { core_.end(vm, status); }
  // The Debugger hook, handed to the core like the events above. The overload below, which takes
  // the core, is the front-end callback that reads the commands.
  bool beforeRun() override { return core_.beforeRun(); }

  // Returns true to start the program and false to quit, which the end of the commands also does.
  bool beforeRun(DebugCore& core) override {
    noteMissing(core);
    for (;;) {
      std::string cmd, arg;
      if (!next(cmd, arg)) return false;
      if (cmd == "run" || cmd == "r" || cmd == "start") {
        if (cmd == "start") {
          std::string error;
          // The new breakpoint is taken from the end of the core's list. Its number is kept so
          // that stopped() can delete it on reaching main; if it cannot be set, the error is
          // printed and the program starts anyway.
          if (!core.addBreakpoint("main", error)) out(error + "\n");
          else tempMain_ = core.breakpoints().back().number;
        }
        return true;
      }
      if (cmd == "quit" || cmd == "q") return false;
      if (needsProgram(cmd, arg)) {
        out("The program is not being run.\n");
        continue;
      }
      common(core, cmd, arg);
    }
  }

  Resume stopped(DebugCore& core, const StopInfo& stop) override {
    // A stop always begins in the innermost frame, and listNext_ = -1 makes the next plain list
    // center on the new position instead of going on from the old one.
    selected_ = 0;
    listNext_ = -1;
    showStop(core, stop);
    showDisplays(core);
    // Removes the breakpoint that start placed on main once it has done its work. 0 in tempMain_
    // means there is none pending.
    if (stop.kind == StopInfo::Breakpoint && stop.number == tempMain_) {
      core.removeBreakpoint(tempMain_);
      tempMain_ = 0;
    }
    for (;;) {
      std::string cmd, arg;
      // The end of the commands ends a stopped program too.
      if (!next(cmd, arg)) return Resume::Kill;
      Resume r;
      if (cmd == "continue" || cmd == "c") r = Resume::Continue;
      else if (cmd == "step" || cmd == "s") r = Resume::Step;
      else if (cmd == "next" || cmd == "n") r = Resume::Next;
      else if (cmd == "finish" || cmd == "fin") {
        std::vector<DebugFrame> fs = core.frames();
        // With fewer than two frames there is no caller to come back to, so the command is refused
        // and the loop reads another one.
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
      // Reached only by the resuming commands. Inspection commands loop back before this test, so
      // the state at a fault can be examined for as long as the user likes.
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
    // Variables are gone by now, but common still serves list, info and ptype, which work from
    // tables and source files. Returning ends the session.
    for (;;) {
      std::string cmd, arg;
      if (!next(cmd, arg) || cmd == "quit" || cmd == "q") return;
      if (cmd == "run" || cmd == "r") {
        out("zelrun runs the program once; start zelrun again to run it again.\n");
        continue;
      }
      if (needsProgram(cmd, arg)) {
        out("The program is not being run.\n");
        continue;
      }
      common(core, cmd, arg);
    }
  }

 private:
  void out(const std::string& s) {
    std::fputs(s.c_str(), stdout);
    // The prompt has no newline, so without the flush it could sit in stdout's buffer while the
    // debugger waits for input.
    std::fflush(stdout);
  }

  // Reads the next command; false at the end of the commands.
  bool next(std::string& cmd, std::string& arg) {
    for (;;) {
      if (interactive_) out("(zdb) ");
      std::string line;
      if (!std::getline(in_, line)) return false;
      line = trim(line);
      // A comment line is skipped before last_ is touched, so an empty line after it still repeats
      // the earlier command.
      if (!line.empty() && line[0] == '#') continue;
      if (line.empty()) {
        // Nothing to repeat: ask again instead of returning an empty command.
        if (last_.empty()) continue;
        line = last_;
      }
      size_t sp = line.find_first_of(" \t");
      // With no blank in the line sp is npos, and substr then takes the whole line as the command.
      cmd = line.substr(0, sp);
      arg = sp == std::string::npos ? "" : trim(line.substr(sp));
      static const char* const repeatable[] = {"step", "s", "next", "n", "continue", "c", "list", "l"};
      // last_ is cleared for every command and set again only for a repeatable one, so an empty
      // line after print does nothing. The argument is not kept: an empty line after "list 40"
      // acts as a plain "list" and shows the lines that follow.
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
  // Commands that work whether or not the program runs.
  void common(DebugCore& core, const std::string& cmd, const std::string& arg) {
    if (cmd == "break" || cmd == "b" || cmd == "br" || cmd == "tbreak") {
      breakCommand(core, arg, cmd == "tbreak");
    } else if (cmd == "condition") {
      std::string rest;
      int n;
      // breakpointNumber has already printed the reason when it returns false.
      if (!breakpointNumber(arg, n, rest)) return;
      std::string error;
      // An empty rest removes the condition, which is why only that case is confirmed.
      if (!core.setCondition(n, rest, error)) out(error + "\n");
      else if (rest.empty()) out(strFormat("Breakpoint %d now unconditional.\n", n));
    } else if (cmd == "ignore") {
      std::string rest;
      int n;
      if (!breakpointNumber(arg, n, rest)) return;
      // At most 18 digits are accepted. The largest such count, 999999999999999999, fits in 64
      // bits, so strtoull below cannot overflow.
      if (rest.empty() || rest.find_first_not_of("0123456789") != std::string::npos || rest.size() > 18) {
        out("ignore needs a breakpoint number and a count of hits, as in \"ignore 1 5\".\n");
        return;
      }
      unsigned long long count = std::strtoull(rest.c_str(), nullptr, 10);
      std::string error;
      if (!core.setIgnoreCount(n, count, error)) out(error + "\n");
      else if (count == 0) out(strFormat("Will stop next time breakpoint %d is reached.\n", n));
      else if (count == 1) out(strFormat("Will ignore next crossing of breakpoint %d.\n", n));
      else out(strFormat("Will ignore next %llu crossings of breakpoint %d.\n", count, n));
    } else if (cmd == "delete" || cmd == "d") {
      if (arg.empty()) {
        core.removeAllBreakpoints();
        return;
      }
      std::istringstream words(arg);
      std::string w;
      // Several numbers may be given, and each is handled by itself: a bad word is reported and
      // the rest are still deleted.
      while (words >> w) {
        char* end = nullptr;
        long n = std::strtol(w.c_str(), &end, 10);
        // *end is nonzero when something follows the digits, as in "3x", and such a word is not
        // taken for breakpoint 3.
        if (*end || !core.removeBreakpoint(static_cast<int>(n))) out("No breakpoint number " + w + ".\n");
      }
    } else if (cmd == "info" || cmd == "i") {
      if (arg == "breakpoints" || arg == "break" || arg == "b" || arg == "watchpoints") {
        if (core.breakpoints().empty()) {
          out("No breakpoints or watchpoints.\n");
          return;
        }
        out("Num     Type           Hits  What\n");
        for (const DebugCore::Breakpoint& b : core.breakpoints()) {
          // A watchpoint shows the expression text in b.where, while a breakpoint's place is
          // worked out by placeOf.
          out(strFormat("%-7d %-14s %4llu  ", b.number, b.watch ? "watchpoint" : b.temporary ? "temporary" : "breakpoint",
                        static_cast<unsigned long long>(b.hits)) +
              (b.watch ? b.where : placeOf(core, b)) + "\n");
          if (!b.condition.empty()) out("\tstop only if " + b.condition + "\n");
          if (b.ignore) out(strFormat("\tignore next %llu hits\n", static_cast<unsigned long long>(b.ignore)));
        }
      } else if (arg == "display") {
        if (displays_.empty()) {
          out("There are no auto-display expressions now.\n");
          return;
        }
        out("Auto-display expressions now in effect:\n");
        for (const Display& d : displays_) out(strFormat("%d: ", d.number) + d.expr + "\n");
      } else if (arg == "source") {
        infoSource(core);
      } else if (arg == "locals" || arg == "args" || arg == "frame") {
        out("No frame selected.\n");
      } else {
        out("Undefined info command: \"" + arg + "\".  Try \"help\".\n");
      }
    } else if (cmd == "display") {
      if (arg.empty()) {
        showDisplays(core);
        return;
      }
      std::vector<DebugFrame> fs = core.frames();
      // Without frames the expression cannot be checked, so it is stored as typed and errors show
      // up at later stops.
      if (!fs.empty()) {
        // Stopped: the expression must make sense here, and shows at once.
        Value v;
        std::string error;
        if (!core.evaluate(selected_, arg, v, error, false)) {
          out(error + "\n");
          return;
        }
      }
      // nextDisplay_ only grows, so the number of a deleted display is not given out again.
      displays_.push_back(Display{nextDisplay_++, arg});
      if (!fs.empty()) showDisplay(core, displays_.back(), true);
    } else if (cmd == "undisplay") {
      if (arg.empty()) {
        displays_.clear();
        return;
      }
      std::istringstream words(arg);
      std::string w;
      while (words >> w) {
        // Numbers are compared as text, so "01" or "1x" does not match display 1.
        auto it = std::find_if(displays_.begin(), displays_.end(),
                               [&](const Display& d) { return std::to_string(d.number) == w; });
        if (it == displays_.end()) out("No display number " + w + ".\n");
        else displays_.erase(it);
      }
    } else if (cmd == "ptype" || cmd == "whatis") {
      typeCommand(core, arg, cmd == "ptype");
    } else if (cmd == "list" || cmd == "l") {
      list(core, arg);
    } else if (cmd == "help" || cmd == "h") {
      out(kHelp);
    } else {
      out("Undefined command: \"" + cmd + "\".  Try \"help\".\n");
    }
  }

  // break and tbreak: LOCATION, then nothing or "if CONDITION".
  void breakCommand(DebugCore& core, const std::string& arg, bool temporary) {
    // Splits at the first blank: "a.c:12 if x > 3" gives where "a.c:12" and rest "if x > 3", from
    // which the condition "x > 3" is taken below.
    size_t sp = arg.find_first_of(" \t");
    std::string where = arg.substr(0, sp);
    std::string rest = sp == std::string::npos ? "" : trim(arg.substr(sp));
    std::string condition;
    // Both "break if x > 3" and "break if(x > 3)" have the keyword where a location would be.
    if (where == "if" || (where.rfind("if(", 0) == 0)) {
      // No location: the current line, with a condition.
      rest = arg;
      where.clear();
    }
    if (!rest.empty()) {
      // The character after "if" has to be a blank or a parenthesis, so that a word such as "iffy"
      // is reported as junk and not read as a condition.
      bool isIf = rest.rfind("if", 0) == 0 && (rest.size() == 2 || rest[2] == ' ' || rest[2] == '\t' || rest[2] == '(');
      if (!isIf) {
        out("Junk after the location \"" + where + "\": \"" + rest + "\" (only \"if CONDITION\" may follow it).\n");
        return;
      }
      condition = trim(rest.substr(2));
      if (condition.empty()) {
        out("\"if\" needs a condition after it.\n");
        return;
      }
    }
    // With no location the selected frame's position is written as FILE:LINE and goes through the
    // same addBreakpoint call as a typed one. Before the run and after it there is no frame, so
    // the command is refused.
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
    const DebugCore::Breakpoint* b = core.addBreakpoint(where, error, condition, temporary);
    // A null result means that nothing was added; the reason, such as an unknown location, is in
    // error.
    if (!b) {
      out(error + "\n");
      return;
    }
    out(strFormat("%s %d at ", temporary ? "Temporary breakpoint" : "Breakpoint", b->number) + placeOf(core, *b) + "\n");
  }

  // "N REST": false (having said why) when N is not a number.
  bool breakpointNumber(const std::string& arg, int& n, std::string& rest) {
    size_t sp = arg.find_first_of(" \t");
    std::string w = arg.substr(0, sp);
    rest = sp == std::string::npos ? "" : trim(arg.substr(sp));
    if (w.empty()) {
      out("A breakpoint number is needed.\n");
      return false;
    }
    // Nine digits at most keep the value, up to 999999999, within an int. The digit test also
    // turns away signs, so "-1" is a bad number.
    if (w.find_first_not_of("0123456789") != std::string::npos || w.size() > 9) {
      out("Bad breakpoint number '" + w + "'.\n");
      return false;
    }
    n = static_cast<int>(std::strtol(w.c_str(), nullptr, 10));
    return true;
  }

  // whatis and ptype: a type name, or the type of an expression (a dry
  // run: no memory is read, and before the run it works on main's names).
  void typeCommand(DebugCore& core, const std::string& arg, bool full) {
    if (arg.empty()) {
      out(std::string(full ? "ptype" : "whatis") + " needs an expression or a type.\n");
      return;
    }
    std::vector<DebugFrame> fs = core.frames();
    DebugFrame f;
    if (!fs.empty()) {
      f = fs[selected_ < fs.size() ? selected_ : 0];
    } else {
      // Before the run a frame is made up at the first instruction of the entry function, so that
      // names resolve as they do there. Its fp stays 0, which the dry run below tolerates because
      // it reads no memory.
      const Vm& vm = core.vm();
      f.func = static_cast<uint32_t>(vm.entry);
      f.at = vm.funcs[f.func].codeStart;
    }
    VType t;
    std::string error;
    // The text is tried as a type first and as an expression second.
    if (!core.program().parseType(f, arg, t, error)) {
      Value v;
      ProgramDebug::EvalOptions opt;
      opt.dryRun = true;
      std::string exprError;
      if (!core.program().evaluate(f, arg, v, exprError, opt)) {
        // Both readings failed. "No struct" or "No union" shows that the text was meant as a type,
        // so that message is the useful one; otherwise the expression's error is shown.
        out((error.find("No struct") == 0 || error.find("No union") == 0 ? error : exprError) + "\n");
        return;
      }
      t = v.type;
    }
    out("type = " + (full ? core.program().typeDefinition(t) : core.program().typeName(t)) + "\n");
  }

  void infoSource(DebugCore& core) {
    std::vector<DebugFrame> fs = core.frames();
    // Starts from the file last listed; a stopped frame with a known line replaces it.
    std::string file = listFile_;
    int module = -1;
    const Vm& vm = core.vm();
    if (!fs.empty()) {
      const DebugFrame& f = fs[selected_ < fs.size() ? selected_ : 0];
      SourcePos pos = core.framePosition(f);
      module = vm.funcs[f.func].module;
      // The module is taken from the frame even when its line is unknown, but the file only when
      // there is a line.
      if (pos.line >= 0) file = pos.file;
    }
    if (file.empty()) {
      out("No current source file.\n");
      return;
    }
    // Without a frame the module is found by its source name, and the loop ends at the first
    // match.
    for (size_t m = 0; m < vm.modules.size() && module < 0; m++)
      if (vm.modules[m].sourceName == file) module = static_cast<int>(m);
    out("Current source file is " + file + "\n");
    const std::vector<std::string>* text = source(core, file);
    if (text) out(strFormat("Contains %zu lines.\n", text->size()));
    else out("Its text cannot be read.\n");
    if (module >= 0) {
      bool symbols = core.program().hasSymbols(module);
      bool lines = core.sourceMap().moduleHasLines(module);
      out("Compiled into " + vm.modules[static_cast<size_t>(module)].path + ", with " +
          (lines && symbols ? "line information and debug symbols"
           : lines          ? "line information only (compile with -g for variables)"
                            : "debug symbols only (compile with -gl for lines)") +
          ".\n");
    }
  }

  // ---- displays ----
  struct Display {
    int number;
    std::string expr;
  };

  // At a stop: each display that makes sense in the selected frame (one
  // over another function's locals stays quiet there).
  void showDisplays(DebugCore& core) {
    for (const Display& d : displays_) showDisplay(core, d, false);
  }
  void showDisplay(DebugCore& core, const Display& d, bool always) {
    Value v;
    std::string error;
    if (!core.evaluate(selected_, d.expr, v, error, false)) {
      // "No symbol" errors are dropped at stops, where a display over another function's locals is
      // expected to fail. With always set, as when the display was just entered, every error
      // shows.
      if (always || error.find("No symbol") != 0) out(strFormat("%d: ", d.number) + d.expr + " = <" + error + ">\n");
      return;
    }
    out(strFormat("%d: ", d.number) + d.expr + " = " + core.program().format(v) + "\n");
  }

  std::string placeOf(DebugCore& core, const DebugCore::Breakpoint& b) {
    const SourceMap& map = core.sourceMap();
    std::string s;
    if (!b.at.empty()) {
      uint32_t at = b.at[0];
      // startOwner holds the function's index plus one, so 1 is taken off before the name is
      // looked up.
      uint32_t fi = core.vm().startOwner[at] - 1;
      s = "function " + functionName(core.vm(), fi);
    }
    // The comma is added only when a function name came before, and both branches end the text
    // with a period.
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
      // Without a line the place is given relative to its module: code index 130 in a module that
      // starts at 100 is offset 30.
      s += strFormat(" at code offset %u of %s", f.at - vm.modules[vm.funcs[f.func].module].codeIndex,
                     vm.modules[vm.funcs[f.func].module].path.c_str());
    }
    return s;
  }

  // ---- source text ----
  const std::vector<std::string>* source(DebugCore& core, const std::string& file) {
    auto it = sources_.find(file);
    // An empty entry records that the file could not be read, so a missing file is looked for on
    // disk once and not at every stop.
    if (it != sources_.end()) return it->second.empty() ? nullptr : &it->second;
    // The entry is made before reading, which is what remembers a failure. Map entries do not move
    // when others are added, so the pointers returned stay usable.
    std::vector<std::string>& lines = sources_[file];
    std::ifstream in(file);
    if (!in) {
      // Beside the module, when the name is relative.
      for (const Module& m : core.vm().modules) {
        size_t slash = m.path.find_last_of('/');
        // An absolute name is not searched for, and a module path without a slash adds nothing,
        // since the current directory has just been tried.
        if (slash == std::string::npos || file.empty() || file[0] == '/') continue;
        // Resets the error state of the failed open before the stream is used for another path.
        in.clear();
        in.open(m.path.substr(0, slash + 1) + file);
        if (in) break;
      }
    }
    std::string line;
    while (in && std::getline(in, line)) lines.push_back(line);
    // A file with no lines is treated like one that cannot be read.
    if (lines.empty()) return nullptr;
    return &lines;
  }

  void showLine(DebugCore& core, const std::string& file, int64_t line) {
    const std::vector<std::string>* text = source(core, file);
    // When the text is missing or the line is outside it, the number and file name are printed in
    // place of the source.
    if (!text || line < 1 || static_cast<size_t>(line) > text->size()) {
      out(strFormat("%lld\tin ", static_cast<long long>(line)) + file + "\n");
      return;
    }
    out(strFormat("%lld\t", static_cast<long long>(line)) + (*text)[static_cast<size_t>(line - 1)] + "\n");
  }

  void list(DebugCore& core, const std::string& arg) {
    // There are three cases: an argument sets a new center, listNext_ below 0 centers on the frame
    // or on main, and otherwise the listing goes on in listFile_ from listNext_.
    std::string file = listFile_;
    int64_t center = -1;
    if (!arg.empty()) {
      // The last colon splits FILE from LINE, so a file name may contain colons itself. Text after
      // the colon that is not a number sends the whole argument to locate.
      size_t colon = arg.rfind(':');
      std::string l = colon == std::string::npos ? arg : arg.substr(colon + 1);
      if (colon != std::string::npos) file = arg.substr(0, colon);
      if (!l.empty() && l.find_first_not_of("0123456789") == std::string::npos) {
        // strtoll stops at the largest 64-bit value, and the cap lowers that to INT32_MAX. A huge
        // number therefore ends in the out-of-range message below.
        center = std::min<int64_t>(std::strtoll(l.c_str(), nullptr, 10), INT32_MAX);
        if (file.empty()) file = mainFile(core);
      } else {
        std::string error;
        DebugCore::Location loc;
        // locate can succeed for a function without line information. error is then empty and a
        // message is made up for that case.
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
    // Set only after the text was read, so a mistyped file name does not become the default for
    // the next list.
    listFile_ = file;
    int64_t from = listNext_, to = std::min<int64_t>(from + 9, static_cast<int64_t>(text->size()));
    // A repeated list reaches this after the last line: for a file of 50 lines the listing leaves
    // listNext_ at 51, and the next one says so.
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
        // A condition that could not be evaluated has stopped the program; its error comes first
        // to explain why.
        if (!stop.conditionError.empty())
          out(strFormat("\nError in testing the condition of breakpoint %d: ", stop.number) + stop.conditionError +
              "\n");
        out(strFormat("\n%s %d, ", stop.temporary ? "Temporary breakpoint" : "Breakpoint", stop.number) +
            frameLine(core, f) + "\n");
        break;
      case StopInfo::Watch:
        out(strFormat("\nWatchpoint %d: ", stop.number) + watchName(core, stop.number) + "\n\nOld value = " +
            stop.oldValue + "\nNew value = " + stop.newValue + "\n");
        out(frameLine(core, f) + "\n");
        break;
      case StopInfo::Fault:
        out("\nProgram stopped by a fault: " + stop.message + "\n" + frameLine(core, f) + "\n");
        break;
      case StopInfo::HeapError:
        out("\nProgram stopped by a heap error: " + stop.message + "\n" + frameLine(core, f) + "\n");
        break;
      case StopInfo::Finish:
        out(frameLine(core, f) + "\n");
        if (pos.line >= 0) showLine(core, pos.file, pos.line);
        if (!stop.returned.empty()) out(strFormat("Value returned is $%d = ", ++valueNumber_) + stop.returned + "\n");
        // Returns here because the source line was already printed, ahead of the returned value.
        return;
      case StopInfo::Step:
      case StopInfo::Pause:
        // Within the same function the source line alone is enough. The frame line appears when
        // the function changed, or when there is no line to show.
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
    // selected_ indexes the frame list just fetched, so it is brought back into range before
    // fs[selected_] is used below.
    if (selected_ >= fs.size()) selected_ = 0;
    if (cmd == "backtrace" || cmd == "bt" || cmd == "where") {
      for (size_t i = 0; i < fs.size(); i++) out(strFormat("#%-2zu ", i) + frameLine(core, fs[i]) + "\n");
    } else if (cmd == "up" || cmd == "down" || cmd == "frame" || cmd == "f") {
      // Without a number up and down move by 1, while frame stays on the selected frame and so
      // just shows it.
      long n = arg.empty() ? (cmd == "frame" || cmd == "f" ? static_cast<long>(selected_) : 1)
                           : std::strtol(arg.c_str(), nullptr, 10);
      // Higher numbers are outer frames: from frame 1, "up 2" asks for 3, and from frame 0, "down"
      // asks for -1, which is refused just below.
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
      // The next plain list centers on the newly selected frame.
      listNext_ = -1;
      out(strFormat("#%-2zu ", selected_) + frameLine(core, fs[selected_]) + "\n");
      SourcePos pos = core.framePosition(fs[selected_]);
      if (pos.line >= 0) showLine(core, pos.file, pos.line);
    } else if (cmd == "print" || cmd == "p" || cmd == "inspect" || cmd.rfind("print/", 0) == 0 ||
               cmd.rfind("p/", 0) == 0) {
      // print/F: an integer, character or pointer in format F (x d u o t a c).
      std::string fmt = cmd.find('/') == std::string::npos ? "" : cmd.substr(cmd.find('/') + 1);
      bool formatted = cmd.find('/') != std::string::npos;
      // The length test comes first, so fmt[0] exists. Unlike x, print takes neither a count nor a
      // size.
      if (formatted && (fmt.size() != 1 || !std::strchr("xduotac", fmt[0]))) {
        out("Unknown format \"/" + fmt + "\" for print: one of x d u o t a c.\n");
        return;
      }
      if (arg.empty()) {
        out("print needs an expression.\n");
        return;
      }
      if (!symbolsFor(core, fs[selected_])) return;
      Value v;
      std::string error;
      if (!core.evaluate(selected_, arg, v, error, true)) {
        out(error + "\n");
        return;
      }
      std::string text = core.program().format(v);
      if (formatted) {
        VType::Kind k = v.type.kind;
        // The kind is tested before readScalar loads v.i, which for a variable in memory has not
        // been read yet.
        if ((k != VType::Int && k != VType::Pointer && k != VType::Bitfield) ||
            (v.lvalue && !readScalar(core.vm(), v.type, v.addr, v))) {
          out("print/" + fmt + " needs an integer, a character or a pointer.\n");
          return;
        }
        uint32_t unit = k == VType::Pointer ? 4 : std::max<uint32_t>(v.type.size, 1);
        // Cuts the sign-extended value to its own width: a long of -1 becomes 0xFFFFFFFF and not
        // sixteen digits of f. Width 8 is handled apart, because a shift by 64 is undefined.
        uint64_t u = static_cast<uint64_t>(v.i) & (unit >= 8 ? ~0ull : (1ull << (8 * unit)) - 1);
        text = unitText(core, fmt[0], unit, u);
      }
      // The number goes up only when a value is printed; failed expressions returned earlier.
      // finish draws its numbers from the same counter.
      out(strFormat("$%d = ", ++valueNumber_) + text + "\n");
    } else if (cmd == "set") {
      size_t sp = arg.find_first_of(" \t");
      std::string what = arg.substr(0, sp);
      std::string rest = sp == std::string::npos ? "" : trim(arg.substr(sp));
      if (what != "var" && what != "variable") {
        out("Undefined set command: \"" + arg + "\".  Use \"set var NAME = VALUE\".\n");
        return;
      }
      if (rest.find('=') == std::string::npos) {
        out("set var needs an assignment: set var NAME = VALUE.\n");
        return;
      }
      if (!symbolsFor(core, fs[selected_])) return;
      Value v;
      std::string error;
      // The assignment happens during evaluation, and nothing is printed when it succeeds.
      if (!core.evaluate(selected_, rest, v, error, true)) out(error + "\n");
    } else if (cmd == "x" || cmd.rfind("x/", 0) == 0) {
      examine(core, cmd.size() > 1 ? cmd.substr(2) : "", arg);
    } else if (cmd == "info" || cmd == "i") {
      if (arg == "locals" || arg == "args") {
        if (!symbolsFor(core, fs[selected_])) return;
        bool any = false;
        for (const ProgramDebug::Variable& v : core.program().visible(fs[selected_])) {
          // visible also returns file-level variables, which local excludes. Static locals count
          // as locals, because parameter is false for them.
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

  // A unit of `unit` bytes (little-endian in u) in a format of x and print.
  static std::string unitText(DebugCore& core, char format, uint32_t unit, uint64_t u) {
    // Reads u as a signed number of the unit's width for format d: the byte 0xFF gives -1, while
    // format u shows 255.
    int64_t sgn = unit == 1 ? static_cast<int8_t>(u) : unit == 2 ? static_cast<int16_t>(u)
                : unit == 4 ? static_cast<int32_t>(u) : static_cast<int64_t>(u);
    std::string text;
    switch (format) {
      // Pads with zeros to two digits for each byte, so a 2-byte 0x1F prints as 0x001f.
      case 'x': return strFormat("0x%0*llx", static_cast<int>(unit * 2), static_cast<unsigned long long>(u));
      case 'd': return strFormat("%lld", static_cast<long long>(sgn));
      case 'u': return strFormat("%llu", static_cast<unsigned long long>(u));
      case 'o': return u ? strFormat("0%llo", static_cast<unsigned long long>(u)) : "0";
      case 'a': return strFormat("0x%08llX", static_cast<unsigned long long>(u));
      case 't':
        // Runs from the highest bit down; testing b-- > 0 lets the unsigned counter reach bit 0
        // and stop. A byte of 5 gives 00000101.
        for (uint32_t b = unit * 8; b-- > 0;) text += (u >> b) & 1 ? '1' : '0';
        return text;
      default: {  // c, f
        // Builds a computed Value and lets format print it. The same bits are stored both as a
        // character and as a double, and the type decides which one is used.
        Value v;
        v.type = *basicOfCode(format == 'c' ? TY_CHAR : TY_DOUBLE);
        v.i = static_cast<int8_t>(u & 0xFF);
        std::memcpy(&v.d, &u, 8);
        return core.program().format(v);
      }
    }
  }

  // x/FMT ADDR: COUNT units of memory from ADDR on.
  void examine(DebugCore& core, const std::string& fmt, const std::string& arg) {
    uint64_t count = 1;
    size_t k = 0;
    if (k < fmt.size() && std::isdigit(static_cast<unsigned char>(fmt[k]))) {
      count = 0;
      // The digits stop being collected once the count reaches 100000, which keeps it from
      // overflowing; such a count is refused either way.
      while (k < fmt.size() && std::isdigit(static_cast<unsigned char>(fmt[k])) && count < 100000)
        count = count * 10 + static_cast<uint64_t>(fmt[k++] - '0');
    }
    // The format starts from the last one used, while size 0 means that none was typed, to be told
    // apart from an explicit letter.
    char format = xFormat_, size = 0;
    for (; k < fmt.size(); k++) {
      char c = fmt[k];
      // Letters may come in either order and the last of each sort wins, so "4xw" and "4wx" mean
      // the same.
      if (std::strchr("xduotacfs", c)) format = c;
      else if (std::strchr("bhwg", c)) size = c;
      else {
        out(std::string("Unknown letter '") + c + "' in the format \"/" + fmt +
            "\": a count, then formats x d u o t a c f s and sizes b h w g.\n");
        return;
      }
    }
    if (count == 0 || count > 4096) {
      out("The count of x is 1 to 4096.\n");
      return;
    }
    // A format with a size of its own overrides the one given.
    if (!size) size = xSize_;
    if (format == 'a') size = 'w';
    if (format == 'f') size = 'g';
    if (format == 'c' || format == 's') size = 'b';
    uint32_t addr = xNext_;
    if (!arg.empty()) {
      Value v;
      std::string error;
      if (!core.evaluate(selected_, arg, v, error, false)) {
        out(error + "\n");
        return;
      }
      VType::Kind kd = v.type.kind;
      // An array, structure or function in memory stands for its own address, so "x/4xw v" on an
      // array shows its elements. Other variables are read and their value is used as the address.
      if (v.lvalue && (kd == VType::Array || kd == VType::Struct || kd == VType::Union || kd == VType::Function)) {
        addr = v.addr;
      } else {
        if (v.lvalue && !readScalar(core.vm(), v.type, v.addr, v)) {
          out(strFormat("Cannot access memory at address 0x%08X\n", v.addr));
          return;
        }
        if (kd != VType::Int && kd != VType::Pointer && kd != VType::Bitfield) {
          out("x needs an address: a pointer, an integer or a variable in memory.\n");
          return;
        }
        addr = static_cast<uint32_t>(v.i);
      }
    } else if (!xUsed_) {
      out("x needs an address the first time: x/FMT ADDR.\n");
      return;
    }
    xFormat_ = format;
    // Formats that force their own size do not change the remembered one: after x/4xh and then
    // x/s, a plain x/x still uses halfwords.
    if (format != 'c' && format != 's' && format != 'a' && format != 'f') xSize_ = size;
    xUsed_ = true;
    uint32_t unit = size == 'b' ? 1 : size == 'h' ? 2 : size == 'w' ? 4 : 8;
    if (format == 's') {
      for (uint64_t n = 0; n < count; n++) {
        std::vector<uint8_t> bytes = core.readMemory(addr, 200);
        size_t len = std::find(bytes.begin(), bytes.end(), 0) - bytes.begin();
        // A short block without a NUL means that memory ended inside the string. A full 200 bytes
        // without one is a long string, shown in part.
        if (len == bytes.size() && bytes.size() < 200) {
          out(strFormat("Cannot access memory at address 0x%08X\n", addr + static_cast<uint32_t>(len)));
          return;
        }
        Value text;
        text.type.kind = VType::Array;
        text.bytes.assign(bytes.begin(), bytes.begin() + static_cast<long>(len));
        // format leaves out the last byte of a computed array as its ending NUL, so one is added
        // here; otherwise the last character would be lost.
        text.bytes += '\0';
        out(strFormat("0x%08X:\t", addr) + core.program().format(text) + (len == bytes.size() ? "...\n" : "\n"));
        // Steps past the NUL when one was found: "hi" at 0x1000 is followed by 0x1003. A string
        // cut at 200 bytes goes on with its next byte.
        addr += static_cast<uint32_t>(len + (len < bytes.size() ? 1 : 0));
      }
      xNext_ = addr;
      return;
    }
    // A line holds 16 bytes for units of 4 and 8, and eight units for the smaller ones.
    uint32_t perLine = unit == 8 ? 2 : unit == 4 ? 4 : 8;
    for (uint64_t n = 0; n < count; n++) {
      std::vector<uint8_t> bytes = core.readMemory(addr, unit);
      if (bytes.size() < unit) {
        out(strFormat("%sCannot access memory at address 0x%08X\n", n % perLine ? "\n" : "", addr));
        // The unreadable address is kept, so a plain x afterwards tries the same place again.
        xNext_ = addr;
        return;
      }
      if (n % perLine == 0) out((n ? "\n" : "") + strFormat("0x%08X:", addr));
      uint64_t u = 0;
      // Puts the unit together from its lowest byte up, whatever the byte order of the host: bytes
      // 34 12 give 0x1234.
      for (uint32_t b = 0; b < unit; b++) u |= static_cast<uint64_t>(bytes[b]) << (8 * b);
      out("\t" + unitText(core, format, unit, u));
      addr += unit;
    }
    out("\n");
    xNext_ = addr;
  }

  // Checks the module of the given frame, not the whole program, since some modules may have
  // symbols while others have none. The message is printed here, so callers just return.
  bool symbolsFor(DebugCore& core, const DebugFrame& f) {
    int m = core.vm().funcs[f.func].module;
    if (core.program().hasSymbols(m)) return true;
    out("No symbol table is loaded for " + core.vm().modules[m].path + ": compile it with -g.\n");
    return false;
  }

  DebugCore core_;
  std::unique_ptr<std::istream> file_;
  StdinBuf stdinBuf_;
  std::istream stdin_;
  // Refers to *file_ or stdin_, so both have to be declared above it; the same holds for
  // stdinBuf_, whose address stdin_ is given.
  std::istream& in_;
  bool interactive_ = false;
  std::string last_;
  size_t selected_ = 0;
  int valueNumber_ = 0;
  int tempMain_ = 0;
  // The first line of the next plain list; -1 means none yet, so the listing centers on the frame
  // or on main.
  int64_t listNext_ = -1;
  std::string listFile_;
  std::map<std::string, std::vector<std::string>> sources_;
  std::vector<Display> displays_;
  int nextDisplay_ = 1;
  char xFormat_ = 'x', xSize_ = 'w';  // x's last format and size, its next address
  uint32_t xNext_ = 0;
  bool xUsed_ = false;
};

}  // namespace

// An empty commandFile means commands come from standard input. Null is returned, with error set,
// only when a named file cannot be opened.
std::unique_ptr<Debugger> makeDebugger(Vm& vm, const SourceMap& map, const std::string& commandFile,
                                       std::string& error) {
  std::unique_ptr<std::istream> file;
  if (!commandFile.empty()) {
    auto f = std::make_unique<std::ifstream>(commandFile);
    if (!*f) {
      // errno is read right after the failed open, before other calls can change it.
      error = "cannot read the command file " + commandFile + ": " + std::strerror(errno);
      return nullptr;
    }
    file = std::move(f);
  }
  return std::make_unique<CommandDebugger>(vm, map, std::move(file));
}

}  // namespace zelrun
