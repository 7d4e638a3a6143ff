// Placeholder bodies until the parser and builders land.
#include "expr/expr.h"

#include "driver/compiler.h"

Node* parseExpression(Compiler&) { return nullptr; }
Node* parseAssignment(Compiler&) { return nullptr; }
Node* parseConditional(Compiler&) { return nullptr; }
int32_t parseConstantExpression(Compiler&) { return 0; }
int32_t parseConstantAssignment(Compiler&) { return 0; }
Node* convert(Compiler&, Node* node, Type*, bool) { return node; }
Node* promote(Compiler&, Node* node) { return node; }
int usualConversions(Compiler&, Node*&, Node*&) { return 0; }
Node* buildAssignOrCompare(Compiler&, uint32_t, Node* l, Node*) { return l; }
Node* buildArith(Compiler&, uint32_t, Node* l, Node*) { return l; }
Node* buildAdditive(Compiler&, uint32_t, Node* l, Node*) { return l; }
Node* buildLogical(Compiler&, uint32_t, Node* l, Node*) { return l; }
Node* buildUnary(Compiler&, uint32_t, Node* n) { return n; }
Node* buildIndirection(Compiler&, Node* n) { return n; }
Node* buildAddressOf(Compiler&, Node* n) { return n; }
Node* buildMember(Compiler&, Node* n, Name*) { return n; }
Node* buildConditionNot(Compiler&, Node* n) { return n; }
bool checkLvalue(Compiler&, Node*, const char*) { return true; }
Node* requireValue(Compiler&, Node* n) { return n; }
void checkOperandKind(Compiler&, Type*) {}
void requireIntegral(Compiler&, Node*) {}
bool compatible(Compiler&, Type*, Type*, bool, bool) { return true; }
bool pointersCompatible(Compiler&, Type*, Type*, bool) { return true; }
bool isConstantLeaf(const Node*) { return false; }
Node* evaluate(Compiler&, Node* n) { return n; }
int32_t integerConstant(Compiler&, Node*) { return 0; }
int32_t constantValue(Compiler&, const Node*) { return 0; }
bool isZeroConstant(const Node*) { return false; }
bool isConstantEqual(Compiler&, Node*, int32_t) { return false; }
Node* convertConstant(Compiler&, Node* n, Type*) { return n; }
Node* foldUnary(Compiler&, uint32_t, Node* n) { return n; }
Node* foldBinary(Compiler&, uint32_t, Node* l, Node*, Type*) { return l; }
uint32_t bitFieldInitValue(Compiler&, Node*, Type*) { return 0; }
Node* skipRetypes(Node* n) { return n; }
int32_t charConstantValue(Compiler&, const char*) { return 0; }
uint32_t integerLiteralValue(const char*) { return 0; }
int32_t stringLength(Compiler&, const char*) { return 0; }
Node* parseCall(Compiler&, Node* f) { return f; }
void declareImplicitFunction(Compiler&, Name*) {}
