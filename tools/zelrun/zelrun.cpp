// zelrun's command line:
//
//   zelrun [options] module.zo [more modules...] [-- program arguments]
//
// The options are listed in kUsage (and README.md).  Options that take a
// value accept it as the next word or after "=".
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>

#include "support/fileopen.h"
#include "support/strfmt.h"
#include "tools/version.h"
#include "tools/zelrun/checkheap.h"
#include "tools/zelrun/debugger.h"
#include "tools/zelrun/loader.h"
#include "tools/zelrun/observer.h"
#include "tools/zelrun/stubs.h"
#include "tools/zelrun/tools.h"

namespace zelrun {

namespace {

// Turns the command line into a RunOptions, reads the module files into memory and runs them as
// one program with the requested tools attached. runZelrun parses the words and checks the files,
// then hands bytes, options and arguments to runProgram, which loads the modules, sets up the
// runtime, builds RunTools, calls runMain and lets the tools report. Failures before the run
// return a status at once, while a stop during it arrives as a thrown VmStop carrying the status.
// RunTools owns the tools and the Vm gets plain pointers to them, so it has to live until the
// reports are done.
const char kUsage[] =
    "usage: zelrun [options] module.zo [more modules...] [-- program arguments]\n"
    "options:\n"
    "  -l N, --limit=N   stop the program after N instructions\n"
    "  --stack=N         stack size in bytes (k or m suffix; default 1m)\n"
    "  --heap=N          heap size in bytes (k or m suffix; default 16m)\n"
    "  --trace           print every instruction to standard error\n"
    "  --backtrace-limit N  places shown in a fault's backtrace (default 20)\n"
    "  --profile         instructions per function after the run\n"
    "  --profile-lines   instructions per source line after the run\n"
    "  --profile-folded FILE  folded call stacks for flame graphs\n"
    "  --coverage FILE   line and function counts, merged into an lcov tracefile\n"
    "  --check-heap      guard and track every malloc block; report leaks\n"
    "  --debug           source-level debugger, commands from standard input\n"
    "  --commands FILE   debugger commands from FILE (implies --debug)\n"
    "  --version         the tool chain's version\n"
    "  -h, --help        show this text\n";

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

int usageError(const std::string& message) {
  std::fprintf(stderr, "zelrun: %s\n%s", message.c_str(), kUsage);
  return kStatusUsage;
}

// Read with stdio: a stream iterator throws when the read itself fails (a
// directory opens but cannot be read), which would end the run uncaught.
// On failure `why` is the reason.
bool readFile(const std::string& path, std::vector<uint8_t>& out, std::string& why) {
  int err = 0;
  std::FILE* f = openInputFile(path.c_str(), "rb", err);  // a directory is refused everywhere
  if (!f) {
    why = std::strerror(err);
    return false;
  }
  uint8_t buf[65536];
  size_t n;
  // Cleared so that a failed read does not report a stale reason; if it is still zero afterwards,
  // the general text is used.
  errno = 0;
  while ((n = std::fread(buf, 1, sizeof buf, f)) > 0) out.insert(out.end(), buf, buf + n);
  // The stream's error state and errno are read before fclose, which ends the stream and may
  // change errno.
  bool bad = std::ferror(f) != 0;
  if (bad) why = errno ? std::strerror(errno) : "read error";
  std::fclose(f);
  return !bad;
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
    std::string value;
    // "--name=value" or "--name value"; false when a is another option.
    bool missing = false;
    // Captures i by reference, so taking a separate value also steps past that word. When the
    // value is absent it still returns true, with missing set, so that the else-if chain stops at
    // this option and its branch can report the error.
    auto option = [&](const char* name, std::string& v, bool separate = false) {
      std::string n = name;
      if (a.rfind(n + "=", 0) == 0) {
        v = a.substr(n.size() + 1);
        return true;
      }
      if (separate && a == n) {
        if (i + 1 >= argc) {
          missing = true;
          return true;
        }
        v = argv[++i];
        return true;
      }
      return false;
    };
    if (a == "--") {
      i++;
      break;
    }
    if (a == "-h" || a == "--help") {
      std::fputs(kUsage, stdout);
      return 0;
    }
    if (a == "--version") {
      std::printf("zelrun %s\n", zeltools::kVersion);
      return 0;
    }
    if (a == "--trace") {
      opt.trace = true;
    } else if (a == "--profile") {
      opt.profile = true;
    } else if (a == "--profile-lines") {
      opt.profileLines = true;
    } else if (a == "--check-heap") {
      opt.checkHeap = true;
    } else if (a == "--debug") {
      opt.debug = true;
    } else if (option("--profile-folded", value, true) || option("--coverage", value, true) ||
               option("--commands", value, true)) {
      // For "--coverage=a=b" the name is cut at the first "=" and value holds "a=b". In the
      // two-word form find returns npos and the whole word is the name.
      std::string name = a.substr(0, a.find('='));
      if (missing || value.empty()) return usageError(name + " needs a file name");
      if (name == "--profile-folded") opt.profileFolded = value;
      else if (name == "--coverage") opt.coverage = value;
      else opt.debugCommands = value, opt.debug = true;
    } else if (option("--backtrace-limit", value, true)) {
      uint64_t n;
      // parseSize would accept a k or m suffix, so the digits-only test is what refuses "1k" as a
      // count of places.
      if (missing || !parseSize(value, 1u << 20, n) || value.find_first_not_of("0123456789") != std::string::npos)
        return usageError("bad backtrace limit '" + value + "'");
      opt.backtraceLimit = static_cast<uint32_t>(n);
    } else if (a == "-l" || option("--limit", value)) {
      // The --limit form has already filled value through option; -l has to fetch its own from the
      // next word.
      if (a == "-l") {
        if (++i >= argc) return usageError("-l needs a number");
        value = argv[i];
      }
      uint64_t n;
      // strtoull returns its largest value on overflow, and a maximum one below that makes an
      // overlong number fail here.
      if (!parseSize(value, UINT64_MAX - 1, n) || n == 0) return usageError("bad instruction limit '" + value + "'");
      opt.instructionLimit = n;
    } else if (option("--stack", value)) {
      uint64_t n;
      // Both ends are inclusive, and 256m is 268435456, so the cast to 32 bits below loses
      // nothing. "64k" is 65536, less than the required 262144, and is refused.
      if (!parseSize(value, 256u << 20, n) || n < (256u << 10))
        return usageError("bad stack size '" + value + "' (256k to 256m)");
      opt.stackBytes = static_cast<uint32_t>(n);
    } else if (option("--heap", value)) {
      uint64_t n;
      if (!parseSize(value, 1u << 30, n) || n < (64u << 10))
        return usageError("bad heap size '" + value + "' (64k to 1024m)");
      opt.heapBytes = static_cast<uint32_t>(n);
    } else if (a.size() > 1 && a[0] == '-') {
      return usageError("unknown option '" + a + "'");
    } else {
      // A lone "-" also lands here, since the option test wants more than one character.
      modules.push_back(a);
    }
  }
  // i is either just past "--" or equal to argc, in which case nothing is copied. These words are
  // not examined, so the program can receive options of its own.
  for (; i < argc; i++) programArgs.push_back(argv[i]);
  if (modules.empty()) return usageError("no module given");
  // The tests' switch to the path that runs the instructions as written.
  if (const char* e = std::getenv("ZELRUN_OBSERVED"); e && *e && std::strcmp(e, "0") != 0) opt.originalPath = true;

  std::vector<LoadInput> inputs;
  for (size_t k = 0; k < modules.size(); k++) {
    const std::string& path = modules[k];
    LoadInput in;
    in.path = path;
    bool ok;
    std::string why;
    // Caught per file so that the message can name it; runProgram's own handler is not in force
    // yet.
    try {
      ok = readFile(path, in.bytes, why);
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
  // The first module's path leads the list, as argv[0] does: "a.zo -- x y" gives a.zo, x, y.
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
    // Nothing is built here and vm.observers is not set, so runProgram skips the end reports.
    if (!opt.observed()) return true;
    if (!opt.profileFolded.empty() && !writable(opt.profileFolded, error)) return false;
    if (!opt.coverage.empty() && !writable(opt.coverage, error)) return false;
    map = std::make_unique<SourceMap>(vm);
    if (opt.checkHeap) {
      heap = std::make_unique<CheckedHeap>(vm);
      vm.checkedHeap = heap.get();
      hub.add(heap.get());
    }
    if (opt.trace) owned.push_back(makeTracer(*map));
    if (opt.profile || opt.profileLines || !opt.profileFolded.empty())
      owned.push_back(makeProfiler(*map, ProfileOptions{opt.profile, opt.profileLines, opt.profileFolded}));
    if (!opt.coverage.empty()) {
      auto cov = makeCoverage(vm, *map, opt.coverage, error);
      if (!cov) return false;
      owned.push_back(std::move(cov));
    }
    if (opt.debug) {
      auto dbg = makeDebugger(vm, *map, opt.debugCommands, error);
      if (!dbg) return false;
      // Taken before the move, which leaves dbg null; the object itself stays at the same address.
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
  // Declared after vm and therefore destroyed before it, as the tools are built from vm.
  RunTools tools;
  // Separates a stop during setup from one during the program; only the latter leads to reports.
  bool ran = false;
  try {
    std::string error;
    if (!loadModules(vm, inputs, error)) {
      std::fprintf(stderr, "zelrun: %s\n", error.c_str());
      return kStatusLoad;
    }
    vm.programArgs = args;
    heapInit(vm);
    bindBuiltins(vm);
    bindStubs(vm);
    libInit(vm);
    if (!tools.make(vm, error)) {
      std::fprintf(stderr, "zelrun: %s\n", error.c_str());
      libFinish(vm);
      return kStatusUsage;
    }
    if (tools.debugger && !tools.debugger->beforeRun()) {
      libFinish(vm);
      return 0;
    }
    // Set before the call because runMain may leave by an exception, and a stopped program must
    // still get its reports.
    ran = true;
    status = runMain(vm, static_cast<uint32_t>(vm.entry));
  } catch (const VmStop& stop) {
    status = stop.status;
  } catch (const std::bad_alloc&) {
    // Flushed first so that the program's own output comes before the message.
    std::fflush(stdout);
    std::fprintf(stderr, "zelrun: out of host memory\n");
    status = kStatusMemory;
  }
  if (ran && vm.observers) {
    vm.inBuiltin = nullptr;
    try {
      // atExit may replace the status, and the other tools are then told the new one. A VmStop
      // thrown by either call replaces it again, and libFinish still runs.
      if (tools.heap) status = tools.heap->atExit(status);
      tools.hub.end(vm, status);
    } catch (const VmStop& stop) {
      status = stop.status;
    }
  }
  libFinish(vm);
  return status;
}

}  // namespace zelrun
