// The lexer: token streams of small sources, as "KIND(text)" lists.
#include <gtest/gtest.h>

#include <string>

#include "lexparse_helpers.h"

namespace {

using lexparse::lex_all;

// Feeds short source texts to the lexer and compares the complete printed token stream with an
// expected string, so a missing, extra or misplaced token fails the case. Most tests hold a static
// table of rows that CHECK_CASES passes to the fixture's check, which runs lex_all on each row;
// passing true as a second argument to lex_all adds a line:column: prefix to each token. Two
// further tests work differently: one lexes pseudo-random text and looks only at how the output
// ends, the other repeats a single source while forcing allocations to fail at successively later
// points.
struct TokenCase {
    // Shown by SCOPED_TRACE when a row fails, so it should identify the row within its table.
    const char *name;
    // A std::string rather than a C string because one source holds a NUL byte; "a\0b" is built
    // with an explicit length of 3, otherwise it would stop after the a.
    std::string src;
    // The whole expected output, separated by single blanks. The helper prints a non-printable or
    // non-ASCII byte as \xNN and a backslash as two, so in these C++ literals one backslash of
    // token text appears as four.
    const char *tokens;
};

class Lexer : public LexParseFixture {
  protected:
    // Uses EXPECT rather than ASSERT, so a failing row does not keep later rows from running.
    void check(const TokenCase *cases, size_t n) {
        for (size_t i = 0; i < n; ++i) {
            // The trace lasts until the end of the iteration, so a failure names its own row only.
            SCOPED_TRACE(cases[i].name);
            // PrintToString escapes control characters, which keeps tabs, line ends and NUL bytes
            // visible in the message.
            EXPECT_EQ(lex_all(cases[i].src), cases[i].tokens) << "source: " << testing::PrintToString(cases[i].src);
        }
    }
};

// The argument must be a real array: with a pointer, sizeof would give the pointer's size and a
// wrong row count. It calls check unqualified, so it works only inside tests of this fixture.
#define CHECK_CASES(table) check(table, sizeof(table) / sizeof(table[0]))

TEST_F(Lexer, LayoutAndIndentation) {
    // In the mismatch row the open levels are 0 and 4. Column 2 is neither, so DEDENT_MISMATCH
    // appears where NEWLINE would be, then a DEDENT closes level 4. An indented first token is
    // itself replaced by INDENT, which is why "  x = 1" shows no NAME(x).
    static const TokenCase cases[] = {
        {"empty input", "", "END"},
        {"last line without newline", "x", "NAME(x) NEWLINE END"},
        {"last line with newline", "x\n", "NAME(x) NEWLINE END"},
        {"only blanks", "   \n\t\n", "NEWLINE END"},
        {"comments and blank lines vanish", "a # c\n\n   # x\n\nb", "NAME(a) NEWLINE NAME(b) NEWLINE END"},
        {"CR LF and lone CR", "a\r\nb\rc\r", "NAME(a) NEWLINE NAME(b) NEWLINE NAME(c) NEWLINE END"},
        {"indent with a tab", "if x:\n\tpass",
         "KW_IF NAME(x) DEL_COLON NEWLINE INDENT KW_PASS NEWLINE DEDENT END"},
        {"a tab and eight spaces are one level", "if x:\n\ta\n        b\n",
         "KW_IF NAME(x) DEL_COLON NEWLINE INDENT NAME(a) NEWLINE NAME(b) NEWLINE DEDENT END"},
        {"nested blocks dedent together", "if a:\n if b:\n  c\nd",
         "KW_IF NAME(a) DEL_COLON NEWLINE INDENT KW_IF NAME(b) DEL_COLON NEWLINE INDENT NAME(c) NEWLINE "
         "DEDENT DEDENT NAME(d) NEWLINE END"},
        {"dedent to a column that is no level", "if x:\n    a\n  b\n",
         "KW_IF NAME(x) DEL_COLON NEWLINE INDENT NAME(a) DEDENT_MISMATCH DEDENT NAME(b) NEWLINE END"},
        {"comment lines do not dedent", "if a:\n    b\n# c\n    d",
         "KW_IF NAME(a) DEL_COLON NEWLINE INDENT NAME(b) NEWLINE NAME(d) NEWLINE DEDENT END"},
        {"first token indented", "  x = 1", "INDENT DEL_EQUAL INTEGER(1) NEWLINE END"},
        {"newlines inside brackets", "(1,\n 2)",
         "DEL_PAREN_OPEN INTEGER(1) DEL_COMMA INTEGER(2) DEL_PAREN_CLOSE NEWLINE END"},
        {"nested brackets", "[{(\n)}\n]\nx",
         "DEL_BRACKET_OPEN DEL_BRACE_OPEN DEL_PAREN_OPEN DEL_PAREN_CLOSE DEL_BRACE_CLOSE DEL_BRACKET_CLOSE "
         "NEWLINE NAME(x) NEWLINE END"},
        {"explicit line joining", "x = 1 + \\\n2", "NAME(x) DEL_EQUAL INTEGER(1) OP_PLUS INTEGER(2) NEWLINE END"},
        {"indentation inside brackets is ignored", "f(a,\n      b)\n",
         "NAME(f) DEL_PAREN_OPEN NAME(a) DEL_COMMA NAME(b) DEL_PAREN_CLOSE NEWLINE END"},
    };
    CHECK_CASES(cases);
    // Indentation deeper than the stack can record is an error token, not a wrapped level.
    EXPECT_EQ(lex_all("if x:\n" + std::string(70000, ' ') + "y\n"),
              "KW_IF NAME(x) DEL_COLON INVALID NAME(y) NEWLINE END");
    // The first token replaced by INDENT keeps its own position.
    EXPECT_EQ(lex_all("  x", true), "1:3:INDENT 1:4:NEWLINE 2:1:END");
}

// Lines and columns count from 1. A source without a final line end still gets its NEWLINE, and
// END is then placed at column 1 of the following line.
TEST_F(Lexer, Positions) {
    // A tab moves to the next column of the form 8k+1; NEWLINE sits where the line ends.
    EXPECT_EQ(lex_all("ab\n\tc d\n", true),
              "1:1:NAME(ab) 1:3:NEWLINE 2:9:INDENT 2:9:NAME(c) 2:11:NAME(d) 2:12:NEWLINE 3:1:DEDENT 3:1:END");
    // x fills column 1, so the first tab starts at column 2 and moves to 9, and the second moves
    // on to 17, where y stands.
    EXPECT_EQ(lex_all("x\t\ty", true), "1:1:NAME(x) 1:17:NAME(y) 1:18:NEWLINE 2:1:END");
    EXPECT_EQ(lex_all("'''a\nb''' c", true), "1:1:STRING(a\\x0ab) 2:6:NAME(c) 2:7:NEWLINE 3:1:END");
}

TEST_F(Lexer, NamesAndKeywords) {
    // Matching is case-sensitive and covers the whole word, so none and iff stay names. A bad byte
    // spoils the entire word: "a\xff" gives one INVALID, not NAME(a) followed by an error.
    static const TokenCase cases[] = {
        {"keywords",
         "False None True and as assert async await break class continue def del elif else except finally "
         "for from global if import in is lambda nonlocal not or pass raise return try while with yield",
         "KW_FALSE KW_NONE KW_TRUE KW_AND KW_AS KW_ASSERT KW_ASYNC KW_AWAIT KW_BREAK KW_CLASS KW_CONTINUE KW_DEF "
         "KW_DEL KW_ELIF KW_ELSE KW_EXCEPT KW_FINALLY KW_FOR KW_FROM KW_GLOBAL KW_IF KW_IMPORT KW_IN KW_IS "
         "KW_LAMBDA KW_NONLOCAL KW_NOT KW_OR KW_PASS KW_RAISE KW_RETURN KW_TRY KW_WHILE KW_WITH KW_YIELD "
         "NEWLINE END"},
        {"__debug__ is True", "__debug__", "KW_TRUE NEWLINE END"},
        {"near keywords are names", "Falsey none if_ _if iff el a1 _ __x",
         "NAME(Falsey) NAME(none) NAME(if_) NAME(_if) NAME(iff) NAME(el) NAME(a1) NAME(_) NAME(__x) NEWLINE END"},
        {"non-ASCII names", "\xc3\xa9t\xc3\xa9 = \xce\xb1",
         "NAME(\\xc3\\xa9t\\xc3\\xa9) DEL_EQUAL NAME(\\xce\\xb1) NEWLINE END"},
        {"a name that is not UTF-8", "a\xff b", "INVALID NAME(b) NEWLINE END"},
    };
    CHECK_CASES(cases);
}

TEST_F(Lexer, Numbers) {
    // The base prefix decides what an e means: 0x1e5 is an integer with e as a digit, while 1e5 is
    // a float. An exponent's E is printed in lower case, but J and 0X keep theirs. The blank in "1
    // .real" matters, since "1." would be taken as a float.
    static const TokenCase cases[] = {
        {"integers", "0 7 123 00", "INTEGER(0) INTEGER(7) INTEGER(123) INTEGER(00) NEWLINE END"},
        {"bases", "0x1e5 0XFF 0o17 0b101 0B1", "INTEGER(0x1e5) INTEGER(0XFF) INTEGER(0o17) INTEGER(0b101) INTEGER(0B1) NEWLINE END"},
        {"underscores are dropped", "1_000 0x_ff 1_0.0_1", "INTEGER(1000) INTEGER(0xff) FLOAT_OR_IMAG(10.01) NEWLINE END"},
        {"floats", "1e5 1. .5 1.5 1E+5 2e-3", "FLOAT_OR_IMAG(1e5) FLOAT_OR_IMAG(1.) FLOAT_OR_IMAG(.5) FLOAT_OR_IMAG(1.5) "
                                           "FLOAT_OR_IMAG(1e+5) FLOAT_OR_IMAG(2e-3) NEWLINE END"},
        {"imaginary", "2j 1.5J 1e3j", "FLOAT_OR_IMAG(2j) FLOAT_OR_IMAG(1.5J) FLOAT_OR_IMAG(1e3j) NEWLINE END"},
        {"letters stay in the number for the converter", "12ab 1if", "INTEGER(12ab) INTEGER(1if) NEWLINE END"},
        {"attribute of a number", "1 .real", "INTEGER(1) DEL_PERIOD NAME(real) NEWLINE END"},
        {"minus is an operator", "-1", "OP_MINUS INTEGER(1) NEWLINE END"},
    };
    CHECK_CASES(cases);
}

TEST_F(Lexer, StringsAndBytes) {
    // Adjacent literals of the same kind merge into one token unless a NEWLINE token separates
    // them; inside brackets there is none. For '''a'''' the first three closing quotes end the
    // literal and the fourth opens another that never closes. An unclosed single-quoted literal
    // gives up at the line end and lexing resumes on the next line, whereas an unclosed
    // triple-quoted one runs to the end of input, leaving no NEWLINE before END.
    static const TokenCase cases[] = {
        {"quotes", "'a' \"b\"", "STRING(ab) NEWLINE END"},
        {"empty", "''", "STRING() NEWLINE END"},
        {"other quote inside", "'a\"b' \"c'd\"", "STRING(a\"bc'd) NEWLINE END"},
        {"implicit concatenation", "'abc' \"def\"", "STRING(abcdef) NEWLINE END"},
        {"concatenation across lines in brackets", "('a'\n 'b')", "DEL_PAREN_OPEN STRING(ab) DEL_PAREN_CLOSE NEWLINE END"},
        {"no concatenation across lines", "'a'\n'b'", "STRING(a) NEWLINE STRING(b) NEWLINE END"},
        {"str and bytes are separate tokens", "'a' b'b' b'c' 'd'", "STRING(a) BYTES(bc) STRING(d) NEWLINE END"},
        {"prefixes", "u'a' b'b' r'r' br'c' rb'd' R", "STRING(a) BYTES(b) STRING(r) BYTES(cd) NAME(R) NEWLINE END"},
        {"upper-case prefixes are names", "B'a'", "NAME(B) STRING(a) NEWLINE END"},
        {"triple quotes keep inner quotes", "\"\"\"a\"\"b\"\"\"", "STRING(a\"\"b) NEWLINE END"},
        {"triple quotes span lines", "'''x\ny'''", "STRING(x\\x0ay) NEWLINE END"},
        {"quote at the end of a triple-quoted literal", "'''a''''", "LONELY_STRING_OPEN NEWLINE END"},
        {"unclosed at the end of the line", "'abc\nx", "LONELY_STRING_OPEN NEWLINE NAME(x) NEWLINE END"},
        {"unclosed triple quotes", "'''abc\n", "LONELY_STRING_OPEN END"},
        {"UTF-8 passes through", "'\xc3\xa9' b'\xc3\xa9'", "STRING(\\xc3\\xa9) BYTES(\\xc3\\xa9) NEWLINE END"},
        {"a str that is not UTF-8", "'\xff'", "INVALID NEWLINE END"},
        {"bytes may hold any byte", "b'\xff'", "BYTES(\\xff) NEWLINE END"},
    };
    CHECK_CASES(cases);
}

TEST_F(Lexer, Escapes) {
    // Octal escapes take at most three digits: \1234 is \123, the letter S, followed by 4. In a
    // str the value is a code point stored as UTF-8, so \777 is 511, or U+01FF, giving c7 bf, and
    // \xff gives c3 bf. In bytes the value must fit one byte, so \400, which is 256, is INVALID.
    // In a raw literal a backslash before a quote keeps the quote from closing it, and both
    // characters stay.
    static const TokenCase cases[] = {
        {"simple escapes", "'\\a\\b\\f\\n\\r\\t\\v'", "STRING(\\x07\\x08\\x0c\\x0a\\x0d\\x09\\x0b) NEWLINE END"},
        {"quotes and backslash", "'\\\\\\'\\\"'", "STRING(\\\\'\") NEWLINE END"},
        {"backslash-newline continues the literal", "'ab\\\ncd'", "STRING(abcd) NEWLINE END"},
        {"octal", "'\\0\\101\\1234\\8'", "STRING(\\x00AS4\\\\8) NEWLINE END"},
        {"octal above 255 in a str", "'\\777'", "STRING(\\xc7\\xbf) NEWLINE END"},
        {"hex", "'\\x41\\xff'", "STRING(A\\xc3\\xbf) NEWLINE END"},
        {"too few hex digits", "'\\x4' x", "INVALID NAME(x) NEWLINE END"},
        {"\\u and \\U in a str", "'\\u1234\\U0001F600'", "STRING(\\xe1\\x88\\xb4\\xf0\\x9f\\x98\\x80) NEWLINE END"},
        {"\\U out of range", "'\\U00110000'", "INVALID NEWLINE END"},
        {"\\u with too few digits", "'\\u12'", "INVALID NEWLINE END"},
        {"unknown escapes keep the backslash", "'\\q\\ '", "STRING(\\\\q\\\\ ) NEWLINE END"},
        {"\\u is no escape in bytes", "b'\\u1234'", "BYTES(\\\\u1234) NEWLINE END"},
        {"\\x in bytes is one byte", "b'\\xff\\x00'", "BYTES(\\xff\\x00) NEWLINE END"},
        {"bytes octal above 255", "b'\\400'", "INVALID NEWLINE END"},
        {"raw strings keep backslashes", "r'\\n\\'' r\"\\\"\"", "STRING(\\\\n\\\\'\\\\\") NEWLINE END"},
        {"raw bytes", "rb'\\x' br'\\\\'", "BYTES(\\\\x\\\\\\\\) NEWLINE END"},
    };
    CHECK_CASES(cases);
}

TEST_F(Lexer, UnicodeNameEscapeRaises) {
    EXPECT_EQ(lex_all("'\\N{DASH}'"), "NotImplementedError: unicode name escapes\n");
    // The message replaces the whole result: tokens already read from the first line do not
    // appear.
    EXPECT_EQ(lex_all("x = 1\n'\\N{DASH}'"), "NotImplementedError: unicode name escapes\n");
    // raw literals do not see escapes
    EXPECT_EQ(lex_all("r'\\N'"), "STRING(\\\\N) NEWLINE END");
}

TEST_F(Lexer, FStrings) {
    // An f-string becomes a call of format on a plain string: f"{x!r:>5} {y!=z}" reads as "{!r:>5}
    // {}".format((x), (y!=z),). The parentheses keep each expression a single argument, and a
    // comma follows every one. Doubled braces stay doubled because format itself reduces them. A
    // nested field such as {x:{w}} passes x before w, the order in which format numbers automatic
    // fields. In {a = } the text "a = ", blanks included, moves into the string.
    static const TokenCase cases[] = {
        {"conversion, spec and a != inside a field", "f\"{x!r:>5} {y!=z}\"",
         "STRING({!r:>5} {}) DEL_PERIOD NAME(format) DEL_PAREN_OPEN DEL_PAREN_OPEN NAME(x) DEL_PAREN_CLOSE "
         "DEL_COMMA DEL_PAREN_OPEN NAME(y) OP_NOT_EQUAL NAME(z) DEL_PAREN_CLOSE DEL_COMMA DEL_PAREN_CLOSE NEWLINE END"},
        {"self-documenting field", "f\"{a=}\"",
         "STRING(a={}) DEL_PERIOD NAME(format) DEL_PAREN_OPEN DEL_PAREN_OPEN NAME(a) DEL_PAREN_CLOSE DEL_COMMA "
         "DEL_PAREN_CLOSE NEWLINE END"},
        {"self-documenting field with blanks", "f'{a = }'",
         "STRING(a = {}) DEL_PERIOD NAME(format) DEL_PAREN_OPEN DEL_PAREN_OPEN NAME(a) DEL_PAREN_CLOSE DEL_COMMA "
         "DEL_PAREN_CLOSE NEWLINE END"},
        {"no fields", "f'abc'", "STRING(abc) DEL_PERIOD NAME(format) DEL_PAREN_OPEN DEL_PAREN_CLOSE NEWLINE END"},
        {"doubled braces", "f'{{a}}'",
         "STRING({{a}}) DEL_PERIOD NAME(format) DEL_PAREN_OPEN DEL_PAREN_CLOSE NEWLINE END"},
        {"nested field in the spec", "f'{x:{w}}'",
         "STRING({:{}}) DEL_PERIOD NAME(format) DEL_PAREN_OPEN DEL_PAREN_OPEN NAME(x) DEL_PAREN_CLOSE DEL_COMMA "
         "DEL_PAREN_OPEN NAME(w) DEL_PAREN_CLOSE DEL_COMMA DEL_PAREN_CLOSE NEWLINE END"},
        {"subscript with a colon inside brackets", "f\"{d['k'][1:2]}\"",
         "STRING({}) DEL_PERIOD NAME(format) DEL_PAREN_OPEN DEL_PAREN_OPEN NAME(d) DEL_BRACKET_OPEN STRING(k) "
         "DEL_BRACKET_CLOSE DEL_BRACKET_OPEN INTEGER(1) DEL_COLON INTEGER(2) DEL_BRACKET_CLOSE DEL_PAREN_CLOSE "
         "DEL_COMMA DEL_PAREN_CLOSE NEWLINE END"},
        {"concatenated with a plain literal", "'a' f'{b}' 'c'",
         "STRING(a{}c) DEL_PERIOD NAME(format) DEL_PAREN_OPEN DEL_PAREN_OPEN NAME(b) DEL_PAREN_CLOSE DEL_COMMA "
         "DEL_PAREN_CLOSE NEWLINE END"},
        {"raw f-string", "rf'\\n{x}'",
         "STRING(\\\\n{}) DEL_PERIOD NAME(format) DEL_PAREN_OPEN DEL_PAREN_OPEN NAME(x) DEL_PAREN_CLOSE DEL_COMMA "
         "DEL_PAREN_CLOSE NEWLINE END"},
        {"backslash before a field", "f'\\{x}' rf'\\{y}'",
         "STRING(\\\\{}\\\\{}) DEL_PERIOD NAME(format) DEL_PAREN_OPEN DEL_PAREN_OPEN NAME(x) DEL_PAREN_CLOSE "
         "DEL_COMMA DEL_PAREN_OPEN NAME(y) DEL_PAREN_CLOSE DEL_COMMA DEL_PAREN_CLOSE NEWLINE END"},
        {"source continues after the call", "f'{a}' + b\nc",
         "STRING({}) DEL_PERIOD NAME(format) DEL_PAREN_OPEN DEL_PAREN_OPEN NAME(a) DEL_PAREN_CLOSE DEL_COMMA "
         "DEL_PAREN_CLOSE OP_PLUS NAME(b) NEWLINE NAME(c) NEWLINE END"},
        {"multi-line field keeps the line count", "f'''{a +\nb}'''\nc",
         "STRING({}) DEL_PERIOD NAME(format) DEL_PAREN_OPEN DEL_PAREN_OPEN NAME(a) OP_PLUS NAME(b) DEL_PAREN_CLOSE "
         "DEL_COMMA DEL_PAREN_CLOSE NEWLINE NAME(c) NEWLINE END"},
        {"field running into the closing quote", "f'{x' y",
         "MALFORMED_FSTRING DEL_PERIOD NAME(format) DEL_PAREN_OPEN DEL_PAREN_OPEN NAME(x) DEL_PAREN_CLOSE "
         "DEL_COMMA DEL_PAREN_CLOSE NAME(y) NEWLINE END"},
    };
    CHECK_CASES(cases);
    // Line numbers after a multi-line field are right.
    std::string t = lex_all("f'''{a +\nb}'''\nc", true);
    EXPECT_NE(t.find("3:1:NAME(c)"), std::string::npos) << t;
    // An f-string inside a field cannot be rewritten.
    EXPECT_EQ(lex_all("f\"{f'{x}'}\"").rfind("STRING({}) ", 0), 0u);
    // The rfind with position 0 above can match only at the start, so it shows that the outer
    // string is still rewritten. The error token belongs to the inner literal and is searched for
    // anywhere in the stream.
    EXPECT_NE(lex_all("f\"{f'{x}'}\"").find("MALFORMED_FSTRING"), std::string::npos);
}

TEST_F(Lexer, OperatorsAndDelimiters) {
    // The longest operator wins: a<<=b gives one DEL_DBL_LESS_EQUAL, and **=- splits into **= and
    // a minus. Two periods are two DEL_PERIOD tokens, as only three in a row form ELLIPSIS. An
    // unknown character, a NUL byte or a stray backslash costs one INVALID token and lexing
    // carries on after it.
    static const TokenCase cases[] = {
        {"one-character tokens", "( ) [ ] { } , : . ; = ~ < > + - * / % & | ^ @",
         "DEL_PAREN_OPEN DEL_PAREN_CLOSE DEL_BRACKET_OPEN DEL_BRACKET_CLOSE DEL_BRACE_OPEN DEL_BRACE_CLOSE DEL_COMMA "
         "DEL_COLON DEL_PERIOD DEL_SEMICOLON DEL_EQUAL OP_TILDE OP_LESS OP_MORE OP_PLUS OP_MINUS OP_STAR OP_SLASH "
         "OP_PERCENT OP_AMPERSAND OP_PIPE OP_CARET OP_AT NEWLINE END"},
        {"two and three characters", "-> := ** **= // //= << <<= >> >>= == != <= >=",
         "DEL_MINUS_MORE OP_ASSIGN OP_DBL_STAR DEL_DBL_STAR_EQUAL OP_DBL_SLASH DEL_DBL_SLASH_EQUAL OP_DBL_LESS "
         "DEL_DBL_LESS_EQUAL OP_DBL_MORE DEL_DBL_MORE_EQUAL OP_DBL_EQUAL OP_NOT_EQUAL OP_LESS_EQUAL OP_MORE_EQUAL "
         "NEWLINE END"},
        {"augmented assignments", "+= -= *= /= %= &= |= ^= @=",
         "DEL_PLUS_EQUAL DEL_MINUS_EQUAL DEL_STAR_EQUAL DEL_SLASH_EQUAL DEL_PERCENT_EQUAL DEL_AMPERSAND_EQUAL "
         "DEL_PIPE_EQUAL DEL_CARET_EQUAL DEL_AT_EQUAL NEWLINE END"},
        {"longest match without blanks", "a<<=b>>c**=-d", "NAME(a) DEL_DBL_LESS_EQUAL NAME(b) OP_DBL_MORE NAME(c) "
                                                       "DEL_DBL_STAR_EQUAL OP_MINUS NAME(d) NEWLINE END"},
        {"ellipsis and periods", "... .. a.b", "ELLIPSIS DEL_PERIOD DEL_PERIOD NAME(a) DEL_PERIOD NAME(b) NEWLINE END"},
        {"lone bang", "!", "INVALID NEWLINE END"},
        {"unknown characters", "$ ? `", "INVALID INVALID INVALID NEWLINE END"},
        {"NUL byte", std::string("a\0b", 3), "NAME(a) INVALID NAME(b) NEWLINE END"},
        {"backslash not before a newline", "a \\ b", "NAME(a) INVALID NAME(b) NEWLINE END"},
    };
    CHECK_CASES(cases);
}

}  // namespace

namespace {

// Random inputs built from the characters that drive the lexer's decisions: every one
// yields a finite token stream ending in END (or the one exception the lexer raises).
TEST_F(Lexer, RandomInputsEndCleanly) {
    // Quotes, brackets, backslash and line ends are included so that literals and nesting are
    // often left open, and the last four bytes can form both valid and broken UTF-8. Braces are
    // listed twice and so come up twice as often.
    static const char alphabet[] = "ab_019xXeEjJ.+-*/<>=!:;,()[]{}'\"\\#\n\r\t fbru{}\x80\xc3\xa9\xff";
    // A fixed seed makes each run produce the same 3000 sources, so a failure can be repeated.
    uint32_t seed = 12345;
    auto next = [&seed]() {
        // Unsigned arithmetic wraps modulo 2^32, which this generator relies on.
        seed = seed * 1103515245u + 12345u;
        // Uses bits 16 to 30, giving 0 to 32767. The low bits are poor: multiplier and increment
        // are both odd, so the lowest bit simply alternates.
        return (seed >> 16) & 0x7fff;
    };
    for (int round = 0; round < 3000; ++round) {
        std::string src;
        // Lengths run from 0 to 119, so empty sources occur too.
        size_t len = next() % 120;
        for (size_t i = 0; i < len; ++i) {
            // Subtracting 1 leaves out the literal's terminating NUL.
            src += alphabet[next() % (sizeof(alphabet) - 1)];
        }
        std::string tokens = lex_all(src);
        // The size test comes first because size() - 3 would wrap around for a shorter result.
        bool ended = tokens.size() >= 3 && tokens.compare(tokens.size() - 3, 3, "END") == 0;
        EXPECT_TRUE(ended || tokens.find("unicode name escapes") != std::string::npos)
            << testing::PrintToString(src) << " -> " << tokens;
    }
}

}  // namespace

namespace {

// A failed allocation anywhere in the lexer surfaces as MemoryError and nothing else, and
// leaves the heap consistent; with enough memory the result is the full token stream.
TEST_F(Lexer, AllocationFailuresRaiseOnlyMemoryError) {
    // Builds twelve nested if lines indented by 2 to 24 blanks, with a body at 26, so thirteen
    // indentation levels are open at the deepest point.
    std::string src = "def f(x):\n";
    for (int depth = 1; depth <= 12; ++depth) {
        src += std::string(depth * 2, ' ') + "if x:\n";
    }
    // Combines a conversion, a field nested in a spec, a self-documenting field and a joined plain
    // literal, so the f-string rewriting also runs under failing allocations.
    src += std::string(26, ' ') + "s = f'{x!r:>{w}} and {y=}' 'a string that is longer than thirty-two bytes'\n";
    // The reference result, taken before any failure is armed.
    const std::string expect = lex_all(src);
    ASSERT_EQ(expect.compare(expect.size() - 3, 3, "END"), 0) << expect;

    // After a raise, control comes back through nlr_push a second time; volatile forces the loop
    // condition to read the stored value rather than a register copy the jump may have left stale.
    volatile bool completed = false;  // set after nlr_push returns in this frame
    size_t failures = 0;
    // Each round lets the lexer get further before an allocation fails, and the first round
    // without a MemoryError ends the loop. The limit of 200 stops a lexer that never completes,
    // which the check on completed then reports.
    for (size_t n = 1; n < 200 && !completed; ++n) {
        SCOPED_TRACE(n);
        // Declared before nlr_push, so it outlives the jump and is destroyed normally at the end
        // of the round. A failed round may leave partial text in it, which is not compared.
        lexparse::StringSink got;
        bool memory_error = false;
        // Armed only around the lexing and turned off with 0 on both paths, so the heap check and
        // the next round's setup are not affected.
        gc_fail_after(n);
        nlr_buf_t nlr;
        // Returns 0 on the direct call; a raise inside the block resumes here with a nonzero
        // result and takes the else branch.
        if (nlr_push(&nlr) == 0) {
            // The unprotected variant lets the exception reach this frame, whereas lex_all would
            // turn it into text.
            lexparse::lex_all_unprotected(got, src);
            // Needed on the normal path so that no handler keeps pointing at nlr once it goes out
            // of scope.
            nlr_pop();
        } else {
            memory_error = ko_obj_exception_match((ko_obj_t)nlr.ret_val, &ko_type_MemoryError);
            EXPECT_TRUE(memory_error);
            ++failures;
        }
        gc_fail_after(0);
        // Runs after failed and successful rounds alike; nullptr means no inconsistency was found.
        EXPECT_EQ(gc_check(), nullptr);
        // Also entered if some other exception was raised, in which case the text comparison is a
        // further check on the partial output.
        if (!memory_error) {
            EXPECT_EQ(got.text, expect);
            completed = true;
        }
    }
    EXPECT_TRUE(completed);
    // Every failed round adds one, so five failures mean rounds 1 to 5 raised and the sixth was
    // the earliest that could complete.
    EXPECT_GE(failures, 5u);  // the lexer, its reader, both buffers, the indentation stack
}

}  // namespace
