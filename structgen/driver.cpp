// structgen's command line, start-up, top-level loop and end of run.
//
// The source may hold, besides preprocessor lines and pragmas, only typedef
// declarations (read by the compiler's declaration parser) and three
// generator statements, recognised by their text where a declaration would
// start:
//
//   publishStructures ( tag [, tag]... ) ;   enter the tags' types into
//   publishUnions ( tag [, tag]... ) ;       the type descriptions
//   createDataDef ( tag , constant ) ;       write a data definition now
//
// The output is resource-source text: a prologue that includes the two
// headers defining the record types, the data definitions as their
// statements are read, and the type descriptions at the end.
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <new>
#include <string>

#include "core/compiler.h"
#include "core/diag.h"
#include "driver/args.h"
#include "driver/driver.h"
#include "driver/program.h"
#include "lexer/lexer.h"
#include "parse/parser.h"
#include "structgen/internal.h"
#include "structgen/structgen.h"
#include "support/cli.h"
#include "support/fatal.h"
#include "support/fileopen.h"
#include "support/version.h"
#include "types/symbols.h"
#include "types/types.h"

namespace {

constexpr const char* kProduct = "Tessellarium Type Resource File Generator";
constexpr const char* kVersion = zelversion::kText;

const char* const kUsage[] = {
    "\nusage: structgen [-flags] file\n\n",
    "-d<name>=<value>  Define a flag for the preprocessor\n",
    "-p                Display preprocessed output\n",
    "-pi               Trace #include statements.\n",
    "-v                Verbose: show progress of resource generator\n",
    "-ofile            Set name of output file\n",
    "-idir             Search this directory for included files\n\n",
};

// --help: every option (a wrong command line gets the usage text above).
const char kHelp[] =
    "usage: structgen [options] file\n"
    "Reads a header of type declarations (file.zt) and writes resource-source\n"
    "text (file.r): type descriptions and data definitions of its structures.\n"
    "Options come before the source; arguments after it are ignored.\n"
    "  -dNAME[=VALUE]  define a macro\n"
    "  -iDIR, -i DIR   search DIR for included files (before the installed headers)\n"
    "  -oFILE, -o FILE name the output file\n"
    "  -p, -pi         echo the preprocessed text and trace included files;\n"
    "                  only trace them\n"
    "  -v              verbose: the version and progress marks\n"
    "  -zi             include every file every time (no once-only inclusion)\n"
    "  -n              accepted and ignored\n"
    "  @FILE           the words of the response file FILE\n"
    "  -h, --help      this text\n"
    "  --version       the tool chain's version\n"
    "ZEL_COMP holds default arguments, read before the command line.\n";

int usage() {
  std::fflush(stdout);
  for (const char* line : kUsage) std::fputs(line, stderr);
  return 1;
}

int tok(const Compiler& c) { return c.lex.tokenCode; }
void advance(Compiler& c) { nextToken(c); }

// ---- command line -----------------------------------------------------------

// Reads the options in order; pos is left on the source argument.  False
// when the usage text is to be printed; `asked` is set for --help and
// --version, which end the reading.
bool parseOptions(Compiler& c, const std::vector<std::string>& args, size_t& pos, StandardOption& asked) {
  Options& o = c.opt;
  for (; pos < args.size() && args[pos][0] == '-'; ++pos) {
    const std::string& arg = args[pos];
    asked = standardOption(arg.c_str());
    if (asked != StandardOption::None) return true;
    char letter = arg.size() > 1 ? arg[1] : '\0';
    std::string rest = arg.size() > 2 ? arg.substr(2) : std::string();
    switch (letter) {
      case 'd':
        if (rest.empty()) return false;
        defineMacroOption(c, rest);
        break;
      case 'i': {
        std::string dir;
        if (optionValue(args, pos, rest, dir)) o.includeDirs.push_back(dir);
        break;
      }
      case 'o':
        if (!optionValue(args, pos, rest, o.outputName)) {
          std::fputs("-o requires a file name\n", stderr);
          return false;
        }
        o.hasOutputName = true;
        break;
      case 'p':
        // -p echoes the preprocessed text and traces includes; each further
        // "i" asks for the trace, each "p" for both.
        if (rest.empty()) o.echoSource = o.traceIncludes = true;
        for (char ch : rest) {
          if (ch == 'i') o.traceIncludes = true;
          else if (ch == 'p') o.echoSource = o.traceIncludes = true;
        }
        break;
      case 'v': ++o.verbose; break;
      case 'z':
        if (arg.size() > 2 && arg[2] == 'i') {
          o.includeEveryTime = true;
          break;
        }
        std::fprintf(stderr, "unknown switch '%c'\n", 'z');
        return false;
      case 'n': break;
      default:
        std::fprintf(stderr, "unknown switch '%c'\n", letter);
        return false;
    }
  }
  return true;
}

// ---- the generator statements ---------------------------------------------

bool atWord(const Compiler& c, const char* word) {
  return tok(c) == TK_IDENT && c.lex.tokenName && std::strcmp(c.lex.tokenName->text, word) == 0;
}

// Skips to a ')' or ';' (left current) or the end of input.
void skipToCloseOrSemicolon(Compiler& c) {
  while (tok(c) != TK_RPAREN && tok(c) != TK_SEMI && tok(c) != TK_EOF) advance(c);
}

// ( tag [, tag]... ) ;  after publishStructures or publishUnions.
void parsePublishList(Compiler& c) {
  expectToken(c, TK_LPAREN);
  while (tok(c) == TK_IDENT) {
    Type* t = c.lex.tokenName->tagType;
    if (!t) {
      reportError(c, "Expected a structure or union identifier.");
      skipToCloseOrSemicolon(c);
      break;
    }
    addType(c, t);
    advance(c);
    if (tok(c) != TK_COMMA) break;
    advance(c);
  }
  expectToken(c, TK_RPAREN);
  expectToken(c, TK_SEMI);
}

// Ends the run after a data definition that could not be generated: the
// output is removed.
[[noreturn]] void endWithFailedDataDef(Compiler& c) {
  discardOutput(c);
  throw FatalExit{kDataDefFailureStatus};
}

// ( tag , constant ) ;  after createDataDef.  The constant's text, as the
// lexer collected it (after macro expansion), names the block.
void parseDataDef(Compiler& c) {
  expectToken(c, TK_LPAREN);
  if (tok(c) == TK_IDENT) {
    Type* t = c.lex.tokenName->tagType;
    if (!t) {
      // The statement ends here; the ')' or ';' is the top level's.
      reportError(c, "Expected a structure identifier.");
      skipToCloseOrSemicolon(c);
      return;
    }
    advance(c);
    expectToken(c, TK_COMMA);
    if (!isIntegerConstToken(tok(c)) && tok(c) != TK_CHARCONST) {
      reportError(c, "Expected constant expression.");
      skipToCloseOrSemicolon(c);
      return;
    }
    std::string name = c.lex.tokenName->text;
    if (writeDataDef(c, t, name) != 0) endWithFailedDataDef(c);
    advance(c);
  }
  expectToken(c, TK_RPAREN);
  expectToken(c, TK_SEMI);
}

// ---- typedef declarations -------------------------------------------------

bool isFunctionType(const Type* t) { return t && t->code == TY_FUNCTION; }

// A declaration read with the compiler's machinery; every declarator is
// declared as a typedef name, whatever storage class was written.
void parseTypedefDeclaration(Compiler& c) {
  DeclarationHead head = parseDeclarationHead(c);
  if (tok(c) != TK_SEMI) {
    Declarator d = parseDeclarator(c, DECL_FILE, false, false);
    if (isFunctionType(d.type) && head.storageClass != SC_TYPEDEF) {
      // A prototype is dropped; of a definition only its first token is
      // skipped, and reading goes on inside the body.
      if (tok(c) != TK_COMMA && tok(c) != TK_SEMI) reportWarning(c, "function definitions ignored", c.currentLine);
      advance(c);
      return;
    }
    if (head.storageClass != SC_TYPEDEF) reportError(c, "Data declarations must be typedefs.");
    for (;;) {
      Type* t = completeDeclarator(c, d, head.base);
      if (isFunctionType(t)) {
        reportError(c, "Functions not supported");
      } else if (d.name) {
        d.storageClass = SC_TYPEDEF;
        declareSymbol(c, d, SYM_TYPEDEF);
      }
      if (tok(c) != TK_COMMA) break;
      advance(c);
      d = parseDeclarator(c, DECL_FILE, false, false);
    }
  } else if (head.storageClass != SC_TYPEDEF) {
    reportError(c, "Data declarations must be typedefs.");
  }
  if (expectToken(c, TK_SEMI) != 0) skipPastSemicolon(c);
}

}  // namespace

void readStructgenSource(Compiler& c) {
  StructGen& g = c.sg;
  advance(c);
  while (tok(c) != TK_EOF) {
    if (c.opt.verbose) progressMark(c);
    c.diag.unitErrorLevel = 0;
    if (atWord(c, "publishStructures") || atWord(c, "publishUnions")) {
      advance(c);
      parsePublishList(c);
      ++g.publishCount;
    } else if (atWord(c, "createDataDef")) {
      if (!g.dataPropsPrologue) {
        writeText(c, "#pragma pushDataProps\n#pragma packedLittleEndianData\n");
        g.dataPropsPrologue = true;
      }
      advance(c);
      parseDataDef(c);
    } else {
      parseTypedefDeclaration(c);
    }
  }
}

namespace {

// ---- the run ----------------------------------------------------------------

int failedRun(Compiler& c) {
  discardOutput(c);
  return 1;
}

int generate(Compiler& c) {
  readStructgenSource(c);
  StructGen& g = c.sg;
  if (g.dataPropsPrologue) writeText(c, "#pragma popDataProps\n");
  // Errors fail the run when it publishes structures: their descriptions
  // would describe what the errors left out.  A source without a publish
  // statement keeps its output (the data definitions written as their
  // statements were read) and ends with 0.
  if (g.publishCount) {
    if (c.errorFlag) return failedRun(c);
    writeTypeDescriptions(c);
    if (c.errorFlag) return failedRun(c);
  }
  if (std::fflush(c.outputFile) != 0 || std::ferror(c.outputFile)) fatalError(c, "Error writing to output file.");
  std::fclose(c.outputFile);
  c.outputFile = nullptr;
  return 0;
}

int createOutputFailure(const std::string& path, const char* reason) {
  std::fprintf(stderr, "Unable to create output file %s outname.\n", path.c_str());
  if (reason) std::fprintf(stderr, "%s\n", reason);
  return 1;
}

}  // namespace

void useStructgenRules(Compiler& c) {
  c.program = Program::Structgen;
  c.decl.membersDefined = addMemberList;
}

namespace {

int run(Compiler& c, int argc, const char* const* argv) {
  useStructgenRules(c);
  printBanner(kProduct, kVersion);
  ArgExpansion ex;
  try {
    ex = expandArguments("ZEL_COMP", argc, argv);
  } catch (const std::bad_alloc&) {
    std::fputs("Insufficient memory for processing arguments.\n", stderr);
    return 1;
  }
  if (ex.failed) return 1;
  lexerInit(c);
  preprocessorInit(c);
  typesInit(c);

  size_t pos = 1;
  StandardOption asked = StandardOption::None;
  if (!parseOptions(c, ex.args, pos, asked)) return usage();
  if (asked != StandardOption::None) return answerStandardOption(asked, "structgen", kHelp);
  if (pos >= ex.args.size()) return usage();
  noteIgnoredArguments("structgen", ex.args, pos);
  addInstalledIncludeDir(c);
  Options& o = c.opt;
  if (o.verbose) std::printf("%s\n", kVersion);

  std::string sourcePath = ex.args[pos];
  std::FILE* source = openSourceFile(c, sourcePath, ".zt");
  if (!source) return 1;
  FileCloser closer{source};

  installSignals(c);
  defineMacro(c, "type_resource_generator", "(1)");
  defineMacro(c, "zel", "(1)");

  createDescriptionLists(c);
  if (!o.hasOutputName) {
    o.outputName = stripExtension(sourcePath) + ".r";
    o.hasOutputName = true;
  }
  std::fflush(stdout);
  // Creating the output would empty the source before it is read.
  if (outputIsSource(sourcePath, o.outputName))
    return createOutputFailure(o.outputName, "The output file is the source file.");
  c.outputFile = std::fopen(o.outputName.c_str(), "w");
  if (!c.outputFile) {
    int err = errno;
    return createOutputFailure(o.outputName, err ? std::strerror(err) : nullptr);
  }
  writeText(c, "#include \"datadef.h\"\n#include \"cexprrsc.h\"\n\n\n");

  lexerSetSource(c, source);
  c.errorFlag = false;
  c.currentLine = 1;
  symbolsInit(c);
  definePredefinedNames(c);
  return generate(c);
}

}  // namespace

int runStructgen(int argc, const char* const* argv) {
  Compiler c;
  return runProgram(c, run, argc, argv);
}
