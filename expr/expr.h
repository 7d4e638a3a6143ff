// Expression trees, checking, folding and calls.
#pragma once
#include <cstdint>

struct Compiler;

struct ExprState {};

// Parses a constant expression from the current token on and folds it to a
// 32-bit integer (used by #if, array sizes, bit-field widths, case labels and
// numeric pragma arguments).
int32_t parseConstantExpression(Compiler& c);
