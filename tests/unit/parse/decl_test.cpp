// Declarator shapes: the type chains the declaration parser builds, which
// diagnostics alone do not show.
#include <gtest/gtest.h>

#include <string>

#include "builtins/builtins.h"
#include "core/compiler.h"
#include "lexer/lexer.h"
#include "parse/parser.h"
#include "types/symbols.h"
#include "types/types.h"

namespace {

// Declared ahead because describe and describeParams call each other for functions that take or
// return other types.
std::string describe(const Type* t);

// The result follows directly on "fn", so an old-style declaration such as int h(a, b) reads
// "fnold(long,long)->long".
std::string describeParams(const Proto* p) {
  if (!p) return "noproto";
  std::string out = (p->flags & PROTO_KIND_MASK) == PROTO_OLD_STYLE ? "old(" : "(";
  for (const Param* q = p->firstParam; q; q = q->next) {
    if (q != p->firstParam) out += ",";
    // A parameter without a type stands for the ellipsis.
    out += q->type ? describe(q->type) : "...";
  }
  return out + ")";
}

// Writes the outermost type first and follows ref inwards, so int *a[3] gives "[3]*long" and int
// (*p)[3] gives "*[3]long".
std::string describe(const Type* t) {
  if (!t) return "null";
  switch (t->code) {
    case TY_CHAR: return "char";
    case TY_SHORT: return "short";
    case TY_LONG: return "long";
    case TY_DOUBLE: return "double";
    case TY_UCHAR: return "uchar";
    case TY_USHORT: return "ushort";
    case TY_ULONG: return "ulong";
    case TY_VOID: return "void";
    case TY_ERROR: return "error";
    case TY_STRUCT: return "struct";
    case TY_FARPTR: return "far*" + describe(t->ref);
    case TY_PTR:
      // Arrays and pointers share TY_PTR, and count tells them apart: 0 is a plain pointer,
      // anything else an array. An array of still unknown size has -1 and prints as "[-1]".
      if (t->count == 0) return "*" + describe(t->ref);
      return "[" + std::to_string(t->count) + "]" + describe(t->ref);
    case TY_FUNCTION: return "fn" + describeParams(t->proto) + "->" + describe(t->ref);
    default: return "code" + std::to_string(t->code);
  }
}

// Compiles the source (declarations only) and describes the type of `name`.
std::string typeOf(const std::string& source, const char* name) {
  // A new compiler for each source, so that names used again in several cases cannot clash.
  Compiler c;
  c.currentFileName = "t.zc";
  lexerInit(c);
  typesInit(c);
  builtinsInit(c);
  symbolsInit(c);
  // Capturing has to begin before the scan, because the diagnostics of the parser are expected on
  // stdout.
  testing::internal::CaptureStdout();
  SavedLexer save;
  beginTextScan(c, source, save);
  parseTranslationUnit(c);
  endTextScan(c, save);
  std::string messages = testing::internal::GetCapturedStdout();
  // No case may cause a diagnostic. A failure here does not stop the function, so the shape is
  // still compared.
  EXPECT_EQ(messages, "") << source;
  Name* n = lookupName(c, name);
  if (!n || !n->binding) return "undeclared";
  // The text is complete before c is destroyed, so the caller holds no pointer into its types.
  return describe(n->binding->type);
}

TEST(DeclaratorShapes, ChainsRunFromTheNameOutwards) {
  struct Case {
    const char* source;
    const char* name;
    const char* shape;
  } cases[] = {
      {"unsigned u;", "u", "ulong"},
      {"unsigned int u;", "u", "ulong"},
      {"short int s;", "s", "short"},
      {"unsigned short s;", "s", "ushort"},
      {"unsigned char c;", "c", "uchar"},
      {"long int l;", "l", "long"},
      {"float f;", "f", "double"},
      {"int *a[3];", "a", "[3]*long"},
      {"int (*p)[3];", "p", "*[3]long"},
      {"int m[2][3];", "m", "[2][3]long"},
      {"char far *fp;", "fp", "far*char"},
      {"char near *np;", "np", "*char"},
      {"char **pp;", "pp", "**char"},
      {"int (*pf)(int, char *);", "pf", "*fn(long,*char)->long"},
      {"char *f(void);", "f", "fn()->*char"},
      {"int g(void, int);", "g", "fn(void,long)->long"},
      {"int h(a, b);", "h", "fnold(long,long)->long"},
      {"int e();", "e", "fnold()->long"},
      {"f();", "f", "fnold()->long"},
      {"int k(int a[10], ...);", "k", "fn(*long,...)->long"},
      {"typedef int A[4]; int q(A x);", "q", "fn(*long)->long"},
      {"extern int e[];", "e", "[-1]long"},
      {"extern int e[]; int e[10];", "e", "[10]long"},
      {"typedef char *S; S s;", "s", "*char"},
      {"char s[] = \"ab\";", "s", "[3]char"},
      {"int a[] = {1, 2, 3};", "a", "[3]long"},
      {"int m[][2] = {1, 2, 3, 4, 5};", "m", "[3][2]long"},
  };
  // Among the cases, five values in rows of two need three rows, hence [3][2]long, and a later int
  // e[10] completes the earlier extern int e[].
  for (const Case& k : cases) EXPECT_EQ(typeOf(k.source, k.name), k.shape) << k.source;
}

}  // namespace
