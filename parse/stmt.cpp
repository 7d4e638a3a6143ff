// Statements and blocks, compiled as they are parsed: each statement's
// expressions become trees that are emitted at once, its control flow goes
// through the labels and switch machinery of codegen/flow.cpp.
#include "codegen/codegen.h"
#include "codegen/emitbuf.h"
#include "isa/opcodes.h"
#include "core/compiler.h"
#include "core/diag.h"
#include "expr/expr.h"
#include "lexer/lexer.h"
#include "lexer/tokens.h"
#include "objfile/debug.h"
#include "parse/internal.h"
#include "parse/parser.h"
#include "types/symbols.h"
#include "types/types.h"

namespace {

// The statement kinds below are compiled out of line: inlined, their code
// makes compileStatement, entered for every statement and most often for an
// expression, save and restore every register it could use.
[[gnu::noinline]] void compileReturn(Compiler& c) {
  // Taken before the next token is read, so the warning names the line of `return` even when the
  // `;` stands on a later one.
  int line = c.lex.tokenLine;
  nextToken(c);
  Type* rt = functionReturnType(c);
  if (rt->code == TY_VOID) {
    expect(c, TK_SEMI);
    putOp(c, OP_RET);
    return;
  }
  Node* value;
  if (c.lex.tokenCode == TK_SEMI) {
    reportConfigurable(c, "Return statement does not specify a value.", line, c.prag.noReturnStatement);
    // The zero stands in for the missing value, so the conversion and the return below work as for
    // a written one.
    value = makeConstant(c, 0, c.types.typeLong);
  } else {
    value = parseExpression(c);
  }
  value = convert(c, value, rt, false);
  emitValue(c, value);
  putOp(c, returnOpFor(rt));
  expect(c, TK_SEMI);
}

Node* parseParenthesized(Compiler& c) {
  expect(c, TK_LPAREN);
  Node* e = parseExpression(c);
  expect(c, TK_RPAREN);
  return e;
}

[[gnu::noinline]] void compileIf(Compiler& c) {
  nextToken(c);
  Node* cond = parseParenthesized(c);
  // When the condition is false, control goes to elsePart. A dangling `else` binds to the
  // innermost `if`, whose own call sees the token first.
  Label elsePart = newLabel(c);
  emitCondition(c, cond, -1, elsePart);
  compileStatement(c);
  if (c.lex.tokenCode == TK_ELSE) {
    Label end = newLabel(c);
    // Must come before elsePart is defined: the first branch then jumps over the `else` statement,
    // while a false condition lands just behind this jump.
    jumpTo(c, end);
    defineLabel(c, elsePart);
    nextToken(c);
    compileStatement(c);
    defineLabel(c, end);
  } else {
    defineLabel(c, elsePart);
  }
}

// Code is laid out as init, top, test, body, continue label, step, jump to top, break label. An
// empty test emits nothing, so `for (;;)` ends only by a jump out of it.
[[gnu::noinline]] void compileFor(Compiler& c) {
  nextToken(c);
  expect(c, TK_LPAREN);
  if (c.lex.tokenCode != TK_SEMI) emitEffect(c, parseExpression(c));
  expect(c, TK_SEMI);
  Label top = newLabel(c);
  defineLabel(c, top);
  // Pushed before the test is compiled, because the test's exit already goes to this loop's break
  // label.
  pushBreak(c);
  pushContinue(c);
  if (c.lex.tokenCode != TK_SEMI) emitCondition(c, parseExpression(c), -1, c.cg.breakLabel);
  expect(c, TK_SEMI);
  // The step is written before the body but runs after it: keep its tree.
  Node* step = c.lex.tokenCode != TK_RPAREN ? parseExpression(c) : nullptr;
  expect(c, TK_RPAREN);
  compileStatement(c);
  // Placed ahead of the step, so that `continue` still runs it.
  defineLabel(c, c.cg.continueLabel);
  emitEffect(c, step);
  jumpTo(c, top);
  // Both labels must be defined before the pops, which give the enclosing statement its labels
  // back.
  defineLabel(c, c.cg.breakLabel);
  popBreak(c);
  popContinue(c);
}

[[gnu::noinline]] void compileDo(Compiler& c) {
  nextToken(c);
  Label top = newLabel(c);
  defineLabel(c, top);
  pushContinue(c);
  pushBreak(c);
  compileStatement(c);
  expect(c, TK_WHILE);
  expect(c, TK_LPAREN);
  // `continue` in a do loop goes to the test, not back to the top of the body.
  defineLabel(c, c.cg.continueLabel);
  // With +1 the jump is taken when the condition holds; the other loops pass -1 to leave when it
  // fails.
  emitCondition(c, parseExpression(c), +1, top);
  defineLabel(c, c.cg.breakLabel);
  popBreak(c);
  popContinue(c);
  expect(c, TK_RPAREN);
  expect(c, TK_SEMI);
}

[[gnu::noinline]] void compileWhile(Compiler& c) {
  nextToken(c);
  pushContinue(c);
  defineLabel(c, c.cg.continueLabel);  // continue goes to the test
  pushBreak(c);
  emitCondition(c, parseParenthesized(c), -1, c.cg.breakLabel);
  compileStatement(c);
  jumpTo(c, c.cg.continueLabel);
  defineLabel(c, c.cg.breakLabel);
  popBreak(c);
  popContinue(c);
}

// Only a break label is pushed, so a `continue` inside the switch still reaches the enclosing
// loop.
[[gnu::noinline]] void compileSwitch(Compiler& c) {
  nextToken(c);
  Node* e = convert(c, parseParenthesized(c), c.types.typeLong, false);
  emitValue(c, e);
  beginSwitch(c);
  pushBreak(c);
  compileStatement(c);
  endSwitch(c);
  // Defined after endSwitch, so `break` lands behind anything that call emits.
  defineLabel(c, c.cg.breakLabel);
  popBreak(c);
}

[[gnu::noinline]] void compileCaseLabel(Compiler& c) {
  nextToken(c);
  // The label is folded to a 32-bit integer while parsing: `case 2 + 3:` adds the case 5.
  addCase(c, integerConstant(c, promote(c, parseExpression(c))));
  expect(c, TK_COLON);
}

[[gnu::always_inline]] inline void compileExpressionStatement(Compiler& c) {
  Node* e = parseExpression(c);
  bool placeholder = e && e->op == ND_ERROR;
  emitEffect(c, e);
  // After an error tree the rest of the statement is dropped, up to its `;` or the end of input,
  // so that its leftovers are not compiled as further statements.
  if (placeholder)
    while (c.lex.tokenCode != TK_SEMI && c.lex.tokenCode != TK_EOF) nextToken(c);
  expect(c, TK_SEMI);
}

}  // namespace

// The closing `}` is still the current token when endFunction runs; stepping past it is left to
// the caller.
void compileFunctionBody(Compiler& c, DebugScope* debugScope) {
  emitLineInfo(c, true);
  compileBlock(c, debugScope);
  endFunction(c);
}

// A nested block opens and closes a debug scope of its own, held in this frame; a function body
// uses the caller's and leaves it open.
void compileBlock(Compiler& c, DebugScope* debugScope) {
  BlockMark mark = openBlock(c);
  DebugScope nested;
  DebugScope* scope = debugScope;
  if (!scope) {
    openScope(c, nested, nullptr);
    scope = &nested;
  }
  expect(c, TK_LBRACE);
  parseBlockDeclarations(c);
  // A function body registers everything on the stacks: the parameters too.
  if (debugScope) registerBlockSymbols(c, 0, 0);
  else registerBlockSymbols(c, mark.localTop, mark.staticTop);
  markScopeSymbols(c, *scope);
  // The floor for the pops below: going under it would drop the block's declared variables.
  int afterDeclarations = c.syms.localTop;
  while (c.lex.tokenCode != TK_RBRACE) {
    // Without this test a missing `}` would keep the loop running at the end of input.
    if (c.lex.tokenCode == TK_EOF) fatalError(c, "unexpected end of file");
    compileStatement(c);
    // Temporaries live for one statement.
    if (c.syms.localTop != afterDeclarations) popLocals(c, afterDeclarations);
  }
  noteLine(c, c.lex.tokenLine);
  closeBlock(c, mark);
  if (!debugScope) closeScope(c, nested);
}

void compileStatement(Compiler& c) {
  CodeGen& g = c.cg;
  struct DepthGuard {
    int& depth;
    ~DepthGuard() { --depth; }
  } guard{++g.statementDepth};
  if (g.statementDepth > kMaxStatementDepth)
    fatalError(c, "Exceeded maximum nesting of blocks and statements.");
  // Labels go round this loop instead of recursing, so `case 1: case 2: x();` counts as one
  // nesting level however many labels precede the statement.
  for (;;) {
    if (g.pos - g.start > g.limit) fatalError(c, "Code buffer overflow");
    int tok = c.lex.tokenCode;
    // An identifier may turn out to be a label, so its announcement waits until the token after it
    // is known.
    if (tok != TK_CASE && tok != TK_DEFAULT && tok != TK_SEMI && tok != TK_IDENT)
      announceStatement(c, c.lex.tokenLine);
    c.diag.unitErrorLevel = 0;
    switch (tok) {
      case TK_GOTO: {
        nextToken(c);
        if (c.lex.tokenCode != TK_IDENT) {
          reportError(c, "bad label");
          // The offending token is not consumed: after `goto 5;` the `5;` is compiled as the next
          // statement.
          return;
        }
        jumpTo(c, namedLabel(c, c.lex.tokenName));
        nextToken(c);
        continue;  // the `;` is compiled as an empty statement
      }
      case TK_SEMI:
        nextToken(c);
        return;
      case TK_RETURN:
        compileReturn(c);
        return;
      case TK_BREAK:
      case TK_CONTINUE:
        nextToken(c);
        jumpTo(c, tok == TK_BREAK ? g.breakLabel : g.continueLabel);
        expect(c, TK_SEMI);
        return;
      case TK_IF: compileIf(c); return;
      case TK_FOR: compileFor(c); return;
      case TK_DO: compileDo(c); return;
      case TK_WHILE: compileWhile(c); return;
      case TK_SWITCH: compileSwitch(c); return;
      case TK_CASE:
        compileCaseLabel(c);
        continue;
      case TK_DEFAULT:
        nextToken(c);
        expect(c, TK_COLON);
        addDefault(c);
        continue;
      case TK_LBRACE:
        compileBlock(c, nullptr);
        // compileBlock stops at the `}`, which a nested block must consume here.
        nextToken(c);
        return;
      case TK_IDENT: {
        Name* name = c.lex.tokenName;
        // Reading ahead may move the lexer to another line; the statement is announced with the
        // line of its first token.
        int line = c.lex.tokenLine;
        nextToken(c);
        if (c.lex.tokenCode == TK_COLON) {
          defineNamedLabel(c, name);
          nextToken(c);
          continue;
        }
        // Not a label: the name becomes the current token again, so the expression is parsed from
        // its start.
        ungetToken(c, TK_IDENT, name);
        announceStatement(c, line);
        compileExpressionStatement(c);
        return;
      }
      default:
        compileExpressionStatement(c);
        return;
    }
  }
}
