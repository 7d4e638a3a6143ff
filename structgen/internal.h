// Helpers shared by structgen's files (not part of its interface).
#pragma once
#include <cstdarg>
#include <cstdio>
#include <string>
#include <string_view>

#include "core/compiler.h"
#include "support/strfmt.h"

// Appends text to the resource source being written.  Texts from the source
// (names, constants) are only ever arguments of these formats.
inline void writeText(Compiler& c, std::string_view text) {
  if (c.outputFile) std::fwrite(text.data(), 1, text.size(), c.outputFile);
}

#if defined(__GNUC__)
__attribute__((format(printf, 2, 3)))
#endif
inline void writeFormat(Compiler& c, const char* fmt, ...) {
  va_list ap;
  va_start(ap, fmt);
  std::string text = strFormatV(fmt, ap);
  va_end(ap);
  writeText(c, text);
}
