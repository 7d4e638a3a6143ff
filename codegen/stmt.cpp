// The statement compiler and the framing of function definitions.
#include "codegen/codegen.h"
#include "driver/compiler.h"
#include "driver/diag.h"

// Code begins after room left for a header: with start at 0, pos becomes kFunctionHeaderSize. The
// labels, break and continue stacks, switches and cases are emptied so that nothing from an
// earlier function carries over into fn.
void beginFunction(Compiler& c, Symbol* fn) {
  CodeGen& g = c.cg;
  resetLabels(c);
  g.start = 0;
  g.pos = g.start + kFunctionHeaderSize;
  g.lastOp = 0;
  g.function = fn;
  g.breakLabel = g.continueLabel = 0;
  g.breakStack.clear();
  g.continueStack.clear();
  g.namedLabels.clear();
  g.switches.clear();
  g.cases.clear();
}
void compileFunctionBody(Compiler& c, void* debugScope) {
  emitLineInfo(c, true);
  compileBlock(c, debugScope);
  endFunction(c);
}
void compileBlock(Compiler&, void*) {}
void compileStatement(Compiler&) {}
void endFunction(Compiler&) {}
