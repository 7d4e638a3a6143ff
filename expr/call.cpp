// Function calls: the argument checkers, implicit declarations and the call
// node.
#include "expr/exprint.h"

using namespace exprint;

namespace {

using ArgChecker = CallChecker;

// A builtin differs from an ANSI prototype only in isExplicit, which makes its argument
// conversions count as explicit casts. A prototype of another kind keeps the default checker, like
// a missing one.
ArgChecker makeChecker(Proto* proto) {
  ArgChecker a;
  if (!proto) return a;  // no prototype: no checking
  uint32_t kind = proto->flags & PROTO_KIND_MASK;
  if (kind == PROTO_ANSI || kind == PROTO_BUILTIN) {
    a.step = ArgChecker::Step::Prototype;
    a.checkEnd = true;
    a.isExplicit = kind == PROTO_BUILTIN;
    a.cursor = proto->firstParam;
  } else if (kind == PROTO_OLD_STYLE) {
    a.step = ArgChecker::Step::Promote;
  }
  return a;
}

// The error type makes convert return the argument untouched, so later conversions of it report
// nothing more.
Node* rejectAggregate(Compiler& c, Node* arg) {
  reportError(c, "STRUCT/UNION arguments are not supported.");
  arg->type = tError(c);
  return arg;
}

Node* promoteArgument(Compiler& c, Node* arg) {
  if (isAggregate(arg->type)) return rejectAggregate(c, arg);
  return promoteValue(c, arg);
}

}  // namespace

Node* checkArgument(Compiler& c, ArgChecker& a, Node* arg) {
  arg = requireValue(c, arg);
  switch (a.step) {
    case ArgChecker::Step::Prototype:
      // A parameter entry without a type stands for "...", while a null cursor means the list is
      // used up. With (long, ...) and three arguments, the first is converted, the second meets
      // the typeless entry and switches to Promote, and the third goes straight to Promote.
      if (a.cursor && a.cursor->type) {
        Type* t = a.cursor->type;
        // The cursor moves before the aggregate check, so a rejected argument still uses up its
        // parameter and the next ones stay aligned.
        a.cursor = a.cursor->next;
        if (isAggregate(arg->type)) return rejectAggregate(c, arg);
        return convertValue(c, arg, t, a.isExplicit);
      }
      if (a.cursor) {  // the "..." tail
        a.step = ArgChecker::Step::Promote;
        a.checkEnd = false;
        return promoteArgument(c, arg);
      }
      reportSyntaxError(c, strFormat("%d arguments is too many.", a.count));
      // Leaving the Prototype step keeps the excess from being reported again for each further
      // argument.
      a.step = ArgChecker::Step::Promote;
      a.checkEnd = false;
      return arg;
    case ArgChecker::Step::Promote:
      return promoteArgument(c, arg);
    default:
      return arg;
  }
}

namespace {

// A function named as a value has a record of its own without prototype
// that refers to the function's type: a call through it, as in (f)(x), is
// checked like a call of the function itself.
Type* underlyingFunction(Type* t) {
  while (t && (t->code == TY_FUNCTION || t->code == TY_BUILTIN_FN) && !t->proto && t->ref &&
         (t->ref->code == TY_FUNCTION || t->ref->code == TY_BUILTIN_FN))
    t = t->ref;
  return t;
}

}  // namespace

// Runs before the arguments are checked: the returned checker carries the cursor through
// checkArgument to finishCall. The function node may be replaced here, hence the reference.
CallChecker beginCall(Compiler& c, Node*& function) {
  function = requireValue(c, function);
  Type* t = function->type;
  if (t->code == TY_PTR && t->count == 0 && t->ref) t = t->ref;
  Type* fn = underlyingFunction(t);
  Proto* proto = nullptr;
  bool invalid = false;
  if (fn && fn->code == TY_FUNCTION) {
    proto = fn->proto;
  } else if (!isErrorType(c, fn)) {
    reportSyntaxError(c, "Invalid function call.");
    invalid = true;
  }
  return invalid ? ArgChecker{} : makeChecker(proto);
}

Node* finishCall(Compiler& c, const CallChecker& checker, Node* function, Node* args) {
  // A typed parameter left at the cursor lacks an argument; a remaining "..." entry has no type
  // and may stay unmatched.
  if (checker.checkEnd && checker.cursor && checker.cursor->type)
    reportSyntaxError(c, strFormat("Function requires more than %d arguments.", checker.count));

  Type* ft = function->type;
  Symbol* s = identSymbol(function);
  Node* callee = function;
  Type* result = nullptr;
  if (isErrorType(c, ft)) {
    result = tError(c);
  } else if (s && isFunctionKind(s->kind) && ft->code == TY_FUNCTION) {
    result = ft->ref;
  } else if (ft->code == TY_PTR && ft->count == 0 && ft->ref && ft->ref->code == TY_FUNCTION) {
    // The record of a function named as a value refers to the function's type, not to a return
    // type, so the result must come from the underlying record.
    Type* target = underlyingFunction(ft->ref);
    callee = makeUnary(c, ND_DEREF, function, target, false);
    result = target->ref;
  } else if (ft->code == TY_FUNCTION) {
    result = underlyingFunction(ft)->ref;
  } else {
    Type* inner = (ft->code == TY_PTR && ft->ref) ? ft->ref : ft;
    if (inner->code == TY_BUILTIN_FN) reportSyntaxError(c, "built-ins cannot be called via pointers.");
    else reportSecondaryError(c, "invalid function call.");
    // No call node is built on this path: the arguments are freed and must not be used afterwards.
    freeTree(c, args);
    return function;
  }
  if (!result) result = tLong(c);
  return makeBinary(c, ND_CALL, callee, args, result);
}

void declareImplicitFunction(Compiler& c, Name* name) {
  int setting = c.prag.undeclaredFunction;
  if (setting != 0)
    reportConfigurable(c, strFormat("using undeclared function %s", name->text), c.currentLine, setting);
  // The old-style kind makes makeChecker choose promotion, so any number of arguments passes. This
  // happens even when setting is 0, which silences only the report.
  Proto* proto = makeProto(c, PROTO_OLD_STYLE);
  proto->protoFlags |= PROTO_IMPLICIT;
  Type* fn = makeType(c, TY_FUNCTION, tLong(c), 0);
  fn->proto = proto;
  declareFunction(c, Declarator{name, fn, SC_NONE}, false);
}
