// The resource file layout: hashes, type codes and the header the writer
// makes.
#include <gtest/gtest.h>

#include <cstring>

#include "resource/format.h"
#include "support/le.h"
#include "tests/unit/resource/rsrc_fixture.h"

namespace {

// Pins exact values of the resource format: alias hashes, type codes and their printed form, then
// the header fields decoded from files made by buildRsc. A type code keeps its first character in
// the highest byte, and its text drops leading zero bytes or falls back to hex when the bytes do
// not print.
TEST(RsrcFormatTest, AliasHashAndTypeCodes) {
  EXPECT_EQ(aliasHash("abc"), 0x600002abu);
  EXPECT_EQ(aliasHash(""), 0u);
  EXPECT_EQ(aliasHash("\xe9t\xe9"), aliasHash(std::string("\xe9t\xe9")));  // signed characters
  EXPECT_EQ(fourCC("CXlt"), 0x43586C74u);
  EXPECT_EQ(fourCC("rtCf"), 0x72744366u);
  EXPECT_EQ(typeCodeText(fourCC("CXlt")), "'CXlt'");
  EXPECT_EQ(typeCodeText(0x7074), "'pt'");
  EXPECT_EQ(typeCodeText(0x01020304), "0x01020304");
}

TEST(RsrcFormatTest, TheWritersHeader) {
  std::vector<uint8_t> f5 = buildRsc("kind 5 props 1 1 1 1 1 1 0 0 2 creator 7 resource 'CXlt' 1 { }");
  RsrcHeader h;
  ASSERT_TRUE(decodeRsrcHeader(f5.data(), h));
  EXPECT_EQ(h.format, 5);
  EXPECT_EQ(h.text, "Tessellarium Resource File - Version 5.0");
  // The version text is 40 characters long, so this byte follows it directly.
  EXPECT_EQ(f5[40], 0x1A);
  EXPECT_EQ(h.formatWord, 0x500u);
  EXPECT_EQ(h.creator, 7u);
  EXPECT_EQ(h.typeTableOffset, 340u);
  EXPECT_EQ(h.kind, 5);
  EXPECT_EQ(h.aliasMode, 1u);
  EXPECT_EQ(h.props.doubleFormat, 2);
  std::vector<uint8_t> f4 = buildRsc("format 4 resource 'CXlt' 1 alias \"sixteen_chars_ab\" { }");
  ASSERT_TRUE(decodeRsrcHeader(f4.data(), h));
  EXPECT_EQ(h.format, 4);
  EXPECT_EQ(h.formatWord, 0x400u);
  EXPECT_EQ(h.kind, 0);
  EXPECT_EQ(h.aliasMode, 0u);
  // The field at +12 of the first type entry holds the offset of that type's index.
  IndexEntry e = decodeIndexEntry(&f4[getLe32(&f4[340 + 12])]);
  EXPECT_EQ(e.aliasName(), "sixteen_chars_ab");
  EXPECT_EQ(std::memcmp(e.alias, "sixteen_chars_ab", 16), 0);
}

}  // namespace
