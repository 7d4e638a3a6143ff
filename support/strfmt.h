// printf-style formatting into a std::string, for building messages from the
// system's own fixed formats (never from user text).
#pragma once
#include <cstdarg>
#include <string>

#if defined(__GNUC__)
__attribute__((format(printf, 1, 2)))
#endif
std::string strFormat(const char* fmt, ...);
std::string strFormatV(const char* fmt, va_list ap);
