#include "isa/opcodes.h"

#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

TEST(Opcodes, SetIsExactlyTheEmittedNumbers) {
  const std::set<int> absent = {57,  58,  59,  60,  94,  96,  100, 102, 106, 110, 113, 116, 136,
                                137, 138, 140, 163, 164, 167, 172, 173, 174, 175, 182, 183};
  // Covers all byte values, so numbers past 184 and number 0 must also give null.
  for (int n = 0; n < 256; n++) {
    bool expected = n >= 1 && n <= 184 && !absent.count(n);
    EXPECT_EQ(opInfo(n) != nullptr, expected) << "opcode " << n;
    if (opInfo(n)) {
      EXPECT_EQ(opInfo(n)->number, n);
    }
  }
  std::set<std::string> names;
  for (std::size_t i = 0; i < opTableSize(); i++) {
    // The insert fails on a name already seen. A duplicate would also leave opByName unable to
    // return both entries.
    EXPECT_TRUE(names.insert(opTable()[i].name).second) << opTable()[i].name;
    EXPECT_EQ(opByName(opTable()[i].name), &opTable()[i]);
  }
}

TEST(Opcodes, ReturnSetAndBranches) {
  std::set<int> returns;
  for (std::size_t i = 0; i < opTableSize(); i++)
    if (opTable()[i].flags & OPF_RETURN) returns.insert(opTable()[i].number);
  EXPECT_EQ(returns, (std::set<int>{13, 14, 15, 16, 176, 177, 178}));
  for (int op : {9, 10, 11, 153, 154, 155, 156, 157, 158, 159, 160, 161, 162}) {
    ASSERT_NE(opInfo(op), nullptr);
    EXPECT_TRUE(opInfo(op)->flags & OPF_BRANCH) << op;
    EXPECT_EQ(opInfo(op)->operands[0], OperandKind::Disp);
  }
  // Every instruction with a reference slot, and no other.
  std::set<int> crefs;
  for (std::size_t i = 0; i < opTableSize(); i++)
    for (int k = 0; k < opTable()[i].operandCount; k++)
      if (opTable()[i].operands[k] == OperandKind::Cref ||
          opTable()[i].operands[k] == OperandKind::W32OrCref)
        crefs.insert(opTable()[i].number);
  EXPECT_EQ(crefs, (std::set<int>{5, 12, 39, 40, 41, 42, 43, 44, 90, 91, 151, 152, 169}));
}

TEST(Opcodes, InstructionLengths) {
  struct Case {
    std::vector<uint8_t> bytes;
    std::size_t length;
  };
  // Lengths include the opcode. For push.str it is 1 + 2 count bytes + 3 characters = 6; with a
  // count of 4 it would need 7 bytes, and only 6 are given, hence 0. Bytes after the instruction,
  // such as the 0x10 behind "f.zc", are not counted.
  const Case cases[] = {
      {{0x4C, 0x08}, 2},                          // ldf.w 8
      {{0x94, 0x01}, 2},                          // addk 1
      {{0x10}, 1},                                // ret
      {{0x98, 0xFF, 0xFF, 0xFF, 0xFF}, 5},        // switch.dense cref
      {{0x09, 0x07, 0x00}, 3},                    // jmp disp
      {{0x06, 0x03, 0x00, 'a', 'b', 0}, 6},       // push.str "ab"
      {{0x06, 0x04, 0x00, 'a', 'b', 0}, 0},       // count beyond the bytes
      {{119, 'f', '.', 'z', 'c', 0, 0x10}, 6},    // file "f.zc"
      {{119, 'f', '.'}, 0},                       // cstr without its NUL
      {{139, 5, 0, 2}, 4},                        // callb 5, 2 words
      {{139, 23, 0, 2, 0, 0, 0x80, 1}, 8},        // callb 23 carries a desc
      {{184, 0, 1, 2, 0, 0, 0x80, 1}, 8},         // callbx
      {{169, 0xFF, 0xFF, 0xFF, 0xFF, 2, 0, 0, 0x80, 1}, 10},
      {{8, 0, 0, 0, 0, 0, 0, 0xF0, 0x3F}, 9},     // push.dbl 1.0
      {{8, 0, 0}, 0},                             // truncated
      {{57}, 0},                                  // not an instruction
      {{165, 0xFC, 1}, 3},                        // incf -4, 1
  };
  for (const Case& c : cases)
    EXPECT_EQ(instructionLength(c.bytes.data(), c.bytes.size()), c.length)
        << "opcode " << int(c.bytes[0]);
}
