// Node builders: operand checks, conversions and result types of every
// operator; lvalues and operand kinds.
#include "expr/exprint.h"
#include "types/redecl.h"

using namespace exprint;

Node* requireValueReport(Compiler& c, Node* node) {
  if (!node) node = makeLeaf(c, ND_ERROR, nullptr, nullptr);
  if (!node->type) {
    reportSecondaryError(c, "value required");
    node->type = tError(c);
  }
  return node;
}

void checkOperandKind(Compiler& c, Type* type) {
  if (!type) return;
  switch (type->code) {
    case TY_FUNCTION:
    case TY_BUILTIN_FN: reportSecondaryError(c, "operation illegal with function"); break;
    case TY_PTR:
    case TY_FARPTR: reportSecondaryError(c, "operation illegal with pointer"); break;
    case TY_STRUCT: reportSecondaryError(c, "operation illegal with structure"); break;
    case TY_UNION: reportSecondaryError(c, "operation illegal with union"); break;
    default: break;
  }
}

void requireIntegral(Compiler& c, Node* node) {
  if (!node->type || isErrorType(c, node->type)) return;
  if (!isIntegral(node->type)) reportSecondaryError(c, "operand must be integral");
}

bool checkLvalue(Compiler& c, Node* node, const char* message) {
  if (!node || isErrorType(c, node->type)) return true;
  bool ok = true;
  Type* t = node->type;
  if (!t || isFunctionCode(t->code) || isArray(t)) ok = false;
  if (node->op == ND_IDENT) {
    Symbol* s = identSymbol(node);
    if (s && (s->kind == SYM_FUNCTION || s->kind == SYM_BUILTIN_FN || s->kind == SYM_BUILTIN_DEFAULT))
      ok = false;
  } else if (node->op != ND_DEREF && node->op != ND_MEMBER) {
    ok = false;
  }
  if (!ok) reportSecondaryError(c, message);
  return ok;
}

// ---- operands of type long ------------------------------------------------

namespace {
// Two long operands need no promotion, conversion or operand-kind check and
// are compatible: the builders below make their nodes at once, unless an
// identity rule could drop a constant operand.
inline bool bothLong(const Node* left, const Node* right) {
  return left->type->code == TY_LONG && right->type->code == TY_LONG;
}

// A right operand that the identity rule for value v keeps: not a constant
// leaf, or a long NUMBER of another value.
inline bool keptRight(const Node* right, int32_t v) {
  if (!isConstantLeaf(right)) return true;
  return right->op == ND_NUMBER && right->valueCode == TY_LONG && nodeLong(right) != v;
}

// An operand that is not a constant, of type long or of a char or short
// type that promotion retypes to long.
inline bool longOrPromotedToLong(const Node* n) {
  switch (n->type->code) {
    case TY_LONG: case TY_CHAR: case TY_SHORT: case TY_UCHAR: case TY_USHORT:
      return !isConstantLeaf(n);
    default:
      return false;
  }
}
// Two such operands meet as longs: no identity rule, operand-kind check or
// arithmetic conversion applies, only the promotions (left first).
inline bool promotedLongs(const Node* left, const Node* right) {
  return longOrPromotedToLong(left) && longOrPromotedToLong(right);
}
inline Node* promotedLong(Compiler& c, Node* n) {
  if (n->type->code == TY_LONG) return n;
  return unaryNode(c, ND_RETYPE, n, tLong(c), n->farAccess != 0);
}
// The node of op for operands that promotedLongs accepts (out of line: the
// builders' long-operand paths keep their small frames).
[[gnu::noinline]] Node* promotedLongsNode(Compiler& c, uint32_t op, Node* left, Node* right) {
  left = promotedLong(c, left);
  right = promotedLong(c, right);
  return binaryNode(c, op, left, right, left->type);
}
}  // namespace

// ---- assignment, comparison, conditional branches --------------------------

namespace {
// buildAssignOrCompare for operands that are not both long.
[[gnu::noinline]] Node* assignOrCompareOf(Compiler& c, uint32_t op, Node* left, Node* right) {
  if (isAggregateCode(left->type->code)) {
    const char* error = nullptr;
    if (op != ND_ASSIGN && op != ND_COLON) error = "Invalid structure/union operation";
    else if (right->type->code != left->type->code && !isErrorType(c, right->type))
      error = "Invalid right side for structure/union assignment";
    else if (!compatible(c, left->type, right->type, false, false))
      error = "Structures/unions are incompatible";
    if (error) {
      reportSecondaryError(c, error);
      freeTree(c, left);
      return right;
    }
    return makeBinary(c, op, left, right, left->type);
  }
  bool converted = false;
  if (op == ND_ASSIGN) {
    checkLvalue(c, left, "not an lvalue - cannot assign a value to this.");
    right = convertValue(c, right, left->type, false);
    converted = true;
  } else {
    usualConversions(c, left, right);
  }
  bool pointerSeen = false;
  if (isPtrCode(left->type->code)) {
    pointerSeen = true;
    if (!converted) {
      right = convertValue(c, right, left->type, false);
      converted = true;
    }
  } else {
    checkOperandKindOf(c, left->type);
  }
  if (isPtrCode(right->type->code)) {
    pointerSeen = true;
    if (!converted) left = convertValue(c, left, right->type, false);
  } else {
    checkOperandKindOf(c, right->type);
  }
  Type* result = (op == ND_ASSIGN || op == ND_COLON) ? left->type : tLong(c);
  // The same record is compatible with itself: no call for that case.
  if (!pointerSeen && left->type != right->type) compatible(c, left->type, right->type, true, false);
  return makeBinary(c, op, left, right, result);
}
}  // namespace

Node* buildAssignOrCompare(Compiler& c, uint32_t op, Node* left, Node* right) {
  op = binaryCode(op);
  left = requireValue(c, left);
  right = requireValue(c, right);
  if (bothLong(left, right)) {
    // A long variable, indirection or member can be assigned (checkLvalue
    // would say nothing).
    Symbol* s = identSymbol(left);
    bool assignable = left->op == ND_IDENT ? !(s && isFunctionKind(s->kind))
                                           : left->op == ND_DEREF || left->op == ND_MEMBER;
    if (op == ND_ASSIGN && !assignable) checkLvalue(c, left, "not an lvalue - cannot assign a value to this.");
    Type* result = (op == ND_ASSIGN || op == ND_COLON) ? left->type : tLong(c);
    if (isConstantLeaf(left)) return makeBinary(c, op, left, right, result);
    return binaryNode(c, op, left, right, result);
  }
  return assignOrCompareOf(c, op, left, right);
}

// ---- arithmetic and bitwise operators -------------------------------------

namespace {
// The identity rules (x * 1, x + 0, ...): the constant k equal to v is
// dropped and x stands for the result.  An unsigned k would have made the
// result unsigned, so then the operation is built as usual instead.
bool constantIdentity(Compiler& c, Node* k, Node* x, int32_t v) {
  if (k->type && k->type->code == TY_ULONG && x->type) {
    switch (x->type->code) {
      case TY_ULONG: case TY_DOUBLE: case TY_FLOAT: case TY_PTR: case TY_FARPTR: break;
      default:
        if (!isErrorType(c, x->type)) return false;
    }
  }
  return isConstantEqual(c, k, v);
}

inline bool identity(Compiler& c, Node* k, Node* x, int32_t v) {
  return isConstantLeaf(k) && constantIdentity(c, k, x, v);
}

bool needsIntegralLeft(uint32_t op) {
  switch (op) {
    case ND_MOD: case ND_AND: case ND_OR: case ND_XOR: case ND_SHL: case ND_SHR: return true;
    default: return false;
  }
}
}  // namespace

namespace {
// buildArith when the operands are not two long ones that the identity rules
// keep.
[[gnu::noinline]] Node* arithOf(Compiler& c, uint32_t op, Node* left, Node* right) {
  if (op == ND_MUL && identity(c, left, right, 1)) return right;
  if ((op == ND_MUL || op == ND_DIV) && identity(c, right, left, 1)) return left;
  if ((op == ND_SHL || op == ND_SHR) && identity(c, right, left, 0)) return left;
  usualConversions(c, left, right);
  checkOperandKindOf(c, left->type);
  checkOperandKindOf(c, right->type);
  if (needsIntegralLeft(op)) requireIntegral(c, left);
  return makeBinary(c, op, left, right, left->type);
}
}  // namespace

Node* buildArith(Compiler& c, uint32_t op, Node* left, Node* right) {
  op = binaryCode(op);
  left = requireValue(c, left);
  right = requireValue(c, right);
  if (bothLong(left, right) && !isConstantLeaf(left)) {
    bool kept = true;
    if (op == ND_MUL || op == ND_DIV) kept = keptRight(right, 1);
    else if (op == ND_SHL || op == ND_SHR) kept = keptRight(right, 0);
    if (kept) return binaryNode(c, op, left, right, left->type);
  }
  if (promotedLongs(left, right)) return promotedLongsNode(c, op, left, right);
  return arithOf(c, op, left, right);
}

// ---- addition and subtraction ---------------------------------------------

namespace {
// The element size a pointer operand steps by.
int32_t elementSize(Compiler& c, Type* pointer) {
  if (!pointer->ref) return 1;
  return sizeOf(c, pointer->ref);
}

// buildAdditive when the operands are not two long ones that the identity
// rule keeps.
[[gnu::noinline]] Node* additiveOf(Compiler& c, uint32_t op, Node* left, Node* right) {
  if (isAggregateCode(left->type->code) || isAggregateCode(right->type->code))
    reportSecondaryError(c, "Operation invalid for structures and unions.");
  if (op == ND_ADD && isPtrCode(right->type->code)) std::swap(left, right);
  if (identity(c, right, left, 0)) return left;
  if (op == ND_ADD && identity(c, left, right, 0)) return right;
  // A pointer on the left with a right operand that needs no promotion is
  // what the usual conversions leave alone.
  if (!(isPtrCode(left->type->code) && isPromotedCode(right->type->code))) usualConversions(c, left, right);
  bool lp = isPtrCode(left->type->code), rp = isPtrCode(right->type->code);
  if (lp && rp) {
    if (op == ND_ADD) {
      reportSecondaryError(c, "operation illegal with pointer");
      return makeBinary(c, op, left, right, left->type);
    }
    compatible(c, left->type, right->type, true, true);
    Type* pointer = left->type;
    Node* diff = makeBinary(c, op, left, right, tLong(c));
    Node* q = buildArith(c, ND_DIV, diff, makeIntegerConstant(c, elementSize(c, pointer), tLong(c)));
    if (pointer->code == TY_FARPTR) q = convert(c, q, tLong(c), true);
    return q;
  }
  if (lp) {
    // Constant pointer arithmetic is scaled like any other: the step is
    // multiplied before the sum is folded.
    Type* pointer = left->type;
    right = convertValue(c, right, tLong(c), false);
    int32_t size = elementSize(c, pointer);
    if (size != 1) {
      if (right->op == ND_NUMBER && right->type == tLong(c) && right->valueCode == TY_LONG) {
        // A constant long step: the product is what folding the scaling
        // multiplication gives (a fresh long NUMBER, 32-bit wrapping).
        uint32_t product = nodeULong(right) * static_cast<uint32_t>(size);
        freeNode(c, right);
        right = integerNode(c, static_cast<int32_t>(product), tLong(c));
      } else {
        right = buildArith(c, ND_MUL, right, makeIntegerConstant(c, size, tLong(c)));
      }
    }
    Type* result = pointer;
    if (isArray(pointer)) result = decayedArrayType(c, pointer);
    return makeBinary(c, op, left, right, result);
  }
  checkOperandKindOf(c, left->type);
  checkOperandKindOf(c, right->type);
  return makeBinary(c, op, left, right, left->type);
}
}  // namespace

Node* buildAdditive(Compiler& c, uint32_t op, Node* left, Node* right) {
  op = binaryCode(op);
  left = requireValue(c, left);
  right = requireValue(c, right);
  if (bothLong(left, right) && !isConstantLeaf(left) && keptRight(right, 0))
    return binaryNode(c, op, left, right, left->type);
  if (promotedLongs(left, right)) return promotedLongsNode(c, op, left, right);
  return additiveOf(c, op, left, right);
}

// ---- subscripts -------------------------------------------------------------

namespace {
// decayedArrayType with the record it found last for the array's code (one
// element type is indexed again and again) taken in line.  That record is
// never the one of an error element type.
inline Type* decayedArray(Compiler& c, const Type* array) {
  const TypeState& ts = c.types;
  int isFar = array->code == TY_FARPTR;
  if (array->ref == ts.lastDecayedRef[isFar] && ts.lastDecayed[isFar]) return ts.lastDecayed[isFar];
  return decayedArrayType(c, array);
}

// The object at the address sum: an array element stays an address with the
// array's type, any other element is reached by indirection.
inline Node* elementAt(Compiler& c, Node* sum) {
  Type* t = sum->type;
  if (t && isPtrCode(t->code) && t->ref && isArray(t->ref))
    return unaryNode(c, ND_RETYPE, sum, t->ref, sum->farAccess != 0);
  return indirection(c, sum);
}
}  // namespace

Node* buildSubscript(Compiler& c, Node* base, Node* index) {
  base = requireValue(c, base);
  index = requireValue(c, index);
  // A pointer or array that is not a constant, indexed by a long value or
  // a long NUMBER: the sum additiveOf would make, without the checks that
  // cannot apply here (no aggregate, no operand swap, no conversion, nothing
  // to fold in the sum).
  Type* pointer = base->type;
  if (isPtrCode(pointer->code) && index->type == tLong(c) && !isConstantLeaf(base)) {
    bool constant = isConstantLeaf(index);
    if (!constant || (index->op == ND_NUMBER && index->valueCode == TY_LONG)) {
      if (constant && nodeLong(index) == 0) {
        // The identity rule: base + 0 is base.
        freeNode(c, index);
        return elementAt(c, base);
      }
      int32_t size = elementSize(c, pointer);
      if (size != 1) {
        if (constant) {
          uint32_t product = nodeULong(index) * static_cast<uint32_t>(size);
          freeNode(c, index);
          index = integerNode(c, static_cast<int32_t>(product), tLong(c));
        } else {
          // buildArith's node for long * (a long NUMBER other than 1).
          Node* k = integerNode(c, size, tLong(c));
          index = binaryNode(c, ND_MUL, index, k, tLong(c));
        }
      }
      Type* result = isArray(pointer) ? decayedArray(c, pointer) : pointer;
      // (An array of the error type decays to the error type itself, which
      // elementAt leaves to buildIndirection.)
      return elementAt(c, binaryNode(c, ND_ADD, base, index, result));
    }
  }
  return elementAt(c, buildAdditive(c, ND_ADD, base, index));
}

// ---- logical operators ----------------------------------------------------

Node* buildLogical(Compiler& c, uint32_t op, Node* left, Node* right) {
  op = binaryCode(op);
  left = requireValue(c, left);
  right = requireValue(c, right);
  if (!isPtrCode(left->type->code)) checkOperandKindOf(c, left->type);
  if (!isPtrCode(right->type->code)) checkOperandKindOf(c, right->type);
  return makeBinary(c, op, left, right, tLong(c));
}

// ---- unary operators ------------------------------------------------------

namespace {
uint32_t oppositeComparison(uint32_t op) {
  switch (op) {
    case ND_LE: return ND_GT;
    case ND_GT: return ND_LE;
    case ND_GE: return ND_LT;
    case ND_LT: return ND_GE;
    case ND_EQ: return ND_NE;
    default: return ND_EQ;
  }
}
}  // namespace

Node* buildUnary(Compiler& c, uint32_t op, Node* operand) {
  op = unaryCode(op);
  operand = requireValue(c, operand);
  if (isConstantLeaf(operand)) return foldUnary(c, op, operand);
  bool far = operand->farAccess != 0;
  if (op == ND_NOT) {
    if (isComparisonOp(operand->op)) {
      operand->op = oppositeComparison(operand->op);
      return operand;
    }
    if (isAggregate(operand->type)) checkOperandKindOf(c, operand->type);
    if (!isPtrCode(operand->type->code)) operand = promoteValue(c, operand);
    return makeUnary(c, ND_NOT, operand, tLong(c), far);
  }
  Type* before = operand->type;
  // Negating or complementing a function, pointer or aggregate has no
  // meaning; say so instead of handing the code generator such a node.
  if (isFunctionCode(before->code) || isPtrCode(before->code) || isAggregate(before))
    checkOperandKindOf(c, before);
  operand = promoteValue(c, operand);
  if (op == ND_COMPL) requireIntegral(c, operand);
  // A bit-field type on the result would have the value extracted from its
  // field a second time: the node takes the promoted type instead.
  Type* result = isBitField(before) ? operand->type : before;
  return makeUnary(c, op, operand, result, far);
}

Node* simplifyCondition(Compiler& c, Node* tree) {
  while (tree && tree->op == ND_NOT && tree->left && tree->left->op == ND_NOT) {
    Node* inner = tree->left->left;
    freeNode(c, tree->left);
    freeNode(c, tree);
    tree = inner;
  }
  return tree;
}

// ---- indirection, address, member selection ---------------------------------

Node* buildIndirection(Compiler& c, Node* node) {
  node = requireValue(c, node);
  if (node->op == ND_ADDR) {
    Node* inner = node->left;
    freeNode(c, node);
    return inner;
  }
  Type* t = node->type;
  if (isPtrCode(t->code)) return unaryNode(c, ND_DEREF, node, t->ref, t->code == TY_FARPTR);
  if (isErrorType(c, t)) return node;
  reportSecondaryError(c, "can't dereference non-pointer");
  return node;
}

namespace {
// The type of a function named as a value: a new pointer to a new function
// record that refers to the function's own type.
Type* functionValueType(Compiler& c, Symbol* s) {
  uint16_t code = s->kind == SYM_FUNCTION ? TY_FUNCTION : TY_BUILTIN_FN;
  Type* fn = makeType(c, code, nullptr, 0);
  fn->ref = s->type;
  return makeType(c, TY_PTR, fn, 0);
}

// &((T *) k)->a.b: the constant k plus the member offsets, or null when the
// tree has another form.
Node* foldConstantAddress(Compiler& c, Node* node) {
  int32_t sum = 0;
  Node* n = node;
  while (n->op == ND_MEMBER) {
    sum += n->offset;
    n = n->left;
  }
  if (n == node || n->op != ND_DEREF || !n->left || n->left->op != ND_NUMBER) return nullptr;
  int32_t k = nodeLong(n->left);
  Node* r = makeIntegerConstant(c, static_cast<int32_t>(static_cast<uint32_t>(k) + static_cast<uint32_t>(sum)), tLong(c));
  r->type = makeType(c, TY_PTR, node->type, 0);
  freeTree(c, node);
  return r;
}
}  // namespace

Type* functionValueTypeOf(Compiler& c, Symbol* s) { return functionValueType(c, s); }

Node* buildAddressOf(Compiler& c, Node* node) {
  node = requireValue(c, node);
  if (node->op == ND_CALL && node->left && node->left->op == ND_IDENT) {
    Symbol* s = identSymbol(node->left);
    if (s && s->kind == SYM_FUNCTION) {
      Node* fn = node->left;
      node->left = nullptr;
      freeTree(c, node);
      fn->type = functionValueType(c, s);
      return fn;
    }
  }
  if (node->op == ND_DEREF) {
    Node* inner = node->left;
    freeNode(c, node);
    return inner;
  }
  if (Node* k = foldConstantAddress(c, node)) return k;
  if (node->op == ND_IDENT) {
    Symbol* s = identSymbol(node);
    if (s && (s->kind == SYM_FUNCTION || s->kind == SYM_BUILTIN_FN)) {
      reportWarning(c, "Cannot take the address of this object", c.currentLine);
      return node;
    }
  }
  if (isErrorType(c, node->type)) return node;
  // After the lvalue error the & node has the error type, so that nothing
  // further is said (or generated) for an address that does not exist.
  bool ok = checkLvalue(c, node, "not an lvalue - cannot take address of this.");
  Type* t = ok ? makeType(c, node->farAccess ? TY_FARPTR : TY_PTR, node->type, 0) : tError(c);
  return makeUnary(c, ND_ADDR, node, t, false);
}

Node* buildMember(Compiler& c, Node* node, Name* member) {
  node = requireValue(c, node);
  Type* t = node->type;
  if (isErrorType(c, t)) return node;
  if (t->code == TY_CLASS && t->ref) t = t->ref;
  if (t->code != TY_STRUCT && t->code != TY_UNION) {
    reportSecondaryError(c, "not a structure/union");
    return node;
  }
  if (!requireComplete(c, t)) return node;
  for (Member* m = t->members; m; m = m->next) {
    if (m->name && m->name == member) {
      if (c.observer) c.observer->memberSelected(c, t, m, member);
      Node* r = unaryNode(c, ND_MEMBER, node, m->type, node->farAccess != 0);
      r->offset = t->code == TY_STRUCT ? m->offset : 0;
      return r;
    }
  }
  if (c.observer) c.observer->memberSelected(c, t, nullptr, member);
  reportSecondaryError(c, strFormat("%s is not a member of this structure/union",
                                    member && member->text ? member->text : ""));
  return node;
}
