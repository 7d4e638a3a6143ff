// Expression trees and their diagnostics, parsed from source text through
// the real lexer and printed as compact S-expressions: (op:type operands).
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "builtins/builtins.h"
#include "core/compiler.h"
#include "expr/expr.h"
#include "lexer/lexer.h"
#include "parse/parser.h"
#include "support/fatal.h"
#include "support/strfmt.h"
#include "support/tempfile.h"
#include "types/symbols.h"
#include "types/types.h"

namespace {

// Gives tree-only operators a short fixed name; the others are mapped back to their token, so an
// addition prints as + just as in the source.
std::string opName(uint32_t op) {
  switch (op) {
    case ND_DEREF: return "deref";
    case ND_ADDR: return "addr";
    case ND_NEG: return "neg";
    case ND_COMPL: return "~";
    case ND_NOT: return "!";
    case ND_MEMBER: return ".";
    case ND_CNVTYPE: return "cnv";
    case ND_RETYPE: return "retype";
    case ND_INCR: return "incr";
    case ND_CALL: return "call";
    case ND_ARGS: return ";";
    case ND_SAVE_LEFT: return "save";
    case ND_COMMA: return ",";
    default: return tokenCodeName(static_cast<int>(tokenOf(op)));
  }
}

// Prints a tree recursively, with the numeric type code after each operator or leaf: n + 1 becomes
// (+:4 n:4 1:4). A node without a type, such as an argument list, shows "-", and a missing child
// shows "null".
std::string show(const Node* n) {
  if (!n) return "null";
  std::string t = n->type ? std::to_string(n->type->code) : "-";
  switch (arityClass(n->op)) {
    case ND_LEAF:
      if (n->op == ND_NUMBER) {
        // The stored value is read by valueCode while the suffix comes from type, and the two can
        // differ: in p == 0 the constant prints as 0:15, an integer carrying a pointer type.
        if (n->valueCode == TY_DOUBLE) return strFormat("%g:%s", nodeDouble(n), t.c_str());
        int64_t v = n->valueCode == TY_ULONG ? int64_t(nodeULong(n)) : int64_t(nodeLong(n));
        // Narrow constants must be read with their own accessor, so these lines replace the long
        // read above. Both accessors yield signed values, and an unsigned char of 255 would print
        // as -1.
        if (n->valueCode == TY_CHAR || n->valueCode == TY_UCHAR) v = nodeChar(n);
        if (n->valueCode == TY_SHORT || n->valueCode == TY_USHORT) v = nodeShort(n);
        return strFormat("%lld:%s", static_cast<long long>(v), t.c_str());
      }
      if (n->op == ND_ERROR) return "error";
      return std::string(n->name ? n->name->text : "?") + ":" + t;
    case ND_UNARY: {
      // For a member the number is its byte offset and for an increment its step, hence ".8" and
      // "incr1".
      std::string extra = (n->op == ND_MEMBER || n->op == ND_INCR) ? std::to_string(n->offset) : "";
      return "(" + opName(n->op) + extra + ":" + t + " " + show(n->left) + ")";
    }
    default:
      return "(" + opName(n->op) + ":" + t + " " + show(n->left) + " " + show(n->right) + ")";
  }
}

// Declares a small set of variables, structs and functions once per test, then turns text into
// trees. parse sends the text through a temporary file, the lexer and the parser and keeps what
// was printed; tree adds show and frees the result.
class TreeTest : public ::testing::Test {
 protected:
  Compiler c;
  // Sources stay open until TearDown, so the stream last handed to the lexer is not closed while
  // it may still be read.
  std::vector<std::FILE*> files;
  Type* structS = nullptr;

  void SetUp() override {
    c.currentFileName = "e.zc";
    lexerInit(c);
    typesInit(c);
    symbolsInit(c);
    builtinsInit(c);
    Type* L = c.types.typeLong;
    declare("n", L);
    declare("x", L);
    declare("u", c.types.typeULong);
    declare("ch", c.types.typeChar);
    declare("d", c.types.typeDouble);
    declare("p", ptr(L));
    declare("q", ptr(L));
    declare("cp", ptr(c.types.typeChar));
    declare("ucp", ptr(c.types.typeUChar));
    declare("sp2", ptr(c.types.typeShort));
    // An array is a TY_PTR with an element count, while ptr uses 0 for a plain pointer. This one
    // is three rows of four longs: 48 bytes in all and 16 per row, the figures the sizeof and
    // subscript cases expect.
    declare("a", makeType(c, TY_PTR, makeType(c, TY_PTR, L, 4), 3));
    declare("arr", makeType(c, TY_PTR, L, 5));
    // The one local variable: i++ on it gives a single incr node, whereas p++ on a global pointer
    // expands into a save and an assignment.
    declare("i", L, SYM_LOCAL);
    // struct s { long m; char k; long z; }
    structS = makeType(c, TY_STRUCT, nullptr, 0);
    structS->tag = name("s");
    Member* m = makeMember(c, name("m"), L);
    m->next = makeMember(c, name("k"), c.types.typeChar);
    m->next->next = makeMember(c, name("z"), L);
    structS->members = m;
    // The chain has to be complete before layout. The offsets come out as m 0, k 4 and z 8, with
    // padding after k, and the size as 12, which sp[1] uses as its step.
    layoutStruct(c, m);
    alignOf(c, structS);
    // A second, different struct type, needed so that s1 = t1 can fail as incompatible.
    Type* other = makeType(c, TY_STRUCT, nullptr, 0);
    other->members = makeMember(c, name("w"), L);
    layoutStruct(c, other->members);
    declare("s1", structS);
    declare("s2", structS);
    declare("t1", other);
    declare("sp", ptr(structS));
    declare("T", L, SYM_TYPEDEF);
    declare("SP", ptr(structS), SYM_TYPEDEF);
    declare("S", structS, SYM_TYPEDEF);
    declareFunction("f", PROTO_ANSI, {L});
    declareFunction("three", PROTO_ANSI, {L, L, L});
    declareFunction("lp", PROTO_ANSI, {ptr(L)});
    declareFunction("none", PROTO_ANSI, {});
    declareFunction("old", PROTO_OLD_STYLE, {});
    // A null parameter type stands for the variable part: var accepts a char and a double after
    // its long without complaint.
    declareFunction("var", PROTO_ANSI, {L, nullptr});
    // Takes the function type from the symbol of f, so f must be declared first.
    declare("fp", ptr(c.syms.localTop >= 0 ? lookupName(c, "f")->binding->type : nullptr));
  }
  void TearDown() override {
    for (std::FILE* f : files) std::fclose(f);
  }

  Name* name(const char* text) { return findOrAddName(c, text, TK_IDENT); }
  Type* ptr(Type* t) { return makeType(c, TY_PTR, t, 0); }
  // Derives the storage class from the symbol kind; kinds other than locals and typedefs get
  // SC_NONE.
  Symbol* declare(const char* text, Type* t, int kind = SYM_GLOBAL) {
    int storageClass = kind == SYM_LOCAL ? SC_AUTO : kind == SYM_TYPEDEF ? SC_TYPEDEF : SC_NONE;
    return makeSymbol(c, Declarator{name(text), t, storageClass}, kind);
  }
  void declareFunction(const char* text, uint32_t kind, std::vector<Type*> params) {
    Type* fn = makeType(c, TY_FUNCTION, c.types.typeLong, 0);
    fn->proto = makeProto(c, kind);
    // link points at the slot to fill next, so parameters are appended in order without a special
    // case for the first.
    Param** link = &fn->proto->firstParam;
    for (Type* t : params) {
      *link = makeParam(c, nullptr, t);
      link = &(*link)->next;
    }
    declare(text, fn, SYM_FUNCTION);
  }

  // Parses one full expression; returns its tree and the messages printed.
  std::string messages;
  // The caller owns the returned tree. messages is overwritten on each call, so it must be checked
  // before the next parse.
  Node* parse(const std::string& text) {
    std::FILE* f = openTemporaryFile();
    files.push_back(f);
    std::fputs(text.c_str(), f);
    std::rewind(f);
    lexerSetSource(c, f);
    // Capture starts before the first token is read because the lexer reports too, for instance on
    // too many characters in a constant.
    testing::internal::CaptureStdout();
    // parseExpression works from the current token, so the first one has to be loaded here.
    nextToken(c);
    Node* n = parseExpression(c);
    messages = testing::internal::GetCapturedStdout();
    return n;
  }
  std::string tree(const std::string& text) {
    Node* n = parse(text);
    std::string s = show(n);
    freeTree(c, n);
    return s;
  }
};

// Covers scaling as well as shape. An index is multiplied by the element size, at once if
// constant: p['a'] adds 97 * 4 = 388, and &((SP) 16)->k folds to 16 + 4 = 20. a[n] ends in a
// retype and not a deref, because a row is itself an array and nothing is loaded yet.
TEST_F(TreeTest, OperatorsAndConversions) {
  // Type codes in the expected trees, as the declared names show: 1 char, 2 short, 4 long, 6
  // double, 7 unsigned char, 8 unsigned short, 9 unsigned long, 15 pointer, 18 struct, 44
  // function.
  struct Case {
    const char* text;
    // Identities are dropped only where the type stays the same and the operand is kept: x * 1
    // becomes x, but x + 0u remains because it turns unsigned, and 0 * x is not reduced to 0.
    const char* tree;
  } cases[] = {
      // associativity and nesting
      {"n = x = 3", "(=:4 n:4 (=:4 x:4 3:4))"},
      {"n - x - 3", "(-:4 (-:4 n:4 x:4) 3:4)"},
      {"n ? x : n ? 1 : 2", "(?:4 n:4 (::4 x:4 (?:4 n:4 (::4 1:4 2:4))))"},
      {"n ? x, 1 : 2", "(?:4 n:4 (::4 (,:4 x:4 1:4) 2:4))"},
      {"!(n < x)", "(>=:4 n:4 x:4)"},
      {"!!n", "(!:4 (!:4 n:4))"},
      // promotions and the types of results
      {"ch + 1", "(+:4 (retype:4 ch:1) 1:4)"},
      {"-ch", "(neg:1 (retype:4 ch:1))"},
      {"*ucp + n", "(+:4 (retype:4 (deref:7 ucp:15)) n:4)"},
      {"*sp2 * n", "(*:4 (retype:4 (deref:2 sp2:15)) n:4)"},
      {"s1.k + 1", "(+:4 (retype:4 (.4:1 s1:18)) 1:4)"},
      {"n - ch", "(-:4 n:4 (retype:4 ch:1))"},
      {"ch + *ucp", "(+:4 (retype:4 ch:1) (retype:4 (deref:7 ucp:15)))"},
      {"*sp2 - n", "(-:4 (retype:4 (deref:2 sp2:15)) n:4)"},
      {"n % ch", "(%:4 n:4 (retype:4 ch:1))"},
      {"ch << ch", "(<<:4 (retype:4 ch:1) (retype:4 ch:1))"},
      {"ch * 1", "ch:1"},
      {"u + ch", "(+:9 u:9 (retype:9 (retype:9 ch:1)))"},
      {"d - ch", "(-:6 d:6 (cnv:6 (retype:4 ch:1)))"},
      {"(unsigned short) n + 1", "(+:4 (retype:4 (retype:8 n:4)) 1:4)"},
      {"(char) 300 + n", "(+:4 44:4 n:4)"},
      {"(short) -2 < n", "(<:4 -2:4 n:4)"},
      {"u < -1", "(<:4 u:9 4294967295:9)"},
      {"d * n", "(*:6 d:6 (cnv:6 n:4))"},
      {"(double) n", "(cnv:6 n:4)"},
      {"(unsigned) n", "(retype:9 n:9)"},
      {"(char) n", "(retype:1 n:4)"},
      // identities
      {"x * 1", "x:4"},
      {"1 * x", "x:4"},
      {"x << 0", "x:4"},
      {"x + 0", "x:4"},
      {"0 + x", "x:4"},
      {"0 * x", "(*:4 0:4 x:4)"},
      {"x + 0u", "(+:9 (retype:9 x:9) 0:9)"},  // an unsigned constant still makes it unsigned
      {"u * 1u", "u:9"},
      // pointer arithmetic
      {"p + 2", "(+:15 p:15 8:4)"},
      {"2 + p", "(+:15 p:15 8:4)"},
      {"p + n", "(+:15 p:15 (*:4 n:4 4:4))"},
      {"p - q", "(/:4 (-:4 p:15 q:15) 4:4)"},
      {"cp - cp", "(-:4 cp:15 cp:15)"},
      {"p == 0", "(==:4 p:15 0:15)"},
      // subscripts, members
      {"arr[n]", "(deref:4 (+:15 arr:15 (*:4 n:4 4:4)))"},
      {"a[n]", "(retype:15 (+:15 a:15 (*:4 n:4 16:4)))"},
      {"a[1][2]", "(deref:4 (+:15 (retype:15 (+:15 a:15 16:4)) 8:4))"},
      {"arr[0]", "(deref:4 arr:15)"},
      {"a[0][n]", "(deref:4 (+:15 (retype:15 a:15) (*:4 n:4 4:4)))"},
      {"cp[n]", "(deref:1 (+:15 cp:15 n:4))"},
      {"p[-1]", "(deref:4 (+:15 p:15 -4:4))"},
      {"sp[1].z", "(.8:4 (deref:18 (+:15 sp:15 12:4)))"},
      {"p[u]", "(deref:4 (+:15 p:15 (*:4 (retype:4 u:4) 4:4)))"},
      {"p[ch]", "(deref:4 (+:15 p:15 (*:4 (retype:4 ch:1) 4:4)))"},
      {"p['a']", "(deref:4 (+:15 p:15 388:4))"},
      {"2[p]", "(deref:4 (+:15 p:15 8:4))"},
      {"((T *) 8)[1]", "(deref:4 12:15)"},
      {"sp->z", "(.8:4 (deref:18 sp:15))"},
      {"s1.k", "(.4:1 s1:18)"},
      {"&((SP) 0)->z", "8:15"},
      {"&((SP) 16)->k", "20:15"},
      {"*&n", "n:4"},
      {"s1 = s2", "(=:18 s1:18 s2:18)"},
      // increments and compound assignments
      {"i++", "(incr1:4 i:4)"},
      {"p++", "(save:15 p:15 (=:15 p:15 (+:15 p:15 4:4)))"},
      {"++n", "(=:4 n:4 (+:4 n:4 1:4))"},
      {"*p += 2", "(=:4 (deref:4 p:15) (+:4 (deref:4 p:15) 2:4))"},
      {"n <<= 2", "(=:4 n:4 (<<:4 n:4 2:4))"},
      {"n -= ch", "(=:4 n:4 (-:4 n:4 (retype:4 ch:1)))"},
      {"n *= d", "(=:4 n:4 (cnv:4 (*:6 (cnv:6 n:4) d:6)))"},
      {"n += u", "(=:4 n:4 (retype:4 (+:4 (retype:9 n:9) u:9)))"},
      {"sizeof n++", "4:4"},
      {"sizeof(char)", "1:4"},
      {"sizeof (n) + 1", "5:4"},
      {"sizeof (char *) * 2", "8:4"},
      {"(n) + (T) 1", "(+:4 n:4 1:4)"},
      {"sizeof \"abc\"", "4:4"},
      {"sizeof a", "48:4"},
      {"sizeof a[0]", "16:4"},
      {"0x80000000", "2147483648:9"},
      {"2147483647", "2147483647:4"},
      {"5u", "5:9"},
      // calls
      {"f(1)", "(call:4 f:44 1:4)"},
      {"three(1, 2, 3)", "(call:4 three:44 (;:- (;:- 1:4 2:4) 3:4))"},
      {"fp(n)", "(call:4 (deref:44 fp:15) n:4)"},
      {"(*fp)(n)", "(call:4 (deref:44 fp:15) n:4)"},
      {"old(ch, 1)", "(call:4 old:44 (;:- (retype:4 ch:1) 1:4))"},
      {"var(1, ch, d)", "(call:4 var:44 (;:- (;:- 1:4 (retype:4 ch:1)) d:6))"},
      {"f", "f:15"},
      {"sin(1)", "(call:6 sin:44 1:6)"},
      {"undeclared1(ch)", "(call:4 undeclared1:44 (retype:4 ch:1))"},
  };
  for (const Case& k : cases) {
    EXPECT_EQ(tree(k.text), k.tree) << k.text;
    // A correct tree is not enough: a stray warning fails the row as well.
    EXPECT_EQ(messages, "") << k.text;
  }
}

TEST_F(TreeTest, Diagnostics) {
  // The two prefixes differ in spacing too: a warning has a blank before its first colon and an
  // error does not. Messages are compared whole, so an extra or missing line fails.
  const std::string E = "e.zc(1): ";
  const std::string W = "e.zc(1) : warning: ";
  struct Case {
    const char* text;
    // One expression can print several lines, as s1 + 1 does, and an empty string marks the
    // accepted neighbour of a bad case: four characters fit in a constant, five do not.
    std::string messages;
  } cases[] = {
      {"p + q", E + "operation illegal with pointer\n"},
      {"5 - p", E + "operation illegal with pointer\n"},
      {"p = n", E + "different levels of indirection\n"},
      {"p == 5", W + "converting an integer to a pointer\n"},
      {"cp = ucp", ""},
      {"p = cp", W + "Incompatible pointer types\n"},
      {"cp = sp2", W + "Incompatible pointer types\n"},
      {"lp(cp)", W + "Incompatible pointer types\n"},
      {"p - cp", E + "mismatched types\n"},
      {"arr = p", E + "not an lvalue - cannot assign a value to this.\n"},
      {"3 = n", E + "not an lvalue - cannot assign a value to this.\n"},
      {"f = 0", E + "not an lvalue - cannot assign a value to this.\n"},
      {"&3", E + "not an lvalue - cannot take address of this.\n"},
      {"&f", W + "Cannot take the address of this object\n"},
      {"s1 < s2", E + "Invalid structure/union operation\n"},
      {"s1 = n", E + "Invalid right side for structure/union assignment\n"},
      {"s1 = t1", E + "Structures/unions are incompatible\n"},
      {"s1 + 1", E + "Operation invalid for structures and unions.\n" + E + "operation illegal with structure\n"},
      {"s1.w", E + "w is not a member of this structure/union\n"},
      {"n.m", E + "not a structure/union\n"},
      {"*n", E + "can't dereference non-pointer\n"},
      {"(S) n", E + "invalid type conversion.\n"},
      {"T + 1", E + "'T' is a type name.\n"},
      {"~d", E + "operand must be integral\n"},
      {"d % 2", E + "operand must be integral\n"},
      {"!s1", E + "operation illegal with structure\n"},
      {"-p", E + "operation illegal with pointer\n"},
      {")", E + "expected expression.\n"},
      {"1 / 0", E + "division by zero\n"},
      {"1.0 / 0.0", E + "division by zero\n"},
      {"!1.5", E + "not an integer constant\n"},
      {"1.5 < 2.0", E + "not a constant expression\n"},
      {"'abcde' + 1", E + "too many characters in constant.\n"},
      {"'abcd' + 1", ""},
      {"f(1, 2)", E + "2 arguments is too many.\n"},
      {"none(1)", E + "1 arguments is too many.\n"},
      {"three(1, 2)", E + "Function requires more than 2 arguments.\n"},
      {"f(s1)", E + "STRUCT/UNION arguments are not supported.\n"},
      {"old(s1)", E + "STRUCT/UNION arguments are not supported.\n"},
      {"n(1)", E + "Invalid function call.\n"},
      {"(printf)(1)", E + "built-ins cannot be called via pointers.\n"},
  };
  for (const Case& k : cases) {
    Node* n = parse(k.text);
    EXPECT_EQ(messages, k.messages) << k.text;
    // parse must hand back something freeTree accepts after an error as well.
    freeTree(c, n);
  }
}

TEST_F(TreeTest, UndeclaredNamesAndControls) {
  parse("zz + 1");
  EXPECT_EQ(messages, "e.zc(1): undeclared variable 'zz'\n");
  // The first use reports the name and later ones stay silent, so a missing declaration prints one
  // message and not one per use.
  parse("zz + 2");
  EXPECT_EQ(messages, "");

  // Level 1 warns and level 2 makes it an error; the operator table calls undeclared1 at the
  // default level and expects silence.
  c.prag.undeclaredFunction = 1;
  parse("g1(1)");
  EXPECT_EQ(messages, "e.zc(1) : warning: using undeclared function g1\n");
  parse("g1(1, 2, 3)");  // declared implicitly: later calls are not checked
  EXPECT_EQ(messages, "");
  c.prag.undeclaredFunction = 2;
  // A new name is needed here, since g1 became declared by its first call and would no longer be
  // reported.
  parse("g2(1)");
  EXPECT_EQ(messages, "e.zc(1): using undeclared function g2\n");

  c.prag.noAnsiDeclaration = 1;
  // Two calls in one expression must give a single warning for the function.
  parse("old(1) + old(2)");
  EXPECT_EQ(messages, "e.zc(1) : warning: old does not have an ANSI function declaration\n");
  parse("f(1)");
  EXPECT_EQ(messages, "");

  // Level 0 drops the message completely, and 2 turns the usual warning into an error with the
  // same text.
  c.prag.incompatiblePointers = 0;
  parse("p = cp");
  EXPECT_EQ(messages, "");
  c.prag.incompatiblePointers = 2;
  parse("p = cp");
  EXPECT_EQ(messages, "e.zc(1): Incompatible pointer types\n");
}

// Preprocessor conditions follow rules of their own: names left after macro expansion count as 0,
// so ONE + nothing is 1, and defined yields 1 for EMPTY although its body is empty.
TEST_F(TreeTest, IfExpressions) {
  defineMacro(c, "ONE", "1");
  defineMacro(c, "EMPTY", "");
  struct Case {
    const char* text;
    // 2147483648 does not fit a long, so its negation stays unsigned and half of it is 0x40000000.
    // -1 < 0u + 1 is false as an unsigned comparison, but !1u is a long 0 and -1 < 0 holds. In
    // '\18' the 8 counts as a digit, giving 16, and '\377' is -1, hence 15.
    int32_t value;
    const char* messages;
  } cases[] = {
      {"defined ONE + defined(EMPTY) * 2 + defined NOPE * 4", 3, ""},
      {"ONE + nothing", 1, ""},
      {"-2147483648 / 2 == 0x40000000", 1, ""},
      {"(unsigned short) 65535 + 1", 65536, ""},
      {"-1 < 0u + 1", 0, ""},
      {"-1 < !1u", 1, ""},
      {"'\\18' + '\\377'", 15, ""},
      {"09 == 9 && 'ab' == 0x6162", 1, "e.zc(1): 8 or 9 in octal constant\n"},
      {"'ab' == 0x6162", 1, ""},
      {"1 ? 2 : 3", 0, "e.zc(1): not a constant expression\n"},
      {"1 / 0", 0, "e.zc(1): division by zero\ne.zc(1): not a constant expression\ne.zc(1): not an integer constant\n"},
      {"2.5", 0, "e.zc(1): not an integer constant\n"},
  };
  for (const Case& k : cases) {
    testing::internal::CaptureStdout();
    // A condition that cannot be evaluated returns 0 after its messages. The octal row shows that
    // a message alone does not force that: it reports the digit and still yields 1.
    int32_t v = evalCondition(c, k.text);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), k.messages) << k.text;
    EXPECT_EQ(v, k.value) << k.text;
  }
}

}  // namespace
