// --coverage FILE: line and function coverage as an lcov tracefile.
//
// A line's count is the number of times its code was entered at its start:
// with -gl, each execution of its line instruction (once per statement
// begun on that line); without, each execution of the first instruction of
// its range in the line table (main source file only).  A function's count
// is its number of calls; its line is the line of its first code.
//
// The tracefile holds, per source file, as the module names it:
//
//   TN:
//   SF:<file>
//   FN:<line>,<function>      FNDA:<calls>,<function>    FNF:/FNH:
//   DA:<line>,<count>         LF:<lines>  LH:<lines hit>
//   end_of_record
//
// When FILE exists its counts are read first and this run's are added, so
// several runs of the same module (or of different modules) accumulate.
// The file is replaced whole: written beside it, then renamed.
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <map>

#include "support/fileopen.h"
#include "tools/zelrun/backtrace.h"
#include "tools/zelrun/tools.h"

namespace zelrun {

namespace {

struct FileCounts {
  std::map<int64_t, uint64_t> lines;
  std::map<std::string, std::pair<int64_t, uint64_t>> functions;  // name -> line, calls
};
using Tracefile = std::map<std::string, FileCounts>;

bool parseCount(const std::string& s, uint64_t& out) {
  if (s.empty() || s.size() > 19 || s.find_first_not_of("0123456789") != std::string::npos) return false;
  out = std::stoull(s);
  return true;
}

// Reads a tracefile of the records above (others are skipped).  False with
// the number of the first bad line.
bool readTracefile(const std::string& path, Tracefile& t, size_t& badLine) {
  std::ifstream in(path);
  std::string line;
  FileCounts* cur = nullptr;
  badLine = 0;
  while (std::getline(in, line)) {
    badLine++;
    if (!line.empty() && line.back() == '\r') line.pop_back();
    size_t colon = line.find(':');
    std::string key = colon == std::string::npos ? line : line.substr(0, colon);
    std::string value = colon == std::string::npos ? "" : line.substr(colon + 1);
    size_t comma = value.find(',');
    std::string a = comma == std::string::npos ? value : value.substr(0, comma);
    std::string b = comma == std::string::npos ? "" : value.substr(comma + 1);
    uint64_t n = 0, m = 0;
    if (key == "SF") {
      if (value.empty()) return false;
      cur = &t[value];
    } else if (key == "end_of_record") {
      cur = nullptr;
    } else if (key == "DA") {
      // DA:<line>,<count>[,<checksum>]
      size_t c2 = b.find(',');
      if (!cur || !parseCount(a, n) || !parseCount(c2 == std::string::npos ? b : b.substr(0, c2), m)) return false;
      cur->lines[static_cast<int64_t>(n)] += m;
    } else if (key == "FN") {
      if (!cur || !parseCount(a, n) || b.empty()) return false;
      cur->functions[b].first = static_cast<int64_t>(n);
    } else if (key == "FNDA") {
      if (!cur || !parseCount(a, n) || b.empty()) return false;
      cur->functions[b].second += n;
    } else if (key == "TN" || key == "FNF" || key == "FNH" || key == "LF" || key == "LH" || line.empty() ||
               key == "BRDA" || key == "BRF" || key == "BRH") {
      // totals are recomputed; branch records are not produced here
    } else {
      return false;
    }
  }
  return !in.bad();
}

class Coverage : public Observer {
 public:
  Coverage(const SourceMap& map, std::string path, Tracefile previous)
      : map_(map), path_(std::move(path)), counts_(std::move(previous)) {}

  void instruction(Vm& vm) override {
    uint32_t at = static_cast<uint32_t>(vm.ip - vm.exec.data());
    if (map_.lineStart(at)) {
      if (hits_.empty()) hits_.assign(vm.startOwner.size(), 0);
      hits_[at]++;
    }
  }
  void call(Vm& vm, uint32_t func, size_t) override {
    if (calls_.empty()) calls_.assign(vm.funcs.size(), 0);
    calls_[func]++;
  }

  void end(Vm& vm, int) override {
    if (hits_.empty()) hits_.assign(vm.startOwner.size(), 0);
    if (calls_.empty()) calls_.assign(vm.funcs.size(), 0);
    for (uint32_t at : map_.starts()) {
      FileCounts& fc = counts_[map_.fileName(map_.file(at))];
      fc.lines[map_.line(at)] += hits_[at];
    }
    for (uint32_t fi = 0; fi < vm.funcs.size(); fi++) {
      const Function& f = vm.funcs[fi];
      // The function's line: that of its first instruction with one.
      uint32_t at = f.codeStart;
      while (at < f.codeEnd && map_.line(at) < 0) at++;
      if (at >= f.codeEnd || vm.funcs[fi].name.empty()) continue;
      FileCounts& fc = counts_[map_.fileName(map_.file(at))];
      auto& fn = fc.functions[f.name];
      fn.first = map_.line(at);
      fn.second += calls_[fi];
    }
    write();
  }

 private:
  void write() {
    std::string tmp = path_ + ".tmp";
    // Binary: the tracefile has LF line ends everywhere, which the lcov
    // tools read on any system.
    std::FILE* f = std::fopen(tmp.c_str(), "wb");
    if (!f) {
      std::fprintf(stderr, "zelrun: cannot write %s: %s\n", path_.c_str(), std::strerror(errno));
      return;
    }
    bool ok = true;
    auto put = [&](const std::string& s) { ok = ok && std::fputs(s.c_str(), f) >= 0; };
    for (const auto& [file, fc] : counts_) {
      put("TN:\nSF:" + file + "\n");
      size_t hit = 0;
      for (const auto& [name, fn] : fc.functions) put("FN:" + std::to_string(fn.first) + "," + name + "\n");
      for (const auto& [name, fn] : fc.functions) {
        put("FNDA:" + std::to_string(fn.second) + "," + name + "\n");
        hit += fn.second ? 1 : 0;
      }
      put("FNF:" + std::to_string(fc.functions.size()) + "\nFNH:" + std::to_string(hit) + "\n");
      hit = 0;
      for (const auto& [line, n] : fc.lines) {
        put("DA:" + std::to_string(line) + "," + std::to_string(n) + "\n");
        hit += n ? 1 : 0;
      }
      put("LF:" + std::to_string(fc.lines.size()) + "\nLH:" + std::to_string(hit) + "\nend_of_record\n");
    }
    ok = std::fclose(f) == 0 && ok;
    if (!ok || !replaceFile(tmp.c_str(), path_.c_str())) {
      std::remove(tmp.c_str());
      std::fprintf(stderr, "zelrun: cannot write %s\n", path_.c_str());
    }
  }

  const SourceMap& map_;
  std::string path_;
  Tracefile counts_;
  std::vector<uint64_t> hits_;
  std::vector<uint64_t> calls_;
};

}  // namespace

std::unique_ptr<Observer> makeCoverage(const Vm& vm, const SourceMap& map, const std::string& file,
                                       std::string& error) {
  Tracefile previous;
  std::FILE* probe = std::fopen(file.c_str(), "r");
  if (probe) {
    std::fclose(probe);
    size_t bad = 0;
    if (!readTracefile(file, previous, bad)) {
      error = file + " is not an lcov tracefile that can be merged (line " + std::to_string(bad) + ")";
      return nullptr;
    }
  }
  bool any = false;
  for (size_t m = 0; m < vm.modules.size(); m++) any = any || map.moduleHasLines(static_cast<int>(m));
  if (!any) {
    error = "no module has line information for --coverage (compile with -gl)";
    return nullptr;
  }
  return std::make_unique<Coverage>(map, file, std::move(previous));
}

}  // namespace zelrun
