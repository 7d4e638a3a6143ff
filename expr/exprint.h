// Helpers shared by the expression sources (not part of the interface).
#pragma once
#include <cstdint>
#include <utility>

#include "core/compiler.h"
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
  // typeError is the shared record of code TY_ERROR: the code decides.
  (void)c;
  return t && t->code == TY_ERROR;
}
inline uint16_t codeOf(const Type* t) { return t ? t->code : 0; }
inline bool isPtrCode(uint16_t code) { return code == TY_PTR || code == TY_FARPTR; }
inline bool isFunctionCode(uint16_t code) { return code == TY_FUNCTION || code == TY_BUILTIN_FN; }

// Code-only forms of the type predicates, for the builders' hot paths.
inline bool isAggregateCode(uint16_t code) {
  return code == TY_STRUCT || code == TY_UNION || code == TY_CLASS;
}
inline bool isBitFieldCode(uint16_t code) {
  return code == TY_USHORT_BITFIELD || code == TY_UINT_BITFIELD;
}
// Codes that promotion leaves alone.
inline bool isPromotedCode(uint16_t code) {
  switch (code) {
    case TY_CHAR: case TY_SHORT: case TY_UCHAR: case TY_USHORT:
    case TY_USHORT_BITFIELD: case TY_UINT_BITFIELD: case TY_FLOAT:
      return false;
    default:
      return true;
  }
}
// Scalar codes whose conversion to the very same type record changes
// nothing (no bit field, pointer or error involved).
inline bool isPlainScalarCode(uint16_t code) {
  switch (code) {
    case TY_CHAR: case TY_SHORT: case TY_LONG: case TY_FLOAT: case TY_DOUBLE:
    case TY_UCHAR: case TY_USHORT: case TY_ULONG:
      return true;
    default:
      return false;
  }
}

// checkOperandKind for the kinds it reports on; other types cost no call.
inline void checkOperandKindOf(Compiler& c, Type* type) {
  if (!type) return;
  switch (type->code) {
    case TY_FUNCTION: case TY_BUILTIN_FN: case TY_PTR: case TY_FARPTR: case TY_STRUCT: case TY_UNION:
      checkOperandKind(c, type);
      break;
    default:
      break;
  }
}

// convert and promote with the do-nothing case decided inline.
inline Node* convertValue(Compiler& c, Node* node, Type* target, bool isExplicit) {
  if (node && node->type == target && target && isPlainScalarCode(target->code)) return node;
  return convert(c, node, target, isExplicit);
}
inline Node* promoteValue(Compiler& c, Node* node) {
  if (node && node->type && isPromotedCode(node->type->code)) return node;
  return promote(c, node);
}

// evaluate with a NUMBER (the common case) returned inline.
inline Node* evaluateValue(Compiler& c, Node* node) {
  if (node && node->op == ND_NUMBER && !isErrorType(c, node->type)) return node;
  return evaluate(c, node);
}

// The binary node code of a builder's operator (token or node code).
inline uint32_t binaryCode(uint32_t op) { return tokenOf(op) | ND_BINARY; }
inline uint32_t unaryCode(uint32_t op) { return tokenOf(op) | ND_UNARY; }

// The symbol of an IDENT leaf, or null.
inline Symbol* identSymbol(const Node* n) {
  return (n && n->op == ND_IDENT && n->name) ? n->name->binding : nullptr;
}
inline const char* nodeSpelling(const Node* n) { return n->name->text; }

// A cleared node.  A free slot means the pool exists and holds Node records:
// the slot is taken and cleared in line; creating the pool and refilling it
// are the out-of-line part.
Node* newNodeRefill(Compiler& c);
// The record of the first free slot, not cleared (the pool has one).
[[gnu::always_inline]] inline Node* takeNodeSlot(Pool& pool) {
  // Nodes are freed, so the pool was made with owner links: the slot's link
  // word is set to its owner without asking (takeSlot's test of `linked`).
  char* slot = static_cast<char*>(pool.freeList);
  std::memcpy(&pool.freeList, slot, pool_detail::kLink);
  Pool* owner = &pool;
  std::memcpy(slot, &owner, pool_detail::kLink);
  return reinterpret_cast<Node*>(slot + pool_detail::kLink);
}
[[gnu::always_inline]] inline Node* newNode(Compiler& c) {
  Pool& pool = c.expr.nodePool;
  if (!pool.freeList) [[unlikely]] return newNodeRefill(c);
  Node* n = takeNodeSlot(pool);
  std::memset(static_cast<void*>(n), 0, sizeof(Node));
  return n;
}
// copyTree of a leaf, in line: every byte is copied over.
[[gnu::always_inline]] inline Node* leafCopy(Compiler& c, const Node* leaf) {
  Pool& pool = c.expr.nodePool;
  if (!pool.freeList) [[unlikely]] return copyTree(c, leaf);
  Node* n = takeNodeSlot(pool);
  *n = *leaf;
  return n;
}

// makeLeaf and makeIntegerConstant in line, for the parser's leaves.  The
// fields are filled by the same code when the pool has to be refilled; that
// path is a call of its own, so that no field's value has to be kept across
// a call in the callers.
[[gnu::always_inline]] inline Node* fillLeaf(Node* n, uint32_t code, Name* name, Type* type) {
  n->op = code;
  n->name = name;
  n->type = type;
  return n;
}
[[gnu::always_inline]] inline Node* fillInteger(Node* n, int32_t value, Type* type) {
  n->op = ND_NUMBER;
  n->type = type;
  n->valueCode = type->code;
  setNodeLong(n, value);
  return n;
}
Node* leafNodeRefill(Compiler& c, uint32_t code, Name* name, Type* type);
Node* integerNodeRefill(Compiler& c, int32_t value, Type* type);

[[gnu::always_inline]] inline Node* leafNode(Compiler& c, uint32_t code, Name* name, Type* type) {
  if (!c.expr.nodePool.freeList) [[unlikely]] return leafNodeRefill(c, code, name, type);
  return fillLeaf(newNode(c), code, name, type);
}
[[gnu::always_inline]] inline Node* integerNode(Compiler& c, int32_t value, Type* type) {
  if (!c.expr.nodePool.freeList) [[unlikely]] return integerNodeRefill(c, value, type);
  return fillInteger(newNode(c), value, type);
}

// makeUnary in line.
[[gnu::always_inline]] inline Node* unaryNode(Compiler& c, uint32_t code, Node* operand, Type* type, bool far) {
  Node* n = newNode(c);
  n->op = code;
  n->left = operand;
  n->type = type;
  n->farAccess = far ? 1 : 0;
  return n;
}

// makeBinary for a left operand that is not a constant leaf (so nothing can
// fold), in line.
[[gnu::always_inline]] inline Node* binaryNode(Compiler& c, uint32_t code, Node* left, Node* right, Type* type) {
  Node* n = newNode(c);
  n->op = code;
  n->left = left;
  n->right = right;
  n->type = type;
  n->farAccess = left->farAccess;
  return n;
}

// buildIndirection for a pointer value that is not an address taken with
// & (the common case), in line.
[[gnu::always_inline]] inline Node* indirection(Compiler& c, Node* node) {
  Type* t = node ? node->type : nullptr;
  if (t && isPtrCode(t->code) && node->op != ND_ADDR) [[likely]]
    return unaryNode(c, ND_DEREF, node, t->ref, t->code == TY_FARPTR);
  return buildIndirection(c, node);
}

}  // namespace exprint

// True for the operators that binary folding computes.
bool foldsAsBinary(uint32_t op);
// The pointer type of a function named as a value (not called).
Type* functionValueTypeOf(Compiler& c, Symbol* s);
