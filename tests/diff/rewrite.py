#!/usr/bin/env python3
"""Rewrites a random program into the part of C where the dialect and C
agree (see csmith.h beside this file):

- a cast to a char or short type (int8_t, uint8_t, int16_t, uint16_t, the
  plain names, or a typedef of them) masks the value into the type's range
  first, and sign-extends it for the signed ones: the dialect retypes a cast
  value without truncating it;
- ~operand becomes (-1 ^ operand): the dialect keeps ~ of an unsigned char
  or short narrow.

The rewrites are written out in place, not as macros: the dialect's
preprocessor does not expand a macro inside an argument of the same macro.
Comments are dropped; preprocessor lines are kept as they are.

    rewrite.py < program.c > program.zc
    rewrite.py --check < program.c     status 1 when the program uses the
                                       value of an assignment or of a
                                       prefix ++ or -- (the dialect does not
                                       narrow it to a char or short object);
                                       for programs made by a reducer
"""
import re
import sys

# The kinds of narrow types: the mask, and whether the value is signed.
KINDS = {'s8': (0xFF, True), 'u8': (0xFF, False), 's16': (0xFFFF, True), 'u16': (0xFFFF, False)}
NARROW_NAMES = {'int8_t': 's8', 'uint8_t': 'u8', 'int16_t': 's16', 'uint16_t': 'u16'}
TYPE_WORDS = {'int8_t', 'uint8_t', 'int16_t', 'uint16_t', 'int32_t', 'uint32_t', 'int64_t', 'uint64_t',
              'char', 'short', 'int', 'long', 'unsigned', 'signed', 'void', 'const', 'volatile', 'struct',
              'union', 'float', 'double'}
ASSIGN_OPS = {'=', '+=', '-=', '*=', '/=', '%=', '&=', '|=', '^=', '<<=', '>>='}

TOKEN = re.compile(r'''
    (?P<ws>\s+)
  | (?P<num>0[xX][0-9a-fA-F]+[uUlL]*|\d+\.?\d*(?:[eE][-+]?\d+)?[uUlLfF]*)
  | (?P<id>[A-Za-z_]\w*)
  | (?P<str>"(?:\\.|[^"\\])*")
  | (?P<chr>'(?:\\.|[^'\\])*')
  | (?P<op>->|\+\+|--|<<=|>>=|<<|>>|<=|>=|==|!=|&&|\|\||[-+*/%&|^]=|\.\.\.|[-+*/%&|^~!<>=?:;,.()\[\]{}])
''', re.X)


def tokenize(text):
    out = []
    pos = 0
    while pos < len(text):
        m = TOKEN.match(text, pos)
        if not m:
            raise ValueError('cannot read %r' % text[pos:pos + 20])
        if m.lastgroup != 'ws':
            out.append(m.group())
        pos = m.end()
    return out


class Program:
    def __init__(self, toks, narrow, types):
        self.toks = toks
        self.narrow = narrow  # typedef name -> kind
        self.types = types    # every word that names a type

    def matching(self, i):
        """Index after the bracket group that starts at toks[i]."""
        pairs = {'(': ')', '[': ']', '{': '}'}
        depth = 0
        for j in range(i, len(self.toks)):
            if self.toks[j] in pairs:
                depth += 1
            elif self.toks[j] in pairs.values():
                depth -= 1
                if depth == 0:
                    return j + 1
        raise ValueError('unbalanced brackets')

    def cast_end(self, i):
        """When toks[i] opens a cast, the index after its ')', else None."""
        t = self.toks
        if t[i] != '(' or i + 1 >= len(t) or t[i + 1] not in self.types:
            return None
        j = self.matching(i)
        inner = t[i + 1:j - 1]
        if inner and all(w in self.types or w == '*' or re.fullmatch(r'S\d+|U\d+', w) for w in inner):
            return j
        return None

    def narrow_kind(self, inner):
        """The kind of a cast's type words, or None when it is not narrow."""
        words = [w for w in inner if w not in ('const', 'volatile')]
        if '*' in words:
            return None
        if len(words) == 1 and words[0] in self.narrow:
            return self.narrow[words[0]]
        unsigned = 'unsigned' in words
        base = [w for w in words if w not in ('unsigned', 'signed', 'int')]
        if base == ['char']:
            return 'u8' if unsigned else 's8'
        if base == ['short']:
            return 'u16' if unsigned else 's16'
        return None

    def unary_end(self, i):
        """Index after the unary expression (a cast's or ~'s operand) at toks[i]."""
        t = self.toks
        if t[i] in ('-', '+', '!', '~', '*', '&', '++', '--'):
            return self.unary_end(i + 1)
        if t[i] == 'sizeof':
            c = self.cast_end(i + 1) if t[i + 1] == '(' else None
            return c if c is not None else self.unary_end(i + 1)
        if t[i] == '(':
            c = self.cast_end(i)
            if c is not None:
                return self.unary_end(c)
            j = self.matching(i)
        else:
            j = i + 1
        while j < len(t):
            if t[j] in ('(', '['):
                j = self.matching(j)
            elif t[j] in ('.', '->'):
                j += 2
            elif t[j] in ('++', '--'):
                j += 1
            else:
                break
        return j

    def rewrite(self, i, end):
        out = []
        t = self.toks
        while i < end:
            c = self.cast_end(i) if t[i] == '(' else None
            kind = self.narrow_kind(t[i + 1:c - 1]) if c is not None else None
            if kind:
                e = self.unary_end(c)
                mask, signed = KINDS[kind]
                cast = t[i:c]
                inner = self.rewrite(c, e)
                if signed:
                    sign = '0x%X' % ((mask + 1) >> 1)
                    out += ['('] + cast + ['(', '(', '(', 'long', ')', '(', '('] + inner + \
                           [')', '&', '0x%X' % mask, ')', '^', sign, ')', '-', sign, ')', ')']
                else:
                    out += ['('] + cast + ['(', '('] + inner + [')', '&', '0x%X' % mask, ')', ')']
                i = e
            elif t[i] == '~':
                e = self.unary_end(i + 1)
                out += ['(', '-1', '^', '('] + self.rewrite(i + 1, e) + [')', ')']
                i = e
            else:
                out.append(t[i])
                i += 1
        return out

    def uses_assignment_values(self):
        """Whether an assignment's or a prefix ++/--'s value is used: an
        assignment below a parenthesis (other than a for header's own
        parts) or after another in one statement, or a ++/-- before an
        operand anywhere but at the start of a statement."""
        t = self.toks
        depth = []  # per open bracket: True for a for header
        assigned = False
        for i, w in enumerate(t):
            if w in ('(', '['):
                depth.append(w == '(' and i > 0 and t[i - 1] == 'for')
            elif w in (')', ']'):
                if depth:
                    depth.pop()
            elif w in (';', '{', '}', ':'):
                assigned = False
            elif w in ASSIGN_OPS:
                top = not depth or (len(depth) == 1 and depth[0])
                if not top or assigned:
                    return True
                assigned = True
            elif w in ('++', '--'):
                prefix = i + 1 < len(t) and re.match(r'[A-Za-z_(*]', t[i + 1]) and \
                    (i == 0 or not re.match(r'[\w)\]]', t[i - 1]))
                start = i == 0 or (t[i - 1] in (';', '{', '}', ')') and not depth)
                if prefix and not start:
                    return True
            elif w == ',' and not depth:
                assigned = False  # the next declarator or operand of a comma
        return False


def strip_comments(text):
    return re.sub(r'/\*.*?\*/|//[^\n]*', lambda m: '\n' * m.group().count('\n'), text, flags=re.S)


def chunks(text):
    """The text as (True, directive line) and (False, code) pieces."""
    code = []
    for line in text.split('\n'):
        if line.lstrip().startswith('#'):
            if code:
                yield False, '\n'.join(code)
                code = []
            yield True, line
        else:
            code.append(line)
    if code:
        yield False, '\n'.join(code)


def narrow_typedefs(text):
    """typedef name -> kind, for the typedefs of char and short types."""
    out = dict(NARROW_NAMES)
    for m in re.finditer(r'\btypedef\s+((?:\w+\s+)*?\w+)\s+(\w+)\s*;', text):
        words = m.group(1).split()
        p = Program([], out, TYPE_WORDS)
        kind = p.narrow_kind(words)
        if kind:
            out[m.group(2)] = kind
    return out


def layout(toks):
    """Tokens back to text: a line per statement."""
    lines, cur, depth = [], [], 0
    for w in toks:
        cur.append(w)
        if w == '(':
            depth += 1
        elif w == ')':
            depth -= 1
        if (w in (';', '{', '}') and depth == 0):
            lines.append(' '.join(cur))
            cur = []
    if cur:
        lines.append(' '.join(cur))
    return '\n'.join(lines)


def main():
    check = sys.argv[1:] == ['--check']
    text = strip_comments(sys.stdin.read())
    narrow = narrow_typedefs(text)
    types = TYPE_WORDS | set(re.findall(r'\btypedef\s+[^;]*?(\w+)\s*;', text))
    out = []
    try:
        for directive, piece in chunks(text):
            if directive:
                out.append(piece)
                continue
            p = Program(tokenize(piece), narrow, types)
            if check:
                if p.uses_assignment_values():
                    return 1
                continue
            out.append(layout(p.rewrite(0, len(p.toks))))
    except (ValueError, IndexError, RecursionError) as e:
        print('rewrite.py: %s' % e, file=sys.stderr)
        return 2
    if not check:
        print('\n'.join(out))
    return 0


if __name__ == '__main__':
    sys.exit(main())
