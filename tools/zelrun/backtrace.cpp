// Source positions and call chains.
#include "tools/zelrun/backtrace.h"

#include <algorithm>
#include <climits>

#include "isa/opcodes.h"
#include "support/strfmt.h"

namespace zelrun {

// The position is searched in three steps, each used only while no line is known: file and line
// instructions before `at`, those that directly follow at the function's opening, and the module's
// line table. A func out of range gives the empty position with line -1.
SourcePos sourcePosition(const Vm& vm, uint32_t func, uint32_t at) {
  SourcePos pos;
  if (func >= vm.funcs.size()) return pos;
  const Function& f = vm.funcs[func];
  const Module& m = vm.modules[f.module];
  // Every match overwrites the one before, so the last file and line ahead of `at` win. The
  // instruction at `at` itself is not counted. Entries with startOwner 0 are passed over, so an
  // operand byte that equals an opcode is not mistaken for one.
  for (uint32_t i = f.codeStart; i < at && i < f.codeEnd; i++) {
    if (vm.startOwner[i] == 0) continue;
    if (vm.exec[i] == OP_FILE) {
      uint32_t addr = kCodeBase + i + 1;
      // The name lies in VM memory right after the opcode. The search stops at codeHi, and a name
      // without a terminator leaves the earlier file in place.
      const void* nul = std::memchr(vm.mem + addr, 0, vm.codeHi - addr);
      if (nul)
        pos.file.assign(reinterpret_cast<const char*>(vm.mem + addr),
                        static_cast<const uint8_t*>(nul) - (vm.mem + addr));
    } else if (vm.exec[i] == OP_LINE) {
      pos.line = static_cast<int32_t>(getLe32(&vm.exec[i + 1]));
    }
  }
  if (pos.line < 0) {
    // The file instruction that opens a -gl function belongs to the line
    // instruction that follows it.
    bool opening = true;
    for (uint32_t i = f.codeStart; i < at && opening; i++)
      if (vm.startOwner[i] && vm.exec[i] != OP_FILE && vm.exec[i] != OP_LINE) opening = false;
    for (uint32_t i = at; opening && i < f.codeEnd; i++) {
      if (!vm.startOwner[i]) continue;
      if (vm.exec[i] == OP_LINE) {
        pos.line = static_cast<int32_t>(getLe32(&vm.exec[i + 1]));
        break;
      }
      if (vm.exec[i] != OP_FILE) break;
      if (pos.file.empty()) {
        uint32_t addr = kCodeBase + i + 1;
        const void* nul = std::memchr(vm.mem + addr, 0, vm.codeHi - addr);
        if (nul)
          pos.file.assign(reinterpret_cast<const char*>(vm.mem + addr),
                          static_cast<const uint8_t*>(nul) - (vm.mem + addr));
      }
    }
  }
  if (pos.line < 0 && !m.lines.empty()) {
    uint32_t off = at - m.codeIndex;
    // Pairing the offset with INT32_MAX makes upper_bound pass all entries at that offset, so the
    // entry before the result is the last one at or below it. With (0,10), (8,11), (20,12) and
    // offset 8 it stops at (20,12), and the line is 11.
    auto it = std::upper_bound(m.lines.begin(), m.lines.end(), std::make_pair(off, INT32_MAX));
    if (it != m.lines.begin() && std::prev(it)->second > 0) {
      pos.line = std::prev(it)->second;
      pos.file = m.sourceName;
    }
  }
  return pos;
}

std::string functionName(const Vm& vm, uint32_t func) {
  const Function& f = vm.funcs[func];
  if (!f.name.empty()) return f.name;
  return strFormat("the function at code offset %u", f.record - vm.modules[f.module].codeIndex);
}

namespace {

// The start of the instruction that ends just before code index r (a call
// instruction, whose return position r is).
uint32_t instructionBefore(const Vm& vm, uint32_t func, uint32_t r) {
  uint32_t lo = vm.funcs[func].codeStart;
  // Starts at the last byte of the call and walks back over its operands. For a call occupying
  // indexes 100 to 104, r is 105 and the walk ends at 100. It never goes below the function's
  // first index.
  uint32_t i = r > lo ? r - 1 : lo;
  while (i > lo && vm.startOwner[i] == 0) i--;
  return i;
}

}  // namespace

std::vector<CodePlace> callChain(const Vm& vm) {
  std::vector<CodePlace> chain;
  // vm.ip is subtracted from the code's base below and vm.cur indexes the functions, so a VM that
  // is not running code yields an empty chain.
  if (!vm.ip || vm.funcs.empty() || vm.cur >= vm.funcs.size()) return chain;
  if (vm.inBuiltin) chain.push_back(CodePlace{0, 0, 0, vm.inBuiltin});
  chain.push_back(CodePlace{vm.cur, static_cast<uint32_t>(vm.ip - vm.exec.data()), vm.fp, nullptr});
  // Goes from the newest frame down to frame 1; frame 0 is not visited. The test comes before the
  // decrement takes effect, so a frameCount of 0 or 1 skips the loop.
  for (size_t k = vm.frameCount; k-- > 1;) {
    const Frame& fr = vm.frames[k];
    if (fr.func >= vm.funcs.size()) break;
    if (fr.retPc) {
      // retPc points after the call, so it is stepped back to the call itself. The ip of a host
      // call, used in the other branch, is taken as it stands.
      uint32_t r = static_cast<uint32_t>(fr.retPc - vm.exec.data());
      chain.push_back(CodePlace{fr.func, instructionBefore(vm, fr.func, r), fr.fp, nullptr});
    } else {
      // Entered from a builtin that the caller was running.
      if (k >= vm.hostCalls.size() || !vm.hostCalls[k].ip) break;
      const HostCall& hc = vm.hostCalls[k];
      if (hc.builtin) chain.push_back(CodePlace{0, 0, 0, hc.builtin});
      chain.push_back(CodePlace{fr.func, static_cast<uint32_t>(hc.ip - vm.exec.data()), fr.fp, nullptr});
    }
  }
  return chain;
}

std::string placeText(const Vm& vm, const CodePlace& p) {
  // Must come first: a builtin's place carries func 0 and at 0, which would otherwise be described
  // as a real function.
  if (p.builtin) return strFormat("%s (builtin)", p.builtin);
  const Function& f = vm.funcs[p.func];
  const Module& m = vm.modules[f.module];
  std::string s = strFormat("%s at code offset %u of %s", functionName(vm, p.func).c_str(), p.at - m.codeIndex,
                            m.path.c_str());
  SourcePos pos = sourcePosition(vm, p.func, p.at);
  if (pos.line >= 0)
    s += pos.file.empty() ? strFormat(" (line %lld)", static_cast<long long>(pos.line))
                          : strFormat(" (%s line %lld)", pos.file.c_str(), static_cast<long long>(pos.line));
  return s;
}

void printBacktrace(const Vm& vm, const std::vector<CodePlace>& chain, uint32_t limit) {
  size_t functions = 0;
  // Builtins are not counted, so one function calling a builtin prints nothing. With 12 places and
  // a limit of 10, ten lines are followed by "... 2 more".
  for (const CodePlace& p : chain) functions += p.builtin ? 0 : 1;
  if (functions < 2 || limit == 0) return;
  size_t shown = std::min<size_t>(chain.size(), limit);
  for (size_t i = 0; i < shown; i++)
    std::fprintf(stderr, "    #%zu %s\n", i, placeText(vm, chain[i]).c_str());
  if (shown < chain.size()) std::fprintf(stderr, "    ... %zu more\n", chain.size() - shown);
}

}  // namespace zelrun
