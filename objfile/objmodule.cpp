// Placeholder until the object module writer lands.
#include "objfile/objmodule.h"

#include <cstdio>

#include "driver/compiler.h"
#include "driver/diag.h"

void objWriteHeaderPlaceholder(Compiler& c) {
  static const unsigned char zeros[112] = {};
  if (std::fwrite(zeros, 1, sizeof zeros, c.outputFile) != sizeof zeros)
    fatalError(c, "Error writing to output file.");
}
void objPrepareTables(Compiler&) {}
void objFinish(Compiler&) {}
