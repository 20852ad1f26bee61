// The parser: tree shapes, constant folding, syntax errors and inputs that are deep or long,
// checked through the one-node-per-line dump of the tree.
#include <gtest/gtest.h>

#include <string>

#include "lexparse_helpers.h"

namespace {

using lexparse::parse_dump;

// One row of a table: source text and the exact dump expected for it. In a dump each node stands
// on its own line, indented two spaces per level, with its rule name, the source line in
// parentheses and the number of children in brackets. Leaves print their value, and an optional
// part that the source leaves out prints as NULL, so that the remaining children keep their
// positions.
struct TreeCase {
    const char *name;
    const char *src;
    const char *tree;
    // The default lets most rows leave out the kind; rows for the prompt or for eval name it last.
    ko_parse_input_kind_t kind = KO_PARSE_FILE_INPUT;
};

class Parser : public LexParseFixture {
  protected:
    size_t heap_bytes() const override { return 256 * 1024; }

    // Compares the whole dump as one string, so a changed line number, child count or leaf fails
    // the row. EXPECT lets the remaining rows run after a mismatch, and the trace puts the row's
    // name into the message.
    void check(const TreeCase *cases, size_t n) {
        for (size_t i = 0; i < n; ++i) {
            SCOPED_TRACE(cases[i].name);
            EXPECT_EQ(parse_dump(cases[i].src, cases[i].kind), cases[i].tree) << "source:\n" << cases[i].src;
        }
    }
};

// Counts the rows with sizeof, which works for a real array in scope but not for a pointer; the
// tables are therefore local arrays.
#define CHECK_CASES(table) check(table, sizeof(table) / sizeof(table[0]))

// A file with one statement has that statement as its root, with no wrapper. Two or more are
// gathered under file_input_2, and an empty file gives file_input with a NULL child. Fixed shapes
// matter to whoever walks the tree: funcdef has five children here with or without parameters and
// a return annotation.
TEST_F(Parser, StatementShapes) {
    static const TreeCase cases[] = {
        {"a single statement is the root", "x = y\n", "expr_stmt(1) [2]\n  id(x)\n  id(y)\n"},
        {"empty file", "", "file_input(1) [1]\n  NULL\n"},
        {"statements", "a\nb\n", R"(file_input_2(1) [2]
  expr_stmt(1) [2]
    id(a)
    NULL
  expr_stmt(2) [2]
    id(b)
    NULL
)"},
        {"compound statements", "for i in r: pass\nwhile x:\n    break\nelse:\n    pass\n", R"(file_input_2(1) [2]
  for_stmt(1) [4]
    id(i)
    id(r)
    pass_stmt(1) [0]
    NULL
  while_stmt(2) [3]
    id(x)
    break_stmt(3) [0]
    pass_stmt(5) [0]
)"},
        {"try", "try:\n    pass\nexcept E as e:\n    pass\nfinally:\n    pass\n", R"(try_stmt(1) [2]
  pass_stmt(2) [0]
  try_stmt_except_and_more(3) [3]
    try_stmt_except(3) [2]
      try_stmt_as_name(3) [2]
        id(E)
        id(e)
      pass_stmt(4) [0]
    NULL
    try_stmt_finally(5) [1]
      pass_stmt(6) [0]
)"},
        {"function with every kind of parameter", "@dec\ndef f(a, b: int = 1, *args, c, **kw) -> int:\n    return a\n",
         R"(decorated(1) [2]
  decorator(1) [2]
    id(dec)
    NULL
  funcdef(2) [5]
    id(f)
    typedargslist(2) [5]
      id(a)
      typedargslist_name(2) [3]
        id(b)
        id(int)
        int(1)
      typedargslist_star(2) [1]
        tfpdef(2) [2]
          id(args)
          NULL
      id(c)
      typedargslist_dbl_star(2) [2]
        id(kw)
        NULL
    id(int)
    return_stmt(3) [1]
      id(a)
    NULL
)"},
        {"class, lambda and comprehension", "class C(B, metaclass=M): pass\nf = lambda x, y=2: [x for x in y if x]\n",
         R"(file_input_2(1) [2]
  classdef(1) [4]
    id(C)
    arglist(1) [2]
      id(B)
      argument(1) [2]
        id(metaclass)
        id(M)
    pass_stmt(1) [0]
    NULL
  expr_stmt(2) [2]
    id(f)
    lambdef(2) [3]
      varargslist(2) [2]
        id(x)
        varargslist_name(2) [2]
          id(y)
          int(2)
      atom_bracket(2) [1]
        testlist_comp(2) [2]
          id(x)
          comp_for(2) [4]
            id(x)
            id(y)
            comp_if(2) [2]
              id(x)
              NULL
            NULL
      NULL
)"},
        {"assignment forms", "x += 1\nx: int = 3\na = b = c\n", R"(file_input_2(1) [3]
  expr_stmt(1) [2]
    id(x)
    expr_stmt_augassign(1) [2]
      tok(DEL_PLUS_EQUAL)
      int(1)
  expr_stmt(2) [2]
    id(x)
    annassign(2) [2]
      id(int)
      int(3)
  expr_stmt(3) [2]
    id(a)
    expr_stmt_assign_list(3) [2]
      id(b)
      id(c)
)"},
        {"imports", "import a.b as c, d\nfrom ..x import (y, z as w)\n", R"(file_input_2(1) [2]
  import_name(1) [1]
    dotted_as_names(1) [2]
      dotted_as_name(1) [2]
        dotted_name(1) [2]
          id(a)
          id(b)
        id(c)
      id(d)
  import_from(2) [2]
    import_from_2b(2) [2]
      one_or_more_period_or_ellipsis(2) [2]
        tok(DEL_PERIOD)
        tok(DEL_PERIOD)
      id(x)
    import_as_names(2) [2]
      import_as_name(2) [2]
        id(y)
        NULL
      import_as_name(2) [2]
        id(z)
        id(w)
)"},
        {"subscripts and calls", "a[1:2, ::3]\nf(*a, **k, x=1)\n", R"(file_input_2(1) [2]
  expr_stmt(1) [2]
    atom_expr_normal(1) [2]
      id(a)
      trailer_bracket(1) [1]
        subscriptlist(1) [2]
          subscript_2(1) [2]
            int(1)
            subscript_3(1) [1]
              int(2)
          subscript_3(1) [1]
            subscript_3c(1) [1]
              int(3)
    NULL
  expr_stmt(2) [2]
    atom_expr_normal(2) [2]
      id(f)
      trailer_paren(2) [1]
        arglist(2) [3]
          arglist_star(2) [1]
            id(a)
          arglist_dbl_star(2) [1]
            id(k)
          argument(2) [2]
            id(x)
            int(1)
    NULL
)"},
        {"dict and set displays", "y = {1: 2, 3: x}\nz = {1, 2}\n", R"(file_input_2(1) [2]
  expr_stmt(1) [2]
    id(y)
    atom_brace(1) [1]
      dictorsetmaker(1) [2]
        dictorsetmaker_item(1) [2]
          int(1)
          int(2)
        dictorsetmaker_list(1) [1]
          dictorsetmaker_item(1) [2]
            int(3)
            id(x)
  expr_stmt(2) [2]
    id(z)
    atom_brace(2) [1]
      dictorsetmaker(2) [2]
        int(1)
        dictorsetmaker_list(2) [1]
          int(2)
)"},
        {"async and await", "async def f(): await x\n", R"(async_stmt(1) [1]
  funcdef(1) [5]
    id(f)
    NULL
    NULL
    expr_stmt(1) [2]
      atom_expr_await(1) [2]
        id(x)
        NULL
      NULL
    NULL
)"},
        {"eval input", "a + 1\n",
         "eval_input(1) [2]\n  arith_expr(1) [3]\n    id(a)\n    tok(OP_PLUS)\n    int(1)\n  eval_input_2(1) [0]\n",
         KO_PARSE_EVAL_INPUT},
        {"single input", "x = 1\n", "expr_stmt(1) [2]\n  id(x)\n  int(1)\n", KO_PARSE_SINGLE_INPUT},
        {"single input, blank line", "\n", "tok(NEWLINE)\n", KO_PARSE_SINGLE_INPUT},
    };
    CHECK_CASES(cases);
}

// Parentheses around a single expression leave no node, while a tuple whose items are all
// constants becomes one const_object, with or without parentheses. One name among the items keeps
// the whole tuple as a tree. Lists stay trees even when constant, since each evaluation has to
// produce a fresh list.
TEST_F(Parser, ParenthesesAndTuples) {
    static const TreeCase cases[] = {
        {"parentheses around one expression vanish", "x = (1)\n", "expr_stmt(1) [2]\n  id(x)\n  int(1)\n"},
        {"one-tuple", "x = (1,)\n", "expr_stmt(1) [2]\n  id(x)\n  const_object(1) (1,)\n"},
        {"parenthesised tuple", "x = (1, 2)\n", "expr_stmt(1) [2]\n  id(x)\n  const_object(1) (1, 2)\n"},
        {"three items", "x = (1, 2, 3)\n", "expr_stmt(1) [2]\n  id(x)\n  const_object(1) (1, 2, 3)\n"},
        {"bare tuple", "x = 1, 2\n", "expr_stmt(1) [2]\n  id(x)\n  const_object(1) (1, 2)\n"},
        {"nested constant tuples", "x = ((1, 2), 'a', None, ...)\n",
         "expr_stmt(1) [2]\n  id(x)\n  const_object(1) ((1, 2), 'a', None, Ellipsis)\n"},
        {"empty tuple", "x = ()\n", "expr_stmt(1) [2]\n  id(x)\n  atom_paren(1) [1]\n    NULL\n"},
        {"tuple of empty tuples", "x = (), ()\n", "expr_stmt(1) [2]\n  id(x)\n  const_object(1) ((), ())\n"},
        {"non-constant tuple", "t = (a, b)\n",
         "expr_stmt(1) [2]\n  id(t)\n  atom_paren(1) [1]\n    testlist_comp(1) [2]\n      id(a)\n      id(b)\n"},
        {"non-constant with trailing comma", "t = (a, 1, b,)\n",
         "expr_stmt(1) [2]\n  id(t)\n  atom_paren(1) [1]\n    testlist_comp(1) [3]\n      id(a)\n      int(1)\n      "
         "id(b)\n"},
        {"lists are never folded", "u = [1, 2, 3]\n",
         "expr_stmt(1) [2]\n  id(u)\n  atom_bracket(1) [1]\n    testlist_comp(1) [3]\n      int(1)\n      int(2)\n      "
         "int(3)\n"},
        {"nested lists", "x = [[[1]]]\n",
         "expr_stmt(1) [2]\n  id(x)\n  atom_bracket(1) [1]\n    atom_bracket(1) [1]\n      atom_bracket(1) [1]\n        "
         "int(1)\n"},
        {"constant subscript tuple", "a[1, 2]\n",
         "expr_stmt(1) [2]\n  atom_expr_normal(1) [2]\n    id(a)\n    trailer_bracket(1) [1]\n      const_object(1) (1, "
         "2)\n  NULL\n"},
        {"return of a constant tuple", "def f():\n    return 1, 2\n",
         "funcdef(1) [5]\n  id(f)\n  NULL\n  NULL\n  return_stmt(2) [1]\n    const_object(2) (1, 2)\n  NULL\n"},
        {"generator expression keeps its parentheses", "g = (x for x in y)\n", R"(expr_stmt(1) [2]
  id(g)
  atom_paren(1) [1]
    testlist_comp(1) [2]
      id(x)
      comp_for(1) [4]
        id(x)
        id(y)
        NULL
        NULL
)"},
        {"yield in parentheses", "def f():\n    x = (yield)\n",
         "funcdef(1) [5]\n  id(f)\n  NULL\n  NULL\n  expr_stmt(2) [2]\n    id(x)\n    yield_expr(2) [1]\n      NULL\n  "
         "NULL\n"},
    };
    CHECK_CASES(cases);
}

// Constant operands are computed while parsing, in precedence order: 1 + 2 * 3 - 4 // 3 is 1 + 6 -
// 1 = 6, and 1 | 6 ^ 3 & 5 is 1 | (6 ^ 1) = 7. An operation that would fail, such as 1 / 0 or 1 <<
// -1, stays in the tree so that the error appears when the code runs, and then only if it is
// reached. In (1 + 2) * x the inner sum still folds to 3.
TEST_F(Parser, ArithmeticFolding) {
    static const TreeCase cases[] = {
        {"power", "x = 2 ** 10\n", "expr_stmt(1) [2]\n  id(x)\n  int(1024)\n"},
        {"precedence", "x = 1 + 2 * 3 - 4 // 3\n", "expr_stmt(1) [2]\n  id(x)\n  int(6)\n"},
        {"bit operations", "x = 1 | 6 ^ 3 & 5\n", "expr_stmt(1) [2]\n  id(x)\n  int(7)\n"},
        {"shifts", "x = 1 << 4 >> 2\n", "expr_stmt(1) [2]\n  id(x)\n  int(4)\n"},
        {"true division gives a float", "x = 1 / 2\n", "expr_stmt(1) [2]\n  id(x)\n  const_object(1) 0.5\n"},
        {"negative exponent", "x = 2 ** -1\n", "expr_stmt(1) [2]\n  id(x)\n  const_object(1) 0.5\n"},
        {"unary minus of a parenthesised number", "x = -(3)\n", "expr_stmt(1) [2]\n  id(x)\n  int(-3)\n"},
        {"unary binds looser than power", "x = -2 ** 2\n", "expr_stmt(1) [2]\n  id(x)\n  int(-4)\n"},
        {"invert an int", "x = ~5\n", "expr_stmt(1) [2]\n  id(x)\n  int(-6)\n"},
        {"plus and minus of floats", "x = -1.5\n", "expr_stmt(1) [2]\n  id(x)\n  const_object(1) -1.5\n"},
        {"division by zero is left to run time", "y = 1 / 0\n",
         "expr_stmt(1) [2]\n  id(y)\n  term(1) [3]\n    int(1)\n    tok(OP_SLASH)\n    int(0)\n"},
        {"modulo by zero", "y = 7 % 0\n",
         "expr_stmt(1) [2]\n  id(y)\n  term(1) [3]\n    int(7)\n    tok(OP_PERCENT)\n    int(0)\n"},
        {"negative shift", "z = 1 << -1\n",
         "expr_stmt(1) [2]\n  id(z)\n  shift_expr(1) [3]\n    int(1)\n    tok(OP_DBL_LESS)\n    int(-1)\n"},
        {"invert a float", "c = ~1.5\n",
         "expr_stmt(1) [2]\n  id(c)\n  factor_2(1) [2]\n    tok(OP_TILDE)\n    const_object(1) 1.5\n"},
        {"matrix multiply of numbers", "m = 2 @ 3\n",
         "expr_stmt(1) [2]\n  id(m)\n  term(1) [3]\n    int(2)\n    tok(OP_AT)\n    int(3)\n"},
        {"no partial folding", "e = (1 + 2) * x\n",
         "expr_stmt(1) [2]\n  id(e)\n  term(1) [3]\n    int(3)\n    tok(OP_STAR)\n    id(x)\n"},
        {"strings are not numbers", "s = 'a' * 2\n",
         "expr_stmt(1) [2]\n  id(s)\n  term(1) [3]\n    str(\"a\")\n    tok(OP_STAR)\n    int(2)\n"},
        {"complex constants are not folded", "c = 1 + 2j\n",
         "expr_stmt(1) [2]\n  id(c)\n  arith_expr(1) [3]\n    int(1)\n    tok(OP_PLUS)\n    const_object(1) 2j\n"},
        {"attribute of a module that is not constant", "x = os.sep\n",
         "expr_stmt(1) [2]\n  id(x)\n  atom_expr_normal(1) [2]\n    id(os)\n    trailer_period(1) [1]\n      id(sep)\n"},
    };
    CHECK_CASES(cases);
}

// Attributes of the errno module fold to their numbers whatever the name is bound to at run
// time (enabled once the errno module is part of the core).
TEST_F(Parser, ErrnoAttributesFold) {
    // ENOENT is replaced by 2 early enough to take part in further folding, giving 3 for the sum.
    // NOPE and errorcode stay ordinary attribute lookups, to be resolved when the code runs.
    static const TreeCase cases[] = {
        {"errno constant", "x = errno.ENOENT\n", "expr_stmt(1) [2]\n  id(x)\n  int(2)\n"},
        {"folds further", "x = errno.ENOENT + 1\n", "expr_stmt(1) [2]\n  id(x)\n  int(3)\n"},
        {"unknown attribute stays", "x = errno.NOPE\n",
         "expr_stmt(1) [2]\n  id(x)\n  atom_expr_normal(1) [2]\n    id(errno)\n    trailer_period(1) [1]\n      "
         "id(NOPE)\n"},
        {"a method is not a constant", "x = errno.errorcode\n",
         "expr_stmt(1) [2]\n  id(x)\n  atom_expr_normal(1) [2]\n    id(errno)\n    trailer_period(1) [1]\n      "
         "id(errorcode)\n"},
    };
    CHECK_CASES(cases);
}

// An operand is dropped only when that cannot change the result. In a or True or b nothing after
// True can be reached, so b goes, but True stays as the value when a is false. For the same reason
// the 0 in a or 0 stays: it is the result when a is false. If one operand remains, the or_test
// node disappears too.
TEST_F(Parser, LogicalFolding) {
    static const TreeCase cases[] = {
        {"or keeps up to the first true constant", "x = a or True or b\n",
         "expr_stmt(1) [2]\n  id(x)\n  or_test(1) [2]\n    id(a)\n    tok(KW_TRUE)\n"},
        {"false and", "x = False and a\n", "expr_stmt(1) [2]\n  id(x)\n  tok(KW_FALSE)\n"},
        {"true or", "x = True or x\n", "expr_stmt(1) [2]\n  id(x)\n  tok(KW_TRUE)\n"},
        {"false operands of or vanish", "x = 0 or '' or a\n", "expr_stmt(1) [2]\n  id(x)\n  id(a)\n"},
        {"the last operand stays", "x = a or 0\n", "expr_stmt(1) [2]\n  id(x)\n  or_test(1) [2]\n    id(a)\n    int(0)\n"},
        {"true operands of and vanish", "x = a and 1 and b\n",
         "expr_stmt(1) [2]\n  id(x)\n  and_test(1) [2]\n    id(a)\n    id(b)\n"},
        {"not of a false constant", "x = not 0\n", "expr_stmt(1) [2]\n  id(x)\n  tok(KW_TRUE)\n"},
        {"not of a true constant", "x = not 'a'\n", "expr_stmt(1) [2]\n  id(x)\n  tok(KW_FALSE)\n"},
        {"not of a name", "x = not a\n", "expr_stmt(1) [2]\n  id(x)\n  not_test_2(1) [1]\n    id(a)\n"},
        {"empty tuple is false", "x = () or a\n", "expr_stmt(1) [2]\n  id(x)\n  id(a)\n"},
    };
    CHECK_CASES(cases);
}

// NAME = const(value) makes the parser remember the value and put it in place of later uses of the
// name. A public name keeps its assignment, so it still exists at run time; for a name with a
// leading underscore the assignment becomes pass_stmt. The substitution works forward only, and an
// attribute of the same name, as in a.X, is left alone. In a chained assignment const stays an
// ordinary call.
TEST_F(Parser, ConstDeclarations) {
    static const TreeCase cases[] = {
        {"a constant is substituted", "X = const(3)\nprint(X)\n", R"(file_input_2(1) [2]
  expr_stmt(1) [2]
    id(X)
    int(3)
  expr_stmt(2) [2]
    atom_expr_normal(2) [2]
      id(print)
      trailer_paren(2) [1]
        int(3)
    NULL
)"},
        {"a private constant leaves no assignment", "_Y = const(4)\nZ = _Y + 1\n", R"(file_input_2(1) [2]
  pass_stmt(1) [0]
  expr_stmt(2) [2]
    id(Z)
    int(5)
)"},
        {"constant tuples and folded values", "X = const((1, 2))\nY = const(2 ** 3)\nZ = X, Y\n", R"(file_input_2(1) [3]
  expr_stmt(1) [2]
    id(X)
    const_object(1) (1, 2)
  expr_stmt(2) [2]
    id(Y)
    int(8)
  expr_stmt(3) [2]
    id(Z)
    const_object(3) ((1, 2), 8)
)"},
        {"only a name is replaced, not an attribute", "X = const(1)\na.X = X\n", R"(file_input_2(1) [2]
  expr_stmt(1) [2]
    id(X)
    int(1)
  expr_stmt(2) [2]
    atom_expr_normal(2) [2]
      id(a)
      trailer_period(2) [1]
        id(X)
    int(1)
)"},
        {"names are known only after their declaration", "print(X)\nX = const(1)\n", R"(file_input_2(1) [2]
  expr_stmt(1) [2]
    atom_expr_normal(1) [2]
      id(print)
      trailer_paren(1) [1]
        id(X)
    NULL
  expr_stmt(2) [2]
    id(X)
    int(1)
)"},
        {"chained assignment is not a declaration", "X = Y = const(1)\n", R"(expr_stmt(1) [2]
  id(X)
  expr_stmt_assign_list(1) [2]
    id(Y)
    atom_expr_normal(1) [2]
      id(const)
      trailer_paren(1) [1]
        int(1)
)"},
    };
    CHECK_CASES(cases);
}

// A constant standing alone as a statement has no effect, so it is replaced by pass_stmt instead
// of being removed: the root in the first row still has seven children, one per source line. Doc
// strings go the same way. At the prompt the constant is kept, because there the value of an
// expression is shown.
TEST_F(Parser, LoneConstantStatements) {
    static const TreeCase cases[] = {
        {"dropped in a file", "\"doc\"\n42\nNone\n...\n(1, 2)\n'a long string that is not interned'\nx\n",
         R"(file_input_2(1) [7]
  pass_stmt(1) [0]
  pass_stmt(2) [0]
  pass_stmt(3) [0]
  pass_stmt(4) [0]
  pass_stmt(5) [0]
  pass_stmt(6) [0]
  expr_stmt(7) [2]
    id(x)
    NULL
)"},
        {"doc strings of functions", "def f():\n    \"doc\"\n    return 1\n", R"(funcdef(1) [5]
  id(f)
  NULL
  NULL
  suite_block_stmts(2) [2]
    pass_stmt(2) [0]
    return_stmt(3) [1]
      int(1)
  NULL
)"},
        {"kept at the prompt", "\"doc\"\n", "expr_stmt(1) [2]\n  str(\"doc\")\n  NULL\n", KO_PARSE_SINGLE_INPUT},
    };
    CHECK_CASES(cases);
}

// A str leaf is an interned string, whereas const_object holds a real object. Length decides
// between them except when the text is interned already, as with NotImplementedError. Bytes become
// objects even when short. An f-string is rewritten as a call, so f'{a}!' has the tree of
// '{}!'.format(a), and no f-string node reaches later stages.
TEST_F(Parser, StringsAndNumbersAsLeaves) {
    static const TreeCase cases[] = {
        {"short strings are interned, long ones are objects",
         "a = 'short'\nb = 'a string longer than ten bytes'\nc = b'by'\n", R"(file_input_2(1) [3]
  expr_stmt(1) [2]
    id(a)
    str("short")
  expr_stmt(2) [2]
    id(b)
    const_object(2) 'a string longer than ten bytes'
  expr_stmt(3) [2]
    id(c)
    const_object(3) b'by'
)"},
        {"a long string equal to an interned one uses it", "x = 'NotImplementedError'\n",
         "expr_stmt(1) [2]\n  id(x)\n  str(\"NotImplementedError\")\n"},
        {"numbers", "x = 0x10, 0o17, 0b11, 1_000, 2.5\n",
         "expr_stmt(1) [2]\n  id(x)\n  const_object(1) (16, 15, 3, 1000, 2.5)\n"},
        {"f-string", "s = f'{a}!'\n", R"(expr_stmt(1) [2]
  id(s)
  atom_expr_normal(1) [2]
    str("{}!")
    atom_expr_trailers(1) [2]
      trailer_period(1) [1]
        id(format)
      trailer_paren(1) [1]
        arglist(1) [1]
          id(a)
)"},
    };
    CHECK_CASES(cases);
}

// Like TreeCase, but the expectation is the complete text that an uncaught exception prints,
// traceback included, so the reported line number is checked along with type and message.
struct ErrorCase {
    const char *name;
    const char *src;
    const char *error;  // the exception as printed uncaught
    ko_parse_input_kind_t kind = KO_PARSE_FILE_INPUT;
};

TEST_F(Parser, SyntaxErrors) {
#define TEN "abcdefghij"
// Adjacent string literals are joined by the compiler, so this becomes one long identifier when
// placed between "x = " and the newline.
#define LONG_NAME TEN TEN TEN TEN TEN TEN TEN TEN TEN TEN TEN TEN TEN TEN TEN TEN TEN TEN TEN TEN TEN TEN TEN TEN TEN TEN
#define TB(line) "Traceback (most recent call last):\n  File \"<stdin>\", line " #line "\n"
    static const ErrorCase cases[] = {
        {"first line indented", "  x = 1\n", TB(1) "IndentationError: unexpected indent\n"},
        {"indented after blank lines", "\n\n   x\n", TB(3) "IndentationError: unexpected indent\n"},
        {"indent without a block", "a\n    b\n", TB(2) "IndentationError: unexpected indent\n"},
        {"dedent to no level", "if x:\n    a\n  b\n", TB(3) "IndentationError: unindent doesn't match any outer indent level\n"},
        {"field running into the quote", "x = f'{a'\n", TB(1) "SyntaxError: malformed f-string\n"},
        {"f-string inside a field", "x = f\"{f'{a}'}\"\n", TB(1) "SyntaxError: malformed f-string\n"},
        {"not a constant", "X = const(a)\n", TB(1) "SyntaxError: not a constant\n"},
        {"const of nothing", "\n\nX = const()\n", TB(3) "SyntaxError: not a constant\n"},
        {"double equals", "x = = 1\n", TB(1) "SyntaxError: invalid syntax\n"},
        {"two names", "a b\n", TB(1) "SyntaxError: invalid syntax\n"},
        {"unfinished expression", "x = 1 +\n", TB(1) "SyntaxError: invalid syntax\n"},
        {"unclosed bracket at the end of the file", "x = (1,\n", TB(2) "SyntaxError: invalid syntax\n"},
        {"unclosed list", "x = [1,\n2\n", TB(3) "SyntaxError: invalid syntax\n"},
        {"stray closing bracket", "x = 1)\n", TB(1) "SyntaxError: invalid syntax\n"},
        {"missing block", "if x:\npass\n", TB(2) "SyntaxError: invalid syntax\n"},
        {"unclosed string", "s = 'abc\n", TB(1) "SyntaxError: invalid syntax\n"},
        {"unclosed triple-quoted string", "\ns = '''abc\n\n", TB(2) "SyntaxError: invalid syntax\n"},
        {"invalid character", "x = $\n", TB(1) "SyntaxError: invalid syntax\n"},
        {"lone bang", "x = !a\n", TB(1) "SyntaxError: invalid syntax\n"},
        {"bad escape", "x = '\\x1'\n", TB(1) "SyntaxError: invalid syntax\n"},
        {"bytes escape out of range", "x = b'\\777'\n", TB(1) "SyntaxError: invalid syntax\n"},
        {"str that is not UTF-8", "x = '\xff'\n", TB(1) "SyntaxError: invalid syntax\n"},
        {"keyword as a name", "def = 1\n", TB(1) "SyntaxError: invalid syntax\n"},
        {"bad parameter list", "def f(:\n    pass\n", TB(1) "SyntaxError: invalid syntax\n"},
        {"trailing separator where none is allowed", "import a,\n", TB(1) "SyntaxError: invalid syntax\n"},
        {"dict unpacking is not in the grammar", "d = {**a}\n", TB(1) "SyntaxError: invalid syntax\n"},
        {"error on a later line", "x = 1\ny = 2\nz = (3 4)\n", TB(3) "SyntaxError: invalid syntax\n"},
        {"two statements at the prompt", "a\nb\n", TB(2) "SyntaxError: invalid syntax\n", KO_PARSE_SINGLE_INPUT},
        {"empty eval input", "", TB(1) "SyntaxError: invalid syntax\n", KO_PARSE_EVAL_INPUT},
        {"statement as eval input", "x = 1\n", TB(1) "SyntaxError: invalid syntax\n", KO_PARSE_EVAL_INPUT},
        {"unicode name escape", "x = 1\ns = '\\N{DASH}'\n", "NotImplementedError: unicode name escapes\n"},
        {"bad number", "x = 1\ny = 0x\n", TB(2) "SyntaxError: invalid syntax for integer with base 16\n"},
        {"bad float", "y = 1e\n", TB(1) "SyntaxError: invalid syntax for number\n"},
        {"name longer than an interned string can be", "x = " LONG_NAME "\n", "RuntimeError: name too long\n"},
    };
#undef TB
#undef LONG_NAME
#undef TEN
    for (const ErrorCase &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(parse_dump(c.src, c.kind), c.error) << "source:\n" << c.src;
    }
}

// Every object the parser holds (lexer, stacks, chunks, constants, the consts map) must be
// reachable by the collector while it runs: collecting before every allocation must not
// change the result.
TEST_F(Parser, SurvivesCollectionOnEveryAllocation) {
    // The source mixes what the parser has to keep alive: a const tuple used again later, strings
    // too long to intern, bytes, a nested f-string field and folded arithmetic.
    const std::string src =
        "X = const((1, 2.5, 'a string longer than ten bytes'))\n"
        "def f(a, *b, **c):\n"
        "    '''a doc string that is long enough not to be interned'''\n"
        "    return [x * 2 for x in X if x], {1: b'bytes', 2: f'{a!r:>{c}}'}\n"
        "y = (1, (2, 3), 'long string number two!', 0.25) + X\n"
        "z = 1 / 2 + 3 ** 2 - ~4\n";
    const std::string expect = parse_dump(src);
    // parse_dump returns errors as text too. Without this check, two identical error texts would
    // pass the comparison below.
    ASSERT_EQ(expect.find("Error"), std::string::npos) << expect;
    const std::string tokens = lexparse::lex_all(src);
    size_t collections = gc_collection_count();
    // Between here and the reset there are only EXPECT checks. An ASSERT would return from the
    // test at once and leave stress mode switched on.
    gc_set_stress(true);
    EXPECT_EQ(parse_dump(src), expect);
    EXPECT_EQ(lexparse::lex_all(src), tokens);
    gc_set_stress(false);
    // Shows that collections really took place while stress was on; otherwise equal results would
    // prove nothing.
    EXPECT_GT(gc_collection_count() - collections, 20u);
}

// With no memory at all for its stacks the parser gives up at once with MemoryError (and
// frees the lexer, which it owns).
TEST_F(Parser, NoMemoryForTheStacks) {
    std::string text;
    nlr_buf_t nlr;
    // The lexer needs memory itself, so it is created before the heap is locked. ko_parse takes it
    // over, and the test does not free it on either path.
    ko_lexer_t *lex = lexparse::new_lexer("x = 1\n");
    gc_lock();
    if (nlr_push(&nlr) == 0) {
        ko_parse(lex, KO_PARSE_FILE_INPUT);
        nlr_pop();
        // Both paths unlock the heap before doing anything else, since reporting the result may
        // need to allocate.
        gc_unlock();
        FAIL() << "parsed without memory";
    } else {
        gc_unlock();
        text = lexparse::exception_text((ko_obj_t)nlr.ret_val);
    }
    // With the heap locked the exception cannot hold its message (it degrades to none).
    EXPECT_TRUE(text == "MemoryError: Unable to init parser\n" || text.rfind("MemoryError", 0) == 0) << text;
    // Checks the type on the exception object itself, independent of how its text was printed.
    EXPECT_TRUE(ko_obj_exception_match((ko_obj_t)nlr.ret_val, &ko_type_MemoryError));
}

// Random token sequences reach the parser's error paths in every state: each one either
// parses or raises SyntaxError/IndentationError (or MemoryError), never anything else.
TEST_F(Parser, RandomTokenSequencesParseOrRaiseSyntaxError) {
    // The newline entries with spaces open and close blocks, and the plain newline is listed
    // twice, which doubles its share. None of the words contains "Error", so a dump that has this
    // text in it can be told from a valid tree.
    static const char *const vocabulary[] = {
        "x", "y", "f", "1", "2.5", "'s'", "b'b'", "f'{x}'", "(", ")", "[", "]", "{", "}", ",", ":", ".", ";",
        "=", "+", "-", "*", "**", "/", "//", "%", "@", "<<", "|", "&", "^", "~", "<", "==", "!=", "->", ":=",
        "+=", "if", "else", "elif", "for", "in", "while", "def", "class", "return", "lambda", "not", "and",
        "or", "is", "None", "True", "yield", "import", "from", "as", "try", "except", "with", "async", "await",
        "...", "const", "\n", "\n    ", "\n  ", "\n"};
    // A fixed seed gives the same 2000 programs on each run, so a failure can be repeated.
    uint32_t seed = 2024;
    auto next = [&seed]() {
        // A linear congruential generator that relies on unsigned wraparound at 2^32. Its low bits
        // repeat after short periods, so the result is taken from bit 16 upwards and lies between
        // 0 and 32767.
        seed = seed * 1103515245u + 12345u;
        return (seed >> 16) & 0x7fff;
    };
    size_t parsed = 0;
    for (int round = 0; round < 2000; ++round) {
        std::string src;
        // Gives 1 to 16 tokens, so the source is not empty.
        size_t len = 1 + next() % 16;
        for (size_t i = 0; i < len; ++i) {
            src += vocabulary[next() % KO_ARRAY_SIZE(vocabulary)];
            // Keeps neighbours apart, so that x and y stay two names instead of becoming xy. After
            // a newline entry the blank also adds one column of indentation to the next line.
            src += ' ';
        }
        std::string result = parse_dump(src);
        // rfind with position 0 matches at the start alone. A syntax error must come with its
        // traceback header, and the type name must begin a line.
        bool error = result.rfind("Traceback (most recent call last):\n", 0) == 0 &&
                     (result.find("\nSyntaxError: ") != std::string::npos ||
                      result.find("\nIndentationError: ") != std::string::npos);
        bool memory = result.find("MemoryError") != std::string::npos;
        parsed += !error && !memory;
        // A result that is neither kind of error has to be a tree, so any other exception type is
        // caught by the "Error" in its name.
        EXPECT_TRUE(error || memory || result.find("Error") == std::string::npos)
            << testing::PrintToString(src) << " -> " << result;
    }
    EXPECT_GT(parsed, 10u);  // some sequences are valid programs
}

// A failed allocation anywhere in the parser surfaces as MemoryError (the parser's own
// "Unable to init parser" included) and leaves the heap consistent. Some failures are
// absorbed: smaller stacks at set-up, a new chunk instead of a grown one, a constant left
// unfolded; the tree is then still valid.
TEST_F(Parser, AllocationFailuresRaiseOnlyMemoryError) {
    const std::string src =
        "X = const(2 ** 40)\n"
        "def f(a, *b, **c):\n"
        "    return [x * X for x in b if x], (1, 2.5, 'a string longer than ten bytes'), b'raw'\n"
        "y = {1: 'one', 2: f'{X!r:>10}'}\n";
    const std::string expect = parse_dump(src);
    // The unfailing run must give a tree; later rounds are judged by whether "Error" occurs in the
    // text, which would mean nothing if it did so here.
    ASSERT_EQ(expect.find("Error"), std::string::npos) << expect;
    size_t failures = 0;
    // The range is fixed, so later rounds may ask for a failure beyond the last allocation and
    // simply succeed.
    for (size_t n = 1; n <= 300; ++n) {
        SCOPED_TRACE(n);
        gc_fail_after(n);
        std::string got = parse_dump(src);
        // Disarm first: a failure not yet used up would otherwise hit code outside the parse.
        gc_fail_after(0);
        EXPECT_EQ(gc_check(), nullptr);
        if (got.find("MemoryError") != std::string::npos) {
            // Running out of memory must not be reported as a fault in the source as well.
            EXPECT_EQ(got.find("SyntaxError"), std::string::npos) << got;
            ++failures;
        } else {
            // Only the absence of an error is required here, not equality with expect, because a
            // constant that could not be folded gives a different tree.
            EXPECT_EQ(got.find("Error"), std::string::npos) << got;
        }
    }
    EXPECT_GT(failures, 10u);
    // Past the last allocation nothing fails.
    gc_fail_after(100000);
    // The counter is armed, but at a number that this parse does not reach, so the full tree must
    // come back. This also shows that the failed rounds left no lasting damage.
    EXPECT_EQ(parse_dump(src), expect);
    gc_fail_after(0);
}

// Inputs larger than the board could hold get the largest host region.
class ParserLarge : public LexParseFixture {
  protected:
    size_t heap_bytes() const override { return 3 * 1024 * 1024; }
    void SetUp() override {
        // The size has to be set before the region is built again, and both must precede the base
        // SetUp, which can then place a 3 MB heap in the larger region.
        host_heap_set_region_size(HOST_HEAP_REGION_MAX);
        host_heap_reinit_outer();
        LexParseFixture::SetUp();
    }
    void TearDown() override {
        // Undo in reverse: the base fixture finishes with its heap first, then the default region
        // is restored for the tests that follow.
        LexParseFixture::TearDown();
        host_heap_set_region_size(HOST_HEAP_REGION_DEFAULT);
        host_heap_reinit_outer();
    }
};

// A long generated module: every statement becomes one child of the root.
TEST_F(ParserLarge, ThousandsOfLines) {
    std::string src;
    // Divisible by four, so each kind of statement occurs 750 times and the last one generated is
    // a for loop.
    const int n = 3000;
    for (int i = 0; i < n; ++i) {
        // The four kinds take 1, 2, 4 and 2 source lines, nine for each round of four. The line
        // check at the end depends on this sum and must change along with the texts.
        switch (i % 4) {
            case 0:
                src += "x" + std::to_string(i) + " = " + std::to_string(i) + " * 2 + y\n";
                break;
            case 1:
                src += "def f" + std::to_string(i) + "(a, b=1):\n    return a + b\n";
                break;
            case 2:
                src += "if x:\n    y = [1, 2, 3]\nelse:\n    y = {'k': x}\n";
                break;
            default:
                src += "for i in range(10):\n    z = i\n";
                break;
        }
    }
    std::string tree = parse_dump(src);
    // The root's child count shows that no statement was lost or merged. The output is cut to 200
    // characters because the full dump would swamp the log.
    ASSERT_EQ(tree.rfind("file_input_2(1) [3000]\n", 0), 0u) << tree.substr(0, 200);
    // The last statement starts on the last line of its kind.
    EXPECT_NE(tree.find("\n  for_stmt(" + std::to_string(n / 4 * 9 - 1) + ") [4]\n"), std::string::npos);
}

// Nesting is limited by memory, not by the machine stack: a recursive parser would run out of
// C stack long before this depth.
TEST_F(ParserLarge, DeeplyNestedExpressions) {
    const int depth = 20000;
    // Each level is opened and closed again without leaving a node, so 20000 pairs must reduce to
    // the tree of x = 1.
    std::string parens = "x = " + std::string(depth, '(') + "1" + std::string(depth, ')') + "\n";
    EXPECT_EQ(parse_dump(parens), "expr_stmt(1) [2]\n  id(x)\n  int(1)\n");

    // Unlike parentheses, each bracket leaves an atom_bracket node, so the tree itself is 2000
    // levels deep and the dump has to cope with that as well.
    std::string lists = "x = " + std::string(2000, '[') + "a" + std::string(2000, ']') + "\n";
    std::string result = parse_dump(lists);
    ASSERT_EQ(result.find("Error"), std::string::npos) << result.substr(0, 300);
    // The outermost list is indented by 2 and each level adds 2 more, which puts id(a) behind 4002
    // spaces.
    EXPECT_NE(result.find(std::string(2 + 2 * 2000, ' ') + "id(a)\n"), std::string::npos);

    // An even number of minus signs cancels out, so folding one after another ends at 1; a lost or
    // doubled step would give -1.
    std::string minus = "x = " + std::string(5000, '-') + "1\n";
    EXPECT_EQ(parse_dump(minus), "expr_stmt(1) [2]\n  id(x)\n  int(1)\n");

    std::string unclosed = "x = " + std::string(5000, '(') + "1\n";
    EXPECT_EQ(parse_dump(unclosed), "Traceback (most recent call last):\n  File \"<stdin>\", line 2\n"
                                    "SyntaxError: invalid syntax\n");
}

}  // namespace
