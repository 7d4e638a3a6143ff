// Initializers: each routine reads its part of the initializer and appends
// exactly the bytes of the object, in layout order, to the data image; it
// returns the number of bytes appended.  Nested elements and members take
// their braces optionally, so `int m[2][2] = {1, 2, 3, 4};` fills both rows.

#include <cstdint>
#include <string>

#include "codegen/staticdata.h"
#include "core/compiler.h"
#include "core/diag.h"
#include "expr/expr.h"
#include "isa/format.h"
#include "lexer/lexer.h"
#include "parse/parser.h"
#include "types/symbols.h"
#include "types/types.h"

namespace {

int tok(const Compiler& c) { return c.lex.tokenCode; }
void advance(Compiler& c) { nextToken(c); }

bool isCharCode(uint16_t code) { return code == TY_CHAR || code == TY_UCHAR; }
bool isScalarCode(uint16_t code) {
  return code == TY_CHAR || code == TY_SHORT || (code >= TY_LONG && code <= TY_ULONG) ||
         code == TY_FARPTR || code == TY_PTR;
}

void padTo(Compiler& c, int32_t& total, int32_t target) {
  if (total < target) {
    appendZeros(c, static_cast<size_t>(target - total));
    total = target;
  }
}

// The bytes an initializer appended, held at the int32 limit: past the
// module's data limit only the count goes on, and the data is refused.
int32_t clampedBytes(int64_t n) { return n > INT32_MAX ? INT32_MAX : static_cast<int32_t>(n); }

// After an error in the declarator the initializer is read and dropped.
void skipInitializer(Compiler& c) {
  if (tok(c) != TK_LBRACE) {
    freeTree(c, parseAssignment(c));
    return;
  }
  int depth = 0;
  do {
    if (tok(c) == TK_LBRACE) ++depth;
    else if (tok(c) == TK_RBRACE) --depth;
    else if (tok(c) == TK_EOF || tok(c) == TK_SEMI) return;
    advance(c);
  } while (depth > 0);
}

int32_t initArray(Compiler& c, Type* t, bool bracesRequired);
int32_t initStruct(Compiler& c, Type* t, bool bracesRequired);
int32_t tryLoneElement(Compiler& c, const Type* t);
int32_t tryLoneConstant(Compiler& c, int32_t size);
int32_t integerStoreSize(uint16_t code);
int32_t initFromString(Compiler& c, Type* t, const Name* literal);
int32_t initScalar(Compiler& c, Type* t);
int32_t initPointer(Compiler& c, Type* t);

int32_t initCharArrayFromString(Compiler& c, Type* t) {
  int32_t n = appendStringData(c, c.lex.tokenName->text, t->count);
  advance(c);
  if (t->count == -1) {
    t->count = n;
    return n;
  }
  padTo(c, n, t->count);
  return n;
}

int32_t initArray(Compiler& c, Type* t, bool bracesRequired) {
  bool braced = tok(c) == TK_LBRACE;
  if (braced) advance(c);
  else if (bracesRequired) reportError(c, "bad array initialization: '{' expected");
  bool unknown = t->count == -1;
  int32_t remaining = t->count;
  int32_t elements = 0;
  // In 64 bits: an array of unknown count sums its elements' sizes without
  // a bound of its own (the data limit drops the bytes, not the count).
  int64_t total = 0;
  // The elements' store size as a lone constant (0: never one).
  const int32_t loneSize = t->ref ? integerStoreSize(t->ref->code) : 0;
  for (;;) {
    int32_t n = tryLoneConstant(c, loneSize);
    total += n >= 0 ? n : initialize(c, t->ref, false);
    if (unknown) {
      ++elements;
      if (!braced) break;
    } else {
      --remaining;
      if (!braced && remaining <= 0) break;
    }
    if (tok(c) == TK_COMMA) {
      advance(c);
    } else if (tok(c) != TK_RBRACE) {
      reportError(c, "bad array initialization: '}' expected.");
      // A list that runs into the end of the declaration cannot recover.
      if (tok(c) == TK_SEMI || tok(c) == TK_EOF) return clampedBytes(total);
    }
    if (braced && !unknown && remaining <= 0 && tok(c) != TK_RBRACE) {
      reportError(c, "too many initializers");
      break;
    }
    if (tok(c) == TK_RBRACE) break;
  }
  if (braced) advance(c);
  if (unknown) {
    t->count = elements;
    return clampedBytes(total);
  }
  int32_t bytes = clampedBytes(total);
  padTo(c, bytes, sizeOf(c, t));
  return bytes;
}

// A run of consecutive bit fields from `first`, starting at byte `offset`
// of the structure.  Fields are stored least significant bit first; a byte
// shared by two fields is held back until the next field has added its bits.
int32_t initBitFields(Compiler& c, Member*& m, int32_t offset, bool& endedZeroWidth) {
  int32_t cur = offset;  // structure offset of the next byte appended
  int32_t bytes = 0;
  uint32_t pending = 0;
  bool hasPending = false;
  for (;;) {
    Type* bf = m->type;
    int32_t width = bf->count;
    int32_t firstByte = m->offset + bf->bitPos / 8;
    uint64_t value = 0;
    if (width != 0) {
      uint32_t v = static_cast<uint32_t>(integerConstant(c, parseAssignment(c)));
      if (width < 32) v &= (1u << width) - 1;
      value = static_cast<uint64_t>(v) << (bf->bitPos % 8);
    }
    if (firstByte > cur) {
      if (hasPending) {
        appendDataByte(c, static_cast<uint8_t>(pending));
        hasPending = false;
        ++cur;
        ++bytes;
      }
      if (firstByte > cur) {
        appendZeros(c, static_cast<size_t>(firstByte - cur));
        bytes += firstByte - cur;
        cur = firstByte;
      }
    }
    if (hasPending) value |= pending;
    hasPending = false;
    int bits = bf->bitPos % 8 + width;
    for (int i = 0; i < bits / 8; ++i) appendDataByte(c, static_cast<uint8_t>(value >> (8 * i)));
    cur += bits / 8;
    bytes += bits / 8;
    if (bits % 8) {
      pending = static_cast<uint32_t>(value >> (8 * (bits / 8))) & 0xFF;
      hasPending = true;
    }
    endedZeroWidth = width == 0;
    Member* next = m->next;
    m = next;
    if (!next || !isBitField(next->type)) break;
    if (width != 0) {
      if (tok(c) != TK_COMMA) break;
      advance(c);
    }
  }
  if (hasPending) {
    appendDataByte(c, static_cast<uint8_t>(pending));
    ++bytes;
  }
  return bytes;
}

int32_t initStruct(Compiler& c, Type* t, bool bracesRequired) {
  bool braced = tok(c) == TK_LBRACE;
  if (braced) advance(c);
  else if (bracesRequired) reportError(c, "bad structure initialization: '{' expected");
  if (!t->members) requireComplete(c, t);
  int32_t total = 0;
  Member* m = t->members;
  while (m && tok(c) != TK_RBRACE) {
    bool zeroWidthEnd = false;
    if (isBitField(m->type)) {
      total += initBitFields(c, m, total, zeroWidthEnd);
    } else {
      int32_t n = m->type ? tryLoneElement(c, m->type) : -1;
      total += n >= 0 ? n : initialize(c, m->type, false);
      m = m->next;
    }
    if (!m) break;
    padTo(c, total, m->offset + (isBitField(m->type) ? m->type->bitPos / 8 : 0));
    if (zeroWidthEnd) continue;
    if (tok(c) == TK_COMMA) {
      advance(c);
    } else if (tok(c) != TK_RBRACE) {
      reportError(c, "bad structure initialization: '}' or ',' expected");
      if (tok(c) != TK_EOF && tok(c) != TK_SEMI) advance(c);
      break;
    }
  }
  if (braced) {
    if (tok(c) == TK_RBRACE) advance(c);
    else reportError(c, "too many initializers");
  }
  padTo(c, total, sizeOf(c, t));
  return total;
}

void appendScalarValue(Compiler& c, const Node* n, int32_t size) {
  switch (size) {
    case 1: appendDataValue(c, static_cast<uint8_t>(nodeChar(n)), 1); break;
    case 2: appendDataValue(c, static_cast<uint16_t>(nodeShort(n)), 2); break;
    case 8: appendDataDouble(c, nodeDouble(n)); break;
    default: appendDataValue(c, nodeULong(n), 4); break;
  }
}

// Integer codes whose constant is stored as the low 1, 2 or 4 bytes of its
// value (0: none of them).
int32_t integerStoreSize(uint16_t code) {
  switch (code) {
    case TY_CHAR: case TY_UCHAR: return 1;
    case TY_SHORT: case TY_USHORT: return 2;
    case TY_LONG: case TY_ULONG: return 4;
    default: return 0;
  }
}

// Whether the current token ends an initializer element that is a lone
// primary expression (no operator can follow it there).
bool endsElement(int code) { return code == TK_COMMA || code == TK_RBRACE || code == TK_SEMI; }

// The common element of a data table, an integer or character constant
// standing alone, stored straight into the data image: the bytes the
// expression parser, folding and conversion would give for it.  Returns
// -1, with the token put back, when something else follows the constant.
int32_t initLoneConstant(Compiler& c, int32_t size) {
  int code = tok(c);
  Name* literal = c.lex.tokenName;
  advance(c);
  if (!endsElement(tok(c))) {
    ungetToken(c, code, literal);
    return -1;
  }
  uint32_t v = code == TK_CHARCONST
                   ? static_cast<uint32_t>(charConstantValue(c, literal ? literal->text : "''"))
                   : integerLiteralValue(literal->text);
  appendDataValue(c, v, size);
  return size;
}

// An element or member initialized by a lone constant: what initialize and
// initScalar would do for it, without their checks that cannot apply (no
// extern object, nesting within bounds, an integer element type, a constant
// token); -1 when the general path must take it.  size is the element
// type's integerStoreSize: an array finds it once for all its elements.
int32_t tryLoneConstant(Compiler& c, int32_t size) {
  if (!isIntegerConstToken(tok(c)) && tok(c) != TK_CHARCONST) return -1;
  if (size == 0 || c.decl.initializingExtern || c.decl.nesting >= kMaxDeclNesting) return -1;
  return initLoneConstant(c, size);
}

int32_t tryLoneElement(Compiler& c, const Type* t) { return tryLoneConstant(c, integerStoreSize(t->code)); }

int32_t initScalar(Compiler& c, Type* t) {
  if (tok(c) == TK_LBRACE) {
    DeclNesting nest(c);
    advance(c);
    int32_t n = initScalar(c, t);
    expectToken(c, TK_RBRACE);
    return n;
  }
  if (t->code == TY_PTR || t->code == TY_FARPTR) {
    // A string literal standing alone needs no expression tree.
    if (tok(c) == TK_STRINGCONST) {
      Name* literal = c.lex.tokenName;
      advance(c);
      if (endsElement(tok(c))) return initFromString(c, t, literal);
      ungetToken(c, TK_STRINGCONST, literal);
    }
    return initPointer(c, t);
  }
  if (isIntegerConstToken(tok(c)) || tok(c) == TK_CHARCONST) {
    if (int32_t size = integerStoreSize(t->code)) {
      int32_t n = initLoneConstant(c, size);
      if (n >= 0) return n;
    }
  }
  Node* value = convertConstant(c, evaluate(c, parseAssignment(c)), t);
  int32_t size = sizeOf(c, t);
  appendScalarValue(c, value, size);
  freeTree(c, value);
  return size;
}

bool isNearPointerTo(const Type* t, bool (*pred)(uint16_t)) {
  return t->code == TY_PTR && t->count == 0 && t->ref && pred(t->ref->code);
}

// A name whose address the linker can supply: an array, a function, or any
// name of pointer type.
bool isAddressExpression(const Node* n) {
  const Type* t = n->type;
  if (!t) return false;
  if (t->code == TY_PTR) return true;
  return n->op == ND_IDENT && (t->code == TY_FUNCTION || t->code == TY_BUILTIN_FN);
}

// A pointer initialized by a string literal: the literal's pooled symbol
// goes into the data chain.
int32_t initFromString(Compiler& c, Type* t, const Name* literal) {
  if (!isNearPointerTo(t, isCharCode)) {
    reportError(c, "Invalid initialization");
    return 0;
  }
  std::string_view spelling = literal->text;
  if (!spelling.empty() && spelling.front() == '"') spelling.remove_prefix(1);
  if (!spelling.empty() && spelling.back() == '"') spelling.remove_suffix(1);
  Symbol* s;
  if (spelling.find('\\') == std::string_view::npos) {
    // Without an escape the decoded text is the spelling itself.
    s = makeStringSymbol(c, spelling);
  } else {
    std::string text = decodeString(c.lex, spelling);
    // The symbol's name is a C text: an escaped NUL ends it.
    if (size_t nul = text.find('\0'); nul != std::string::npos) text.resize(nul);
    s = makeStringSymbol(c, text);
  }
  addDataChain(c, s->name, 0);
  return 4;
}

int32_t initPointer(Compiler& c, Type* t) {
  Node* tree = parseAssignment(c);
  Node* e = skipRetypes(tree);
  int32_t appended = 0;
  if (e->op == ND_STRINGCONST) {
    appended = initFromString(c, t, e->name);
  } else if (isConstantLeaf(e)) {
    Node* k = evaluate(c, tree);
    tree = k;
    if (constantValue(c, k) != 0) {
      reportError(c, "can't initialize pointer to non-zero value");
    } else {
      appendZeros(c, 4);
      appended = 4;
    }
  } else if (isAddressExpression(e)) {
    if (e->op == ND_ADD) {
      Node* l = skipRetypes(e->left);
      Node* r = skipRetypes(e->right);
      Node* ident = l->op == ND_IDENT ? l : r->op == ND_IDENT ? r : nullptr;
      if (!ident) {
        reportError(c, "Expected an identifier.");
      } else {
        int32_t addend = constantValue(c, ident == l ? r : l);
        addDataChain(c, ident->name, addend);
        appended = 4;
      }
    } else if (e->op == ND_ADDR) {
      Node* operand = skipRetypes(e->left);
      if (operand->op == ND_IDENT) {
        addDataChain(c, operand->name, 0);
        appended = 4;
      } else {
        reportError(c, "Invalid initialization");
      }
    } else if (e->op == ND_IDENT) {
      addDataChain(c, e->name, 0);
      appended = 4;
    } else {
      reportError(c, "Invalid initialization.");
    }
  } else {
    reportSecondaryError(c, "Expected a pointer expression or NULL");
  }
  freeTree(c, tree);
  return appended;
}

}  // namespace

int32_t initializeData(Compiler& c, Type* t) {
  // An object (of an array of unknown count, one element) larger than what
  // the module's data has left is refused before its initializer is read:
  // the sizes the initializer sums are 32-bit, and its bytes could not be
  // kept anyway.  A structure that is still incomplete is reported by the
  // initializer itself; a scalar's few bytes go through the image's check.
  Type* whole = isArray(t) && t->count == -1 ? t->ref : t;
  bool aggregate = isArray(t) || t->code == TY_STRUCT || t->code == TY_UNION;
  bool incomplete = !whole || ((whole->code == TY_STRUCT || whole->code == TY_UNION) && !whole->members);
  if (aggregate && !incomplete) {
    int64_t size = sizeOf(c, whole);
    if (size > int64_t{kMaxModuleData} - dataOffset(c)) {
      reportDataTooLarge(c);
      skipInitializer(c);
      return 0;
    }
  }
  return initialize(c, t, true);
}

int32_t initialize(Compiler& c, Type* t, bool bracesRequired) {
  if (!t) fatalError(c, "init_list: internal error");
  DeclNesting nest(c);
  if (c.decl.initializingExtern) reportError(c, "External variables cannot be initialized");
  if (t->code == TY_ERROR) {
    skipInitializer(c);
    return 0;
  }
  if (tok(c) == TK_STRINGCONST && isArray(t) && t->ref && isCharCode(t->ref->code))
    return initCharArrayFromString(c, t);
  if (t->code == TY_STRUCT) return initStruct(c, t, bracesRequired);
  if ((t->code == TY_PTR || t->code == TY_FARPTR) && t->count != 0) return initArray(c, t, bracesRequired);
  if (isScalarCode(t->code)) return initScalar(c, t);
  if (tok(c) != TK_EOF) advance(c);
  reportError(c, "invalid type for initialization");
  return 0;
}
