// Building the per-instruction source map.
#include "tools/zelrun/srcmap.h"

#include <algorithm>
#include <climits>

#include "isa/opcodes.h"

namespace zelrun {

// Equal names share one index, so files can be compared by index alone. The table stops growing at
// kNoFile entries, so that value never names a real file.
uint16_t SourceMap::fileIndex(const std::string& name) {
  for (size_t i = 0; i < files_.size(); i++)
    if (files_[i] == name) return static_cast<uint16_t>(i);
  if (files_.size() >= kNoFile) return kNoFile;
  files_.push_back(name);
  return static_cast<uint16_t>(files_.size() - 1);
}

const std::string& SourceMap::fileName(uint16_t f) const {
  static const std::string none;
  return f < files_.size() ? files_[f] : none;
}

SourceMap::SourceMap(const Vm& vm) {
  size_t n = vm.startOwner.size();
  line_.assign(n, -1);
  file_.assign(n, kNoFile);
  start_.assign(n, 0);
  hasLines_.assign(vm.modules.size(), false);
  for (uint32_t fi = 0; fi < vm.funcs.size(); fi++) {
    const Function& f = vm.funcs[fi];
    const Module& m = vm.modules[f.module];
    bool lineOps = false;
    // The startOwner test passes only where an instruction of this function starts, so an operand
    // byte equal to OP_LINE is not taken for one.
    for (uint32_t at = f.codeStart; at < f.codeEnd; at++)
      if (vm.startOwner[at] == fi + 1 && vm.exec[at] == OP_LINE) {
        lineOps = true;
        break;
      }
    uint16_t file = m.sourceName.empty() ? kNoFile : fileIndex(m.sourceName);
    int32_t line = -1;
    for (uint32_t at = f.codeStart; at < f.codeEnd; at++) {
      if (vm.startOwner[at] != fi + 1) continue;
      if (lineOps) {
        if (vm.exec[at] == OP_FILE) {
          // The name lies inline after the opcode. The search for its NUL is bounded by codeHi,
          // and without one the previous file stays in force.
          uint32_t addr = kCodeBase + at + 1;
          const void* nul = std::memchr(vm.mem + addr, 0, vm.codeHi - addr);
          if (nul)
            file = fileIndex(std::string(reinterpret_cast<const char*>(vm.mem + addr),
                                         static_cast<const uint8_t*>(nul) - (vm.mem + addr)));
        } else if (vm.exec[at] == OP_LINE) {
          line = static_cast<int32_t>(getLe32(&vm.exec[at + 1]));
          start_[at] = 1;
        }
      } else if (!m.lines.empty()) {
        uint32_t off = at - m.codeIndex;
        auto it = std::upper_bound(m.lines.begin(), m.lines.end(), std::make_pair(off, INT32_MAX));
        int32_t l = it != m.lines.begin() && std::prev(it)->second > 0 ? std::prev(it)->second : -1;
        // An entry exactly here starts a stop even when the line repeats.
        if (l >= 0 && (l != line || std::prev(it)->first == off)) start_[at] = 1;
        line = l;
      }
      // Line and file are set together or not at all, and a start without them is dropped.
      if (line >= 0 && file != kNoFile) {
        line_[at] = line;
        file_[at] = file;
        hasLines_[f.module] = true;
      } else {
        start_[at] = 0;
      }
    }
    // A line instruction followed at once by another one (the line that
    // opens a -gl function) begins no code of its own: no stop there.
    for (uint32_t at = f.codeStart; lineOps && at < f.codeEnd; at++) {
      if (vm.startOwner[at] != fi + 1 || !start_[at]) continue;
      uint32_t next = at + 1;
      while (next < f.codeEnd && vm.startOwner[next] != fi + 1) next++;
      while (next < f.codeEnd && vm.exec[next] == OP_FILE) {
        next++;
        while (next < f.codeEnd && vm.startOwner[next] != fi + 1) next++;
      }
      if (next < f.codeEnd && vm.exec[next] == OP_LINE) start_[at] = 0;
    }
    // The file instruction that opens a -gl function precedes its first
    // line instruction: it belongs to that line.
    uint32_t first = f.codeStart;
    while (first < f.codeEnd && line_[first] < 0) first++;
    // If no instruction got a line, first is codeEnd and there is nothing to copy. start_ stays 0
    // here, so the stop remains at the line instruction.
    if (lineOps && first < f.codeEnd)
      for (uint32_t at = f.codeStart; at < first; at++)
        if (vm.startOwner[at] == fi + 1) line_[at] = line_[first], file_[at] = file_[first];
  }
  // Collected last, because the passes above still clear marks.
  for (uint32_t at = 0; at < n; at++)
    if (start_[at]) starts_.push_back(at);
}

std::vector<uint32_t> SourceMap::startsOf(uint16_t file, int32_t line) const {
  std::vector<uint32_t> out;
  for (uint32_t at : starts_)
    if (file_[at] == file && line_[at] == line) out.push_back(at);
  return out;
}

int32_t SourceMap::nextLineWithCode(uint16_t file, int32_t line) const {
  int32_t best = -1;
  for (uint32_t at : starts_)
    if (file_[at] == file && line_[at] >= line && (best < 0 || line_[at] < best)) best = line_[at];
  return best;
}

// An exact match anywhere wins over an earlier file that shares only the base name. Otherwise
// directories are ignored and the first such file is taken.
uint16_t SourceMap::findFile(const std::string& name) const {
  for (size_t i = 0; i < files_.size(); i++)
    if (files_[i] == name) return static_cast<uint16_t>(i);
  auto base = [](const std::string& s) {
    size_t p = s.find_last_of("/\\");
    return p == std::string::npos ? s : s.substr(p + 1);
  };
  for (size_t i = 0; i < files_.size(); i++)
    if (base(files_[i]) == base(name)) return static_cast<uint16_t>(i);
  return kNoFile;
}

}  // namespace zelrun
