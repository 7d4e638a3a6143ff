// The front end as the language server uses it: texts from memory ahead of
// the file system, diagnostics kept as records with their places, token
// columns in UTF-16 units, and runs that end early without ending anything
// else.
#include <gtest/gtest.h>

#include <string>

#include "tools/zells/analysis.h"

namespace {

using zells::Analysis;
using zells::EntityKind;
using zells::Overlay;
using zells::Severity;

const std::string kDir = "/nonexistent-zells-test";

struct Analysed {
  Analysis a;
  explicit Analysed(const std::string& source, Overlay more = {}, zells::Options o = {}) {
    more[kDir + "/t.zc"] = source;
    a.run(kDir + "/t.zc", more, o);
  }
  const zells::Entity* entity(const std::string& name, EntityKind k) const {
    for (const auto& e : a.entities)
      if (e.name == name && e.kind == k) return &e;
    return nullptr;
  }
};

TEST(ZellsAnalysis, DiagnosticsCarryTheirPlaceSeverityAndRelatedDeclaration) {
  Analysed r("long v;\n"
        "char v;\n"                        // redeclaration: the first line is related
        "long f(void) { long *q; q = 5; return zz; }\n");
  ASSERT_GE(r.a.diagnostics.size(), 3u);
  const auto& redecl = r.a.diagnostics[0];
  EXPECT_EQ(redecl.severity, Severity::Error);
  EXPECT_EQ(redecl.place.line, 2);
  EXPECT_EQ(redecl.related.line, 1);
  EXPECT_EQ(redecl.related.file, 0);
  EXPECT_NE(redecl.relatedMessage.find("Previous declaration"), std::string::npos);
  bool warning = false, undeclared = false;
  for (const auto& d : r.a.diagnostics) {
    if (d.severity == Severity::Warning && d.place.line == 3) warning = true;
    if (d.message.find("'zz'") != std::string::npos) {
      undeclared = true;
      EXPECT_EQ(d.place.column, 38u);  // the name, not the token after it
      EXPECT_EQ(d.place.length, 2u);
    }
  }
  EXPECT_TRUE(warning);
  EXPECT_TRUE(undeclared);
}

TEST(ZellsAnalysis, ColumnsCountUtf16UnitsAfterMultiByteText) {
  // é is two bytes and one unit; the emoji four bytes and two units.
  Analysed r("/* \xC3\xA9 \xF0\x9F\x98\x80 */ long x;\n\tlong y;\n");
  const auto* x = r.entity("x", EntityKind::Global);
  const auto* y = r.entity("y", EntityKind::Global);
  ASSERT_TRUE(x && y);
  EXPECT_EQ(x->declaration.line, 1);
  EXPECT_EQ(x->declaration.column, 16u);  // "/* " 3, é 1, " " 1, emoji 2, " */ long " 9
  EXPECT_EQ(y->declaration.line, 2);
  EXPECT_EQ(y->declaration.column, 6u);
}

TEST(ZellsAnalysis, AColumnPastTheReadBufferIsCounted) {
  std::string line(70000, ' ');  // the line starts in bytes no longer buffered
  Analysed r(line + "long far_away;\n");
  const auto* e = r.entity("far_away", EntityKind::Global);
  ASSERT_TRUE(e);
  EXPECT_EQ(e->declaration.column, 70005u);
}

TEST(ZellsAnalysis, IncludedTextsComeFromMemoryAheadOfFiles) {
  Overlay more;
  more[kDir + "/inc/defs.h"] = "#define SIZE 7\nstruct pt { long x; char tag; };\n";
  zells::Options o;
  o.includeDirs = {kDir + "/inc"};
  Analysed r("#include <defs.h>\nstruct pt p;\nlong n = SIZE;\nlong g(void) { return p.x; }\n", more, o);
  EXPECT_TRUE(r.a.diagnostics.empty()) << r.a.diagnostics[0].message;
  const auto* size = r.entity("SIZE", EntityKind::Macro);
  ASSERT_TRUE(size);
  const std::string& header = r.a.files[static_cast<size_t>(size->declaration.file)];
  EXPECT_EQ(header.substr(header.size() - 11), "/inc/defs.h");
  EXPECT_EQ(size->declaration.column, 8u);
  EXPECT_EQ(size->macroBody, "7");
  const auto* tag = r.entity("tag", EntityKind::Member);
  ASSERT_TRUE(tag);
  EXPECT_EQ(tag->offset, 4);
  ASSERT_EQ(r.a.includes.size(), 1u);
  EXPECT_EQ(r.a.includes[0].place.line, 1);
  // The member selection in g is an occurrence of x.
  const auto* o2 = r.a.occurrenceAt(0, 4, 24);
  ASSERT_TRUE(o2);
  EXPECT_EQ(r.a.entities[static_cast<size_t>(o2->entity)].name, "x");
}

TEST(ZellsAnalysis, AFatalErrorEndsOneAnalysisAndLeavesNothingForTheNext) {
  std::string many;
  for (int i = 0; i < 60; ++i) many += "long f" + std::to_string(i) + "(void) { return u" + std::to_string(i) + "; }\n";
  Analysed first("#define LEFT 1\n" + many);
  EXPECT_TRUE(first.a.ended);
  EXPECT_EQ(first.a.diagnostics.back().message, "Exceeded limit for errors.");
  Analysed unexpectedEnd("long f(void) { ");
  EXPECT_TRUE(unexpectedEnd.a.ended);
  Analysed second("long f(void) { return LEFT; }\n");  // the macro of the first run is gone
  ASSERT_EQ(second.a.diagnostics.size(), 1u);
  EXPECT_NE(second.a.diagnostics[0].message.find("LEFT"), std::string::npos);
  EXPECT_FALSE(second.a.ended);
}

TEST(ZellsAnalysis, StructgenSourcesFollowItsRules) {
  zells::Options o;
  o.structgen = true;
  Analysed r("typedef struct s { long a; } S;\nlong notTypedef;\npublishStructures(s);\n", {}, o);
  ASSERT_EQ(r.a.diagnostics.size(), 1u);
  EXPECT_EQ(r.a.diagnostics[0].message, "Data declarations must be typedefs.");
  EXPECT_EQ(r.a.diagnostics[0].place.line, 2);
}

}  // namespace

namespace {

TEST(ZellsAnalysis, ASizeAskedForAfterTheRunReportsNothing) {
  Analysed r("extern struct later v;\n");
  const auto* v = r.entity("v", EntityKind::Global);
  ASSERT_TRUE(v);
  for (int i = 0; i < 60; ++i)  // more than the error limit
    EXPECT_EQ(zells::typeSize(*r.a.compiler, v->type), -1);
  EXPECT_TRUE(r.a.diagnostics.empty());
}

}  // namespace

namespace {

TEST(ZellsAnalysis, LocalsAreVisibleToTheEndOfTheirBlockAfterBlocksOfAHeader) {
  Overlay more;
  more[kDir + "/h.h"] = "struct s { long a; };\nlong g(struct s *q) { return q->a; }\n";
  Analysed r("#include \"h.h\"\nlong f(struct s *p)\n{\n    long k;\n    { long inner; }\n    return p->a + k;\n}\n",
             more);
  struct Case {
    const char* name;
    int line;
    uint32_t column;
    bool visible;
  };
  const Case cases[] = {
      {"p", 6, 11, true},  {"k", 6, 20, true},      {"inner", 6, 4, false}, {"inner", 5, 15, true},
      {"p", 1, 0, false},  {"q", 6, 11, false},
  };
  for (const Case& c : cases) {
    int e = r.a.entityNamed(c.name, 0, c.line, c.column);
    EXPECT_EQ(e >= 0, c.visible) << c.name << " at " << c.line << ":" << c.column;
  }
  // Frame offsets: the first parameter at 8, the first local at -4.
  EXPECT_EQ(r.a.entities[static_cast<size_t>(r.a.entityNamed("p", 0, 6, 11))].offset, 8);
  EXPECT_EQ(r.a.entities[static_cast<size_t>(r.a.entityNamed("k", 0, 6, 20))].offset, -4);
}

}  // namespace
