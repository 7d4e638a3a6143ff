// Data conversion: compiling definitions and running the programs.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "resource/convert.h"
#include "resource/format.h"

namespace {

using Bytes = std::vector<uint8_t>;

ConvProgram compiled(const DataDefinition& def) {
  ConvProgram p;
  EXPECT_EQ(compileDefinition(def, p), RSRC_OK);
  return p;
}

// Converts with the definition; the result code, the data in `data`.
int32_t convert(const DataDefinition& def, Bytes& data) {
  ConvProgram p;
  if (int32_t r = compileDefinition(def, p)) return r;
  return convertResource(p, data);
}

constexpr int32_t kFirstLong = FIRSTMEM | sAlign(DTYPE_LONG);

TEST(ConvertTest, PackedCharAndLongBecomeEightBytesWithTheLongAtFour) {
  DataDefinition def = {{DTYPE_STRUCT, 1, 0, DTYPE_LONG},
                        {DTYPE_CHAR, 1, 0, FIRSTMEM | sAlign(DTYPE_LONG)},
                        {DTYPE_LONG, 1, 0, 0},
                        {DTYPE_ENDSTRUCT, 1, DTYPE_CHAR, DTYPE_LONG}};
  // The char takes the structure's alignment as the first member, the long
  // its own: 'a', 3 padding bytes, the long.
  Bytes data = {'a', 0x78, 0x56, 0x34, 0x12};
  ASSERT_EQ(convert(def, data), RSRC_OK);
  EXPECT_EQ(data, (Bytes{'a', 0, 0, 0, 0x78, 0x56, 0x34, 0x12}));
}

TEST(ConvertTest, ByteOrdersOfShortsLongsAndDoubles) {
  struct Case {
    DefEntry entry;
    Bytes stored, native;
  } cases[] = {
      {{DTYPE_LONG, 4, 2, 0}, {0x12, 0x34, 0x56, 0x78}, {0x78, 0x56, 0x34, 0x12}},
      {{DTYPE_LONG, 4, 1, 0}, {0x34, 0x12, 0x78, 0x56}, {0x78, 0x56, 0x34, 0x12}},
      {{DTYPE_LONG, 4, 0, 0}, {0x78, 0x56, 0x34, 0x12}, {0x78, 0x56, 0x34, 0x12}},
      {{DTYPE_SHORT, 2, 1, 0}, {0x12, 0x34}, {0x34, 0x12}},
      {{DTYPE_DOUBLE, 8, 1, 0}, {0x3f, 0xf0, 0, 0, 0, 0, 0, 0}, {0, 0, 0, 0, 0, 0, 0xf0, 0x3f}},
      // VAX D 1.0 is the IEEE double 1.0 (0x3FF0000000000000).
      {{DTYPE_DOUBLE, 8, 2, 0}, {0x80, 0x40, 0, 0, 0, 0, 0, 0}, {0, 0, 0, 0, 0, 0, 0xf0, 0x3f}},
  };
  for (const Case& c : cases) {
    Bytes data = c.stored;
    ASSERT_EQ(convert({c.entry}, data), RSRC_OK) << c.entry.kind << "/" << c.entry.attr;
    EXPECT_EQ(data, c.native) << c.entry.kind << "/" << c.entry.attr;
  }
}

TEST(ConvertTest, VaxDoublesRoundTripThroughTheWritersForm) {
  for (double v : {1.0, -2.5, 0.0, 3.141592653589793, 1e-30, 1e30}) {
    uint8_t vax[8], ieee[8];
    ASSERT_TRUE(ieeeToVax(v, vax)) << v;
    vaxToIeee(vax, ieee);
    double back;
    std::memcpy(&back, ieee, 8);
    EXPECT_NEAR(back, v, std::abs(v) * 1e-15) << v;
  }
  uint8_t vax[8];
  EXPECT_FALSE(ieeeToVax(1e300, vax));
}

TEST(ConvertTest, AVariableArrayTakesItsCountFromTheIntegerBeforeIt) {
  // A short holding 3, then an array of longs whose count is the short's.
  DataDefinition def = {{DTYPE_SHORT, 1, 1, 0}, {DTYPE_ARRAY, 0, 0, 1}, {DTYPE_LONG, 1, 2, ARRAYMEM}};
  Bytes data = {0, 3, 0, 0, 0, 1, 0, 0, 0, 2, 0, 0, 0, 3, 0xee};
  ASSERT_EQ(convert(def, data), RSRC_OK);
  EXPECT_EQ(data, (Bytes{3, 0, 0, 0, 1, 0, 0, 0, 2, 0, 0, 0, 3, 0, 0, 0}));

  // After a double there is no count to take.
  DataDefinition afterDouble = {{DTYPE_DOUBLE, 1, 0, 0}, {DTYPE_ARRAY, 0, 0, 1}, {DTYPE_LONG, 1, 0, ARRAYMEM}};
  Bytes d(16, 0);
  EXPECT_EQ(convert(afterDouble, d), RSRC_VAR_COUNT);
  // Nor at the start of a loop's body.
  DataDefinition first = {{DTYPE_ARRAY, 0, 0, 2}, {DTYPE_ARRAY, 0, 0, 1}, {DTYPE_LONG, 1, 0, ARRAYMEM},
                          {DTYPE_CHAR, 1, 0, ARRAYMEM}};
  Bytes e(16, 0);
  EXPECT_EQ(convert(first, e), RSRC_VAR_COUNT);
}

TEST(ConvertTest, LikeScalarsMergeAndOnlyByteOrderChangesConvertInPlace) {
  // Three big-endian longs: one step of count 3; alignments agree, so the
  // program converts in place.
  DataDefinition def = {{DTYPE_LONG, 4, 2, 0}, {DTYPE_LONG, 4, 2, 0}, {DTYPE_LONG, 4, 2, 0}, {DTYPE_SHORT, 2, 1, 0}};
  ConvProgram p = compiled(def);
  ASSERT_EQ(p.steps.size(), 2u);
  EXPECT_EQ(p.steps[0].op, OP_LONG_BE);
  EXPECT_EQ(p.steps[0].count, 3);
  EXPECT_EQ(p.head.allNatural, 1);
  EXPECT_EQ(std::memcmp(p.head.tag, "povc", 4), 0);
  EXPECT_EQ(p.head.size, 32 + 2 * 20);
  Bytes data = {0, 0, 0, 1, 0, 0, 0, 2, 0, 0, 0, 3, 0, 4};
  const uint8_t* before = data.data();
  ASSERT_EQ(convertResource(p, data), RSRC_OK);
  EXPECT_EQ(data.data(), before);
  EXPECT_EQ(data, (Bytes{1, 0, 0, 0, 2, 0, 0, 0, 3, 0, 0, 0, 4, 0}));

  // Array members and a stored alignment that differs are not merged.
  ConvProgram q = compiled({{DTYPE_LONG, 4, 2, ARRAYMEM}, {DTYPE_LONG, 4, 2, ARRAYMEM}, {DTYPE_LONG, 1, 2, 0}});
  EXPECT_EQ(q.steps.size(), 3u);
  EXPECT_EQ(q.head.allNatural, 0);
  // An array of one scalar entry is that scalar repeated.
  ConvProgram r = compiled({{DTYPE_ARRAY, 0, 5, 1}, {DTYPE_SHORT, 2, 1, ARRAYMEM}});
  ASSERT_EQ(r.steps.size(), 1u);
  EXPECT_EQ(r.steps[0].count, 5);
}

TEST(ConvertTest, ArraysOfStructuresLoop) {
  // Two structures {char; long} stored packed: 10 bytes in, 16 out.
  DataDefinition def = {{DTYPE_ARRAY, 0, 2, 4},
                        {DTYPE_STRUCT, 1, 0, DTYPE_LONG},
                        {DTYPE_CHAR, 1, 0, ARRAYMEM | FIRSTMEM | sAlign(DTYPE_LONG)},
                        {DTYPE_LONG, 1, 0, ARRAYMEM},
                        {DTYPE_ENDSTRUCT, 1, DTYPE_CHAR, DTYPE_LONG}};
  ConvProgram p = compiled(def);
  ASSERT_EQ(p.steps[0].op, OP_LOOP);
  EXPECT_EQ(p.steps[0].body, 4);
  Bytes data = {1, 2, 0, 0, 0, 3, 4, 0, 0, 0};
  ASSERT_EQ(convertResource(p, data), RSRC_OK);
  EXPECT_EQ(data, (Bytes{1, 0, 0, 0, 2, 0, 0, 0, 3, 0, 0, 0, 4, 0, 0, 0}));
}

TEST(ConvertTest, FailureCodes) {
  Bytes data(64, 0);
  EXPECT_EQ(convert({}, data), RSRC_EMPTY_DEFINITION);
  EXPECT_EQ(convert({{42, 1, 0, 0}}, data), RSRC_EMPTY_DEFINITION);  // no kind with a size
  EXPECT_EQ(convert({{DTYPE_ENDSTRUCT, 1, 0, 1}}, data), RSRC_STRUCT_UNDERFLOW);
  EXPECT_EQ(convert({{DTYPE_LONG, 1, 7, 0}}, data), RSRC_BAD_FILE);      // no such order
  EXPECT_EQ(convert({{DTYPE_ARRAY, 0, 2, 5}, {DTYPE_CHAR, 1, 0, 0}}, data), RSRC_BAD_FILE);  // items missing

  DataDefinition deep;
  for (int k = 0; k < 201; k++) deep.push_back({DTYPE_STRUCT, 1, 0, 1});
  deep.push_back({DTYPE_CHAR, 1, 0, 0});
  EXPECT_EQ(convert(deep, data), RSRC_NO_MEMORY);
  deep.erase(deep.begin());
  EXPECT_EQ(convert(deep, data), RSRC_OK);

  ConvProgram p = compiled({{DTYPE_LONG, 1, 0, 0}});
  std::size_t size;
  EXPECT_EQ(runProgram(p, data.data(), data.size(), data.data(), data.size(), size, true), RSRC_IN_PLACE_CHANGE);
  ConvProgram none = compiled({{DTYPE_NOCONVERT, 0, 0, 0}, {DTYPE_LONG, 1, 2, 0}});
  EXPECT_EQ(runProgram(none, data.data(), 4, nullptr, 0, size, false), RSRC_NO_CONVERSION);
  Bytes kept = {1, 2, 3, 4};
  EXPECT_EQ(convertResource(none, kept), RSRC_OK);
  EXPECT_EQ(kept, (Bytes{1, 2, 3, 4}));
  p.head.tag[0] = 'x';
  EXPECT_EQ(convertResource(p, data), RSRC_NOT_PROGRAM);
}

TEST(ConvertTest, DataShorterThanItsDefinitionOrAskingTooMuchFails) {
  Bytes shortData = {1, 2, 3};
  EXPECT_EQ(convert({{DTYPE_LONG, 1, 2, 0}}, shortData), RSRC_BAD_FILE);
  // A count of 2^31 from four bytes, of elements that take no input: the
  // run stops instead of looping for hours.
  DataDefinition spin = {{DTYPE_LONG, 1, 0, 0}, {DTYPE_ARRAY, 0, 0, 2}, {DTYPE_STRUCT, 1, 0, 4},
                         {DTYPE_ENDSTRUCT, 1, 0, 4}};
  Bytes data = {0xff, 0xff, 0xff, 0x7f};
  EXPECT_EQ(convert(spin, data), RSRC_BAD_FILE);
  // Padding makes at most eight native bytes of a stored one.
  DataDefinition grow = {{DTYPE_LONG, 1, 0, 0}, {DTYPE_ARRAY, 0, 0, 3}, {DTYPE_STRUCT, 1, 0, 4},
                         {DTYPE_CHAR, 1, 0, 0}, {DTYPE_ENDSTRUCT, 1, 0, 4}};
  Bytes many(4 + 100000, 1);
  many[0] = 0xa0, many[1] = 0x86, many[2] = 1, many[3] = 0;  // 100000
  EXPECT_EQ(convert(grow, many), RSRC_OK);
  EXPECT_EQ(many.size(), 8u + 100000u * 8);
}

TEST(ConvertTest, RebindingTakesTheLayoutsAlignmentsAndOrders) {
  DataDefinition def = {{DTYPE_STRUCT, 4, 0, DTYPE_DOUBLE},
                        {DTYPE_CHAR, 8, 0, FIRSTMEM | sAlign(DTYPE_DOUBLE)},
                        {DTYPE_LONG, 4, 0, 0},
                        {DTYPE_DOUBLE, 8, 0, 0},
                        {DTYPE_ENDSTRUCT, 8, DTYPE_CHAR, DTYPE_DOUBLE}};
  DataProps vax{1, 1, 1, 1, 1, 1, 0, 0, 2};
  DataDefinition r = rebindDefinition(def, vax);
  EXPECT_EQ(r[0], (DefEntry{DTYPE_STRUCT, 1, 0, DTYPE_DOUBLE}));
  EXPECT_EQ(r[1], (DefEntry{DTYPE_CHAR, 1, 0, FIRSTMEM | sAlign(DTYPE_DOUBLE)}));
  EXPECT_EQ(r[3], (DefEntry{DTYPE_DOUBLE, 1, 2, 0}));
  DataProps sparc{1, 2, 4, 4, 4, 8, 1, 2, 1};
  DataDefinition s = rebindDefinition(def, sparc);
  EXPECT_EQ(s[1].align, 8);
  EXPECT_EQ(s[2], (DefEntry{DTYPE_LONG, 4, 2, 0}));
  EXPECT_EQ(s[4].align, 8);
}

TEST(ConvertTest, TheBuiltInDefinitionConvertsDefinitions) {
  ConvProgram p = compiled(builtinDataDefDefinition());
  DataDefinition def = {{DTYPE_LONG, 4, 2, 0}, {DTYPE_CHAR, 1, 0, ARRAYMEM}};
  Bytes data = encodeDefinition(def);
  ASSERT_EQ(convertResource(p, data), RSRC_OK);
  DataDefinition back;
  ASSERT_TRUE(decodeDefinition(data.data(), data.size(), back));
  EXPECT_EQ(back, def);
  Bytes truncated = encodeDefinition(def);
  truncated.resize(truncated.size() - 1);
  EXPECT_EQ(convertResource(p, truncated), RSRC_BAD_FILE);
}

}  // namespace
