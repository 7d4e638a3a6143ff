// zelrun's command line:
//
//   zelrun [options] module.zo [more modules...] [-- program arguments]
//
// Options: -l N / --limit=N (stop after N instructions), --stack=N and
// --heap=N (bytes; a k or m suffix multiplies by 1024 or 1048576), --trace
// (every instruction to standard error), -h / --help.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>

#include "support/strfmt.h"
#include "tools/zelrun/loader.h"

namespace zelrun {

namespace {

const char kUsage[] =
    "usage: zelrun [options] module.zo [more modules...] [-- program arguments]\n"
    "options:\n"
    "  -l N, --limit=N   stop the program after N instructions\n"
    "  --stack=N         stack size in bytes (k or m suffix; default 1m)\n"
    "  --heap=N          heap size in bytes (k or m suffix; default 16m)\n"
    "  --trace           print every instruction to standard error\n"
    "  -h, --help        show this text\n";

bool parseSize(const std::string& text, uint64_t max, uint64_t& out) {
  if (text.empty() || text[0] < '0' || text[0] > '9') return false;
  char* end = nullptr;
  unsigned long long v = std::strtoull(text.c_str(), &end, 10);
  uint64_t mul = 1;
  if (*end == 'k' || *end == 'K') mul = 1024, end++;
  else if (*end == 'm' || *end == 'M') mul = 1024 * 1024, end++;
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
bool readFile(const std::string& path, std::vector<uint8_t>& out) {
  std::FILE* f = std::fopen(path.c_str(), "rb");
  if (!f) return false;
  uint8_t buf[65536];
  size_t n;
  while ((n = std::fread(buf, 1, sizeof buf, f)) > 0) out.insert(out.end(), buf, buf + n);
  bool bad = std::ferror(f) != 0;
  std::fclose(f);
  return !bad;
}

}  // namespace

int runZelrun(int argc, char** argv) {
  RunOptions opt;
  std::vector<std::string> modules, programArgs;
  int i = 1;
  for (; i < argc; i++) {
    std::string a = argv[i];
    std::string value;
    auto option = [&](const char* name, std::string& v) {
      std::string n = name;
      if (a.rfind(n + "=", 0) == 0) {
        v = a.substr(n.size() + 1);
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
    if (a == "--trace") {
      opt.trace = true;
    } else if (a == "-l" || option("--limit", value)) {
      if (a == "-l") {
        if (++i >= argc) return usageError("-l needs a number");
        value = argv[i];
      }
      uint64_t n;
      if (!parseSize(value, UINT64_MAX - 1, n) || n == 0) return usageError("bad instruction limit '" + value + "'");
      opt.instructionLimit = n;
    } else if (option("--stack", value)) {
      uint64_t n;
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
      modules.push_back(a);
    }
  }
  for (; i < argc; i++) programArgs.push_back(argv[i]);
  if (modules.empty()) return usageError("no module given");
  // The tests' switch to the path that runs the instructions as written.
  if (const char* e = std::getenv("ZELRUN_OBSERVED"); e && *e && std::strcmp(e, "0") != 0) opt.observed = true;

  std::vector<LoadInput> inputs;
  for (const std::string& path : modules) {
    LoadInput in;
    in.path = path;
    bool ok;
    try {
      ok = readFile(path, in.bytes);
    } catch (const std::bad_alloc&) {
      ok = false;
    }
    if (!ok) {
      std::fprintf(stderr, "zelrun: cannot read %s\n", path.c_str());
      return kStatusLoad;
    }
    inputs.push_back(std::move(in));
  }
  std::vector<std::string> args{modules[0]};
  args.insert(args.end(), programArgs.begin(), programArgs.end());
  return runProgram(inputs, opt, args);
}

int runProgram(const std::vector<LoadInput>& inputs, const RunOptions& opt, const std::vector<std::string>& args) {
  Vm vm;
  vm.opt = opt;
  int status;
  try {
    std::string error;
    if (!loadModules(vm, inputs, error)) {
      std::fprintf(stderr, "zelrun: %s\n", error.c_str());
      return kStatusLoad;
    }
    vm.programArgs = args;
    heapInit(vm);
    bindBuiltins(vm);
    libInit(vm);
    status = runMain(vm, static_cast<uint32_t>(vm.entry));
  } catch (const VmStop& stop) {
    status = stop.status;
  } catch (const std::bad_alloc&) {
    std::fflush(stdout);
    std::fprintf(stderr, "zelrun: out of host memory\n");
    status = kStatusMemory;
  }
  libFinish(vm);
  return status;
}

}  // namespace zelrun
