/*
 * Builds types by hand and checks the sizes, alignments, member offsets and bit positions computed
 * for them. makeStruct chains the members, lays them out and stores the alignment; layout then
 * collects the results so that a test can compare them with a row of expected numbers. The tests
 * also cover the limits: sizes that overflow, bit-field widths out of range, incomplete structures
 * and the error type. Messages go to standard output, which is captured, and are counted in
 * c.diag.errorCount.
 */
#include <gtest/gtest.h>

#include <vector>

#include "core/compiler.h"
#include "types/types.h"

namespace {

// A member of a test structure: an ordinary type, or a bit field of the
// unit type's base (typeULong or typeUShort) and a width.
struct Field {
  Type* type;
  // 0 cannot be the marker because a zero-width bit field has a meaning of its own.
  int width = -1;  // -1: not a bit field
};

struct Layout {
  // One entry per member in declaration order; an ordinary member has position 0.
  std::vector<int> offsets, positions;
  int size, align;
};

class LayoutTest : public ::testing::Test {
 protected:
  Compiler c;
  void SetUp() override { typesInit(c); }

  Type* makeStruct(const std::vector<Field>& fields, uint16_t code = TY_STRUCT) {
    Type* s = makeType(c, code, nullptr, 0);
    Member** tail = &s->members;
    for (const Field& f : fields) {
      Type* t = f.width >= 0 ? makeBitField(c, f.type, f.width) : f.type;
      *tail = makeMember(c, nullptr, t);
      tail = &(*tail)->next;
    }
    // A union is not laid out in sequence; its size comes from sizeOf alone.
    if (code == TY_STRUCT) layoutStruct(c, s->members);
    s->align = static_cast<uint8_t>(alignOf(c, s));
    return s;
  }

  Layout layout(const std::vector<Field>& fields) {
    Type* s = makeStruct(fields);
    Layout l;
    for (Member* m = s->members; m; m = m->next) {
      l.offsets.push_back(m->offset);
      // The bit position is kept in the member's type, not in the member, so two bit fields must
      // not share one type record.
      l.positions.push_back(m->type->bitPos);
    }
    l.size = sizeOf(c, s);
    l.align = s->align;
    return l;
  }

  // An array is a TY_PTR with a nonzero count. Its alignment is stored here by hand, and
  // array(array(t, 5), 3) is 3 rows of 5.
  Type* array(Type* elem, int n) {
    Type* t = makeType(c, TY_PTR, elem, n);
    t->align = static_cast<uint8_t>(alignOf(c, t));
    return t;
  }
};

TEST_F(LayoutTest, StructuresWithAndWithoutBitFields) {
  Type* ch = c.types.typeChar;
  Type* lg = c.types.typeLong;
  Type* ul = c.types.typeULong;
  Type* us = c.types.typeUShort;
  // A bit field starts a new unit when it does not fit: 3 + 30 = 33 bits exceed 32, so the second
  // goes to offset 4, while 7 + 7 + 7 = 21 bits share one. Units of different types are not
  // shared, and a zero-width field takes the offset of the fresh unit it opens. An ordinary member
  // goes to its next aligned byte, as the char at 2 after a 3-bit field in a short.
  struct Row {
    const char* what;
    std::vector<Field> fields;
    std::vector<int> offsets, positions;
    int size, align;
  } rows[] = {
      {"char then long", {{ch}, {lg}}, {0, 4}, {0, 0}, 8, 4},
      {"3 + 30 bits cross the unit", {{ul, 3}, {ul, 30}}, {0, 4}, {0, 0}, 8, 4},
      {"fields share a unit", {{ul, 7}, {ul, 7}, {ul, 7}}, {0, 0, 0}, {0, 7, 14}, 4, 4},
      {"short unit then uint unit", {{us, 4}, {ul, 4}}, {0, 4}, {0, 0}, 8, 4},
      {"char then short field", {{ch}, {us, 4}}, {0, 2}, {0, 0}, 4, 2},
      {"zero width starts a fresh unit", {{ul, 4}, {ul, 0}, {ul, 4}}, {0, 4, 4}, {0, 0, 0}, 8, 4},
      {"lone 9-bit field", {{ul, 9}}, {0}, {0}, 4, 4},
      {"full 32-bit field", {{ul, 32}, {ch}}, {0, 4}, {0, 0}, 8, 4},
      {"member after a field", {{us, 3}, {ch}, {lg}}, {0, 2, 4}, {0, 0, 0}, 8, 4},
  };
  for (const Row& r : rows) {
    Layout l = layout(r.fields);
    EXPECT_EQ(l.offsets, r.offsets) << r.what;
    EXPECT_EQ(l.positions, r.positions) << r.what;
    EXPECT_EQ(l.size, r.size) << r.what;
    EXPECT_EQ(l.align, r.align) << r.what;
  }
}

TEST_F(LayoutTest, LongAlignTwoPacksTheLong) {
  pragmaSetAlign(c, "longAlign", "2");
  Layout l = layout({{c.types.typeChar}, {c.types.typeLong}});
  // With the default alignment of 4 the long would be at 4 and the size 8. At 2 the long follows
  // one byte of padding and ends at 6, which needs no padding.
  EXPECT_EQ(l.offsets, (std::vector<int>{0, 2}));
  EXPECT_EQ(l.size, 6);
}

TEST_F(LayoutTest, TooLargeIsReportedOnceAndHeldAtTheLargest) {
  // 8 * 2^20 * 2^20 is 2^43 bytes, far above INT32_MAX. The size is held there rather than
  // wrapping, and asking again does not repeat the message.
  Type* a = array(array(c.types.typeDouble, 1 << 20), 1 << 20);
  testing::internal::CaptureStdout();
  EXPECT_EQ(sizeOf(c, a), INT32_MAX);
  EXPECT_EQ(sizeOf(c, a), INT32_MAX);
  Layout l = layout({{a}, {a}, {c.types.typeChar}});
  std::string out = testing::internal::GetCapturedStdout();
  EXPECT_EQ(l.offsets[2], INT32_MAX);
  EXPECT_EQ(l.size, INT32_MAX);
  EXPECT_EQ(c.diag.errorCount, 2) << out;  // the array, then the structure
  EXPECT_NE(out.find("Type too large."), std::string::npos);
}

// A union is as large as its largest member and as strictly aligned as its strictest. The size is
// not rounded up: it stays 5 with alignment 4.
TEST_F(LayoutTest, UnionAndArraySizes) {
  Type* u = makeStruct({{array(c.types.typeChar, 5)}, {c.types.typeLong}}, TY_UNION);
  EXPECT_EQ(sizeOf(c, u), 5);
  EXPECT_EQ(u->align, 4);
  Type* a = array(array(c.types.typeShort, 5), 3);
  // 3 rows of 5 shorts of 2 bytes; the alignment comes from the short through both levels.
  EXPECT_EQ(sizeOf(c, a), 30);
  EXPECT_EQ(a->align, 2);
}

// Functions and bit fields count as 4 bytes whatever their result type or width, and void and the
// error type as 1, not 0.
TEST_F(LayoutTest, ScalarSizes) {
  Type* ptr = makeType(c, TY_PTR, c.types.typeChar, 0);
  Type* fn = makeType(c, TY_FUNCTION, c.types.typeLong, 0);
  Type* bfn = makeType(c, TY_BUILTIN_FN, nullptr, 0);
  Type* uint = makeBitField(c, c.types.typeULong, 5);
  for (Type* t : {ptr, fn, bfn, uint}) EXPECT_EQ(sizeOf(c, t), 4) << t->code;
  EXPECT_EQ(sizeOf(c, c.types.typeVoid), 1);
  EXPECT_EQ(sizeOf(c, c.types.typeError), 1);
  EXPECT_EQ(sizeOf(c, c.types.typeDouble), 8);
  EXPECT_EQ(alignOf(c, ptr), 4);
}

// The typedef's copy of an array takes its alignment from the code, not the element, so the same
// 10 chars land at offset 4 through the typedef and at 1 without it. With preserve50Typedefs off
// the copy keeps the element's alignment.
TEST_F(LayoutTest, TypedefCopyFollowsDataProperties) {
  Type* direct = array(c.types.typeChar, 10);
  Type* named = copyTypeForTypedef(c, direct);
  EXPECT_EQ(direct->align, 1);
  EXPECT_EQ(named->align, 4);  // code 15 takes longAlign
  Layout viaTypedef = layout({{c.types.typeChar}, {named}});
  Layout plain = layout({{c.types.typeChar}, {direct}});
  EXPECT_EQ(viaTypedef.offsets[1], 4);
  EXPECT_EQ(plain.offsets[1], 1);
  c.types.preserve50Typedefs = false;
  EXPECT_EQ(copyTypeForTypedef(c, direct)->align, 1);
  // An array parameter becomes a pointer: the count drops to 0 and the alignment is a pointer's,
  // even with the option still off.
  Type* param = copyTypeForParam(c, direct);
  EXPECT_EQ(param->count, 0);
  EXPECT_EQ(param->align, 4);
}

TEST_F(LayoutTest, BitFieldUnitsAndLimits) {
  // A width out of range is reported and held at the limit (0 for negative).
  struct Row {
    Type* base;
    int width;
    uint16_t code;
    int count;
    bool error;
  } rows[] = {
      {c.types.typeULong, 32, TY_UINT_BITFIELD, 32, false},
      {c.types.typeULong, 33, TY_UINT_BITFIELD, 32, true},
      {c.types.typeUShort, 16, TY_USHORT_BITFIELD, 16, false},
      {c.types.typeUShort, 17, TY_USHORT_BITFIELD, 16, true},
      {c.types.typeLong, 3, TY_UINT_BITFIELD, 3, true},
      {c.types.typeULong, -1, TY_UINT_BITFIELD, 0, true},
  };
  for (const Row& r : rows) {
    // Errors add up over the rows, so the count is compared with its value before this row. A
    // signed long base is an error too, yet still gives an unsigned field of the asked width.
    int before = c.diag.errorCount;
    testing::internal::CaptureStdout();
    Type* t = makeBitField(c, r.base, r.width);
    std::string out = testing::internal::GetCapturedStdout();
    EXPECT_EQ(t->code, r.code);
    EXPECT_EQ(t->count, r.count);
    EXPECT_EQ(c.diag.errorCount > before, r.error) << out;
  }
}

TEST_F(LayoutTest, ErrorTypePropagatesAndIncompleteStructIsZero) {
  // Anything built on the error type is the error type's own record, so one mistake does not set
  // off more messages further on.
  EXPECT_EQ(makeType(c, TY_PTR, c.types.typeError, 0), c.types.typeError);
  EXPECT_EQ(appendBase(c, c.types.typeError, c.types.typeLong), c.types.typeError);
  Type* p = makeType(c, TY_PTR, nullptr, 0);
  Type* a = makeType(c, TY_PTR, nullptr, 3);
  p->ref = a;
  // appendBase follows ref to the open end of the chain, here p to a, fills in the base there and
  // returns the head. With no chain the base itself is the result.
  EXPECT_EQ(appendBase(c, p, c.types.typeShort), p);
  EXPECT_EQ(a->ref, c.types.typeShort);
  EXPECT_EQ(appendBase(c, nullptr, c.types.typeShort), c.types.typeShort);

  Type* s = makeType(c, TY_STRUCT, nullptr, 0);
  testing::internal::CaptureStdout();
  EXPECT_EQ(sizeOf(c, s), 0);
  std::string out = testing::internal::GetCapturedStdout();
  EXPECT_NE(out.find("struct/union definition is incomplete."), std::string::npos) << out;
  EXPECT_EQ(alignOf(c, s), 0);
}

TEST_F(LayoutTest, NaturalAlignIgnoresDataPropertiesInStructgen) {
  c.program = Program::Structgen;
  pragmaSetAlign(c, "doubleAlign", "2");
  Type* inner = makeStruct({{c.types.typeShort}, {c.types.typeChar}});
  Type* outer = makeStruct({{c.types.typeChar}, {c.types.typeDouble}});
  Type* nested = makeStruct({{inner}, {array(c.types.typeChar, 3)}});
  EXPECT_EQ(outer->align, 2);
  EXPECT_EQ(outer->naturalAlign, 8);
  EXPECT_EQ(nested->naturalAlign, 2);
  c.program = Program::Zelcc;
  EXPECT_EQ(makeStruct({{c.types.typeDouble}})->naturalAlign, 0);
}

TEST_F(LayoutTest, Classification) {
  EXPECT_EQ(arithClass(TY_UCHAR), TY_LONG);
  EXPECT_EQ(arithClass(TY_UINT_BITFIELD), TY_LONG);
  EXPECT_EQ(arithClass(TY_DOUBLE), TY_DOUBLE);
  EXPECT_EQ(arithClass(TY_PTR), TY_PTR);
  EXPECT_TRUE(isIntegral(c.types.typeUShort));
  EXPECT_FALSE(isIntegral(c.types.typeDouble));
  // A count of -1 still makes an array; 0 is what marks a plain pointer.
  EXPECT_TRUE(isArray(makeType(c, TY_PTR, c.types.typeChar, -1)));
  EXPECT_FALSE(isArray(makeType(c, TY_PTR, c.types.typeChar, 0)));
}

}  // namespace
