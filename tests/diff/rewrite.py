#!/usr/bin/env python3
"""Rewrites a Csmith program into the part of C where the dialect and C agree
(see csmith.h beside this file):

- a cast to int8_t, uint8_t, int16_t or uint16_t masks the value into the
  type's range first (and sign-extends it for the signed ones): the dialect
  retypes a cast value without truncating it;
- ~operand becomes (-1 ^ operand): the dialect keeps ~ of an unsigned char
  or short narrow.

The rewrites are written out in place, not as macros: the dialect's
preprocessor does not expand a macro inside an argument of the same macro.

Comments are dropped; preprocessor lines are kept as they are.

    rewrite.py < program.c > program.zc
"""
import re
import sys

# The tokens that wrap a cast operand x: before and after.
NARROW = {
    'int8_t': ('( ( int8_t ) ( ( ( long ) ( (', ') & 0xFF ) ^ 0x80 ) - 0x80 ) )'),
    'int16_t': ('( ( int16_t ) ( ( ( long ) ( (', ') & 0xFFFF ) ^ 0x8000 ) - 0x8000 ) )'),
    'uint8_t': ('( ( uint8_t ) ( (', ') & 0xFF ) )'),
    'uint16_t': ('( ( uint16_t ) ( (', ') & 0xFFFF ) )'),
}
TYPE_WORDS = {'int8_t', 'uint8_t', 'int16_t', 'uint16_t', 'int32_t', 'uint32_t', 'int64_t', 'uint64_t',
              'char', 'short', 'int', 'long', 'unsigned', 'signed', 'void', 'const', 'volatile', 'struct',
              'union', 'float', 'double'}

TOKEN = re.compile(r'''
    (?P<ws>\s+)
  | (?P<num>0[xX][0-9a-fA-F]+[uUlL]*|\d+\.?\d*(?:[eE][-+]?\d+)?[uUlLfF]*)
  | (?P<id>[A-Za-z_]\w*)
  | (?P<str>"(?:\\.|[^"\\])*")
  | (?P<chr>'(?:\\.|[^'\\])*')
  | (?P<op>->|\+\+|--|<<=|>>=|<<|>>|<=|>=|==|!=|&&|\|\||[-+*/%&|^]=|[-+*/%&|^~!<>=?:;,.()\[\]{}])
''', re.X)


def tokenize(line):
    out = []
    pos = 0
    while pos < len(line):
        m = TOKEN.match(line, pos)
        if not m:
            raise ValueError('cannot read %r' % line[pos:pos + 20])
        if m.lastgroup != 'ws':
            out.append(m.group())
        pos = m.end()
    return out


def matching(toks, i):
    """Index after the bracket group that starts at toks[i]."""
    pairs = {'(': ')', '[': ']', '{': '}'}
    depth = 0
    for j in range(i, len(toks)):
        if toks[j] in pairs:
            depth += 1
        elif toks[j] in pairs.values():
            depth -= 1
            if depth == 0:
                return j + 1
    raise ValueError('unbalanced brackets')


def is_type_name(toks, i, j):
    """toks[i:j] names a type (the inside of a cast)."""
    return j > i and all(t in TYPE_WORDS or t == '*' or re.fullmatch(r'S\d+|U\d+', t) for t in toks[i:j])


def cast_end(toks, i):
    """When toks[i] opens a cast, the index after its ')', else None."""
    if toks[i] != '(' or i + 1 >= len(toks) or toks[i + 1] not in TYPE_WORDS:
        return None
    j = matching(toks, i)
    return j if is_type_name(toks, i + 1, j - 1) else None


def unary_end(toks, i):
    """Index after the unary expression (a cast's or ~'s operand) at toks[i]."""
    t = toks[i]
    if t in ('-', '+', '!', '~', '*', '&', '++', '--'):
        return unary_end(toks, i + 1)
    if t == 'sizeof':
        if toks[i + 1] == '(' and cast_end(toks, i + 1):
            return cast_end(toks, i + 1)
        return unary_end(toks, i + 1)
    if t == '(':
        c = cast_end(toks, i)
        if c is not None:
            return unary_end(toks, c)
        j = matching(toks, i)
    else:
        j = i + 1
    while j < len(toks):
        if toks[j] in ('(', '['):
            j = matching(toks, j)
        elif toks[j] in ('.', '->'):
            j += 2
        elif toks[j] in ('++', '--'):
            j += 1
        else:
            break
    return j


def rewrite(toks):
    out = []
    i = 0
    while i < len(toks):
        t = toks[i]
        c = cast_end(toks, i) if t == '(' else None
        if c is not None and c - i == 3 and toks[i + 1] in NARROW:
            e = unary_end(toks, c)
            before, after = NARROW[toks[i + 1]]
            out += before.split() + rewrite(toks[c:e]) + after.split()
            i = e
        elif t == '~':
            e = unary_end(toks, i + 1)
            out += ['(', '-1', '^', '('] + rewrite(toks[i + 1:e]) + [')', ')']
            i = e
        else:
            out.append(t)
            i += 1
    return out


def strip_comments(text):
    return re.sub(r'/\*.*?\*/|//[^\n]*', lambda m: '\n' * m.group().count('\n'), text, flags=re.S)


def main():
    text = strip_comments(sys.stdin.read())
    for line in text.split('\n'):
        if line.lstrip().startswith('#'):
            print(line)
        elif line.strip():
            indent = line[:len(line) - len(line.lstrip())]
            print(indent + ' '.join(rewrite(tokenize(line))))


if __name__ == '__main__':
    main()
