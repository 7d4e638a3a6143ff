#include <gtest/gtest.h>

#include "core/compiler.h"
#include "structgen/structgen.h"
#include "types/types.h"

namespace {

TEST(CexprNameHash, DoublesAndFoldsTheXorIntoTheTopByte) {
  struct Case {
    const char* text;
    uint32_t hash;
  } cases[] = {
      {"", 0},
      {"abc", 0x600002ab},
      {"x", 0x78000078},
      {"adb", 0x670002ae},
      {"bad", 0x670002ae},
      // Bytes above 127 count as negative: 2 * 0 + (-1), xor -1.
      {"\xff", 0x00ffffffu},
      // 40 characters: the doubling wraps around 32 bits.
      {"aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa", 0xffffff9fu},
  };
  for (const Case& k : cases) EXPECT_EQ(cexpr::nameHash(k.text), k.hash) << k.text;
}

class InlineTypeTest : public ::testing::Test {
 protected:
  Compiler c;
  void SetUp() override { typesInit(c); }
};

TEST_F(InlineTypeTest, PointersAndArraysOfSimpleCodesAndBitFields) {
  Type* chars = makeType(c, TY_PTR, c.types.typeChar, 32);
  EXPECT_TRUE(cexpr::isInlineType(chars));
  EXPECT_EQ(cexpr::inlineTypeCode(chars), 0x40002001u);
  Type* ulongPtr = makeType(c, TY_FARPTR, c.types.typeULong, 0);
  EXPECT_EQ(cexpr::inlineTypeCode(ulongPtr), 0x40000009u);
  // The count must stay below 0xfffff.
  EXPECT_TRUE(cexpr::isInlineType(makeType(c, TY_PTR, c.types.typeShort, 0xffffe)));
  EXPECT_FALSE(cexpr::isInlineType(makeType(c, TY_PTR, c.types.typeShort, 0xfffff)));
  // void, structures and pointers to pointers get type records, and so do
  // plain scalars (they have fixed ids).
  EXPECT_FALSE(cexpr::isInlineType(makeType(c, TY_PTR, c.types.typeVoid, 0)));
  EXPECT_FALSE(cexpr::isInlineType(makeType(c, TY_PTR, chars, 0)));
  EXPECT_FALSE(cexpr::isInlineType(c.types.typeLong));
  Type* bits = makeBitField(c, c.types.typeUShort, 7);
  bits->bitPos = 9;
  EXPECT_TRUE(cexpr::isInlineType(bits));
  EXPECT_EQ(cexpr::inlineTypeCode(bits), (9u << 16) + (7u << 8) + TY_USHORT_BITFIELD);
}

}  // namespace
