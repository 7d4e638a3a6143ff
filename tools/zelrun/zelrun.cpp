// zelrun's command line:
//
//   zelrun [options] module.zo [more modules...] [-- program arguments]
//
// The options are the rows of kOptions (README.md lists them too); the
// usage text is made from the rows.
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>

#include "support/cli.h"
#include "support/strfmt.h"
#include "tools/zelrun/backtrace.h"
#include "tools/zelrun/checkheap.h"
#include "tools/zelrun/debugger.h"
#include "tools/zelrun/loader.h"
#include "tools/zelrun/observer.h"
#include "tools/zelrun/tools.h"

namespace zelrun {

namespace {

// The first character must be a digit because strtoull itself skips blanks and accepts a sign,
// which would turn "-1" into a huge number. "256k" gives v = 256 and mul = 1024, so out becomes
// 262144; out is untouched on failure.
bool parseSize(const std::string& text, uint64_t max, uint64_t& out) {
  if (text.empty() || text[0] < '0' || text[0] > '9') return false;
  char* end = nullptr;
  unsigned long long v = std::strtoull(text.c_str(), &end, 10);
  uint64_t mul = 1;
  if (*end == 'k' || *end == 'K') mul = 1024, end++;
  else if (*end == 'm' || *end == 'M') mul = 1024 * 1024, end++;
  // Dividing the limit avoids an overflowing product: for "257m" with a limit of 256m, max / mul
  // is 256 and 257 is refused before anything is multiplied.
  if (*end != '\0' || v > max / mul) return false;
  out = v * mul;
  return true;
}

// One row per option.  A row's forms: `shortName` (its value, if any, is the
// next word) and `longName` (its value after "=", or also as the next word
// when `separateValue`).  `apply` stores the value in the run's options.
enum class OptionEnd { Go, Done, Bad };

struct OptionParse {
  RunOptions& opt;
  const std::string& value;
  const std::string& name;  // the option as written, without "=value"
  std::string error;        // the message of OptionEnd::Bad
};

struct OptionRow {
  const char* shortName;   // "-l", or nullptr
  const char* longName;    // "--limit", or nullptr
  const char* valueName;   // "N", "FILE", or nullptr for a switch
  bool separateValue;      // the long form also takes its value as the next word
  const char* needs;       // what a missing value is reported as needing, or
                           // nullptr: apply judges the empty value
  const char* help;        // the text of the usage line
  OptionEnd (*apply)(OptionParse& p);
};

OptionEnd bad(OptionParse& p, std::string message) {
  p.error = std::move(message);
  return OptionEnd::Bad;
}

// A file the option names; an empty name is refused.
OptionEnd fileName(OptionParse& p, std::string& into) {
  if (p.value.empty()) return bad(p, p.name + " needs a file name");
  into = p.value;
  return OptionEnd::Go;
}

// A size with an optional k or m suffix, from `low` to `high` bytes.
OptionEnd sizeIn(OptionParse& p, uint32_t& into, uint64_t low, uint64_t high, const char* what, const char* range) {
  uint64_t n;
  if (!parseSize(p.value, high, n) || n < low)
    return bad(p, strFormat("bad %s '%s' (%s)", what, p.value.c_str(), range));
  into = static_cast<uint32_t>(n);
  return OptionEnd::Go;
}

OptionEnd printUsage(OptionParse&);

const OptionRow kOptions[] = {
    {"-l", "--limit", "N", false, "a number", "stop the program after N instructions",
     [](OptionParse& p) {
       uint64_t n;
       if (!parseSize(p.value, UINT64_MAX - 1, n) || n == 0) return bad(p, "bad instruction limit '" + p.value + "'");
       p.opt.instructionLimit = n;
       return OptionEnd::Go;
     }},
    {nullptr, "--stack", "N", false, nullptr, "stack size in bytes (k or m suffix; default 1m)",
     [](OptionParse& p) { return sizeIn(p, p.opt.stackBytes, 256u << 10, 256u << 20, "stack size", "256k to 256m"); }},
    {nullptr, "--heap", "N", false, nullptr, "heap size in bytes (k or m suffix; default 16m)",
     [](OptionParse& p) { return sizeIn(p, p.opt.heapBytes, 64u << 10, 1u << 30, "heap size", "64k to 1024m"); }},
    {nullptr, "--trace", nullptr, false, nullptr, "print every instruction to standard error",
     [](OptionParse& p) { return p.opt.trace = true, OptionEnd::Go; }},
    {nullptr, "--backtrace-limit", "N", true, nullptr, "places shown in a fault's backtrace (default 20)",
     [](OptionParse& p) {
       uint64_t n;
       if (!parseSize(p.value, 1u << 20, n) || p.value.find_first_not_of("0123456789") != std::string::npos)
         return bad(p, "bad backtrace limit '" + p.value + "'");
       p.opt.backtraceLimit = static_cast<uint32_t>(n);
       return OptionEnd::Go;
     }},
    {nullptr, "--profile", nullptr, false, nullptr, "instructions per function after the run",
     [](OptionParse& p) { return p.opt.profile = true, OptionEnd::Go; }},
    {nullptr, "--profile-lines", nullptr, false, nullptr, "instructions per source line after the run",
     [](OptionParse& p) { return p.opt.profileLines = true, OptionEnd::Go; }},
    {nullptr, "--profile-folded", "FILE", true, "a file name", "folded call stacks for flame graphs",
     [](OptionParse& p) { return fileName(p, p.opt.profileFolded); }},
    {nullptr, "--profile-svg", "FILE", true, "a file name", "the call stacks drawn as a flame graph (SVG)",
     [](OptionParse& p) { return fileName(p, p.opt.profileSvg); }},
    {nullptr, "--coverage", "FILE", true, "a file name", "line and function counts, merged into an lcov tracefile",
     [](OptionParse& p) { return fileName(p, p.opt.coverage); }},
    {nullptr, "--check-heap", nullptr, false, nullptr, "guard and track every malloc block; report errors, leaks",
     [](OptionParse& p) { return p.opt.checkHeap = true, OptionEnd::Go; }},
    {nullptr, "--check-heap", "MODE", false, nullptr, "go-on (the default), or stop at the first error",
     [](OptionParse& p) {
       if (p.value != "go-on" && p.value != "stop")
         return bad(p, "bad --check-heap mode '" + p.value + "' (go-on or stop)");
       p.opt.checkHeap = true;
       p.opt.checkHeapStop = p.value == "stop";
       return OptionEnd::Go;
     }},
    {nullptr, "--debug", nullptr, false, nullptr, "source-level debugger, commands from standard input",
     [](OptionParse& p) { return p.opt.debug = true, OptionEnd::Go; }},
    {nullptr, "--commands", "FILE", true, "a file name", "debugger commands from FILE (implies --debug)",
     [](OptionParse& p) {
       p.opt.debug = true;
       return fileName(p, p.opt.debugCommands);
     }},
    {nullptr, "--version", nullptr, false, nullptr, "the tool chain's version",
     [](OptionParse&) {
       answerStandardOption(StandardOption::Version, "zelrun", nullptr);
       return OptionEnd::Done;
     }},
    {"-h", "--help", nullptr, false, nullptr, "show this text", printUsage},
};

// The usage text, one line per row: the forms, then the help text from
// column 20 (or two spaces after forms that reach it).
std::string usageText() {
  std::string text = "usage: zelrun [options] module.zo [more modules...] [-- program arguments]\noptions:\n";
  for (const OptionRow& r : kOptions) {
    std::string forms;
    if (r.shortName) {
      forms = r.shortName;
      if (r.valueName) forms = forms + " " + r.valueName;
      if (r.longName) forms += ", ";
    }
    if (r.longName) {
      forms += r.longName;
      if (r.valueName) forms = forms + (r.separateValue ? " " : "=") + r.valueName;
    }
    text += "  " + forms + std::string(forms.size() < 16 ? 18 - forms.size() : 2, ' ') + r.help + "\n";
  }
  return text;
}

OptionEnd printUsage(OptionParse&) {
  answerStandardOption(StandardOption::Help, "zelrun", usageText().c_str());
  return OptionEnd::Done;
}

// Whether `a` (argv[i]) is one of the row's forms; its value in `value`,
// taken from the next word (i moves past it) where the form takes one, and
// `missing` when that word is not there.
bool matchOption(const OptionRow& r, const std::string& a, int argc, char** argv, int& i, std::string& value,
                 bool& missing) {
  auto nextWord = [&] {
    if (i + 1 >= argc) missing = true;
    else value = argv[++i];
    return true;
  };
  if (r.shortName && a == r.shortName) return r.valueName ? nextWord() : true;
  if (!r.longName) return false;
  std::string n = r.longName;
  if (a == n) return !r.valueName ? true : r.separateValue ? nextWord() : false;
  if (r.valueName && a.rfind(n + "=", 0) == 0) {
    value = a.substr(n.size() + 1);
    return true;
  }
  return false;
}

int usageError(const std::string& message) {
  std::fprintf(stderr, "zelrun: %s\n%s", message.c_str(), usageText().c_str());
  return kStatusUsage;
}

// The size test comes first so that memcmp stays inside the buffer; an empty file is simply not a
// module.
bool looksLikeModule(const std::vector<uint8_t>& bytes) {
  return bytes.size() >= 4 && std::memcmp(bytes.data(), "tnom", 4) == 0;
}

}  // namespace

int runZelrun(int argc, char** argv) {
  RunOptions opt;
  std::vector<std::string> modules, programArgs;
  int i = 1;
  for (; i < argc; i++) {
    std::string a = argv[i];
    if (a == "--") {
      i++;
      break;
    }
    if (a.size() < 2 || a[0] != '-') {
      modules.push_back(a);
      continue;
    }
    const OptionRow* row = nullptr;
    std::string value;
    bool missing = false;
    for (const OptionRow& r : kOptions) {
      if (matchOption(r, a, argc, argv, i, value, missing)) {
        row = &r;
        break;
      }
    }
    if (!row) return usageError("unknown option '" + a + "'");
    std::string name = a.substr(0, a.find('='));
    if (missing && row->needs) return usageError(name + " needs " + row->needs);
    OptionParse parsed{opt, value, name, {}};
    switch (row->apply(parsed)) {
      case OptionEnd::Go: break;
      case OptionEnd::Done: return 0;
      case OptionEnd::Bad: return usageError(parsed.error);
    }
  }
  for (; i < argc; i++) programArgs.push_back(argv[i]);
  if (modules.empty()) return usageError("no module given");
  // The tests' switch to the path that runs the instructions as written.
  auto envSet = [](const char* name) {
    const char* e = std::getenv(name);
    return e && *e && std::strcmp(e, "0") != 0;
  };
  opt.originalPath = envSet("ZELRUN_OBSERVED");
  // The tests' checks of the translated code (vm.h).
  opt.noFallback = envSet("ZELRUN_NO_FALLBACK");
  opt.lockstep = envSet("ZELRUN_LOCKSTEP");

  std::vector<LoadInput> inputs;
  for (size_t k = 0; k < modules.size(); k++) {
    const std::string& path = modules[k];
    LoadInput in;
    in.path = path;
    bool ok;
    std::string why;
    try {
      ok = readInputFile(path, in.bytes, why);
    } catch (const std::bad_alloc&) {
      ok = false;
      why = "out of memory";
    }
    // A word after the first module that is not a module is most often a
    // program argument that lacks its "--".
    const char* hint = k > 0 ? "; program arguments go after --" : "";
    if (!ok) {
      std::fprintf(stderr, "zelrun: cannot read %s: %s%s\n", path.c_str(), why.c_str(), hint);
      return kStatusLoad;
    }
    if (k > 0 && !looksLikeModule(in.bytes)) {
      std::fprintf(stderr, "zelrun: %s is not an object module%s\n", path.c_str(), hint);
      return kStatusLoad;
    }
    inputs.push_back(std::move(in));
  }
  std::vector<std::string> args{modules[0]};
  args.insert(args.end(), programArgs.begin(), programArgs.end());
  return runProgram(inputs, opt, args);
}

namespace {

// The tools of an observed run, made from the options after loading.
struct RunTools {
  // Members are destroyed in reverse order, so the tools made with *map go before the map does.
  std::unique_ptr<SourceMap> map;
  std::vector<std::unique_ptr<Observer>> owned;
  std::unique_ptr<CheckedHeap> heap;
  // Borrowed from owned; null unless debugging was asked for.
  Debugger* debugger = nullptr;
  Observers hub;

  // An output file must be writable before the run starts, so that the
  // run's results are not lost at its end; nothing is left behind.
  static bool writable(const std::string& path, std::string& error) {
    // Opening the output itself with "w" would empty an existing file before the run, so a
    // neighbouring name is tried and removed.
    std::string probe = path + ".tmp";
    std::FILE* f = std::fopen(probe.c_str(), "w");
    if (!f) {
      error = "cannot write " + path + ": " + std::strerror(errno);
      return false;
    }
    std::fclose(f);
    std::remove(probe.c_str());
    return true;
  }

  // False with a message when a tool cannot start.
  bool make(Vm& vm, std::string& error) {
    const RunOptions& opt = vm.opt;
    if (!opt.observed()) return true;
    if (!opt.profileFolded.empty() && !writable(opt.profileFolded, error)) return false;
    if (!opt.profileSvg.empty() && !writable(opt.profileSvg, error)) return false;
    if (!opt.coverage.empty() && !writable(opt.coverage, error)) return false;
    map = std::make_unique<SourceMap>(vm);
    if (opt.checkHeap) {
      heap = std::make_unique<CheckedHeap>(vm);
      vm.checkedHeap = heap.get();
      hub.add(heap.get());
    }
    if (opt.trace) owned.push_back(makeTracer(*map));
    if (opt.profile || opt.profileLines || !opt.profileFolded.empty() || !opt.profileSvg.empty())
      owned.push_back(
          makeProfiler(*map, ProfileOptions{opt.profile, opt.profileLines, opt.profileFolded, opt.profileSvg}));
    if (!opt.coverage.empty()) {
      auto cov = makeCoverage(vm, *map, opt.coverage, error);
      if (!cov) return false;
      owned.push_back(std::move(cov));
    }
    if (opt.debug) {
      auto dbg = makeDebugger(vm, *map, opt.debugCommands, error);
      if (!dbg) return false;
      debugger = dbg.get();
      owned.push_back(std::move(dbg));
    }
    for (auto& o : owned) hub.add(o.get());
    vm.observers = &hub;
    return true;
  }
};

}  // namespace

int runProgram(const std::vector<LoadInput>& inputs, const RunOptions& opt, const std::vector<std::string>& args) {
  Vm vm;
  vm.opt = opt;
  int status;
  RunTools tools;
  bool ran = false;
  try {
    std::string error;
    if (!prepareRun(vm, inputs, args, error)) {
      std::fprintf(stderr, "zelrun: %s\n", error.c_str());
      return kStatusLoad;
    }
    if (!tools.make(vm, error)) {
      std::fprintf(stderr, "zelrun: %s\n", error.c_str());
      libFinish(vm);
      return kStatusUsage;
    }
    if (tools.debugger && !tools.debugger->beforeRun()) {
      libFinish(vm);
      return 0;
    }
    ran = true;
    status = runMain(vm, static_cast<uint32_t>(vm.entry));
  } catch (const VmStop& stop) {
    status = stop.status;
  } catch (const std::bad_alloc&) {
    std::fflush(stdout);
    std::fprintf(stderr, "zelrun: out of host memory\n");
    status = kStatusMemory;
  }
  if (ran && vm.observers) status = tools.hub.finish(vm, status, tools.heap.get());
  libFinish(vm);
  if (vm.opt.noFallback && vm.fallbackWhy && !vm.faulted) {
    std::fprintf(stderr, "zelrun: the translated code fell back to the original instructions (%s) in %s\n",
                 vm.fallbackWhy, placeText(vm, CodePlace{vm.fallbackFunc, vm.fallbackAt, 0, nullptr}).c_str());
    status = kStatusCheck;
  }
  return status;
}

}  // namespace zelrun
