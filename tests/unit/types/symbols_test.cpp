/*
 * Checks the compiler's symbol table: which flags, address and list a new symbol gets, how closing
 * a block brings back what it shadowed, and which limits are fatal. The tests share a fixture that
 * gives each of them a fresh compiler, and most declarations go through its one helper. Lookup
 * goes by the name record, so a test that looks a symbol up again keeps the record it was declared
 * with. Blocks are closed in the reverse order of opening, and the counters of locals, statics and
 * frame words are read back afterwards.
 */
#include <gtest/gtest.h>

#include <string>

#include "codegen/staticdata.h"
#include "core/compiler.h"
#include "lexer/lexer.h"
#include "support/fatal.h"
#include "parse/parser.h"
#include "types/symbols.h"
#include "types/types.h"
#include "tests/unit/types/test_names.h"

namespace {

class SymbolsTest : public ::testing::Test {
 protected:
  Compiler c;
  // Every call makes a new record, even for a text used before, so two symbols made with name("v")
  // neither redeclare nor shadow each other.
  TestNames name;

  // Runs before each test body. The file name set here is the one diagnostics start with, and the
  // last test compares such a line in full.
  void SetUp() override {
    typesInit(c);
    symbolsInit(c);
    c.currentFileName = "s.zc";
  }
  Symbol* make(Name* n, Type* t, int kind, int storageClass = SC_NONE) {
    return makeSymbol(c, Declarator{n, t, storageClass}, kind);
  }
};

TEST_F(SymbolsTest, ShadowingAndScopes) {
  Name* x = name("x");
  Symbol* global = make(x, c.types.typeLong, SYM_GLOBAL);
  EXPECT_EQ(lookup(x), global);
  EXPECT_EQ(global->flags, SF_PUBLIC | STORE_NO_INIT | SF_DEFINED);
  EXPECT_EQ(global->address, -1);
  EXPECT_EQ(c.syms.moduleList, global);

  BlockMark outer = openBlock(c);
  Symbol* a = make(x, c.types.typeDouble, SYM_LOCAL, SC_AUTO);
  EXPECT_EQ(a->shadowed, global);
  // The frame grows downwards from zero and a double takes eight bytes, so the first local sits at
  // -8.
  EXPECT_EQ(a->address, -8);
  EXPECT_EQ(a->flags, STORE_FRAME | SF_BLOCK_LOCAL | SF_DEFINED);
  Name* td = name("T");
  make(td, c.types.typeShort, SYM_TYPEDEF, SC_TYPEDEF);
  Name* st = name("st");
  // A static local takes no frame space: b, the next automatic variable, still lands right below
  // the double, at -12.
  Symbol* s = make(st, c.types.typeLong, SYM_STATIC_LOCAL, SC_STATIC);
  EXPECT_EQ(s->flags & SF_LINKAGE_MASK, SF_BLOCK_LOCAL);

  // Two sibling blocks share frame space; the frame is the deepest nesting.
  BlockMark first = openBlock(c);
  Symbol* b = make(name("b"), c.types.typeLong, SYM_LOCAL, SC_AUTO);
  EXPECT_EQ(b->address, -12);
  closeBlock(c, first);
  BlockMark second = openBlock(c);
  Symbol* d = make(name("d"), c.types.typeChar, SYM_LOCAL, SC_AUTO);
  // Closing the first block gave back b's word, so d gets the same address, and as a char it still
  // uses up a whole word.
  EXPECT_EQ(d->address, -12);
  make(name("e"), c.types.typeChar, SYM_LOCAL, SC_AUTO);
  closeBlock(c, second);
  closeBlock(c, outer);

  EXPECT_EQ(lookup(x), global);
  EXPECT_EQ(lookup(st), nullptr);
  EXPECT_NE(lookup(td), nullptr);  // typedefs outlive their block
  EXPECT_EQ(c.syms.frameWords, 0);
  // Two words for the double and one each for d and e make four. The word of b does not add to
  // them, since its block was closed before d was declared.
  EXPECT_EQ(c.syms.frameMax, 4);
  EXPECT_EQ(c.syms.localTop, 0);
  EXPECT_EQ(c.syms.staticTop, 0);
}

TEST_F(SymbolsTest, LinkageAndStorageByStorageClass) {
  struct Row {
    int kind, storageClass;
    uint32_t flags;
  } rows[] = {
      {SYM_GLOBAL, SC_NONE, SF_PUBLIC | STORE_NO_INIT | SF_DEFINED},
      {SYM_GLOBAL, SC_STATIC, SF_FILE_STATIC | STORE_NO_INIT | SF_DEFINED},
      {SYM_GLOBAL, SC_EXTERN, SF_PUBLIC | STORE_NO_INIT},
      {SYM_GLOBAL, SC_NATIVECODE, SF_PUBLIC | STORE_NATIVE_VAR},
      {SYM_UNDECLARED, SC_NONE, SF_PUBLIC | STORE_NO_INIT | SF_DEFINED},
      {SYM_STRING, SC_STATIC, SF_FILE_STATIC | STORE_NO_INIT | SF_DEFINED},
  };
  for (const Row& r : rows) {
    Symbol* s = make(name("v"), c.types.typeLong, r.kind, r.storageClass);
    EXPECT_EQ(s->flags, r.flags) << r.kind << " " << r.storageClass;
    // An undeclared symbol is entered as an ordinary global, with the same flags as the first row.
    EXPECT_EQ(s->kind, r.kind == SYM_UNDECLARED ? SYM_GLOBAL : r.kind);
  }
  // Of all the rows only the SYM_STRING one goes on the string list, so its single entry has no
  // successor.
  EXPECT_NE(c.syms.stringList, nullptr);
  EXPECT_EQ(c.syms.stringList->next, nullptr);
}

TEST_F(SymbolsTest, TypedefCopiesScalarsAndKeepsAggregates) {
  Type* arr = makeType(c, TY_PTR, c.types.typeChar, 10);
  arr->align = 1;
  Name* n = name("Buf");
  Symbol* s = make(n, arr, SYM_TYPEDEF, SC_TYPEDEF);
  // The typedef gets its own copy because its name and the raised alignment (from 1 to 4) are
  // written into the type. Without the copy, arr would carry the name Buf as well.
  EXPECT_NE(s->type, arr);
  EXPECT_EQ(s->type->align, 4);
  EXPECT_EQ(s->type->typedefName, n);
  EXPECT_EQ(arr->typedefName, nullptr);
  Type* st = makeType(c, TY_STRUCT, nullptr, 0);
  Symbol* t = make(name("S"), st, SYM_TYPEDEF, SC_TYPEDEF);
  // A struct keeps its identity instead: the typedef refers to the very same type object, so a
  // change to it is seen through both.
  EXPECT_EQ(t->type, st);
  EXPECT_EQ(c.syms.moduleList, nullptr);  // typedefs are never on a list
}

TEST_F(SymbolsTest, ParameterOffsetsAndRetyping) {
  Name* a = name("a");
  make(a, c.types.typeDouble, SYM_PARAM);
  Name* b = name("b");
  make(b, c.types.typeLong, SYM_PARAM);
  Name* s = name("s");
  make(s, c.types.typeChar, SYM_PARAM);
  assignParamOffsets(c);
  // Offsets start at 8 and follow the order of declaration: the double's eight bytes put b at 16,
  // and the long's four put s at 20.
  EXPECT_EQ(lookup(a)->address, 8);
  EXPECT_EQ(lookup(b)->address, 16);
  EXPECT_EQ(lookup(s)->address, 20);
  // SYM_PARAM_DECL adds no symbol. It finds the parameter already entered under that name and
  // replaces its type.
  Symbol* retyped = make(b, c.types.typeShort, SYM_PARAM_DECL);
  EXPECT_EQ(retyped, lookup(b));
  EXPECT_EQ(retyped->type, c.types.typeShort);
}

TEST_F(SymbolsTest, TemporariesArePoppedAndNeverClash) {
  BlockMark m = openBlock(c);
  Symbol* t1 = makeTemp(c, c.types.typeLong);
  Symbol* t2 = makeTemp(c, c.types.typeLong);
  // The texts are equal but the name records differ, so one temporary cannot shadow another.
  EXPECT_NE(t1->name, t2->name);
  EXPECT_STREQ(t1->name->text, "__temp");
  EXPECT_EQ(t2->address, -8);
  // The temporaries are popped down to the block's mark while the block is still open, so
  // closeBlock then finds no locals left to remove.
  popLocals(c, m.localTop);
  EXPECT_EQ(c.syms.localTop, 0);
  closeBlock(c, m);
}

TEST_F(SymbolsTest, LimitsAreFatalOrReported) {
  // 199 slots can be open; the 200th is fatal.
  for (int i = 0; i < kLocalSlots - 1; ++i) make(name("l"), c.types.typeChar, SYM_LOCAL, SC_AUTO);
  // Fatal errors are looked for on stderr and throw, while the ordinary error further down goes to
  // stdout and is only counted.
  testing::internal::CaptureStderr();
  EXPECT_THROW(make(name("l"), c.types.typeChar, SYM_LOCAL, SC_AUTO), FatalExit);
  EXPECT_NE(testing::internal::GetCapturedStderr().find("too many local variables"), std::string::npos);
  // No block was opened in this test, so the table is emptied by hand.
  popLocals(c, 0);

  for (int i = 0; i < kStaticLocalSlots - 1; ++i)
    make(name("st"), c.types.typeChar, SYM_STATIC_LOCAL, SC_STATIC);
  testing::internal::CaptureStderr();
  EXPECT_THROW(make(name("st"), c.types.typeChar, SYM_STATIC_LOCAL, SC_STATIC), FatalExit);
  EXPECT_NE(testing::internal::GetCapturedStderr().find("Too many static variables with local scope"),
            std::string::npos);
  popStaticLocals(c, 0);

  // 8190 words of locals are fine, one more is an error and goes on.
  c.syms.frameWords = 0;
  // At one word for each long this fills the frame exactly to its limit, which only works out
  // because the count was set to zero first.
  Type* big = makeType(c, TY_PTR, c.types.typeLong, 8190);
  make(name("big"), big, SYM_LOCAL, SC_AUTO);
  EXPECT_EQ(c.diag.errorCount, 0);
  testing::internal::CaptureStdout();
  // Even a char costs a word, which makes 8191.
  make(name("one"), c.types.typeChar, SYM_LOCAL, SC_AUTO);
  EXPECT_NE(testing::internal::GetCapturedStdout().find("too much local variable space"), std::string::npos);
  EXPECT_EQ(c.diag.errorCount, 1);
}

TEST_F(SymbolsTest, OpaqueTypedefIsCompletedInPlace) {
  Name* n = name("Host");
  Type* opaque = makeType(c, TY_OPAQUE, nullptr, 0);
  opaque->tag = n;
  Symbol* s = make(n, opaque, SYM_TYPEDEF, SC_TYPEDEF);
  // This pointer stands for a declaration that used the name before the struct was known.
  // Completion has to write into this same object for such a use to see the members.
  Type* earlierUse = s->type;
  EXPECT_EQ(earlierUse->code, TY_OPAQUE);
  Type* st = makeType(c, TY_STRUCT, nullptr, 0);
  st->members = makeMember(c, name("m"), c.types.typeLong);
  completeOpaque(c, s, st);
  EXPECT_EQ(earlierUse->code, TY_STRUCT);
  EXPECT_EQ(earlierUse->members, st->members);
  EXPECT_EQ(earlierUse->typedefName, n);
  testing::internal::CaptureStdout();
  completeOpaque(c, make(name("Other"), makeType(c, TY_OPAQUE, nullptr, 0), SYM_TYPEDEF, SC_TYPEDEF),
                 makeType(c, TY_UNION, nullptr, 0));
  EXPECT_NE(testing::internal::GetCapturedStdout().find("Other cannot be used until it is completely defined"),
            std::string::npos);
}

TEST_F(SymbolsTest, OpaqueCompletedByItsOwnContainerIsACycleNotAHang) {
  // struct P { Host h; }; then typedef struct P Host;
  Name* host = name("Host");
  Type* opaque = makeType(c, TY_OPAQUE, nullptr, 0);
  opaque->tag = host;
  Symbol* s = make(host, opaque, SYM_TYPEDEF, SC_TYPEDEF);
  Type* p = makeType(c, TY_STRUCT, nullptr, 0);
  p->tag = name("P");
  // The member h has the typedef's own type. Once Host takes over P's members, Host contains h,
  // which is a Host again, so a plain walk over the members would not end.
  p->members = makeMember(c, name("h"), s->type);
  completeOpaque(c, s, p);
  testing::internal::CaptureStdout();
  p->align = 0;
  alignOf(c, p);
  sizeOf(c, p);
  listType(c, p, "");
  std::string out = testing::internal::GetCapturedStdout();
  EXPECT_NE(out.find("struct/union definition for 'P' is incomplete."), std::string::npos) << out;
  // The walks must leave no mark on the type, even after breaking off at the cycle.
  EXPECT_EQ(p->flags & TF_WALKING, 0u);
}

TEST_F(SymbolsTest, CompilerMadeObjects) {
  // Other tests hand in ready name records. Here names are made from text, so the lexer is set up
  // first.
  lexerInit(c);
  Symbol* s1 = makeStringSymbol(c, "same");
  Symbol* s2 = makeStringSymbol(c, "same");
  EXPECT_EQ(s1, s2);
  EXPECT_STREQ(s1->name->text, "_.same");
  EXPECT_EQ(s1->kind, SYM_STRING);
  // Four characters and the terminating zero.
  EXPECT_EQ(s1->type->count, 5);
  EXPECT_EQ(c.syms.stringList, s1);
  std::string longText(5000, 'x');  // longer than any fixed name buffer
  EXPECT_EQ(std::string(makeStringSymbol(c, longText)->name->text), "_." + longText);

  Symbol* a0 = makeAnonStatic(c, c.types.typeLong, SYM_GLOBAL);
  Symbol* a1 = makeAnonStatic(c, c.types.typeLong, SYM_GLOBAL);
  EXPECT_STREQ(a0->name->text, "__.0");
  EXPECT_STREQ(a1->name->text, "__.1");
  EXPECT_EQ(a0->flags & SF_LINKAGE_MASK, SF_FILE_STATIC);
  Symbol* ns = makeNamedStatic(c, c.types.typeLong, SYM_GLOBAL, nullptr, dataOffset(c));
  // A null name asks for a generated one, numbered by the same counter as the two anonymous
  // statics.
  EXPECT_STREQ(ns->name->text, "__.2");
  EXPECT_EQ(storageCode(ns->flags), STORE_INIT_DATA);
  EXPECT_EQ(ns->address, 0);
  Symbol* ext = makeNamedExtern(c, c.types.typeLong, SYM_GLOBAL, name("outside"));
  EXPECT_EQ(ext->flags & SF_DEFINED, 0u);
}

TEST_F(SymbolsTest, PredeclaredHostTypesAreOpaque) {
  lexerInit(c);
  // The null pointer ends the list, since no count is passed along.
  const char* const hostNames[] = {"HostWindow", "HostFile", nullptr};
  predeclareOpaque(c, hostNames);
  Symbol* s = lookup(findOrAddName(c, "HostFile", TK_IDENT));
  ASSERT_NE(s, nullptr);
  EXPECT_EQ(s->kind, SYM_TYPEDEF);
  EXPECT_EQ(s->type->code, TY_OPAQUE);
  testing::internal::CaptureStdout();
  // Asking for the size reports the error and still returns 4, so a caller can go on with a
  // number.
  EXPECT_EQ(sizeOf(c, s->type), 4);
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "s.zc(1): opaque type 'HostFile' is incomplete\n");
}

}  // namespace
