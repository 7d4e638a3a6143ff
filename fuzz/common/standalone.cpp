// main for a harness built as a plain program: runs the harness once on each
// file named on the command line, or on standard input when none is named.
// AFL++ runs it with the input file as the argument (@@); it also replays
// saved crashes without a fuzzer.
#include <cstdio>
#include <vector>

#include "fuzz/common/harness.h"

namespace {

bool readAll(std::FILE* f, std::vector<uint8_t>& bytes) {
  uint8_t buf[65536];
  size_t n;
  while ((n = std::fread(buf, 1, sizeof buf, f)) > 0) bytes.insert(bytes.end(), buf, buf + n);
  return std::ferror(f) == 0;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) {
    std::vector<uint8_t> bytes;
    if (!readAll(stdin, bytes)) return 2;
    LLVMFuzzerTestOneInput(bytes.data(), bytes.size());
    return 0;
  }
  for (int i = 1; i < argc; i++) {
    std::FILE* f = std::fopen(argv[i], "rb");
    std::vector<uint8_t> bytes;
    bool ok = f && readAll(f, bytes);
    if (f) std::fclose(f);
    if (!ok) {
      std::fprintf(stderr, "cannot read %s\n", argv[i]);
      return 2;
    }
    LLVMFuzzerTestOneInput(bytes.data(), bytes.size());
  }
  return 0;
}
