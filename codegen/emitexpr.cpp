// Expression code emission: the value, effect, condition and store walkers.
//
// Each walker consumes the tree it is given: a node is freed as soon as its
// code has been emitted.  A node of the error type produces no code (the
// error was reported and the module will be discarded).
#include <cstring>
#include <string>
#include <string_view>

#include "codegen/codegen.h"
#include "codegen/emitbuf.h"
#include "isa/opcodes.h"
#include "codegen/staticdata.h"
#include "core/compiler.h"
#include "core/diag.h"
#include "expr/expr.h"
#include "lexer/lexer.h"
#include "types/symbols.h"
#include "types/types.h"

namespace {

// ---- Load and store selection by size ----------------------------------
//
// Rows: 0 signed 1-byte, 1 unsigned 1-byte, 2 signed 2-byte, 3 unsigned
// 2-byte, 4 word, 5 double.
enum SizeRow { kRowS8, kRowU8, kRowS16, kRowU16, kRowW, kRowD };

constexpr uint8_t kLoadAddr[6] = {OP_LDI_I8, OP_LDI_U8, OP_LDI_I16, OP_LDI_U16, OP_LDI_W, OP_LDI_D};
constexpr uint8_t kLoadOff8[6] = {OP_LDO_I8, OP_LDO_U8, OP_LDO_I16, OP_LDO_U16, OP_LDO_W, OP_LDO_D};
constexpr uint8_t kLoadOff16[6] = {OP_LDOX_I8, OP_LDOX_U8, OP_LDOX_I16,
                                   OP_LDOX_U16, OP_LDOX_W, OP_LDOX_D};
constexpr uint8_t kStoreNear[6] = {OP_STI_8, OP_STI_8, OP_STI_16, OP_STI_16, OP_STI_W, OP_STI_D};
constexpr uint8_t kStoreFar[6] = {OP_STFAR_8, OP_STFAR_8, OP_STFAR_16,
                                  OP_STFAR_16, OP_STFAR_W, OP_STFAR_D};
constexpr uint8_t kFrameLoad16[6] = {OP_LDFX_I8, OP_LDFX_U8, OP_LDFX_I16,
                                     OP_LDFX_U16, OP_LDFX_W, OP_LDFX_D};
constexpr uint8_t kFrameLoad8[6] = {OP_LDF_I8, OP_LDF_U8, OP_LDF_I16, OP_LDF_U16, OP_LDF_W, OP_LDF_D};
constexpr uint8_t kFrameStore16[6] = {OP_STFX_I8, OP_STFX_U8, OP_STFX_I16,
                                      OP_STFX_U16, OP_STFX_W, OP_STFX_D};
constexpr uint8_t kFrameStore8[6] = {OP_STF_I8, OP_STF_U8, OP_STF_I16,
                                     OP_STF_U16, OP_STF_W, OP_STF_D};

bool isUnsignedCode(int code) { return code == TY_UCHAR || code == TY_USHORT || code == TY_ULONG; }

int sizeRowOf(Compiler& c, Type* t) {
  int size = sizeOf(c, t);
  bool u = isUnsignedCode(t->code);
  if (size <= 1) return u ? kRowU8 : kRowS8;
  if (size == 2) return u ? kRowU16 : kRowS16;
  if (size == 8) return kRowD;
  return kRowW;
}

// The row of a plain scalar (a basic arithmetic type or a pointer), or -1
// for every other type.  sizeOf of these types is a constant that reports
// nothing, so the row is what sizeRowOf gives.
[[gnu::always_inline]] inline int scalarRow(const Type* t) {
  switch (t->code) {
    case TY_CHAR: return kRowS8;
    case TY_UCHAR: return kRowU8;
    case TY_SHORT: return kRowS16;
    case TY_USHORT: return kRowU16;
    case TY_LONG:
    case TY_ULONG: return kRowW;
    case TY_DOUBLE: return kRowD;
    case TY_PTR:
    case TY_FARPTR: return t->count == 0 ? kRowW : -1;
    default: return -1;
  }
}

[[gnu::always_inline]] inline int sizeRow(Compiler& c, Type* t) {
  int row = scalarRow(t);
  return row >= 0 ? row : sizeRowOf(c, t);
}

// sizeOf, without the call for a plain scalar.
[[gnu::always_inline]] inline int32_t sizeOfType(Compiler& c, Type* t) {
  constexpr int32_t kRowSize[6] = {1, 1, 2, 2, 4, 8};
  int row = scalarRow(t);
  return row >= 0 ? kRowSize[row] : sizeOf(c, t);
}

bool isErrorType(Compiler& c, const Node* n) { return !n->type || n->type == c.types.typeError; }

Symbol* symbolOf(const Node* ident) { return ident->name ? ident->name->binding : nullptr; }

// Frees a unary node and hands back its operand.
Node* takeOperand(Compiler& c, Node* n) {
  Node* operand = n->left;
  freeNode(c, n);
  return operand;
}

// Frees a binary node and hands back its operands.
void takeOperands(Compiler& c, Node* n, Node*& l, Node*& r) {
  l = n->left;
  r = n->right;
  freeNode(c, n);
}

// Frees a binary node and walks its left, then its right operand.
using Walker = void (*)(Compiler&, Node*);
void walkOperands(Compiler& c, Node* n, Walker first, Walker second) {
  Node* l;
  Node* r;
  takeOperands(c, n, l, r);
  first(c, l);
  second(c, r);
}

// The in-place step of a frame word: 165 (value unused) or 166 (pushed).
void emitFrameStep(Compiler& c, Node* n, uint8_t op) {
  Symbol* s = symbolOf(n->left);
  int32_t step = n->offset;
  freeTree(c, n);
  uint8_t* p = codeRoom(c, 3);
  p[0] = op;
  p[1] = static_cast<uint8_t>(s ? s->address : 0);
  p[2] = static_cast<uint8_t>(step);
  c.cg.lastOp = op;
}

bool isModuleVariable(const Symbol* s) { return s->kind == SYM_GLOBAL || s->kind == SYM_STATIC_LOCAL; }
bool isFrameKind(const Symbol* s) {
  return s->kind == SYM_LOCAL || s->kind == SYM_PARAM || s->kind == SYM_PARAM_DECL;
}

bool fitsS8Frame(int32_t off) { return off >= -127 && off <= 127; }

[[gnu::always_inline]] inline void emitFrameAccess(Compiler& c, const uint8_t* op8,
                                                 const uint8_t* op16, int row, int32_t off) {
  if (fitsS8Frame(off)) putOpByte(c, op8[row], static_cast<uint8_t>(off));
  else putOpU16(c, op16[row], static_cast<uint16_t>(off));
}

void emitFrameLoad(Compiler& c, Type* t, int32_t off) {
  emitFrameAccess(c, kFrameLoad8, kFrameLoad16, sizeRow(c, t), off);
}

void emitFrameStore(Compiler& c, Type* t, int32_t off) {
  emitFrameAccess(c, kFrameStore8, kFrameStore16, sizeRow(c, t), off);
}

// Loads the object of type t from the address on the stack (142 with the
// size for a structure or union).
[[gnu::always_inline]] inline void emitLoad(Compiler& c, Type* t) {
  if (isAggregate(t)) putOpU16(c, OP_LDBLK, static_cast<uint16_t>(sizeOf(c, t)));
  else putOp(c, kLoadAddr[sizeRow(c, t)]);
}

// A member's load from the address on the stack plus k: the offset forms
// for scalars; a block, or an offset beyond 16 bits, is added to the address
// first (for a block even when k is 0).
void emitMemberLoad(Compiler& c, Type* t, uint32_t k) {
  if (isAggregate(t) || k >= 65536) {
    pushConstant(c, static_cast<int32_t>(k), TY_LONG);
    putOp(c, OP_ADD);
    emitLoad(c, t);
    return;
  }
  int row = sizeRow(c, t);
  if (k == 0) putOp(c, kLoadAddr[row]);
  else if (k <= 255) putOpByte(c, kLoadOff8[row], static_cast<uint8_t>(k));
  else putOpU16(c, kLoadOff16[row], static_cast<uint16_t>(k));
}

// Stores the value under the address on the stack into the object of type t.
[[gnu::always_inline]] inline void emitStoreThrough(Compiler& c, Type* t, bool far) {
  if (isAggregate(t)) {
    // There is no far block store; loads through far pointers use the near
    // forms too, so the block store serves both.
    putOpU16(c, OP_STBLK, static_cast<uint16_t>(sizeOf(c, t)));
    return;
  }
  putOp(c, (far ? kStoreFar : kStoreNear)[sizeRow(c, t)]);
}

void emitCodeRef(Compiler& c, uint8_t op, Symbol* s) { emitCodeRef(c, op, s->name); }

// Address of a module variable: 5 for a nativeCode variable, 90 otherwise.
void emitModuleAddress(Compiler& c, Symbol* s) {
  emitCodeRef(c, storageCode(s->flags) == STORE_NATIVE_VAR ? OP_PUSH_W32 : OP_DATAADDR, s);
}

// ---- Constants -----------------------------------------------------------

void emitNumber(Compiler& c, const Node* n) {
  uint32_t vc = n->valueCode;
  if (vc == TY_FLOAT || vc == TY_DOUBLE) {
    double d = vc == TY_FLOAT ? static_cast<double>(nodeFloat(n)) : nodeDouble(n);
    uint8_t bytes[8];
    std::memcpy(bytes, &d, 8);
    uint8_t* p = codeRoom(c, 9);
    p[0] = OP_PUSH_DBL;
    std::memcpy(p + 1, bytes, 8);
    c.cg.lastOp = OP_PUSH_DBL;
    return;
  }
  if (nodeULong(n) == 0) {
    putOp(c, OP_PUSH_ZERO);
    return;
  }
  switch (vc) {
    case TY_CHAR:
    case TY_UCHAR:
      putOpByte(c, vc == TY_CHAR ? OP_PUSH_S8 : OP_PUSH_U8, n->value[0]);
      return;
    case TY_SHORT:
    case TY_USHORT: {
      // An unsigned short is read unsigned: 65535 must not become -1.
      int32_t v = vc == TY_SHORT ? nodeShort(n) : static_cast<uint16_t>(nodeShort(n));
      if (v >= -126 && v <= 126) putOpByte(c, OP_PUSH_S8, static_cast<uint8_t>(v));
      else putOpU16(c, vc == TY_SHORT ? OP_PUSH_S16 : OP_PUSH_U16, static_cast<uint16_t>(v));
      return;
    }
    default: {
      // long, unsigned long, and constants converted to a pointer (a far
      // pointer constant too) are pushed as 32-bit values.
      int32_t v = nodeLong(n);
      if (v >= -126 && v <= 126) putOpByte(c, OP_PUSH_S8, static_cast<uint8_t>(v));
      else putOpW32(c, OP_PUSH_W32, static_cast<uint32_t>(v));
    }
  }
}

bool isConstantLeafOp(uint32_t op) {
  return op == ND_NUMBER || op == ND_CHARCONST || op == ND_FLOATCONST || op == ND_LONGCONST ||
         op == ND_LONGCONST_L || op == ND_LONGCONST_U || op == ND_LONGCONST_UL ||
         op == ND_SHORTCONST;
}

void emitStringLiteral(Compiler& c, Node* n) {
  if (n->name && n->name->text) {
    // A literal without a backslash is its own bytes while no translation
    // table is active: they go straight to the code buffer when the
    // instruction's length fits in 16 bits.
    std::string_view literal = n->name->text;
    if (!literal.empty() && literal.front() == '"') literal.remove_prefix(1);
    if (!literal.empty() && literal.back() == '"') literal.remove_suffix(1);
    size_t n1 = literal.size() + 1;
    if (n1 <= 0xFFFF && !c.prag.translateActive && std::memchr(literal.data(), '\\', literal.size()) == nullptr) {
      uint8_t* p = codeRoom(c, 3 + n1);
      p[0] = OP_PUSH_STR;
      putLe16(p + 1, static_cast<uint16_t>(n1));
      if (!literal.empty()) std::memcpy(p + 3, literal.data(), literal.size());
      p[3 + literal.size()] = 0;
      c.cg.lastOp = OP_PUSH_STR;
      return;
    }
  }
  std::string& bytes = c.obj.data.literalBytes;
  bytes.clear();
  if (n->name && n->name->text) decodeStringLiteralInto(c, n->name->text, bytes);
  bytes.push_back('\0');
  if (bytes.size() > 0xFFFF) {
    reportError(c, "string literal too long for code");
    bytes.resize(0xFFFF);
    bytes.back() = '\0';
  }
  uint8_t* p = codeRoom(c, 3 + bytes.size());
  p[0] = OP_PUSH_STR;
  putLe16(p + 1, static_cast<uint16_t>(bytes.size()));
  std::memcpy(p + 3, bytes.data(), bytes.size());
  c.cg.lastOp = OP_PUSH_STR;
  if (bytes.capacity() > kKeptLiteralCapacity) std::string().swap(bytes);
}

// ---- Identifiers and members ----------------------------------------------

void emitIdentValue(Compiler& c, Node* n) {
  Symbol* s = symbolOf(n);
  Type* t = n->type;
  if (!s) {
    fatalError(c, "send_addCodeChain received a bad symbol table entry");
  }
  // The common case first: a scalar in the frame (what the chain below
  // reaches for these kinds and types).
  if (s->kind == SYM_LOCAL || s->kind == SYM_PARAM || s->kind == SYM_PARAM_DECL) {
    int row = scalarRow(t);
    if (row >= 0) {
      emitFrameAccess(c, kFrameLoad8, kFrameLoad16, row, s->address);
      return;
    }
  }
  if (s->kind == SYM_FUNCTION) {
    emitCodeRef(c, OP_FUNCADDR, s);
    return;
  }
  if (s->kind == SYM_BUILTIN_FN) {
    putOpU16(c, OP_BFUNCADDR, static_cast<uint16_t>(s->address));
    return;
  }
  if (isArray(t)) {
    emitAddress(c, copyTree(c, n), 0);
    return;
  }
  if (isModuleVariable(s)) {
    int size = sizeOfType(c, t);
    if (storageCode(s->flags) != STORE_NATIVE_VAR && (size == 1 || size == 2 || size == 4 || size == 8)) {
      uint8_t op = size == 1 ? (t->code == TY_CHAR ? OP_LDG_I8 : OP_LDG_U8)
                 : size == 2 ? (t->code == TY_SHORT ? OP_LDG_I16 : OP_LDG_U16)
                 : size == 4 ? OP_LDG_W
                             : OP_LDG_D;
      emitCodeRef(c, op, s);
      return;
    }
    emitModuleAddress(c, s);
    emitLoad(c, t);
    return;
  }
  if (isAggregate(t)) {
    emitAddress(c, copyTree(c, n), 0);
    emitLoad(c, t);
    return;
  }
  if (s->kind == SYM_BUILTIN_VAR) {
    putOpByte(c, OP_LDBV, static_cast<uint8_t>(s->address));
    return;
  }
  emitFrameLoad(c, t, s->address);
}

// Member selection: a value (valueWanted) or the member's address.
void emitMember(Compiler& c, Node* n, bool valueWanted) {
  Type* memberType = n->type;
  int64_t total = n->offset;
  Node* base = takeOperand(c, n);
  while (base && base->op == ND_MEMBER) {
    total += base->offset;
    Node* inner = base->left;
    freeNode(c, base);
    base = inner;
  }
  bool memberIsArray = isArray(memberType);
  if (valueWanted && !memberIsArray && base->op == ND_IDENT) {
    Symbol* s = symbolOf(base);
    Type* own = s ? s->type : nullptr;
    if (s && s->kind == SYM_LOCAL && own->code != TY_PTR && own->code != TY_STRUCT &&
        own->code != TY_UNION) {
      emitFrameLoad(c, memberType, static_cast<int32_t>(s->address + total));
      freeNode(c, base);
      return;
    }
  }
  bool folded = emitAddress(c, base, static_cast<int32_t>(total));
  uint32_t k = folded ? 0 : static_cast<uint32_t>(total);
  if (valueWanted && !memberIsArray) {
    emitMemberLoad(c, memberType, k);
    return;
  }
  if (k >= 1 && k <= 255) {
    putOpByte(c, OP_ADDK, static_cast<uint8_t>(k));
  } else if (k >= 256) {
    pushConstant(c, static_cast<int32_t>(k), TY_LONG);
    putOp(c, OP_ADD);
  }
}

// ---- Operators --------------------------------------------------------------

// Instruction of each binary operator: signed, unsigned, double (0: none).
struct BinaryRow {
  uint32_t node;
  uint8_t sgn, uns, dbl;
};

constexpr BinaryRow kBinaryRows[] = {
    {ND_ADD, OP_ADD, OP_ADD, OP_ADD_D},   {ND_SUB, OP_SUB, OP_SUB, OP_SUB_D},
    {ND_MUL, OP_MUL, OP_MUL, OP_MUL_D},   {ND_DIV, OP_DIV, OP_DIVU, OP_DIV_D},
    {ND_MOD, OP_MOD, OP_MODU, 0},         {ND_AND, OP_AND, OP_AND, 0},
    {ND_OR, OP_OR, OP_OR, 0},             {ND_XOR, OP_XOR, OP_XOR, 0},
    {ND_SHR, OP_SAR, OP_SHR, 0},          {ND_SHL, OP_SAR, OP_SHR, 0},
    {ND_GT, OP_GT, OP_GTU, OP_GT_D},      {ND_GE, OP_GE, OP_GEU, OP_GE_D},
    {ND_LT, OP_LT, OP_LTU, OP_LT_D},      {ND_LE, OP_LE, OP_LEU, OP_LE_D},
    {ND_EQ, OP_EQ, OP_EQ, OP_EQ_D},       {ND_NE, OP_NE, OP_NE, OP_NE_D},
};

// kBinaryRows indexed by node code - ND_MUL (node 0: not a binary operator).
constexpr uint32_t kBinaryFirst = ND_MUL;
constexpr uint32_t kBinaryLast = ND_XOR;
struct BinaryIndex {
  BinaryRow rows[kBinaryLast - kBinaryFirst + 1]{};
  constexpr BinaryIndex() {
    for (const BinaryRow& r : kBinaryRows) rows[r.node - kBinaryFirst] = r;
  }
};
constexpr BinaryIndex kBinaryIndex{};

const BinaryRow* binaryRow(uint32_t op) {
  if (op < kBinaryFirst || op > kBinaryLast) return nullptr;
  const BinaryRow* r = &kBinaryIndex.rows[op - kBinaryFirst];
  return r->node == op ? r : nullptr;
}

bool isBinaryArith(uint32_t op) { return binaryRow(op) != nullptr; }

// emitValue's own body, for the walks that would otherwise reach it through
// one more call.
[[gnu::always_inline]] inline void walkValue(Compiler& c, Node* n);

// emitValue for an operand: a number or a scalar in the frame is emitted in
// place (with the depth check its own walk would make), anything else is
// walked.
[[gnu::always_inline]] inline void emitOperand(Compiler& c, Node* n) {
  if (n && (n->op == ND_NUMBER || n->op == ND_IDENT) &&
      c.cg.expressionDepth < kMaxExpressionDepth && !isErrorType(c, n)) {
    if (n->op == ND_NUMBER) {
      emitNumber(c, n);
      freeNode(c, n);
      return;
    }
    Symbol* s = symbolOf(n);
    int row;
    if (s && isFrameKind(s) && (row = scalarRow(n->type)) >= 0) {
      emitFrameAccess(c, kFrameLoad8, kFrameLoad16, row, s->address);
      freeNode(c, n);
      return;
    }
  }
  walkValue(c, n);
}

// emitStore for the left side of an assignment: a scalar in the frame is
// stored in place (as emitStore would store it), anything else is walked.
[[gnu::always_inline]] inline void emitStoreOperand(Compiler& c, Node* lv) {
  if (lv && lv->op == ND_IDENT && c.cg.expressionDepth < kMaxExpressionDepth &&
      !isErrorType(c, lv)) {
    Symbol* s = symbolOf(lv);
    int row;
    if (s && isFrameKind(s) && (row = scalarRow(lv->type)) >= 0) {
      freeNode(c, lv);
      emitFrameAccess(c, kFrameStore8, kFrameStore16, row, s->address);
      return;
    }
  }
  emitStore(c, lv);
}

[[gnu::noinline]] void emitBinary(Compiler& c, Node* n) {
  Node* l = n->left;
  Node* r = n->right;
  uint32_t op = n->op;
  bool lUnsigned = l->type && isUnsignedCode(l->type->code);
  bool lDouble = l->type && l->type->code == TY_DOUBLE;
  Type* resultType = n->type;
  freeNode(c, n);
  emitOperand(c, l);
  if (isConstantLeafOp(r->op) && r->op != ND_NUMBER) r = evaluate(c, r);
  if ((op == ND_ADD || op == ND_SUB || op == ND_MUL) &&
      (resultType == c.types.typeLong || (resultType && resultType->code == TY_PTR)) &&
      r->op == ND_NUMBER && r->valueCode != TY_FLOAT && r->valueCode != TY_DOUBLE) {
    int32_t v = nodeLong(r);
    if (r->valueCode == TY_CHAR) v = nodeChar(r);
    else if (r->valueCode == TY_UCHAR) v = r->value[0];
    else if (r->valueCode == TY_SHORT) v = nodeShort(r);
    else if (r->valueCode == TY_USHORT) v = static_cast<uint16_t>(nodeShort(r));
    if (v >= -126 && v <= 126) {
      freeNode(c, r);
      if (op != ND_MUL && v == 0) return;
      if (op == ND_ADD)
        putOpByte(c, v < 0 ? OP_SUBK : OP_ADDK, static_cast<uint8_t>(v < 0 ? -v : v));
      else
        putOpByte(c, op == ND_SUB ? OP_SUBK : OP_MULK, static_cast<uint8_t>(v));
      return;
    }
  }
  emitOperand(c, r);
  const BinaryRow* row = binaryRow(op);
  // Division of unsigned operands uses its own instructions only once the
  // unsignedDivide pragma has enabled them.
  bool useUnsigned = lUnsigned && (c.prag.unsignedDivide || (op != ND_DIV && op != ND_MOD));
  uint8_t code = lDouble && row->dbl ? row->dbl : useUnsigned ? row->uns : row->sgn;
  if (op == ND_SHL) putOp(c, OP_NEG);  // a negative count shifts left
  putOp(c, code);
}

void emitDropFor(Compiler& c, Type* t) {
  putOp(c, t && sizeOfType(c, t) > 4 ? OP_DROP_D : OP_DROP);
}

void emitDup(Compiler& c, Type* t) {
  if (isAggregate(t)) putOpU16(c, OP_DUPBLK, static_cast<uint16_t>(sizeOf(c, t)));
  else putOp(c, sizeOfType(c, t) > 4 ? OP_DUP_D : OP_DUP);
}

void emitLogicalValue(Compiler& c, Node* n) {
  putOp(c, OP_PUSH_ZERO);
  Label l = newLabel(c);
  emitCondition(c, n, -1, l);
  putOp(c, OP_DROP);
  pushConstant(c, 1, TY_LONG);
  defineLabel(c, l);
}

void emitConditional(Compiler& c, Node* n) {
  Node* cond = n->left;
  Node* colon = n->right;
  freeNode(c, n);
  Label l1 = newLabel(c), l2 = newLabel(c);
  emitCondition(c, cond, -1, l1);
  Node* yes = colon->left;
  Node* no = colon->right;
  freeNode(c, colon);
  emitValue(c, yes);
  emitBranch(c, OP_JMP, l2);
  defineLabel(c, l1);
  emitValue(c, no);
  defineLabel(c, l2);
}

// ---- Calls ----------------------------------------------------------------

struct ArgSummary {
  int count = 0;
  int words = 0;
  uint32_t descriptor = 0;
};

void emitOneArgument(Compiler& c, Node* x, ArgSummary& a) {
  a.count++;
  Type* t = x->type;
  if (t && isArray(t)) a.words += 1;
  else a.words += t ? (sizeOfType(c, t) + 3) / 4 : 1;
  if (t && isAggregate(t)) reportFirstError(c, "Invalid argument type: struct or union.");
  a.descriptor = (a.descriptor << 2) + (t ? argDescriptorCode(t) : 2);
  emitOperand(c, x);
}

// Last argument first: for ((a1 ; a2) ; a3) that is a3, a2, a1.
void emitArguments(Compiler& c, Node* list, ArgSummary& a) {
  while (list) {
    if (list->op == ND_ARGS) {
      Node* earlier = list->left;
      emitOneArgument(c, list->right, a);
      freeNode(c, list);
      list = earlier;
    } else {
      emitOneArgument(c, list, a);
      list = nullptr;
    }
  }
}

void checkNativeArgs(Compiler& c, const ArgSummary& a) {
  if (a.count > 15) reportSecondaryError(c, "No more than 15 arguments can be passed to native code.");
}

void emitResultFetch(Compiler& c, Type* t) {
  switch (t ? t->code : 0) {
    case TY_CHAR: putOp(c, OP_RESULT_I8); break;
    case TY_UCHAR: putOp(c, OP_RESULT_U8); break;
    case TY_SHORT: putOp(c, OP_RESULT_I16); break;
    case TY_USHORT: putOp(c, OP_RESULT_U16); break;
    case TY_DOUBLE: putOp(c, OP_RESULT_D); break;
    default: putOp(c, OP_RESULT_W); break;
  }
}

// Counts the walkers' nesting: a tree deeper than kMaxExpressionDepth is
// rejected before the compiler's own stack could run out.
struct DepthGuard {
  int& depth;
  DepthGuard(Compiler& c) : depth(++c.cg.expressionDepth) {
    if (depth > kMaxExpressionDepth) fatalError(c, "Expression too complex.");
  }
  ~DepthGuard() { --depth; }
  DepthGuard(const DepthGuard&) = delete;
  DepthGuard& operator=(const DepthGuard&) = delete;
};

}  // namespace

uint32_t argDescriptorCode(const Type* type) {
  return type && type->code == TY_DOUBLE ? kDescDouble : kDescWord;
}

void pushConstant(Compiler& c, int32_t value, int typeCode) {
  Node n{};
  n.op = ND_NUMBER;
  switch (typeCode) {
    case TY_CHAR:
    case TY_UCHAR:
      n.valueCode = static_cast<uint32_t>(typeCode);
      setNodeChar(&n, static_cast<int8_t>(value));
      break;
    case TY_SHORT:
    case TY_USHORT:
      n.valueCode = static_cast<uint32_t>(typeCode);
      setNodeShort(&n, static_cast<int16_t>(value));
      break;
    case TY_LONG:
    case TY_ULONG:
      n.valueCode = TY_LONG;
      setNodeLong(&n, value);
      break;
    default:
      n.valueCode = TY_DOUBLE;
      setNodeDouble(&n, static_cast<double>(value));
      break;
  }
  emitNumber(c, &n);
}

bool emitAddress(Compiler& c, Node* n, int32_t offset) {
  DepthGuard guard(c);
  if (!n) return false;
  switch (n->op) {
    case ND_DEREF: {
      Node* p = takeOperand(c, n);
      emitValue(c, p);
      return false;
    }
    case ND_MEMBER:
      emitMember(c, n, false);
      return false;
    case ND_RETYPE:
      // An array designated through a retyped pointer: its value is its address.
      if (isArray(n->type)) {
        Node* inner = takeOperand(c, n);
        emitValue(c, inner);
        return false;
      }
      {
        Node* inner = takeOperand(c, n);
        return emitAddress(c, inner, offset);
      }
    case ND_STRINGCONST:
      emitStringLiteral(c, n);
      freeNode(c, n);
      return false;
    case ND_IDENT: {
      Symbol* s = symbolOf(n);
      freeNode(c, n);
      if (!s) {
        reportError(c, "can't compute address");
        return false;
      }
      if (s->kind == SYM_BUILTIN_VAR) {
        putOpByte(c, OP_BVARADDR, static_cast<uint8_t>(s->address));
        return false;
      }
      if (isModuleVariable(s) || s->kind == SYM_STRING) {
        emitModuleAddress(c, s);
        return false;
      }
      if (s->kind == SYM_FUNCTION) {
        emitCodeRef(c, OP_FUNCADDR, s);
        return false;
      }
      if (s->kind == SYM_BUILTIN_FN) {
        putOpU16(c, OP_BFUNCADDR, static_cast<uint16_t>(s->address));
        return false;
      }
      int32_t a = s->address + offset;
      if (a >= -126 && a <= 126) putOpByte(c, OP_FRAMEADDR_S8, static_cast<uint8_t>(a));
      else putOpU16(c, OP_FRAMEADDR_S16, static_cast<uint16_t>(a));
      return true;
    }
    default:
      if (!isErrorType(c, n)) reportError(c, "can't compute address");
      freeTree(c, n);
      return false;
  }
}

// The value walker dispatches on the node code; each kind's code is a
// function of its own, so that the walker, entered once per node, keeps a
// small frame.
namespace {

[[gnu::noinline]] void emitConstantValue(Compiler& c, Node* n) {
  n = evaluate(c, n);
  if (!isErrorType(c, n)) emitNumber(c, n);
  freeTree(c, n);
}

[[gnu::noinline]] void emitIdentNode(Compiler& c, Node* n) {
  emitIdentValue(c, n);
  freeNode(c, n);
}

[[gnu::noinline]] void emitStringNode(Compiler& c, Node* n) {
  emitStringLiteral(c, n);
  freeNode(c, n);
}

[[gnu::noinline]] void emitDerefValue(Compiler& c, Node* n) {
  Type* t = n->type;
  Node* p = takeOperand(c, n);
  emitOperand(c, p);
  if (!isArray(t)) emitLoad(c, t);
}

[[gnu::noinline]] void emitUnaryValue(Compiler& c, Node* n) {
  switch (n->op) {
    case ND_ADDR: {
      Node* operand = takeOperand(c, n);
      emitAddress(c, operand, 0);
      return;
    }
    case ND_NEG: {
      bool dbl = n->type->code == TY_DOUBLE;
      Node* operand = takeOperand(c, n);
      emitValue(c, operand);
      putOp(c, dbl ? OP_NEG_D : OP_NEG);
      return;
    }
    case ND_COMPL: {
      int code = n->type->code;
      Node* operand = takeOperand(c, n);
      emitValue(c, operand);
      pushConstant(c, -1, code);
      putOp(c, OP_XOR);
      return;
    }
    case ND_NOT: {
      Node* operand = takeOperand(c, n);
      bool dbl = operand->type && operand->type->code == TY_DOUBLE;
      emitValue(c, operand);
      if (dbl) {
        // The logical not of a double compares both of its words with 0.0;
        // instruction 37 would test one word and leave the other behind.
        pushConstant(c, 0, TY_DOUBLE);
        putOp(c, OP_EQ_D);
      } else {
        putOp(c, OP_NOT);
      }
      return;
    }
    case ND_CNVTYPE: {
      int to = n->type->code;
      Node* operand = n->left;
      int from = operand->type ? operand->type->code : TY_LONG;
      freeNode(c, n);
      emitValue(c, operand);
      if (to == TY_VOID) {
        // A void result is a placeholder word: a double operand is narrowed
        // so that the word count stays the one the void type stands for.
        if (from == TY_DOUBLE) putOpByte(c, OP_CVT, cvtOperand(TY_LONG, TY_DOUBLE));
        return;
      }
      putOpByte(c, OP_CVT, cvtOperand(to, from));
      return;
    }
    case ND_RETYPE: {
      Node* operand = takeOperand(c, n);
      emitValue(c, operand);
      return;
    }
    case ND_INCR:
      emitFrameStep(c, n, OP_LDINCF);
      return;
  }
}

[[gnu::noinline]] void emitAssignValue(Compiler& c, Node* n) {
  Node* l = n->left;
  Node* r = n->right;
  Type* t = n->type;
  freeNode(c, n);
  emitOperand(c, r);
  emitDup(c, t);
  emitStoreOperand(c, l);
}

// Every other node: the less common operators, and the codes no value has.
[[gnu::noinline]] void emitOtherValue(Compiler& c, Node* n) {
  switch (n->op) {
    case ND_LOGAND:
    case ND_LOGOR:
      emitLogicalValue(c, n);
      return;
    case ND_COND:
      emitConditional(c, n);
      return;
    case ND_COMMA:
      walkOperands(c, n, emitEffect, emitValue);
      return;
    case ND_SAVE_LEFT:
      walkOperands(c, n, emitValue, emitEffect);
      return;
    case ND_CALL:
      emitCall(c, n, true);
      return;
    default:
      if (isBinaryArith(n->op)) {
        emitBinary(c, n);
        return;
      }
      reportError(c, "internal error: bad expression code");
      freeTree(c, n);
  }
}

[[gnu::noinline]] void emitNumberNode(Compiler& c, Node* n) {
  emitNumber(c, n);
  freeNode(c, n);
}

[[gnu::noinline]] void emitMemberValue(Compiler& c, Node* n) { emitMember(c, n, true); }

// The value emitter of each node code, indexed by arity class * 128 + the
// low 7 bits of the code (valueSlot); every code without an entry of its own
// goes to emitOtherValue.
using ValueEmitter = void (*)(Compiler&, Node*);
constexpr uint32_t kValueSlots = 3 * 128;

constexpr uint32_t valueSlot(uint32_t op) {
  uint32_t cls = op >> 12;
  uint32_t low = op & ND_TOKEN_MASK;
  return cls < 3 && low < 128 ? cls * 128 + low : 0;
}

struct ValueEmitters {
  ValueEmitter at[kValueSlots]{};
  constexpr ValueEmitters() {
    for (ValueEmitter& e : at) e = emitOtherValue;
    for (uint32_t op : {ND_CHARCONST, ND_FLOATCONST, ND_LONGCONST, ND_LONGCONST_L, ND_LONGCONST_U,
                        ND_LONGCONST_UL, ND_SHORTCONST})
      at[valueSlot(op)] = emitConstantValue;
    at[valueSlot(ND_NUMBER)] = emitNumberNode;
    at[valueSlot(ND_IDENT)] = emitIdentNode;
    at[valueSlot(ND_STRINGCONST)] = emitStringNode;
    at[valueSlot(ND_DEREF)] = emitDerefValue;
    at[valueSlot(ND_MEMBER)] = emitMemberValue;
    for (uint32_t op : {ND_ADDR, ND_NEG, ND_COMPL, ND_NOT, ND_CNVTYPE, ND_RETYPE, ND_INCR})
      at[valueSlot(op)] = emitUnaryValue;
    at[valueSlot(ND_ASSIGN)] = emitAssignValue;
    for (uint32_t op : {ND_ADD, ND_SUB, ND_MUL, ND_AND, ND_OR, ND_XOR, ND_GT, ND_GE, ND_LT, ND_LE,
                        ND_EQ, ND_NE})
      at[valueSlot(op)] = emitBinary;
    at[0] = emitOtherValue;  // codes outside the table share slot 0
  }
};
constexpr ValueEmitters kValueEmitters{};

}  // namespace

namespace {

[[gnu::always_inline]] inline void walkValue(Compiler& c, Node* n) {
  DepthGuard guard(c);
  if (!n) return;
  if (isErrorType(c, n) && n->op != ND_ARGS) {
    freeTree(c, n);
    return;
  }
  kValueEmitters.at[valueSlot(n->op)](c, n);
}

}  // namespace

void emitValue(Compiler& c, Node* n) { walkValue(c, n); }

void emitEffect(Compiler& c, Node* n) {
  DepthGuard guard(c);
  if (!n) return;
  if (isErrorType(c, n)) {
    freeTree(c, n);
    return;
  }
  uint32_t op = n->op;
  if (arityClass(op) == ND_LEAF) {
    freeTree(c, n);
    return;
  }
  switch (op) {
    case ND_DEREF:
    case ND_MEMBER:
    case ND_CNVTYPE:
    case ND_RETYPE: {
      Node* operand = takeOperand(c, n);
      emitEffect(c, operand);
      return;
    }
    case ND_NEG:
    case ND_ADDR:
    case ND_COMPL:
    case ND_NOT: {
      reportSecondaryError(c, "result of unary operation is unused.");
      Node* operand = takeOperand(c, n);
      emitEffect(c, operand);
      return;
    }
    case ND_INCR:
      emitFrameStep(c, n, OP_INCF);
      return;
    case ND_LOGAND:
    case ND_LOGOR:
      emitCondition(c, n, 0, 0);
      return;
    case ND_ASSIGN: {
      Node* l;
      Node* r;
      takeOperands(c, n, l, r);
      emitOperand(c, r);
      emitStoreOperand(c, l);
      return;
    }
    case ND_COND: {
      Type* t = n->type;
      emitValue(c, n);
      emitDropFor(c, t);
      return;
    }
    case ND_CALL:
      emitCall(c, n, false);
      return;
    case ND_COMMA:
    case ND_SAVE_LEFT:
      walkOperands(c, n, emitEffect, emitEffect);
      return;
    default:
      if (isBinaryArith(op)) {
        walkOperands(c, n, emitEffect, emitEffect);
        return;
      }
      if (arityClass(op) == ND_BINARY) {
        reportSecondaryError(c, "result of operation is unused.");
        Type* t = n->type;
        emitValue(c, n);
        emitDropFor(c, t);
        return;
      }
      reportError(c, "internal error: bad expression code");
      freeTree(c, n);
  }
}

void emitCondition(Compiler& c, Node* n, int sense, Label label) {
  DepthGuard guard(c);
  if (!n) return;
  if (n->op == ND_LOGAND || n->op == ND_LOGOR) {
    int inner = n->op == ND_LOGAND ? -1 : +1;
    Label d = sense != inner ? newLabel(c) : label;
    Node* l;
    Node* r;
    takeOperands(c, n, l, r);
    emitCondition(c, l, inner, d);
    emitCondition(c, r, sense, label);
    if (d != label) defineLabel(c, d);
    return;
  }
  if (sense == 0) {
    emitEffect(c, n);
    return;
  }
  while (n->op == ND_NOT) {
    Node* operand = takeOperand(c, n);
    n = operand;
    sense = -sense;
  }
  if (isErrorType(c, n)) {
    freeTree(c, n);
    return;
  }
  if (n->type->code == TY_DOUBLE) {
    n = buildAssignOrCompare(c, ND_NE, n, makeDoubleValue(c, 0.0));
  } else if (n->type != c.types.typeLong) {
    n = convert(c, n, c.types.typeLong, true);
  }
  if (isComparisonOp(n->op) && n->left->type && n->right->type && isIntegral(n->left->type) &&
      isIntegral(n->right->type)) {
    uint32_t rel = n->op;
    if (sense < 0) {
      switch (rel) {
        case ND_LE: rel = ND_GT; break;
        case ND_GT: rel = ND_LE; break;
        case ND_GE: rel = ND_LT; break;
        case ND_LT: rel = ND_GE; break;
        case ND_EQ: rel = ND_NE; break;
        case ND_NE: rel = ND_EQ; break;
      }
    }
    bool u = isUnsignedCode(n->left->type->code) || isUnsignedCode(n->right->type->code);
    Node* l;
    Node* r;
    takeOperands(c, n, l, r);
    emitOperand(c, l);
    emitOperand(c, r);
    uint8_t bop = OP_JEQ;
    switch (rel) {
      case ND_EQ: bop = OP_JEQ; break;
      case ND_NE: bop = OP_JNE; break;
      case ND_GT: bop = u ? OP_JGTU : OP_JGT; break;
      case ND_GE: bop = u ? OP_JGEU : OP_JGE; break;
      case ND_LT: bop = u ? OP_JLTU : OP_JLT; break;
      case ND_LE: bop = u ? OP_JLEU : OP_JLE; break;
    }
    emitBranch(c, bop, label);
    return;
  }
  emitOperand(c, n);
  emitBranch(c, sense > 0 ? OP_JNZ : OP_JZ, label);
}

void emitStore(Compiler& c, Node* lv) {
  DepthGuard guard(c);
  if (!lv) return;
  if (isErrorType(c, lv)) {
    freeTree(c, lv);
    return;
  }
  Type* t = lv->type;
  bool far = lv->farAccess;
  if ((lv->op == ND_DEREF || lv->op == ND_MEMBER) && isBitField(t)) {
    uint32_t width = static_cast<uint32_t>(t->count);
    uint32_t pos = static_cast<uint32_t>(t->bitPos);
    uint64_t ones = ((uint64_t{1} << width) - 1) << pos;
    bool wide = t->code == TY_UINT_BITFIELD;
    if (wide) putOpW32(c, OP_PUSH_W32, static_cast<uint32_t>(~ones));
    else putOpU16(c, OP_PUSH_U16, static_cast<uint16_t>(~ones));
    if (lv->op == ND_DEREF) {
      Node* p = lv->left;
      freeNode(c, lv);
      emitValue(c, p);
    } else {
      emitMember(c, lv, false);
    }
    // There is no far 16-bit bit-field store; the near one is used (loads
    // through far pointers use the near forms as well).
    putOp(c, wide ? (far ? OP_STBF32FAR : OP_STBF32) : OP_STBF16);
    return;
  }
  switch (lv->op) {
    case ND_DEREF: {
      Node* p = lv->left;
      freeNode(c, lv);
      emitValue(c, p);
      emitStoreThrough(c, t, far);
      return;
    }
    case ND_MEMBER:
      emitMember(c, lv, false);
      emitStoreThrough(c, t, far);
      return;
    case ND_IDENT: {
      Symbol* s = symbolOf(lv);
      freeNode(c, lv);
      if (!s) break;
      if (isModuleVariable(s)) {
        emitModuleAddress(c, s);
        emitStoreThrough(c, t, false);
        return;
      }
      if (isAggregate(t)) {
        Node tmp{};
        tmp.op = ND_IDENT;
        tmp.name = s->name;
        tmp.type = t;
        // emitAddress frees its node; hand it a copy from the pool.
        emitAddress(c, copyTree(c, &tmp), 0);
        emitStoreThrough(c, t, false);
        return;
      }
      if (s->kind == SYM_BUILTIN_VAR) {
        putOpByte(c, OP_STBV, static_cast<uint8_t>(s->address));
        return;
      }
      if (isFrameKind(s)) {
        emitFrameStore(c, t, s->address);
        return;
      }
      reportFirstError(c, "left side too complex");
      return;
    }
    default:
      freeTree(c, lv);
      break;
  }
  reportFirstError(c, "left side too complex");
}

void emitCall(Compiler& c, Node* call, bool valueUsed) {
  Node* f = call->left;
  Node* args = call->right;
  Type* resultType = call->type;
  freeNode(c, call);
  ArgSummary a;
  auto finishDescriptor = [&] {
    uint32_t resultCode = resultType && sizeOfType(c, resultType) == 8 ? kDescDouble : kDescWord;
    a.descriptor = (a.descriptor & 0x3FFFFFFFu) | (resultCode << 30);
  };
  if (f->op == ND_IDENT && symbolOf(f) && symbolOf(f)->kind != SYM_LOCAL &&
      symbolOf(f)->kind != SYM_PARAM && !isModuleVariable(symbolOf(f))) {
    Symbol* s = symbolOf(f);
    freeNode(c, f);
    emitArguments(c, args, a);
    finishDescriptor();
    if (s->kind == SYM_BUILTIN_FN) {
      int b = s->address;
      if (b >= 256) checkNativeArgs(c, a);
      putOp(c, b < 256 ? OP_CALLB : OP_CALLBX);
      putU16(c, static_cast<uint16_t>(b));
      if (b >= 256 || b == kBuiltinWithDescriptor) putW32(c, a.descriptor);
      putByte(c, static_cast<uint8_t>(a.words));
      if (b == kBuiltinWithDescriptor && s->argCount != -1 && s->argCount != a.words)
        reportFirstError(c, "wrong number (or type) of arguments");
    } else if (storageCode(s->flags) == STORE_NATIVE_FN) {
      checkNativeArgs(c, a);
      emitCodeRef(c, OP_CALLN, s);
      putW32(c, a.descriptor);
      putByte(c, static_cast<uint8_t>(a.words));
    } else {
      emitCodeRef(c, OP_CALL, s);
      putByte(c, static_cast<uint8_t>(a.words));
    }
  } else if (f->op == ND_IDENT && !symbolOf(f)) {
    fatalError(c, "send_addCodeChain received a bad symbol table entry");
  } else {
    // Through a pointer: the arguments first, then the function's address.
    bool native = f->type && (f->type->flags & TF_NATIVE_FN);
    Node* pointer = f;
    if (f->op == ND_DEREF) {
      pointer = f->left;
      freeNode(c, f);
    }
    emitArguments(c, args, a);
    finishDescriptor();
    if (native) checkNativeArgs(c, a);
    emitValue(c, pointer);
    if (native) {
      putOp(c, OP_CALLNI);
      putW32(c, a.descriptor);
    } else {
      putOp(c, OP_CALLI);
    }
    putByte(c, static_cast<uint8_t>(a.words));
  }
  if (valueUsed) emitResultFetch(c, resultType);
}
