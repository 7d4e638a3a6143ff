#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "core/compiler.h"
#include "types/types.h"

namespace {

class DataPropsTest : public ::testing::Test {
 protected:
  Compiler c;
  void SetUp() override {
    typesInit(c);
    c.currentFileName = "t.zc";
  }
  // Runs f and returns what it printed.
  template <class F>
  std::string output(F f) {
    testing::internal::CaptureStdout();
    f();
    return testing::internal::GetCapturedStdout();
  }
};

// The negative dbgIndex values stand for basic types in the debug tables, where a 16-bit field
// holds -4 as 0xFFFC. Renumbering a row therefore changes what debug_test.cpp expects.
TEST_F(DataPropsTest, BasicRecordsStartWithTheirFixedValues) {
  TypeState& t = c.types;
  struct Row {
    Type* type;
    uint16_t code;
    int align, dbgIndex;
  } rows[] = {
      {t.typeLong, TY_LONG, 4, -2},    {t.typeShort, TY_SHORT, 2, -3},
      {t.typeChar, TY_CHAR, 1, -4},    {t.typeULong, TY_ULONG, 4, -5},
      {t.typeUShort, TY_USHORT, 2, -6}, {t.typeUChar, TY_UCHAR, 1, -7},
      {t.typeError, TY_ERROR, 0, 0},   {t.typeDouble, TY_DOUBLE, 8, -9},
      {t.typeVoid, TY_VOID, 4, -10},   {t.typeFunction, TY_FUNCTION, 4, -1},
  };
  for (const Row& r : rows) {
    EXPECT_EQ(r.type->code, r.code);
    EXPECT_EQ(r.type->align, r.align) << r.code;
    EXPECT_EQ(r.type->dbgIndex, r.dbgIndex) << r.code;
  }
  EXPECT_EQ(t.typeFnPtr->code, TY_PTR);
  EXPECT_EQ(t.typeFnPtr->ref->code, TY_FUNCTION);
  EXPECT_EQ(t.typeFnPtr->ref->ref, t.typeLong);
}

// Blanks before the number are skipped, and an argument of 0, a negative one or an empty one all
// end up as alignment 1. One field governs several records: longAlign reaches void and function as
// well as long.
TEST_F(DataPropsTest, AlignmentPragmasReachTheSharedRecords) {
  struct Row {
    const char* field;
    const char* arg;
    Type* type;
    int align;
  } rows[] = {
      {"charAlign", " 0", c.types.typeUChar, 1},
      {"charAlign", "2", c.types.typeChar, 2},
      {"shortAlign", "\t4", c.types.typeUShort, 4},
      {"longAlign", "2", c.types.typeVoid, 2},
      {"longAlign", "", c.types.typeFunction, 1},
      {"doubleAlign", "-3", c.types.typeDouble, 1},
      {"floatAlign", "2", c.types.typeFloatSpare, 2},
  };
  for (const Row& r : rows) {
    EXPECT_TRUE(pragmaSetAlign(c, r.field, r.arg));
    EXPECT_EQ(r.type->align, r.align) << r.field << " '" << r.arg << "'";
  }
  EXPECT_EQ(c.types.props.intAlign, 4);
  EXPECT_FALSE(pragmaSetAlign(c, "wordAlign", "2"));
}

// The numbers mean different things per type. For a long, 0 is little, 1 middle and 2 big endian,
// while a short is already big endian at 1.
TEST_F(DataPropsTest, OrderPragmas) {
  pragmaBigEndian(c, " short");
  EXPECT_EQ(c.types.typeShort->order, 1);
  EXPECT_EQ(c.types.typeLong->order, 0);
  pragmaBigEndian(c, "shorts");  // not a word it knows: nothing changes
  EXPECT_EQ(c.types.props.longOrder, 0);
  pragmaBigEndian(c, "");
  EXPECT_EQ(c.types.typeULong->order, 2);
  EXPECT_EQ(c.types.typeDouble->order, 1);
  pragmaLittleEndian(c, "long");
  EXPECT_EQ(c.types.typeVoid->order, 0);
  EXPECT_EQ(c.types.typeUShort->order, 1);
  pragmaMiddleEndian(c);
  EXPECT_EQ(c.types.typeLong->order, 1);
  pragmaVaxdDoubles(c);
  EXPECT_EQ(c.types.typeDouble->order, 2);
}

// There is room for one saved set. Popping with nothing saved and pushing twice each give a
// warning and go on.
TEST_F(DataPropsTest, PushAndPop) {
  EXPECT_NE(output([&] { popDataProps(c); }).find("warning: There are no pushed properties to be popped"),
            std::string::npos);
  pushDataProps(c);
  EXPECT_NE(output([&] { pushDataProps(c); }).find("warning: Data properties cannot be pushed again"),
            std::string::npos);
  pragmaSetAlign(c, "longAlign", "1");
  pragmaBigEndian(c, "");
  // The silent pop shows that the refused second push left the first saved set in place. Popping
  // also rewrites the type records, not just the props.
  EXPECT_EQ(output([&] { popDataProps(c); }), "");
  EXPECT_EQ(c.types.typeLong->align, 4);
  EXPECT_EQ(c.types.typeLong->order, 0);
  EXPECT_FALSE(c.types.savedOccupied);
}

TEST_F(DataPropsTest, PlatformTable) {
  const Platform* sparc = findPlatform("sparcData");
  ASSERT_NE(sparc, nullptr);
  EXPECT_EQ(sparc->id, 4);
  EXPECT_EQ(findPlatform("clipperEvData"), nullptr);
  EXPECT_NE(findPlatform("clipperX"), nullptr);
  EXPECT_EQ(findPlatform("Sparc"), nullptr);
  ASSERT_NE(platformSet(10), nullptr);
  EXPECT_EQ(platformSet(10)->doubleAlign, 8);
  EXPECT_EQ(platformSet(1)->longAlign, 1);
  EXPECT_EQ(platformSet(5)->doubleFormat, 2);
  for (int missing : {8, 11, 13, 15, 17, 99}) EXPECT_EQ(platformSet(missing), nullptr) << missing;
  int rows = 0, dataTwins = 0;
  // The table ends at a row whose name is null. A name such as sparcData must have a plain twin,
  // sparc, with the same id and properties.
  for (const Platform* p = kPlatformTable; p->name; ++p) {
    ++rows;
    std::string n = p->name;
    // The length test keeps n.size() - 4 from wrapping around and leaves at least one character
    // for the base name.
    if (n.size() > 4 && n.compare(n.size() - 4, 4, "Data") == 0) {
      ++dataTwins;
      const Platform* base = findPlatform(n.substr(0, n.size() - 4));
      ASSERT_NE(base, nullptr) << n;
      EXPECT_EQ(base->id, p->id) << n;
      EXPECT_EQ(0, std::memcmp(&base->props, &p->props, sizeof(DataProps))) << n;
    }
  }
  EXPECT_EQ(rows, 38);
  EXPECT_EQ(dataTwins, 18);

  loadDataProps(c, sparc->props);
  EXPECT_EQ(c.types.typeLong->order, 2);
  EXPECT_EQ(c.types.typeDouble->align, 8);
  loadDataProps(c, findPlatform("mac")->props);
  EXPECT_EQ(c.types.typeLong->align, 2);
}

TEST_F(DataPropsTest, AlignAndOrderByCode) {
  // Distinct values show which property a result came from. TY_INT, for example, has its own
  // alignment, 4, but shares the order of long, 8, and codes without a property of their own get
  // alignment 1 and order 0.
  c.types.props = DataProps{1, 2, 3, 4, 5, 6, 7, 8, 9};
  struct Row {
    uint16_t code;
    int align, order;
  } rows[] = {
      {TY_SHORT, 2, 7}, {TY_USHORT, 2, 7}, {TY_INT, 4, 8},    {TY_LONG, 3, 8},
      {TY_ULONG, 3, 8}, {TY_PTR, 3, 8},    {TY_FLOAT, 5, 9},  {TY_DOUBLE, 6, 9},
      {TY_CHAR, 1, 0},  {TY_FARPTR, 1, 0}, {TY_STRUCT, 1, 0}, {TY_VOID, 1, 0},
  };
  for (const Row& r : rows) {
    EXPECT_EQ(alignForCode(c, r.code), r.align) << r.code;
    EXPECT_EQ(orderForCode(c, r.code), r.order) << r.code;
  }
}

}  // namespace
