// Conversions between types, promotion, the usual arithmetic conversions and
// type compatibility.
#include <algorithm>

#include "expr/exprint.h"
#include "types/redecl.h"

using namespace exprint;

namespace {

// Representation classes: conversions between two classes below 6 change
// nothing in the bits (a retype); anything involving class 6 is a real
// conversion.
int reprClass(uint16_t code) {
  switch (code) {
    case TY_UCHAR: return 0;
    case TY_CHAR: return 1;
    case TY_USHORT: return 2;
    case TY_SHORT: return 3;
    case TY_ULONG: return 4;
    case TY_LONG:
    case TY_PTR: return 5;
    default: return 6;
  }
}

int sizeGroup(uint16_t code) {
  switch (code) {
    case TY_CHAR:
    case TY_UCHAR: return 1;
    case TY_SHORT:
    case TY_USHORT: return 2;
    case TY_LONG:
    case TY_ULONG: return 4;
    default: return 0;
  }
}

Node* retype(Compiler& c, Node* node, Type* t) {
  return makeUnary(c, ND_RETYPE, node, t, node->farAccess != 0);
}

Node* bitOp(Compiler& c, uint32_t op, Node* node, uint32_t amount, Type* t) {
  Node* k = makeIntegerConstant(c, static_cast<int32_t>(amount), tLong(c));
  return makeBinary(c, op, node, k, t);
}

Type* unitOf(Compiler& c, const Type* bitField) {
  return bitField->code == TY_USHORT_BITFIELD ? c.types.typeUShort : c.types.typeULong;
}

// Reads a bit field's value into the position and width of target.
Node* extractBitField(Compiler& c, Node* node, Type* target, bool isExplicit) {
  Type* s = node->type;
  Type* unit = unitOf(c, s);
  if (!compatible(c, target, unit, false, true))
    return convert(c, convert(c, node, unit, isExplicit), target, isExplicit);
  int32_t pos = s->bitPos, width = s->count;
  int32_t d, e;
  if (isBitField(target)) {
    d = target->count;
    e = target->bitPos;
  } else {
    d = 8 * sizeOf(c, target);
    e = 0;
  }
  node->type = unit;
  if (e < pos) node = bitOp(c, ND_SHR, node, static_cast<uint32_t>(pos - e), unit);
  else if (e > pos) node = bitOp(c, ND_SHL, node, static_cast<uint32_t>(e - pos), unit);
  if (!(width == 32 && d == 32)) {
    int32_t m = std::min(width, d);
    uint32_t mask = m >= 32 ? 0xFFFFFFFFu : (m <= 0 ? 0u : (1u << m) - 1);
    mask = (e >= 0 && e < 32) ? mask << e : 0;
    node = bitOp(c, ND_AND, node, mask, unit);
  }
  node->type = target;
  return node;
}

// Brings a value into the position of a bit field (the store merges it).
Node* insertBitField(Compiler& c, Node* node, Type* target, bool isExplicit) {
  Type* unit = unitOf(c, target);
  if (!compatible(c, node->type, unit, false, true)) {
    Node* value = convert(c, node, unit, isExplicit);
    // A value that cannot take the unit's type (a structure, say) has been
    // reported; trying the bit field again would recurse without end.
    if (!compatible(c, value->type, unit, false, true)) {
      value->type = c.types.typeError;
      return value;
    }
    return convert(c, value, target, isExplicit);
  }
  int32_t b = std::min(8 * sizeOf(c, node->type), target->count);
  if (b < 32) node = bitOp(c, ND_AND, node, b <= 0 ? 0u : (1u << b) - 1, unit);
  if (target->bitPos > 0 && target->bitPos < 32)
    node = bitOp(c, ND_SHL, node, static_cast<uint32_t>(target->bitPos), unit);
  node->type = target;
  return node;
}

bool isIntegralCode(uint32_t code) {
  switch (code) {
    case TY_CHAR: case TY_SHORT: case TY_LONG: case TY_UCHAR: case TY_USHORT:
    case TY_ULONG: case TY_USHORT_BITFIELD: case TY_UINT_BITFIELD:
      return true;
    default:
      return false;
  }
}

}  // namespace

Node* convert(Compiler& c, Node* node, Type* target, bool isExplicit) {
  node = requireValue(c, node);
  Type* s = node->type;
  if (!target || isErrorType(c, s) || isErrorType(c, target)) return node;
  uint16_t from = s->code, to = target->code;
  if (isBitField(s)) return extractBitField(c, node, target, isExplicit);
  if (isBitField(target)) return insertBitField(c, node, target, isExplicit);
  if (from == to) {
    if (!isPtrCode(to)) return node;
    if (isExplicit) {
      Type* t = makeType(c, to, target->ref, s->count);
      return retype(c, node, t);
    }
    bool builtinFn = (s->ref && s->ref->code == TY_BUILTIN_FN) ||
                     (target->ref && target->ref->code == TY_BUILTIN_FN);
    if (!builtinFn) pointersCompatible(c, s, target, true);
    return node;
  }
  // A constant cannot become an aggregate: reject it like any other value
  // before the constant path below would retag it silently.
  bool aggregate = isAggregate(s) || isAggregate(target);
  if (isConstantLeaf(node) && !aggregate) {
    if (!isExplicit) {
      node = evaluate(c, node);
      if (to == TY_PTR && (!isIntegralCode(node->valueCode) || !isZeroConstant(node)))
        reportWarning(c, "converting an integer to a pointer", c.currentLine);
    }
    return convertConstant(c, node, target);
  }
  if (!isExplicit && (isPtrCode(from) || isPtrCode(to)))
    reportSecondaryError(c, "different levels of indirection");
  if (isIntegral(target) && sizeGroup(from) != 0 && sizeGroup(from) == sizeGroup(to)) {
    node->type = target;
    return retype(c, node, target);
  }
  if (reprClass(from) < 6 && reprClass(to) < 6) return retype(c, node, target);
  if (aggregate) {
    reportSecondaryError(c, "invalid type conversion.");
    return node;
  }
  return makeUnary(c, ND_CNVTYPE, node, target, node->farAccess != 0);
}

Node* promote(Compiler& c, Node* node) {
  node = requireValue(c, node);
  switch (node->type->code) {
    case TY_CHAR:
    case TY_SHORT:
    case TY_UCHAR:
    case TY_USHORT:
      // A char or short value that is not a constant widens without a
      // change of bits: convert's retype, made here.
      if (!isConstantLeaf(node)) return retype(c, node, tLong(c));
      return convert(c, node, tLong(c), false);
    case TY_USHORT_BITFIELD:
    case TY_UINT_BITFIELD:
      return convert(c, node, tLong(c), false);
    case TY_FLOAT:
      return convert(c, node, tDouble(c), false);
    default:
      return node;
  }
}

int usualConversions(Compiler& c, Node*& left, Node*& right) {
  left = promoteValue(c, left);
  right = promoteValue(c, right);
  uint16_t l = left->type->code, r = right->type->code;
  // Two operands of one arithmetic type are in their common type already.
  if (l == r && (l == TY_LONG || l == TY_ULONG || l == TY_DOUBLE)) return l;
  if (isPtrCode(l)) return l;
  // Only arithmetic operands meet in a common type; a pointer on the right
  // or an aggregate is left for the operator's own checks.
  auto arithmetic = [](uint16_t code) {
    return code == TY_LONG || code == TY_ULONG || code == TY_DOUBLE;
  };
  if (!arithmetic(l) || !arithmetic(r)) return l;
  Type* common = (l == TY_DOUBLE || r == TY_DOUBLE) ? tDouble(c)
                 : (l == TY_ULONG || r == TY_ULONG) ? tULong(c)
                                                    : tLong(c);
  left = convertValue(c, left, common, false);
  right = convertValue(c, right, common, false);
  return left->type->code;
}

// ---- pointer compatibility ------------------------------------------------

namespace {

// Compares two pointed-to types as pointer targets.
bool targetsCompatible(Compiler& c, Type* p, Type* q) {
  for (int depth = 0; depth < 64; ++depth) {
    if (p == q) return true;
    if (!p || !q) return false;
    if (p->code == TY_VOID || q->code == TY_VOID) return true;
    if (p->code == TY_ERROR || q->code == TY_ERROR) return true;
    bool pp = p->code == TY_PTR, qp = q->code == TY_PTR;
    if (pp || qp) {
      if (!(pp && qp)) return false;
      p = p->ref;
      q = q->ref;
      continue;
    }
    bool pf = isFunctionCode(p->code), qf = isFunctionCode(q->code);
    if (pf || qf) return p->code == q->code;
    // Incomplete structures have no size to compare (and asking for one
    // would report them): only the same tag matches.
    bool pIncomplete = (p->code == TY_STRUCT || p->code == TY_UNION) && !p->members;
    bool qIncomplete = (q->code == TY_STRUCT || q->code == TY_UNION) && !q->members;
    if (pIncomplete || qIncomplete) return p->code == q->code && p->tag && p->tag == q->tag;
    if (p->code == TY_OPAQUE || q->code == TY_OPAQUE) return false;
    return sizeOf(c, p) == sizeOf(c, q);
  }
  return true;
}

}  // namespace

bool pointersCompatible(Compiler& c, Type* a, Type* b, bool report) {
  int setting = c.prag.incompatiblePointers;
  if (setting == 0) return true;
  if (!a || !b || !isPtrCode(a->code) || !isPtrCode(b->code)) return true;
  // Far pairs are compared like near ones.
  bool ok = targetsCompatible(c, a->ref, b->ref);
  if (!ok && report) reportConfigurable(c, "Incompatible pointer types", c.currentLine, setting);
  return ok;
}
