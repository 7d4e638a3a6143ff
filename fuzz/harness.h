// The plain main of a harness built without libFuzzer: runs the harness once
// on each file named on the command line, or on standard input when none is.
#pragma once
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <vector>

using HarnessRun = void (*)(const uint8_t* data, std::size_t size);

inline int runHarnessOnFiles(const char* program, int argc, char** argv, HarnessRun run) {
  auto runFile = [run](std::FILE* f) {
    std::vector<uint8_t> bytes;
    uint8_t buf[65536];
    std::size_t n;
    while ((n = std::fread(buf, 1, sizeof buf, f)) > 0) bytes.insert(bytes.end(), buf, buf + n);
    run(bytes.data(), bytes.size());
  };
  if (argc < 2) {
    runFile(stdin);
    return 0;
  }
  for (int i = 1; i < argc; i++) {
    std::FILE* f = std::fopen(argv[i], "rb");
    if (!f) {
      std::fprintf(stderr, "%s: cannot open %s\n", program, argv[i]);
      return 1;
    }
    runFile(f);
    std::fclose(f);
  }
  return 0;
}
