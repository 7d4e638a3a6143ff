/*
 * Carries a command-line run from option values to exit status: it splits arguments, finds the
 * header directory, opens the source and turns fatal errors into a status. Results that later
 * steps need, such as the current file name, are left in the Compiler passed in. A signal handler
 * receives no such argument, so installSignals stores the Compiler's address in a file-wide
 * pointer, and the object must live until removeSignals clears it. runProgram removes the handlers
 * at its end but does not install them.
 */
#include "driver/program.h"

#include <csignal>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <new>
#include <unistd.h>

#include "core/compiler.h"
#include "core/diag.h"
#include "driver/driver.h"
#include "support/exepath.h"
#include "support/fileopen.h"
#include "lexer/lexer.h"
#include "support/fatal.h"

namespace {

// The signal handler can reach the run only through this pointer.
Compiler* gSignalRun = nullptr;

constexpr int kSignals[] = {SIGINT, SIGTERM, SIGABRT, SIGILL, SIGSEGV, SIGFPE};

void onSignal(int sig) {
  Compiler* c = gSignalRun;
  char msg[64];
  if (sig == SIGFPE) std::snprintf(msg, sizeof msg, "Floating point exception");
  else std::snprintf(msg, sizeof msg, "Received signal %d. ", sig);
  if (c) {
    std::string text = c->currentFileName + "(" + std::to_string(c->currentLine) + "): " + msg + "\n";
    ssize_t ignored = write(2, text.data(), text.size());
    (void)ignored;
    // Only a named file this run has open is removed; a signal before that leaves an earlier file
    // of the same name alone.
    if (c->outputFile && !c->outputIsStdout && c->opt.hasOutputName) {
#ifdef _WIN32
      close(fileno(c->outputFile));  // Windows removes no file that is open
#endif
      unlink(c->opt.outputName.c_str());
    }
  }
  // _exit skips exit handlers and stdio flushing, whose data the signal may have caught in
  // mid-update.
  _exit(1);
}

}  // namespace

void printBanner(const char* product, const char* version) {
  std::string v = version;
  // The parenthesis goes first so that a dot inside it is not taken for the last one: "1.2.3
  // (4.5)" becomes "1.2.3 " and then "1.2".
  if (size_t p = v.find('('); p != std::string::npos) v.resize(p);
  if (size_t p = v.rfind('.'); p != std::string::npos) v.resize(p);
  std::printf("%s %s\n", product, v.c_str());
}

void printOpenFailure(const std::string& path, const char* what, int err) {
  std::fprintf(stderr, "%s: %s\n", path.c_str(), what);
  if (err) std::fprintf(stderr, "%s\n", std::strerror(err));
}

std::FILE* openSourceFile(Compiler& c, std::string& path, const char* extension) {
  if (!hasExtension(path)) path += extension;
  c.currentFileName = path;
  int openError = 0;
  std::FILE* source = openInputFile(path.c_str(), "r", openError);
  if (!source) {
    std::fflush(stdout);
    printOpenFailure(path, "can't open", openError);
    return nullptr;
  }
  std::setvbuf(source, nullptr, _IOFBF, 10000);
  return source;
}

bool outputIsSource(const std::string& sourcePath, const std::string& outputPath) {
  // With ec, a path that does not exist yet gives false instead of an exception.
  std::error_code ec;
  return std::filesystem::equivalent(sourcePath, outputPath, ec);
}

bool optionValue(const std::vector<std::string>& args, size_t& pos, const std::string& rest,
                 std::string& value) {
  if (!rest.empty()) {
    value = rest;
    return true;
  }
  if (pos + 1 < args.size()) {
    // For "-o out" pos ends on "out", so the caller's loop steps past it; "-oout" leaves pos
    // alone.
    value = args[++pos];
    return true;
  }
  return false;
}

void defineMacroOption(Compiler& c, std::string_view text) {
  // Only the first "=" splits: "A=b=c" defines A as "b=c".
  size_t eq = text.find('=');
  if (eq == std::string_view::npos) defineMacro(c, text, "");
  else defineMacro(c, text.substr(0, eq), text.substr(eq + 1));
}

void noteIgnoredArguments(const char* program, const std::vector<std::string>& args, size_t source) {
  if (source + 1 >= args.size()) return;
  std::string words;
  for (size_t i = source + 1; i < args.size(); ++i) words += " " + args[i];
  std::fflush(stdout);
  std::fprintf(stderr, "%s: arguments after the source file are ignored:%s\n", program, words.c_str());
}

std::string installedIncludeDir() {
  namespace fs = std::filesystem;
  std::string exe = executablePath();
  if (exe.empty()) return std::string();
  std::error_code ec;
  fs::path bin = fs::path(exe).parent_path();
  fs::path installed = (bin / ZEL_INSTALLED_INCLUDE).lexically_normal();
  if (fs::is_directory(installed, ec)) return installed.string();
  // A build tree's programs (build/<preset>/bin) take the tree's headers.
  if (fs::equivalent(bin, ZEL_BUILD_BIN_DIR, ec) && fs::is_directory(ZEL_BUILD_INCLUDE_DIR, ec))
    return ZEL_BUILD_INCLUDE_DIR;
  return std::string();
}

void addInstalledIncludeDir(Compiler& c) {
  c.opt.installedIncludeDir = installedIncludeDir();
}

void installSignals(Compiler& c) {
  // Set before the handlers, so a signal arriving at once already finds the run.
  gSignalRun = &c;
  for (int sig : kSignals) std::signal(sig, onSignal);
}

void removeSignals() {
  for (int sig : kSignals) std::signal(sig, SIG_DFL);
  gSignalRun = nullptr;
}

int runProgram(Compiler& c, int (*body)(Compiler&, int, const char* const*), int argc,
               const char* const* argv) {
  int status;
  try {
    status = body(c, argc, argv);
  } catch (const FatalExit& e) {
    status = e.status;
  } catch (const std::bad_alloc&) {
    // Memory ran out inside a standard container: the same end as a pool
    // that cannot grow.
    try {
      // Needs its own try: an exception thrown inside one catch clause is not caught by its
      // sibling above.
      fatalError(c, "Insufficient memory");
    } catch (const FatalExit& e) {
      status = e.status;
    }
  }
  std::fflush(stdout);
  removeSignals();
  return status;
}
