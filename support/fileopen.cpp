#include "support/fileopen.h"

#include <cerrno>
#include <filesystem>
#include <system_error>

std::FILE* openInputFile(const char* path, const char* mode, int& err) {
  std::FILE* f = std::fopen(path, mode);
  if (!f) {
    err = errno;
    return nullptr;
  }
  std::error_code ec;
  if (std::filesystem::is_directory(path, ec)) {
    std::fclose(f);
    err = EISDIR;
    return nullptr;
  }
  return f;
}
