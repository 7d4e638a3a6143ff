#include "codegen/staticdata.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "codegen/codegen.h"
#include "isa/opcodes.h"
#include "core/compiler.h"
#include "isa/format.h"
#include "support/fatal.h"

namespace {

std::vector<uint8_t> image(Compiler& c) {
  std::vector<uint8_t> out;
  forEachImagePiece(c, [&out](const uint8_t* bytes, size_t n) { out.insert(out.end(), bytes, bytes + n); });
  return out;
}

std::vector<uint8_t> bytes(std::string_view s) { return std::vector<uint8_t>(s.begin(), s.end()); }

// A symbol bound to a fresh name, as the declaration parser leaves it.
struct BoundSymbol {
  Name name{};
  Symbol sym{};
  BoundSymbol(const char* text, int kind) {
    name.text = text;
    name.binding = &sym;
    sym.name = &name;
    sym.kind = kind;
    sym.dataChain = sym.codeChain = -1;
    sym.address = -1;
  }
};

}  // namespace

TEST(StaticData, StringContentsForCharArrays) {
  struct Case {
    const char* literal;
    int32_t arraySize;
    std::string image;
    int32_t result;
    bool tooLong;
  };
  const Case cases[] = {
      {"\"ab\"", -1, std::string("ab\0", 3), 3, false},    // size from the initializer
      {"\"ab\"", 2, "ab", 2, false},                       // exact fit: no NUL
      {"\"ab\"", 1, "ab", 2, true},                        // bytes stay, error reported
      {"\"abc\"", 4, std::string("abc\0", 4), 4, false},   // room left: NUL, caller pads
      {"\"a\\0b\"", -1, std::string("a\0b\0", 4), 4, false},
      {"\"\\x41\\101\\n\"", -1, std::string("AA\n\0", 4), 4, false},
      {"\"\"", -1, std::string("\0", 1), 1, false},
  };
  for (const Case& k : cases) {
    Compiler c;
    int32_t n = appendStringData(c, k.literal, k.arraySize);
    EXPECT_EQ(n, k.result) << k.literal;
    EXPECT_EQ(image(c), bytes(k.image)) << k.literal;
    EXPECT_EQ(c.diag.errorCount > 0, k.tooLong) << k.literal;
  }
}

TEST(StaticData, ValuesAlignmentAndGrowth) {
  Compiler c;
  appendDataByte(c, 1);
  alignData(c, 4);
  appendDataValue(c, 2, 4);
  appendDataValue(c, 0xFFFE, 2);
  alignData(c, 1);
  appendDataDouble(c, 1.0);
  EXPECT_EQ(image(c), (std::vector<uint8_t>{1, 0, 0, 0, 2, 0, 0, 0, 0xFE, 0xFF, 0, 0, 0, 0, 0,
                                            0, 0xF0, 0x3F}));
  // The image grows past its first allocation without losing bytes.
  appendZeros(c, 5000);
  appendDataByte(c, 7);
  ASSERT_EQ(dataOffset(c), 18u + 5000 + 1);
  EXPECT_EQ(image(c)[0], 1);
  EXPECT_EQ(image(c).back(), 7);
}

TEST(StaticData, ZeroRunsAreCountedNotHeld) {
  Compiler c;
  appendDataByte(c, 1);
  appendZeros(c, 100000);  // counted
  appendZeros(c, 3000);    // joins the run before
  appendDataValue(c, 0x0302, 2);
  appendZeros(c, 10);      // short: held as bytes
  appendDataByte(c, 4);
  appendZeros(c, 300);     // at the end
  ASSERT_EQ(dataOffset(c), 1u + 103000 + 2 + 10 + 1 + 300);
  EXPECT_EQ(staticData(c).used, 1u + 2 + 10 + 1);
  std::vector<uint8_t> want(dataOffset(c), 0);
  want[0] = 1;
  want[103001] = 2;
  want[103002] = 3;
  want[103013] = 4;
  EXPECT_EQ(image(c), want);
}

TEST(StaticData, DataPastTheModuleLimitIsOneError) {
  Compiler c;
  testing::internal::CaptureStdout();
  appendZeros(c, kMaxModuleData - 4);
  appendDataValue(c, 7, 4);  // exactly at the limit
  EXPECT_FALSE(c.errorFlag);
  appendDataByte(c, 1);
  appendZeros(c, 1000);
  appendDataValue(c, 8, 4);
  std::string out = testing::internal::GetCapturedStdout();
  EXPECT_TRUE(c.errorFlag);
  EXPECT_EQ(dataOffset(c), kMaxModuleData);
  EXPECT_EQ(out, "(1): Too much data: a module holds at most 268435456 bytes.\n");
}

TEST(StaticData, TwoPointersToOneLiteralChainTheirRelocations) {
  Compiler c;
  BoundSymbol str("_.x", SYM_STRING);
  BoundSymbol arr("a", SYM_GLOBAL);
  addDataChain(c, &str.name, 0);
  addDataChain(c, &arr.name, 8);  // a + 2 of a long array
  addDataChain(c, &str.name, 0);
  EXPECT_EQ(dataOffset(c), 12u);
  EXPECT_EQ(image(c), (std::vector<uint8_t>{0, 0, 0, 0, 8, 0, 0, 0, 0, 0, 0, 0}));
  ASSERT_EQ(dataRelocSize(c), 24u);
  const uint8_t* r = dataRelocBytes(c);
  // {slot, previous}: the literal's second entry points back to its first.
  EXPECT_EQ(getLe32(r + 0), 0u);
  EXPECT_EQ(static_cast<int32_t>(getLe32(r + 4)), -1);
  EXPECT_EQ(getLe32(r + 8), 4u);
  EXPECT_EQ(static_cast<int32_t>(getLe32(r + 12)), -1);
  EXPECT_EQ(getLe32(r + 16), 8u);
  EXPECT_EQ(static_cast<int32_t>(getLe32(r + 20)), 0);
  EXPECT_EQ(str.sym.dataChain, 16);
  EXPECT_EQ(arr.sym.dataChain, 8);
  EXPECT_TRUE(str.sym.flags & SF_REFERENCED);
  EXPECT_TRUE(arr.sym.flags2 & SF2_ON_LIST);
}

TEST(StaticData, DataChainRejectsWhatHasNoLinkAddress) {
  Compiler c;
  BoundSymbol local("x", SYM_LOCAL);
  addDataChain(c, &local.name, 0);
  EXPECT_EQ(c.diag.errorCount, 1);
  EXPECT_EQ(dataOffset(c), 0u);
  EXPECT_EQ(dataRelocSize(c), 0u);
  Name unbound{};
  unbound.text = "y";
  EXPECT_THROW(addDataChain(c, &unbound, 0), FatalExit);
  EXPECT_THROW(send_addCodeChain(c, &unbound), FatalExit);
}

TEST(StaticData, CodeSlotsOfThreeFunctionsFormOneChain) {
  Compiler c;
  BoundSymbol f("f", SYM_FUNCTION);
  std::vector<uint32_t> slots;
  for (int fn = 0; fn < 3; fn++) {
    // Each function record: header, a call with its slot, the closing return.
    c.cg.start = 0;
    c.cg.pos = kFuncHeaderSize;
    emitOp(c, OP_CALL);
    slots.push_back(c.cg.codeBase + c.cg.pos);
    send_addCodeChain(c, &f.name);
    emitByte(c, 0);
    emitOp(c, OP_RET);
    uint32_t slotPos = slots.back() - c.cg.codeBase;
    int32_t link = static_cast<int32_t>(getLe32(c.cg.buffer.data() + slotPos));
    EXPECT_EQ(link, fn == 0 ? -1 : static_cast<int32_t>(slots[fn - 1]));
    c.cg.codeBase += c.cg.pos;
  }
  EXPECT_EQ(f.sym.codeChain, static_cast<int32_t>(slots[2]));
  // Records of 13 + 1 + 4 + 1 + 1 = 20 bytes; each slot follows its opcode.
  EXPECT_EQ(slots, (std::vector<uint32_t>{14, 34, 54}));
}

TEST(StaticData, LinkingAReservedSlot) {
  Compiler c;
  BoundSymbol table("__.0", SYM_GLOBAL);
  c.cg.codeBase = 100;
  c.cg.pos = kFuncHeaderSize;
  emitOp(c, OP_SWITCH_DENSE);
  uint32_t operand = c.cg.pos;
  emitW32(c, 0);
  linkCodeSlot(c, &table.sym, operand);
  EXPECT_EQ(table.sym.codeChain, static_cast<int32_t>(100 + operand));
  EXPECT_EQ(static_cast<int32_t>(getLe32(c.cg.buffer.data() + operand)), -1);
}

TEST(StaticData, LeadByteBeforeABackslashStaysRaw) {
  Compiler c;
  c.lex.hasLeadBytes = true;
  c.lex.leadByte[0x81] = true;
  // The pair 0x81 '\' is one double-byte character, not an escape; the
  // "\n" after it is still decoded.
  EXPECT_EQ(appendStringData(c, "\"\x81\\\\n\"", -1), 4);
  EXPECT_EQ(image(c), (std::vector<uint8_t>{0x81, '\\', '\n', 0}));

  // The same with plain bytes around: before the pair, between escapes, and a
  // lead byte at the end that no backslash follows.
  Compiler d;
  d.lex.hasLeadBytes = true;
  d.lex.leadByte[0x81] = true;
  EXPECT_EQ(appendStringData(d, "\"ab\x81\\\\tc\\n\x81" "d\"", -1), 10);
  EXPECT_EQ(image(d), (std::vector<uint8_t>{'a', 'b', 0x81, '\\', '\t', 'c', '\n', 0x81, 'd', 0}));
}

TEST(StaticData, TranslationSkipsTheLeadBytePairOnly) {
  Compiler c;
  c.lex.hasLeadBytes = true;
  c.lex.leadByte[0x81] = true;
  c.prag.translateActive = true;
  for (int i = 0; i < 256; ++i) c.prag.translateTable[i] = static_cast<uint8_t>(i);
  c.prag.translateTable[0x81] = 'L';
  c.prag.translateTable['\\'] = '/';
  c.prag.translateTable['n'] = 'N';
  c.prag.translateTable['x'] = 'X';
  c.prag.translateTable['A'] = 'a';
  // The pair 0x81 '\' is placed as it is; the byte after it, a lead byte
  // before anything else, plain runs and decoded escapes (an octal escape
  // above 255 by its low byte) are translated.
  EXPECT_EQ(decodeStringLiteral(c, "\"\x81\\n\x81x\\\\n\\x41\\501xn\""),
            std::string("\x81\\N" "LX" "/N" "a" "a" "XN"));
  EXPECT_EQ(decodeStringLiteral(c, "\"xnA\""), "XNa");  // no backslash at all
  c.prag.translateActive = false;
  EXPECT_EQ(decodeStringLiteral(c, "\"xnA\""), "xnA");
}
