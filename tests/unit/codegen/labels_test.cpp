/*
 * Checks how branch displacements, labels, the size limit and line records behave in the code
 * buffer. Each test gets a fresh Compiler from the fixture, emits a few instructions and then
 * reads the raw bytes, the write position or the captured diagnostics. Fatal limits throw
 * FatalExit with a message on stderr, while a branch out of range prints to stdout and sets
 * errorFlag.
 */
#include <gtest/gtest.h>

#include "codegen/codegen.h"
#include "isa/opcodes.h"
#include "core/compiler.h"
#include "support/fatal.h"

namespace {

// Reads the two bytes just before `after`, low byte first; the cast restores the sign, so FC FF
// gives -4.
int16_t dispAt(Compiler& c, uint32_t after) {
  return static_cast<int16_t>(c.cg.buffer[after - 2] | (c.cg.buffer[after - 1] << 8));
}

struct CodeBufferTest : testing::Test {
  Compiler c;
  void SetUp() override {
    // The fatal messages expected below begin with this name.
    c.currentFileName = "t.zc";
    resetLabels(c);
    c.cg.pos = c.cg.start + kFunctionHeaderSize;
  }
};

TEST_F(CodeBufferTest, BackwardBranchGetsNegativeDisplacementAtOnce) {
  Label top = newLabel(c);
  defineLabel(c, top);
  uint32_t target = c.cg.pos;
  emitOp(c, OP_NOT);
  emitBranch(c, OP_JMP, top);
  EXPECT_EQ(dispAt(c, c.cg.pos), static_cast<int32_t>(target) - static_cast<int32_t>(c.cg.pos));
  // One byte of OP_NOT plus three of the jump: displacements count from the end of the branch.
  EXPECT_EQ(dispAt(c, c.cg.pos), -4);
  EXPECT_EQ(c.cg.lastOp, OP_JMP);
}

TEST_F(CodeBufferTest, EveryForwardBranchToALabelIsPatched) {
  Label l = newLabel(c);
  std::vector<uint32_t> after;
  for (int i = 0; i < 3; i++) {
    emitBranch(c, OP_JZ, l);
    after.push_back(c.cg.pos);
    emitOp(c, OP_DROP);
  }
  EXPECT_EQ(dispAt(c, after[0]), 0);  // still a placeholder
  defineLabel(c, l);
  for (uint32_t a : after) EXPECT_EQ(dispAt(c, a), static_cast<int32_t>(c.cg.pos - a));
  EXPECT_EQ(c.cg.labelRefs[l], nullptr);
}

TEST_F(CodeBufferTest, NineHundredNinetyNineLabelsThenFatal) {
  for (int i = 1; i < 1000; i++) EXPECT_EQ(newLabel(c), i);
  testing::internal::CaptureStderr();
  EXPECT_THROW(newLabel(c), FatalExit);
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "t.zc(1): Too many labels: a function holds at most 999.\n");
  resetLabels(c);
  EXPECT_EQ(newLabel(c), 1);
}

TEST_F(CodeBufferTest, BranchBeyond32767BytesIsAnError) {
  Label l = newLabel(c);
  emitBranch(c, OP_JMP, l);
  // The displacement would be 32800, past the 32767 a signed 16-bit field holds.
  std::vector<uint8_t> filler(32800, OP_DROP);
  emitBytes(c, filler.data(), filler.size());
  testing::internal::CaptureStdout();
  defineLabel(c, l);
  std::string out = testing::internal::GetCapturedStdout();
  EXPECT_NE(out.find("branch too far"), std::string::npos) << out;
  EXPECT_TRUE(c.errorFlag);
}

TEST_F(CodeBufferTest, WritingPastTheBufferEndIsFatalNotAnOverrun) {
  std::vector<uint8_t> filler(kCodeBufferSize - c.cg.pos - 2, OP_DROP);
  emitBytes(c, filler.data(), filler.size());
  testing::internal::CaptureStderr();
  EXPECT_THROW(emitW32(c, 0), FatalExit);  // 4 bytes needed, 2 left
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "t.zc(1): Code buffer overflow\n");
}

TEST_F(CodeBufferTest, LineInstructionsOnlyUnderGl) {
  c.lex.tokenLine = 7;
  emitLineInfo(c, true);
  EXPECT_EQ(c.cg.pos, kFunctionHeaderSize);
  c.opt.noLineInstructions = false;
  std::string longName(200, 'n');
  c.currentFileName = longName;
  emitLineInfo(c, true);
  uint32_t first = c.cg.pos;
  // One opcode byte, the 200-character name plus one byte, then a five-byte line instruction.
  EXPECT_EQ(first, kFunctionHeaderSize + 1 + 201 + 5);
  emitLineInfo(c, false);  // same file and line: nothing
  EXPECT_EQ(c.cg.pos, first);
  c.lex.tokenLine = 8;
  emitLineInfo(c, false);
  EXPECT_EQ(c.cg.pos, first + 5);
  EXPECT_EQ(c.cg.buffer[first], OP_LINE);
}

}  // namespace
