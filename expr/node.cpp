// Node records: making, copying and releasing trees.
#include "expr/node.h"

#include "core/compiler.h"
#include "expr/exprint.h"

[[gnu::noinline]] Node* exprint::newNodeRefill(Compiler& c) {
  Pool& pool = c.expr.nodePool;
  // A recordSize of 0 marks a pool that has not been set up, so the first node request creates it.
  if (pool.recordSize == 0) poolCreate(pool, c.mem, sizeof(Node), 20);
  return poolNew<Node>(pool);
}

[[gnu::noinline]] Node* exprint::leafNodeRefill(Compiler& c, uint32_t code, Name* name, Type* type) {
  return fillLeaf(newNodeRefill(c), code, name, type);
}

[[gnu::noinline]] Node* exprint::integerNodeRefill(Compiler& c, int32_t value, Type* type) {
  return fillInteger(newNodeRefill(c), value, type);
}

using exprint::newNode;

Node* makeLeaf(Compiler& c, uint32_t code, Name* name, Type* type) {
  return exprint::leafNode(c, code, name, type);
}

Node* makeUnary(Compiler& c, uint32_t code, Node* operand, Type* type, bool far) {
  return exprint::unaryNode(c, code, operand, type, far);
}

namespace {
// Constant operands alone do not guarantee folding: the operator must be foldable and a typed left
// operand must not be an aggregate. Otherwise an ordinary binary node is built.
[[gnu::noinline]] Node* makeBinaryOfConstants(Compiler& c, uint32_t code, Node* left, Node* right, Type* type) {
  if (foldsAsBinary(code) && !(left->type && isAggregate(left->type))) return foldBinary(c, code, left, right, type);
  return exprint::binaryNode(c, code, left, right, type);
}
}  // namespace

Node* makeBinary(Compiler& c, uint32_t code, Node* left, Node* right, Type* type) {
  if (isConstantLeaf(left) && isConstantLeaf(right)) return makeBinaryOfConstants(c, code, left, right, type);
  Node* n = newNode(c);
  n->op = code;
  n->left = left;
  n->right = right;
  n->type = type;
  // The result takes far access from the left operand alone; the right operand's flag is not
  // consulted.
  if (left) n->farAccess = left->farAccess;
  return n;
}

Node* makeConstant(Compiler& c, int32_t value, Type* type) {
  Node* n = makeLeaf(c, ND_NUMBER, nullptr, type);
  // A null type becomes TY_ERROR, which reaches the default case and stores no value.
  uint32_t code = type ? type->code : TY_ERROR;
  n->valueCode = code;
  switch (code) {
    case TY_CHAR:
    // Signed and unsigned codes share the same stored bits: 255 as TY_UCHAR is kept as byte 0xFF,
    // which nodeChar reads back as -1, so readers must consult valueCode.
    case TY_UCHAR: setNodeChar(n, static_cast<int8_t>(value)); break;
    case TY_SHORT:
    case TY_USHORT: setNodeShort(n, static_cast<int16_t>(value)); break;
    case TY_LONG:
    case TY_ULONG: setNodeLong(n, value); break;
    case TY_PTR:
    case TY_FARPTR:
      // Pointer constants are kept as longs.
      setNodeLong(n, value);
      // Replaces the pointer code set above; type still names the pointer type.
      n->valueCode = TY_LONG;
      break;
    case TY_FLOAT: setNodeFloat(n, static_cast<float>(value)); break;
    case TY_DOUBLE: setNodeDouble(n, static_cast<double>(value)); break;
    default: break;
  }
  return n;
}

Node* makeIntegerConstant(Compiler& c, int32_t value, Type* type) {
  return exprint::integerNode(c, value, type);
}

Node* makeDoubleConstant(Compiler& c, uint32_t low, uint32_t high) {
  Node* n = makeLeaf(c, ND_NUMBER, nullptr, c.types.typeDouble);
  n->valueCode = TY_DOUBLE;
  // On a little-endian host, low 0 and high 0x3FF00000 read back through nodeDouble as 1.0.
  std::memcpy(n->value, &low, 4);
  std::memcpy(n->value + 4, &high, 4);
  return n;
}

Node* makeDoubleValue(Compiler& c, double value) {
  Node* n = makeLeaf(c, ND_NUMBER, nullptr, c.types.typeDouble);
  n->valueCode = TY_DOUBLE;
  setNodeDouble(n, value);
  return n;
}

Node* copyTree(Compiler& c, const Node* tree) {
  if (!tree) return nullptr;
  // Every byte is copied over: the slot needs no clearing.
  Pool& pool = c.expr.nodePool;
  Node* n = pool.freeList ? reinterpret_cast<Node*>(pool_detail::takeSlot(pool)) : exprint::newNodeRefill(c);
  *n = *tree;
  // The record copy leaves left and right pointing into the source tree, so the operands this
  // class owns are replaced by copies. Both trees go on sharing name and type.
  uint32_t cls = arityClass(tree->op);
  if (cls == ND_UNARY || cls == ND_BINARY) n->left = copyTree(c, tree->left);
  if (cls == ND_BINARY) n->right = copyTree(c, tree->right);
  return n;
}

void freeTree(Compiler& c, Node* tree) {
  // Chains of left-associative operators make trees as deep as the source
  // is long on their left side: that side is walked by the loop, only right
  // operands (nested no deeper than the parser allows) by recursion.
  while (tree) {
    uint32_t cls = arityClass(tree->op);
    // Fetched before the release, because the node belongs to the pool afterwards. For (a + b) +
    // c, the loop frees c, the root, b, the inner node, then a, whose leaf class yields null and
    // ends it.
    Node* left = cls == ND_UNARY || cls == ND_BINARY ? tree->left : nullptr;
    if (cls == ND_BINARY) freeTree(c, tree->right);
    releaseNode(c.expr.nodePool, tree);
    tree = left;
  }
}
