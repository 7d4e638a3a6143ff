// Constant folding: constant leaves, unary and binary folding by the width
// and signedness of the stored values, conversion of constants, and the
// values of integer literals.
#include <cmath>
#include <cstdlib>
#include <cstring>

#include "expr/exprint.h"

using namespace exprint;

// Computes the constant parts of expression trees. Operands first go through evaluate, which turns
// a constant leaf into a NUMBER in place or replaces any other tree by a 0. A NUMBER carries a
// type and, apart from it, a valueCode that says how its stored bytes are read, so code that
// rewrites the bytes must set valueCode to match. Folding consumes its operands and returns a new
// node, while conversion rewrites the node it is given. A failed fold is marked by typeError on
// the result, and later folds turn that into another error node.
Node* skipRetypes(Node* node) {
  while (node && node->op == ND_RETYPE) node = node->left;
  return node;
}

// ---- reading and writing stored values ----------------------------------

namespace {


// The integer a NUMBER holds, read by its valueCode: char and short
// sign-extended, the unsigned forms zero-extended, long, unsigned long and
// pointers as 32 bits; other codes give 0.
int64_t readInteger(const Node* n) {
  switch (n->valueCode) {
    case TY_CHAR: return nodeChar(n);
    // The byte is stored signed, so the cast is what separates the two char forms: 0xFF reads as
    // 255 here and as -1 under TY_CHAR.
    case TY_UCHAR: return static_cast<uint8_t>(nodeChar(n));
    case TY_SHORT: return nodeShort(n);
    case TY_USHORT: return static_cast<uint16_t>(nodeShort(n));
    case TY_LONG:
    case TY_FARPTR:
    case TY_PTR: return nodeLong(n);
    case TY_ULONG: return nodeULong(n);
    default: return 0;
  }
}

// The value as a double, read by its valueCode (pointers as signed 32 bits).
double readDouble(const Node* n) {
  switch (n->valueCode) {
    case TY_DOUBLE: return nodeDouble(n);
    case TY_FLOAT: return nodeFloat(n);
    default: return static_cast<double>(readInteger(n));
  }
}

// A double truncated toward zero, reduced modulo 2^64 so that values beyond
// the integer range still give defined low bits.
uint64_t truncateDouble(double d) {
  // NaN and the infinities have no integer value, and casting them would be undefined.
  if (std::isnan(d) || std::isinf(d)) return 0;
  d = std::trunc(d);
  // The bounds lie just inside the int64_t range, so the cast is defined. Negative values wrap:
  // -1.5 truncates to -1 and gives all 64 bits set.
  if (d >= -9.2e18 && d <= 9.2e18) return static_cast<uint64_t>(static_cast<int64_t>(d));
  // fmod keeps the sign of d, so a negative remainder is raised by 2^64 to reach the unsigned
  // range.
  double m = std::fmod(d, 18446744073709551616.0);
  if (m < 0) m += 18446744073709551616.0;
  return m >= 18446744073709551616.0 ? 0 : static_cast<uint64_t>(m);
}

// Stores an integer in the width of code; returns false when the code
// stores nothing.
bool storeInteger(Node* n, uint32_t code, uint64_t v) {
  // Only the low bits survive, and signedness is left to the reader: 300 stored as a char becomes
  // 44, and 200 is kept as -56 until an unsigned code reads it back as 200.
  switch (code) {
    case TY_CHAR:
    case TY_UCHAR: setNodeChar(n, static_cast<int8_t>(v & 0xFF)); return true;
    case TY_SHORT:
    case TY_USHORT: setNodeShort(n, static_cast<int16_t>(v & 0xFFFF)); return true;
    case TY_LONG:
    case TY_ULONG:
    case TY_PTR:
    case TY_FARPTR: setNodeLong(n, static_cast<int32_t>(static_cast<uint32_t>(v))); return true;
    default: return false;
  }
}

// Only the type changes; valueCode keeps its old setting, so an error has to be recognised by the
// type.
Node* errorConstant(Compiler& c, Node* n) {
  n->type = tError(c);
  return n;
}

}  // namespace

// ---- leaves ---------------------------------------------------------------

uint32_t prefixedLiteralValue(const char* s) {
  uint32_t v = 0;
  if (s[0] == '0' && (s[1] == 'x' || s[1] == 'X')) {
    // The loop ends at the first character that is no hex digit, which is how suffixes are
    // ignored: 0x1FL gives 1 * 16 + 15 = 31.
    for (s += 2;; ++s) {
      int d;
      if (*s >= '0' && *s <= '9') d = *s - '0';
      else if (*s >= 'a' && *s <= 'f') d = *s - 'a' + 10;
      else if (*s >= 'A' && *s <= 'F') d = *s - 'A' + 10;
      else break;
      v = v * 16 + static_cast<uint32_t>(d);
    }
    return v;
  }
  // A leading 0 selects octal, where every decimal digit is still weighted
  // by 8 (so 09 is 9).
  if (s[0] == '0') {
    // The leading 0 adds nothing and needs no skipping: 017 gives 1 * 8 + 7 = 15.
    for (; *s >= '0' && *s <= '9'; ++s) v = v * 8 + static_cast<uint32_t>(*s - '0');
    return v;
  }
  // integerLiteralValue handles spellings that begin with 1 to 9 itself, so decimal ones get here
  // only by a direct call.
  for (; *s >= '0' && *s <= '9'; ++s) v = v * 10 + static_cast<uint32_t>(*s - '0');
  return v;
}

// A constant leaf keeps its address, but any other tree is freed, so callers must go on with the
// returned node.
Node* evaluate(Compiler& c, Node* node) {
  if (isConstantLeaf(node) && !isErrorType(c, node->type)) {
    switch (node->op) {
      case ND_NUMBER:
        return node;
      case ND_CHARCONST:
        setNodeLong(node, charConstantValue(c, node->name ? nodeSpelling(node) : "''"));
        node->valueCode = TY_LONG;
        break;
      case ND_FLOATCONST:
        // strtod stops at a suffix such as f, and the constant becomes a double whatever the
        // suffix: 1.5f is stored as the double 1.5.
        setNodeDouble(node, std::strtod(node->name ? nodeSpelling(node) : "0", nullptr));
        node->valueCode = TY_DOUBLE;
        node->type = tDouble(c);
        break;
      default:  // integer literal tokens kept in source form
        // Values above 0x7FFFFFFF keep their bits and read as negative longs: 0xFFFFFFFF is stored
        // as -1.
        setNodeLong(node, static_cast<int32_t>(integerLiteralValue(node->name ? nodeSpelling(node) : "0")));
        node->valueCode = TY_LONG;
        break;
    }
    node->op = ND_NUMBER;
    return node;
  }
  // The type has to be fetched before freeTree, since the replacement constant takes it over.
  Type* t = node ? node->type : tError(c);
  if (!t) t = tError(c);
  freeTree(c, node);
  reportSecondaryError(c, "not a constant expression");
  Node* n = makeConstant(c, 0, t);
  // With the tree's own code, a long-typed tree passes integerConstant as 0 without a further
  // message, whereas a double-typed one is reported there as well.
  n->valueCode = t->code;
  return n;
}

int32_t integerConstant(Compiler& c, Node* tree) {
  Node* n = evaluateValue(c, tree);
  int32_t v = 0;
  // The test looks at valueCode, not the type: a pointer constant passes because convertConstant
  // keeps it as a long, but a constant converted to char or short is refused.
  if (n->valueCode == TY_LONG || n->valueCode == TY_ULONG) v = nodeLong(n);
  else reportError(c, "not an integer constant");
  freeTree(c, n);
  return v;
}

int32_t constantValue(Compiler& c, const Node* node) {
  // Nothing is evaluated or freed here, so a literal leaf still in source form is reported just
  // like a non-constant tree.
  if (!node || node->op != ND_NUMBER) {
    reportSecondaryError(c, "Expected a constant.");
    return 0;
  }
  switch (node->valueCode) {
    case TY_CHAR:
    case TY_UCHAR: return nodeChar(node);
    case TY_SHORT:
    case TY_USHORT: return nodeShort(node);
    case TY_LONG:
    case TY_ULONG: return nodeLong(node);
    case TY_FLOAT:
    // Truncates toward zero and keeps the low 32 bits: 2.9 gives 2, and 4294967297.0 gives 1.
    case TY_DOUBLE: return static_cast<int32_t>(static_cast<uint32_t>(truncateDouble(readDouble(node))));
    default: return 0;
  }
}

bool isZeroConstant(const Node* node) {
  // A literal leaf that has not been through evaluate yet is not recognised, even if it spells 0.
  if (!node || node->op != ND_NUMBER) return false;
  switch (node->valueCode) {
    case TY_CHAR:
    case TY_UCHAR: return nodeChar(node) == 0;
    case TY_SHORT:
    case TY_USHORT: return nodeShort(node) == 0;
    case TY_LONG:
    case TY_ULONG:
    case TY_PTR:
    case TY_FARPTR: return nodeLong(node) == 0;
    case TY_FLOAT: {
      uint32_t w;
      std::memcpy(&w, node->value, 4);
      // The mask drops the sign bit, so -0.0 counts as zero too.
      return (w & 0x7FFFFFFFu) == 0;
    }
    case TY_DOUBLE: {
      uint64_t w;
      std::memcpy(&w, node->value, 8);
      return (w & 0x7FFFFFFFFFFFFFFFull) == 0;
    }
    default: return false;
  }
}

bool isConstantEqual(Compiler& c, Node* node, int32_t v) {
  if (!isConstantLeaf(node) || isErrorType(c, node->type)) return false;
  // The result can be ignored because a constant leaf without an error type is rewritten in place.
  // When the comparison then fails, the caller still owns the node, now as a NUMBER.
  evaluateValue(c, node);
  if (node->valueCode != TY_LONG && node->valueCode != TY_ULONG) return false;
  if (nodeLong(node) != v) return false;
  freeTree(c, node);
  return true;
}

// ---- conversion of constants --------------------------------------------

Node* convertConstant(Compiler& c, Node* node, Type* target) {
  node = evaluateValue(c, node);
  // An error node goes back without taking the target type, so the error stays visible to the
  // caller.
  if (isErrorType(c, node->type)) return node;
  uint16_t to = target->code;
  uint32_t from = node->valueCode;
  // Between long and unsigned long the stored bits stay as they are.
  if ((to == TY_LONG || to == TY_ULONG) && (from == TY_LONG || from == TY_ULONG)) {
    node->valueCode = to;
    node->type = target;
    return node;
  }
  uint32_t newCode = to;
  if (to == TY_DOUBLE || to == TY_FLOAT) {
    // The old value must be read in full before it is stored, since both forms share the same
    // bytes.
    double d = readDouble(node);
    if (to == TY_DOUBLE) setNodeDouble(node, d);
    else setNodeFloat(node, static_cast<float>(d));
  } else if (from == TY_DOUBLE || from == TY_FLOAT) {
    // The fraction goes first, then the high bits: 300.7 converted to char becomes 300 and then
    // 44.
    storeInteger(node, to, truncateDouble(readDouble(node)));
  } else {
    // readInteger extends by the old code before the new width cuts: a char -1 converted to
    // unsigned short gives 65535.
    storeInteger(node, to, static_cast<uint64_t>(readInteger(node)));
  }
  // A pointer constant is kept as a long.
  if (isPtrCode(to)) newCode = TY_LONG;
  // For a pointer target, type and valueCode differ from here on: the type is the pointer, while
  // the value reads as a long and can take part in further folding.
  node->valueCode = newCode;
  node->type = target;
  return node;
}

uint32_t bitFieldInitValue(Compiler& c, Node* tree, Type* bitField) {
  uint32_t v = static_cast<uint32_t>(integerConstant(c, tree));
  int32_t width = bitField->count;
  // A width of 32 skips the mask because shifting by 32 would be undefined. For width 3 and value
  // 13 the mask is 7 and leaves 5; at bit position 4 that returns 80.
  if (width < 32) v &= (width <= 0 ? 0u : ((1u << width) - 1));
  int32_t pos = bitField->bitPos;
  // A position outside 0 to 31 gives 0 instead of an undefined shift.
  return (pos > 0 && pos < 32) ? v << pos : (pos == 0 ? v : 0);
}

// ---- unary folding --------------------------------------------------------

Node* foldUnary(Compiler& c, uint32_t op, Node* operand) {
  operand = evaluateValue(c, operand);
  Node* r = makeConstant(c, 0, operand->type);
  r->valueCode = operand->valueCode;
  if (isErrorType(c, operand->type)) {
    freeTree(c, operand);
    return errorConstant(c, r);
  }
  uint32_t tok = tokenOf(op);
  uint32_t vc = operand->valueCode;
  // Floating operands are left out because `!` is not folded for them; they end in the error cases
  // below.
  bool truth = tok == TK_NOT && vc != TY_DOUBLE && vc != TY_FLOAT;
  if (truth) {
    // `!` gives a long, folded or not: keeping the operand's type would make
    // a later comparison unsigned or narrow where the run-time `!` is not.
    r->type = tLong(c);
    r->valueCode = TY_LONG;
  }
  switch (vc) {
    case TY_CHAR:
    case TY_UCHAR:
    case TY_SHORT:
    case TY_USHORT:
    case TY_LONG:
    case TY_ULONG: {
      uint64_t v = static_cast<uint64_t>(readInteger(operand));
      // Unsigned 64-bit arithmetic keeps negation defined for every value, and storeInteger then
      // cuts to the operand's width: ~5 on an unsigned char gives 250, and negating -2147483648
      // gives -2147483648 again.
      uint64_t res = tok == TK_MINUS ? (0 - v) : tok == TK_TILDE ? ~v : (readInteger(operand) == 0 ? 1 : 0);
      storeInteger(r, truth ? TY_LONG : vc, res);
      break;
    }
    case TY_DOUBLE:
      if (tok == TK_MINUS) {
        setNodeDouble(r, -nodeDouble(operand));
      } else {
        reportError(c, "not an integer constant");
        errorConstant(c, r);
      }
      break;
    // Codes without a case above, TY_FLOAT and the pointer codes among them, are not folded.
    default:
      reportError(c, "not a constant expression");
      errorConstant(c, r);
      break;
  }
  freeTree(c, operand);
  return r;
}

// ---- binary folding -------------------------------------------------------

namespace {

enum class Arith { None, Double, U32, S32, U16, S16 };

// The higher-ranked operand decides for both, tested from double downward. A long -1 compared with
// an unsigned long 1 is done as U32, so -1 becomes 4294967295 and is the larger.
Arith chooseArith(uint32_t a, uint32_t b) {
  auto either = [&](uint32_t code) { return a == code || b == code; };
  if (either(TY_DOUBLE)) return Arith::Double;
  if (either(TY_ULONG)) return Arith::U32;
  if (either(TY_LONG)) return Arith::S32;
  if (either(TY_USHORT)) return Arith::U16;
  if (either(TY_SHORT)) return Arith::S16;
  return Arith::None;
}

// Brings a value into the arithmetic's width and signedness.
int64_t narrow(Arith a, int64_t v) {
  // Reduces modulo the width and then reads the result with the chosen sign: -1 becomes 65535
  // under U16, and 70000 becomes 4464 under S16.
  switch (a) {
    case Arith::U32: return static_cast<uint32_t>(v);
    case Arith::S32: return static_cast<int32_t>(static_cast<uint32_t>(v));
    case Arith::U16: return static_cast<uint16_t>(v);
    case Arith::S16: return static_cast<int16_t>(static_cast<uint16_t>(v));
    default: return v;
  }
}

// Integer arithmetic in 64 bits on operands already narrowed; the caller
// narrows the result.  Returns false for a zero divisor.
bool integerOp(uint32_t tok, bool isUnsigned, int width, int64_t a, int64_t b, int64_t& r) {
  // Counts are taken modulo 32, which keeps the shifts below defined: 33 shifts by 1, and -1 by
  // 31. The 16-bit kinds use the same mask.
  uint32_t count = static_cast<uint32_t>(b) & 31;
  switch (tok) {
    // Two U32 operands can give a product beyond the int64_t range, so the multiplication is done
    // unsigned, where wrapping is defined.
    case TK_STAR: r = static_cast<int64_t>(static_cast<uint64_t>(a) * static_cast<uint64_t>(b)); return true;
    case TK_PLUS: r = a + b; return true;
    case TK_MINUS: r = a - b; return true;
    case TK_SLASH:
    case TK_PERCENT:
      // Zero is the only divisor to refuse: -2147483648 / -1 is 2147483648 in 64 bits, and the
      // caller's narrow brings it back to -2147483648.
      if (b == 0) return false;
      r = tok == TK_SLASH ? a / b : a % b;  // 64-bit operands never overflow here
      return true;
    case TK_AMP: r = a & b; return true;
    case TK_BAR: r = a | b; return true;
    case TK_CARET: r = a ^ b; return true;
    case TK_ANDAND: r = (a != 0 && b != 0) ? 1 : 0; return true;
    case TK_OROR: r = (a != 0 || b != 0) ? 1 : 0; return true;
    case TK_SHL: r = static_cast<int64_t>(static_cast<uint64_t>(a) << count); return true;
    case TK_SHR:
      if (isUnsigned) {
        uint64_t mask = width == 16 ? 0xFFFFu : 0xFFFFFFFFu;
        r = static_cast<int64_t>((static_cast<uint64_t>(a) & mask) >> count);
      } else {
        r = a >> count;  // a is sign-extended: arithmetic shift
      }
      return true;
    case TK_LE: r = a <= b; return true;
    case TK_GE: r = a >= b; return true;
    case TK_LT: r = a < b; return true;
    case TK_GT: r = a > b; return true;
    case TK_EQ: r = a == b; return true;
    case TK_NE: r = a != b; return true;
    default: return false;
  }
}

bool isComparisonOrLogical(uint32_t tok) {
  // Relies on the comparison tokens being numbered together from TK_LE to TK_NE; renumbering the
  // tokens must keep that.
  return (tok >= TK_LE && tok <= TK_NE) || tok == TK_ANDAND || tok == TK_OROR;
}

// The list has to match the cases of integerOp: a token accepted here but unknown there would end
// as "not a constant expression".
bool isFoldableToken(uint32_t tok) {
  switch (tok) {
    case TK_STAR: case TK_PLUS: case TK_MINUS: case TK_SLASH: case TK_PERCENT: case TK_AMP: case TK_BAR: case TK_CARET:
    case TK_ANDAND: case TK_OROR: case TK_SHL: case TK_SHR: case TK_LE: case TK_GE: case TK_LT: case TK_GT:
    case TK_EQ: case TK_NE:
      return true;
    default:
      return false;
  }
}

}  // namespace

bool foldsAsBinary(uint32_t op) { return isFoldableToken(tokenOf(op)); }

// Both operand trees are freed at the end on every path, so left and right must be separate nodes.
Node* foldBinary(Compiler& c, uint32_t op, Node* left, Node* right, Type* resultType) {
  left = evaluateValue(c, left);
  right = evaluateValue(c, right);
  Node* r = makeConstant(c, 0, resultType);
  r->valueCode = resultType ? resultType->code : TY_ERROR;
  uint32_t tok = tokenOf(op);
  if (isErrorType(c, left->type) || isErrorType(c, right->type)) {
    errorConstant(c, r);
  } else {
    Arith a = chooseArith(left->valueCode, right->valueCode);
    if (a == Arith::Double) {
      double x = readDouble(left), y = readDouble(right);
      // Double arithmetic overrides the caller's resultType, for the type as well as the value.
      r->valueCode = TY_DOUBLE;
      r->type = tDouble(c);
      // The comparison also catches -0.0, so no infinity arises from a zero divisor.
      if (tok == TK_SLASH && y == 0.0) {
        reportError(c, "division by zero");
        errorConstant(c, r);
      } else if (tok == TK_STAR || tok == TK_PLUS || tok == TK_MINUS || tok == TK_SLASH) {
        setNodeDouble(r, tok == TK_STAR ? x * y : tok == TK_PLUS ? x + y : tok == TK_MINUS ? x - y : x / y);
      } else {
        // Remainder, shifts, bitwise operators, comparisons and logical operators are not folded
        // on doubles.
        reportError(c, "not a constant expression");
        errorConstant(c, r);
      }
    } else if (a != Arith::None) {
      bool isUnsigned = a == Arith::U32 || a == Arith::U16;
      int width = (a == Arith::U16 || a == Arith::S16) ? 16 : 32;
      // Both operands need the common width and sign before the operation, because comparison,
      // division and right shift depend on them.
      int64_t x = narrow(a, readInteger(left)), y = narrow(a, readInteger(right));
      int64_t res = 0;
      uint32_t code = a == Arith::U32 ? TY_ULONG : a == Arith::S32 ? TY_LONG : a == Arith::U16 ? TY_USHORT : TY_SHORT;
      // The value code comes from the operands, while the type stays the resultType given by the
      // caller.
      r->valueCode = code;
      if (!integerOp(tok, isUnsigned, width, x, y, res)) {
        reportError(c, (tok == TK_SLASH || tok == TK_PERCENT) ? "division by zero" : "not a constant expression");
        errorConstant(c, r);
      } else if (isComparisonOrLogical(tok)) {
        // A truth value is a long whatever the operands were, so that it
        // takes part in further folding as signed.
        r->valueCode = TY_LONG;
        setNodeLong(r, static_cast<int32_t>(res));
      } else {
        // Narrowing gives the wraparound of the chosen width: 2147483647 + 1 becomes -2147483648
        // under S32, and 65535 + 1 becomes 0 under U16.
        storeInteger(r, code, static_cast<uint64_t>(narrow(a, res)));
      }
    }
  }
  freeTree(c, left);
  freeTree(c, right);
  return r;
}

// ---- character constants and string lengths ---------------------------------

int32_t charConstantValue(Compiler& c, const char* spelling) {
  const char* cur = spelling;
  if (*cur == '\'') ++cur;
  uint32_t v = 0;
  int n = 0;
  for (; n < 4 && *cur && *cur != '\''; ++n) {
    int ch = decodeChar(c.lex, cur);
    // The first character is sign-extended and later ones push it up by 8 bits: a lone byte 0xFF
    // gives -1, and 'ab' gives 97 * 256 + 98 = 24930.
    if (n == 0) v = static_cast<uint32_t>(static_cast<int32_t>(static_cast<int8_t>(ch & 0xFF)));
    else v = (v << 8) | static_cast<uint32_t>(ch & 0xFF);
  }
  // The value is already complete from the first four characters; the rest only cause the message.
  if (n == 4 && *cur && *cur != '\'') reportError(c, "too many characters in constant.");
  return static_cast<int32_t>(v);
}

int32_t stringLength(Compiler& c, const char* spelling) {
  std::size_t len = std::strlen(spelling);
  const char* cur = spelling;
  const char* end = spelling + len;
  if (len > 0 && *cur == '"') ++cur;
  // The test against cur keeps a spelling of one lone quote from having that quote removed twice.
  if (end > cur && end[-1] == '"') --end;
  int32_t count = 0;
  while (cur < end) {
    // Such a pair is stepped over whole and counted as two, so decodeChar never sees its backslash
    // as the start of an escape.
    if (isLeadBackslash(c.lex, cur, end)) {
      cur += 2;
      count += 2;
      continue;
    }
    decodeChar(c.lex, cur);
    ++count;
  }
  // The extra 1 is room for the terminating zero, so an empty literal gives 1.
  return count + 1;
}
