// The one reporting service: errors, warnings, configurable warnings, fatal
// errors.  Messages arrive formatted; the file name and line come from the
// run state (Compiler::currentFileName / currentLine) unless a line is given.
#pragma once
#include <cstdio>
#include <string>
#include <string_view>

struct Compiler;

// Where the reporting service's lines go.  The service decides what is
// reported (counting, the limit, suppression); the sink only writes or
// keeps it.  Errors and fatal errors name the run's current file and line
// (Compiler::currentFileName / currentLine); a warning names its own line.
class DiagSink {
 public:
  virtual ~DiagSink() = default;
  virtual void error(Compiler& c, std::string_view message) = 0;
  virtual void warning(Compiler& c, std::string_view message, int line) = 0;
  // A line that belongs to the message before it, already formatted (its
  // newline included); file and line name the place it refers to ("Previous
  // declaration: ..."), line 0 when it names none.
  virtual void continuation(Compiler& c, std::string_view text, std::string_view file, int line) = 0;
  // The fatal form: ends the run after this.  Also structgen's messages in
  // that form that end nothing (reportToStandardError).
  virtual void fatal(Compiler& c, std::string_view message) = 0;
  // A notice that is no diagnostic and changes no status (an unterminated
  // comment at the end of input), formatted with its newline; file and line
  // are where it refers to.
  virtual void notice(Compiler& c, std::string_view text, std::string_view file, int line) = 0;
};

// The command line's sink: errors and warnings on standard output in the
// formats of VADADERA_ERROR / VADADERA_WARN (or their defaults), fatal
// messages on standard error.
class CommandLineSink final : public DiagSink {
 public:
  void error(Compiler& c, std::string_view message) override;
  void warning(Compiler& c, std::string_view message, int line) override;
  void continuation(Compiler& c, std::string_view text, std::string_view file, int line) override;
  void fatal(Compiler& c, std::string_view message) override;
  void notice(Compiler& c, std::string_view text, std::string_view file, int line) override;

 private:
  bool haveErrorFormat_ = false, haveWarningFormat_ = false;
  std::string errorFormat_, warningFormat_;
};

struct DiagState {
  int errorCount = 0;
  int unitErrorLevel = 0;  // 0..3, reset by the parsers at every unit
  bool lastSuppressed = false;
  CommandLineSink commandLine;
  DiagSink* sink = &commandLine;  // another sink is installed before a run starts

  DiagState() = default;
  DiagState(const DiagState&) = delete;
  DiagState& operator=(const DiagState&) = delete;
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
// "Previous declaration: %s line %d\n" (or "Previous declaration: %s\n" for
// line 0) as a continuation that refers to that place.
void reportPreviousAt(Compiler& c, std::string_view file, int line);
// A notice (see DiagSink::notice).
void reportNotice(Compiler& c, std::string_view text, std::string_view file, int line);
[[noreturn]] void fatalError(Compiler& c, std::string_view message);
// A message in the fatal form ("%s(%d): %s\n" on standard error) that ends
// nothing and counts nothing: it sets no error flag (structgen's data
// definitions that cannot be generated, whose caller ends the run).
void reportToStandardError(Compiler& c, std::string_view message);

// Renders a user's line format (VADADERA_ERROR / VADADERA_WARN) with the file
// name, line and message.  Never hands the format to printf.
std::string renderUserFormat(std::string_view format, std::string_view file, int line,
                             std::string_view message);
