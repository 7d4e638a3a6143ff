// Expression code emission: the value, effect, condition and store walkers.
#include "codegen/codegen.h"
#include "driver/compiler.h"
#include "driver/diag.h"

// NEEDS(EXPR): Node; NEEDS(TYPES): Type, Symbol.  Bodies follow once published.
uint32_t argDescriptorCode(const Type*) { return 2; }
void emitValue(Compiler&, Node*) {}
void emitEffect(Compiler&, Node*) {}
void emitCondition(Compiler&, Node*, int, Label) {}
void emitStore(Compiler&, Node*) {}
bool emitAddress(Compiler&, Node*, int32_t) { return false; }
void emitCall(Compiler&, Node*, bool) {}
void pushConstant(Compiler&, int32_t, int) {}
