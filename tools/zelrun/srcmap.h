// The source position of every instruction, for the tools of the observed
// path (trace, profiler, coverage, debugger): built once at the start of an
// observed run from the same sources as fault messages use (backtrace.h):
// the file and line instructions of -gl modules, else the debug block's
// line table with the main source file.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "tools/zelrun/vm.h"

namespace zelrun {

class SourceMap {
 public:
  explicit SourceMap(const Vm& vm);
  static constexpr uint16_t kNoFile = 0xFFFF;
  // Per code index of an instruction start.
  int32_t line(uint32_t at) const { return at < line_.size() ? line_[at] : -1; }
  uint16_t file(uint32_t at) const { return at < file_.size() ? file_[at] : kNoFile; }
  // The instruction begins the code of a line: a line instruction, or the
  // first instruction of a line-table range.
  bool lineStart(uint32_t at) const { return at < start_.size() && start_[at]; }
  const std::vector<std::string>& files() const { return files_; }
  const std::string& fileName(uint16_t f) const;
  // Whether any instruction of the module has a line.
  bool moduleHasLines(int module) const { return module < int(hasLines_.size()) && hasLines_[module]; }
  // Code indexes of the line starts of a file and line, in code order.
  std::vector<uint32_t> startsOf(uint16_t file, int32_t line) const;
  // The lowest line at or after `line` in the file that has a start; -1 when none.
  int32_t nextLineWithCode(uint16_t file, int32_t line) const;
  // The file index of a name: exact, else by its last path component; kNoFile.
  uint16_t findFile(const std::string& name) const;
  // Every line start, in code order.
  const std::vector<uint32_t>& starts() const { return starts_; }

 private:
  uint16_t fileIndex(const std::string& name);
  std::vector<int32_t> line_;
  std::vector<uint16_t> file_;
  std::vector<uint8_t> start_;
  std::vector<uint32_t> starts_;
  std::vector<std::string> files_;
  std::vector<bool> hasLines_;
};

}  // namespace zelrun
