// Constant folding checked against the host's arithmetic of the same width
// and signedness.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "core/compiler.h"
#include "expr/expr.h"
#include "lexer/tokens.h"
#include "types/symbols.h"
#include "types/types.h"

namespace {

class FoldTest : public ::testing::Test {
 protected:
  Compiler c;
  void SetUp() override {
    typesInit(c);
    symbolsInit(c);
    c.currentFileName = "f.zc";
  }
  // Folds and returns the diagnostics printed.
  std::string output;
  // Must be paired with endCapture, which overwrites output, so a message has to be checked before
  // the next pair runs.
  void capture() { testing::internal::CaptureStdout(); }
  void endCapture() { output = testing::internal::GetCapturedStdout(); }
};

// One integer width: the type whose code becomes the valueCode.
struct Width {
  const char* name;
  Type* Compiler::*unused;
  int bits;
  bool isUnsigned;
};

// Wraps v to the given width, then widens it back to 64 bits by signedness. At 16 bits, 65535
// becomes -1 when signed, and -1 becomes 65535 when unsigned. A width other than 16 is handled as
// 32.
int64_t narrowTo(int bits, bool isUnsigned, int64_t v) {
  if (bits == 16) return isUnsigned ? int64_t(uint16_t(v)) : int64_t(int16_t(uint16_t(v)));
  return isUnsigned ? int64_t(uint32_t(v)) : int64_t(int32_t(uint32_t(v)));
}

// The host computation of op in the given width; false for a zero divisor.
bool hostBinary(int op, int bits, bool u, int64_t a, int64_t b, int64_t& r) {
  // The shift count keeps its low five bits even for 16-bit operands, so 33 shifts by 1 and -1
  // shifts by 31.
  unsigned n = unsigned(b) & 31;
  switch (op) {
    // Multiplied as unsigned because the square of 0xFFFFFFFF does not fit in int64_t and signed
    // overflow is undefined; the low bits that narrowTo keeps are the same either way.
    case TK_STAR: r = int64_t(uint64_t(a) * uint64_t(b)); break;
    // Operands have at most 32 significant bits plus a sign, so a 64-bit sum or difference cannot
    // overflow.
    case TK_PLUS: r = a + b; break;
    case TK_MINUS: r = a - b; break;
    case TK_SLASH:
    case TK_PERCENT:
      if (b == 0) return false;
      if (u) {
        uint32_t x = uint32_t(a), y = uint32_t(b);
        r = op == TK_SLASH ? x / y : x % y;
      } else if (bits == 32 && int32_t(a) == INT32_MIN && b == -1) {
        // INT32_MIN / -1 is undefined on the host, so the wrapped results are written out. The
        // 16-bit case needs no such branch: -32768 / -1 is computed in 32 bits as 32768, and
        // narrowTo wraps it to -32768.
        r = op == TK_SLASH ? INT32_MIN : 0;  // wraps
      } else {
        int32_t x = int32_t(a), y = int32_t(b);
        r = op == TK_SLASH ? x / y : x % y;
      }
      break;
    case TK_AMP: r = a & b; break;
    case TK_BAR: r = a | b; break;
    case TK_CARET: r = a ^ b; break;
    case TK_ANDAND: r = a && b; break;
    case TK_OROR: r = a || b; break;
    // Going through uint32_t avoids shifting a negative value, and the 64-bit result has room for
    // the bits that narrowTo then drops.
    case TK_SHL: r = int64_t(uint64_t(uint32_t(a)) << n); break;
    case TK_SHR:
      // A right shift brings in bits from above, so it has to start from the value at its own
      // width and signedness: -7 >> 1 gives -4 when signed, but 32764 as an unsigned 16-bit value.
      if (u) r = (bits == 16 ? uint16_t(a) : uint32_t(a)) >> n;
      else r = (bits == 16 ? int32_t(int16_t(a)) : int32_t(a)) >> n;
      break;
    case TK_LT: r = a < b; break;
    case TK_GT: r = a > b; break;
    case TK_LE: r = a <= b; break;
    case TK_GE: r = a >= b; break;
    case TK_EQ: r = a == b; break;
    case TK_NE: r = a != b; break;
    default: return false;
  }
  // One narrowing at the end serves all operators; the 0 or 1 of a comparison passes through
  // unchanged.
  r = narrowTo(bits, u, r);
  return true;
}

// Reads a folded constant with the accessor of its width. nodeShort yields a signed value, so an
// unsigned short of 65535 would read as -1 without the cast.
int64_t storedValue(const Node* n, int bits, bool u) {
  if (bits == 16) return u ? int64_t(uint16_t(nodeShort(n))) : int64_t(nodeShort(n));
  return u ? int64_t(nodeULong(n)) : int64_t(nodeLong(n));
}

TEST_F(FoldTest, BinaryOperatorsByWidthAndSignedness) {
  struct W {
    Type* type;
    int bits;
    bool u;
    uint32_t code;
  };
  std::vector<W> widths = {{c.types.typeLong, 32, false, TY_LONG},
                           {c.types.typeULong, 32, true, TY_ULONG},
                           {c.types.typeShort, 16, false, TY_SHORT},
                           {c.types.typeUShort, 16, true, TY_USHORT}};
  const int ops[] = {TK_STAR, TK_PLUS, TK_MINUS, TK_SLASH, TK_PERCENT, TK_AMP, TK_BAR,
                     TK_CARET, TK_ANDAND, TK_OROR, TK_SHL, TK_SHR, TK_LT, TK_GT,
                     TK_LE, TK_GE, TK_EQ, TK_NE};
  // Chosen to sit on the edges: the limits of both widths, shift counts around 32, and values such
  // as -100000 that change when cut to 16 bits.
  const int64_t values[] = {0, 1, -1, 2, 7, -7, 31, 32, 33, 255, 0x7FFF, -32768, 65535,
                            0x7FFFFFFF, INT32_MIN, 0x12345678, -100000};
  for (const W& w : widths) {
    for (int op : ops) {
      for (int64_t av : values) {
        for (int64_t bv : values) {
          // Both sides have to start from the same operand, so the value is narrowed before the
          // host or the folder sees it: -100000 becomes 31072 at 16 bits.
          int64_t a = narrowTo(w.bits, w.u, av), b = narrowTo(w.bits, w.u, bv);
          int64_t expect;
          bool ok = hostBinary(op, w.bits, w.u, a, b, expect);
          if (!ok) continue;  // zero divisors: below
          // The int32_t cast passes the bit pattern only; an unsigned 4294967295 goes in as -1 and
          // the type decides how it is read.
          Node* l = makeConstant(c, int32_t(a), w.type);
          Node* r = makeConstant(c, int32_t(b), w.type);
          Node* f = foldBinary(c, uint32_t(op), l, r, w.type);
          // Truth values are longs whatever the arithmetic was.
          bool truth = (op >= TK_LE && op <= TK_NE) || op == TK_ANDAND || op == TK_OROR;
          ASSERT_EQ(f->op, ND_NUMBER);
          // The range check above takes token codes from TK_LE to TK_NE as comparisons, so a token
          // placed between them would be expected to yield a long here.
          ASSERT_EQ(f->valueCode, truth ? TY_LONG : w.code);
          ASSERT_EQ(truth ? int64_t(nodeLong(f)) : storedValue(f, w.bits, w.u), expect)
              << "op " << op << " bits " << w.bits << " unsigned " << w.u << " " << a << ", " << b;
          // Only the result is freed; the operands are left to foldBinary.
          freeTree(c, f);
        }
      }
    }
  }
  // Zero divisors were skipped, so no remaining combination may report an error, wrapping ones
  // included.
  EXPECT_FALSE(c.errorFlag);
}

TEST_F(FoldTest, MixedOperandsChooseTheWiderArithmetic) {
  // unsigned beats signed, long beats short, double beats all.
  struct Case {
    Type* l;
    Type* r;
    int32_t a, b;
    int op;
    uint32_t code;
    int64_t value;
  };
  Type* L = c.types.typeLong;
  Type* UL = c.types.typeULong;
  Type* S = c.types.typeShort;
  Type* US = c.types.typeUShort;
  // In the fourth row the short -1 becomes 65535 beside an unsigned short, so -1 < 1 is false; in
  // the last row a long operand keeps it signed and the answer is true.
  std::vector<Case> cases = {
      {UL, L, -1, 2, TK_SLASH, TY_ULONG, 0x7FFFFFFF},  // 0xFFFFFFFF / 2
      {L, L, -1, 2, TK_SLASH, TY_LONG, 0},             // -1 / 2
      {UL, L, 5, -1, TK_LT, TY_LONG, 1},               // u < -1 as unsigned
      {S, US, -1, 1, TK_LT, TY_LONG, 0},
      {S, L, -1, 1, TK_LT, TY_LONG, 1},
  };
  for (const Case& k : cases) {
    // L is passed as the result type throughout, yet the first row must give TY_ULONG: the
    // arithmetic follows the operands' codes, not the type argument.
    Node* f = foldBinary(c, uint32_t(k.op), makeConstant(c, k.a, k.l), makeConstant(c, k.b, k.r), L);
    EXPECT_EQ(f->valueCode, k.code);
    EXPECT_EQ(storedValue(f, k.code == TY_SHORT || k.code == TY_USHORT ? 16 : 32,
                          k.code == TY_ULONG || k.code == TY_USHORT),
              k.value);
    freeTree(c, f);
  }
  // A truth value folded from unsigned operands compares as signed.
  Node* t = foldBinary(c, TK_ANDAND, makeConstant(c, int32_t(0x80000000u), UL), makeConstant(c, 1, L), L);
  t = foldBinary(c, TK_GE, makeConstant(c, -1, L), t, L);
  // The && result is a long 1, so -1 >= 1 is false. Had the unsignedness of 0x80000000 leaked
  // through, 4294967295 >= 1 would give 1.
  EXPECT_EQ(nodeLong(t), 0);
  freeTree(c, t);
  // Two char constants: nothing is computed.
  Node* f = foldBinary(c, TK_PLUS, makeConstant(c, 3, c.types.typeChar), makeConstant(c, 4, c.types.typeChar),
                       c.types.typeChar);
  EXPECT_EQ(f->valueCode, TY_CHAR);
  // The value is 0 and not 7, so chars have to be widened before they reach foldBinary.
  EXPECT_EQ(nodeChar(f), 0);
  freeTree(c, f);
}

TEST_F(FoldTest, UnaryOperatorsByWidth) {
  struct W {
    Type* type;
    int bits;
    bool u;
  };
  std::vector<W> widths = {{c.types.typeChar, 8, false},  {c.types.typeUChar, 8, true},
                           {c.types.typeShort, 16, false}, {c.types.typeUShort, 16, true},
                           {c.types.typeLong, 32, false},  {c.types.typeULong, 32, true}};
  const int64_t values[] = {0, 1, -1, 127, -128, 255, 0x7FFF, -32768, 0x7FFFFFFF, INT32_MIN};
  // Adds the 8-bit case to narrowTo, because the unary operators, unlike the binary ones, do
  // compute on chars.
  auto narrow = [](int bits, bool u, int64_t v) -> int64_t {
    if (bits == 8) return u ? int64_t(uint8_t(v)) : int64_t(int8_t(uint8_t(v)));
    return narrowTo(bits, u, v);
  };
  for (const W& w : widths) {
    for (int op : {TK_MINUS, TK_TILDE, TK_NOT}) {
      for (int64_t v0 : values) {
        int64_t v = narrow(w.bits, w.u, v0);
        // Computed in 64 bits, where negating INT32_MIN is defined, and then wrapped: -(-128) at 8
        // bits comes back as -128.
        int64_t expect = narrow(w.bits, w.u, op == TK_MINUS ? -v : op == TK_TILDE ? ~v : (v == 0));
        Node* f = foldUnary(c, uint32_t(op), makeConstant(c, int32_t(v), w.type));
        if (op == TK_NOT) {  // a truth value is a long
          ASSERT_EQ(f->valueCode, TY_LONG);
          ASSERT_EQ(f->type, c.types.typeLong);
          ASSERT_EQ(nodeLong(f), expect) << "! of " << v;
          freeTree(c, f);
          continue;
        }
        ASSERT_EQ(f->valueCode, w.type->code);
        int64_t got = w.bits == 8 ? (w.u ? int64_t(uint8_t(nodeChar(f))) : int64_t(nodeChar(f)))
                                  : storedValue(f, w.bits, w.u);
        ASSERT_EQ(got, expect) << "op " << op << " bits " << w.bits << " value " << v;
        freeTree(c, f);
      }
    }
  }
  EXPECT_FALSE(c.errorFlag);
}

TEST_F(FoldTest, DoubleFoldingAndItsErrors) {
  Type* D = c.types.typeDouble;
  auto dbl = [&](double v) { return makeDoubleValue(c, v); };
  struct Case {
    int op;
    double a, b, value;
  };
  // These operands and results are exact in binary, which is why they can be compared for equality
  // without a tolerance.
  for (Case k : {Case{TK_STAR, 1.5, 4, 6}, Case{TK_PLUS, 1.5, 2.25, 3.75}, Case{TK_MINUS, 1, 2.5, -1.5},
                 Case{TK_SLASH, 1, 4, 0.25}}) {
    Node* f = foldBinary(c, uint32_t(k.op), dbl(k.a), dbl(k.b), D);
    EXPECT_EQ(f->valueCode, TY_DOUBLE);
    EXPECT_EQ(f->type, D);
    EXPECT_EQ(nodeDouble(f), k.value);
    freeTree(c, f);
  }
  // A long operand meets a double: converted, signed or unsigned by its code.
  Node* f = foldBinary(c, TK_PLUS, makeConstant(c, -1, c.types.typeULong), dbl(0.5), D);
  // The ULONG constant built from -1 counts as 4294967295; read as signed, the sum would be -0.5.
  EXPECT_EQ(nodeDouble(f), 4294967295.5);
  freeTree(c, f);
  f = foldUnary(c, TK_MINUS, dbl(1.5));
  EXPECT_EQ(nodeDouble(f), -1.5);
  freeTree(c, f);
  // Checked before the error rows below, so that it speaks for the successful folds alone.
  EXPECT_FALSE(c.errorFlag);

  struct Bad {
    int op;
    bool unary;
    double b;
    const char* message;
  };
  // Negative zero compares equal to zero and so must be refused as a divisor too. The b of a unary
  // row is not used; those operators are applied to 1.5.
  for (Bad k : {Bad{TK_SLASH, false, 0.0, "division by zero"}, Bad{TK_SLASH, false, -0.0, "division by zero"},
                Bad{TK_LT, false, 2.0, "not a constant expression"},
                Bad{TK_ANDAND, false, 2.0, "not a constant expression"},
                Bad{TK_PERCENT, false, 2.0, "not a constant expression"},
                Bad{TK_NOT, true, 0, "not an integer constant"},
                Bad{TK_TILDE, true, 0, "not an integer constant"}}) {
    capture();
    Node* r = k.unary ? foldUnary(c, uint32_t(k.op), dbl(1.5)) : foldBinary(c, uint32_t(k.op), dbl(1.0), dbl(k.b), D);
    endCapture();
    EXPECT_EQ(output, std::string("f.zc(1): ") + k.message + "\n") << k.op;
    // A failed fold still returns a node, marked with the error type, so callers can go on with it
    // and must free it.
    EXPECT_EQ(r->type, c.types.typeError);
    freeTree(c, r);
  }
}

TEST_F(FoldTest, IntegerDivisionByZeroAtEveryWidth) {
  for (Type* t : {c.types.typeLong, c.types.typeULong, c.types.typeShort, c.types.typeUShort}) {
    for (int op : {TK_SLASH, TK_PERCENT}) {
      capture();
      Node* r = foldBinary(c, uint32_t(op), makeConstant(c, 1, t), makeConstant(c, 0, t), t);
      endCapture();
      EXPECT_EQ(output, "f.zc(1): division by zero\n");
      EXPECT_EQ(r->type, c.types.typeError);
      // An error constant used where an integer is required.
      capture();
      // The error node reads as 0 but adds a second message, so one bad division can print more
      // than one line.
      EXPECT_EQ(integerConstant(c, r), 0);
      endCapture();
      EXPECT_NE(output.find("not an integer constant"), std::string::npos);
    }
  }
}

TEST_F(FoldTest, ConvertingConstants) {
  struct Case {
    Type* from;
    int32_t value;
    Type* to;
    uint32_t code;
    int64_t expect;
  };
  Type* C = c.types.typeChar;
  Type* UC = c.types.typeUChar;
  Type* S = c.types.typeShort;
  Type* US = c.types.typeUShort;
  Type* L = c.types.typeLong;
  Type* UL = c.types.typeULong;
  Type* P = makeType(c, TY_PTR, C, 0);
  // Narrowing keeps the low bits (300 - 256 = 44, 70000 - 65536 = 4464) and widening follows the
  // source type, so char -1 fills an unsigned long with ones while unsigned char 255 stays 255.
  std::vector<Case> cases = {
      {L, 300, C, TY_CHAR, 44},        {L, -1, UC, TY_UCHAR, 255},     {L, 70000, S, TY_SHORT, 4464},
      {L, -1, US, TY_USHORT, 65535},   {C, -1, UL, TY_ULONG, 0xFFFFFFFF}, {UC, 255, L, TY_LONG, 255},
      {S, -2, L, TY_LONG, -2},         {US, 65535, L, TY_LONG, 65535}, {L, 1234, P, TY_LONG, 1234},
  };
  for (const Case& k : cases) {
    Node* n = convertConstant(c, makeConstant(c, k.value, k.from), k.to);
    EXPECT_EQ(n->valueCode, k.code);
    // The type is the requested one even for the pointer row, where valueCode stays TY_LONG; the
    // two fields need not agree.
    EXPECT_EQ(n->type, k.to);
    int64_t got;
    switch (k.code) {
      case TY_CHAR: got = nodeChar(n); break;
      case TY_UCHAR: got = uint8_t(nodeChar(n)); break;
      case TY_SHORT: got = nodeShort(n); break;
      case TY_USHORT: got = uint16_t(nodeShort(n)); break;
      case TY_ULONG: got = nodeULong(n); break;
      default: got = nodeLong(n); break;
    }
    EXPECT_EQ(got, k.expect) << k.value << " to code " << k.to->code;
    freeTree(c, n);
  }
  struct DCase {
    double value;
    Type* to;
    int64_t expect;
  };
  // Doubles are cut toward zero and then narrowed: 300.7 becomes 300 and then 44, and 65541
  // becomes 5. 4294967295.0 must survive although it exceeds a signed long, and 1e30, which fits
  // no integer type here, gives 0.
  for (DCase k : {DCase{-1.5, L, -1}, DCase{300.7, C, 44}, DCase{4294967295.0, UL, 0xFFFFFFFF},
                  DCase{65536.0 + 5, US, 5}, DCase{1e30, L, 0}}) {
    Node* n = convertConstant(c, makeDoubleValue(c, k.value), k.to);
    int64_t got = k.to == C ? nodeChar(n) : k.to == US ? uint16_t(nodeShort(n)) : k.to == UL ? int64_t(nodeULong(n)) : nodeLong(n);
    EXPECT_EQ(got, k.expect) << k.value;
    freeTree(c, n);
  }
  Node* n = convertConstant(c, makeConstant(c, -3, L), c.types.typeDouble);
  EXPECT_EQ(n->valueCode, TY_DOUBLE);
  EXPECT_EQ(nodeDouble(n), -3.0);
  freeTree(c, n);
  n = convertConstant(c, makeConstant(c, -3, UL), c.types.typeDouble);
  // The same bits as -3, read as unsigned: 4294967296 - 3.
  EXPECT_EQ(nodeDouble(n), 4294967293.0);
  freeTree(c, n);
}

TEST_F(FoldTest, IntegerLiteralsWrapAndAcceptDecimalDigitsInOctal) {
  struct Case {
    const char* text;
    uint32_t value;
  };
  // Values wrap modulo 2^32, so 4294967296 gives 0 and 0x123456789 loses its top digit. A leading
  // 0 selects base 8 but a 9 still counts as nine, and suffixes do not affect the value.
  for (Case k : {Case{"0", 0}, Case{"123", 123}, Case{"017", 15}, Case{"09", 9}, Case{"0x1fUL", 31},
                 Case{"0XfF", 255}, Case{"4294967295", 0xFFFFFFFF}, Case{"4294967296", 0},
                 Case{"0x123456789", 0x23456789}, Case{"10L", 10}, Case{"7u", 7}}) {
    EXPECT_EQ(integerLiteralValue(k.text), k.value) << k.text;
  }
}

TEST_F(FoldTest, ZeroTestsAndConstantValues) {
  Node* n = makeDoubleValue(c, -0.0);
  EXPECT_TRUE(isZeroConstant(n));
  EXPECT_EQ(constantValue(c, n), 0);
  setNodeDouble(n, -2.75);
  EXPECT_FALSE(isZeroConstant(n));
  // The fraction is dropped toward zero; rounding down would give -3.
  EXPECT_EQ(constantValue(c, n), -2);
  freeTree(c, n);
  n = makeConstant(c, 0x1FF, c.types.typeUChar);
  EXPECT_EQ(constantValue(c, n), -1);  // first byte as a signed char
  freeTree(c, n);
  n = makeConstant(c, 0, c.types.typeVoid);
  EXPECT_FALSE(isZeroConstant(n));  // other codes are never zero
  freeTree(c, n);
}

}  // namespace
