// The one reporting service: errors, warnings, configurable warnings, fatal
// errors.  Messages arrive formatted; the file name and line come from the
// run state (Compiler::currentFileName / currentLine) unless a line is given.
#pragma once
#include <cstdio>
#include <string>
#include <string_view>

struct Compiler;

struct DiagState {
  int errorCount = 0;
  int unitErrorLevel = 0;  // 0..3, reset by the parsers at every unit
  bool lastSuppressed = false;
  bool haveErrorFormat = false, haveWarningFormat = false;
  std::string errorFormat, warningFormat;
};

void reportError(Compiler& c, std::string_view message);
void reportFirstError(Compiler& c, std::string_view message);
void reportSecondaryError(Compiler& c, std::string_view message);
void reportSyntaxError(Compiler& c, std::string_view message);
void reportWarning(Compiler& c, std::string_view message, int line);
// setting: 1 warning, 2 secondary error, anything else silent.
void reportConfigurable(Compiler& c, std::string_view message, int line, int setting);
// A continuation line (already formatted, newline included), dropped when the
// message it follows was suppressed.
void reportContinuation(Compiler& c, std::string_view text);
[[noreturn]] void fatalError(Compiler& c, std::string_view message);
// A message in the fatal form ("%s(%d): %s\n" on standard error) that ends
// nothing and counts nothing: it sets no error flag (structgen's data
// definitions that cannot be generated, whose caller ends the run).
void reportToStandardError(Compiler& c, std::string_view message);

// Renders a user's line format (VADADERA_ERROR / VADADERA_WARN) with the file
// name, line and message.  Never hands the format to printf.
std::string renderUserFormat(std::string_view format, std::string_view file, int line,
                             std::string_view message);
