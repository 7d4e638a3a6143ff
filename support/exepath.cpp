/*
 * Asks the system for the running executable's path, through a fixed buffer, and turns failure
 * into an empty string.
 */
#include "support/exepath.h"

#ifdef _WIN32
#include <windows.h>
#else
#include <climits>
#include <unistd.h>
#endif

std::string executablePath() {
#ifdef _WIN32
  char buf[MAX_PATH + 1];
  DWORD n = GetModuleFileNameA(nullptr, buf, sizeof buf);
  if (n == 0 || n >= sizeof buf) return std::string();
  return std::string(buf, n);
#else
  char buf[PATH_MAX + 1];
  ssize_t n = readlink("/proc/self/exe", buf, PATH_MAX);
  // readlink adds no terminator, so the returned length bounds the string.
  if (n <= 0) return std::string();
  return std::string(buf, static_cast<size_t>(n));
#endif
}
