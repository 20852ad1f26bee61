#!/usr/bin/env python3
"""Randomised checks of the compiler, for developers (not part of ctest).

  fuzz_compile.py mutate --korrin K [--seed N] [--count N] FILE_OR_DIR...
      Mutates lines and tokens of the given Python files and compiles each result with
      `korrin --dis`: it must either succeed or report a compile error, never crash, trip a
      sanitizer or report an internal compiler error.

  fuzz_compile.py differ --korrin K [--seed N] [--count N]
      Generates random programs of nested loops, try/except/finally, break/continue/return,
      closures, defaults and comprehensions, runs each under CPython and korrin and reports
      every program whose output differs. Programs CPython rejects or that take too long are
      skipped.

Failing programs are written to the current directory (mutant<N>.py, differ<N>.py).
"""
import argparse
import glob
import os
import random
import subprocess
import sys
import tempfile

TOKENS = ['(', ')', '[', ']', '{', '}', ':', ',', '*', '**', '=', ':=', 'lambda', 'yield', 'await', 'async',
          'def', 'class', 'for', 'in', 'if', 'else', 'try', 'except', 'finally', 'with', 'as', 'return', 'break',
          'continue', 'global', 'nonlocal', 'del', 'import', 'from', '.', '...', '@', 'not', 'and', 'or', 'x', '1',
          '"s"', '\n', '    ', 'super()', 'f(*a, **k)', ' if 1 else ']


def mutate(r, src):
    lines = src.split('\n')
    for _ in range(r.randint(1, 4)):
        if not lines:
            break
        i = r.randrange(len(lines))
        op = r.random()
        if op < 0.3:
            lines.insert(i, r.choice(lines))
        elif op < 0.5:
            del lines[i]
        else:
            line = lines[i]
            p = r.randint(0, len(line))
            lines[i] = line[:p] + r.choice(TOKENS) + line[p + r.randint(0, 3):]
    return '\n'.join(lines)


def gen_program(r):
    names = ['a', 'b', 'c', 'd']

    def expr(depth=0):
        k = r.randrange(9 if depth < 2 else 4)
        if k == 0:
            return str(r.randint(-20, 70))
        if k in (1, 2):
            return r.choice(names)
        if k == 3:
            return str(r.randint(0, 3))
        if k == 4:
            return '(%s %s %s)' % (expr(depth + 1), r.choice(['+', '-', '*', '<', '==', '!=', 'and', 'or']),
                                   expr(depth + 1))
        if k == 5:
            return '(%s if %s else %s)' % (expr(depth + 1), expr(depth + 1), expr(depth + 1))
        if k == 6:
            return '[%s for i in range(%d) if %s][0:2]' % (expr(depth + 1), r.randint(0, 4), expr(depth + 1))
        if k == 7:
            return '(%s < %s < %s)' % (expr(depth + 1), expr(depth + 1), expr(depth + 1))
        return 'len([%s, %s])' % (expr(depth + 1), expr(depth + 1))

    def block(indent, depth, in_loop):
        out = []
        for _ in range(r.randint(1, 4)):
            out += stmt(indent, depth, in_loop)
        return out

    def stmt(indent, depth, in_loop):
        p = '    ' * indent
        k = r.randrange(11 if depth < 4 else 3)
        if k == 0:
            return [p + '%s = %s' % (r.choice(names), expr())]
        if k == 1:
            return [p + 'log.append(%s)' % expr()]
        if k == 2:
            if in_loop and r.random() < 0.5:
                return [p + r.choice(['break', 'continue'])]
            if r.random() < 0.3:
                return [p + 'return %s' % expr()]
            return [p + '%s += 1' % r.choice(names)]
        if k == 3:
            out = [p + 'if %s:' % expr()] + block(indent + 1, depth + 1, in_loop)
            if r.random() < 0.5:
                out += [p + 'else:'] + block(indent + 1, depth + 1, in_loop)
            return out
        if k == 4:
            out = [p + 'for %s in range(%s):' % (r.choice('ij'), r.choice(['3', '-1, 2', '5, 0, -2']))]
            out += block(indent + 1, depth + 1, True)
            if r.random() < 0.3:
                out += [p + 'else:'] + block(indent + 1, depth + 1, in_loop)
            return out
        if k == 5:
            return [p + 'for x in %s:' % r.choice(['[1, 2, 3]', '"ab"', '(a, b)', 'log[:3]'])] + \
                block(indent + 1, depth + 1, True)
        if k == 6:
            return [p + 'w = 0', p + 'while w < 3:', p + '    w += 1'] + block(indent + 1, depth + 1, True)
        if k == 7:
            out = [p + 'try:'] + block(indent + 1, depth + 1, in_loop)
            kind = r.randrange(3)
            if kind != 1:
                out += [p + 'except %s as e:' % r.choice(['ZeroDivisionError', 'ValueError', 'Exception'])]
                out += block(indent + 1, depth + 1, in_loop)
            if kind != 0:
                out += [p + 'finally:'] + block(indent + 1, depth + 1, in_loop)
            return out
        if k == 8:
            return [p + 'log.append(%s // %s)' % (expr(), r.choice(['0', '1', 'a']))]
        if k == 9:
            return [p + 'raise ValueError(%s)' % expr()]
        fn = 'g%d' % r.randint(0, 99)
        out = [p + 'def %s(q=%s):' % (fn, expr()), p + '    nonlocal a'] + block(indent + 1, depth + 1, False)
        return out + [p + '    return q', p + 'log.append(%s())' % fn]

    out = ['def main(a, b, c=1, *args, d=2, **kw):', '    log = []']
    out += block(1, 1, False)
    out += ['    return a, b, c, d, log', 'try:', '    print(main(1, 2))', '    print(main(-3, 5, 7, d=9))',
            'except Exception:', '    print("error")']
    return '\n'.join(out) + '\n'


def run(cmd, cwd):
    try:
        p = subprocess.run(cmd, cwd=cwd, capture_output=True, timeout=30)
        return p.returncode, p.stdout, p.stderr.decode('utf-8', 'replace')
    except subprocess.TimeoutExpired:
        return 'timeout', b'', ''


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument('mode', choices=['mutate', 'differ'])
    ap.add_argument('--korrin', required=True)
    ap.add_argument('--seed', type=int, default=1)
    ap.add_argument('--count', type=int, default=500)
    ap.add_argument('paths', nargs='*')
    args = ap.parse_intermixed_args()
    korrin = os.path.abspath(args.korrin)
    r = random.Random(args.seed)
    sources = []
    for p in args.paths:
        files = glob.glob(os.path.join(p, '**', '*.py'), recursive=True) if os.path.isdir(p) else [p]
        sources += [open(f, encoding='utf-8').read() for f in files]
    if args.mode == 'mutate' and not sources:
        ap.error('mutate needs source files')
    found = 0
    with tempfile.TemporaryDirectory() as tmp:
        path = os.path.join(tmp, 'prog.py')
        for _ in range(args.count):
            src = mutate(r, r.choice(sources)) if args.mode == 'mutate' else gen_program(r)
            with open(path, 'w', encoding='utf-8') as f:
                f.write(src)
            if args.mode == 'mutate':
                rc, _out, err = run([korrin, '--dis', 'prog.py'], tmp)
                bad = rc not in (0, 1) or any(s in err for s in ('Sanitizer', 'runtime error', 'internal compiler'))
            else:
                crc, want, _ = run([sys.executable, 'prog.py'], tmp)
                if crc != 0:
                    continue
                rc, got, err = run([korrin, 'prog.py'], tmp)
                bad = rc != 0 or got != want
            if bad:
                found += 1
                name = '%s%d.py' % ('mutant' if args.mode == 'mutate' else 'differ', found)
                with open(name, 'w', encoding='utf-8') as f:
                    f.write(src)
                print('%s: exit %s %s' % (name, rc, err[:200].replace('\n', ' | ')))
    print('%d programs, %d found' % (args.count, found))
    return 1 if found else 0


if __name__ == '__main__':
    sys.exit(main())
