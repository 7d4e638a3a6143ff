#include "isa/format.h"

#include <gtest/gtest.h>

#include <vector>

TEST(ObjFormat, HeaderFieldsAtTheirOffsets) {
  ObjectHeader h = makeObjectHeader();
  h.moduleResourceId = 0x01020304;
  h.moduleVersion = 0x00030102;  // 2:1:3
  h.moduleFlags = kModuleComplete;
  h.dataSize = 0x11;
  h.entryPoint = -1;
  h.classTableSize = 28;
  h.stackSize = 200;
  uint8_t b[kObjHeaderSize];
  encodeObjectHeader(h, b);
  EXPECT_EQ(std::string(reinterpret_cast<char*>(b), 4), "tnom");
  EXPECT_EQ(getLe32(b + 4), 0x01020304u);
  EXPECT_EQ(getLe16(b + 8), 4);
  EXPECT_EQ(getLe16(b + 10), 12);
  EXPECT_EQ(b[12], 7);
  EXPECT_EQ(b[13], 1);
  EXPECT_EQ(getLe16(b + 14), 0);
  EXPECT_EQ(b[16], 2);
  EXPECT_EQ(b[17], 1);
  EXPECT_EQ(getLe16(b + 18), 3);
  EXPECT_EQ(getLe32(b + 20), 0x11u);
  EXPECT_EQ(getLe32(b + 24), 112u);
  EXPECT_EQ(getLe32(b + 64), 200u);
  EXPECT_EQ(getLe32(b + 68), 0xFFFFFFFFu);
  EXPECT_EQ(getLe32(b + 92), 28u);
  for (int i = 96; i < 112; i++) EXPECT_EQ(b[i], 0);

  ByteReader r(b, sizeof b);
  ObjectHeader back;
  ASSERT_TRUE(decodeObjectHeader(r, back));
  uint8_t again[kObjHeaderSize];
  encodeObjectHeader(back, again);
  // Comparing re-encoded bytes checks the whole header at once, including fields not set above.
  EXPECT_EQ(0, std::memcmp(b, again, sizeof b));
  EXPECT_EQ(back.entryPoint, -1);

  // One byte short of 112 must be refused, even though the missing byte belongs to the zero tail.
  ByteReader shortOne(b, 111);
  EXPECT_FALSE(decodeObjectHeader(shortOne, back));
}

TEST(ObjFormat, FieldTableCoversTheHeaderWithoutOverlap) {
  // Maps each header byte to the index of the field that claims it; -1 means unclaimed, so a
  // second claim is an overlap.
  std::vector<int> owner(kObjHeaderSize, -1);
  for (size_t i = 0; i < objHeaderFieldCount(); i++) {
    const HeaderField& f = objHeaderFields()[i];
    for (int k = 0; k < f.width; k++) {
      ASSERT_EQ(owner[f.offset + k], -1) << f.name;
      owner[f.offset + k] = static_cast<int>(i);
    }
  }
  for (int at = 0; at < 96; at++) EXPECT_NE(owner[at], -1) << "byte " << at;
}

TEST(ObjFormat, RecordsRoundTrip) {
  FunctionHeader fh{0x80000002, 1, 19, 1};
  uint8_t f[kFuncHeaderSize];
  encodeFunctionHeader(fh, f);
  // Little-endian: 0x80000002 becomes 02 00 00 80, the length 19 becomes 13 00 00 00, and argWords
  // is the single byte at offset 12.
  const uint8_t expected[] = {0x02, 0, 0, 0x80, 1, 0, 0, 0, 0x13, 0, 0, 0, 1};
  EXPECT_EQ(0, std::memcmp(f, expected, sizeof expected));
  ByteReader fr(f, sizeof f);
  FunctionHeader back = decodeFunctionHeader(fr, 0);
  EXPECT_EQ(back.recordLength, 19u);
  EXPECT_EQ(back.argWords, 1);

  SymbolRecord s;
  s.nameOffset = 5;
  s.flags = 0x2B;
  s.codeChain = -1;
  s.dataChain = 16;
  s.address = 4;
  s.size = 4;
  s.align = 4;
  uint8_t sb[kSymbolRecordSize];
  encodeSymbolRecord(s, sb);
  ByteReader sr(sb, sizeof sb);
  SymbolRecord t = decodeSymbolRecord(sr, 0);
  EXPECT_EQ(t.codeChain, -1);
  EXPECT_EQ(t.dataChain, 16);
  EXPECT_EQ(t.align, 4);
  EXPECT_TRUE(sr.ok());
}

TEST(ObjFormat, ReaderNeverReadsOutOfRange) {
  const uint8_t b[] = {1, 2, 3, 4, 5};
  ByteReader r(b, sizeof b);
  // Offset 1 is the last that fits: 1 + 4 = 5, the buffer size.
  EXPECT_EQ(r.u32(1), 0x05040302u);
  EXPECT_TRUE(r.ok());
  EXPECT_EQ(r.u32(2), 0u);  // one byte short
  EXPECT_FALSE(r.ok());
  ByteReader big(b, sizeof b);
  // Unchecked, SIZE_MAX - 1 + 4 wraps to 2, which would pass a comparison with the size 5.
  EXPECT_EQ(big.ptr(SIZE_MAX - 1, 4), nullptr);  // no wrap-around
  EXPECT_FALSE(big.sub(4, 2).ok());
  std::string s;
  ByteReader t(b, sizeof b);
  EXPECT_FALSE(t.cstr(0, s));  // no NUL before the end
  const uint8_t z[] = {'a', 'b', 0};
  ByteReader u(z, sizeof z);
  EXPECT_TRUE(u.cstr(0, s));
  EXPECT_EQ(s, "ab");
}
