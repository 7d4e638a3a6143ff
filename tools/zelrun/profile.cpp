// The profiler: instructions executed per function and per source line, the
// folded call stacks that flame-graph tools read, and the flame graph itself.
//
// Counts are instructions of the observed path, so they do not depend on
// the machine or its load: every instruction is charged to the function
// executing it ("self"), and to each function with an activation on the
// call stack ("with callees", counted once per function however deep it
// recurses).  Time spent inside builtins executes no instruction and is not
// counted; a callback from a builtin (qsort's comparison) is counted as a
// call of the callback from the function that called the builtin.
#include <algorithm>
#include <cstdio>
#include <map>

#include "support/fileopen.h"
#include "support/strfmt.h"
#include "tools/zelrun/backtrace.h"
#include "tools/zelrun/flamegraph.h"
#include "tools/zelrun/tools.h"

namespace zelrun {

namespace {

class Profiler : public Observer {
 public:
  Profiler(const SourceMap& map, const ProfileOptions& opt)
      : map_(map), opt_(opt), stacks_(!opt.folded.empty() || !opt.svg.empty()) {}

  void instruction(Vm& vm) override {
    if (counts_.empty()) counts_.assign(vm.startOwner.size(), 0);
    counts_[static_cast<size_t>(vm.ip - vm.exec.data())]++;
    total_++;
    if (stacks_) nodes_[node_].count++;
  }

  void call(Vm& vm, uint32_t func, size_t) override {
    if (funcs_.empty()) funcs_.assign(vm.funcs.size(), FuncStats{});
    FuncStats& s = funcs_[func];
    s.calls++;
    stack_.push_back(Active{func, total_, s.active++ == 0});
    if (stacks_) node_ = child(node_, func);
  }

  void ret(Vm&, uint32_t func, size_t) override {
    if (stack_.empty()) return;
    Active a = stack_.back();
    stack_.pop_back();
    FuncStats& s = funcs_[func];
    s.active--;
    if (a.outermost) s.inclusive += total_ - a.start;
    if (stacks_ && node_ != 0) node_ = nodes_[node_].parent;
  }

  void end(Vm& vm, int) override {
    std::fflush(stdout);
    if (funcs_.empty()) funcs_.assign(vm.funcs.size(), FuncStats{});
    if (counts_.empty()) counts_.assign(vm.startOwner.size(), 0);
    for (uint32_t fi = 0; fi < vm.funcs.size(); fi++)
      for (uint32_t at = vm.funcs[fi].codeStart; at < vm.funcs[fi].codeEnd; at++) funcs_[fi].self += counts_[at];
    if (opt_.flat) printFlat(vm);
    if (opt_.lines) printLines(vm);
    if (!opt_.folded.empty()) writeFolded(vm);
    if (!opt_.svg.empty()) writeSvg(vm);
  }

 private:
  struct FuncStats {
    uint64_t self = 0, inclusive = 0, calls = 0;
    uint32_t active = 0;
  };
  struct Active {
    uint32_t func;
    uint64_t start;
    bool outermost;
  };
  struct Node {
    uint32_t parent, func;
    uint64_t count;
  };

  uint32_t child(uint32_t parent, uint32_t func) {
    auto [it, fresh] = children_.emplace(std::make_pair(parent, func), static_cast<uint32_t>(nodes_.size()));
    if (fresh) nodes_.push_back(Node{parent, func, 0});
    return it->second;
  }

  double share(uint64_t n) const { return total_ ? 100.0 * static_cast<double>(n) / static_cast<double>(total_) : 0; }

  std::string name(const Vm& vm, uint32_t fi) const {
    std::string s = functionName(vm, fi);
    if (vm.modules.size() > 1) s += " (" + vm.modules[vm.funcs[fi].module].path + ")";
    return s;
  }

  void printFlat(const Vm& vm) {
    std::vector<uint32_t> order;
    for (uint32_t fi = 0; fi < funcs_.size(); fi++)
      if (funcs_[fi].calls || funcs_[fi].self) order.push_back(fi);
    std::stable_sort(order.begin(), order.end(), [&](uint32_t a, uint32_t b) {
      if (funcs_[a].self != funcs_[b].self) return funcs_[a].self > funcs_[b].self;
      return funcs_[a].inclusive > funcs_[b].inclusive;
    });
    std::fprintf(stderr, "profile: %llu instructions\n", static_cast<unsigned long long>(total_));
    std::fprintf(stderr, "%12s %6s %12s %6s %10s  %s\n", "self", "%", "with callees", "%", "calls", "function");
    for (uint32_t fi : order) {
      const FuncStats& s = funcs_[fi];
      std::fprintf(stderr, "%12llu %6.2f %12llu %6.2f %10llu  %s\n", static_cast<unsigned long long>(s.self),
                   share(s.self), static_cast<unsigned long long>(s.inclusive), share(s.inclusive),
                   static_cast<unsigned long long>(s.calls), name(vm, fi).c_str());
    }
  }

  void printLines(const Vm& vm) {
    std::map<std::pair<uint16_t, int32_t>, uint64_t> byLine;
    uint64_t without = 0;
    for (uint32_t at = 0; at < counts_.size(); at++) {
      if (!counts_[at]) continue;
      int32_t line = map_.line(at);
      if (line < 0) without += counts_[at];
      else byLine[{map_.file(at), line}] += counts_[at];
    }
    std::vector<std::pair<std::pair<uint16_t, int32_t>, uint64_t>> rows(byLine.begin(), byLine.end());
    std::stable_sort(rows.begin(), rows.end(), [](const auto& a, const auto& b) { return a.second > b.second; });
    std::fprintf(stderr, "line profile:\n%12s %6s  %s\n", "count", "%", "line");
    for (const auto& [key, n] : rows)
      std::fprintf(stderr, "%12llu %6.2f  %s:%d\n", static_cast<unsigned long long>(n), share(n),
                   map_.fileName(key.first).c_str(), key.second);
    if (without)
      std::fprintf(stderr, "%12llu %6.2f  (no line information)\n", static_cast<unsigned long long>(without),
                   share(without));
    (void)vm;
  }

  // Writes text to the file through a temporary beside it, so that a
  // failed write leaves nothing behind.
  static void writeOut(const std::string& path, const std::string& text) {
    std::string tmp = path + ".tmp";
    // Binary: LF line ends everywhere.
    std::FILE* f = std::fopen(tmp.c_str(), "wb");
    if (!f) {
      std::fprintf(stderr, "zelrun: cannot write %s: %s\n", path.c_str(), std::strerror(errno));
      return;
    }
    bool ok = std::fwrite(text.data(), 1, text.size(), f) == text.size();
    ok = std::fclose(f) == 0 && ok;
    if (!ok || !replaceFile(tmp.c_str(), path.c_str())) {
      std::remove(tmp.c_str());
      std::fprintf(stderr, "zelrun: cannot write %s\n", path.c_str());
    }
  }

  void writeFolded(const Vm& vm) {
    // One line per distinct stack, outermost function first.
    std::vector<std::string> lines;
    for (uint32_t id = 1; id < nodes_.size(); id++) {
      if (!nodes_[id].count) continue;
      std::string stack;
      for (uint32_t n = id; n != 0; n = nodes_[n].parent)
        stack = functionName(vm, nodes_[n].func) + (stack.empty() ? "" : ";") + stack;
      lines.push_back(stack + " " + std::to_string(nodes_[id].count));
    }
    std::sort(lines.begin(), lines.end());
    std::string text;
    for (const std::string& l : lines) text += l + "\n";
    writeOut(opt_.folded, text);
  }

  // A frame's name: the function and, with line information, the file and
  // line where it starts; the module too when there are several.
  std::string frameName(const Vm& vm, uint32_t fi) const {
    std::string s = name(vm, fi);
    const Function& f = vm.funcs[fi];
    for (uint32_t at = f.codeStart; at < f.codeEnd; at++)
      if (map_.line(at) >= 0) return s + " " + map_.fileName(map_.file(at)) + strFormat(":%d", map_.line(at));
    return s;
  }

  void writeSvg(const Vm& vm) {
    FlameGraph g;
    g.nodes.resize(nodes_.size());
    g.nodes[0].name = "all";
    g.nodes[0].self = nodes_[0].count;
    std::vector<std::string> names(vm.funcs.size());
    for (uint32_t id = 1; id < nodes_.size(); id++) {
      uint32_t fi = nodes_[id].func;
      if (names[fi].empty()) names[fi] = frameName(vm, fi);
      g.nodes[id] = FlameNode{nodes_[id].parent, names[fi], nodes_[id].count};
    }
    size_t used = 0;
    for (const FuncStats& s : funcs_) used += s.calls || s.self ? 1 : 0;
    g.title = "zelrun profile of " + vm.modules[0].path;
    if (vm.modules.size() > 1) g.title += strFormat(" and %zu more modules", vm.modules.size() - 1);
    g.totals = strFormat("%llu instructions in %zu function%s; width is instructions, own and callees'",
                         static_cast<unsigned long long>(total_), used, used == 1 ? "" : "s");
    writeOut(opt_.svg, renderFlameGraph(g));
  }

  const SourceMap& map_;
  ProfileOptions opt_;
  std::vector<uint64_t> counts_;  // per code index
  std::vector<FuncStats> funcs_;
  std::vector<Active> stack_;
  uint64_t total_ = 0;
  std::vector<Node> nodes_{Node{0, 0, 0}};  // node 0: the root, outside any function
  std::map<std::pair<uint32_t, uint32_t>, uint32_t> children_;
  uint32_t node_ = 0;
  bool stacks_;  // the call-stack tree is kept (folded stacks, flame graph)
};

}  // namespace

std::unique_ptr<Observer> makeProfiler(const SourceMap& map, const ProfileOptions& opt) {
  return std::make_unique<Profiler>(map, opt);
}

}  // namespace zelrun
