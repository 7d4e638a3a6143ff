/*
 * Tests the debug block writer by building types, symbols, scopes and line notes by hand, with no
 * source parsed, then reading the written block back. The fixture opens a temporary output file
 * and calls debugStart; a test then registers what it needs, and block() calls writeDebugInfo and
 * returns the bytes. The checks find a table through its offset and size in the block's header and
 * read records at fixed strides. The last tests use DumpStream directly, covering the move from
 * memory to a spill file and the case where that file can't be opened.
 */
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "core/compiler.h"
#include "objfile/debug.h"
#include "isa/format.h"
#include "parse/parser.h"
#include "support/tempfile.h"
#include "types/symbols.h"
#include "types/types.h"
#include "tests/unit/types/test_names.h"

namespace {

class DebugTest : public ::testing::Test {
 protected:
  Compiler c;
  TestNames name;

  // Call this first in a fixture test: the type helpers need typesInit, and block() needs the
  // output file. The ASSERT inside returns only from start, not from the calling test.
  void start(bool full, const char* file = "e.zc") {
    typesInit(c);
    symbolsInit(c);
    c.opt.debugInfo = full;
    c.currentFileName = file;
    c.outputFile = openTemporaryFile();
    ASSERT_NE(c.outputFile, nullptr);
    debugStart(c, file);
  }
  // Makes the symbol without registering it, so a test can set its address before registerSymbol.
  Symbol* global(const std::string& text, Type* t) {
    return makeSymbol(c, Declarator{name(text), t, SC_NONE}, SYM_GLOBAL);
  }
  // Links the members in the order given: tail points at the link to fill next, so the first field
  // needs no special case. Layout runs before the alignment is taken and stored.
  Type* structOf(uint16_t code, std::vector<std::pair<std::string, Type*>> fields) {
    Type* s = makeType(c, code, nullptr, 0);
    Member** tail = &s->members;
    for (auto& [n, t] : fields) {
      *tail = makeMember(c, name(n), t);
      tail = &(*tail)->next;
    }
    layoutStruct(c, s->members);
    s->align = static_cast<uint8_t>(alignOf(c, s));
    return s;
  }
  // Writes the block and returns the whole output file.
  std::vector<uint8_t> block() {
    DebugBlockExtent e = writeDebugInfo(c);
    EXPECT_EQ(e.offset, 0u);
    std::vector<uint8_t> bytes(e.size);
    // The stream was just written, so it must be repositioned before it can be read; this also
    // returns to offset 0, where the block starts.
    std::rewind(c.outputFile);
    EXPECT_EQ(std::fread(bytes.data(), 1, bytes.size(), c.outputFile), bytes.size());
    return bytes;
  }
  static std::vector<uint8_t> table(const std::vector<uint8_t>& b, int t) {
    // Offsets count from the start of the block. An absent table has offset 0 and size 0 and comes
    // back empty.
    uint32_t off = getLe32(&b[debugTableOffsetAt(t)]);
    uint32_t size = getLe32(&b[debugTableSizeAt(t)]);
    return std::vector<uint8_t>(b.begin() + off, b.begin() + off + size);
  }
  std::string stringAt(const std::vector<uint8_t>& b, uint32_t off) {
    // The string copies up to the terminating zero before the temporary table is destroyed at the
    // end of the statement.
    return std::string(reinterpret_cast<const char*>(table(b, DBG_STRINGS).data()) + off);
  }
};

TEST_F(DebugTest, EmptySourceWithoutDebugOption) {
  start(false);
  c.currentLine = 1;
  std::vector<uint8_t> b = block();
  // The header is two words plus an offset and a size for six tables: 8 + 6 * 8 = 56, where the
  // strings begin. The 5 bytes of the name put the next table at 61.
  const uint8_t expected[] = {
      0, 0, 0, 0,  1, 0, 0, 0,                     // reserved, lineCount
      56, 0, 0, 0, 5, 0, 0, 0,                     // strings
      0, 0, 0, 0,  0, 0, 0, 0,                     // types
      0, 0, 0, 0,  0, 0, 0, 0,                     // members
      0, 0, 0, 0,  0, 0, 0, 0,                     // symbols
      61, 0, 0, 0, 0, 0, 0, 0,                     // scopes
      61, 0, 0, 0, 8, 0, 0, 0,                     // lines
      'e', '.', 'z', 'c', 0,                       // the source file name
      0, 0, 0, 0,  0, 0, 0, 0,                     // line record {0, 0}
  };
  EXPECT_EQ(b, std::vector<uint8_t>(expected, expected + sizeof expected));
}

TEST_F(DebugTest, LinesRecordOnlyLinesThatMadeCode) {
  start(false);
  c.cg.pos = 13;
  noteLine(c, 1);
  c.cg.pos = 20;
  noteLine(c, 2);  // line 1 made code
  noteLine(c, 3);  // line 2 made none
  c.cg.pos = 25;
  c.lex.includeStack.emplace_back();
  noteLine(c, 40);  // inside an included file: ignored
  c.lex.includeStack.clear();
  noteLine(c, 5);
  std::vector<uint8_t> lines = table(block(), DBG_LINES);
  std::vector<uint32_t> words;
  for (size_t i = 0; i + 4 <= lines.size(); i += 4) words.push_back(getLe32(&lines[i]));
  EXPECT_EQ(words, (std::vector<uint32_t>{0, 0, 13, 1, 20, 3, 25, 5}));
}

TEST_F(DebugTest, NestedStructuresAreNumberedDepthFirst) {
  start(true);
  Type* charPtr = makeType(c, TY_PTR, c.types.typeChar, 0);
  Type* b = structOf(TY_STRUCT, {{"s", c.types.typeShort}, {"p", charPtr}});
  b->tag = name("B");
  Type* a = structOf(TY_STRUCT, {{"b", b}, {"x", c.types.typeLong}});
  a->tag = name("A");
  Type* aPtr = makeType(c, TY_PTR, a, 0);
  Symbol* pa = global("pa", aPtr);
  pa->address = 8;
  registerSymbol(c, pa);
  registerSymbol(c, global("a2", a));
  registerSymbol(c, pa);  // once only
  // A pointer takes its number before its target does, and a structure before the types of its
  // members. Registering a2 adds no type, since A already has number 1.
  EXPECT_EQ(aPtr->dbgIndex, 0);
  EXPECT_EQ(a->dbgIndex, 1);
  EXPECT_EQ(b->dbgIndex, 2);
  EXPECT_EQ(charPtr->dbgIndex, 3);
  // B's members are numbered while A's are still being walked, so A's own are 0 and 3. Members of
  // one structure need not be adjacent, which is why the records carry a next index.
  EXPECT_EQ(a->members->dbgIndex, 0);
  EXPECT_EQ(b->members->dbgIndex, 1);
  EXPECT_EQ(b->members->next->dbgIndex, 2);
  EXPECT_EQ(a->members->next->dbgIndex, 3);

  std::vector<uint8_t> blk = block();
  std::vector<uint8_t> types = table(blk, DBG_TYPES);
  // Records are 20 bytes, so A starts at 20, B at 40 and char * at 60.
  ASSERT_EQ(types.size(), 4u * 20);
  // pointer to A: no tag, code 15, element index 1, count 0, size 4
  EXPECT_EQ(getLe32(&types[0]), 0xFFFFu);
  EXPECT_EQ(getLe16(&types[4]), TY_PTR);
  EXPECT_EQ(getLe16(&types[8]), 1);
  EXPECT_EQ(getLe32(&types[16]), 4u);
  // A: its tag, first member 0, size 12
  EXPECT_EQ(stringAt(blk, getLe32(&types[20])), "A");
  EXPECT_EQ(getLe16(&types[28]), 0);
  EXPECT_EQ(getLe32(&types[36]), 12u);
  // char *: element is the basic char (-4)
  EXPECT_EQ(getLe16(&types[68]), 0xFFFC);

  std::vector<uint8_t> members = table(blk, DBG_MEMBERS);
  ASSERT_EQ(members.size(), 4u * 16);
  // Each 16-byte record starts with the index of the next member, and 0xFFFF ends the chain. The
  // type index is at byte 12, where basic types are negative: 0xFFFD is -3.
  EXPECT_EQ(getLe16(&members[0]), 3);       // A.b's next is A.x
  EXPECT_EQ(stringAt(blk, getLe32(&members[4])), "b");
  EXPECT_EQ(getLe16(&members[12]), 2);      // of type B
  EXPECT_EQ(getLe16(&members[16]), 2);      // B.s -> B.p
  EXPECT_EQ(getLe16(&members[12 + 16]), 0xFFFD);  // short
  EXPECT_EQ(getLe16(&members[32]), 0xFFFF);  // B.p is B's last
  // B takes 8 bytes: the short, 2 of padding and the 4-byte pointer.
  EXPECT_EQ(getLe32(&members[48 + 8]), 8u);  // A.x at offset 8
  EXPECT_EQ(getLe16(&members[48]), 0xFFFF);

  std::vector<uint8_t> syms = table(blk, DBG_SYMBOLS);
  ASSERT_EQ(syms.size(), 2u * 16);
  EXPECT_EQ(stringAt(blk, getLe32(&syms[0])), "pa");
  EXPECT_EQ(getLe32(&syms[4]), pa->flags);
  EXPECT_EQ(getLe32(&syms[8]), 8u);
  EXPECT_EQ(getLe16(&syms[12]), 0);
  EXPECT_EQ(getLe16(&syms[16 + 12]), 1);
}

TEST_F(DebugTest, ScopesAndSlotCopies) {
  start(true);
  Symbol* fn = makeSymbol(c, Declarator{name("f"), makeType(c, TY_FUNCTION, c.types.typeLong, 0), SC_NONE},
                          SYM_FUNCTION);
  c.currentLine = 3;
  c.cg.pos = 13;
  DebugScope fnScope, empty, withLocal;
  openScope(c, fnScope, fn);
  markScopeSymbols(c, fnScope);
  openScope(c, empty, nullptr);
  markScopeSymbols(c, empty);
  closeScope(c, empty);  // declares nothing: no record
  openScope(c, withLocal, nullptr);
  BlockMark m = openBlock(c);
  Symbol* slot = makeSymbol(c, Declarator{name("i"), c.types.typeLong, SC_AUTO}, SYM_LOCAL);
  // Registers what was declared since openBlock, using the tops saved in the mark. It comes before
  // markScopeSymbols here, so that the scope covers the local.
  registerBlockSymbols(c, m.localTop, m.staticTop);
  EXPECT_EQ(slot->dbgIndex, 0);
  markScopeSymbols(c, withLocal);
  c.cg.pos = 30;
  c.currentLine = 5;
  closeScope(c, withLocal);
  closeBlock(c, m);
  c.cg.codeBase = 40;  // the function record has been written
  c.currentLine = 6;
  closeScope(c, fnScope);

  std::vector<uint8_t> blk = block();
  std::vector<uint8_t> scopes = table(blk, DBG_SCOPES);
  ASSERT_EQ(scopes.size(), 2u * 28);
  // The inner block first.
  EXPECT_EQ(getLe32(&scopes[0]), 0xFFFFu);
  EXPECT_EQ(getLe32(&scopes[8]), 3u);
  EXPECT_EQ(getLe32(&scopes[12]), 5u);
  EXPECT_EQ(getLe32(&scopes[16]), 13u);
  // The end is the last byte of code, not the position after it: 30 - 1.
  EXPECT_EQ(getLe32(&scopes[20]), 29u);
  EXPECT_EQ(getLe16(&scopes[24]), 0);
  EXPECT_EQ(getLe16(&scopes[26]), 1);
  EXPECT_EQ(stringAt(blk, getLe32(&scopes[28])), "f");
  EXPECT_EQ(getLe32(&scopes[32]), fn->flags);
  // One below codeBase, not 29 as cg.pos would give: once the function record is written, the end
  // comes from codeBase.
  EXPECT_EQ(getLe32(&scopes[28 + 20]), 39u);
  // The local's record survives its slot being reused.
  std::vector<uint8_t> syms = table(blk, DBG_SYMBOLS);
  ASSERT_EQ(syms.size(), 16u);
  EXPECT_EQ(stringAt(blk, getLe32(&syms[0])), "i");
  // Locals lie at negative offsets, so the unsigned word is cast before comparing.
  EXPECT_EQ(static_cast<int32_t>(getLe32(&syms[8])), -4);
}

TEST_F(DebugTest, ManySymbolsSpillWithTheSameTable) {
  start(true);
  for (int i = 0; i < 300; ++i) {
    Symbol* s = global("g" + std::to_string(i), c.types.typeLong);
    s->address = i * 4;
    registerSymbol(c, s);
  }
  // 300 records of 16 bytes make 4800, more than the stream keeps in memory. Without a spill the
  // test would not cover reading the table back from the file.
  EXPECT_NE(c.dbg.symbols.spill, nullptr);
  std::vector<uint8_t> blk = block();
  std::vector<uint8_t> syms = table(blk, DBG_SYMBOLS);
  ASSERT_EQ(syms.size(), 300u * 16);
  for (int i = 0; i < 300; ++i) {
    EXPECT_EQ(stringAt(blk, getLe32(&syms[i * 16])), "g" + std::to_string(i));
    EXPECT_EQ(getLe32(&syms[i * 16 + 8]), static_cast<uint32_t>(i * 4));
    // 0xFFFE is -2, the basic long.
    EXPECT_EQ(getLe16(&syms[i * 16 + 12]), 0xFFFE);
  }
}

TEST_F(DebugTest, NothingIsWrittenAfterAnError) {
  start(false);
  c.errorFlag = true;
  DebugBlockExtent e = writeDebugInfo(c);
  EXPECT_EQ(e.size, 0u);
  // The file position shows that the output was left untouched, not just that an empty extent was
  // reported.
  EXPECT_EQ(std::ftell(c.outputFile), 0);
}

TEST(DumpStream, AppendAcrossSpillsAndReadBack) {
  Compiler c;
  DumpStream s;
  // The pieces are 7 bytes each, so the second already passes the limit of 10.
  streamCreate(s, 10);
  std::string all;
  for (int i = 0; i < 9; ++i) {
    std::string piece = "piece" + std::to_string(i) + "!";
    // An append returns the offset where its bytes start: 0, 7, 14 and so on. The check therefore
    // runs before the piece is added to the expected text.
    EXPECT_EQ(streamAppend(c, s, piece.data(), piece.size()), static_cast<int32_t>(all.size()));
    all += piece;
  }
  EXPECT_NE(s.spill, nullptr);
  EXPECT_EQ(streamSize(s), static_cast<int64_t>(all.size()));
  streamRewind(c, s);
  std::string back;
  // Reads of 3 bytes don't line up with the 7-byte pieces or the 10-byte limit, so they cross both
  // kinds of boundary.
  char buf[3];
  while (size_t n = streamRead(c, s, buf, sizeof buf)) back.append(buf, n);
  EXPECT_EQ(back, all);

  DumpStream small;
  streamCreate(small, 100);
  streamAppend(c, small, "abc", 3);
  streamRewind(c, small);
  char out[10];
  // A read past the end returns the bytes there are, not the size asked for.
  EXPECT_EQ(streamRead(c, small, out, sizeof out), 3u);
  EXPECT_EQ(small.spill, nullptr);
}

// The variable that names the spill file's directory, and setting it.
#ifdef _WIN32
constexpr const char* kTempVar = "TMP";
void setVar(const char* name, const char* value) { _putenv_s(name, value); }
// On Windows an empty value removes the variable.
void unsetVar(const char* name) { _putenv_s(name, ""); }
#else
constexpr const char* kTempVar = "TMPDIR";
void setVar(const char* name, const char* value) { setenv(name, value, 1); }
void unsetVar(const char* name) { unsetenv(name); }
#endif

TEST(DumpStream, NoSpillFileIsAnErrorAndLosesTheBytes) {
  Compiler c;
  c.currentFileName = "t.zc";
  const char* old = std::getenv(kTempVar);
  // Copied because changing the environment may invalidate the pointer from getenv; afterwards old
  // only tells whether the variable was set.
  std::string saved = old ? old : "";
  // (The capture takes its own temporary file, from the same variable on
  // Windows: it starts first.)
  testing::internal::CaptureStdout();
  setVar(kTempVar, "/nonexistent-dir-for-zel-tests");
  DumpStream s;
  streamCreate(s, 4);
  // Ten bytes against a limit of 4 force a spill, and the directory for it does not exist. The
  // result is -1 in place of an offset.
  EXPECT_EQ(streamAppend(c, s, "0123456789", 10), -1);
  // Put back at once, so that later temporary files open normally. A variable that was unset is
  // removed again, not left empty.
  if (old) setVar(kTempVar, saved.c_str());
  else unsetVar(kTempVar);
  std::string out = testing::internal::GetCapturedStdout();
  EXPECT_EQ(out, "t.zc(1): Unable to open file for dumpstream information\n");
  EXPECT_TRUE(c.errorFlag);
}

}  // namespace
