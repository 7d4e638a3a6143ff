// The per-run context, the aggregate of every subsystem's state: it
// includes the subsystems' state headers (which forward-declare Compiler
// and include nothing of it), and the subsystems' sources include it.
// Everything a compilation keeps for its whole life lives here and is
// passed by reference, so one process can run many compilations one after
// another.
#pragma once
#include <cstdio>
#include <string>
#include <vector>

#include "builtins/builtins.h"
#include "classext/classext.h"
#include "codegen/codegen.h"
#include "core/diag.h"
#include "core/observer.h"
#include "core/options.h"
#include "expr/expr.h"
#include "lexer/lexer.h"
#include "objfile/debug.h"
#include "objfile/objmodule.h"
#include "parse/parser.h"
#include "pragma/pragma.h"
#include "resource/resource.h"
#include "structgen/structgen.h"
#include "support/pool.h"
#include "types/symbols.h"
#include "types/types.h"

enum class Program { Zelcc, Structgen };

struct Compiler {
  Program program = Program::Zelcc;

  // Memory: the failure callback and the two text stores.  Pools belong to
  // the subsystem whose records they hold.
  Support mem;
  TextArena arena;
  TextStore store;

  Options opt;
  DiagState diag;

  // Run state read by every subsystem.
  std::string currentFileName;
  int currentLine = 1;
  bool errorFlag = false;
  int markCount = 0;
  std::FILE* outputFile = nullptr;  // stdout for -P without -o
  std::vector<char> outputBuffer;   // stdio buffer of the module file (outlives it)
  bool outputIsStdout = false;

  LexerState lex;
  TypeState types;
  SymbolTable syms;
  DeclState decl;
  ExprState expr;
  CodeGen cg;
  ObjModule obj;
  DebugInfo dbg;
  Builtins blt;
  PragmaState prag;
  ClassExt cls;
  ResourceManager rsrc;
  StructGen sg;  // structgen only
  FrontEndObserver* observer = nullptr;  // installed before a run starts (the language server)

  Compiler();
  ~Compiler();
  Compiler(const Compiler&) = delete;
  Compiler& operator=(const Compiler&) = delete;
};

// Closes and removes a named output file that is being written (used on
// every failing end of a run).  Standard output is never removed.
void discardOutput(Compiler& c);
// Removes the named output of a failed run; only a regular file is removed,
// so an output named after a device (/dev/null) is left in place.
void removeOutputFile(const std::string& path);
