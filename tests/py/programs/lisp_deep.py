# A small Lisp: a recursive-descent reader and a recursive evaluator, run on programs that nest
# a few hundred calls deep (as ordinary recursive programs do on a computer).


def tokenize(text):
    return text.replace("(", " ( ").replace(")", " ) ").split()


def read(tokens, pos=0):
    tok = tokens[pos]
    if tok == "(":
        items = []
        pos += 1
        while tokens[pos] != ")":
            item, pos = read(tokens, pos)
            items.append(item)
        return items, pos + 1
    try:
        return int(tok), pos + 1
    except ValueError:
        return tok, pos + 1


class Env:
    def __init__(self, names=(), values=(), outer=None):
        self.vars = dict(zip(names, values))
        self.outer = outer

    def find(self, name):
        env = self
        while name not in env.vars:
            env = env.outer
        return env.vars


def evaluate(x, env):
    if isinstance(x, str):
        return env.find(x)[x]
    if isinstance(x, int):
        return x
    op = x[0]
    if op == "if":
        return evaluate(x[2] if evaluate(x[1], env) else x[3], env)
    if op == "define":
        env.vars[x[1]] = evaluate(x[2], env)
        return None
    if op == "lambda":
        params, body = x[1], x[2]
        return lambda *args: evaluate(body, Env(params, args, env))
    fn = evaluate(op, env)
    return fn(*[evaluate(arg, env) for arg in x[1:]])


def run(source, env):
    tokens = tokenize(source)
    pos = 0
    result = None
    while pos < len(tokens):
        expr, pos = read(tokens, pos)
        result = evaluate(expr, env)
    return result


glob = Env(["+", "-", "*", "<", "="], [lambda a, b: a + b, lambda a, b: a - b, lambda a, b: a * b,
                                       lambda a, b: a < b, lambda a, b: a == b])
program = """
(define count (lambda (n) (if (< n 1) 0 (+ 1 (count (- n 1))))))
(define fact (lambda (n) (if (< n 2) 1 (* n (fact (- n 1))))))
(define fib (lambda (n) (if (< n 2) n (+ (fib (- n 1)) (fib (- n 2))))))
"""
run(program, glob)
print(run("(count 120)", glob))
print(run("(fact 60)", glob))
print(run("(fib 10)", glob))
# a deeply nested expression for the reader and the evaluator
nested = "(+ 1 " * 150 + "0" + ")" * 150
print(run(nested, glob))
