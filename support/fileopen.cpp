#include "support/fileopen.h"

#include <cerrno>
#include <filesystem>
#include <system_error>

#if defined(__unix__) || defined(__APPLE__)
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#define ZEL_POSIX_FILES 1
#endif

std::FILE* openInputFile(const char* path, const char* mode, int& err) {
  std::FILE* f = std::fopen(path, mode);
  std::error_code ec;
  if (!f) {
    // Windows refuses to open a directory as "permission denied": the
    // reason given is the same as elsewhere.
    err = errno;
    if (std::filesystem::is_directory(path, ec)) err = EISDIR;
    return nullptr;
  }
  if (std::filesystem::is_directory(path, ec)) {
    std::fclose(f);
    err = EISDIR;
    return nullptr;
  }
  return f;
}

bool replaceFile(const char* from, const char* to) {
  std::error_code ec;
  std::filesystem::rename(from, to, ec);
  if (ec) errno = ec.value();
  return !ec;
}

std::FILE* openOutputKeeping(const char* path, std::size_t keep) {
#if ZEL_POSIX_FILES
  int fd = open(path, O_WRONLY | O_CREAT, 0666);
  if (fd < 0) return nullptr;
  struct stat st;
  if (fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && static_cast<std::size_t>(st.st_size) != keep &&
      ftruncate(fd, static_cast<off_t>(keep)) != 0) {
    // A file system that refuses: the plain way, with its own verdict.
    close(fd);
    return std::fopen(path, "wb");
  }
  std::FILE* f = fdopen(fd, "wb");
  if (!f) {
    int err = errno;
    close(fd);
    errno = err;
  }
  return f;
#else
  (void)keep;
  return std::fopen(path, "wb");
#endif
}
