// Registration of the builtin rows as symbols, their default declarations
// and the unbinding used by removeBlt.
#include <gtest/gtest.h>

#include <cstring>

#include "builtins/builtins.h"
#include "core/compiler.h"
#include "lexer/lexer.h"
#include "types/symbols.h"
#include "types/types.h"

namespace {

// Fixture whose Compiler is built afresh for each test, so a symbol that one test expands or
// unbinds is back to its registered state in the next.
struct Registered : testing::Test {
  Compiler c;
  void SetUp() override {
    // Builtins come last: the symbols they register are bound to names and point at type objects
    // held in c.types.
    lexerInit(c);
    typesInit(c);
    builtinsInit(c);
  }
  // Gives null both for an unknown name and for a name with nothing bound to it, so callers assert
  // on the result before reading it.
  Symbol* bound(const char* name) {
    Name* n = lookupName(c, name);
    return n ? n->binding : nullptr;
  }
  // The parameter types of an expanded builtin, "d" double, "l" long, "s"
  // short, "-" untyped.
  std::string params(const Symbol* s) {
    std::string out;
    // The null test must come first, since an untyped word has no type to compare. 's' is the
    // fallback for whatever is neither double nor long, so it does not prove a short by itself.
    for (Param* p = s->type->proto->firstParam; p; p = p->next)
      out += !p->type ? '-' : p->type == c.types.typeDouble ? 'd' : p->type == c.types.typeLong ? 'l' : 's';
    return out;
  }
};

TEST_F(Registered, FunctionSymbols) {
  struct Row {
    const char* name;
    int number;
    // Counted in argument words, not arguments: sin has one double and so 2, while -1 marks a
    // variable list.
    int argCount;
  } rows[] = {{"printf", 1, -1}, {"zelSystem_callNeutralFunction", 23, -1}, {"malloc", 256, 1},
              {"sin", 1792, 2},  {"__oldBasic8", 3362, 1},                  {"putws", 2096, 1}};
  for (const Row& r : rows) {
    Symbol* s = bound(r.name);
    ASSERT_NE(s, nullptr) << r.name;
    EXPECT_EQ(s->kind, SYM_BUILTIN_DEFAULT) << r.name;
    EXPECT_EQ(s->address, r.number) << r.name;
    EXPECT_EQ(s->argCount, r.argCount) << r.name;
    EXPECT_EQ(s->flags, 0x2Du) << r.name;
    EXPECT_EQ(s->type, c.types.typeFunction) << r.name;
    EXPECT_STREQ(symbolFile(c.syms, *s), "built-in definition");
    EXPECT_EQ(s->shadowed, nullptr);
    EXPECT_EQ(s->dataChain, -1);
    EXPECT_EQ(s->codeChain, -1);
    EXPECT_EQ(s->next, nullptr);  // builtins are on no module list
  }
  EXPECT_EQ(c.syms.moduleList, nullptr);
}

TEST_F(Registered, VariableTypesComeFromTheRows) {
  Symbol* d = bound("__bltVar0");
  ASSERT_NE(d, nullptr);
  EXPECT_EQ(d->kind, SYM_BUILTIN_VAR);
  EXPECT_EQ(d->address, 0);
  EXPECT_EQ(d->type, c.types.typeDouble);

  Symbol* arr = bound("__bltVar8");  // double [16]
  ASSERT_NE(arr, nullptr);
  EXPECT_TRUE(isArray(arr->type));
  EXPECT_EQ(arr->type->count, 16);
  EXPECT_EQ(arr->type->ref, c.types.typeDouble);

  Symbol* named = bound("__bltVar16");  // the host type __bltType0
  Symbol* typeName = bound("__bltType0");
  ASSERT_NE(named, nullptr);
  ASSERT_NE(typeName, nullptr);
  EXPECT_EQ(typeName->kind, SYM_TYPEDEF);
  EXPECT_EQ(named->type, typeName->type);

  Symbol* ptr = bound("__bltVar29");  // __bltType13 *
  ASSERT_NE(ptr, nullptr);
  EXPECT_TRUE(isPointer(ptr->type));
  EXPECT_EQ(ptr->type->ref, bound("__bltType13")->type);

  EXPECT_EQ(bound("__lastBuiltinVar__")->address, 122);
}

TEST_F(Registered, DefaultDeclarations) {
  struct Row {
    const char* name;
    // One letter per parameter in the expanded list. Codes fill it from the front and the
    // remaining words stay untyped: ldexp(double, int) has three words but two codes, giving
    // "dl-".
    const char* params;
    uint16_t resultCode;
  } rows[] = {
      {"sin", "d-", TY_DOUBLE},       // one double: two words, the second untyped
      {"pow", "dd--", TY_DOUBLE},     // two codes typed, then two untyped words
      {"ldexp", "dl-", TY_DOUBLE},
      {"strncpy", "lll", TY_PTR},
      {"printf", "-", TY_LONG},       // variable argument list
      {"abort", "", TY_VOID},
      {"towlower", "l", TY_SHORT},
  };
  for (const Row& r : rows) {
    Symbol* s = bound(r.name);
    ASSERT_NE(s, nullptr) << r.name;
    // Expansion changes the symbol in place, so the pointer fetched before the call shows the new
    // kind and prototype.
    expandDefaultDeclaration(c, s);
    EXPECT_EQ(s->kind, SYM_BUILTIN_FN) << r.name;
    ASSERT_EQ(s->type->code, TY_FUNCTION) << r.name;
    EXPECT_EQ(s->type->proto->flags & PROTO_KIND_MASK, PROTO_BUILTIN) << r.name;
    EXPECT_EQ(params(s), r.params) << r.name;
    EXPECT_EQ(s->type->ref->code, r.resultCode) << r.name;
  }
  // The result code alone says only "pointer". Following ref twice, from function to result to
  // pointed-to type, shows that getenv yields char *.
  Symbol* getenv = bound("getenv");
  expandDefaultDeclaration(c, getenv);
  EXPECT_EQ(getenv->type->ref->ref, c.types.typeChar);
}

TEST_F(Registered, DefaultDeclarationWarnsUnderB) {
  c.opt.warnDefaultBuiltins = true;
  // No source is read here, so the position that the warning prints is set by hand.
  c.currentFileName = "t.zc";
  c.currentLine = 3;
  testing::internal::CaptureStdout();
  expandDefaultDeclaration(c, bound("sin"));
  EXPECT_EQ(testing::internal::GetCapturedStdout(),
            "t.zc(3) : warning: using default builtin-in declaration for sin\n");
}

TEST_F(Registered, RemoveUnbindsOnlyBuiltins) {
  Name* printf = lookupName(c, "printf");
  Name* var = lookupName(c, "__bltVar3");
  Name* typeName = lookupName(c, "__bltType2");
  Symbol* sin = bound("sin");
  // Expanding sin first lets the test cover removal of a builtin function in both states, still
  // default (printf) and already expanded (sin).
  expandDefaultDeclaration(c, sin);
  EXPECT_TRUE(removeBuiltinBinding(c, printf));
  EXPECT_EQ(printf->binding, nullptr);
  // The first call cleared the binding, so a second finds nothing to remove and reports false.
  EXPECT_FALSE(removeBuiltinBinding(c, printf));
  EXPECT_TRUE(removeBuiltinBinding(c, var));
  EXPECT_TRUE(removeBuiltinBinding(c, lookupName(c, "sin")));
  EXPECT_FALSE(removeBuiltinBinding(c, typeName));
  EXPECT_NE(typeName->binding, nullptr);
}

}  // namespace
