// Expression tree nodes.
//
// Every expression is parsed into a tree of these nodes; the code generator
// walks a finished tree and frees it.  A node code is an arity class in bits
// 12-13 plus a token code (or one of the internal codes 95, 97, 109, 110) in
// the low 12 bits, so walkers decide from the class alone which operands to
// visit:
//
//   class 0x0000 leaf     name (IDENT, STRINGCONST, CHARCONST, FLOATCONST,
//                         ERROR) or valueCode/value (NUMBER)
//   class 0x1000 unary    left
//   class 0x2000 binary   left, right
//
// Nodes are trivial records taken from c.expr.nodePool (blocks of 20).
#pragma once
#include <cstdint>
#include <cstring>

#include "support/pool.h"

struct Compiler;
struct Name;
struct Type;

// Arity classes.
constexpr uint32_t ND_LEAF = 0x0000;
constexpr uint32_t ND_UNARY = 0x1000;
constexpr uint32_t ND_BINARY = 0x2000;
constexpr uint32_t ND_CLASS_MASK = 0x3000;
constexpr uint32_t ND_TOKEN_MASK = 0x0FFF;

inline uint32_t arityClass(uint32_t op) { return op & ND_CLASS_MASK; }
inline uint32_t tokenOf(uint32_t op) { return op & ND_TOKEN_MASK; }

// Leaves.
constexpr uint32_t ND_ERROR = 78;        // after "expected expression."; typeError
constexpr uint32_t ND_IDENT = 79;        // name = the Name, binding = Symbol
constexpr uint32_t ND_STRINGCONST = 80;  // name = the Name of the spelling
constexpr uint32_t ND_CHARCONST = 81;    // name = the Name of the spelling
constexpr uint32_t ND_SHORTCONST = 82;   // never made, counts as a constant leaf
constexpr uint32_t ND_LONGCONST = 83;    // integer literal token (no suffix)
constexpr uint32_t ND_NUMBER = 84;       // valueCode + value
constexpr uint32_t ND_FLOATCONST = 86;   // name = the Name of the spelling
constexpr uint32_t ND_LONGCONST_L = 100;
constexpr uint32_t ND_LONGCONST_U = 101;
constexpr uint32_t ND_LONGCONST_UL = 102;

// Unary nodes (operand in left).
constexpr uint32_t ND_DEREF = 0x1028;    // *  (farAccess 1 through a far pointer)
constexpr uint32_t ND_ADDR = 0x1032;     // &
constexpr uint32_t ND_NEG = 0x102A;      // -
constexpr uint32_t ND_COMPL = 0x1036;    // ~
constexpr uint32_t ND_NOT = 0x1041;      // !  (typeLong)
constexpr uint32_t ND_MEMBER = 0x1047;   // .  offset = byte offset of the member
constexpr uint32_t ND_CNVTYPE = 0x1057;  // value conversion of left to type
constexpr uint32_t ND_RETYPE = 0x105F;   // left reinterpreted as type, no code
constexpr uint32_t ND_INCR = 0x1061;     // in-place post-increment, offset = step
constexpr uint32_t ND_SEND = 0x106D;     // message send
constexpr uint32_t ND_SEND_SUPER = 0x106E;

// Binary nodes.
constexpr uint32_t ND_MUL = 0x2028;
constexpr uint32_t ND_ADD = 0x2029;
constexpr uint32_t ND_SUB = 0x202A;
constexpr uint32_t ND_DIV = 0x202B;
constexpr uint32_t ND_CALL = 0x202C;     // left = callee, right = arguments or null
constexpr uint32_t ND_ARGS = 0x202E;     // argument pair ((a1 ; a2) ; a3); no type
constexpr uint32_t ND_COLON = 0x202F;    // branches of ?: (left true, right false)
constexpr uint32_t ND_AND = 0x2032;
constexpr uint32_t ND_LOGAND = 0x2033;
constexpr uint32_t ND_OR = 0x2034;
constexpr uint32_t ND_LOGOR = 0x2035;
constexpr uint32_t ND_MOD = 0x2037;
constexpr uint32_t ND_SHL = 0x2038;
constexpr uint32_t ND_SHR = 0x2039;
constexpr uint32_t ND_LE = 0x203A;
constexpr uint32_t ND_GE = 0x203B;
constexpr uint32_t ND_LT = 0x203C;
constexpr uint32_t ND_GT = 0x203D;
constexpr uint32_t ND_EQ = 0x203E;
constexpr uint32_t ND_NE = 0x203F;
constexpr uint32_t ND_ASSIGN = 0x2040;
constexpr uint32_t ND_XOR = 0x2042;
constexpr uint32_t ND_COND = 0x2043;     // left = condition, right = ND_COLON
constexpr uint32_t ND_COMMA = 0x2044;
constexpr uint32_t ND_SAVE_LEFT = 0x2059;  // value of left, then evaluate right

inline bool isComparisonOp(uint32_t op) { return op >= ND_LE && op <= ND_NE; }

// The tree node.  For leaves that come from a token, `name` holds the token's
// Name; `offset` is the member offset of ND_MEMBER and the signed step of
// ND_INCR.  `value` holds a NUMBER's value in host byte order, in the width of
// its valueCode (char in the first byte, short in two, long/pointer/float in
// four, double in eight); use the accessors below.
//
// farAccess sits beside op, in what would otherwise be padding: a node is 56
// bytes, so with the pool's link word a slot fills one 64-byte line.
struct Node {
  uint32_t op;
  uint8_t farAccess;   // designates an object reached through a far pointer
  Type* type;          // null only for argument-list pairs
  Node* left;          // unary and binary operand
  Node* right;         // binary operand
  Name* name;          // leaves: IDENT, STRINGCONST, CHARCONST, FLOATCONST, ERROR
  int32_t offset;      // ND_MEMBER offset, ND_INCR step
  uint32_t valueCode;  // NUMBER: 1, 2, 4, 5, 6, 7, 8, 9, 14 or 15
  unsigned char value[8];
};
static_assert(sizeof(Node) == 56 || sizeof(void*) != 8, "Node layout keeps farAccess in the padding after op");

// Value accessors (host byte order, exact widths).
inline int8_t nodeChar(const Node* n) { int8_t v; std::memcpy(&v, n->value, 1); return v; }
inline int16_t nodeShort(const Node* n) { int16_t v; std::memcpy(&v, n->value, 2); return v; }
inline int32_t nodeLong(const Node* n) { int32_t v; std::memcpy(&v, n->value, 4); return v; }
inline uint32_t nodeULong(const Node* n) { uint32_t v; std::memcpy(&v, n->value, 4); return v; }
inline float nodeFloat(const Node* n) { float v; std::memcpy(&v, n->value, 4); return v; }
inline double nodeDouble(const Node* n) { double v; std::memcpy(&v, n->value, 8); return v; }
inline void setNodeChar(Node* n, int8_t v) { std::memcpy(n->value, &v, 1); }
inline void setNodeShort(Node* n, int16_t v) { std::memcpy(n->value, &v, 2); }
inline void setNodeLong(Node* n, int32_t v) { std::memcpy(n->value, &v, 4); }
inline void setNodeFloat(Node* n, float v) { std::memcpy(n->value, &v, 4); }
inline void setNodeDouble(Node* n, double v) { std::memcpy(n->value, &v, 8); }

Node* makeLeaf(Compiler& c, uint32_t code, Name* name, Type* type);
Node* makeUnary(Compiler& c, uint32_t code, Node* operand, Type* type, bool far);
// Folds at once when both operands are constant leaves and the operator is
// one that folding handles.
Node* makeBinary(Compiler& c, uint32_t code, Node* left, Node* right, Type* type);
// A NUMBER whose valueCode is the type's code; the value is stored in the
// width of that code (codes 1, 2, 4, 7, 8, 9, 14, 15; 5 and 6 store it
// converted to floating point; other codes store nothing).
Node* makeConstant(Compiler& c, int32_t value, Type* type);
// makeConstant for a type of code TY_LONG or TY_ULONG.
Node* makeIntegerConstant(Compiler& c, int32_t value, Type* type);
// A double NUMBER (typeDouble) from its two 32-bit halves.
Node* makeDoubleConstant(Compiler& c, uint32_t low, uint32_t high);
Node* makeDoubleValue(Compiler& c, double value);
// Deep copy and release by arity class.  Null is accepted by both.
Node* copyTree(Compiler& c, const Node* tree);
void freeTree(Compiler& c, Node* tree);
// Hands a node back to the node pool `nodes`.  A node's link word names
// its pool, so one comparison with `nodes` stands for poolFree's check of the
// owner's header; a record of any other owner takes poolFree's own path (and
// its verdict).
inline void releaseNode(Pool& nodes, Node* node) {
  char* slot = reinterpret_cast<char*>(node) - pool_detail::kLink;
  Pool* owner;
  std::memcpy(&owner, slot, pool_detail::kLink);
  if (owner != &nodes) [[unlikely]] {
    poolFree(node);
    return;
  }
  std::memcpy(slot, &nodes.freeList, pool_detail::kLink);
  nodes.freeList = slot;
}
// Releases one node (not its operands).  A template only so that Compiler
// need be complete where it is called, not here.
template <class C>
inline void freeNode(C& c, Node* node) {
  if (node) releaseNode(c.expr.nodePool, node);
}
