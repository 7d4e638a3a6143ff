/*
 * Ties memory failures to fatalError and sees that the output file is closed, and deleted when a
 * run with a named output fails.
 */
#include "core/compiler.h"

#include <cstdio>
#include <filesystem>

#include "core/diag.h"

Compiler::Compiler() {
  arena.support = &mem;
  store.support = &mem;
  setFailureCallback(mem, [this](std::string_view msg) { fatalError(*this, msg); });
}

Compiler::~Compiler() {
  if (outputFile && !outputIsStdout) std::fclose(outputFile);
}

void discardOutput(Compiler& c) {
  if (!c.outputFile) return;
  if (c.outputIsStdout) {
    std::fflush(stdout);
    return;
  }
  std::fclose(c.outputFile);
  // Nulled so that the destructor does not close the same file again.
  c.outputFile = nullptr;
  if (c.opt.hasOutputName) removeOutputFile(c.opt.outputName);
}

void removeOutputFile(const std::string& path) {
  std::error_code ec;
  if (std::filesystem::is_regular_file(path, ec)) std::remove(path.c_str());
}
