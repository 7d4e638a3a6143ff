// Loading object modules into a Vm.
#pragma once
#include <string>
#include <vector>

#include "tools/zelrun/vm.h"

namespace zelrun {

struct LoadInput {
  std::string path;
  std::vector<uint8_t> bytes;
};

// Reads the whole of a module file; a directory is refused.  On failure
// returns false with the reason in `why`.
bool readInputFile(const std::string& path, std::vector<uint8_t>& out, std::string& why);

// Lays out the address space and loads the modules; sets vm.entry to main's
// function index.  On failure returns false with a message that starts with
// the module's path.
bool loadModules(Vm& vm, const std::vector<LoadInput>& inputs, std::string& error);

// Readies a run: loads the modules, sets the program's argv (args), lays out
// the heap, binds the builtins and the loaded stubs, and starts the C library.
// On a load failure returns false with loadModules' message.
bool prepareRun(Vm& vm, const std::vector<LoadInput>& inputs, std::vector<std::string> args, std::string& error);

// Loads and runs a program; args are its argv.  Returns the exit status.
int runProgram(const std::vector<LoadInput>& inputs, const RunOptions& opt, const std::vector<std::string>& args);

// Runs a whole program: the command line of zelrun.  Returns the exit status.
int runZelrun(int argc, char** argv);

}  // namespace zelrun
