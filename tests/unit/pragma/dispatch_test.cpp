// Pragma dispatch (prefix matching in table order) and the warning-state
// settings with their push stacks.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "core/compiler.h"
#include "pragma/pragma.h"
#include "pragma/pragmatable.h"
#include "types/types.h"

namespace {

// Runs pragma lines on a fresh compilation state; returns the diagnostics.
std::string run(Compiler& c, std::initializer_list<const char*> lines) {
  c.currentFileName = "t.zc";
  c.currentLine = 5;
  testing::internal::CaptureStdout();
  for (const char* l : lines) processPragmaText(c, l);
  return testing::internal::GetCapturedStdout();
}

// A word matches the first entry that begins with it. So "incompatiblePointer" finds
// incompatiblePointerParameters, while the added s in "incompatiblePointers" rules that entry out
// and reaches the later one.
TEST(PragmaDispatch, PrefixesResolveByTableOrder) {
  struct Row {
    const char* word;
    const char* entry;  // null: no match in the compiler-control table
  } rows[] = {
      {"noDecl", "noDeclOn"},
      {"noAnsiDecl", "noAnsiDeclOn"},
      {"noAnsiDeclaration", "noAnsiDeclaration"},
      {"incompatiblePointer", "incompatiblePointerParameters"},
      {"incompatiblePointers", "incompatiblePointers"},
      {"incompatible", "incompatiblePointerParameters"},
      {"zel", "zelWarningsOn"},
      {"V", "Version"},
      {"r", "resourceID"},
      {"removeBltx", nullptr},
      {"littleEndian", nullptr},
  };
  for (const Row& r : rows) {
    const PragmaEntry* e = matchPragma(kControlPragmas, r.word);
    if (!r.entry) {
      EXPECT_EQ(e, nullptr) << r.word;
      continue;
    }
    // Ends the test on null, since the next line reads through the pointer.
    ASSERT_NE(e, nullptr) << r.word;
    EXPECT_STREQ(e->name, r.entry) << r.word;
  }
  // The same short word depends on the table it is looked up in; here "pop" is enough for
  // popDataProps.
  EXPECT_STREQ(matchPragma(kDataPropertyPragmas, "pop")->name, "popDataProps");
}

TEST(PragmaDispatch, SettingsAndUnknownWords) {
  Compiler c;
  // All lines run on one state, and the expected text holds a single warning. So leading blanks,
  // empty lines and the platform name must pass in silence, and only the last word is reported.
  std::string out = run(c, {"noDecl", "  noAnsiDeclOn", "zelWarningsOff pointerCompatibility",
                            "unsignedDivide enabled", "", "   ", "mac", "nosuchpragma x"});
  EXPECT_EQ(c.prag.undeclaredFunction, 1);
  EXPECT_EQ(c.prag.noAnsiDeclaration, 1);
  EXPECT_EQ(c.prag.incompatiblePointers, 0);
  EXPECT_TRUE(c.prag.unsignedDivide);
  // A platform name changes nothing in the compiler.
  EXPECT_EQ(c.types.props.shortOrder, 0);
  EXPECT_EQ(out, "t.zc(5) : warning: pragma not recognized.\n");
}

TEST(PragmaDispatch, ControlWarnings) {
  struct Row {
    const char* line;
    const char* out;
  } rows[] = {
      {"zelWarningsOn pointercompatibility", "t.zc(5) : warning: Unknown warning name\n"},
      {"unsignedDivide ENABLED",
       "t.zc(5) : warning: pragma unsignedDivide: expected \"enabled\", got \"ENABLED\"\n"},
      {"unsignedDivide", "t.zc(5) : warning: pragma unsignedDivide: expected \"enabled\", got \"\"\n"},
      {"preserve50Typedefs yes", "t.zc(5): invalid argument for preserve50Typedefs: expected ON or OFF\n"},
      {"preserve50Typedefs o", "t.zc(5): invalid argument for preserve50Typedefs: expected ON or OFF\n"},
      {"resourceID", "t.zc(5): Integer resource ID expected.\n"},
  };
  for (const Row& r : rows) {
    Compiler c;
    EXPECT_EQ(run(c, {r.line}), r.out) << r.line;
    EXPECT_FALSE(c.prag.unsignedDivide) << r.line;
  }
  // One state for both calls, so the second has to turn the setting back on after the first has
  // cleared it.
  Compiler c;
  EXPECT_EQ(run(c, {"preserve50Typedefs off"}), "");
  EXPECT_FALSE(c.types.preserve50Typedefs);
  EXPECT_EQ(run(c, {"preserve50Typedefs ON"}), "");
  EXPECT_TRUE(c.types.preserve50Typedefs);
}

// The values are 0 for ignore, 1 for warn and 2 for error, and a fresh state starts at 1. The
// equals sign is optional, case does not matter, and a line that cannot be understood leaves the
// value alone.
TEST(WarningState, ValuesPushAndPop) {
  struct Row {
    std::initializer_list<const char*> lines;
    int value;
    const char* out;
  } rows[] = {
      {{"incompatiblePointers = WARN"}, 1, ""},
      {{"incompatiblePointers\t=\terror"}, 2, ""},
      {{"incompatiblePointers ignore"}, 0, ""},
      {{"incompatiblePointers push error", "incompatiblePointers pop"}, 1, ""},
      {{"incompatiblePointers push ignore", "incompatiblePointers push error", "incompatiblePointers pop"},
       0, ""},
      {{"incompatiblePointers pop"}, 1, "t.zc(4) : warning: cannot pop, nothing is pushed\n"},
      {{"incompatiblePointers keep error"}, 1,
       "t.zc(4) : warning: Expected \"push\".\n"
       "t.zc(4) : warning: Expected \"pop\", \"ignore\", \"warn\", or \"error\"\n"},
      {{"incompatiblePointers loud"}, 1,
       "t.zc(4) : warning: Expected \"pop\", \"ignore\", \"warn\", or \"error\"\n"},
      {{"incompatiblePointers"}, 1, "t.zc(4) : warning: Expected \"pop\", \"ignore\", \"warn\", or \"error\"\n"},
  };
  for (const Row& r : rows) {
    Compiler c;
    EXPECT_EQ(run(c, r.lines), r.out) << *r.lines.begin();
    EXPECT_EQ(c.prag.incompatiblePointers, r.value) << *r.lines.begin();
    // The setting whose name shares the longest prefix must stay untouched by all these lines.
    EXPECT_EQ(c.prag.incompatiblePointerParameters, 1);
  }
}

TEST(WarningState, EleventhPushWarnsButSetsTheValue) {
  Compiler c;
  // The first push saves the starting value 1 and sets 2, the second saves 2 and sets 1, and so
  // on; the tenth saves 2 and leaves 1 in force.
  for (int i = 0; i < 10; ++i) run(c, {i % 2 ? "noReturnStatement push warn" : "noReturnStatement push error"});
  EXPECT_EQ(run(c, {"noReturnStatement push ignore"}),
            "t.zc(4) : warning: Cannot push, too many pushed already\n");
  // The value is set even though the push was refused. The 1 it replaced was not saved, which is
  // why the first pop below gives 2.
  EXPECT_EQ(c.prag.noReturnStatement, 0);
  // Ten pops give back the ten saved values, newest first.
  int expect[] = {2, 1, 2, 1, 2, 1, 2, 1, 2, 1};
  for (int v : expect) {
    run(c, {"noReturnStatement pop"});
    EXPECT_EQ(c.prag.noReturnStatement, v);
  }
  EXPECT_EQ(run(c, {"noReturnStatement pop"}), "t.zc(4) : warning: cannot pop, nothing is pushed\n");
}

// The defaults are {1, 2, 4, 4, 4, 8, 0, 0, 0}: alignments first, then the byte orders of short,
// long and double. An alignment of 0 is ignored without a message, as is the unknown word "shorts"
// after bigEndian. A second push only warns and keeps the changed properties.
TEST(PragmaDispatch, DataProperties) {
  struct Row {
    std::initializer_list<const char*> lines;
    DataProps props;
    const char* out;
  } rows[] = {
      {{"bigEndian short"}, {1, 2, 4, 4, 4, 8, 1, 0, 0}, ""},
      {{"bigEndian shorts"}, {1, 2, 4, 4, 4, 8, 0, 0, 0}, ""},
      {{"bigEndian"}, {1, 2, 4, 4, 4, 8, 1, 2, 1}, ""},
      {{"bigEndian", "littleEndian long"}, {1, 2, 4, 4, 4, 8, 1, 0, 1}, ""},
      {{"middleEndian", "vaxd"}, {1, 2, 4, 4, 4, 8, 0, 1, 2}, ""},
      {{"charAlign 0", "longAlign 2", "doubleA 4"}, {1, 2, 2, 4, 4, 4, 0, 0, 0}, ""},
      {{"pushDataProps", "shortAlign 1", "push"}, {1, 1, 4, 4, 4, 8, 0, 0, 0},
       "t.zc(5) : warning: Data properties cannot be pushed again\n"},
      {{"pushDataProps", "shortAlign 1", "popDataProps"}, {1, 2, 4, 4, 4, 8, 0, 0, 0}, ""},
      {{"popDataProps"}, {1, 2, 4, 4, 4, 8, 0, 0, 0},
       "t.zc(5) : warning: There are no pushed properties to be popped\n"},
      {{"sparc", "mac"}, {1, 2, 4, 4, 4, 8, 0, 0, 0}, ""},
  };
  for (const Row& r : rows) {
    Compiler c;
    typesInit(c);
    EXPECT_EQ(run(c, r.lines), r.out) << *r.lines.begin();
    EXPECT_EQ(std::memcmp(&c.types.props, &r.props, sizeof(DataProps)), 0) << *r.lines.begin();
  }
  Compiler c;
  typesInit(c);
  run(c, {"longAlign 2"});
  // The alignment must also reach the long type itself, not only the property record.
  EXPECT_EQ(c.types.typeLong->align, 2);
}

}  // namespace
