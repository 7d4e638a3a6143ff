#!/usr/bin/env python3
"""Random program generator for differential testing: zelcc + zelrun against
the host C compiler (see compare.sh beside it).

    gen.py SEED [v2|v3] > program.zc

The programs stay in the part of the language where this dialect and C agree:
- no narrowing casts inside expressions (a cast between integer widths only
  retypes the value here), masks instead;
- the value of an assignment or pre-increment is used only for long-width
  objects (it is not narrowed to the object's width first);
- ~ only on long-width operands; shift counts are signed longs in 0..31;
- divisors are never 0 nor -1; unsigned division with the unsignedDivide
  pragma enabled;
- side effects inside an expression only on dedicated counters, each used
  once per expression; a pointer walked with ++ is not read elsewhere in
  the same statement;
- no comparison of two floating constants (not folded), no comma whose left
  operand is a unary operation (reported as unused).
v2 adds initialized data, static locals, function pointers, arrays of
structures, a union, strings and pointer differences; v3 adds doubles, frames
and members beyond the short offsets, old-style definitions, pointer walks,
forward gotos, structure copies, two-dimensional arrays, boundary constants
and dense switches.
"""
import random
import sys

INT_TYPES = ['char', 'unsigned char', 'short', 'unsigned short', 'long', 'unsigned long']
WIDE = ('long', 'unsigned long')


class Var:
    def __init__(self, name, ty, kind='scalar', lv=True):
        self.name = name
        self.ty = ty
        self.kind = kind
        self.lv = lv


class Gen:
    def __init__(self, seed, opts):
        self.r = random.Random(seed)
        self.opts = opts
        self.out = []
        self.funcs = []  # (name, rettype, [paramtypes], pure)
        self.counters = []
        self.ind = 1
        self.depth_limit = 4
        self.pure = False
        self.labels = 0

    def ch(self, seq):
        return self.r.choice(seq)

    def chance(self, p):
        return self.r.random() < p

    def emit(self, s):
        self.out.append('    ' * self.ind + s)

    # ---- constants
    def const(self):
        if self.opts.get('v3') and self.chance(0.2):
            return self.ch(['126', '127', '128', '129', '(-126)', '(-127)', '(-128)', '(-129)', '255', '256',
                            '32767', '32768', '(-32768)', '(-32769)', '65535', '65536', '0x7FFFFFFF',
                            '0x80000000U', '0xFFFFFFFFU', '0x7FFFU', '0x8000', '0xFFFF', '(-1)', '(-2)'])
        r = self.r.random()
        if r < 0.4:
            return str(self.r.randint(0, 20))
        if r < 0.6:
            return str(self.r.randint(0, 300))
        if r < 0.75:
            return str(self.r.randint(0, 2147483647))
        if r < 0.9:
            return '0x%XU' % self.r.randint(0, 0xFFFFFFFF)
        return "'%s'" % self.ch('abcxyzAZ09')

    def cexpr(self, depth):
        """A constant expression (folded by the compiler)."""
        if depth <= 0 or self.chance(0.25):
            return self.const()
        r = self.r.random()
        a = self.cexpr(depth - 1)
        b = self.cexpr(depth - 1)
        if r < 0.5:
            op = self.ch(['+', '-', '*', '&', '|', '^', '<', '>', '<=', '>=', '==', '!=', '&&', '||'])
            return '(%s %s %s)' % (a, op, b)
        if r < 0.65:
            return '(%s %s ((%s & 4095) + 1))' % (a, self.ch(['/', '%']), b)
        if r < 0.8:
            return '(%s %s %d)' % (a, self.ch(['<<', '>>']), self.r.randint(0, 31))
        if r < 0.9:
            return '(%s%s)' % (self.ch(['-', '~', '!']), a)
        return '(%s & %s)' % (a, self.ch(['0xFF', '0xFFFF', '0x7FFF']))

    # ---- lvalues / leaves
    def scalar_lvalues(self, scope):
        """Return list of (text, type, isbitfield) lvalues readable in scope."""
        res = []
        for v in scope:
            if v.kind == 'scalar':
                res.append((v.name, v.ty, False))
        return res

    def leaf(self, scope, allow_side=False):
        cust = [v for v in scope if v.kind == 'custom']
        if cust and self.chance(0.15):
            return self.ch(cust).read(self, scope)
        r = self.r.random()
        if r < 0.15:
            return self.const(), 'long'
        if r < 0.55:
            v = self.ch([v for v in scope if v.kind == 'scalar'])
            return v.name, v.ty
        if r < 0.7:
            a = self.ch([v for v in scope if v.kind == 'array'])
            return '%s[%s]' % (a.name, self.index(scope, a.size)), a.ty
        if r < 0.85:
            return self.member(scope)
        if r < 0.93:
            p = self.ch([v for v in scope if v.kind == 'ptr'])
            if self.chance(0.5):
                return '*%s' % p.name, p.ty
            return '%s[%s]' % (p.name, self.index(scope, 8)), p.ty
        return self.member(scope)

    def index(self, scope, size):
        e, t = self.expr(scope, 1)
        return '(%s) & %d' % (e, size - 1)

    def member(self, scope):
        s = self.ch([v for v in scope if v.kind == 'struct'])
        m, mt = self.ch(STRUCT_MEMBERS)
        if s.ptr:
            base = s.name + '->'
        else:
            base = s.name + '.'
        if mt.startswith('arr'):
            return '%s%s[%s]' % (base, m, self.index(scope, 4)), 'long'
        return base + m, mt

    def lvalue(self, scope, wide_only=False):
        cust = [v for v in scope if v.kind == 'custom' and v.lv]
        if cust and self.chance(0.12):
            return self.ch(cust).read(self, scope)
        for _ in range(20):
            r = self.r.random()
            if r < 0.4:
                v = self.ch([v for v in scope if v.kind == 'scalar' and v.lv])
                t = (v.name, v.ty)
            elif r < 0.6:
                a = self.ch([v for v in scope if v.kind == 'array'])
                t = ('%s[%s]' % (a.name, self.index(scope, a.size)), a.ty)
            elif r < 0.9:
                t = self.member(scope)
            else:
                p = self.ch([v for v in scope if v.kind == 'ptr'])
                t = ('*%s' % p.name, p.ty)
            if wide_only and t[1] not in WIDE:
                continue
            return t
        return self.ch([(v.name, v.ty) for v in scope if v.kind == 'scalar' and v.lv and v.ty in WIDE])

    # ---- expressions
    def usual(self, a, b):
        def prom(t):
            return 'unsigned long' if t == 'unsigned long' else 'long'
        a, b = prom(a), prom(b)
        return 'unsigned long' if 'unsigned long' in (a, b) else 'long'

    def expr(self, scope, depth, side=None):
        if depth <= 0 or self.chance(0.2):
            return self.leaf(scope)
        r = self.r.random()
        if r < 0.45:
            op = self.ch(['+', '-', '*', '&', '|', '^', '+', '-', '<', '>', '<=', '>=', '==', '!=', '&&', '||'])
            a, at = self.expr(scope, depth - 1, side)
            b, bt = self.expr(scope, depth - 1, side)
            if op in ('<', '>', '<=', '>=', '==', '!=', '&&', '||'):
                return '(%s %s %s)' % (a, op, b), 'long'
            return '(%s %s %s)' % (a, op, b), self.usual(at, bt)
        if r < 0.55:
            op = self.ch(['/', '%'])
            a, at = self.expr(scope, depth - 1, side)
            b, bt = self.expr(scope, depth - 1, side)
            t = self.usual(at, bt)
            if t == 'unsigned long' or self.chance(0.5):
                d = '(((%s) & 4095) + 1)' % b
                t2 = self.usual(bt, 'long')
            else:
                d = '((((long)(%s)) & 254 | 2) - 128)' % b
                t2 = 'long'
            return '(%s %s %s)' % (a, op, d), self.usual(at, t2)
        if r < 0.62:
            op = self.ch(['<<', '>>'])
            a, at = self.expr(scope, depth - 1, side)
            b, bt = self.expr(scope, depth - 1, side)
            if self.chance(0.3):
                cnt = str(self.r.randint(0, 31))
            else:
                cnt = '((long)(%s) & 31)' % b
            return '(%s %s %s)' % (a, op, cnt), self.usual(at, 'long')
        if r < 0.70:
            op = self.ch(['-', '~', '!'])
            a, at = self.expr(scope, depth - 1, side)
            if op == '~':
                ct = self.ch(WIDE)
                return '(~(%s)(%s))' % (ct, a), ct
            if op == '!':
                return '(!(%s))' % a, 'long'
            return '(-%s)' % a if not a.startswith('-') else '(-(%s))' % a, self.usual(at, at)
        if r < 0.76:
            c, _ = self.expr(scope, depth - 1, side)
            a, at = self.expr(scope, depth - 1, side)
            b, bt = self.expr(scope, depth - 1, side)
            return '(%s ? %s : %s)' % (c, a, b), self.usual(at, bt)
        if r < 0.80:
            a, at = self.expr(scope, depth - 1, side)
            m = self.ch(['0xFF', '0xFFFF', '0x7F', '0x7FFF'])
            return '((%s) & %s)' % (a, m), self.usual(at, 'long')
        if r < 0.84:
            a, at = self.expr(scope, depth - 1, side)
            ct = self.ch(WIDE)
            return '((%s)(%s))' % (ct, a), ct
        if r < 0.88 and side is not None and self.counters_free(side):
            return self.side_expr(scope, depth, side)
        if r < 0.95:
            pure = [f for f in self.funcs if f[3]]
            if pure:
                f = self.ch(pure)
                args = [self.expr(scope, depth - 2, side)[0] for _ in f[2]]
                callee = f[0]
                if self.opts.get('v2') and self.chance(0.4):
                    callee = self.ch(['fp' + f[0][1:], '(*fp' + f[0][1:] + ')'])
                return '%s(%s)' % (callee, ', '.join(args)), self.usual(f[1], f[1])
        if r < 0.97:
            if side is not None and self.counters_free(side) and self.chance(0.5):
                a, at = self.side_expr(scope, depth, side)
            else:
                a = self.ch([v.name for v in scope if v.kind == 'scalar'] + [self.const()])
            b, bt = self.expr(scope, depth - 1, side)
            return '(%s, %s)' % (a, b), bt
        return self.leaf(scope)

    def counters_free(self, side):
        return [c for c in self.counters if c.name not in side]

    def side_expr(self, scope, depth, side):
        c = self.ch(self.counters_free(side))
        side.add(c.name)
        r = self.r.random()
        if c.ty in WIDE:
            if r < 0.3:
                e, _ = self.expr(scope, depth - 1, side)
                return '(%s = %s)' % (c.name, e), c.ty
            if r < 0.5:
                e, _ = self.expr(scope, depth - 1, side)
                op = self.ch(['+=', '-=', '^=', '|=', '*='])
                return '(%s %s %s)' % (c.name, op, e), c.ty
            if r < 0.7:
                return '(%s%s)' % (self.ch(['++', '--']), c.name), c.ty
        return '(%s%s)' % (c.name, self.ch(['++', '--'])), c.ty

    # ---- statements
    def assign_stmt(self, scope):
        lv, lt = self.lvalue(scope)
        e, _ = self.expr(scope, self.r.randint(1, self.depth_limit), set())
        r = self.r.random()
        if r < 0.5:
            self.emit('%s = %s;' % (lv, e))
        elif r < 0.8:
            op = self.ch(['+=', '-=', '*=', '&=', '|=', '^='])
            self.emit('%s %s %s;' % (lv, op, e))
        elif r < 0.87:
            op = self.ch(['/=', '%='])
            self.emit('%s %s (((%s) & 4095) + 1);' % (lv, op, e))
        elif r < 0.92:
            op = self.ch(['<<=', '>>='])
            self.emit('%s %s ((long)(%s) & 31);' % (lv, op, e))
        else:
            self.emit('(%s)%s;' % (lv, self.ch(['++', '--'])) if self.chance(0.5) else '%s(%s);' % (self.ch(['++', '--']), lv))

    def cond(self, scope):
        side = set()
        e, _ = self.expr(scope, self.r.randint(1, 3), side)
        return e

    def block(self, scope, n, depth, loopvars, in_loop=False):
        for _ in range(n):
            self.stmt(scope, depth, loopvars, in_loop)

    def stmt(self, scope, depth, loopvars, in_loop):
        r = self.r.random()
        sts = [v for v in scope if v.kind == 'stmt']
        if sts and not self.pure and self.chance(0.12):
            self.ch(sts).stmt(self, scope)
            return
        if depth <= 0 or r < 0.4:
            if in_loop and self.chance(0.08):
                self.emit('if (%s) %s;' % (self.cond(scope), self.ch(['break', 'continue'])))
                return
            if self.chance(0.15) and not self.pure:
                side = set()
                e, _ = self.expr(scope, 3, side)
                c = self.ch(self.counters)
                if c.ty in WIDE and c.name not in side:
                    self.emit('%s = %s;' % (c.name, e))
                else:
                    self.emit('mix(%s);' % e)
                return
            if self.chance(0.1) and not self.pure:
                eff = [f for f in self.funcs if not f[3]]
                if eff:
                    f = self.ch(eff)
                    args = [self.expr(scope, 2, set())[0] for _ in f[2]]
                    lv = self.ch([v for v in scope if v.kind == 'scalar' and v.lv]).name
                    self.emit('%s = %s(%s);' % (lv, f[0], ', '.join(args)))
                    return
            if self.chance(0.05):
                a, b = self.r.sample([v for v in scope if v.kind == 'struct' and not v.ptr], 2) if len([v for v in scope if v.kind == 'struct' and not v.ptr]) >= 2 else (None, None)
                if a:
                    self.emit('%s = %s;' % (a.name, b.name))
                    return
            if self.chance(0.05):
                p = self.ch([v for v in scope if v.kind == 'ptr'])
                a = self.ch([v for v in scope if v.kind == 'array' and v.name == getattr(p, 'arr', None)] or [None])
                if a:
                    self.emit('%s = &%s[%s];' % (p.name, a.name, self.index(scope, 8)))
                    return
            self.assign_stmt(scope)
            return
        if r < 0.55:
            self.emit('if (%s) {' % self.cond(scope))
            self.ind += 1
            self.block(scope, self.r.randint(1, 3), depth - 1, loopvars, in_loop)
            self.ind -= 1
            if self.chance(0.5):
                self.emit('} else {')
                self.ind += 1
                self.block(scope, self.r.randint(1, 3), depth - 1, loopvars, in_loop)
                self.ind -= 1
            self.emit('}')
            return
        if r < 0.75 and loopvars:
            lv = loopvars[0]
            rest = loopvars[1:]
            n = self.r.randint(0, 6)
            kind = self.r.random()
            if kind < 0.5:
                self.emit('for (%s = 0; %s < %d; %s++) {' % (lv, lv, n, lv))
                self.ind += 1
                self.block(scope, self.r.randint(1, 4), depth - 1, rest, True)
                self.ind -= 1
                self.emit('}')
            elif kind < 0.75:
                self.emit('%s = %d;' % (lv, n))
                self.emit('while (%s-- > 0) {' % lv)
                self.ind += 1
                self.block(scope, self.r.randint(1, 4), depth - 1, rest, True)
                self.ind -= 1
                self.emit('}')
            else:
                self.emit('%s = %d;' % (lv, n))
                self.emit('do {')
                self.ind += 1
                self.block(scope, self.r.randint(1, 4), depth - 1, rest, True)
                self.ind -= 1
                self.emit('} while (--%s > 0);' % lv)
            return
        if r < 0.88:
            e, _ = self.expr(scope, 2, set())
            if self.chance(0.5):
                self.emit('switch ((%s) & 7) {' % e)
                vals = self.r.sample(range(8), self.r.randint(1, 6))
            else:
                self.emit('switch (%s) {' % e)
                if self.opts.get('v3') and self.chance(0.4):
                    base = self.ch([-20, -1, 0, 1, 120, 250, 32760, 65530, 0x7FFFFFF0])
                    vals = self.r.sample(range(base, base + 40), self.r.randint(3, 30))
                else:
                    vals = self.r.sample([0, 1, 2, 3, 5, 8, 13, 100, 255, 1000, -1, -7, 65535, 0x7FFFFFFF, -2147483647, 40000], self.r.randint(1, 6))
            has_default = self.chance(0.6)
            labels = [str(v) for v in vals]
            if has_default:
                labels.insert(self.r.randint(0, len(labels)), 'default')
            self.ind += 1
            for lab in labels:
                self.emit('%s:' % ('default' if lab == 'default' else 'case ' + lab))
                self.ind += 1
                n0 = len(self.out)
                self.block(scope, self.r.randint(0, 2), depth - 1, loopvars, in_loop)
                if self.chance(0.7):
                    self.emit('break;')
                elif len(self.out) == n0:
                    self.emit(';')
                self.ind -= 1
            self.ind -= 1
            self.emit('}')
            return
        self.assign_stmt(scope)


def dexpr(g, scope, depth):
    """A double expression whose magnitude stays below 70000."""
    if depth <= 0 or g.chance(0.3):
        r = g.r.random()
        if r < 0.4:
            return g.ch(['gd0', 'gd1', 'gd2'])
        if r < 0.8:
            e, t = g.expr(scope, 1)
            return '((%s) & 0xFFFF)' % e if g.chance(0.7) else '((long)((%s) & 0xFFFF) - 32768)' % e
        return g.ch(['1.25', '0.5', '3.0', '-7.75', '100.125', '0.0'])
    r = g.r.random()
    a = dexpr(g, scope, depth - 1)
    if r < 0.2:
        return '((%s + %s) * 0.5)' % (a, dexpr(g, scope, depth - 1))
    if r < 0.4:
        return '((%s - %s) * 0.25)' % (a, dexpr(g, scope, depth - 1))
    if r < 0.55:
        return '(%s * %s)' % (a, g.ch(['0.75', '-0.5', '0.125']))
    if r < 0.7:
        return '(%s / %s)' % (a, g.ch(['3.0', '-2.5', '7.0', '1.5']))
    if r < 0.8:
        return '(- %s)' % a
    if r < 0.9:
        return '(%s ? %s : %s)' % (g.expr(scope, 1)[0], a, dexpr(g, scope, depth - 1))
    return '(%s < %s ? %s : %s)' % (g.ch(['gd0', 'gd1', 'gd2']), a, dexpr(g, scope, 0), a)


def v3_globals(g, R, o, arrs, ptrs):
    extra = []
    prints = []
    o.append('double gd0 = %s, gd1 = %s, gd2;' % (g.ch(['1.5', '-2.25', '0.0', '1e3']), g.ch(['7.0', '0.1', '-30000.5'])))
    for k in range(3):
        prints.append('    printf("gd%d %%.4f\\n", gd%d);' % (k, k))
    v = Var('dd', 'long', 'custom')
    v.lv = False

    def dd_read(g, scope):
        d = dexpr(g, scope, 2)
        r = g.r.random()
        if r < 0.5:
            return '((long)(%s))' % d, 'long'
        if r < 0.8:
            return '(%s %s %s)' % (g.ch(['gd0', 'gd1', 'gd2']), g.ch(['<', '>', '<=', '>=', '==', '!=']), d), 'long'
        e, t = g.expr(scope, 1)
        if t == 'unsigned long':
            return '((unsigned long)((%s) * 0.5))' % e, 'unsigned long'
        return '((long)((%s) * 0.5))' % e, 'long'
    v.read = dd_read
    extra.append(v)
    v = Var('ddst', 'long', 'stmt')

    def dd_stmt(g, scope):
        g.emit('gd%d = %s;' % (g.r.randint(0, 2), dexpr(g, scope, 3)))
    v.stmt = dd_stmt
    extra.append(v)
    # pointer walking
    v = Var('pw', 'long', 'stmt')

    def pw_stmt(g, scope):
        i = g.r.randint(0, len(ptrs) - 1)
        p = 'p%d' % i
        g.emit('%s = &%s[(%s) & 3];' % (p, ptrs[i].arr, g.expr(scope, 1)[0]))
        scope = [v for v in scope if v.name not in (p, 'pd')]
        for _ in range(g.r.randint(1, 3)):
            r = g.r.random()
            if r < 0.4:
                g.emit('*%s++ = %s;' % (p, g.expr(scope, 2)[0]))
            elif r < 0.7:
                g.emit('*%s++ %s %s;' % (p, g.ch(['+=', '^=', '|=', '-=']), g.expr(scope, 2)[0]))
            else:
                c = g.ch([c for c in g.counters if c.ty in WIDE] or [None])
                if c:
                    g.emit('%s += *%s++;' % (c.name, p))
    v.stmt = pw_stmt
    extra.append(v)
    # forward goto
    v = Var('gt', 'long', 'stmt')

    def goto_stmt(g, scope):
        g.labels += 1
        lab = 'L%d' % g.labels
        g.emit('if (%s) goto %s;' % (g.cond(scope), lab))
        g.assign_stmt(scope)
        g.emit('%s: ;' % lab)
    v.stmt = goto_stmt
    extra.append(v)
    # a structure with members beyond 255 bytes
    nb = R.randint(60, 66)
    o.append('struct T { long big[%d]; char c2; unsigned short us2; struct S in; long tail; } gt, *gtp = &gt;' % nb)
    v = Var('gtm', 'long', 'custom')
    v.lv = True

    def gt_read(g, scope):
        base = g.ch(['gt.', 'gtp->'])
        r = g.r.random()
        if r < 0.2:
            return base + 'big[(%s) & 31]' % g.expr(scope, 1)[0], 'long'
        if r < 0.4:
            return base + g.ch(['c2', 'us2', 'tail']), 'long'
        m, mt = g.ch(STRUCT_MEMBERS)
        if m == 'arr':
            return base + 'in.arr[(%s) & 3]' % g.expr(scope, 1)[0], 'long'
        return base + 'in.' + m, mt
    v.read = gt_read
    extra.append(v)
    prints.append('    for (i0 = 0; i0 < %d; i0++) mix(gt.big[i0]);' % nb)
    # structure copies between differently reached objects
    v = Var('scp', 'long', 'stmt')
    v.stmt = lambda g, scope: g.emit(g.ch(['gt.in = gs0;', '*gsp = gs0;', 'gs0 = gt.in;', 'gtp->in = *gsp;', 'gsa[(%s) & 3] = gt.in;' % g.expr(scope, 1)[0], 'gs1 = gsa[(%s) & 3];' % g.expr(scope, 1)[0]]))
    extra.append(v)
    # initialized pointers, two-dimensional arrays, pointers to pointers
    o.append('long m2[4][4] = {{1, 2, 3, 4}, {%s, %s}, {-1}, {%s, %s, %s, %s}};' % tuple(g.cexpr(1) for _ in range(6)))
    o.append('long *mp = &m2[1][0];')
    o.append('long *mrow = m2[2];')
    o.append('long **mpp = &mp;')
    v = Var('m2', 'long', 'custom')
    v.lv = True
    v.read = lambda g, scope: g.ch([('m2[(%s) & 3][(%s) & 3]' % (g.expr(scope, 1)[0], g.expr(scope, 1)[0]), 'long'),
                                    ('mp[(%s) & 7]' % g.expr(scope, 1)[0], 'long'), ('(*mpp)[(%s) & 7]' % g.expr(scope, 1)[0], 'long'),
                                    ('**mpp', 'long'), ('mrow[(%s) & 3]' % g.expr(scope, 1)[0], 'long'), ('(*(m2 + ((%s) & 3)))[1]' % g.expr(scope, 1)[0], 'long')])
    extra.append(v)
    prints.append('    for (i0 = 0; i0 < 16; i0++) printf("m2 %d\\n", m2[i0 >> 2][i0 & 3]);')
    prints.append('    mix(gt.c2); mix(gt.us2); mix(gt.tail);')
    for m, t in STRUCT_MEMBERS:
        if m == 'arr':
            prints.append('    for (i0 = 0; i0 < 4; i0++) mix(gt.in.arr[i0]);')
        else:
            prints.append('    mix(gt.in.%s);' % m)
    prints.append('    printf("gt %u\\n", crc);')
    return extra, prints


def v2_globals(g, R, o, arrs, ptrs):
    extra = []
    prints = []
    # initialized arrays of constant expressions
    for nm, t, n in (('ci', 'long', 8), ('cu', 'unsigned long', 4), ('cc', 'char', 6), ('cs', 'unsigned short', 4), ('cb', 'unsigned char', 5), ('ch', 'short', 3)):
        vals = [g.cexpr(3) for _ in range(n)]
        o.append('%s %s[%d] = {%s};' % (t, nm, n, ', '.join(vals)))
        prints.append('    for (i0 = 0; i0 < %d; i0++) printf("%s %%d %%u\\n", i0, (unsigned long)%s[i0]);' % (n, nm, nm))
        v = Var(nm, t, 'custom')
        v.lv = True
        v.read = (lambda nm, n, t: (lambda g, scope: ('%s[(%s) & %d]' % (nm, g.expr(scope, 1)[0], n - 1) if n in (4, 8) else '%s[%d]' % (nm, g.r.randint(0, n - 1)), t)))(nm, n, t)
        extra.append(v)
    # initialized structure (bit fields included)
    vals = [g.cexpr(2) for _ in range(4)] + [str(R.randint(0, 300)) for _ in range(3)] + [g.cexpr(2)] + ['{%s}' % ', '.join(g.cexpr(2) for _ in range(4))] + [str(R.randint(0, 300)) for _ in range(2)] + [g.cexpr(1), '0x%X' % R.randint(0, 0x7FFFFFFF)]
    o.append('struct S gsi = {%s};' % ', '.join(vals))
    for m, t in STRUCT_MEMBERS:
        if m == 'arr':
            prints.append('    for (i0 = 0; i0 < 4; i0++) printf("gsi.arr %%d\\n", gsi.arr[i0]);')
        else:
            prints.append('    printf("gsi.%s %%u\\n", (unsigned long)gsi.%s);' % (m, m))
    v = Var('gsi', 'struct', 'struct')
    v.ptr = False
    extra.append(v)
    # array of structures
    o.append('struct S gsa[4];')
    v = Var('gsa', 'long', 'custom')
    v.lv = True

    def gsa_read(g, scope):
        m, mt = g.ch(STRUCT_MEMBERS)
        idx = g.expr(scope, 1)[0]
        if m == 'arr':
            return 'gsa[(%s) & 3].arr[(%s) & 3]' % (idx, g.expr(scope, 1)[0]), 'long'
        return 'gsa[(%s) & 3].%s' % (idx, m), mt
    v.read = gsa_read
    extra.append(v)
    for m, t in STRUCT_MEMBERS:
        if m == 'arr':
            prints.append('    for (i0 = 0; i0 < 16; i0++) mix(gsa[i0 >> 2].arr[i0 & 3]);')
        else:
            prints.append('    for (i0 = 0; i0 < 4; i0++) mix(gsa[i0].%s);' % m)
    prints.append('    printf("gsa %u\\n", crc);')
    # union
    o.append('union U { long l; unsigned short h[2]; unsigned char b[4]; char c; } gu;')
    v = Var('gu', 'long', 'custom')
    v.lv = True
    v.read = lambda g, scope: g.ch([('gu.l', 'long'), ('gu.h[(%s) & 1]' % g.expr(scope, 1)[0], 'unsigned short'), ('gu.b[(%s) & 3]' % g.expr(scope, 1)[0], 'unsigned char'), ('gu.c', 'char')])
    extra.append(v)
    prints.append('    printf("gu %u\\n", gu.l);')
    # string
    text = ''.join(R.choice('abcdefgXYZ019 ') for _ in range(R.randint(0, 15)))
    o.append('char str[16] = "%s";' % text)
    o.append('char *strp = "%s";' % ''.join(R.choice('hijklmn') for _ in range(7)))
    v = Var('str', 'char', 'custom')
    v.lv = False
    v.read = lambda g, scope: g.ch([('str[(%s) & 15]' % g.expr(scope, 1)[0], 'char'), ('strp[(%s) & 7]' % g.expr(scope, 1)[0], 'char'), ('*strp', 'char')])
    extra.append(v)
    # pointer differences and comparisons
    v = Var('pd', 'long', 'custom')
    v.lv = False

    def pd_read(g, scope):
        i = g.r.randint(0, len(ptrs) - 1)
        p = 'p%d' % i
        a = ptrs[i].arr
        k = g.expr(scope, 1)[0]
        if g.chance(0.5):
            return '((long)(%s - &%s[(%s) & 15]))' % (p, a, k), 'long'
        return '(%s %s &%s[(%s) & 15])' % (p, g.ch(['<', '>', '<=', '>=', '==', '!=']), a, k), 'long'
    v.read = pd_read
    extra.append(v)
    return extra, prints


STRUCT_MEMBERS = [
    ('c', 'char'), ('s', 'short'), ('l', 'long'), ('uc', 'unsigned char'),
    ('b1', 'bf'), ('b2', 'bf'), ('b3', 'bf'), ('ul', 'unsigned long'),
    ('arr', 'arr'), ('h1', 'bf'), ('h2', 'bf'), ('us', 'unsigned short'), ('b4', 'bf'),
]


def fix_members():
    out = []
    for m, t in STRUCT_MEMBERS:
        if t == 'bf':
            t = 'unsigned long'  # promoted type of a bit field (< 32 bits, unsigned)
            t = 'long'
        out.append((m, t))
    return out


STRUCT_MEMBERS[:] = fix_members()


def gen_program(seed, opts):
    g = Gen(seed, opts)
    R = g.r
    o = g.out
    o.append('#include <stdio.h>')
    o.append('#pragma unsignedDivide enabled')
    o.append('struct S {')
    o.append('    char c; short s; long l; unsigned char uc;')
    o.append('    unsigned b1 : %d; unsigned b2 : %d; unsigned b3 : %d;' % (R.randint(1, 8), R.randint(1, 12), R.randint(1, 20)))
    o.append('    unsigned long ul; long arr[4];')
    o.append('    unsigned short h1 : %d; unsigned short h2 : %d;' % (R.randint(1, 8), R.randint(1, 8)))
    o.append('    unsigned short us; unsigned b4 : %d;' % R.randint(1, 31))
    o.append('};')
    gscope = []
    for i in range(6):
        t = INT_TYPES[i] if i < 6 else R.choice(INT_TYPES)
        gscope.append(Var('g%d' % i, t))
    for i in range(4):
        c = Var('k%d' % i, R.choice(INT_TYPES))
        g.counters.append(c)
    for v in gscope + g.counters:
        o.append('%s %s;' % (v.ty, v.name))
    arrs = []
    for i in range(3):
        t = R.choice(INT_TYPES)
        a = Var('a%d' % i, t, 'array')
        a.size = 16
        arrs.append(a)
        o.append('%s %s[16];' % (t, a.name))
    o.append('struct S gs0, gs1, *gsp;')
    s0 = Var('gs0', 'struct', 'struct'); s0.ptr = False
    s1 = Var('gs1', 'struct', 'struct'); s1.ptr = False
    sp = Var('gsp', 'struct', 'struct'); sp.ptr = True
    ptrs = []
    for i, a in enumerate(arrs):
        p = Var('p%d' % i, a.ty, 'ptr')
        p.arr = a.name
        ptrs.append(p)
        o.append('%s *p%d;' % (a.ty, i))
    extra = []
    prints = []
    if opts.get('v2'):
        extra, prints = v2_globals(g, R, o, arrs, ptrs)
    if opts.get('v3'):
        e3, p3 = v3_globals(g, R, o, arrs, ptrs)
        extra += e3
        prints += p3
    o.append('unsigned long crc;')
    o.append('void mix(unsigned long v)')
    o.append('{')
    o.append('    crc = (crc ^ v) * 16777619U + (crc >> 7);')
    o.append('}')
    gscope_all = gscope + arrs + [s0, s1, sp] + ptrs + extra
    nfun = R.randint(2, 5)
    for fi in range(nfun):
        rt = R.choice(INT_TYPES)
        pts = [R.choice(INT_TYPES) for _ in range(R.randint(0, 12 if opts.get('v3') else 4))]
        pure = R.random() < 0.5
        name = 'f%d' % fi
        params = ', '.join('%s x%d' % (t, i) for i, t in enumerate(pts)) or 'void'
        if opts.get('v3') and pts and R.random() < 0.3:
            o.append('%s %s(%s)' % (rt, name, ', '.join('x%d' % i for i in range(len(pts)))))
            for i, t in enumerate(pts):
                o.append('    %s x%d;' % (t, i))
        else:
            o.append('%s %s(%s)' % (rt, name, params))
        o.append('{')
        padded = opts.get('v3') and R.random() < 0.6
        if padded:
            o.append('    long pad[32];')
        locs = [Var('l%d' % i, R.choice(INT_TYPES)) for i in range(R.randint(1, 4))]
        for v in locs:
            o.append('    %s %s;' % (v.ty, v.name))
        o.append('    long i0, i1, i2;')
        o.append('    long la[16];')
        o.append('    struct S ls;')
        la = Var('la', 'long', 'array'); la.size = 16
        ls = Var('ls', 'struct', 'struct'); ls.ptr = False
        pscope = [Var('x%d' % i, t) for i, t in enumerate(pts)]
        if pure:
            # reads only its parameters and locals; no globals, no counters
            saved = g.counters
            g.counters = []
            g.pure = True
            lp = Var('lp', 'long', 'ptr')
            lp.arr = 'la'
            scope = pscope + locs + [la, ls, lp]
            if padded:
                pv = Var('pad', 'long', 'array'); pv.size = 32
                scope.append(pv)
            o.append('    long *lp;')
            o.append('    lp = &la[%d];' % R.randint(0, 8))
            for v in locs:
                o.append('    %s = %s;' % (v.name, g.const()))
            o.append('    for (i0 = 0; i0 < 16; i0++) la[i0] = i0 * %d;' % R.randint(1, 1000))
            if padded:
                o.append('    for (i0 = 0; i0 < 32; i0++) pad[i0] = i0 * %d;' % R.randint(1, 1000))
            for m, t in STRUCT_MEMBERS:
                if m == 'arr':
                    for k in range(4):
                        o.append('    ls.arr[%d] = %s;' % (k, g.const()))
                else:
                    o.append('    ls.%s = %s;' % (m, g.const()))
            g.ind = 1
            g.block(scope, R.randint(2, 6), 3, ['i0', 'i1', 'i2'])
            e, _ = g.expr(scope, 3, None)
            o.append('    return %s;' % e)
            g.counters = saved
            g.pure = False
        else:
            scope = pscope + locs + gscope_all + [la, ls]
            if opts.get('v2'):
                for k in range(R.randint(0, 2)):
                    t = R.choice(INT_TYPES)
                    nm = 'st%d_%d' % (fi, k)
                    o.append('    static %s %s = %s;' % (t, nm, g.cexpr(2)))
                    scope.append(Var(nm, t))
            for v in locs:
                o.append('    %s = %s;' % (v.name, g.const()))
            o.append('    ls = gs0;')
            o.append('    for (i0 = 0; i0 < 16; i0++) la[i0] = i0 * %s;' % g.const())
            if padded:
                o.append('    for (i0 = 0; i0 < 32; i0++) pad[i0] = i0 * %s;' % g.const())
                pv = Var('pad', 'long', 'array'); pv.size = 32
                scope.append(pv)
            g.ind = 1
            g.block(scope, R.randint(2, 8), 3, ['i0', 'i1', 'i2'])
            e, _ = g.expr(scope, 3, set())
            o.append('    return %s;' % e)
        o.append('}')
        g.funcs.append((name, rt, pts, pure))
        if opts.get('v2') and pure:
            o.append('%s (*fp%d)(%s) = %s;' % (rt, fi, ', '.join(pts) or 'void', name))
    # recursive function
    o.append('long rec(long n, unsigned long acc)')
    o.append('{')
    o.append('    if (n <= 0) return acc;')
    o.append('    if (n & 1) return rec(n - 1, acc * %d + n);' % R.randint(2, 9))
    o.append('    return rec(n - 2, acc ^ (acc >> %d)) + %d;' % (R.randint(1, 9), R.randint(0, 99)))
    o.append('}')
    o.append('int main()')
    o.append('{')
    o.append('    long i0, i1, i2;')
    o.append('    gsp = &gs1;')
    for i, p in enumerate(ptrs):
        o.append('    p%d = &a%d[%d];' % (i, i, R.randint(0, 8)))
    for v in gscope + g.counters:
        o.append('    %s = %s;' % (v.name, g.const()))
    for a in arrs:
        o.append('    for (i0 = 0; i0 < 16; i0++) %s[i0] = i0 * %s + %s;' % (a.name, g.const(), g.const()))
    for s in ('gs0', 'gs1'):
        for m, t in STRUCT_MEMBERS:
            if m == 'arr':
                for k in range(4):
                    o.append('    %s.arr[%d] = %s;' % (s, k, g.const()))
            else:
                o.append('    %s.%s = %s;' % (s, m, g.const()))
    scope = gscope_all
    g.ind = 1
    g.block(scope, R.randint(3, 10), 3, ['i0', 'i1', 'i2'])
    for f in g.funcs:
        args = [g.expr(scope, 2, None)[0] for _ in f[2]]
        o.append('    printf("%s %%u\\n", (unsigned long)%s(%s));' % (f[0], f[0], ', '.join(args)))
    o.append('    printf("rec %%u\\n", rec(%d, %s));' % (R.randint(0, 25), g.const()))
    for pl in prints:
        o.append(pl)
    for v in gscope + g.counters:
        o.append('    printf("%s %%u\\n", (unsigned long)%s);' % (v.name, v.name))
    for a in arrs:
        o.append('    for (i0 = 0; i0 < 16; i0++) mix(%s[i0]);' % a.name)
        o.append('    printf("%s %%u\\n", crc);' % a.name)
    for s in ('gs0', 'gs1'):
        for m, t in STRUCT_MEMBERS:
            if m == 'arr':
                o.append('    for (i0 = 0; i0 < 4; i0++) mix(%s.arr[i0]);' % s)
            else:
                o.append('    mix(%s.%s);' % (s, m))
        o.append('    printf("%s %%u\\n", crc);' % s)
    o.append('    return 0;')
    o.append('}')
    return '\n'.join(o) + '\n'


if __name__ == '__main__':
    seed = int(sys.argv[1])
    opts = {}
    if len(sys.argv) > 2 and sys.argv[2] in ('v2', 'v3'):
        opts['v2'] = True
    if len(sys.argv) > 2 and sys.argv[2] == 'v3':
        opts['v3'] = True
    sys.stdout.write(gen_program(seed, opts))
