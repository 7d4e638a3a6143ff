// Settings of one run, set from the command line and read by every subsystem.
#pragma once
#include <string>
#include <vector>

struct Options {
  bool preprocessOnly = false;      // -P
  bool echoSource = false;          // -p, -pp
  bool traceIncludes = false;       // -pi
  bool listTypedef = false;         // -a given
  std::string listTypedefName;      // -a<name>
  bool warnDefaultBuiltins = false; // -b
  bool compileOnly = false;         // -c
  bool debugInfo = false;           // -g
  bool noLineInstructions = true;   // -gl clears it
  std::vector<std::string> includeDirs;    // -i
  std::string installedIncludeDir;  // the installed headers, searched after -i
  std::vector<std::string> translateDirs;  // -t
  std::vector<std::string> undefineList;   // -u
  int verbose = 0;                  // -v
  bool includeEveryTime = false;    // -zi
  bool hasOutputName = false;
  std::string outputName;           // -o, or derived
  std::vector<std::string> linkerArgs;  // composed by the linker step
};
