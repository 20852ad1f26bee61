// The lexer (see py/lexer.h for the invariants of ko_lexer_t).
//
// Characters flow through a three-character window (chr0, chr1, chr2) so that every
// decision needs at most two characters of look-ahead. Line ends are normalised in the
// window, layout becomes INDENT/DEDENT/NEWLINE tokens, and f-strings are rewritten into a
// call of str.format by feeding extra source text (the call's arguments) through the same
// window after the string literal.
#include "py/lexer.h"

#include <cstring>

#include "py/exception.h"
#include "py/nlr.h"
#include "py/unicode.h"

#define TAB_SIZE (8)

// Starting sizes of the token text, the f-string argument text and the indentation stack
// (which grows by LEXER_INDENT_GROW entries); the text buffers grow as vstr_t does.
#define LEXER_VSTR_INIT (32)
#define LEXER_FSTRING_INIT (16)
#define LEXER_INDENT_INIT (10)
#define LEXER_INDENT_GROW (8)

// ---------------------------------------------------------------------------
// Character tests on the window.

static inline bool is_end(const ko_lexer_t *lex) {
    return lex->chr0 == KO_LEX_EOF;
}

static inline bool is_physical_newline(const ko_lexer_t *lex) {
    return lex->chr0 == '\n';
}

static inline bool is_char(const ko_lexer_t *lex, unichar c) {
    return lex->chr0 == c;
}

static inline bool is_char_or(const ko_lexer_t *lex, unichar c1, unichar c2) {
    return lex->chr0 == c1 || lex->chr0 == c2;
}

static inline bool is_char_or3(const ko_lexer_t *lex, unichar c1, unichar c2, unichar c3) {
    return lex->chr0 == c1 || lex->chr0 == c2 || lex->chr0 == c3;
}

static inline bool is_char_following(const ko_lexer_t *lex, unichar c) {
    return lex->chr1 == c;
}

static inline bool is_char_following_or(const ko_lexer_t *lex, unichar c1, unichar c2) {
    return lex->chr1 == c1 || lex->chr1 == c2;
}

static inline bool is_char_following_following_or(const ko_lexer_t *lex, unichar c1, unichar c2) {
    return lex->chr2 == c1 || lex->chr2 == c2;
}

static inline bool is_char_and(const ko_lexer_t *lex, unichar c1, unichar c2) {
    return lex->chr0 == c1 && lex->chr1 == c2;
}

static inline bool is_whitespace(const ko_lexer_t *lex) {
    return unichar_isspace(lex->chr0);
}

static inline bool is_letter(const ko_lexer_t *lex) {
    return unichar_isalpha(lex->chr0);
}

static inline bool is_digit(const ko_lexer_t *lex) {
    return unichar_isdigit(lex->chr0);
}

static inline bool is_following_digit(const ko_lexer_t *lex) {
    return unichar_isdigit(lex->chr1);
}

static inline bool is_following_base_char(const ko_lexer_t *lex) {
    const unichar chr1 = lex->chr1 | 0x20;
    return chr1 == 'b' || chr1 == 'o' || chr1 == 'x';
}

static inline bool is_quote(unichar c) {
    return c == '\'' || c == '"';
}

// Bytes of 0x80 and above are taken as parts of names (the end marker is not a byte).
static inline bool is_non_ascii_byte(unichar c) {
    return c >= 0x80 && c <= 0xff;
}

static inline bool is_head_of_identifier(const ko_lexer_t *lex) {
    return is_letter(lex) || lex->chr0 == '_' || is_non_ascii_byte(lex->chr0);
}

static inline bool is_tail_of_identifier(const ko_lexer_t *lex) {
    return is_head_of_identifier(lex) || is_digit(lex);
}

// A string or bytes literal starts here: a quote, or one of the prefixes b f r u br fr rb
// rf (lower case) directly followed by a quote.
static bool is_string_or_bytes(const ko_lexer_t *lex) {
    unichar c0 = lex->chr0, c1 = lex->chr1;
    if (is_quote(c0)) {
        return true;
    }
    if ((c0 == 'b' || c0 == 'f' || c0 == 'r' || c0 == 'u') && is_quote(c1)) {
        return true;
    }
    if (((c0 == 'b' && c1 == 'r') || (c0 == 'f' && c1 == 'r') || (c0 == 'r' && (c1 == 'b' || c1 == 'f'))) &&
        is_quote(lex->chr2)) {
        return true;
    }
    return false;
}

// ---------------------------------------------------------------------------
// The character step.

static void next_char(ko_lexer_t *lex) {
    if (lex->chr0 == '\n') {
        ++lex->line;
        lex->column = 1;
    } else if (lex->chr0 == '\t') {
        lex->column = ((lex->column + TAB_SIZE - 1) & ~(size_t)(TAB_SIZE - 1)) + 1;
    } else {
        ++lex->column;
    }

    lex->chr0 = lex->chr1;
    lex->chr1 = lex->chr2;

    if (lex->fstring_args_idx != 0) {
        // Reading injected f-string arguments: a 0 past their end marks where they stop.
        if (lex->fstring_args_idx < lex->fstring_args.len) {
            lex->chr2 = (uint8_t)lex->fstring_args.buf[lex->fstring_args_idx++];
        } else {
            lex->chr2 = 0;
        }
        if (lex->chr0 == 0) {
            vstr_reset(&lex->fstring_args);
            lex->fstring_args_idx = 0;
            lex->chr0 = lex->chr0_saved;
            lex->chr1 = lex->chr1_saved;
            lex->chr2 = lex->chr2_saved;
        }
    } else {
        lex->chr2 = lex->reader.readbyte(lex->reader.data);
    }

    if (lex->chr1 == '\r') {
        // CR LF and a lone CR both become one LF.
        lex->chr1 = '\n';
        if (lex->chr2 == '\n') {
            lex->chr2 = lex->reader.readbyte(lex->reader.data);
        }
    }

    // Every input ends with a newline.
    if (lex->chr2 == KO_LEX_EOF && lex->chr1 != KO_LEX_EOF && lex->chr1 != '\n') {
        lex->chr2 = '\n';
    }
}

// ---------------------------------------------------------------------------
// The indentation stack.

static void indent_push(ko_lexer_t *lex, size_t indent) {
    if (lex->num_indent_level >= lex->alloc_indent_level) {
        lex->indent_level = m_renew(uint16_t, lex->indent_level, lex->alloc_indent_level + LEXER_INDENT_GROW);
        lex->alloc_indent_level += LEXER_INDENT_GROW;
    }
    lex->indent_level[lex->num_indent_level++] = (uint16_t)indent;
}

static size_t indent_top(const ko_lexer_t *lex) {
    return lex->indent_level[lex->num_indent_level - 1];
}

static void indent_pop(ko_lexer_t *lex) {
    lex->num_indent_level -= 1;
}

// ---------------------------------------------------------------------------
// Blanks, comments and explicit line joining.

// Skips blanks; returns true if it stopped at a newline that ends a logical line (only
// when stop_at_newline and outside brackets).
static bool skip_whitespace(ko_lexer_t *lex, bool stop_at_newline) {
    while (!is_end(lex)) {
        if (is_physical_newline(lex)) {
            if (stop_at_newline && lex->nested_bracket_level == 0) {
                return true;
            }
            next_char(lex);
        } else if (is_whitespace(lex)) {
            next_char(lex);
        } else if (is_char(lex, '#')) {
            next_char(lex);
            while (!is_end(lex) && !is_physical_newline(lex)) {
                next_char(lex);
            }
            // the newline itself is handled by the loop
        } else if (is_char_and(lex, '\\', '\n')) {
            next_char(lex);
            next_char(lex);
        } else {
            break;
        }
    }
    return false;
}

// ---------------------------------------------------------------------------
// String and bytes literals.

// Reads exactly num_digits hex digits following the current character; false (and nothing
// consumed past the last valid digit) if there are fewer.
static bool get_hex(ko_lexer_t *lex, size_t num_digits, unichar *result) {
    unichar num = 0;
    while (num_digits-- != 0) {
        if (!unichar_isxdigit(lex->chr1)) {
            return false;
        }
        next_char(lex);
        num = (num << 4) + unichar_xdigit_value(lex->chr0);
    }
    *result = num;
    return true;
}

// A field of an f-string: chr0 is the '{' that opens it. Copies the expression into
// fstring_args as one "(expr)," argument and leaves the window at the conversion, the
// format spec or the closing '}', which the caller lexes as ordinary literal text. A field
// that runs into the end of its literal (the closing quotes, or the end of the line of a
// single-quoted literal) makes the token MALFORMED_FSTRING.
static void parse_fstring_field(ko_lexer_t *lex, unichar quote_char, size_t num_quotes) {
    vstr_t *args = &lex->fstring_args;
    vstr_add_byte(args, '(');
    size_t expr_start = args->len;
    next_char(lex);  // the '{'
    ko_int_t nested = 0;
    while (!is_end(lex)) {
        if (nested == 0) {
            if (is_char_or(lex, ':', '}')) {
                break;
            }
            if (is_char(lex, '!') && is_char_following_or(lex, 'r', 's') &&
                is_char_following_following_or(lex, ':', '}')) {
                break;
            }
        }
        unichar c = lex->chr0;
        if (num_quotes == 1 ? (c == quote_char || c == '\n')
                            : (c == quote_char && lex->chr1 == quote_char && lex->chr2 == quote_char)) {
            lex->tok_kind = KO_TOKEN_MALFORMED_FSTRING;
            break;
        }
        if (c == '[' || c == '{') {
            ++nested;
        } else if (c == ']' || c == '}') {
            --nested;
        } else if (c == '\n') {
            // inside the injected parentheses a line break is just a blank; keeping it out
            // of the injected text keeps the line count right
            c = ' ';
        }
        vstr_add_byte(args, (uint8_t)c);
        next_char(lex);
    }
    size_t expr_len = args->len - expr_start;
    size_t last = expr_len;
    while (last > 0 && args->buf[expr_start + last - 1] == ' ') {
        --last;
    }
    if (last > 0 && args->buf[expr_start + last - 1] == '=') {
        // f"{expr=}" (blanks around the '=' allowed): the text of the expression and the
        // '=' precede the value.
        vstr_add_strn(&lex->vstr, args->buf + expr_start, expr_len);
        vstr_cut_tail_bytes(args, expr_len - last + 1);
    }
    vstr_add_byte(args, ')');
    vstr_add_byte(args, ',');
    vstr_add_byte(&lex->vstr, '{');
}

// Adds an escaped code point: as UTF-8 to a str, as one byte to bytes. Values out of range
// make the token INVALID.
static void add_escaped(ko_lexer_t *lex, unichar c) {
    if (lex->tok_kind == KO_TOKEN_BYTES) {
        if (c > 0xff) {
            lex->tok_kind = KO_TOKEN_INVALID;
            return;
        }
        vstr_add_byte(&lex->vstr, (uint8_t)c);
    } else {
        if (c >= 0x110000) {
            lex->tok_kind = KO_TOKEN_INVALID;
            return;
        }
        vstr_add_char(&lex->vstr, c);
    }
}

// One escape sequence: chr0 is the character after the backslash. Returns after leaving
// the window at the last character of the sequence.
static void parse_escape(ko_lexer_t *lex) {
    unichar c = lex->chr0;
    switch (c) {
        case '\n':
            // line continuation inside the literal
            return;
        case '\\':
        case '\'':
        case '"':
            break;
        case 'a':
            c = 0x07;
            break;
        case 'b':
            c = 0x08;
            break;
        case 'f':
            c = 0x0c;
            break;
        case 'n':
            c = 0x0a;
            break;
        case 'r':
            c = 0x0d;
            break;
        case 't':
            c = 0x09;
            break;
        case 'v':
            c = 0x0b;
            break;
        case 'N':
            ko_raise_NotImplementedError(KO_ERROR_TEXT("unicode name escapes"));
        case 'x':
        case 'u':
        case 'U': {
            if (c != 'x' && lex->tok_kind == KO_TOKEN_BYTES) {
                // not escapes in bytes: both characters stay
                vstr_add_byte(&lex->vstr, '\\');
                vstr_add_byte(&lex->vstr, (uint8_t)c);
                return;
            }
            size_t num_digits = c == 'x' ? 2 : c == 'u' ? 4 : 8;
            if (!get_hex(lex, num_digits, &c)) {
                lex->tok_kind = KO_TOKEN_INVALID;
                return;
            }
            break;
        }
        default:
            if (c >= '0' && c <= '7') {
                // up to three octal digits
                unichar num = c - '0';
                for (int i = 0; i < 2 && lex->chr1 >= '0' && lex->chr1 <= '7'; ++i) {
                    next_char(lex);
                    num = num * 8 + (lex->chr0 - '0');
                }
                c = num;
            } else {
                // not an escape: the backslash and the character stay
                vstr_add_byte(&lex->vstr, '\\');
                if (!is_end(lex)) {
                    vstr_add_byte(&lex->vstr, (uint8_t)c);
                }
                return;
            }
            break;
    }
    add_escaped(lex, c);
}

// One literal: chr0 is its opening quote. Appends its decoded text to vstr; a literal not
// closed before the end of its line (single quotes) or of the input makes the token
// LONELY_STRING_OPEN.
static void parse_string_literal(ko_lexer_t *lex, bool is_raw, bool is_fstring) {
    unichar quote_char = lex->chr0;
    next_char(lex);
    size_t num_quotes = 1;
    if (is_char_and(lex, quote_char, quote_char)) {
        next_char(lex);
        next_char(lex);
        num_quotes = 3;
    }

    size_t n_closing = 0;
    while (!is_end(lex) && (num_quotes > 1 || !is_physical_newline(lex)) && n_closing < num_quotes) {
        if (is_char(lex, quote_char)) {
            ++n_closing;
            vstr_add_byte(&lex->vstr, (uint8_t)quote_char);
        } else {
            n_closing = 0;
            if (is_fstring && is_char(lex, '{')) {
                if (is_char_following(lex, '{')) {
                    // "{{" stays doubled for format() to turn into one brace
                    vstr_add_byte(&lex->vstr, '{');
                    vstr_add_byte(&lex->vstr, '{');
                    next_char(lex);
                } else {
                    parse_fstring_field(lex, quote_char, num_quotes);
                    // the rest of the field is ordinary literal text
                    continue;
                }
            } else if (is_char(lex, '\\')) {
                next_char(lex);
                if (is_fstring && is_char(lex, '{')) {
                    // a backslash never escapes the brace that opens a field
                    vstr_add_byte(&lex->vstr, '\\');
                    continue;
                } else if (is_raw) {
                    vstr_add_byte(&lex->vstr, '\\');
                    if (is_end(lex)) {
                        break;
                    }
                    vstr_add_byte(&lex->vstr, (uint8_t)lex->chr0);
                } else if (is_end(lex)) {
                    vstr_add_byte(&lex->vstr, '\\');
                    break;
                } else {
                    parse_escape(lex);
                }
            } else {
                // source bytes pass through unchanged (UTF-8 stays UTF-8)
                vstr_add_byte(&lex->vstr, (uint8_t)lex->chr0);
            }
        }
        next_char(lex);
    }

    if (n_closing < num_quotes) {
        lex->tok_kind = KO_TOKEN_LONELY_STRING_OPEN;
    }
    vstr_cut_tail_bytes(&lex->vstr, n_closing);
}

// One or more adjacent literals of the same kind, concatenated into one token.
static void parse_string_literals(ko_lexer_t *lex) {
    bool first = true;
    do {
        ko_token_kind_t kind = KO_TOKEN_STRING;
        bool is_raw = false;
        bool is_fstring = false;
        size_t n_prefix = 0;
        if (is_char(lex, 'u')) {
            n_prefix = 1;
        } else if (is_char(lex, 'b')) {
            kind = KO_TOKEN_BYTES;
            n_prefix = 1;
            if (is_char_following(lex, 'r')) {
                is_raw = true;
                n_prefix = 2;
            }
        } else if (is_char(lex, 'r')) {
            is_raw = true;
            n_prefix = 1;
            if (is_char_following(lex, 'b')) {
                kind = KO_TOKEN_BYTES;
                n_prefix = 2;
            } else if (is_char_following(lex, 'f')) {
                is_fstring = true;
                n_prefix = 2;
            }
        } else if (is_char(lex, 'f')) {
            is_fstring = true;
            n_prefix = 1;
            if (is_char_following(lex, 'r')) {
                is_raw = true;
                n_prefix = 2;
            }
        }

        if (first) {
            lex->tok_kind = kind;
            first = false;
        } else if (kind != lex->tok_kind) {
            // a literal of the other kind (or after an error) starts the next token
            break;
        }

        for (; n_prefix > 0; --n_prefix) {
            next_char(lex);
        }
        if (is_fstring && lex->fstring_args_idx != 0) {
            // an f-string inside the expression of another cannot be rewritten
            lex->tok_kind = KO_TOKEN_MALFORMED_FSTRING;
            is_fstring = false;
        } else if (is_fstring && lex->fstring_args.len == 0) {
            vstr_add_str(&lex->fstring_args, ".format(");
        }
        parse_string_literal(lex, is_raw, is_fstring);

        skip_whitespace(lex, true);
    } while (is_string_or_bytes(lex));

    // A str must be valid UTF-8: source bytes that are not make the token invalid.
    if (lex->tok_kind == KO_TOKEN_STRING && !utf8_check((const uint8_t *)lex->vstr.buf, lex->vstr.len)) {
        lex->tok_kind = KO_TOKEN_INVALID;
    }
}

// ---------------------------------------------------------------------------
// Names, keywords, numbers and operators.

// Sorted by byte value; the token kind of entry i is KO_TOKEN_KW_FALSE + i.
static const char *const tok_kw[] = {
    "False", "None", "True", "__debug__", "and", "as", "assert", "async", "await", "break", "class", "continue",
    "def", "del", "elif", "else", "except", "finally", "for", "from", "global", "if", "import", "in", "is",
    "lambda", "nonlocal", "not", "or", "pass", "raise", "return", "try", "while", "with", "yield",
};
static_assert(KO_ARRAY_SIZE(tok_kw) == KO_TOKEN_KW_YIELD - KO_TOKEN_KW_FALSE + 1, "one entry per keyword");

static void parse_name(ko_lexer_t *lex) {
    lex->tok_kind = KO_TOKEN_NAME;
    do {
        vstr_add_byte(&lex->vstr, (uint8_t)lex->chr0);
        next_char(lex);
    } while (!is_end(lex) && is_tail_of_identifier(lex));

    const char *s = vstr_null_terminated_str(&lex->vstr);
    for (size_t i = 0; i < KO_ARRAY_SIZE(tok_kw); ++i) {
        int cmp = strcmp(s, tok_kw[i]);
        if (cmp == 0) {
            lex->tok_kind = (ko_token_kind_t)(KO_TOKEN_KW_FALSE + i);
            if (lex->tok_kind == KO_TOKEN_KW___DEBUG__) {
                lex->tok_kind = KO_TOKEN_KW_TRUE;
            }
            return;
        } else if (cmp < 0) {
            // the table is sorted: no later entry can match
            break;
        }
    }
    // A name becomes an interned str: it must be valid UTF-8.
    if (!utf8_check((const uint8_t *)lex->vstr.buf, lex->vstr.len)) {
        lex->tok_kind = KO_TOKEN_INVALID;
    }
}

static void parse_number(ko_lexer_t *lex) {
    bool forced_integer = false;
    if (is_char(lex, '.')) {
        lex->tok_kind = KO_TOKEN_FLOAT_OR_IMAG;
    } else {
        lex->tok_kind = KO_TOKEN_INTEGER;
        if (is_char(lex, '0') && is_following_base_char(lex)) {
            forced_integer = true;
        }
    }

    vstr_add_byte(&lex->vstr, (uint8_t)lex->chr0);
    next_char(lex);
    while (!is_end(lex)) {
        if (!forced_integer && is_char_or(lex, 'e', 'E')) {
            lex->tok_kind = KO_TOKEN_FLOAT_OR_IMAG;
            vstr_add_byte(&lex->vstr, 'e');
            next_char(lex);
            if (is_char_or(lex, '+', '-')) {
                vstr_add_byte(&lex->vstr, (uint8_t)lex->chr0);
                next_char(lex);
            }
        } else if (is_letter(lex) || is_digit(lex) || is_char(lex, '.')) {
            if (is_char_or3(lex, '.', 'j', 'J')) {
                lex->tok_kind = KO_TOKEN_FLOAT_OR_IMAG;
            }
            vstr_add_byte(&lex->vstr, (uint8_t)lex->chr0);
            next_char(lex);
        } else if (is_char(lex, '_')) {
            next_char(lex);
        } else {
            break;
        }
    }
}

// Operators and delimiters other than "!=", "." and "...". Each entry is a plain
// character (a one-character token), 'e' plus a character (an optional ending: take it and
// stop) or 'c' plus a character (an optional continuation: take it and go on). Entries are
// numbered in order; the final '!' and '.' have no number of their own.
static const char tok_enc[] = "()[]{},;~:e=<e=c<e=>e=c>e=*e=c*e=+e=-e=e>&e=|e=/e=c/e=%e=^e=@e==e=!.";

// The token kind of each numbered entry of tok_enc.
static const uint8_t tok_enc_kind[] = {
    KO_TOKEN_DEL_PAREN_OPEN, KO_TOKEN_DEL_PAREN_CLOSE, KO_TOKEN_DEL_BRACKET_OPEN, KO_TOKEN_DEL_BRACKET_CLOSE,
    KO_TOKEN_DEL_BRACE_OPEN, KO_TOKEN_DEL_BRACE_CLOSE, KO_TOKEN_DEL_COMMA, KO_TOKEN_DEL_SEMICOLON,
    KO_TOKEN_OP_TILDE,

    KO_TOKEN_DEL_COLON, KO_TOKEN_OP_ASSIGN,
    KO_TOKEN_OP_LESS, KO_TOKEN_OP_LESS_EQUAL, KO_TOKEN_OP_DBL_LESS, KO_TOKEN_DEL_DBL_LESS_EQUAL,
    KO_TOKEN_OP_MORE, KO_TOKEN_OP_MORE_EQUAL, KO_TOKEN_OP_DBL_MORE, KO_TOKEN_DEL_DBL_MORE_EQUAL,
    KO_TOKEN_OP_STAR, KO_TOKEN_DEL_STAR_EQUAL, KO_TOKEN_OP_DBL_STAR, KO_TOKEN_DEL_DBL_STAR_EQUAL,
    KO_TOKEN_OP_PLUS, KO_TOKEN_DEL_PLUS_EQUAL,
    KO_TOKEN_OP_MINUS, KO_TOKEN_DEL_MINUS_EQUAL, KO_TOKEN_DEL_MINUS_MORE,
    KO_TOKEN_OP_AMPERSAND, KO_TOKEN_DEL_AMPERSAND_EQUAL,
    KO_TOKEN_OP_PIPE, KO_TOKEN_DEL_PIPE_EQUAL,
    KO_TOKEN_OP_SLASH, KO_TOKEN_DEL_SLASH_EQUAL, KO_TOKEN_OP_DBL_SLASH, KO_TOKEN_DEL_DBL_SLASH_EQUAL,
    KO_TOKEN_OP_PERCENT, KO_TOKEN_DEL_PERCENT_EQUAL,
    KO_TOKEN_OP_CARET, KO_TOKEN_DEL_CARET_EQUAL,
    KO_TOKEN_OP_AT, KO_TOKEN_DEL_AT_EQUAL,
    KO_TOKEN_DEL_EQUAL, KO_TOKEN_OP_DBL_EQUAL,
};
static_assert(KO_ARRAY_SIZE(tok_enc_kind) == 44, "one kind per numbered entry of tok_enc");

static void parse_operator(ko_lexer_t *lex) {
    // Find the entry of the first character; compound entries never start a token.
    const char *t = tok_enc;
    size_t tok_enc_index = 0;
    for (;;) {
        char ch = *t;
        if (ch == 0) {
            break;
        }
        if (ch == 'e' || ch == 'c') {
            t += 2;
            ++tok_enc_index;
            continue;
        }
        if (is_char(lex, (uint8_t)ch)) {
            break;
        }
        ++t;
        ++tok_enc_index;
    }

    next_char(lex);

    if (*t == 0) {
        lex->tok_kind = KO_TOKEN_INVALID;
    } else if (*t == '!') {
        if (is_char(lex, '=')) {
            next_char(lex);
            lex->tok_kind = KO_TOKEN_OP_NOT_EQUAL;
        } else {
            lex->tok_kind = KO_TOKEN_INVALID;
        }
    } else if (*t == '.') {
        if (is_char_and(lex, '.', '.')) {
            next_char(lex);
            next_char(lex);
            lex->tok_kind = KO_TOKEN_ELLIPSIS;
        } else {
            lex->tok_kind = KO_TOKEN_DEL_PERIOD;
        }
    } else {
        // Walk the optional endings and continuations that follow the matched entry.
        size_t t_index = tok_enc_index;
        for (++t; *t == 'e' || *t == 'c'; t += 2) {
            ++t_index;
            if (*t == 'c') {
                if (!is_char(lex, (uint8_t)t[1])) {
                    break;
                }
                next_char(lex);
                tok_enc_index = t_index;
            } else if (is_char(lex, (uint8_t)t[1])) {
                next_char(lex);
                tok_enc_index = t_index;
                break;
            }
        }
        lex->tok_kind = (ko_token_kind_t)tok_enc_kind[tok_enc_index];

        if (lex->tok_kind == KO_TOKEN_DEL_PAREN_OPEN || lex->tok_kind == KO_TOKEN_DEL_BRACKET_OPEN ||
            lex->tok_kind == KO_TOKEN_DEL_BRACE_OPEN) {
            ++lex->nested_bracket_level;
        } else if (lex->tok_kind == KO_TOKEN_DEL_PAREN_CLOSE || lex->tok_kind == KO_TOKEN_DEL_BRACKET_CLOSE ||
                   lex->tok_kind == KO_TOKEN_DEL_BRACE_CLOSE) {
            --lex->nested_bracket_level;
        }
    }
}

// ---------------------------------------------------------------------------
// The next token.

void ko_lexer_to_next(ko_lexer_t *lex) {
    if (lex->fstring_args.len != 0 && lex->fstring_args_idx == 0) {
        // An f-string literal has just been completed: feed ".format(args)" through the
        // window, then resume where the source left off.
        vstr_add_byte(&lex->fstring_args, ')');
        lex->chr0_saved = lex->chr0;
        lex->chr1_saved = lex->chr1;
        lex->chr2_saved = lex->chr2;
        lex->chr0 = (uint8_t)lex->fstring_args.buf[0];
        lex->chr1 = (uint8_t)lex->fstring_args.buf[1];
        lex->chr2 = (uint8_t)lex->fstring_args.buf[2];
        lex->fstring_args_idx = 3;
    }

    vstr_reset(&lex->vstr);

    bool had_physical_newline = skip_whitespace(lex, true);

    lex->tok_line = lex->line;
    lex->tok_column = lex->column;

    if (lex->emit_dent < 0) {
        lex->tok_kind = KO_TOKEN_DEDENT;
        lex->emit_dent += 1;
    } else if (lex->emit_dent > 0) {
        lex->tok_kind = KO_TOKEN_INDENT;
        lex->emit_dent -= 1;
    } else if (had_physical_newline) {
        // Blank and comment lines vanish; the first real line decides the indentation.
        skip_whitespace(lex, false);
        lex->tok_kind = KO_TOKEN_NEWLINE;

        size_t num_spaces = lex->column - 1;
        if (num_spaces == indent_top(lex)) {
        } else if (num_spaces > indent_top(lex)) {
            if (num_spaces > UINT16_MAX) {
                // deeper than the indentation stack can record
                lex->tok_kind = KO_TOKEN_INVALID;
            } else {
                indent_push(lex, num_spaces);
                lex->emit_dent += 1;
            }
        } else {
            while (num_spaces < indent_top(lex)) {
                indent_pop(lex);
                lex->emit_dent -= 1;
            }
            if (num_spaces != indent_top(lex)) {
                // reported at the line whose indentation is wrong
                lex->tok_kind = KO_TOKEN_DEDENT_MISMATCH;
                lex->tok_line = lex->line;
                lex->tok_column = lex->column;
            }
        }
    } else if (is_end(lex)) {
        lex->tok_kind = KO_TOKEN_END;
    } else if (is_string_or_bytes(lex)) {
        parse_string_literals(lex);
    } else if (is_head_of_identifier(lex)) {
        parse_name(lex);
    } else if (is_digit(lex) || (is_char(lex, '.') && is_following_digit(lex))) {
        parse_number(lex);
    } else {
        parse_operator(lex);
    }
}

// ---------------------------------------------------------------------------
// Creation and release.

ko_lexer_t *ko_lexer_new(qstr source_name, ko_reader_t reader) {
    ko_lexer_t *lex = m_new_obj(ko_lexer_t);

    lex->source_name = source_name;
    lex->reader = reader;
    lex->line = 1;
    lex->column = (size_t)-2;  // the three steps below bring it to 1
    lex->emit_dent = 0;
    lex->nested_bracket_level = 0;
    lex->alloc_indent_level = LEXER_INDENT_INIT;
    lex->num_indent_level = 1;
    lex->indent_level = m_new(uint16_t, lex->alloc_indent_level);
    lex->indent_level[0] = 0;
    vstr_init(&lex->vstr, LEXER_VSTR_INIT);
    vstr_init(&lex->fstring_args, LEXER_FSTRING_INIT);
    lex->fstring_args_idx = 0;

    // Prime the window. It starts filled with end markers so that an empty input stays
    // empty (no newline is added to nothing).
    lex->chr0 = lex->chr1 = lex->chr2 = KO_LEX_EOF;
    next_char(lex);
    next_char(lex);
    next_char(lex);

    // Reading the first token can raise (\N escapes): the reader must still be closed.
    nlr_buf_t nlr;
    if (nlr_push(&nlr) == 0) {
        ko_lexer_to_next(lex);
        nlr_pop();
    } else {
        ko_lexer_free(lex);
        nlr_jump(nlr.ret_val);
    }

    // A first token that is indented is an error the parser reports as "unexpected indent".
    if (lex->tok_column != 1 && lex->tok_kind != KO_TOKEN_NEWLINE) {
        lex->tok_kind = KO_TOKEN_INDENT;
    }

    return lex;
}

ko_lexer_t *ko_lexer_new_from_str_len(qstr source_name, const char *str, size_t len, size_t free_len) {
    ko_reader_t reader;
    ko_reader_new_mem(&reader, (const uint8_t *)str, len, free_len);
    return ko_lexer_new(source_name, reader);
}

ko_lexer_t *ko_lexer_new_from_file(qstr filename) {
    ko_reader_t reader;
    ko_reader_new_file(&reader, filename);
    return ko_lexer_new(filename, reader);
}

void ko_lexer_free(ko_lexer_t *lex) {
    if (lex == nullptr) {
        return;
    }
    lex->reader.close(lex->reader.data);
    vstr_clear(&lex->vstr);
    vstr_clear(&lex->fstring_args);
    m_free(lex->indent_level);
    m_free(lex);
}
