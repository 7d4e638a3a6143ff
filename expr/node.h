// Expression tree nodes.
//
// Every expression is parsed into a tree of these nodes; the code generator
// walks a finished tree and frees it.  A node code is an arity class in bits
// 12-13 plus a token code (or one of the internal codes below) in the low
// 12 bits, so walkers decide from the class alone which operands to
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

#include "lexer/tokens.h"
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

// The codes of nodes that no token stands for, above the token codes that
// the lexer produces for expressions.
enum InternalNodeCode : uint32_t { NC_RETYPE = 95, NC_INCR = 97, NC_SEND = 109, NC_SEND_SUPER = 110 };

inline uint32_t arityClass(uint32_t op) { return op & ND_CLASS_MASK; }
inline uint32_t tokenOf(uint32_t op) { return op & ND_TOKEN_MASK; }

// Leaves.
constexpr uint32_t ND_ERROR = ND_LEAF | TK_ERROR;        // after "expected expression."; typeError
constexpr uint32_t ND_IDENT = ND_LEAF | TK_IDENT;        // name = the Name, binding = Symbol
constexpr uint32_t ND_STRINGCONST = ND_LEAF | TK_STRINGCONST;  // name = the Name of the spelling
constexpr uint32_t ND_CHARCONST = ND_LEAF | TK_CHARCONST;    // name = the Name of the spelling
constexpr uint32_t ND_SHORTCONST = ND_LEAF | TK_SHORTCONST;   // never made, counts as a constant leaf
constexpr uint32_t ND_LONGCONST = ND_LEAF | TK_LONGCONST;    // integer literal token (no suffix)
constexpr uint32_t ND_NUMBER = ND_LEAF | TK_NUMBER;       // valueCode + value
constexpr uint32_t ND_FLOATCONST = ND_LEAF | TK_FLOATCONST;   // name = the Name of the spelling
constexpr uint32_t ND_LONGCONST_L = ND_LEAF | TK_LONGCONST_L;
constexpr uint32_t ND_LONGCONST_U = ND_LEAF | TK_LONGCONST_U;
constexpr uint32_t ND_LONGCONST_UL = ND_LEAF | TK_LONGCONST_UL;

// Unary nodes (operand in left).
constexpr uint32_t ND_DEREF = ND_UNARY | TK_STAR;    // *  (farAccess 1 through a far pointer)
constexpr uint32_t ND_ADDR = ND_UNARY | TK_AMP;     // &
constexpr uint32_t ND_NEG = ND_UNARY | TK_MINUS;      // -
constexpr uint32_t ND_COMPL = ND_UNARY | TK_TILDE;    // ~
constexpr uint32_t ND_NOT = ND_UNARY | TK_NOT;      // !  (typeLong)
constexpr uint32_t ND_MEMBER = ND_UNARY | TK_DOT;   // .  offset = byte offset of the member
constexpr uint32_t ND_CNVTYPE = ND_UNARY | TK_CNVTYPE;  // value conversion of left to type
constexpr uint32_t ND_RETYPE = ND_UNARY | NC_RETYPE;   // left reinterpreted as type, no code
constexpr uint32_t ND_INCR = ND_UNARY | NC_INCR;     // in-place post-increment, offset = step
constexpr uint32_t ND_SEND = ND_UNARY | NC_SEND;     // message send
constexpr uint32_t ND_SEND_SUPER = ND_UNARY | NC_SEND_SUPER;

// Binary nodes.
constexpr uint32_t ND_MUL = ND_BINARY | TK_STAR;
constexpr uint32_t ND_ADD = ND_BINARY | TK_PLUS;
constexpr uint32_t ND_SUB = ND_BINARY | TK_MINUS;
constexpr uint32_t ND_DIV = ND_BINARY | TK_SLASH;
constexpr uint32_t ND_CALL = ND_BINARY | TK_LPAREN;     // left = callee, right = arguments or null
constexpr uint32_t ND_ARGS = ND_BINARY | TK_SEMI;     // argument pair ((a1 ; a2) ; a3); no type
constexpr uint32_t ND_COLON = ND_BINARY | TK_COLON;    // branches of ?: (left true, right false)
constexpr uint32_t ND_AND = ND_BINARY | TK_AMP;
constexpr uint32_t ND_LOGAND = ND_BINARY | TK_ANDAND;
constexpr uint32_t ND_OR = ND_BINARY | TK_BAR;
constexpr uint32_t ND_LOGOR = ND_BINARY | TK_OROR;
constexpr uint32_t ND_MOD = ND_BINARY | TK_PERCENT;
constexpr uint32_t ND_SHL = ND_BINARY | TK_SHL;
constexpr uint32_t ND_SHR = ND_BINARY | TK_SHR;
constexpr uint32_t ND_LE = ND_BINARY | TK_LE;
constexpr uint32_t ND_GE = ND_BINARY | TK_GE;
constexpr uint32_t ND_LT = ND_BINARY | TK_LT;
constexpr uint32_t ND_GT = ND_BINARY | TK_GT;
constexpr uint32_t ND_EQ = ND_BINARY | TK_EQ;
constexpr uint32_t ND_NE = ND_BINARY | TK_NE;
constexpr uint32_t ND_ASSIGN = ND_BINARY | TK_ASSIGN;
constexpr uint32_t ND_XOR = ND_BINARY | TK_CARET;
constexpr uint32_t ND_COND = ND_BINARY | TK_QUESTION;     // left = condition, right = ND_COLON
constexpr uint32_t ND_COMMA = ND_BINARY | TK_COMMA;
constexpr uint32_t ND_SAVE_LEFT = ND_BINARY | TK_SAVE_LEFT;  // value of left, then evaluate right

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
