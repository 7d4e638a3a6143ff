// The scratch directory and file writer of the fuzz harnesses (see
// fuzz/common/harness.h), portable to Windows, where there is no mkdtemp.
#ifdef _WIN32
#include <process.h>
#else
#include <unistd.h>
#endif

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "fuzz/common/harness.h"

namespace zelfuzz {

namespace {

struct Scratch {
  std::string path;
  Scratch() {
#ifdef _WIN32
    // No mkdtemp: a directory named by the process, made only if new.
    for (int attempt = 0;; ++attempt) {
      std::filesystem::path p = std::filesystem::temp_directory_path() /
                                ("zelfuzz." + std::to_string(_getpid()) + "." + std::to_string(attempt));
      std::error_code ec;
      if (std::filesystem::create_directory(p, ec)) {
        path = p.string();
        return;
      }
      if (ec || attempt > 100) {
        std::perror("zelfuzz: cannot make a scratch directory");
        std::abort();
      }
    }
#else
    const char* base = std::getenv("TMPDIR");
    std::string pattern = std::string(base && *base ? base : "/tmp") + "/zelfuzz.XXXXXX";
    if (!mkdtemp(pattern.data())) {
      std::perror("zelfuzz: cannot make a scratch directory");
      std::abort();
    }
    path = pattern;
#endif
  }
  ~Scratch() {
    std::error_code ec;
    std::filesystem::remove_all(path, ec);
  }
};

}  // namespace

const std::string& scratchDir() {
  static Scratch scratch;
  return scratch.path;
}

bool writeFile(const std::string& path, const uint8_t* data, size_t size) {
  std::FILE* f = std::fopen(path.c_str(), "wb");
  if (!f) return false;
  bool ok = std::fwrite(data, 1, size, f) == size;
  return std::fclose(f) == 0 && ok;
}

}  // namespace zelfuzz
