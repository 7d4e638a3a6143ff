// printf-style formatting into a std::string, for building messages from the
// system's own fixed formats (never from user text).
#pragma once
#include <cstdarg>
#include <string>

// The formats are checked as the standard printf's: MinGW builds use the
// standard printf family too (see CMakeLists.txt), whose checks are named
// gnu_printf there.
#if defined(__MINGW32__)
#define ZEL_PRINTF_FORMAT(f, a) __attribute__((format(gnu_printf, f, a)))
#elif defined(__GNUC__)
#define ZEL_PRINTF_FORMAT(f, a) __attribute__((format(printf, f, a)))
#else
#define ZEL_PRINTF_FORMAT(f, a)
#endif

ZEL_PRINTF_FORMAT(1, 2)
std::string strFormat(const char* fmt, ...);
std::string strFormatV(const char* fmt, va_list ap);
