// What the tool chain's two front-end programs (zelcc and structgen) share
// around a run: the banner, the file-opening messages, the signal handler
// and the frame that turns a fatal error into the run's exit status.
#pragma once
#include <cstdio>
#include <string>
#include <string_view>
#include <vector>

struct Compiler;

// "%s %s\n" with the product text and the version cut at its first "(" and
// then at its last "." ("05.07.00.38 " gives "05.07.00").
void printBanner(const char* product, const char* version);

// "%s: %s\n" with the path and what failed, then the system's text for
// err (when there is one), to standard error.
void printOpenFailure(const std::string& path, const char* what, int err);

// The source argument: `extension` appended when it has no extension, made
// the current file name, and opened for reading with a 10000-byte buffer.
// Null when it cannot be opened, after "%s: can't open" and the reason on
// standard error.
std::FILE* openSourceFile(Compiler& c, std::string& path, const char* extension);
// Closes a file when it goes out of scope.
struct FileCloser {
  std::FILE* f;
  ~FileCloser() {
    if (f) std::fclose(f);
  }
};

// Whether the output path names the source file itself: creating it would
// empty the source before it is read.
bool outputIsSource(const std::string& sourcePath, const std::string& outputPath);

// The value of an option that takes one (-i, -o, -t): the rest of the
// argument, or else the next argument (taken even when it begins with "-",
// pos then moves onto it); false when there is neither.
bool optionValue(const std::vector<std::string>& args, size_t& pos, const std::string& rest,
                 std::string& value);

// -d: "name=value" defines name with the body value, "name" with an empty
// body, through the ordinary definition operation.
void defineMacroOption(Compiler& c, std::string_view text);

// Arguments after the source are ignored; a note on standard error names
// them ("zelcc: arguments after the source file are ignored: ...").
void noteIgnoredArguments(const char* program, const std::vector<std::string>& args, size_t source);

// The dialect's headers as installed, searched after every -i directory
// (only a search that finds nothing else finds them there):
// <prefix>/share/zel/include beside the executable's <prefix>/bin, or, for
// the programs of a build tree, the tree's include/.  Nothing when neither
// is there.
std::string installedIncludeDir();
void addInstalledIncludeDir(Compiler& c);

// One handler for interrupt, termination, abort, illegal instruction,
// segmentation violation and the floating-point exception: it reports
// "Received signal %d. " (or "Floating point exception") as a fatal error
// of the run, removes the run's named output and ends the process with
// status 1.  removeSignals restores the defaults.
void installSignals(Compiler& c);
void removeSignals();

// Runs body(c) and returns its status; a fatal error (or memory running out
// inside a standard container, which ends the run as "Insufficient memory")
// gives the status the fatal error ended with.  Standard output is flushed
// and the signal handlers removed afterwards.
int runProgram(Compiler& c, int (*body)(Compiler&, int, const char* const*), int argc,
               const char* const* argv);
