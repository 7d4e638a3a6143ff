// The expression parser: recursive descent over the precedence levels, with
// every operator node made by its builder (expr/).
#include "builtins/builtins.h"
#include "classext/classext.h"
#include "expr/exprint.h"
#include "objfile/debug.h"
#include "parse/internal.h"
#include "parse/parser.h"

using namespace exprint;

namespace {

int tok(Compiler& c) { return c.lex.tokenCode; }

// ---- binary precedence levels (4 loosest .. 13 tightest) -------------------

enum class Builder : uint8_t { Logical, Arith, Compare, Additive };

struct BinaryLevel {
  uint8_t level;
  Builder builder;
};

// Level and builder of every token code that can be a binary operator;
// level 0 for all other codes.  The tables are indexed by the low byte of
// the code: every code (0 .. kTokenCount-1, and -1 at the end of input,
// which lands on the last entry) has an entry of its own.
constexpr int kLevelTableSize = 256;
static_assert(kTokenCount < kLevelTableSize, "token codes must fit the byte-indexed tables");

inline unsigned tableIndex(int code) { return static_cast<uint8_t>(code); }

struct BinaryLevelTable {
  BinaryLevel entry[kLevelTableSize]{};
  constexpr BinaryLevelTable() {
    auto set = [this](int code, int level, Builder b) { entry[code] = {static_cast<uint8_t>(level), b}; };
    set(TK_OROR, 4, Builder::Logical);
    set(TK_ANDAND, 5, Builder::Logical);
    set(TK_BAR, 6, Builder::Arith);
    set(TK_CARET, 7, Builder::Arith);
    set(TK_AMP, 8, Builder::Arith);
    set(TK_EQ, 9, Builder::Compare);
    set(TK_NE, 9, Builder::Compare);
    set(TK_LT, 10, Builder::Compare);
    set(TK_GT, 10, Builder::Compare);
    set(TK_LE, 10, Builder::Compare);
    set(TK_GE, 10, Builder::Compare);
    set(TK_SHL, 11, Builder::Arith);
    set(TK_SHR, 11, Builder::Arith);
    set(TK_PLUS, 12, Builder::Additive);
    set(TK_MINUS, 12, Builder::Additive);
    set(TK_STAR, 13, Builder::Arith);
    set(TK_SLASH, 13, Builder::Arith);
    set(TK_PERCENT, 13, Builder::Arith);
  }
};

constexpr BinaryLevelTable kBinaryLevels;

inline BinaryLevel binaryLevel(int code) { return kBinaryLevels.entry[tableIndex(code)]; }

Node* build(Compiler& c, Builder b, uint32_t op, Node* l, Node* r) {
  switch (b) {
    case Builder::Logical: return buildLogical(c, op, l, r);
    case Builder::Compare: return buildAssignOrCompare(c, op, l, r);
    case Builder::Additive: return buildAdditive(c, op, l, r);
    default: return buildArith(c, op, l, r);
  }
}

// The operator of a compound assignment: + and - scale pointers.
Node* buildOperator(Compiler& c, uint32_t op, Node* l, Node* r) {
  if (op == TK_PLUS || op == TK_MINUS) return buildAdditive(c, op, l, r);
  return buildArith(c, op, l, r);
}

inline Node* parseComma(Compiler& c);
inline Node* parseUnary(Compiler& c);
Node* countedUnary(Compiler& c);

// Deeper nesting of operands than any real source uses is refused before the
// recursion of the parser runs out of stack.  Each level of parentheses
// counts three times (assignment, conditional and unary operand).
constexpr int kMaxOperandDepth = 1500;

[[noreturn, gnu::noinline, gnu::cold]] void tooComplex(Compiler& c) { fatalError(c, "Expression too complex."); }

// `levels` operand levels entered at once (an assignment operand is also a
// conditional operand: two levels, one check).  `ahead` more levels are
// counted in the same check for the unary expression that starts the
// operand; countedUnary gives them back when that expression ends.  Nothing
// happens between the two entries, so the check fails at the same moment.
template <int levels = 1, int ahead = 0>
struct OperandNesting {
  Compiler& c;
  explicit OperandNesting(Compiler& cc) : c(cc) {
    if ((c.expr.operandDepth += levels + ahead) > kMaxOperandDepth) tooComplex(c);
  }
  ~OperandNesting() { c.expr.operandDepth -= levels; }
};

// The level of a unary expression that its caller has counted.
struct CountedLevel {
  Compiler& c;
  ~CountedLevel() { c.expr.operandDepth -= 1; }
};

inline Node* conditionalOperand(Compiler& c);

// The operators of levels `level` and tighter after the operand `left`, by
// precedence climbing: the operands, tokens and builders are met in the same
// order as a descent through every level would meet them, without a call
// per level for each operand.
Node* climbBinary(Compiler& c, Node* left, int level) {
  for (;;) {
    BinaryLevel bl = binaryLevel(tok(c));
    if (bl.level < level) return left;
    uint32_t op = static_cast<uint32_t>(tok(c));
    nextToken(c);
    Node* right = parseUnary(c);
    while (binaryLevel(tok(c)).level > bl.level) right = climbBinary(c, right, bl.level + 1);
    left = build(c, bl.builder, op, left, right);
  }
}

// An operand that no binary operator follows (the common case) costs no
// call of climbBinary.
// Its first operand's level is counted by the caller (conditionalOperand).
Node* parseBinary(Compiler& c, int level) {
  Node* left = countedUnary(c);
  if (binaryLevel(tok(c)).level < level) return left;
  return climbBinary(c, left, level);
}

// ---- assignment forms --------------------------------------------------------

// An IDENT leaf, or an indirection of one: such an lvalue can be evaluated
// twice without a temporary.
bool isSimpleVariable(const Node* n) {
  return n->op == ND_IDENT || (n->op == ND_DEREF && n->left && n->left->op == ND_IDENT);
}

Node* identLeafOf(Compiler& c, Symbol* s) {
  Node* n = makeLeaf(c, ND_IDENT, s->name, s->type);
  s->flags |= SF_REFERENCED;
  return n;
}

// A temporary holding the address of lvalue l; returns the assignment
// t = &l and the leaf of t.
Node* addressTemporary(Compiler& c, Node* l, Symbol*& temp) {
  Node* addr = buildAddressOf(c, l);
  Type* pt = addr->type;
  if (isArray(pt)) pt = makeType(c, pt->code, pt->ref, 0);
  temp = makeTemp(c, pt);
  return buildAssignOrCompare(c, ND_ASSIGN, identLeafOf(c, temp), addr);
}

const char* kNotAssignable = "not an lvalue - cannot assign a value to this.";

// A long variable: checkLvalue accepts it without a word.
inline bool isLongVariable(const Node* l) {
  if (l->op != ND_IDENT || !l->type || l->type->code != TY_LONG) return false;
  Symbol* s = identSymbol(l);
  return !(s && isFunctionKind(s->kind));
}

Node* compoundAssign(Compiler& c, Node* l, uint32_t op, Node* r) {
  if (isLongVariable(l)) {
    Node* value = buildOperator(c, op, leafCopy(c, l), r);
    // A long value: buildAssignOrCompare's node for a long variable.
    if (value && value->type && value->type->code == TY_LONG) return binaryNode(c, ND_ASSIGN, l, value, l->type);
    return buildAssignOrCompare(c, ND_ASSIGN, l, value);
  }
  if (!checkLvalue(c, l, kNotAssignable)) return buildOperator(c, op, l, r);
  if (isErrorType(c, l->type)) {
    freeTree(c, r);
    return l;
  }
  if (isSimpleVariable(l)) {
    Node* value = buildOperator(c, op, copyTree(c, l), r);
    return buildAssignOrCompare(c, ND_ASSIGN, l, value);
  }
  Symbol* temp = nullptr;
  Node* first = addressTemporary(c, l, temp);
  Node* target = buildIndirection(c, identLeafOf(c, temp));
  Node* value = buildOperator(c, op, buildIndirection(c, identLeafOf(c, temp)), r);
  Node* second = buildAssignOrCompare(c, ND_ASSIGN, target, value);
  return makeBinary(c, ND_COMMA, first, second, second->type);
}

Node* postIncrement(Compiler& c, Node* l, uint32_t op) {
  if (!isLongVariable(l) && (!checkLvalue(c, l, kNotAssignable) || isErrorType(c, l->type))) return l;
  if (isSimpleVariable(l)) {
    Symbol* s = identSymbol(l);
    uint16_t code = l->type->code;
    if (s && (s->kind == SYM_LOCAL || s->kind == SYM_PARAM || s->kind == SYM_PARAM_DECL) &&
        s->address >= -126 && s->address <= 126 &&
        (code == TY_LONG || code == TY_ULONG || (code == TY_PTR && l->type->count == 0))) {
      int32_t step = code == TY_PTR ? (l->type->ref ? sizeOf(c, l->type->ref) : 1) : 1;
      if (step < 127) {
        Node* n = makeUnary(c, ND_INCR, l, l->type, l->farAccess != 0);
        n->offset = op == TK_PLUS ? step : -step;
        return n;
      }
    }
    Node* value = buildAdditive(c, op, copyTree(c, l), makeIntegerConstant(c, 1, tLong(c)));
    Node* update = buildAssignOrCompare(c, ND_ASSIGN, copyTree(c, l), value);
    return makeBinary(c, ND_SAVE_LEFT, l, update, l->type);
  }
  Symbol* temp = nullptr;
  Type* type = l->type;
  Node* first = buildIndirection(c, addressTemporary(c, l, temp));
  Node* value = buildAdditive(c, op, buildIndirection(c, identLeafOf(c, temp)), makeIntegerConstant(c, 1, tLong(c)));
  Node* update = buildAssignOrCompare(c, ND_ASSIGN, buildIndirection(c, identLeafOf(c, temp)), value);
  return makeBinary(c, ND_SAVE_LEFT, first, update, type);
}

Node* parseAssign(Compiler& c) {
  OperandNesting<2, 1> nesting(c);
  Node* left = conditionalOperand(c);
  if (tok(c) != TK_ASSIGN) return left;
  uint32_t op = static_cast<uint32_t>(c.lex.assignOp);
  nextToken(c);
  Node* right = parseAssign(c);
  if (op == 0) return buildAssignOrCompare(c, ND_ASSIGN, left, right);
  return compoundAssign(c, left, op, right);
}

// The operands after the first comma of a comma expression.
[[gnu::noinline]] Node* commaOperands(Compiler& c, Node* left) {
  while (tok(c) == TK_COMMA) {
    nextToken(c);
    Node* right = requireValue(c, parseAssign(c));
    left = makeBinary(c, ND_COMMA, requireValue(c, left), right, right->type);
  }
  return left;
}

// Most expressions have no comma: they cost no call of their own.
[[gnu::always_inline]] inline Node* parseComma(Compiler& c) {
  Node* left = parseAssign(c);
  if (tok(c) != TK_COMMA) [[likely]] return left;
  return commaOperands(c, left);
}

// ---- primary expressions --------------------------------------------------

constexpr int kMaxMacroValueDepth = 16;

// An identifier inside #if: a constant.
Node* ifIdentifier(Compiler& c, Name* name) {
  int32_t v = 0;
  MacroEntry* m = name->macros;
  if (m && m->params) {
    reportSyntaxError(c, "expansion of macro arguments not allowed here.");
  } else if (m && m->body && m->body[0] != 0 && c.expr.macroValueDepth < kMaxMacroValueDepth) {
    ++c.expr.macroValueDepth;
    v = evalCondition(c, m->body);
    --c.expr.macroValueDepth;
  }
  return makeIntegerConstant(c, v, tLong(c));
}

void declareUndeclaredVariable(Compiler& c, Name* name) {
  declareSymbol(c, Declarator{name, tError(c), SC_NONE}, SYM_UNDECLARED);
}

// A function name, an undeclared name, an opaque object or a type name used
// as an identifier.
[[gnu::noinline]] Node* unusualIdentifier(Compiler& c, Name* name, Symbol* s, bool called, int line) {
  if (s && isFunctionKind(s->kind)) {
    if (s->kind == SYM_BUILTIN_DEFAULT) expandDefaultDeclaration(c, s);
    int setting = c.prag.noAnsiDeclaration;
    Proto* p = s->type ? s->type->proto : nullptr;
    if (setting != 0 && p && (p->flags & PROTO_KIND_MASK) != PROTO_ANSI && !(s->flags2 & SF2_ANSI_WARNED)) {
      s->flags2 |= SF2_ANSI_WARNED;
      reportConfigurable(c, strFormat("%s does not have an ANSI function declaration", name->text), line,
                         setting);
    }
    Node* n = makeLeaf(c, ND_IDENT, name, called ? s->type : functionValueTypeOf(c, s));
    s->flags |= SF_REFERENCED;
    return n;
  }
  if (!s) {
    reportError(c, strFormat("undeclared variable '%s'", name->text));
    declareUndeclaredVariable(c, name);
    s = name->binding;
    if (!s) return makeLeaf(c, ND_IDENT, name, tError(c));
  } else if (s->type && s->type->code == TY_OPAQUE) {
    const char* tn = typeDisplayName(s->type);
    reportSyntaxError(c, strFormat("'%s' requires a definition for type '%s' ", name->text, tn ? tn : ""));
  } else if (s->kind == SYM_TYPEDEF) {
    reportSyntaxError(c, strFormat("'%s' is a type name.", name->text));
  }
  Node* n = makeLeaf(c, ND_IDENT, name, s->type ? s->type : tError(c));
  s->flags |= SF_REFERENCED;
  if (s->kind == SYM_BUILTIN_VAR && s->dbgIndex == -1 && c.opt.debugInfo) registerSymbol(c, s);
  return n;
}

// Whether the name has a macro definition.  Such a name reaches the
// parser only from inside that macro's own expansion, where it is not
// expanded again: in MAX(MAX(i, 0), 1) the inner MAX is read while the
// outer one is being expanded.
bool isDefinedMacro(const Name* name) {
  for (const MacroEntry* m = name->macros; m; m = m->next)
    if (!m->isBinding) return true;
  return false;
}

// An identifier in #if, or one followed by '(' (a call: the name may be
// declared as a function first).
[[gnu::noinline]] Node* identifierBeforeCall(Compiler& c, Name* name, int line) {
  if (c.lex.ifEvalMode) return ifIdentifier(c, name);
  // (an implicit declaration made at the first such call: each call warns)
  const Symbol* bound = name->binding;
  bool implicit = bound && bound->type && bound->type->code == TY_FUNCTION && bound->type->proto &&
                  (bound->type->proto->protoFlags & PROTO_IMPLICIT);
  if ((!bound || implicit) && isDefinedMacro(name))
    reportWarning(c,
                  strFormat("macro %.60s not expanded inside its own expansion: called as an undeclared function",
                            name->text),
                  c.currentLine);
  if (!name->binding) declareImplicitFunction(c, name);
  Symbol* s = name->binding;
  if (!s || isFunctionKind(s->kind) || s->kind == SYM_TYPEDEF || (s->type && s->type->code == TY_OPAQUE))
    return unusualIdentifier(c, name, s, true, line);
  Node* n = makeLeaf(c, ND_IDENT, name, s->type ? s->type : tError(c));
  s->flags |= SF_REFERENCED;
  if (s->kind == SYM_BUILTIN_VAR && s->dbgIndex == -1 && c.opt.debugInfo) registerSymbol(c, s);
  return n;
}

// The leaf of a builtin variable that the debug tables do not list yet.
[[gnu::noinline, gnu::cold]] Node* registeredLeaf(Compiler& c, Name* name, Symbol* s) {
  Node* n = makeLeaf(c, ND_IDENT, name, s->type ? s->type : tError(c));
  registerSymbol(c, s);
  return n;
}

[[gnu::always_inline]] inline Node* identifier(Compiler& c) {
  Name* name = c.lex.tokenName;
  int line = c.currentLine;
  nextToken(c);
  if (c.lex.ifEvalMode || tok(c) == TK_LPAREN) [[unlikely]] return identifierBeforeCall(c, name, line);
  Symbol* s = name->binding;
  // A variable (the common case) is a leaf of its type.
  if (!s || isFunctionKind(s->kind) || s->kind == SYM_TYPEDEF || (s->type && s->type->code == TY_OPAQUE))
    [[unlikely]] return unusualIdentifier(c, name, s, false, line);
  s->flags |= SF_REFERENCED;
  if (s->kind == SYM_BUILTIN_VAR && s->dbgIndex == -1 && c.opt.debugInfo) [[unlikely]]
    return registeredLeaf(c, name, s);
  return leafNode(c, ND_IDENT, name, s->type ? s->type : tError(c));
}

// An integer literal token (code isIntegerConstToken) as a NUMBER.
[[gnu::always_inline]] inline Node* integerLiteral(Compiler& c, int code) {
  uint32_t v = integerLiteralValue(c.lex.tokenName->text);
  bool isUnsigned = code == TK_LONGCONST_U || code == TK_LONGCONST_UL || (v & 0x80000000u);
  Node* n = integerNode(c, static_cast<int32_t>(v), isUnsigned ? tULong(c) : tLong(c));
  nextToken(c);
  return n;
}

// The primaries that parseUnary does not make itself (strings, character
// and floating constants, message sends, errors): out of line, so that
// parseUnary stays small.
[[gnu::noinline]] Node* parsePrimary(Compiler& c) {
  Name* name = c.lex.tokenName;
  int code = tok(c);
  switch (code) {
    case TK_LPAREN: {
      nextToken(c);
      Node* e = parseComma(c);
      expect(c, TK_RPAREN);
      return e;
    }
    case TK_LBRACKET:
      nextToken(c);
      parseMessageSend(c);
    case TK_IDENT:
      return identifier(c);
    case TK_STRINGCONST: {
      int32_t length = stringLength(c, name->text);
      Node* n = makeLeaf(c, ND_STRINGCONST, name, makeType(c, TY_PTR, c.types.typeChar, length));
      nextToken(c);
      return n;
    }
    case TK_CHARCONST: {
      Node* n = makeLeaf(c, ND_CHARCONST, name, tLong(c));
      nextToken(c);
      return n;
    }
    case TK_FLOATCONST: {
      Node* n = makeLeaf(c, ND_FLOATCONST, name, tDouble(c));
      nextToken(c);
      return n;
    }
    default:
      break;
  }
  if (isIntegerConstToken(code)) return integerLiteral(c, code);
  reportSyntaxError(c, "expected expression.");
  return makeLeaf(c, ND_ERROR, nullptr, tError(c));
}

// Reads the identifier after `.` or `->` and selects the member.
Node* memberAfter(Compiler& c, Node* node) {
  if (tok(c) == TK_IDENT) node = buildMember(c, node, c.lex.tokenName);
  expect(c, TK_IDENT);
  return node;
}

// One postfix operator after node: a call, ++ or --, an index, . or ->.
[[gnu::always_inline]] inline Node* postfixOperator(Compiler& c, Node* node) {
  switch (tok(c)) {
    case TK_LPAREN:
      return parseCall(c, node);
    case TK_INC:
    case TK_DEC: {
      uint32_t op = tok(c) == TK_INC ? TK_PLUS : TK_MINUS;
      nextToken(c);
      return postIncrement(c, node, op);
    }
    case TK_LBRACKET: {
      nextToken(c);
      Node* index = parseComma(c);
      expect(c, TK_RBRACKET);
      return buildSubscript(c, node, index);
    }
    case TK_DOT:
      nextToken(c);
      return memberAfter(c, node);
    default:  // TK_ARROW
      nextToken(c);
      return memberAfter(c, indirection(c, node));
  }
}

// What a token means at the start of a unary expression, and whether it
// continues a postfix expression.
constexpr uint8_t kLeadPrefix = 1;    // operator, cast or sizeof: prefixedUnary
constexpr uint8_t kLeadIdent = 2;     // identifier
constexpr uint8_t kLeadInteger = 3;   // integer literal
constexpr uint8_t kLeadMask = 3;      // 0: any other primary expression
constexpr uint8_t kPostfix = 4;       // ( ++ -- [ . ->

struct TokenClassTable {
  uint8_t entry[kLevelTableSize]{};
  constexpr TokenClassTable() {
    for (int code : {TK_STAR, TK_AMP, TK_MINUS, TK_NOT, TK_TILDE, TK_INC, TK_DEC, TK_PP_DEFINED, TK_SIZEOF, TK_LPAREN})
      entry[code] = kLeadPrefix;
    entry[TK_IDENT] = kLeadIdent;
    for (int code : {TK_LONGCONST, TK_LONGCONST_L, TK_LONGCONST_U, TK_LONGCONST_UL}) entry[code] = kLeadInteger;
    for (int code : {TK_LPAREN, TK_INC, TK_DEC, TK_LBRACKET, TK_DOT, TK_ARROW}) entry[code] |= kPostfix;
  }
};

constexpr TokenClassTable kTokenClasses;

inline uint8_t tokenClass(int code) { return kTokenClasses.entry[tableIndex(code)]; }

inline bool isPostfixToken(int code) { return (tokenClass(code) & kPostfix) != 0; }

// The postfix operators after node, the current token being the first.
[[gnu::noinline]] Node* postfixOperators(Compiler& c, Node* node) {
  do node = postfixOperator(c, node);
  while (isPostfixToken(tok(c)));
  return node;
}

// ---- unary expressions ----------------------------------------------------

Node* parseDefined(Compiler& c) {
  c.lex.noExpand = true;
  nextToken(c);
  bool paren = tok(c) == TK_LPAREN;
  if (paren) nextToken(c);
  int32_t v = 0;
  Name* name = c.lex.tokenName;
  bool isName = name && name->text && isIdentStartChar(static_cast<unsigned char>(name->text[0])) &&
                tok(c) != TK_STRINGCONST && tok(c) != TK_CHARCONST;
  c.lex.noExpand = false;
  if (isName) {
    v = name->macros ? 1 : 0;
    nextToken(c);
  } else {
    expectToken(c, TK_IDENT);
  }
  if (paren) expectToken(c, TK_RPAREN);
  return makeIntegerConstant(c, v, tLong(c));
}

Node* parseSizeof(Compiler& c) {
  nextToken(c);
  Type* t = nullptr;
  if (tok(c) == TK_LPAREN) {
    Name* paren = c.lex.tokenName;
    nextToken(c);
    if (isTypeSpecifierStart(c)) {
      t = parseTypeName(c);
      expectToken(c, TK_RPAREN);
    } else {
      ungetToken(c, TK_LPAREN, paren);
    }
  }
  int32_t size;
  if (t) {
    size = sizeOf(c, t);
  } else {
    Node* operand = requireValue(c, parseUnary(c));
    size = sizeOf(c, operand->type);
    freeTree(c, operand);
  }
  return makeIntegerConstant(c, size, tLong(c));
}

// A unary expression that starts with an operator, a cast or sizeof; its
// level (counted by the caller) is given back when it ends.
[[gnu::noinline]] Node* prefixedUnary(Compiler& c, int code) {
  CountedLevel level{c};
  switch (code) {
    case TK_STAR:
      nextToken(c);
      return indirection(c, parseUnary(c));
    case TK_AMP:
      nextToken(c);
      return buildAddressOf(c, parseUnary(c));
    case TK_MINUS:
    case TK_NOT:
    case TK_TILDE:
      nextToken(c);
      return buildUnary(c, static_cast<uint32_t>(code), parseUnary(c));
    case TK_INC:
    case TK_DEC:
      nextToken(c);
      return compoundAssign(c, parseUnary(c), code == TK_INC ? TK_PLUS : TK_MINUS,
                            makeIntegerConstant(c, 1, tLong(c)));
    case TK_PP_DEFINED:
      return parseDefined(c);
    case TK_SIZEOF:
      return parseSizeof(c);
    default: {  // TK_LPAREN
      nextToken(c);
      if (isTypeSpecifierStart(c)) {
        Type* t = parseTypeName(c);
        expectToken(c, TK_RPAREN);
        if (c.opt.debugInfo) registerType(c, t);
        return convert(c, parseUnary(c), t, true);
      }
      // A parenthesized expression, with the token after '(' current (the
      // lexer state a push-back of '(' and a re-read would come back to).
      Node* node = parseComma(c);
      expect(c, TK_RPAREN);
      if (isPostfixToken(tok(c))) node = postfixOperators(c, node);
      return node;
    }
  }
}

// The end of a unary expression whose primary is node.  Without a postfix
// operator (the common case) nothing but the level is left to do.
[[gnu::always_inline]] inline Node* endUnary(Compiler& c, Node* node) {
  if (isPostfixToken(tok(c))) [[unlikely]] node = postfixOperators(c, node);
  c.expr.operandDepth -= 1;
  return node;
}

// The unary expressions that start with an identifier, an integer literal
// or another primary, each in a function of its own: the frame of one kind
// (the registers it keeps across its calls) is not paid by the others.
[[gnu::noinline]] Node* identifierUnary(Compiler& c) { return endUnary(c, identifier(c)); }
[[gnu::noinline]] Node* integerUnary(Compiler& c, int code) { return endUnary(c, integerLiteral(c, code)); }
[[gnu::noinline]] Node* primaryUnary(Compiler& c) { return endUnary(c, parsePrimary(c)); }

// A unary expression whose level the caller has counted: every path ends
// in a function that gives the level back.
Node* countedUnary(Compiler& c) {
  int code = tok(c);
  switch (tokenClass(code) & kLeadMask) {
    case kLeadPrefix: return prefixedUnary(c, code);
    case kLeadIdent: return identifierUnary(c);
    case kLeadInteger: return integerUnary(c, code);
    default: return primaryUnary(c);
  }
}

[[gnu::always_inline]] inline Node* parseUnary(Compiler& c) {
  if (++c.expr.operandDepth > kMaxOperandDepth) tooComplex(c);
  return countedUnary(c);
}

}  // namespace

// ---- entry points ---------------------------------------------------------

namespace {

// A conditional expression, its operand level (and its first unary
// expression's) already counted.
[[gnu::always_inline]] inline Node* conditionalOperand(Compiler& c) {
  Node* cond = parseBinary(c, 4);
  if (tok(c) != TK_QUESTION) return cond;
  nextToken(c);
  cond = requireValue(c, cond);
  Node* whenTrue = parseComma(c);
  expectToken(c, TK_COLON);
  Node* whenFalse = parseConditional(c);
  Node* branches = buildAssignOrCompare(c, ND_COLON, whenTrue, whenFalse);
  if (branches->op != ND_COLON) {
    // The branches were rejected (and reported): the surviving operand
    // stands for the whole conditional.
    freeTree(c, cond);
    return branches;
  }
  return makeBinary(c, ND_COND, cond, branches, branches->type);
}

}  // namespace

Node* parseConditional(Compiler& c) {
  OperandNesting<1, 1> nesting(c);
  return conditionalOperand(c);
}

Node* parseAssignment(Compiler& c) { return parseAssign(c); }

Node* parseExpression(Compiler& c) {
  c.diag.unitErrorLevel = 0;
  return parseComma(c);
}

int32_t parseConstantExpression(Compiler& c) { return integerConstant(c, parseExpression(c)); }

int32_t parseConstantAssignment(Compiler& c) { return integerConstant(c, parseAssignment(c)); }

Node* parseCall(Compiler& c, Node* function) {
  nextToken(c);  // the '('
  CallChecker checker = beginCall(c, function);
  Node* args = nullptr;
  if (c.lex.tokenCode != TK_RPAREN) {
    for (;;) {
      ++checker.count;
      Node* arg = checkArgument(c, checker, parseAssignment(c));
      args = args ? makeBinary(c, ND_ARGS, args, arg, nullptr) : arg;
      if (c.lex.tokenCode != TK_COMMA) break;
      nextToken(c);
    }
  }
  expect(c, TK_RPAREN);
  return finishCall(c, checker, function, args);
}
