/*
 * Runs one zelcc compilation, from the argument words to a finished module or a failure status.
 * runZelcc creates the Compiler and hands run to runProgram; run expands the arguments,
 * initialises the subsystems, parses the options, opens the source and calls compile. The
 * subsystems must be initialised before the options are parsed, because some options act on their
 * tables at once. The steps share their state through Compiler, chiefly opt, outputFile and
 * errorFlag. Ordinary errors let compile go on to the end and are then turned into status 1, while
 * fatal ones leave by an exception.
 */
#include "driver/driver.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>

#include "builtins/builtins.h"
#include "driver/args.h"
#include "driver/program.h"
#include "core/compiler.h"
#include "core/diag.h"
#include "lexer/lexer.h"
#include "objfile/debug.h"
#include "isa/format.h"
#include "objfile/objmodule.h"
#include "pragma/pragma.h"
#include "support/cli.h"
#include "support/fatal.h"
#include "support/fileopen.h"
#include "support/version.h"
#include "parse/parser.h"
#include "types/symbols.h"
#include "types/types.h"

namespace {

constexpr const char* kProduct = "Tessellarium Development Language Compiler";
constexpr const char* kVersion = zelversion::kText;

const char* const kUsage[] = {
    "\nusage: zelcc [-flags] file\n\n",
    "-b                Warn if using a builtin function that \n",
    "                  has not been declared\n",
    "-c                Compile only.  Do not invoke the linker\n",
    "-d<name>=<value>  Define a flag for the preprocessor\n",
    "-g                Provide information for debugger\n",
    "-p                Display preprocessed output\n",
    "-pi               Trace file includes\n",
    "-v                Verbose: show progress of compiler\n",
    "-ofile            Set name of output file\n",
    "-idir             Search this directory for included files\n\n",
    "-tdir             Search this directory for #pragma Translate resource\n\n",
};

// --help: every option (the usage text above is what a wrong command line
// gets).
const char kHelp[] =
    "usage: zelcc [options] file\n"
    "Compiles one ZEL source file (file.zc) into an object module (file.zo).\n"
    "Options come before the source; arguments after it are ignored.\n"
    "  -P              preprocess only: the token text to standard output, or to\n"
    "                  the -o file (standard output starts with the banner line)\n"
    "  -aNAME          after parsing, list the layout of the typedef NAME\n"
    "  -b              warn when a builtin function is used with its default\n"
    "                  declaration\n"
    "  -c              compile only: do not compose the linker step\n"
    "  -dNAME[=VALUE]  define a macro\n"
    "  -g, -gl         debug information; -gl also source line instructions\n"
    "  -iDIR, -i DIR   search DIR for included files (before the installed headers)\n"
    "  -oFILE, -o FILE name the output file\n"
    "  -p, -pi, -ppi   echo the source; trace included files; both\n"
    "  -rTEXT          process TEXT as a #pragma line\n"
    "  -tDIR, -t DIR   search DIR for translation resource files\n"
    "  -uNAME          undefine a predefined name\n"
    "  -v              verbose: the version and progress marks\n"
    "  -zi             include every file every time (no once-only inclusion)\n"
    "  -zb             list the builtin tables and stop\n"
    "  @FILE           the words of the response file FILE\n"
    "  -h, --help      this text\n"
    "  --version       the tool chain's version\n"
    "ZEL_COMP holds default arguments, read before the command line.\n";

// The status a run ends with after the usage text.
int usage() {
  for (const char* line : kUsage) std::fputs(line, stderr);
  return 1;
}

// Composes the linker's argument list; no program is started.
void linkerStep(Compiler& c, const std::string& sourcePath) {
  std::vector<std::string>& a = c.opt.linkerArgs;
  // Assignment replaces any earlier list. For src/prog.zc with -g the words are -zellink, -mn, -g
  // and src/prog; the result stays in opt.linkerArgs.
  a = {"-zellink", "-mn"};
  if (c.opt.debugInfo) a.push_back("-g");
  a.push_back(stripExtension(sourcePath));
}

// Next means the options are used up and the run goes on to the source. Usage ends with the usage
// text and status 1, Exit0 with status 0, and Fatal with the status stored in exitStatus, its
// message already printed. Help and Version are answered by run.
enum class OptionResult { Next, Usage, Exit0, Fatal, Help, Version };

// Parses the options in order; *pos is left on the source argument.
OptionResult parseOptions(Compiler& c, const std::vector<std::string>& args, size_t& pos,
                          int& exitStatus) {
  Options& o = c.opt;
  bool seenA = false;
  // The first word that does not start with '-' ends the options and is taken as the source. An
  // empty word ends them too, since index 0 of an empty std::string yields a NUL. A lone "-"
  // enters the loop with letter NUL and ends as an unknown switch.
  while (pos < args.size() && args[pos][0] == '-') {
    const std::string& arg = args[pos];
    std::string rest = arg.size() > 2 ? arg.substr(2) : std::string();
    char letter = arg.size() > 1 ? arg[1] : '\0';
    // Fetches the value of -i, -t and -o, which may be joined to the letter or stand as the next
    // word. When it returns false, -i and -t add nothing and parsing goes on, while -o ends the
    // run with the usage text.
    auto nextArg = [&](std::string& into) { return optionValue(args, pos, rest, into); };
    // Checked before the letter switch, which would otherwise see '-' as the letter of "--help"
    // and reject it.
    switch (standardOption(arg.c_str())) {
      case StandardOption::Help: return OptionResult::Help;
      case StandardOption::Version: return OptionResult::Version;
      case StandardOption::None: break;
    }
    // The choice rests on the second character alone. -P, -b, -c and -v ignore what follows it, so
    // "-vv" raises verbose once, not twice.
    switch (letter) {
      case 'P': o.preprocessOnly = true; break;
      case 'a':
        // Only one -a is accepted. The name may be empty, in which case the listing is still
        // requested, with an empty name.
        if (seenA) return OptionResult::Usage;
        seenA = true;
        o.listTypedef = true;
        o.listTypedefName = rest;
        break;
      case 'b': o.warnDefaultBuiltins = true; break;
      case 'c': o.compileOnly = true; break;
      case 'd': {
        if (rest.empty()) return OptionResult::Usage;
        // Takes effect immediately, so preprocessorInit must have run. -u, by contrast, only
        // collects names, which compile passes to beginTranslationUnit later, wherever -u stood
        // among the options.
        defineMacroOption(c, rest);
        break;
      }
      case 'g':
        o.debugInfo = true;
        // noLineInstructions starts out true, so plain -g leaves it set and only "-gl" clears it.
        if (arg.size() > 2 && arg[2] == 'l') o.noLineInstructions = false;
        break;
      case 'i': {
        std::string dir;
        if (nextArg(dir)) o.includeDirs.push_back(dir);
        break;
      }
      case 't': {
        std::string dir;
        if (nextArg(dir)) o.translateDirs.push_back(dir);
        break;
      }
      case 'o': {
        std::string file;
        if (!nextArg(file)) {
          std::fputs("-o requires a file name\n", stderr);
          return OptionResult::Usage;
        }
        o.outputName = file;
        o.hasOutputName = true;
        break;
      }
      case 'p':
        // "-p" alone echoes the source, "-pi" only traces includes, and "-ppi" does both: its rest
        // is "pi", where 'p' sets echoSource and 'i' sets traceIncludes. Other letters are
        // skipped.
        if (rest.empty()) o.echoSource = true;
        for (char ch : rest) {
          if (ch == 'i') o.traceIncludes = true;
          else if (ch == 'p') o.echoSource = true;
        }
        break;
      // Processed at once and in command-line order, before any source is open.
      case 'r': processPragmaText(c, rest); break;
      case 'u':
        if (rest.empty()) return OptionResult::Usage;
        o.undefineList.push_back(rest);
        break;
      case 'v': ++o.verbose; break;
      case 'z':
        // 'i' and 'b' are the two accepted letters after -z; anything else, a bare "-z" included,
        // falls through to the unknown switch message.
        if (arg.size() > 2 && arg[2] == 'i') {
          o.includeEveryTime = true;
          break;
        }
        if (arg.size() > 2 && arg[2] == 'b') {
          std::fflush(stdout);
          // Needs the tables set up by builtinsInit. Either outcome ends the run, so words after
          // -zb are never looked at.
          if (!listBuiltins(c)) {
            std::fputs("zelcc: the builtin tables are not built in\n", stderr);
            exitStatus = 1;
            return OptionResult::Fatal;
          }
          return OptionResult::Exit0;
        }
        std::fprintf(stderr, "unknown switch '%c'\n", 'z');
        return OptionResult::Usage;
      default:
        std::fprintf(stderr, "unknown switch '%c'\n", letter);
        return OptionResult::Usage;
    }
    ++pos;
  }
  return OptionResult::Next;
}

// Returns the exit status, 0 or 1. source stays owned by the caller; the output file is opened
// here and, unless it is standard output, closed here or given up through fatalError.
int compile(Compiler& c, std::FILE* source, const std::string& sourcePath) {
  Options& o = c.opt;
  // 1. The output.  Creating it would truncate the source when both name
  // the same file (-o prog.zc prog.zc): that run is refused.
  if (o.hasOutputName && outputIsSource(sourcePath, o.outputName)) {
    std::fprintf(stderr, "%s: can't create\nThe output file is the source file.\n", o.outputName.c_str());
    return 1;
  }
  if (o.preprocessOnly) {
    if (o.hasOutputName) {
      c.outputFile = std::fopen(o.outputName.c_str(), "w");
      if (!c.outputFile) {
        printOpenFailure(o.outputName, "can't create", errno);
        return 1;
      }
    } else {
      c.outputFile = stdout;
      // Marks the stream as not ours to close: the preprocess-only path flushes it and returns
      // before the fclose.
      c.outputIsStdout = true;
    }
  } else {
    if (!o.hasOutputName) {
      // The module lands beside the source: src/prog.zc gives src/prog.zo. From here on outputName
      // holds the name to remove if the run fails.
      o.outputName = stripExtension(sourcePath) + ".zo";
      o.hasOutputName = true;
    }
    // The header placeholder is written first, over whatever the first
    // bytes of an existing file hold.
    c.outputFile = openOutputKeeping(o.outputName.c_str(), kObjHeaderSize);
    if (!c.outputFile) {
      printOpenFailure(o.outputName, "can't create", errno);
      return 1;
    }
    // The module is written in many small pieces: fewer, larger writes.
    c.outputBuffer.resize(1 << 16);
    // setvbuf has to come before the first write on the stream, so it precedes the header
    // placeholder. The stream uses the vector's 65536 bytes directly, so outputBuffer must not be
    // resized or destroyed while the file is open.
    std::setvbuf(c.outputFile, c.outputBuffer.data(), _IOFBF, c.outputBuffer.size());
    objWriteHeaderPlaceholder(c);
  }
  if (!o.preprocessOnly) {
    // A large source makes many names: the name table is sized for them
    // from the start, taking a distinct name per 128 bytes as the most.
    std::error_code ec;
    // The error_code form does not throw. If the size cannot be read, the run goes on without the
    // hints, which serve only to size tables.
    std::uintmax_t bytes = std::filesystem::file_size(sourcePath, ec);
    if (!ec) {
      // A source of 1 MiB asks for 8192 names; one under 128 bytes asks for 0.
      lexerExpectNames(c, static_cast<size_t>(bytes / 128));
      bulkExpectSource(c.mem, bytes);
    }
  }
  lexerSetSource(c, source);
  // 2-4. Debug collection; predefined names, symbol table, undefines;
  // module tables.
  beginTranslationUnit(c, o.undefineList);
  // 5. Preprocess only.
  if (o.preprocessOnly) {
    preprocessOnlyLoop(c);
    std::fflush(c.outputFile);
    if (c.outputIsStdout) return 0;
    std::fclose(c.outputFile);
    // A null outputFile stands for no open file, so the closed stream is not used again.
    c.outputFile = nullptr;
    if (c.errorFlag) {
      removeOutputFile(o.outputName);
      return 1;
    }
    return 0;
  }
  // 6. The translation unit, then the -a listing.
  parseTranslationUnit(c);
  // Runs after the parse, since the typedef may be declared anywhere in the source.
  if (o.listTypedef) listTypedef(c, o.listTypedefName);
  // 7. Finish the module.
  objFinish(c);
  if (c.outputFile) {
    // ferror catches a write that failed earlier, fflush one that fails now. With a buffer this
    // large, a full disk may not show until this point.
    bool bad = std::fflush(c.outputFile) != 0 || std::ferror(c.outputFile);
    // Raised while outputFile is still open, so that discardOutput can both close and remove it.
    if (bad) fatalError(c, "Error writing to output file.");
    std::fclose(c.outputFile);
    c.outputFile = nullptr;
  }
  // 8. Errors remove the module.
  if (c.errorFlag) {
    // Reported errors do not stop the parse, so the module has been written by now. It is closed
    // first and then removed, which leaves no object file from a failed compilation.
    removeOutputFile(o.outputName);
    return 1;
  }
  // 9. The linker step.
  if (!o.compileOnly) linkerStep(c, sourcePath);
  return 0;
}

// Everything before compile leaves the output file untouched, so the early returns have nothing to
// remove.
int run(Compiler& c, int argc, const char* const* argv) {
  ArgExpansion ex;
  try {
    ex = expandArguments("ZEL_COMP", argc, argv);
  } catch (const std::bad_alloc&) {
    std::fputs("Insufficient memory for processing arguments.\n", stderr);
    return 1;
  }
  if (ex.failed) return 1;
  printBanner(kProduct, kVersion);
  lexerInit(c);
  preprocessorInit(c);
  loadMultiByteConfig(c);
  typesInit(c);
  builtinsInit(c);

  // Word 0 is the program name.
  size_t pos = 1;
  int status = 0;
  switch (parseOptions(c, ex.args, pos, status)) {
    // The banner goes to standard output and the usage text to standard error; the flush keeps
    // them in that order on a shared terminal.
    case OptionResult::Usage: std::fflush(stdout); return usage();
    case OptionResult::Exit0: std::fflush(stdout); return 0;
    case OptionResult::Fatal: return status;
    case OptionResult::Help: return answerStandardOption(StandardOption::Help, "zelcc", kHelp);
    case OptionResult::Version: return answerStandardOption(StandardOption::Version, "zelcc", kHelp);
    case OptionResult::Next: break;
  }
  // Only options were given, with no source word after them.
  if (pos >= ex.args.size()) {
    std::fflush(stdout);
    return usage();
  }
  noteIgnoredArguments("zelcc", ex.args, pos);
  // Called after the options, so the -i directories are already known; the installed one is
  // searched after them.
  addInstalledIncludeDir(c);
  if (c.opt.verbose) std::printf("%s\n", kVersion);

  std::string sourcePath = ex.args[pos];
  std::FILE* source = openSourceFile(c, sourcePath, ".zc");
  if (!source) return 1;
  // Holds the source from here on, so it is released when compile returns and also when a fatal
  // error unwinds through this function.
  FileCloser closer{source};

  installSignals(c);
  return compile(c, source, sourcePath);
}

}  // namespace

// A dot counts only in the last path component: "a.b/prog" has its dot at 1 and its separator at
// 3, so the result is false. A leading dot does count, so ".zc" is all extension.
bool hasExtension(const std::string& path) {
  size_t sep = path.find_last_of("/:\\");
  size_t dot = path.rfind('.');
  return dot != std::string::npos && (sep == std::string::npos || dot > sep);
}

// Removes the last extension only: "src/a.b.zc" becomes "src/a.b", and a path without one comes
// back unchanged.
std::string stripExtension(const std::string& path) {
  if (!hasExtension(path)) return path;
  return path.substr(0, path.rfind('.'));
}

// Each call builds a fresh Compiler, so a process can call this repeatedly without options, counts
// or tables held there carrying over.
int runZelcc(int argc, const char* const* argv) {
  Compiler c;
  return runProgram(c, run, argc, argv);
}
