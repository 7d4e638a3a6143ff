// Helpers shared by the expression sources (not part of the interface).
#pragma once
#include <cstdint>
#include <utility>

#include "driver/compiler.h"
#include "expr/expr.h"
#include "lexer/lexer.h"
#include "lexer/tokens.h"
#include "support/strfmt.h"
#include "types/symbols.h"
#include "types/types.h"

namespace exprint {

inline Type* tLong(Compiler& c) { return c.types.typeLong; }
inline Type* tULong(Compiler& c) { return c.types.typeULong; }
inline Type* tDouble(Compiler& c) { return c.types.typeDouble; }
inline Type* tError(Compiler& c) { return c.types.typeError; }

inline bool isErrorType(Compiler& c, const Type* t) {
  return t == c.types.typeError || (t && t->code == TY_ERROR);
}
inline uint16_t codeOf(const Type* t) { return t ? t->code : 0; }
inline bool isPtrCode(uint16_t code) { return code == TY_PTR || code == TY_FARPTR; }
inline bool isFunctionCode(uint16_t code) { return code == TY_FUNCTION || code == TY_BUILTIN_FN; }

// The binary node code of a builder's operator (token or node code).
inline uint32_t binaryCode(uint32_t op) { return tokenOf(op) | ND_BINARY; }
inline uint32_t unaryCode(uint32_t op) { return tokenOf(op) | ND_UNARY; }

// The symbol of an IDENT leaf, or null.
inline Symbol* identSymbol(const Node* n) {
  return (n && n->op == ND_IDENT && n->name) ? n->name->binding : nullptr;
}
inline const char* nodeSpelling(const Node* n) { return n->name->text; }

}  // namespace exprint

// True for the operators that binary folding computes.
bool foldsAsBinary(uint32_t op);
// The pointer type of a function named as a value (not called).
Type* functionValueTypeOf(Compiler& c, Symbol* s);
