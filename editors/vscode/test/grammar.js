// Tokenizes test/sample.zc with the extension's grammar (the editor's own
// TextMate engine and regular expressions) and checks the scope of each
// token the table names.
'use strict';

const fs = require('fs');
const path = require('path');
const oniguruma = require('vscode-oniguruma');
const textmate = require('vscode-textmate');

const root = path.join(__dirname, '..');
const grammarFile = path.join(root, 'syntaxes', 'zel.tmLanguage.json');

// [text of the line (its start), token text (blanks around it aside),
// one of its scopes (a prefix of it)]; a scope of null says the token has
// no scope but the file's own.
const expected = [
  ['/* A sample', '/*', 'punctuation.definition.comment.zel'],
  ["/* A sample", "A sample for the grammar's test: each construct of the dialect once.", 'comment.block.zel'],
  ['   The comment goes on', 'The comment goes on over this line.', 'comment.block.zel'],
  ['#include <stdio.h>', 'include', 'keyword.control.directive.include.zel'],
  ['#include <stdio.h>', '<stdio.h>', 'string.quoted.other.lt-gt.include.zel'],
  ['#  include "shapes.h"', '"shapes.h"', 'string.quoted.double.include.zel'],
  ['#define AREA', 'AREA', 'entity.name.function.preprocessor.zel'],
  ['#define AREA', 'w, h', 'variable.parameter.preprocessor.zel'],
  ['#define AREA', '*', 'keyword.operator.arithmetic.zel'],
  // A macro's body continued with a backslash goes on in the next line.
  ['    ((x) + (x))', '+', 'meta.preprocessor.macro.zel'],
  ['#if defined', 'if', 'keyword.control.directive.zel'],
  ['#if defined', 'defined', 'keyword.control.directive.conditional.defined.zel'],
  ['#if defined', '2', 'constant.numeric.decimal.zel'],
  ['#pragma zelWarningsOff', 'pragma', 'keyword.control.directive.pragma.zel'],
  ['#pragma zelWarningsOff', 'zelWarningsOff', 'entity.other.attribute-name.pragma.zel'],
  ['#pragma incompatiblePointers', 'incompatiblePointers', 'entity.other.attribute-name.pragma.zel'],
  ['#pragma incompatiblePointers', 'off', 'constant.language.pragma.zel'],
  ['#pragma longAlign', '4', 'constant.numeric.decimal.zel'],
  ['#endif', 'endif', 'keyword.control.directive.zel'],
  ['// a line comment', 'a line comment with "quotes" in it', 'comment.line.double-slash.zel'],
  ['static far long', 'static', 'storage.modifier.zel'],
  ['static far long', 'far', 'storage.modifier.zel'],
  ['static far long', 'long', 'storage.type.zel'],
  ['static far long', '0x1fUL', 'constant.numeric.hex.zel'],
  ['static far long', '017', 'constant.numeric.octal.zel'],
  ['static far long', '42L', 'constant.numeric.decimal.zel'],
  ['typedef struct Point', 'typedef', 'storage.modifier.zel'],
  ['typedef struct Point', 'struct', 'storage.type.struct.zel'],
  ['typedef struct Point', 'Point', 'entity.name.type.struct.zel'],
  ['unsigned short', 'unsigned', 'storage.type.zel'],
  ['double ratios', '1.5', 'constant.numeric.float.zel'],
  ['double ratios', '.5e-3', 'constant.numeric.float.zel'],
  ['long bad', '019', 'invalid.illegal.numeric.zel'],
  ['long bad', '1.5L', 'invalid.illegal.numeric.zel'],
  ['long bad', '0x1g', 'invalid.illegal.numeric.zel'],
  ['cmdName char', 'cmdName', 'storage.modifier.zel'],
  ['cmdName char', '"', 'punctuation.definition.string.begin.zel'],
  ['cmdName char', 'tab', 'string.quoted.double.zel'],
  ['cmdName char', '\\t', 'constant.character.escape.zel'],
  ['cmdName char', '\\x41', 'constant.character.escape.zel'],
  ['cmdName char', '\\101', 'constant.character.escape.zel'],
  ['cmdName char', '\\9', 'constant.character.escape.zel'],
  ['cmdName char', '\\"', 'constant.character.escape.zel'],
  ['cmdName char', 'end', 'string.quoted.double.zel'],
  ["char quote", "\\'", 'constant.character.escape.zel'],
  ['nativeCode long', 'nativeCode', 'storage.modifier.zel'],
  ['nativeCode long', 'callHost', 'entity.name.function.zel'],
  ['long area', 'area', 'entity.name.function.zel'],
  ['    n = sizeof', 'sizeof', 'keyword.operator.sizeof.zel'],
  ['    n = sizeof', 'comma', 'keyword.operator.comma.zel'],
  ['    n = sizeof', '+=', 'keyword.operator.assignment.compound.zel'],
  ['    n = sizeof', '->', 'keyword.operator.member.zel'],
  ['    if (n >= 10', 'if', 'keyword.control.zel'],
  ['    if (n >= 10', '>=', 'keyword.operator.comparison.zel'],
  ['    if (n >= 10', '&&', 'keyword.operator.logical.zel'],
  ['    if (n >= 10', '<<', 'keyword.operator.bitwise.zel'],
  ['    if (n >= 10', 'return', 'keyword.control.zel'],
  // const is no keyword of the dialect, and structgen's statement words are
  // words only where a declaration would start.
  ['    const_value', 'const_value', null],
  ['    return publishStructures', 'publishStructures', 'entity.name.function.zel'],
  ['publishStructures(Point)', 'publishStructures', 'keyword.other.structgen.zel'],
  // A string continued with a backslash goes on in the next line.
  ['two";', 'two', 'string.quoted.double.zel'],
];

async function main() {
  const wasm = fs.readFileSync(path.join(path.dirname(require.resolve('vscode-oniguruma')), 'onig.wasm'));
  await oniguruma.loadWASM(wasm.buffer.slice(wasm.byteOffset, wasm.byteOffset + wasm.byteLength));
  const registry = new textmate.Registry({
    onigLib: Promise.resolve({
      createOnigScanner: (patterns) => new oniguruma.OnigScanner(patterns),
      createOnigString: (s) => new oniguruma.OnigString(s),
    }),
    loadGrammar: async (scope) =>
      scope === 'source.zel' ? textmate.parseRawGrammar(fs.readFileSync(grammarFile, 'utf8'), grammarFile) : null,
  });
  const grammar = await registry.loadGrammar('source.zel');

  // Every line's tokens, as [text, scopes].
  const lines = fs.readFileSync(path.join(__dirname, 'sample.zc'), 'utf8').split('\n');
  let state = textmate.INITIAL;
  const tokenized = lines.map((line) => {
    const r = grammar.tokenizeLine(line, state);
    state = r.ruleStack;
    return r.tokens.map((t) => [line.slice(t.startIndex, t.endIndex), t.scopes]);
  });

  let failures = 0;
  for (const [start, text, scope] of expected) {
    const i = lines.findIndex((l) => l.startsWith(start));
    const token = i < 0 ? undefined : tokenized[i].find((t) => t[0].trim() === text);
    const got = token ? token[1].slice(1).join(' ') : undefined;
    const ok = token && (scope === null ? token[1].length === 1 : token[1].some((s) => s.startsWith(scope)));
    if (!ok) {
      failures++;
      const shown = i < 0 ? '(no such line)' : JSON.stringify(tokenized[i].map((t) => [t[0], t[1].slice(1).join(' ')]));
      console.log(`line "${start}": token "${text}" is ${token ? got : 'missing'}, expected ${scope}\n  ${shown}`);
    }
  }
  if (failures) {
    console.log(`${failures} of ${expected.length} tokens have the wrong scope`);
    process.exit(1);
  }
  console.log(`grammar: ${expected.length} tokens checked`);
}

main().catch((e) => {
  console.error(e);
  process.exit(1);
});
