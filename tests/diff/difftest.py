#!/usr/bin/env python3
"""Differential tester: random programs compiled by zelcc and run by zelrun,
compared with the same programs built by the host's gcc at the dialect's
widths.

    tests/diff/difftest.py [--build DIR] [--gen csmith|zel|both] [--first N]
                           [--count N] [--jobs N] [--reduce] [--work DIR]

Generators:
  csmith  Csmith (Debian's), restricted to the dialect's part of C by its
          options (CSMITH_OPTIONS below), with csmith.h (ours) as its prelude
          and rewrite.py applied, so that casts and ~ mean the same in both;
          reference: gcc -m32 -std=gnu89 -w -O0.
  zel     the project's own generator, tests/programs/gen/gen.py (variants
          v1, v2, v3 in turn); reference: gcc with tests/programs/host_prelude.h,
          as for the test programs.

Each program ends as one of: agree; mismatch (output or status differs: a
fault, kept under WORK/mismatch-GEN-SEED); refused (zelcc reported errors:
kept and listed with the first message, to be judged: the dialect refuses
some C on purpose, e.g. more than its local-variable limit); skipped (the
reference or zelrun ran out of time or instructions).  With --reduce every
mismatch is reduced with creduce and written to tests/programs/diff_GEN_SEED.zc
(then run tests/programs/host-expect.sh on it to make its .out).

The status is 1 when any program mismatched.
"""
import argparse
import concurrent.futures
import os
import shutil
import signal
import subprocess
import sys
import tempfile

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.dirname(os.path.dirname(HERE))
INCLUDE = os.path.join(ROOT, 'include')
GEN = os.path.join(ROOT, 'tests', 'programs', 'gen', 'gen.py')
HOST_PRELUDE = os.path.join(ROOT, 'tests', 'programs', 'host_prelude.h')

CSMITH_OPTIONS = [
    '--no-longlong', '--no-math64', '--no-unions', '--no-bitfields', '--no-packed-struct',
    '--no-return-structs', '--no-arg-structs', '--no-return-unions', '--no-arg-unions',
    '--no-comma-operators', '--no-unary-plus-operator',
    # The value of an assignment (and of a pre-increment) is not narrowed to
    # the object's width in the dialect.
    '--no-embedded-assigns', '--no-pre-incr-operator', '--no-pre-decr-operator',
    # Local brace initializers and static &a[i] / &s.f initializers are
    # refused by the dialect: scalars and pointers only.
    '--no-arrays', '--no-structs',
    # Small enough to stay under the dialect's 200 locals in a function.
    '--max-funcs', '5', '--max-block-depth', '3', '--max-block-size', '3',
]
# -frounding-math: without it gcc 12 folds 0.0 - (double)n into -(double)n,
# which is -0.0 for n = 0 where IEEE arithmetic (and zelrun) gives +0.0.
CSMITH_REF = ['gcc', '-m32', '-std=gnu89', '-w', '-O0', '-frounding-math']
ZEL_REF = ['gcc', '-std=gnu89', '-fwrapv', '-w', '-frounding-math', '-ftrivial-auto-var-init=zero', '-fsanitize=undefined',
           '-fno-sanitize=shift-base', '-fno-sanitize-recover=all', '-include', HOST_PRELUDE]
ZELRUN_LIMIT = '400000000'
REF_TIMEOUT = 10
ZELRUN_TIMEOUT = 60


def run(cmd, cwd, timeout, stdin=subprocess.DEVNULL):
    """(status, stdout bytes, stderr bytes); status None on a timeout.

    The command runs in a process group of its own, and a timeout kills the
    whole group: killing only the command (a shell, gcc's driver) would
    leave what it started running, and holding the output pipes open, so
    that the wait for its output would not end either."""
    p = subprocess.Popen(cmd, cwd=cwd, stdin=stdin, stdout=subprocess.PIPE, stderr=subprocess.PIPE,
                         start_new_session=True)
    try:
        out, err = p.communicate(timeout=timeout)
        return p.returncode, out, err
    except subprocess.TimeoutExpired:
        return None, b'', b''
    finally:
        if p.returncode is None:
            try:
                os.killpg(p.pid, signal.SIGKILL)
            except ProcessLookupError:
                pass
            p.communicate()


def generate(gen, seed, path):
    if gen == 'csmith':
        # (csmith leaves a platform.info in its working directory)
        raw = subprocess.run(['csmith', '--seed', str(seed)] + CSMITH_OPTIONS, stdout=subprocess.PIPE,
                             cwd=os.path.dirname(path), check=True).stdout
        text = subprocess.run([sys.executable, os.path.join(HERE, 'rewrite.py')], input=raw,
                              stdout=subprocess.PIPE, check=True).stdout
    else:
        variant = ['', 'v2', 'v3'][seed % 3]
        text = subprocess.run([sys.executable, GEN, str(seed)] + ([variant] if variant else []),
                              stdout=subprocess.PIPE, check=True).stdout
    with open(path, 'wb') as f:
        f.write(text)


def reference_command(gen, src, exe):
    if gen == 'csmith':
        return CSMITH_REF + ['-I', HERE, '-o', exe, '-x', 'c', src]
    return ZEL_REF + ['-o', exe, '-x', 'c', src, '-x', 'none', '-lm']


def check(build, gen, src, work):
    """Compiles and runs src both ways in work: (verdict, detail)."""
    ref = os.path.join(work, 'ref')
    st, _, err = run(reference_command(gen, src, ref), work, 120)
    if st != 0:
        return 'skipped', 'reference compiler failed: ' + err.decode(errors='replace')[:200]
    hs, hout, _ = run([ref], work, REF_TIMEOUT)
    if hs is None:
        return 'skipped', 'reference ran out of time'
    mod = os.path.join(work, 'p.zo')
    st, out, err = run([os.path.join(build, 'bin', 'zelcc'), '-c', '-i', INCLUDE, '-i', HERE, '-o', mod, src],
                       work, 120)
    if st != 0:
        lines = [l for l in (out + err).decode(errors='replace').splitlines()[1:] if l.strip()]
        return 'refused', lines[0] if lines else 'status %s' % st
    zs, zout, zerr = run([os.path.join(build, 'bin', 'zelrun'), '-l', ZELRUN_LIMIT, mod], work, ZELRUN_TIMEOUT)
    if zs is None or zs == 107:
        return 'skipped', 'zelrun ran out of time or instructions'
    if zs != hs or zout != hout:
        detail = 'reference status %s, zelrun status %s' % (hs, zs)
        if zerr:
            detail += ': ' + zerr.decode(errors='replace').strip()[:200]
        return 'mismatch', detail
    return 'agree', ''


def one(args, gen, seed):
    work = tempfile.mkdtemp(prefix='zeldiff-')
    try:
        src = os.path.join(work, 'p.zc')
        generate(gen, seed, src)
        verdict, detail = check(args.build, gen, src, work)
        if verdict in ('mismatch', 'refused'):
            keep = os.path.join(args.work, '%s-%s-%d' % (verdict, gen, seed))
            shutil.rmtree(keep, ignore_errors=True)
            shutil.copytree(work, keep)
        return gen, seed, verdict, detail
    finally:
        shutil.rmtree(work, ignore_errors=True)


def inline_prelude(src, dst):
    """The program with csmith.h written in place of its #include, so that
    creduce can cut the prelude too and the result stands alone."""
    with open(os.path.join(HERE, 'csmith.h')) as f:
        prelude = f.read()
    with open(src) as f:
        text = f.read()
    with open(dst, 'w') as f:
        f.write(text.replace('#include "csmith.h"', prelude))


INTERESTING = r'''#!/bin/sh
# creduce's test: the reference and zelcc + zelrun still disagree on the
# candidate as rewrite.py writes it (a reducer freely makes casts and ~ that
# the dialect reads otherwise), and the reference build is still free of
# undefined behaviour.
{check}
python3 {here}/rewrite.py < p.zc > q.zc 2>/dev/null || exit 1
{ref} -fsanitize=undefined,address -fno-sanitize-recover=all -o ref q.zc 2>/dev/null || exit 1
gcc {warn} -o /dev/null -c -x c q.zc 2>/dev/null || exit 1
timeout 10 ./ref > ref.out 2>&1; hs=$?
[ $hs -lt 124 ] || exit 1
grep -q 'runtime error\|AddressSanitizer' ref.out && exit 1
{keep}
{zelcc} -c -i {include} -i {here} -o q.zo q.zc > /dev/null 2>&1 || exit 1
timeout 60 {zelrun} -l {limit} q.zo > zel.out 2>/dev/null; zs=$?
[ $zs -eq 107 ] && exit 1
[ $zs -ge 124 ] && exit 1
[ $hs -ne $zs ] && exit 0
cmp -s ref.out zel.out && exit 1
exit 0
'''


def reduce(args, gen, seed):
    keep = os.path.join(args.work, 'mismatch-%s-%d' % (gen, seed))
    red = os.path.join(keep, 'reduce')
    os.makedirs(red, exist_ok=True)
    src = os.path.join(red, 'p.zc')
    if gen == 'csmith':
        inline_prelude(os.path.join(keep, 'p.zc'), src)
        ref = ' '.join(CSMITH_REF + ['-x', 'c'])
    else:
        shutil.copy(os.path.join(keep, 'p.zc'), src)
        ref = ' '.join(ZEL_REF + ['-x', 'c'])
    test = os.path.join(red, 'interesting.sh')
    warn = ('-m32 -std=gnu89 -O1 -Werror=uninitialized -Werror=maybe-uninitialized -Werror=implicit-int '
            '-Werror=return-type -Werror=implicit-function-declaration -Werror=format -Werror=format-extra-args '
            '-Werror=int-conversion -Werror=incompatible-pointer-types -Werror=int-to-pointer-cast '
            '-Werror=pointer-to-int-cast -Werror=array-bounds -Werror=div-by-zero -I ' + HERE)
    # A Csmith program must keep printing its checksum, so the reduction
    # keeps the computation that differs rather than some other difference.
    keep = "grep -q '^checksum = ' ref.out || exit 1" if gen == 'csmith' else ''
    # Csmith's programs use no assignment's value; the project's generator
    # uses those of long objects, which the dialect does not narrow.
    check = 'python3 %s/rewrite.py --check < p.zc || exit 1' % HERE if gen == 'csmith' else ''
    with open(test, 'w') as f:
        f.write(INTERESTING.format(ref=ref, warn=warn, keep=keep, check=check, zelcc=os.path.join(args.build, 'bin', 'zelcc'),
                                   zelrun=os.path.join(args.build, 'bin', 'zelrun'), include=INCLUDE,
                                   here=HERE, limit=ZELRUN_LIMIT))
    os.chmod(test, 0o755)
    done = subprocess.run(['creduce', '--n', str(args.jobs), test, 'p.zc'], cwd=red, stdout=subprocess.DEVNULL,
                          stderr=subprocess.DEVNULL)
    if done.returncode != 0:
        return None  # the test does not hold for the program itself
    dst = os.path.join(ROOT, 'tests', 'programs', 'diff_%s_%d.zc' % (gen, seed))
    with open(src, 'rb') as f:
        text = subprocess.run([sys.executable, os.path.join(HERE, 'rewrite.py')], stdin=f,
                              stdout=subprocess.PIPE, check=True).stdout
    with open(dst, 'wb') as f:
        f.write(text)
    return dst


def main():
    ap = argparse.ArgumentParser(description=__doc__.split('\n')[0])
    ap.add_argument('--build', default=os.path.join(ROOT, 'build', 'default'))
    ap.add_argument('--gen', choices=['csmith', 'zel', 'both'], default='both')
    ap.add_argument('--first', type=int, default=1)
    ap.add_argument('--count', type=int, default=100)
    ap.add_argument('--jobs', type=int, default=max(1, (os.cpu_count() or 2) // 4))
    ap.add_argument('--reduce', action='store_true')
    ap.add_argument('--work', default=os.path.join(tempfile.gettempdir(), 'zel-difftest'))
    args = ap.parse_args()
    os.makedirs(args.work, exist_ok=True)
    # The programs are copied first: a rebuild during a long run must not
    # swap them under it.
    snapshot = os.path.join(args.work, 'bin')
    os.makedirs(snapshot, exist_ok=True)
    for program in ('zelcc', 'zelrun'):
        shutil.copy2(os.path.join(args.build, 'bin', program), snapshot)
    args.build = args.work
    gens = ['csmith', 'zel'] if args.gen == 'both' else [args.gen]
    if 'csmith' in gens and not shutil.which('csmith'):
        sys.exit('difftest: csmith is missing (sh fuzz/setup.sh diff installs it)')
    jobs = [(g, s) for s in range(args.first, args.first + args.count) for g in gens]
    counts = {}
    mismatches = []
    with concurrent.futures.ThreadPoolExecutor(args.jobs) as pool:
        for gen, seed, verdict, detail in pool.map(lambda j: one(args, *j), jobs):
            counts[verdict] = counts.get(verdict, 0) + 1
            if verdict != 'agree':
                print('%s %d: %s%s' % (gen, seed, verdict, ': ' + detail if detail else ''), flush=True)
            if verdict == 'mismatch':
                mismatches.append((gen, seed))
    print('difftest: %d programs: %s (kept in %s)' % (
        len(jobs), ', '.join('%d %s' % (n, v) for v, n in sorted(counts.items())), args.work))
    if args.reduce:
        for gen, seed in mismatches:
            dst = reduce(args, gen, seed)
            if dst:
                print('difftest: reduced %s %d to %s' % (gen, seed, dst), flush=True)
            else:
                print('difftest: %s %d cannot be reduced: its rewritten form does not differ' % (gen, seed))
    return 1 if mismatches else 0


if __name__ == '__main__':
    sys.exit(main())
