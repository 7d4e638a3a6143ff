// Corrupted modules: compiles real programs, then loads and runs every
// prefix of each module and the module with each byte flipped in three ways.
// Every run must end with a status (a load error, a fault, or the program's
// own); a crash, a hang or a sanitizer report fails the test.  Cut modules
// that lose a section the loader reads must be refused with the load status.
// Each flipped module runs on both of zelrun's paths (its translated code
// and the instructions as written), which must end with the same status.
//
//   zelrun_corrupt <include dir> <work dir> <program.zc>...
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <string>
#include <vector>

#include "driver/driver.h"
#include "isa/format.h"
#include "tools/zelrun/loader.h"

namespace {

using zelrun::LoadInput;

int runBytes(const std::string& name, const std::vector<uint8_t>& bytes, uint64_t limit,
             const zelrun::RunOptions& tools = zelrun::RunOptions()) {
  zelrun::RunOptions opt = tools;
  opt.instructionLimit = limit;
  opt.heapBytes = 64 * 1024;
  opt.stackBytes = 256 * 1024;
  std::vector<LoadInput> in{LoadInput{name, bytes}};
  return zelrun::runProgram(in, opt, {name});
}

// Standard streams go to /dev/null while mutated programs run (they may
// print anything, or wait for input).
struct Silence {
  int savedOut, savedErr, savedIn;
  Silence() {
    std::fflush(stdout);
    std::fflush(stderr);
    savedOut = dup(1);
    savedErr = dup(2);
    savedIn = dup(0);
    int null = open("/dev/null", O_RDWR);
    dup2(null, 0);
    dup2(null, 1);
    dup2(null, 2);
    close(null);
  }
  ~Silence() {
    std::fflush(stdout);
    std::fflush(stderr);
    dup2(savedOut, 1);
    dup2(savedErr, 2);
    dup2(savedIn, 0);
    close(savedOut);
    close(savedErr);
    close(savedIn);
    std::clearerr(stdin);
  }
};

}  // namespace

int main(int argc, char** argv) {
  if (argc < 4) {
    std::fprintf(stderr, "usage: zelrun_corrupt <include dir> <work dir> <program.zc>...\n");
    return 2;
  }
  std::string include = argv[1];
  std::filesystem::path work = argv[2];
  std::filesystem::create_directories(work);
  int failures = 0;
  for (int p = 3; p < argc; p++) {
    std::filesystem::path src = argv[p];
    std::string module = (work / src.stem()).string() + ".zo";
    std::vector<std::string> ccArgs{"zelcc", "-i", include, "-o", module, src.string()};
    std::vector<char*> ccArgv;
    for (std::string& a : ccArgs) ccArgv.push_back(a.data());
    ccArgv.push_back(nullptr);
    int cc;
    {
      Silence quiet;
      cc = runZelcc(static_cast<int>(ccArgs.size()), ccArgv.data());
    }
    if (cc != 0) {
      std::fprintf(stderr, "%s: zelcc failed with status %d\n", src.string().c_str(), cc);
      failures++;
      continue;
    }
    std::ifstream f(module, std::ios::binary);
    std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
    std::filesystem::current_path(work);  // files a mutated program makes stay here

    std::map<int, int> statuses;
    std::vector<std::string> problems;
    // A limit well above what the intact program needs keeps endless
    // mutants short.
    uint64_t limit = 1000;
    int intact;
    {
      Silence quiet;
      while ((intact = runBytes(module, bytes, limit)) == zelrun::kStatusLimit && limit < 100000000) limit *= 2;
    }
    limit *= 4;
    if (intact != 0) problems.push_back(module + ": the intact module ended with status " + std::to_string(intact));
    // Everything up to the end of the relocation table is read by the loader.
    ByteReader r(bytes.data(), bytes.size());
    ObjectHeader h;
    decodeObjectHeader(r, h);
    size_t needed = std::max<size_t>({size_t(kObjHeaderSize), size_t(h.relocOffset) + h.relocSize,
                                      size_t(h.stringOffset) + h.stringSize, size_t(h.symbolOffset) + h.symbolSize});
    {
      Silence quiet;
      for (size_t len = 0; len < bytes.size(); len++) {
        std::vector<uint8_t> cut(bytes.begin(), bytes.begin() + static_cast<long>(len));
        int status = runBytes(module, cut, limit);
        statuses[status]++;
        if (len < needed && status != zelrun::kStatusLoad)
          problems.push_back(module + " cut to " + std::to_string(len) + " bytes: status " + std::to_string(status) +
                             ", expected the load status");
      }
      const uint8_t masks[] = {0x01, 0x80, 0xFF};
      zelrun::RunOptions originalPath;
      originalPath.originalPath = true;
      // The translated runs compare every op with the original instructions.
      zelrun::RunOptions lockstep;
      lockstep.lockstep = true;
      for (size_t at = 0; at < bytes.size(); at++) {
        for (uint8_t mask : masks) {
          std::vector<uint8_t> flipped = bytes;
          flipped[at] ^= mask;
          int status = runBytes(module, flipped, limit, lockstep);
          int observed = runBytes(module, flipped, limit, originalPath);
          statuses[status]++;
          if (status != observed)
            problems.push_back(module + " with byte " + std::to_string(at) + " flipped by " + std::to_string(mask) +
                               ": status " + std::to_string(status) + ", on the original instructions " +
                               std::to_string(observed));
        }
      }
    }
    // The workbench's tools read the debug block and the line information:
    // the module compiled with -g -gl, its debug block flipped byte by
    // byte, runs under the debugger (a fixed session), the profiler,
    // coverage and the checked heap.
    std::string debugModule = (work / src.stem()).string() + ".g.zo";
    std::vector<std::string> gArgs{"zelcc", "-g", "-gl", "-i", include, "-o", debugModule, src.string()};
    std::vector<char*> gArgv;
    for (std::string& a : gArgs) gArgv.push_back(a.data());
    gArgv.push_back(nullptr);
    {
      Silence quiet;
      cc = runZelcc(static_cast<int>(gArgs.size()), gArgv.data());
    }
    if (cc == 0) {
      std::ifstream g(debugModule, std::ios::binary);
      std::vector<uint8_t> gbytes((std::istreambuf_iterator<char>(g)), std::istreambuf_iterator<char>());
      ByteReader gr(gbytes.data(), gbytes.size());
      ObjectHeader gh;
      decodeObjectHeader(gr, gh);
      std::ofstream("session.cmd") << "break main\nrun\nbt\ninfo locals\ninfo args\nstep\nnext\nprint *argv\n"
                                      "print argv[0][1] + argc * 2\nwatch argc\nfinish\nup\nlist\ncontinue\n";
      zelrun::RunOptions tools;
      tools.debug = true;
      tools.debugCommands = "session.cmd";
      tools.profile = tools.profileLines = true;
      tools.profileFolded = "stacks.txt";
      tools.coverage = "cov.info";
      tools.checkHeap = true;
      Silence quiet;
      for (size_t at = gh.debugOffset; at < gbytes.size(); at++) {
        std::vector<uint8_t> flipped = gbytes;
        flipped[at] ^= 0xFF;
        std::remove("cov.info");
        statuses[runBytes(debugModule, flipped, limit, tools)]++;
      }
    }
    for (const std::string& p : problems) std::fprintf(stderr, "%s\n", p.c_str());
    failures += static_cast<int>(problems.size());
    std::printf("%s: %zu bytes, %zu runs, limit %llu; statuses:", module.c_str(), bytes.size(), bytes.size() * 4,
                static_cast<unsigned long long>(limit));
    for (auto [status, count] : statuses) std::printf(" %d x%d", status, count);
    std::printf("\n");
  }
  return failures ? 1 : 0;
}
