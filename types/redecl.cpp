// Redeclaration rules: a declaration of a name that is already bound is
// rejected, accepted as a repeat, merged into the existing symbol, or let
// through as a new symbol that shadows the old one.
#include "types/redecl.h"

#include "builtins/builtins.h"
#include "core/compiler.h"
#include "core/diag.h"
#include "lexer/lexer.h"
#include "support/strfmt.h"
#include "types/symbols.h"
#include "types/types.h"

namespace {

const char* nameText(const Name* n) { return n ? n->text : ""; }

void rejectWithPrevious(Compiler& c, const std::string& message, const Symbol* previous) {
  reportSecondaryError(c, message);
  reportPreviousDeclaration(c, previous);
}

// Same arithmetic class and shape; typeError matches everything.
bool strictlyCompatible(Compiler& c, Type* a, Type* b) { return compatible(c, a, b, false, true); }

Proto* protoOf(const Type* fn) { return fn && fn->code == TY_FUNCTION ? fn->proto : nullptr; }
// A type without a prototype counts as old-style here, so callers treat a missing Proto and an
// old-style one alike.
uint32_t protoKind(const Proto* p) { return p ? (p->flags & PROTO_KIND_MASK) : PROTO_OLD_STYLE; }
bool isImplicit(const Proto* p) { return p && (p->protoFlags & PROTO_IMPLICIT); }
Param* firstParam(const Proto* p) { return p ? p->firstParam : nullptr; }

}  // namespace

void reportPreviousDeclaration(Compiler& c, const Symbol* previous) {
  if (!previous) return;
  // Entry 0 of the file table is a null pointer, so a symbol that has no file is reported with an
  // empty name instead.
  const char* file = symbolFile(c.syms, *previous);
  if (!file) file = "";
  reportPreviousAt(c, file, previous->line);
}

uint32_t newFunctionFlags(int sc) {
  // The storage code, the linkage bits and the command bit do not overlap, so they can be combined
  // freely. A plain function gets 0x01 | 0x08 = 0x09, a static one 0x11 and a cmdName one 0x49.
  // SF_DEFINED is left clear, so a new symbol starts as merely declared.
  uint32_t flags = sc == SC_NATIVECODE ? STORE_NATIVE_FN : STORE_VM_FUNCTION;
  flags |= sc == SC_STATIC ? SF_FILE_STATIC : SF_PUBLIC;
  if (sc == SC_CMDNAME) flags |= SF_COMMAND;
  return flags;
}

DeclVerdict checkDeclaration(Compiler& c, const Declarator& d, int kind) {
  if (isFunctionKind(kind)) return checkFunctionDeclaration(c, d, false);
  Name* name = d.name;
  Symbol* b = name ? name->binding : nullptr;
  if (!b) {
    // Only a bound parameter can be retyped.
    if (kind == SYM_PARAM_DECL) {
      reportSecondaryError(c, strFormat("%s is not a parameter", nameText(name)));
      return DeclVerdict::Handled;
    }
    return DeclVerdict::NewSymbol;
  }
  Type* t = d.type;
  int sc = d.storageClass;
  const char* text = nameText(name);

  // This comes before the comparisons because the opaque record must be filled in place. A new
  // symbol would shadow the typedef and leave types already built on the old record incomplete.
  if (kind == SYM_TYPEDEF && sc == SC_TYPEDEF && b->type && b->type->code == TY_OPAQUE)
    return DeclVerdict::CompleteOpaque;

  // STORE_NATIVE_VAR is 0, so the storage field has to be compared as a whole; a bit test could
  // not find it. The new kind plays no part, so a local that reuses the name of a nativeCode
  // variable is rejected too.
  bool bNative = storageCode(b->flags) == STORE_NATIVE_VAR;
  if (bNative != (sc == SC_NATIVECODE)) {
    rejectWithPrevious(c, strFormat("identifier %s redeclared incompatibly", text), b);
    return DeclVerdict::Handled;
  }

  // Both outcomes end in Handled: the built-in variable stays bound, and the extern line only has
  // its type checked.
  if (b->kind == SYM_BUILTIN_VAR && kind == SYM_GLOBAL && sc == SC_EXTERN) {
    if (!strictlyCompatible(c, b->type, t))
      rejectWithPrevious(c, strFormat("identifier %s redeclared incompatibly", text), b);
    return DeclVerdict::Handled;
  }

  // A block variable may not reuse a parameter's name.
  int bKind = b->kind;
  // Treating the parameter as a local sends the pair into the same-kind branch below, which
  // rejects it. Otherwise the kinds would differ and the local would silently shadow the
  // parameter.
  if (kind == SYM_LOCAL && bKind == SYM_PARAM) bKind = SYM_LOCAL;

  std::string message;
  if (kind == SYM_PARAM_DECL && b->kind != SYM_PARAM) {
    message = strFormat("%s is not a parameter", text);
  } else if (bKind == kind) {
    // This first comparison is loose, and file-level variables meet a strict one further down. For
    // locals and parameters even a matching type is an error. Block depth is not looked at, so an
    // inner block cannot redeclare an outer block's local.
    if (!compatible(c, t, b->type, false, false))
      message = strFormat("identifier %s redeclared incompatibly", text);
    else if (kind == SYM_LOCAL || kind == SYM_PARAM || kind == SYM_PARAM_DECL)
      message = strFormat("identifier %s redeclared", text);
  } else if (kind == SYM_GLOBAL || isTypeNamingKind(kind)) {
    // The verb carries its own leading space to fit the format: a variable named like typedef T
    // gives "cannot redeclare typedef T". Kinds without a case, such as SYM_BUILTIN_DEFAULT, leave
    // verb null, and the new declaration then shadows the old symbol.
    const char* verb = nullptr;
    const char* what = nullptr;
    switch (bKind) {
      case SYM_BUILTIN_FN: verb = " replace built-in", what = "function"; break;
      case SYM_BUILTIN_VAR: verb = " replace built-in", what = "variable"; break;
      case SYM_FUNCTION: verb = " redeclare", what = "function"; break;
      case SYM_GLOBAL: verb = " redeclare", what = "variable"; break;
      case SYM_TYPEDEF: verb = " redeclare", what = "typedef"; break;
      default: break;
    }
    if (verb) message = strFormat("cannot%s %s %s", verb, what, text);
  }
  if (!message.empty()) {
    rejectWithPrevious(c, message, b);
    return DeclVerdict::Handled;
  }

  // A file-level variable declared again: merged into the one symbol.
  if (kind == SYM_GLOBAL && b->kind == SYM_GLOBAL) {
    if (!strictlyCompatible(c, t, b->type)) {
      rejectWithPrevious(c, strFormat("identifier %s redeclared incompatibly", text), b);
      return DeclVerdict::Handled;
    }
    // An extern repeat adds nothing, so the type and the defined state stay as they were. Any
    // other repeat of a variable that is not nativeCode counts as its definition and updates the
    // existing symbol, so earlier references see the change.
    if (sc == SC_EXTERN || storageCode(b->flags) == STORE_NATIVE_VAR) return DeclVerdict::Handled;
    b->flags |= SF_DEFINED;
    b->type = t;
    return DeclVerdict::Handled;
  }
  // What arrives here may shadow: a local over a file-level name, for example, or a compatible
  // repeat of a typedef. A SYM_PARAM_DECL on a bound parameter also ends here, and makeSymbol then
  // retypes it instead of pushing a symbol.
  return DeclVerdict::NewSymbol;
}

DeclVerdict checkFunctionDeclaration(Compiler& c, const Declarator& d, bool hasBody) {
  Name* name = d.name;
  Symbol* b = name ? name->binding : nullptr;
  Type* t = d.type;
  int sc = d.storageClass;

  if (!b) {
    // The error does not stop the declaration: the symbol is still made, so later uses of the name
    // find a function.
    if (sc == SC_NATIVECODE && hasBody)
      reportSecondaryError(c, "a nativeCode function cannot have an executable block.");
    return DeclVerdict::NewSymbol;
  }

  // This branch runs once for a built-in, because it changes the kind to SYM_BUILTIN_FN. Later
  // declarations of the name are compared like those of an ordinary function. The error for a body
  // or nativeCode does not prevent the change.
  if (b->kind == SYM_BUILTIN_DEFAULT) {
    if (hasBody || sc == SC_NATIVECODE) reportSecondaryError(c, "Built-in function can not be redefined.");
    checkBuiltinReturnType(c, b, t && t->code == TY_FUNCTION ? t->ref : t);
    // An old-style declaration brings no prototype, so the default declaration is expanded and
    // only its return type is replaced. A prototype replaces the whole type.
    if (protoKind(protoOf(t)) == PROTO_OLD_STYLE) {
      expandDefaultDeclaration(c, b);
      if (b->type && b->type->code == TY_FUNCTION && t && t->code == TY_FUNCTION) b->type->ref = t->ref;
    } else {
      b->type = t;
    }
    // The position moves to this declaration, so a later "previous declaration" message points
    // here.
    b->file = currentFileEntry(c);
    b->line = c.currentLine;
    b->kind = SYM_BUILTIN_FN;
    return DeclVerdict::Handled;
  }

  if (b->kind == SYM_BUILTIN_FN || b->kind == SYM_FUNCTION) {
    bool bNative = storageCode(b->flags) == STORE_NATIVE_FN;
    if (bNative != (sc == SC_NATIVECODE)) {
      rejectWithPrevious(c, "Incompatible redeclaration of function", b);
      return DeclVerdict::Handled;
    }
    // Prototypes may be repeated before a body, and a body is refused only once the symbol carries
    // SF_DEFINED.
    if (hasBody && (b->flags & SF_DEFINED)) {
      rejectWithPrevious(c, "User function previously defined.", b);
      return DeclVerdict::Handled;
    }
    // The comparison has to run before b->type is overwritten below. Differences are reported but
    // do not reject the declaration: the newest type wins either way.
    if (comparePrototypes(c, t, b->type, hasBody, (b->flags & SF_DEFINED) != 0))
      reportPreviousDeclaration(c, b);
    if (sc == SC_CMDNAME) b->flags |= SF_COMMAND;
    // Linkage is a two-bit field, so both bits are cleared before the new value goes in: 0x09
    // becomes 0x01 and then 0x11. The change goes one way, since a later declaration without
    // static leaves a file-static function static.
    if (sc == SC_STATIC && (b->flags & SF_LINKAGE_MASK) == SF_PUBLIC)
      b->flags = (b->flags & ~SF_LINKAGE_MASK) | SF_FILE_STATIC;
    // Testing after both updates catches the clash in either order, static first or cmdName first.
    if ((b->flags & SF_COMMAND) && (b->flags & SF_LINKAGE_MASK) == SF_FILE_STATIC)
      reportSecondaryError(c, "cmdName cannot be used on a static function.");
    b->type = t;
    return DeclVerdict::Handled;
  }

  // The name belongs to something that is not a function. The symbol keeps its kind but takes the
  // function type.
  rejectWithPrevious(c, strFormat("Invalid function declaration: %s previously declared.", nameText(name)), b);
  b->type = t;
  return DeclVerdict::Handled;
}

bool comparePrototypes(Compiler& c, Type* newType, Type* oldType, bool newHasBody, bool oldDefined) {
  if (!newType || !oldType || newType->code != TY_FUNCTION || oldType->code != TY_FUNCTION) return false;
  Proto* np = protoOf(newType);
  Proto* op = protoOf(oldType);
  bool differs = false;

  if ((isImplicit(np) || isImplicit(op)) && newType->ref && newType->ref->code == TY_DOUBLE) {
    reportWarning(c, "return type previously inferred as int", c.currentLine);
    differs = true;
  } else if (c.prag.incompatibleReturn != 0 && newType->ref && oldType->ref &&
             !compatible(c, newType->ref, oldType->ref, false, false)) {
    reportConfigurable(c, "return types are different.", c.currentLine, c.prag.incompatibleReturn);
    differs = true;
  }

  // An old-style declaration without parameters says nothing about them.
  if ((protoKind(op) == PROTO_OLD_STYLE && !firstParam(op) && !oldDefined) ||
      (protoKind(np) == PROTO_OLD_STYLE && !firstParam(np) && !newHasBody))
    return differs;

  // An empty old-style list gets this far only when it belongs to a definition, where it really
  // means no parameters. After `f() {}`, a declaration `f(int)` leaves p set and q null, skips the
  // loop and is reported as a changed count.
  Param* p = firstParam(np);
  Param* q = firstParam(op);
  for (int n = 1; p && q; ++n, p = p->next, q = q->next) {
    if (p->type && q->type) {
      if (!compareParameter(c, p->type, q->type, n)) differs = true;
    } else if (!p->type && !q->type) {
      // Neither side gives a type here, so there is nothing left to compare, and the count check
      // is skipped as well.
      return differs;
    } else {
      reportSecondaryError(c, strFormat("Function incompatible for argument %d.", n));
      return true;
    }
  }
  // The loop stops at the shorter list, so a parameter left on either side means the counts
  // differ.
  if (p || q) {
    reportSecondaryError(c, "Function declaration is changing argument count.");
    differs = true;
  }
  return differs;
}

bool compareParameter(Compiler& c, Type* newParam, Type* oldParam, int position) {
  if (newParam->code == TY_ERROR || oldParam->code == TY_ERROR) return true;
  // The message is made only when it is reported.
  auto message = [position] { return strFormat("Argument %d redeclared incompatibly.", position); };
  auto isNearPointer = [](const Type* t) { return t->code == TY_PTR; };
  bool ok;
  // The pairs fall into three groups. A double matches only a double, a near pointer only a near
  // pointer, and the rest need only agree on being integral, so two integer types of different
  // codes pass.
  if (newParam->code == TY_DOUBLE || oldParam->code == TY_DOUBLE) {
    ok = newParam->code == oldParam->code;
  } else if (isNearPointer(newParam) || isNearPointer(oldParam)) {
    if (!isNearPointer(newParam) || !isNearPointer(oldParam)) {
      ok = false;
    } else {
      if (c.prag.incompatiblePointerParameters != 0 && !compatible(c, newParam, oldParam, false, true)) {
        reportConfigurable(c, message(), c.currentLine, c.prag.incompatiblePointerParameters);
        return false;
      }
      return true;
    }
  } else {
    ok = isIntegral(newParam) == isIntegral(oldParam);
  }
  if (!ok) reportSecondaryError(c, message());
  return ok;
}

// ---- Type compatibility ----------------------------------------------------

namespace {

inline uint16_t typeCodeOf(const Type* t) { return t ? t->code : 0; }

}  // namespace

namespace {

bool compatibleAt(Compiler& c, Type* a, Type* b, bool strict, int depth);

bool membersCompatible(Compiler& c, Type* a, Type* b, int depth) {
  Member* m = a->members;
  Member* n = b->members;
  for (; m && n; m = m->next, n = n->next) {
    // Names are compared by record, not by text, so the members must also come in the same order.
    if (m->name != n->name) return false;
    Type* x = m->type;
    Type* y = n->type;
    if (!x || !y) return false;
    // For two pointer members only the codes of the pointed-to types are compared. Two copies of a
    // list node with a `next` pointer to itself therefore match at that member without recursion.
    if (isPointer(x) && isPointer(y) && x->code == y->code) {
      if (typeCodeOf(x->ref) != typeCodeOf(y->ref)) return false;
    } else if (!compatibleAt(c, x, y, true, depth + 1)) {
      return false;
    }
  }
  // Both lists must end together; a record with extra trailing members does not match.
  return !m && !n;
}

bool compatibleAt(Compiler& c, Type* a, Type* b, bool strict, int depth) {
  // Null is tested before identity, so two null types are incompatible.
  if (!a || !b) return false;
  if (a == b || a->code == TY_ERROR || b->code == TY_ERROR) return true;
  // Recursive structures of distinct records: give up comparing deeper.
  if (depth > 64) return true;
  // The strict flag of the caller governs only the outermost level. The recursive calls pass true,
  // so even a loose comparison of two pointers needs equal codes behind them, unless one side
  // points to void.
  if (strict && a->code != b->code) return false;
  if (arithClass(a->code) != arithClass(b->code)) return false;
  switch (a->code) {
    case TY_PTR:
    case TY_FARPTR:
      if (typeCodeOf(a->ref) == TY_VOID || typeCodeOf(b->ref) == TY_VOID) return true;
      return compatibleAt(c, a->ref, b->ref, true, depth + 1);
    case TY_STRUCT:
    case TY_UNION:
      return membersCompatible(c, a, b, depth);
    // Two distinct class records never match. A class is compatible with itself through the
    // identity test above.
    case TY_CLASS:
      return false;
    default:
      return true;
  }
}

}  // namespace

bool compatible(Compiler& c, Type* a, Type* b, bool report, bool strict) {
  bool ok = compatibleAt(c, a, b, strict, 0);
  if (!ok && report) reportSecondaryError(c, "mismatched types");
  return ok;
}
