// Expression trees: type checking and conversions, constant folding, calls.
//
// The expression parser (parse/expr.cpp) builds a typed tree bottom-up:
// every operator node is made by a builder that checks and converts its operands and decides the result type;
// constant operands are folded as the tree is built.  Builders take either
// the full node code (ND_ADD) or the bare token code (41); they never fail:
// after an error they still return a node (often typeError) so parsing goes
// on to the end of the statement.
#pragma once
#include <cstdint>
#include <unordered_map>

#include "expr/node.h"
#include "support/pool.h"

struct Compiler;
struct Name;
struct Type;
struct Symbol;
struct Param;
struct Member;

struct ExprState {
  Pool nodePool;  // Node records, blocks of 20
  // Nesting of macro bodies evaluated for identifiers inside #if (a macro
  // whose body names itself must not recurse without end).
  int macroValueDepth = 0;
  // Nesting of operands being parsed (parentheses, unary operators, casts,
  // conditionals); bounded so that a hostile source cannot exhaust the stack.
  int operandDepth = 0;
  // Member names of the long member lists that `.` and `->` have searched,
  // each list (by its first member) mapping a name to its first member of
  // that name; made the first time a name is looked for past the list's
  // first few members.
  std::unordered_map<const Member*, std::unordered_map<const Name*, Member*>> memberIndex;
};

// ---- Conversions and checking --------------------------------------------
// Implicit (assignment, argument, return, initializer) or explicit (cast)
// conversion of node to target.
Node* convert(Compiler& c, Node* node, Type* target, bool isExplicit);
// char, short, the unsigned forms and both bit-field codes become typeLong;
// float becomes typeDouble.
Node* promote(Compiler& c, Node* node);
// Promotes both operands and brings them to a common type; returns the
// resulting type code of the left operand.
int usualConversions(Compiler& c, Node*& left, Node*& right);

// =  <  >  <=  >=  ==  !=  and the ':' of a conditional.
Node* buildAssignOrCompare(Compiler& c, uint32_t op, Node* left, Node* right);
// *  /  %  <<  >>  &  ^  |
Node* buildArith(Compiler& c, uint32_t op, Node* left, Node* right);
// +  -  (pointer arithmetic scales by the element size)
Node* buildAdditive(Compiler& c, uint32_t op, Node* left, Node* right);
// base[index]: the element, an array element keeping its array type.
Node* buildSubscript(Compiler& c, Node* base, Node* index);
// &&  ||
Node* buildLogical(Compiler& c, uint32_t op, Node* left, Node* right);
// -  !  ~
Node* buildUnary(Compiler& c, uint32_t op, Node* operand);
Node* buildIndirection(Compiler& c, Node* node);
Node* buildAddressOf(Compiler& c, Node* node);
Node* buildMember(Compiler& c, Node* node, Name* member);
// For a tree used only as a condition: strips doubled `!` (`!!x` tests the
// same as `x`).  Values never get this shortcut, since `!!x` is 0 or 1.
Node* simplifyCondition(Compiler& c, Node* tree);

// Reports message (secondary error) when node cannot be assigned; returns
// whether it can.
bool checkLvalue(Compiler& c, Node* node, const char* message);
// "value required" when the node has no type; gives it typeError.  A null
// node becomes an ERROR leaf first.
Node* requireValueReport(Compiler& c, Node* node);
inline Node* requireValue(Compiler& c, Node* node) {
  if (node && node->type) [[likely]] return node;
  return requireValueReport(c, node);
}
// "operation illegal with function/pointer/structure/union".
void checkOperandKind(Compiler& c, Type* type);
// "operand must be integral".
void requireIntegral(Compiler& c, Node* node);

// Pointer compatibility under the incompatiblePointers control.
bool pointersCompatible(Compiler& c, Type* a, Type* b, bool report);

// ---- Constant folding ---------------------------------------------------
// CHARCONST, SHORTCONST, LONGCONST (every suffix form), NUMBER, FLOATCONST.
inline bool isConstantLeaf(const Node* node) {
  if (!node) return false;
  // One bit per leaf code from ND_CHARCONST (81) to ND_LONGCONST_UL (102).
  constexpr uint32_t kConstantLeaves = 0x0F | 1u << (ND_FLOATCONST - ND_CHARCONST) |
                                       7u << (ND_LONGCONST_L - ND_CHARCONST);
  uint32_t k = node->op - ND_CHARCONST;
  return k <= ND_LONGCONST_UL - ND_CHARCONST && ((kConstantLeaves >> k) & 1);
}
// A constant leaf becomes a NUMBER in place; any other tree is freed and
// replaced by NUMBER 0 ("not a constant expression").
Node* evaluate(Compiler& c, Node* node);
// evaluate, then the valueCode must be long or unsigned long ("not an
// integer constant" and 0 otherwise); the tree is freed.
int32_t integerConstant(Compiler& c, Node* tree);
// The value of a NUMBER as an integer ("Expected a constant." otherwise).
int32_t constantValue(Compiler& c, const Node* node);
bool isZeroConstant(const Node* node);
// A constant leaf equal to v (as long or unsigned long); freed on success.
bool isConstantEqual(Compiler& c, Node* node, int32_t v);
Node* convertConstant(Compiler& c, Node* node, Type* target);
Node* foldUnary(Compiler& c, uint32_t op, Node* operand);
Node* foldBinary(Compiler& c, uint32_t op, Node* left, Node* right, Type* resultType);
// The integer value of tree masked to the field's width, shifted to its bit
// position (bit-field initializers).  The tree is freed.
uint32_t bitFieldInitValue(Compiler& c, Node* tree, Type* bitField);
Node* skipRetypes(Node* node);
// Values of constant spellings (the token text, quotes included).
int32_t charConstantValue(Compiler& c, const char* spelling);
// An integer literal's value (suffixes ignored, 32-bit wrapping): decimal
// ones and a lone 0 in line, octal and hexadecimal ones by
// prefixedLiteralValue.
uint32_t prefixedLiteralValue(const char* spelling);
inline uint32_t integerLiteralValue(const char* spelling) {
  auto isDigit = [](char ch) { return static_cast<unsigned>(ch - '0') <= 9; };
  const char* s = spelling;
  if (static_cast<unsigned>(s[0] - '1') <= 8) {
    uint32_t v = 0;
    for (; isDigit(*s); ++s) v = v * 10 + static_cast<uint32_t>(*s - '0');
    return v;
  }
  if (s[0] == '0' && !isDigit(s[1]) && s[1] != 'x' && s[1] != 'X') return 0;
  return prefixedLiteralValue(spelling);
}
// Decoded length of a string literal's spelling plus 1.
int32_t stringLength(Compiler& c, const char* spelling);

// ---- Calls ----------------------------------------------------------------
// The checker of one call's arguments, made from the callee: the call parser
// (parse/expr.cpp) reads each argument, counts it and passes it through
// checkArgument, then builds the call with finishCall.
struct CallChecker {
  enum class Step { Prototype, Promote, None };
  Step step = Step::None;
  bool checkEnd = false;
  bool isExplicit = false;  // builtin prototypes convert as by a cast
  Param* cursor = nullptr;
  int count = 0;            // arguments read so far
};
// Checks the callee ("Invalid function call.") and makes its checker.
CallChecker beginCall(Compiler& c, Node*& function);
// Converts or promotes one argument as the prototype asks.
Node* checkArgument(Compiler& c, CallChecker& a, Node* arg);
// After the `)`: too few arguments, then the call node over the callee and
// the argument pairs.
Node* finishCall(Compiler& c, const CallChecker& a, Node* function, Node* args);
// Declares a called but undeclared name as an implicit function.
void declareImplicitFunction(Compiler& c, Name* name);
