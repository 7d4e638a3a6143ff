#include "support/tempfile.h"

#include <cerrno>
#include <cstdlib>
#include <string>
#ifdef _WIN32
#include <chrono>
#include <fcntl.h>
#include <io.h>
#include <process.h>
#include <sys/stat.h>
#else
#include <unistd.h>
#endif

#ifdef _WIN32
std::FILE* openTemporaryFile() {
  const char* dir = std::getenv("TMP");
  if (!dir || !*dir) dir = std::getenv("TEMP");
  std::string base = (dir && *dir) ? dir : ".";
  if (base.back() != '\\' && base.back() != '/') base += '\\';
  // The name is made of the process number, the time and the attempt:
  // _mktemp_s would give a process only 26 names at a time.  A name that
  // another file has taken fails to open and the next one is tried.
  long long pid = _getpid();
  for (int attempt = 0; attempt < 100; ++attempt) {
    long long now = std::chrono::steady_clock::now().time_since_epoch().count();
    std::string path = base + "zel" + std::to_string(pid) + "-" + std::to_string(now) + "-" +
                       std::to_string(attempt) + ".tmp";
    int fd = _open(path.c_str(), _O_CREAT | _O_EXCL | _O_RDWR | _O_BINARY | _O_TEMPORARY,
                   _S_IREAD | _S_IWRITE);
    if (fd >= 0) {
      std::FILE* f = _fdopen(fd, "w+b");
      if (!f) _close(fd);
      return f;
    }
    if (errno != EEXIST && errno != EACCES) return nullptr;
  }
  return nullptr;
}
#else
std::FILE* openTemporaryFile() {
  const char* dir = std::getenv("TMPDIR");
  std::string path = (dir && *dir) ? dir : "/tmp";
  path += "/zelXXXXXX";
  int fd = mkstemp(path.data());
  if (fd < 0) return nullptr;
  unlink(path.c_str());
  std::FILE* f = fdopen(fd, "w+b");
  if (!f) close(fd);
  return f;
}
#endif
