/*
 * Checks the object module reader and the listing made from its result. One small module is
 * assembled by hand, byte for byte, so that each expected offset can be worked out from the
 * source. It is first read and listed whole, then cut at each shorter length, then read again with
 * single bytes altered. A failed read must leave a text in the error string, and a successful one
 * must give a view that dumpModule can list.
 */
#include "objfile/objreader.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "objfile/listing.h"

namespace {

// A module as the compiler lays it out, built by hand so that the reader
// and the listing meet every kind of section, chain and switch table:
//   h     the switch function of the statements' example (dense table __.0)
//   main  calls h; the command 5 names it
//   p     a pointer to the pooled literal _.x; l an uninitialized long
std::vector<uint8_t> sampleModule() {
  // Record of 41 bytes (0x29 in its header): 13 header bytes, then code. A jump counts from the
  // end of its own instruction, so the jmp at 27 with displacement 7 goes to 27 + 3 + 7 = 37, and
  // the one at 34 with displacement 0 also lands on 37.
  const std::vector<uint8_t> h = {
      0x02, 0x00, 0x00, 0x80, 0x01, 0x00, 0x00, 0x00, 0x29, 0x00, 0x00, 0x00, 0x01,  // header
      0x07, 0x4D, 0xFC, 0x4C, 0x08, 0x98, 0xFF, 0xFF, 0xFF, 0xFF,  // y = 0; switch (x)
      0x01, 0x01, 0x4D, 0xFC, 0x09, 0x07, 0x00,                    // case 1
      0x01, 0x02, 0x4D, 0xFC, 0x09, 0x00, 0x00,                    // case 3
      0x4C, 0xFC, 0x0E, 0x10};
  const std::vector<uint8_t> mainFn = {
      0x00, 0x00, 0x00, 0x80, 0x00, 0x00, 0x00, 0x00, 0x15, 0x00, 0x00, 0x00, 0x00,
      0x07, 0x0C, 0xFF, 0xFF, 0xFF, 0xFF, 0x01, 0x10};  // h(0); return
  // Slots are offsets into the code section. The call opcode of main is at 41 + 14 = 55, so its
  // operand is at 56; the switch opcode of h is at 18, so its operand is at 19.
  const uint32_t mainAt = 41, hSlot = mainAt + 15, tableSlot = 19;

  LeWriter data;
  // The dense table: min 1, max 3, then 16-bit offsets from the switch operand. The default is
  // 0x12 = 18, and the values 1, 2 and 3 have 4, 18 and 11; the value 2 has no case and so repeats
  // the default.
  data.raw("\x01\x00\x00\x00\x03\x00\x00\x00\x12\x00\x04\x00\x12\x00\x0B\x00", 16);
  data.u32(0);  // p: addend 0
  // Two bytes, because the terminating NUL belongs to the literal; this matches size 2 at address
  // 20 in the symbol table.
  data.raw("x", 2);

  struct Sym {
    const char* name;
    uint32_t flags;
    int32_t codeChain, dataChain;
    uint32_t address, size, align;
  };
  // Position matters here: the tests name symbols by index, 3 for __.0 and 5 for h. A chain of -1
  // is empty; otherwise codeChain is a code offset, and the dataChain 0 of _.x is the offset of
  // its relocation record.
  const Sym syms[] = {
      {"l", 0x2B, -1, -1, 0, 4, 4},
      {"_.x", 0xB2, -1, 0, 20, 2, 1},
      {"p", 0x2A, -1, -1, 16, 4, 4},
      {"__.0", 0x32, static_cast<int32_t>(tableSlot), -1, 0, 16, 1},
      {"main", 0x29, -1, -1, mainAt, 0, 4},
      {"h", 0xA9, static_cast<int32_t>(hSlot), -1, 0, 0, 4},
  };
  LeWriter symbols;
  std::string strings;
  for (const Sym& s : syms) {
    SymbolRecord r;
    r.nameOffset = static_cast<uint32_t>(strings.size());
    strings += s.name;
    strings += '\0';
    r.flags = s.flags;
    r.codeChain = s.codeChain;
    r.dataChain = s.dataChain;
    r.address = s.address;
    r.size = s.size;
    r.align = static_cast<uint16_t>(s.align);
    uint8_t b[kSymbolRecordSize];
    encodeSymbolRecord(r, b);
    symbols.raw(b, sizeof b);
  }
  LeWriter commands;
  commands.u32(5);
  commands.u32(mainAt);
  LeWriter relocs;
  // One record, slot then previous entry: the pointer p at data offset 16, with -1 ending the
  // chain.
  relocs.u32(16);
  relocs.s32(-1);
  LeWriter debug;
  debug.u32(0);
  debug.u32(9);
  // Pairs of offset and size, counted from the start of the debug section. Two words and these
  // twelve take 56 bytes, so the file name starts at 56, and its 5 bytes put the last two words at
  // 61.
  const uint32_t offsets[] = {56, 5, 0, 0, 0, 0, 0, 0, 61, 0, 61, 8};
  for (uint32_t v : offsets) debug.u32(v);
  debug.raw("m.zc", 5);
  debug.u32(0);
  debug.u32(0);

  // Each section starts where the one before it ends, so the writes at the end of this function
  // must keep the same order. Adding a section means changing both places.
  ObjectHeader hd = makeObjectHeader();
  hd.moduleFlags = kModuleComplete;
  hd.codeSize = static_cast<uint32_t>(h.size() + mainFn.size());
  hd.dataOffset = hd.codeOffset + hd.codeSize;
  hd.initDataSize = static_cast<uint32_t>(data.size());
  // The 4 extra bytes are the uninitialized l, which counts in dataSize but has no bytes in the
  // file.
  hd.dataSize = hd.initDataSize + 4;
  hd.symbolOffset = hd.dataOffset + hd.initDataSize;
  hd.symbolSize = static_cast<uint32_t>(symbols.size());
  hd.stringOffset = hd.symbolOffset + hd.symbolSize;
  hd.stringSize = static_cast<uint32_t>(strings.size());
  hd.commandOffset = hd.stringOffset + hd.stringSize;
  hd.commandSize = static_cast<uint32_t>(commands.size());
  hd.relocOffset = hd.commandOffset + hd.commandSize;
  hd.relocSize = static_cast<uint32_t>(relocs.size());
  hd.debugOffset = hd.relocOffset + hd.relocSize;
  hd.debugSize = static_cast<uint32_t>(debug.size());
  hd.stackSize = 208;
  hd.entryPoint = static_cast<int32_t>(mainAt);

  LeWriter file;
  uint8_t hb[kObjHeaderSize];
  encodeObjectHeader(hd, hb);
  file.raw(hb, sizeof hb);
  file.raw(h.data(), h.size());
  file.raw(mainFn.data(), mainFn.size());
  file.raw(data.bytes.data(), data.size());
  file.raw(symbols.bytes.data(), symbols.size());
  file.raw(strings.data(), strings.size());
  file.raw(commands.bytes.data(), commands.size());
  file.raw(relocs.bytes.data(), relocs.size());
  file.raw(debug.bytes.data(), debug.size());
  return file.bytes;
}

}  // namespace

TEST(ObjReader, DecodesChainsSwitchesAndTables) {
  ObjectModuleView m;
  std::string err;
  ASSERT_TRUE(readObjectModule(sampleModule(), m, err)) << err;
  ASSERT_EQ(m.functions.size(), 2u);
  EXPECT_EQ(m.symbolNames[static_cast<size_t>(m.functions[0].symbol)], "h");
  EXPECT_EQ(m.symbolNames[static_cast<size_t>(m.functions[1].symbol)], "main");
  EXPECT_EQ(m.slotSymbol.at(19), 3);  // the switch operand is on __.0's chain
  EXPECT_EQ(m.slotSymbol.at(56), 5);
  ASSERT_EQ(m.functions[0].switches.size(), 1u);
  const DecodedSwitch& sw = m.functions[0].switches.begin()->second;
  EXPECT_TRUE(sw.dense);
  EXPECT_EQ(sw.tableSize, 16u);
  // Offsets count from the operand at 19: cases at 23 and 30, the end at 37.
  ASSERT_EQ(sw.cases.size(), 3u);
  // Table offsets added to the operand position: 19 + 4 = 23, 19 + 18 = 37, 19 + 11 = 30.
  EXPECT_EQ(sw.cases[0].target, 23u);
  EXPECT_EQ(sw.cases[1].target, 37u);
  EXPECT_EQ(sw.cases[2].target, 30u);
  EXPECT_EQ(sw.defaultTarget, 37u);
  EXPECT_EQ(m.relocSymbol, std::vector<int>{1});
  EXPECT_EQ(m.commands.size(), 1u);
  EXPECT_TRUE(m.debug.present);

  std::string text = dumpModule(m, "m.zo", DumpOptions{DUMP_CODE, true});
  for (const char* line : {
           "function h at 0x0000: 41 bytes",
           "  argDescriptor 0x80000002 (w -> w), localWords 1, argWords 1",
           "  0012  98 ff ff ff ff            switch.dense  __.0",
           "        dense table __.0 at data 0x0000, 16 bytes, min 1, max 3, default L3",
           "          case 2: L3",
           "  001b  09 07 00                  jmp           L3",
           "  0037  0c ff ff ff ff 01         call          h, 1 word",
       })
    EXPECT_NE(text.find(std::string(line) + "\n"), std::string::npos) << line << "\n" << text;
}

TEST(ObjReader, EveryTruncationIsRejected) {
  const std::vector<uint8_t> full = sampleModule();
  // Stops one short of the full size, since the whole module is valid. The debug section ends
  // exactly at the end of the file, so even a cut of one byte leaves it incomplete.
  for (size_t n = 0; n < full.size(); n++) {
    ObjectModuleView m;
    std::string err;
    EXPECT_FALSE(readObjectModule(std::vector<uint8_t>(full.begin(), full.begin() + n), m, err))
        << n;
    EXPECT_FALSE(err.empty());
  }
}

// Any single changed byte is either a module that still reads and lists, or
// a clear rejection; never a read out of bounds (the sanitizer build checks).
TEST(ObjReader, ChangedBytesNeverBreakTheReader) {
  const std::vector<uint8_t> full = sampleModule();
  int rejected = 0;
  for (size_t at = 0; at < full.size(); at++)
    for (uint8_t flip : {0xFF, 0x01, 0x80}) {
      // A fresh copy for each change, so that changes never add up. The three masks flip all bits,
      // the lowest bit and the highest bit.
      std::vector<uint8_t> bytes = full;
      bytes[at] ^= flip;
      ObjectModuleView m;
      std::string err;
      if (readObjectModule(bytes, m, err)) {
        EXPECT_FALSE(dumpModule(m, "x.zo", DumpOptions{}).empty());
      } else {
        EXPECT_FALSE(err.empty());
        rejected++;
      }
    }
  EXPECT_GT(rejected, 0);
}
