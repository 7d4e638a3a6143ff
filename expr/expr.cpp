// Placeholder until the expression parser lands.
#include "expr/expr.h"

#include "driver/compiler.h"

int32_t parseConstantExpression(Compiler&) { return 0; }
