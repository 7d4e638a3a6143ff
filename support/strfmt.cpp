/*
 * Text that fits the 256-byte stack buffer is formatted once; longer text is formatted a second
 * time into a string sized from the length the first call returned.
 */
#include "support/strfmt.h"

#include <cstdio>

std::string strFormatV(const char* fmt, va_list ap) {
  va_list copy;
  // The first pass uses up the list it is given, so it runs on a copy and leaves ap for the
  // second.
  va_copy(copy, ap);
  char small[256];
  int n = std::vsnprintf(small, sizeof small, fmt, copy);
  va_end(copy);
  if (n < 0) return std::string();
  // A length of 256 or more means the output was cut, since the terminating NUL needs a byte too.
  if (static_cast<size_t>(n) < sizeof small) return std::string(small, static_cast<size_t>(n));
  std::string out(static_cast<size_t>(n) + 1, '\0');
  std::vsnprintf(out.data(), out.size(), fmt, ap);
  out.resize(static_cast<size_t>(n));
  return out;
}

std::string strFormat(const char* fmt, ...) {
  va_list ap;
  va_start(ap, fmt);
  std::string s = strFormatV(fmt, ap);
  va_end(ap);
  return s;
}
