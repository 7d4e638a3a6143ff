// Helpers shared by the grammar's files (not part of its interface).
#pragma once
#include "core/compiler.h"
#include "lexer/lexer.h"

// expectToken with its common case in line: the expected token is there (and
// so it is not the end of input) and the next one is read.
[[gnu::always_inline]] inline void expect(Compiler& c, int code) {
  if (c.lex.tokenCode == code) [[likely]]
    nextToken(c);
  else
    expectToken(c, code);
}
