// The declaration parser: the top level of a compilation.  One pass, one
// token of lookahead.  Declarators build their type chains outermost first
// (the name's own type at the head, the base missing); the base is appended
// once the whole declarator has been read.
#include "parse/parser.h"

#include <cstdio>
#include <unordered_set>
#include <vector>

#include "classext/classext.h"
#include "codegen/codegen.h"
#include "codegen/staticdata.h"
#include "core/compiler.h"
#include "core/diag.h"
#include "expr/expr.h"
#include "lexer/lexer.h"
#include "objfile/debug.h"
#include "objfile/objmodule.h"
#include "support/strfmt.h"
#include "types/symbols.h"
#include "types/types.h"

namespace {

int tok(const Compiler& c) { return c.lex.tokenCode; }
void advance(Compiler& c) { nextToken(c); }
// The token code alone is not enough: with a nonzero assignOp the token does not start an
// initializer.
bool atPlainAssign(const Compiler& c) { return c.lex.tokenCode == TK_ASSIGN && c.lex.assignOp == 0; }

bool isFunctionType(const Type* t) { return t && t->code == TY_FUNCTION; }
// Arrays share the pointer codes and are told apart by count: 0 is a plain pointer, -1 an array of
// unknown size, and a positive count the number of elements.
bool isUnknownSizeArray(const Type* t) {
  return t && (t->code == TY_PTR || t->code == TY_FARPTR) && t->count == -1;
}

// Sizes, alignments and comparisons walk a type's chain of derivations
// recursively: a chain longer than any real declaration (many dimensions,
// typedefs built on typedefs) is refused before those walks could exhaust
// the stack.
// Also refuses functions that return a structure or union: a result is one
// or two words in the result register, so such a value cannot come back.
void checkDerivationDepth(Compiler& c, const Type* t) {
  int depth = 0;
  for (; t; t = t->ref) {
    if (++depth > kMaxDeclNesting) fatalError(c, "declaration nested too deeply");
    // The test is made at every link, so a pointer to a function returning a structure is refused
    // too, while a function returning a pointer to a structure passes.
    if (t->code == TY_FUNCTION && t->ref && (t->ref->code == TY_STRUCT || t->ref->code == TY_UNION))
      reportError(c, "STRUCT/UNION return values are not supported.");
  }
}

int readStorageClass(Compiler& c) {
  // A storage-class keyword's token code is used directly as the storage class; `register` is the
  // exception and is folded into SC_AUTO.
  int storageClass = tok(c) == TK_REGISTER ? SC_AUTO : tok(c);
  advance(c);
  return storageClass;
}

}  // namespace

// Joins the two halves of a declaration. For `int *a[3]` the declarator supplies array of 3, then
// pointer, and the base goes at the end of that chain.
Type* completeDeclarator(Compiler& c, Declarator& d, Type* base) {
  Type* t = appendBase(c, d.type, base);
  // The depth check must come before alignOf(), one of the recursive walks it protects.
  checkDerivationDepth(c, t);
  alignOf(c, t);
  // Storing the finished type back lets callers hand the same declarator on to declareSymbol().
  d.type = t;
  return t;
}

void progressMark(Compiler& c) {
  DeclState& d = c.decl;
  // The name is compared only after the lexer's file-name serial moved.
  if (!d.markedAnyFile || (d.markedFileSerial != c.lex.fileNameSerial && d.lastMarkedFile != c.currentFileName)) {
    // A heading is due for the first mark and when the source file changes; the marks that follow
    // share its line.
    std::printf("\n%s: ", c.currentFileName.c_str());
    d.markedAnyFile = true;
    d.lastMarkedFile = c.currentFileName;
  }
  // Saved even without a new heading, so the names are not compared again until the serial moves
  // once more.
  d.markedFileSerial = c.lex.fileNameSerial;
  std::fputc('#', stdout);
  ++c.markCount;
  // The line has no newline yet, so without a flush buffered output could hold the marks back.
  std::fflush(stdout);
}

namespace {

// ---- Structures and unions ----------------------------------------------

// The structure or union a member of type t holds by value (itself or as
// an array element), or null.  A bracketed dimension of 0 holds its element
// too: the data definitions walk into it as into any array.
const Type* heldAggregate(const Type* t) {
  while (t && (isArray(t) || (t->flags & TF_BRACKET_DIM)) && t->ref) t = t->ref;
  return t && (t->code == TY_STRUCT || t->code == TY_UNION) ? t : nullptr;
}

// Whether a record may hold, by value at some depth, a structure that was
// not defined when its members were read: the only records that can hold
// one still being defined.
bool mayHoldOpen(const Type* t) { return !t->members || (t->flags & TF_HOLDS_OPEN); }

// Whether t holds the aggregate `self` by value (directly, as an array
// element or inside a member, at any depth), which would give it an
// infinite size.  Each aggregate is looked into once.  While self has no
// members yet (`selfOpen`), only records marked TF_HOLDS_OPEN can reach
// it, so a nest of complete structures costs one test per member; a
// redefinition of a complete tag looks into every record.
bool containsByValue(const Type* t, const Type* self, bool selfOpen) {
  const Type* u = heldAggregate(t);
  if (!u) return false;
  if (u == self) return true;
  if (selfOpen && !(u->flags & TF_HOLDS_OPEN)) return false;
  std::vector<const Type*> pending{u};
  std::unordered_set<const Type*> seen;
  while (!pending.empty()) {
    const Type* v = heldAggregate(pending.back());
    pending.pop_back();
    if (!v) continue;
    if (v == self) return true;
    if ((selfOpen && !(v->flags & TF_HOLDS_OPEN)) || !seen.insert(v).second) continue;
    for (const Member* m = v->members; m; m = m->next) pending.push_back(m->type);
  }
  return false;
}

// The member list up to (not including) `}`.
Member* parseMembers(Compiler& c, Type* self) {
  bool isStruct = self->code == TY_STRUCT;
  const bool selfOpen = !self->members;
  Member* first = nullptr;
  Member** tail = &first;
  while (tok(c) != TK_RBRACE) {
    if (tok(c) == TK_EOF) expectToken(c, TK_RBRACE);  // fatal: unexpected end of file
    if (isStruct) c.diag.unitErrorLevel = 0;
    Type* base;
    if (isTypeSpecifierStart(c)) {
      base = parseTypeSpecifier(c);
    } else {
      reportError(c, isStruct ? "bad struct/union definition: expected type"
                              : "bad union definition: expected type");
      base = c.types.typeError;
    }
    if (tok(c) == TK_SEMI) {
      advance(c);
      continue;
    }
    for (;;) {
      Declarator d = parseDeclarator(c, DECL_MEMBER, isStruct, false);
      Type* t = d.type;
      if (t && t->code == TY_UINT_BITFIELD) {  // the declarator read `: width`
        t = makeBitField(c, base, t->count);
      } else {
        t = completeDeclarator(c, d, base);
      }
      if (isFunctionType(t)) {
        reportSyntaxError(c, "a function cannot be a struct or union member.");
        t = c.types.typeError;
      } else if (containsByValue(t, self, selfOpen)) {
        // A structure cannot contain itself: it is not complete yet.
        if (!self->members) requireComplete(c, self);
        t = c.types.typeError;
      } else if (const Type* held = heldAggregate(t); held && mayHoldOpen(held)) {
        self->flags |= TF_HOLDS_OPEN;
      }
      *tail = makeMember(c, d.name, t);
      tail = &(*tail)->next;
      if (tok(c) == TK_SEMI) {
        advance(c);
        break;
      }
      if (expectToken(c, TK_COMMA) != 0 && (tok(c) == TK_RBRACE || tok(c) == TK_SEMI)) {
        if (tok(c) == TK_SEMI) advance(c);
        break;
      }
    }
  }
  if (!first) {
    reportError(c, isStruct ? "bad struct definition: no fields defined."
                            : "bad union definition: no fields defined.");
  } else if (isStruct) {
    layoutStruct(c, first);
  }
  return first;
}

// Kept out of parseTypeSpecifier, whose common case is one keyword.
[[gnu::noinline]] Type* parseStructSpecifier(Compiler& c) {
  DeclNesting nest(c);
  uint16_t code = tok(c) == TK_STRUCT ? TY_STRUCT : TY_UNION;
  advance(c);
  Name* tag = nullptr;
  if (tok(c) == TK_IDENT) {
    tag = c.lex.tokenName;
    advance(c);
    if (tok(c) != TK_LBRACE) {
      if (!tag->tagType) tag->tagType = makeType(c, code, nullptr, 0);
      tag->tagType->tag = tag;
      return tag->tagType;
    }
  } else if (tok(c) != TK_LBRACE) {
    reportError(c, "bad struct/union declaration");
    return c.types.typeError;
  }
  Type* t = tag ? tag->tagType : nullptr;
  if (t && (t->members || t->code != code)) {
    reportError(c, "structure or union tag redeclared");
    c.types.tagRedefined = true;
  }
  if (!t) t = makeType(c, code, nullptr, 0);
  if (tag) {
    tag->tagType = t;
    t->tag = tag;
  }
  advance(c);  // {
  Member* members = parseMembers(c, t);
  if (members) t->members = members;
  if (c.observer) c.observer->membersDefined(c, t);
  t->align = 0;
  t->knownSize = 0;
  alignOf(c, t);
  expectToken(c, TK_RBRACE);
  // A structure numbered before its definition gets its members now (in
  // structgen the numbering is that of the type descriptions).
  if (t->dbgIndex != -1 && t->members) {
    if (c.decl.membersDefined) c.decl.membersDefined(c, t->members);
    else registerMembers(c, t->members);
  }
  return t;
}

// ---- Parameter lists ------------------------------------------------------

Proto* parseAnsiParameters(Compiler& c) {
  // Called with the token after `(` current. The final `(void)` test compares type pointers and
  // needs exactly one parameter, so `(void *)` remains a parameter.
  Proto* proto = makeProto(c, PROTO_ANSI);
  Param** tail = &proto->firstParam;
  int count = 0;
  for (;;) {
    // An ellipsis becomes a parameter with neither name nor type, and parseFunctionDefinition()
    // stops at that missing type. It ends the list, so only `)` may follow.
    if (tok(c) == TK_ELLIPSIS) {
      advance(c);
      *tail = makeParam(c, nullptr, nullptr);
      ++count;
      break;
    }
    if (isStorageClassStart(c)) {
      if (tok(c) != TK_AUTO && tok(c) != TK_REGISTER) reportSyntaxError(c, "Invalid storage class.");
      advance(c);
    }
    Type* base;
    if (isTypeSpecifierStart(c)) {
      base = parseTypeSpecifier(c);
    } else {
      reportSyntaxError(c, "type name expected.");
      // Skipping the offending token keeps the loop from reporting it again; the end of the file
      // must stay current.
      if (tok(c) != TK_EOF) advance(c);
      base = c.types.typeError;
    }
    Declarator d = parseDeclarator(c, DECL_PARAM, false, true);
    Type* t = completeDeclarator(c, d, base);
    // The error does not stop the parameter from being recorded, which keeps the later positions
    // in step.
    if (t->code == TY_STRUCT || t->code == TY_UNION) reportError(c, "STRUCT/UNION passing is not supported.");
    if (isArray(t)) t = copyTypeForParam(c, t);
    *tail = makeParam(c, d.name, t);
    tail = &(*tail)->next;
    ++count;
    if (tok(c) == TK_RPAREN) break;
    // A missing comma before `;` or `}` is taken as the end of the list; before another token the
    // next parameter is tried.
    if (expectToken(c, TK_COMMA) != 0 && (tok(c) == TK_SEMI || tok(c) == TK_RBRACE)) break;
  }
  expectToken(c, TK_RPAREN);
  // (void): no parameters.
  if (count == 1 && proto->firstParam->type == c.types.typeVoid) proto->firstParam = nullptr;
  return proto;
}

// The names get typeLong, which holds unless a declaration before the body says otherwise. An
// empty list `()` also arrives here and yields a prototype without parameters.
Proto* parseIdentifierList(Compiler& c) {
  Proto* proto = makeProto(c, PROTO_OLD_STYLE);
  Param** tail = &proto->firstParam;
  while (tok(c) != TK_RPAREN) {
    if (tok(c) == TK_IDENT) {
      *tail = makeParam(c, c.lex.tokenName, c.types.typeLong);
      tail = &(*tail)->next;
      advance(c);
    } else {
      reportSyntaxError(c, "Identifier expected.");
      // Recovery skips to a comma, where the list can go on, or to a token that ends it; the end
      // of the file stops the skip as well.
      while (tok(c) != TK_COMMA && tok(c) != TK_RPAREN && tok(c) != TK_SEMI && tok(c) != TK_LBRACE &&
             tok(c) != TK_RBRACE && tok(c) != TK_EOF)
        advance(c);
    }
    if (tok(c) != TK_COMMA) break;
    advance(c);
  }
  expectToken(c, TK_RPAREN);
  return proto;
}

Type* makeFunctionType(Compiler& c, Proto* proto) {
  // The return type is left empty; what is appended to the chain later takes that place.
  Type* fn = makeType(c, TY_FUNCTION, nullptr, 0);
  fn->proto = proto;
  return fn;
}

// One bracketed array dimension record.
// An unknown size is -1; a negative size written in the source is refused
// (it would give the object a negative size).
Type* makeDimension(Compiler& c, int32_t count, bool unknown = false) {
  if (unknown) {
    count = -1;
  } else if (count < 0) {
    reportError(c, "array size must not be negative");
    // After the error, one element keeps the object's size from being negative.
    count = 1;
  }
  Type* t = makeType(c, TY_PTR, nullptr, count);
  // The flag records that the type was written with brackets. A parameter's first dimension has
  // count 0 and would otherwise look like a plain pointer.
  t->flags |= TF_BRACKET_DIM;
  return t;
}

// ---- Declarators ------------------------------------------------------

Type* declaratorSuffix(Compiler& c, int mode, bool bitFields, Type* chain);

// Builds the chain from the name outwards and stores the name through the reference from whichever
// level meets it. The chain is null when there is a name and nothing else.
Type* declarator(Compiler& c, Name*& name, int mode, bool bitFields, bool abstract) {
  DeclNesting nest(c);
  Type* chain = nullptr;
  // Prefix.
  switch (tok(c)) {
    case TK_FAR:
    case TK_NEAR:
    case TK_STAR: {
      // `near *` gives the same type as a bare `*`; `far *` gets its own code.
      uint16_t code = tok(c) == TK_FAR ? TY_FARPTR : TY_PTR;
      if (tok(c) == TK_STAR) advance(c);
      else {
        advance(c);
        expectToken(c, TK_STAR);
      }
      chain = declarator(c, name, mode, bitFields, abstract);
      // The pointer is appended after the inner part because suffixes bind tighter. `*a[3]`
      // becomes an array of 3 pointers, while in `(*a)[3]` the parentheses deliver the pointer
      // first and the array follows it.
      return appendBase(c, chain, makeType(c, code, nullptr, 0));
    }
    case TK_LPAREN:
      advance(c);
      chain = declarator(c, name, mode, bitFields, abstract);
      expectToken(c, TK_RPAREN);
      break;
    case TK_COLON: break;  // an unnamed bit field
    case TK_IDENT:
      name = c.lex.tokenName;
      advance(c);
      break;
    default:
      // An abstract declarator may lack a name, as in a prototype's `int *`, so nothing is
      // reported for it.
      if (!abstract) {
        reportError(c, "bad declaration");
        chain = c.types.typeError;
      }
      break;
  }
  switch (tok(c)) {
    case TK_COLON:
    case TK_LPAREN:
    case TK_LBRACKET: return declaratorSuffix(c, mode, bitFields, chain);
    default: return chain;
  }
}

// The suffix of a declarator (one kind only): bit-field width, parameter
// list or array dimensions.
[[gnu::noinline]] Type* declaratorSuffix(Compiler& c, int mode, bool bitFields, Type* chain) {
  switch (tok(c)) {
    case TK_COLON: {
      if (!bitFields) reportError(c, "\":\" not expected.  Only structures may have bit fields.");
      advance(c);
      int32_t width = parseConstantAssignment(c);
      // This type is a carrier for the width, and it replaces the chain instead of extending it;
      // parseMembers() turns it into the real bit field.
      chain = makeType(c, TY_UINT_BITFIELD, nullptr, width);
      break;
    }
    case TK_LPAREN: {
      advance(c);
      // `f(void)` and a list starting with a typedef name take the prototype form, while `f(a, b)`
      // and `f()` are read as identifier lists.
      Proto* proto = (isTypeSpecifierStart(c) || tok(c) == TK_LPAREN) ? parseAnsiParameters(c)
                                                                      : parseIdentifierList(c);
      chain = appendBase(c, chain, makeFunctionType(c, proto));
      break;
    }
    case TK_LBRACKET: {
      // True when the brackets directly follow the name. In `(*p)[]` the chain already holds the
      // pointer, so the rules for a first dimension do not apply.
      bool first = chain == nullptr;
      // Each dimension is linked to the one before it, so that a long list
      // of dimensions does not walk the chain again for every one.
      Type* tail = nullptr;
      while (tok(c) == TK_LBRACKET) {
        advance(c);
        int32_t count;
        bool unknown = false;
        if (first && mode == DECL_PARAM) {
          if (tok(c) != TK_RBRACKET) parseConstantExpression(c);
          // The size of a parameter's first dimension is read and dropped: `s[80]` and `s[]` both
          // get count 0, the count of a pointer.
          count = 0;
        } else if (first && mode == DECL_FILE && tok(c) == TK_RBRACKET) {
          // Only the first dimension may be left open, and only in DECL_FILE mode, where an
          // initializer can settle the size.
          count = -1;
          unknown = true;
        } else {
          count = parseConstantExpression(c);
        }
        expectToken(c, TK_RBRACKET);
        Type* dim = makeDimension(c, count, unknown);
        if (tail) {
          tail->ref = dim;
        } else {
          chain = appendBase(c, chain, dim);
        }
        // If the chain is typeError, dim is not part of it, so the next dimension goes through
        // appendBase() again instead of being linked to dim.
        tail = chain == c.types.typeError ? nullptr : dim;
        first = false;
      }
      break;
    }
    default: break;
  }
  return chain;
}

// ---- Function definitions -------------------------------------------------

void declareParameter(Compiler& c, Name* name, Type* t) {
  declareSymbol(c, Declarator{name, t, SC_AUTO}, SYM_PARAM);
}

// Declarations between the parameter list's `)` and the body's `{`.
void parseParameterDeclarations(Compiler& c, bool ansi) {
  // For a prototype-style definition the body's brace is normally current already and the loop
  // does not run.
  while (tok(c) != TK_LBRACE) {
    if (tok(c) == TK_EOF) expectToken(c, TK_LBRACE);  // fatal: unexpected end of file
    if (tok(c) == TK_REGISTER) advance(c);
    Type* base;
    if (isTypeSpecifierStart(c)) {
      base = parseTypeSpecifier(c);
    } else {
      reportError(c, "expected argument declaration");
      base = c.types.typeError;
    }
    if (isArray(base)) base = copyTypeForParam(c, base);
    for (;;) {
      // Each declarator completes the same base, so `int a, *b;` gives two parameters their own
      // types.
      Declarator d = parseDeclarator(c, DECL_PARAM, false, false);
      d.storageClass = SC_AUTO;
      completeDeclarator(c, d, base);
      // SYM_PARAM_DECL marks a declaration for a name from the parameter list, as opposed to
      // SYM_PARAM for the list entry itself.
      if (d.name) declareSymbol(c, d, SYM_PARAM_DECL);
      if (tok(c) != TK_COMMA) break;
      advance(c);
    }
    // The declaration has been parsed in full before this report, so the tokens behind it are
    // still read in step.
    if (ansi) reportSecondaryError(c, "ANSI style declararions do not allow declarations here");
    if (tok(c) == TK_LBRACE) {
      // A missing `;` before the body: the body's `{` is not skipped.
      reportSyntaxError(c, strFormat("expected %s, got %s", tokenCodeName(TK_SEMI), tokenCodeName(TK_LBRACE)));
    } else if (expectToken(c, TK_SEMI) != 0 && tok(c) == TK_RBRACE) {
      advance(c);
    }
  }
}

void parseFunctionDefinition(Compiler& c, Declarator& d, Type* base) {
  Type* t = completeDeclarator(c, d, base);
  // The head of the chain is the function itself, so its ref is the return type.
  c.decl.returnType = t->ref;
  Name* name = declareFunction(c, d, true);
  Symbol* fn = name->binding;
  if (!fn) fatalError(c, "declareFunction: internal error");
  c.decl.currentFunction = fn;
  c.cg.returnType = t->ref;

  if (tok(c) == TK_CMDNUMBER) {
    advance(c);
    while (isIntegerConstToken(tok(c))) {
      // The number is filed under the current codeBase, which is also the address stored in the
      // function's symbol below. A trailing comma is accepted, since the loop then ends at the
      // next token.
      addCommandNumber(c, integerLiteralValue(c.lex.tokenName->text));
      advance(c);
      if (tok(c) != TK_COMMA) break;
      advance(c);
    }
  }

  Proto* proto = t->proto;
  bool ansi = proto && (proto->flags & PROTO_KIND_MASK) == PROTO_ANSI;
  beginFunction(c, fn);
  // The symbol is marked as defined and given its address before the body is compiled, so a
  // recursive call finds both.
  fn->flags |= SF_DEFINED;
  fn->address = static_cast<int32_t>(c.cg.codeBase);
  DebugScope scope;
  openScope(c, scope, fn);
  if (ansi) {
    // Called before the parameters are declared to report declarations that do not belong in this
    // form; on correct source it reads nothing.
    parseParameterDeclarations(c, true);
    int position = 1;
    // The loop ends at the untyped entry of an ellipsis, so that is not reported as an argument
    // without a name.
    for (Param* p = proto->firstParam; p && p->type; p = p->next, ++position) {
      if (p->name) declareParameter(c, p->name, p->type);
      else reportSyntaxError(c, strFormat("Argument %d: no name given.", position));
    }
  } else {
    // The names are declared as long first, and the declarations read afterwards can then give
    // them other types.
    for (Param* p = proto ? proto->firstParam : nullptr; p; p = p->next)
      if (p->name) declareParameter(c, p->name, c.types.typeLong);
    // f() { ... } defines a function with a prototype of no parameters.
    if (proto && !proto->firstParam) proto->flags = (proto->flags & ~PROTO_KIND_MASK) | PROTO_ANSI;
    parseParameterDeclarations(c, false);
  }
  // Offsets wait until here because an old-style declaration can still change a parameter's type.
  assignParamOffsets(c);
  compileFunctionBody(c, &scope);
  closeScope(c, scope);
  // The locals are removed after closeScope(), which comes first while they are still in place.
  popLocals(c, 0);
  if (tok(c) == TK_RBRACE) advance(c);
  c.decl.currentFunction = nullptr;
}

// ---- Variables with initializers -----------------------------------------

// The initializer of a file-level or static variable: the data image is
// padded to the variable's alignment and the variable placed at its end.
void initializeStatic(Compiler& c, const Declarator& d) {
  Name* name = d.name;
  Type* t = d.type;
  Symbol* s = name ? name->binding : nullptr;
  bool placeable = s && (s->kind == SYM_GLOBAL || s->kind == SYM_STATIC_LOCAL);
  if (placeable && s->address != -1) reportError(c, "Initialization not allowed");
  alignData(c, static_cast<uint32_t>(alignOf(c, t)));
  if (placeable) {
    s->address = static_cast<int32_t>(dataOffset(c));
    s->flags = (s->flags & ~SF_STORAGE_MASK) | STORE_INIT_DATA;
  }
  c.decl.initializingExtern = d.storageClass == SC_EXTERN;
  initializeData(c, t);
  c.decl.initializingExtern = false;
}

// An auto variable's initializer is an assignment executed where it stands.
void initializeAuto(Compiler& c, Name* name) {
  Symbol* s = name ? name->binding : nullptr;
  // The line is noted before code for the value is produced, so that the assignment belongs to the
  // line it stands on.
  noteLine(c, c.currentLine);
  emitLineInfo(c, false);
  Node* value = parseAssignment(c);
  if (!s || s->kind != SYM_LOCAL) {
    // Without a local to assign to, the expression has served to consume its tokens, and its tree
    // is released here because nothing takes it over.
    freeTree(c, value);
    return;
  }
  Node* target = makeLeaf(c, ND_IDENT, name, s->type);
  // The same builder as for a written assignment is used, with the name as an ordinary identifier
  // node.
  emitEffect(c, buildAssignOrCompare(c, ND_ASSIGN, target, value));
}

// A typedef name or a function declaration (at file level or in a block);
// false for a variable, which the caller declares.
bool declareTypedefOrFunction(Compiler& c, const Declarator& d) {
  // The typedef test comes first, so `typedef int f();` names a type and declares no function.
  if (d.storageClass == SC_TYPEDEF) declareSymbol(c, d, SYM_TYPEDEF);
  else if (isFunctionType(d.type)) declareSymbol(c, d, SYM_FUNCTION);
  else return false;
  return true;
}

}  // namespace

// Braces are not counted: the first `;` ends the skip, even one inside a block. At the end of the
// file it stops without consuming anything.
void skipPastSemicolon(Compiler& c) {
  while (tok(c) != TK_SEMI && tok(c) != TK_EOF) advance(c);
  if (tok(c) == TK_SEMI) advance(c);
}

DeclarationHead parseDeclarationHead(Compiler& c) {
  // A missing type means long, so `f() { }` defines a function returning long. `given` lets the
  // caller tell that default from a written head.
  DeclarationHead h{SC_NONE, c.types.typeLong, false};
  c.diag.unitErrorLevel = 0;
  if (isStorageClassStart(c)) {
    h.storageClass = readStorageClass(c);
    h.given = true;
  }
  if (isTypeSpecifierStart(c)) {
    h.base = parseTypeSpecifier(c);
    h.given = true;
  }
  return h;
}

namespace {

void parseExternalDeclaration(Compiler& c) {
  auto [storageClass, base, given] = parseDeclarationHead(c);
  // A head alone is complete, as in `struct s { int a; };`, which declares just the tag.
  if (tok(c) == TK_SEMI) {
    advance(c);
    return;
  }
  Declarator d = parseDeclarator(c, DECL_FILE, false, false);
  d.storageClass = storageClass;
  // A function declarator followed by neither `,` nor `;` starts a definition. That covers `{` as
  // well as the `int` in `f(a) int a; {`, and it is decided before the base type is attached.
  if (isFunctionType(d.type) && d.name && tok(c) != TK_COMMA && tok(c) != TK_SEMI && storageClass != SC_TYPEDEF) {
    parseFunctionDefinition(c, d, base);
    return;
  }
  // These checks look at the first declarator only. Functions are exempt because they may be
  // commands and may omit the head.
  if (!isFunctionType(d.type)) {
    if (storageClass == SC_CMDNAME) reportError(c, "Only functions may be commands");
    else if (!given) reportError(c, "unrecognized declaration");
  }
  for (;;) {
    Type* t = completeDeclarator(c, d, base);
    Name* name = d.name;
    if (name) {
      if (!declareTypedefOrFunction(c, d)) {
        // The name is declared before its initializer is read, because initializeStatic() finds
        // the variable through the name's binding.
        declareSymbol(c, d, SYM_GLOBAL);
        if (atPlainAssign(c)) {
          advance(c);
          initializeStatic(c, d);
        } else if (isUnknownSizeArray(t) && storageClass != SC_EXTERN) {
          // An array such as `int a[];` gets its size from an initializer, so the missing `=` is
          // reported; an extern declaration may leave the size open.
          expectToken(c, TK_ASSIGN);
        }
        if (storageClass != SC_EXTERN && name->binding) registerSymbol(c, name->binding);
      }
    }
    if (tok(c) != TK_COMMA) break;
    advance(c);
    d = parseDeclarator(c, DECL_FILE, false, false);
    d.storageClass = storageClass;
  }
  // After a missing `;` the rest of the declaration is dropped, so that parsing resumes at the
  // next one.
  if (expectToken(c, TK_SEMI) != 0) skipPastSemicolon(c);
}

}  // namespace

// Counts one level of recursion for the lifetime of the object. Structures, declarators and
// abstract declarators share the counter, so mixed nesting meets the same limit.
DeclNesting::DeclNesting(Compiler& cc) : c(cc) {
  if (++c.decl.nesting > kMaxDeclNesting) fatalError(c, "declaration nested too deeply");
}
DeclNesting::~DeclNesting() { --c.decl.nesting; }

namespace {

// Keyword codes below 64 as bit sets: the storage classes (nativeCode, 99,
// is tested on its own) and the type specifier keywords.
constexpr uint64_t tokenBit(int code) { return uint64_t{1} << code; }
constexpr uint64_t kStorageClassTokens = tokenBit(TK_REGISTER) | tokenBit(TK_AUTO) | tokenBit(TK_TYPEDEF) |
                                         tokenBit(TK_STATIC) | tokenBit(TK_CMDNAME) | tokenBit(TK_EXTERN);
constexpr uint64_t kTypeKeywordTokens = tokenBit(TK_CHAR) | tokenBit(TK_SHORT) | tokenBit(TK_INT) |
                                        tokenBit(TK_LONG) | tokenBit(TK_FLOAT) | tokenBit(TK_DOUBLE) |
                                        tokenBit(TK_VOID) | tokenBit(TK_STRUCT) | tokenBit(TK_UNION) |
                                        tokenBit(TK_UNSIGNED);
// The codes tested outside the sets must not fit into them: shifting by 64 or more is undefined
// for a 64-bit value.
static_assert(TK_NATIVECODE >= 64 && TK_IDENT >= 64);

bool inTokenSet(int code, uint64_t set) {
  // The unsigned conversion turns a negative code into a large one, so a single comparison rejects
  // both ends before the shift.
  return static_cast<unsigned>(code) < 64 && ((set >> static_cast<unsigned>(code)) & 1);
}

}  // namespace

bool isStorageClassStart(Compiler& c) {
  return inTokenSet(tok(c), kStorageClassTokens) || tok(c) == TK_NATIVECODE;
}

bool isTypeSpecifierStart(Compiler& c) {
  if (inTokenSet(tok(c), kTypeKeywordTokens)) return true;
  if (tok(c) != TK_IDENT) return false;
  const Symbol* s = c.lex.tokenName ? c.lex.tokenName->binding : nullptr;
  // The current binding decides, so a name stops being a type while it is bound to something other
  // than a typedef.
  return s && s->kind == SYM_TYPEDEF;
}

// Accepts the keywords in one order: `unsigned`, then `short` or `long`, then `char` or `int`. In
// `long unsigned` it returns long and leaves `unsigned` as the current token.
Type* parseTypeSpecifier(Compiler& c) {
  TypeState& ts = c.types;
  switch (tok(c)) {
    case TK_STRUCT:
    case TK_UNION: return parseStructSpecifier(c);
    case TK_IDENT:
      if (isTypeSpecifierStart(c)) {
        // The typedef's own Type object is returned, not a copy, so it is shared by the
        // declarations that use the name.
        Type* t = c.lex.tokenName->binding->type;
        advance(c);
        return t;
      }
      break;
    case TK_CHAR: advance(c); return ts.typeChar;
    case TK_FLOAT:
    // `float` is the same type as `double` here.
    case TK_DOUBLE: advance(c); return ts.typeDouble;
    case TK_VOID: advance(c); return ts.typeVoid;
    default: break;
  }
  bool isUnsigned = false;
  Type* t = nullptr;
  if (tok(c) == TK_UNSIGNED) {
    isUnsigned = true;
    advance(c);
  }
  if (tok(c) == TK_SHORT) {
    t = isUnsigned ? ts.typeUShort : ts.typeShort;
    advance(c);
  } else if (tok(c) == TK_LONG) {
    t = isUnsigned ? ts.typeULong : ts.typeLong;
    advance(c);
  }
  if (tok(c) == TK_CHAR) {
    advance(c);
    // A size before `char`, as in `short char`, is an error; t is still null after a bare
    // `unsigned`.
    if (t) {
      reportError(c, "bad type");
      return ts.typeError;
    }
    return ts.typeUChar;  // only reached after `unsigned`
  }
  if (tok(c) == TK_INT) {
    advance(c);
    // Plain `int` is the long type and `unsigned int` the unsigned long type; after `short`, t is
    // already set and kept.
    if (!t) t = isUnsigned ? ts.typeULong : ts.typeLong;
    return t;
  }
  if (!t && isUnsigned) t = ts.typeULong;
  if (!t) {
    reportError(c, "bad type");
    return ts.typeError;
  }
  return t;
}

Declarator parseDeclarator(Compiler& c, int mode, bool bitFieldsAllowed, bool abstractAllowed) {
  Declarator d;
  if (tok(c) == TK_IDENT) {
    // The common declarator, a name with no prefix: declarator's steps for
    // it without the call.
    DeclNesting nest(c);
    // These steps must stay in line with the identifier case of declarator(), including the
    // nesting count, or a plain name would be treated differently from one in parentheses.
    d.name = c.lex.tokenName;
    advance(c);
    switch (tok(c)) {
      case TK_COLON:
      case TK_LPAREN:
      case TK_LBRACKET: d.type = declaratorSuffix(c, mode, bitFieldsAllowed, nullptr); return d;
      default: return d;
    }
  }
  d.type = declarator(c, d.name, mode, bitFieldsAllowed, abstractAllowed);
  return d;
}

namespace {

// The counterpart of declarator() for types without a name, such as `*` or `(*)()`. It accepts
// `near *` but has no case for `far`.
Type* abstractDeclarator(Compiler& c) {
  DeclNesting nest(c);
  Type* chain = nullptr;
  if (tok(c) == TK_NEAR || tok(c) == TK_STAR) {
    if (tok(c) == TK_NEAR) {
      advance(c);
      expectToken(c, TK_STAR);
    } else {
      advance(c);
    }
    chain = abstractDeclarator(c);
    return appendBase(c, chain, makeType(c, TY_PTR, nullptr, 0));
  }
  if (tok(c) == TK_LPAREN) {
    advance(c);
    // Empty parentheses at this point mean a function, not a group around nothing.
    if (tok(c) == TK_RPAREN) {
      advance(c);
      chain = makeFunctionType(c, makeProto(c, PROTO_OLD_STYLE));
    } else {
      chain = abstractDeclarator(c);
      expectToken(c, TK_RPAREN);
    }
  }
  if (tok(c) == TK_LPAREN) {
    advance(c);
    expectToken(c, TK_RPAREN);
    // For `(*)()` the group has delivered the pointer and the function is appended behind it,
    // giving a pointer to a function.
    chain = appendBase(c, chain, makeFunctionType(c, makeProto(c, PROTO_OLD_STYLE)));
  } else {
    Type* tail = nullptr;
    while (tok(c) == TK_LBRACKET) {
      advance(c);
      // A size is required in every dimension here; there is no open first dimension as in a
      // file-level declaration.
      int32_t count = parseConstantExpression(c);
      expectToken(c, TK_RBRACKET);
      Type* dim = makeDimension(c, count);
      if (tail) {
        tail->ref = dim;
      } else {
        chain = appendBase(c, chain, dim);
      }
      tail = chain == c.types.typeError ? nullptr : dim;
    }
  }
  return chain;
}

}  // namespace

Type* parseTypeName(Compiler& c) {
  Type* base = parseTypeSpecifier(c);
  Type* t = appendBase(c, abstractDeclarator(c), base);
  // The same order as in completeDeclarator(): the chain's length is checked before alignOf()
  // walks it.
  checkDerivationDepth(c, t);
  alignOf(c, t);
  return t;
}

void parseBlockDeclarations(Compiler& c) {
  while (isStorageClassStart(c) || isTypeSpecifierStart(c)) {
    int storageClass = SC_AUTO;
    if (isStorageClassStart(c)) {
      storageClass = readStorageClass(c);
      if (storageClass == SC_CMDNAME) reportError(c, "bad storage class for local variable");
    }
    Type* base = isTypeSpecifierStart(c) ? parseTypeSpecifier(c) : c.types.typeLong;
    // The mode decides about an open first dimension: `static int a[] = ...` is read in DECL_FILE
    // mode and may omit the size, while an automatic array must give one.
    int mode = storageClass == SC_AUTO ? DECL_MEMBER : DECL_FILE;
    for (;;) {
      Declarator d = parseDeclarator(c, mode, false, false);
      d.storageClass = storageClass;
      completeDeclarator(c, d, base);
      Name* name = d.name;
      if (name && !declareTypedefOrFunction(c, d)) {
        if (storageClass == SC_EXTERN) {
          // An extern name in a block is bound as a global and takes no initializer here, so an
          // `=` after it is met by the check for `;`.
          declareSymbol(c, d, SYM_GLOBAL);
        } else if (storageClass == SC_AUTO) {
          // Declared before the initializer is parsed, so the name is already visible inside its
          // own initializer.
          declareSymbol(c, d, SYM_LOCAL);
          if (atPlainAssign(c)) {
            advance(c);
            initializeAuto(c, name);
          }
        } else {
          // Reached for `static` and for the classes without a branch of their own, such as a
          // command class already reported above.
          declareSymbol(c, d, SYM_STATIC_LOCAL);
          if (atPlainAssign(c)) {
            advance(c);
            // The value goes into the data image during compilation; unlike an automatic
            // variable's initializer, it is not an assignment run on entry to the block.
            initializeStatic(c, d);
          }
        }
      }
      if (tok(c) != TK_COMMA) break;
      advance(c);
    }
    expectToken(c, TK_SEMI);
  }
}

void beginTranslationUnit(Compiler& c, const std::vector<std::string>& undefines) {
  debugStart(c, c.currentFileName);
  defineMacro(c, "zel", "(1)");
  c.errorFlag = false;
  c.currentLine = 1;
  symbolsInit(c);
  definePredefinedNames(c);
  for (const std::string& name : undefines) undefineMacro(c, name);
  objPrepareTables(c);
}

void parseTranslationUnit(Compiler& c) {
  // Loads the first token, since the parsing functions expect their first token to be current
  // already.
  nextToken(c);
  while (tok(c) != TK_EOF) {
    if (c.opt.verbose) progressMark(c);
    parseExternalDeclaration(c);
  }
  // Runs once, after the last declaration has been parsed.
  finishClassExtension(c);
}
