// Placeholder bodies until the parser and builders land.
#include "expr/expr.h"

#include "driver/compiler.h"

// Each function here ignores the compiler and gives a fixed result, null or 0, except that
// parseCall hands back its callee node and declareImplicitFunction has no effect.
Node* parseExpression(Compiler&) { return nullptr; }
Node* parseAssignment(Compiler&) { return nullptr; }
Node* parseConditional(Compiler&) { return nullptr; }
int32_t parseConstantExpression(Compiler&) { return 0; }
int32_t parseConstantAssignment(Compiler&) { return 0; }
int32_t charConstantValue(Compiler&, const char*) { return 0; }
int32_t stringLength(Compiler&, const char*) { return 0; }
Node* parseCall(Compiler&, Node* f) { return f; }
void declareImplicitFunction(Compiler&, Name*) {}
