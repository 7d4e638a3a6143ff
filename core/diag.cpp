/*
 * Turns messages from the other subsystems into output lines and decides which of them are
 * dropped. Suppression rests on unitErrorLevel, which the first, secondary and syntax variants set
 * to 1, 2 and 3; lastSuppressed remembers the outcome, so that a continuation line shares the fate
 * of its message. What survives goes to the installed sink, and errors are counted on the way.
 * CommandLineSink, the default sink, lays out errors and warnings through renderUserFormat.
 * fatalError leaves by throwing FatalExit, so it does not return to its caller.
 */
#include "core/diag.h"

#include <cstdlib>
#include <cstring>

#include "core/compiler.h"
#include "support/fatal.h"
#include "support/strfmt.h"

namespace {

// reportError compares the count from before its increment: calls with 0 to 50 earlier errors
// print, so 51 messages can appear and the 52nd call is fatal.
constexpr int kErrorLimit = 50;

void writeOut(std::FILE* f, std::string_view s) { std::fwrite(s.data(), 1, s.size(), f); }

// Progress marks leave the output in the middle of a line, so a message has to break it first. The
// callers then zero markCount, or the next message would start with an empty line.
void pendingNewline(Compiler& c, std::FILE* f) {
  if (c.opt.verbose && c.markCount) std::fputc('\n', f);
}

// Reads the environment at the first message of its kind and returns the cached text afterwards. A
// variable that is set but empty counts as a format, so each message then becomes a bare newline.
const std::string& lineFormat(bool& have, std::string& fmt, const char* var, const char* dflt) {
  if (!have) {
    const char* env = std::getenv(var);
    fmt = env ? env : dflt;
    have = true;
  }
  return fmt;
}

}  // namespace

// A user's format is applied to exactly three values in a fixed order: the
// file name (text), the line (integer) and the message (text).  We render it
// ourselves: each conversion takes the next value; %s, %d and %i (with flags,
// width and precision, the width and precision capped at 400) render it, any
// other conversion letter prints the value as the text it would print under
// its natural conversion, "%%" prints "%", a lone "%" at the end prints "%",
// and conversions after the third print nothing.  %n writes nothing.
std::string renderUserFormat(std::string_view format, std::string_view file, int line,
                             std::string_view message) {
  std::string out;
  int next = 0;
  size_t i = 0;
  while (i < format.size()) {
    char ch = format[i++];
    if (ch != '%') {
      out += ch;
      continue;
    }
    if (i >= format.size()) {
      out += '%';
      break;
    }
    if (format[i] == '%') {
      out += '%';
      ++i;
      continue;
    }
    // Flags, width, precision, length modifiers.
    bool left = false, zero = false;
    while (i < format.size() && std::strchr("-+ #0", format[i])) {
      if (format[i] == '-') left = true;
      if (format[i] == '0') zero = true;
      ++i;
    }
    auto number = [&](size_t& k) {
      long v = 0;
      while (k < format.size() && format[k] >= '0' && format[k] <= '9') {
        // Growth stops once v reaches 100000, so a long run of digits cannot overflow, while the
        // loop still consumes them. "99999999" leaves v at 999999 and yields 400.
        if (v < 100000) v = v * 10 + (format[k] - '0');
        ++k;
      }
      return v > 400 ? 400L : v;
    };
    long width = number(i);
    // -1 means that no precision was written. "%.s" has a dot without digits, which gives 0 and
    // empties the value.
    long precision = -1;
    if (i < format.size() && format[i] == '.') {
      ++i;
      precision = number(i);
    }
    while (i < format.size() && std::strchr("hlLqjzt", format[i])) ++i;
    // A format that stops inside a conversion, such as "%5", ends here and prints nothing for it.
    if (i >= format.size()) break;
    char conv = format[i++];
    // Tested before next is advanced, so %n uses up no value: in "%n%s" the %s still gets the file
    // name.
    if (conv == 'n') continue;
    std::string value;
    int which = next++;
    if (which == 0) value = std::string(file);
    else if (which == 1) value = std::to_string(line);
    else if (which == 2) value = std::string(message);
    else continue;
    if (precision >= 0 && (conv == 's' || which != 1) && static_cast<size_t>(precision) < value.size())
      value.resize(static_cast<size_t>(precision));
    if (static_cast<long>(value.size()) < width) {
      size_t pad = static_cast<size_t>(width) - value.size();
      if (left) value.append(pad, ' ');
      else if (zero && which == 1) {
        // Zeros go in after a minus sign: %05d turns 42 into "00042" and -7 into "-0007". The '-'
        // flag wins over '0', and the two texts are padded with spaces.
        size_t at = (!value.empty() && value[0] == '-') ? 1 : 0;
        value.insert(at, pad, '0');
      } else value.insert(0, pad, ' ');
    }
    out += value;
  }
  return out;
}

// Ignores unitErrorLevel and leaves lastSuppressed alone; the wrappers below manage both. Past the
// limit, the fatal line takes the place of message.
void reportError(Compiler& c, std::string_view message) {
  flushPreprocessedText(c);
  DiagState& d = c.diag;
  int old = d.errorCount++;
  if (old > kErrorLimit) fatalError(c, "Exceeded limit for errors.");
  c.errorFlag = true;
  d.sink->error(c, message);
}

void reportFirstError(Compiler& c, std::string_view message) {
  if (c.diag.unitErrorLevel == 0) {
    c.diag.lastSuppressed = false;
    reportError(c, message);
    c.diag.unitErrorLevel = 1;
  } else {
    c.diag.lastSuppressed = true;
  }
}

// Still reported after a first or another secondary error; only a syntax error silences it.
// Raising the level to 2 keeps later first errors and warnings of the unit quiet.
void reportSecondaryError(Compiler& c, std::string_view message) {
  if (c.diag.unitErrorLevel != 3) {
    c.diag.lastSuppressed = false;
    reportError(c, message);
    c.diag.unitErrorLevel = 2;
  } else {
    c.diag.lastSuppressed = true;
  }
}

void reportSyntaxError(Compiler& c, std::string_view message) {
  c.diag.lastSuppressed = false;
  reportError(c, message);
  c.diag.unitErrorLevel = 3;
}

// Any earlier error in the unit silences warnings. A warning neither raises errorCount nor sets
// errorFlag, so it does not by itself fail the run.
void reportWarning(Compiler& c, std::string_view message, int line) {
  DiagState& d = c.diag;
  if (d.unitErrorLevel != 0) {
    d.lastSuppressed = true;
    return;
  }
  d.lastSuppressed = false;
  flushPreprocessedText(c);
  d.sink->warning(c, message, line);
}

// line serves the warning only; as an error the message is placed at currentLine. Other settings
// leave lastSuppressed as the message before set it.
void reportConfigurable(Compiler& c, std::string_view message, int line, int setting) {
  if (setting == 1) reportWarning(c, message, line);
  else if (setting == 2) reportSecondaryError(c, message);
}

void reportContinuation(Compiler& c, std::string_view text) {
  if (c.diag.lastSuppressed) return;
  flushPreprocessedText(c);
  c.diag.sink->continuation(c, text, {}, 0);
}

void reportPreviousAt(Compiler& c, std::string_view file, int line) {
  if (c.diag.lastSuppressed) return;
  flushPreprocessedText(c);
  // A string_view need not end in a NUL, which %s requires, hence the copy.
  std::string f(file);
  std::string text = line == 0 ? strFormat("Previous declaration: %s\n", f.c_str())
                               : strFormat("Previous declaration: %s line %d\n", f.c_str(), line);
  c.diag.sink->continuation(c, text, file, line);
}

void reportNotice(Compiler& c, std::string_view text, std::string_view file, int line) {
  flushPreprocessedText(c);
  c.diag.sink->notice(c, text, file, line);
}

void reportToStandardError(Compiler& c, std::string_view message) {
  flushPreprocessedText(c);
  c.diag.sink->fatal(c, message);
}

// Bypasses reportError, so neither the error limit nor suppression applies, and reportError can
// call it without recursion.
void fatalError(Compiler& c, std::string_view message) {
  c.errorFlag = true;
  reportToStandardError(c, message);
  discardOutput(c);
  throw FatalExit{1};
}

// ---- the command line's sink ----

void CommandLineSink::error(Compiler& c, std::string_view message) {
  const std::string& fmt = lineFormat(haveErrorFormat_, errorFormat_, "VADADERA_ERROR", "%s(%d): %s");
  pendingNewline(c, stdout);
  std::string line = renderUserFormat(fmt, c.currentFileName, c.currentLine, message);
  line += '\n';
  writeOut(stdout, line);
  c.markCount = 0;
}

void CommandLineSink::warning(Compiler& c, std::string_view message, int line) {
  pendingNewline(c, stdout);
  const std::string& fmt =
      lineFormat(haveWarningFormat_, warningFormat_, "VADADERA_WARN", "%s(%d) : warning: %s");
  std::string text = renderUserFormat(fmt, c.currentFileName, line, message);
  text += '\n';
  writeOut(stdout, text);
  c.markCount = 0;
}

void CommandLineSink::continuation(Compiler&, std::string_view text, std::string_view, int) {
  writeOut(stdout, text);
}

void CommandLineSink::notice(Compiler&, std::string_view text, std::string_view, int) {
  std::fflush(stdout);
  writeOut(stdout, text);
}

// Standard output is flushed first so that earlier lines come before this one when both streams
// reach the same terminal. The user's formats are not applied here.
void CommandLineSink::fatal(Compiler& c, std::string_view message) {
  std::fflush(stdout);
  if (c.opt.verbose && c.markCount) std::fputc('\n', stderr);
  std::string text = c.currentFileName;
  text += '(';
  text += std::to_string(c.currentLine);
  text += "): ";
  text += message;
  text += '\n';
  writeOut(stderr, text);
}
