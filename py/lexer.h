// The lexer: source bytes to Python tokens, one token at a time on demand.
//
// Invariants of ko_lexer_t:
// - chr0 is the character being examined, chr1 and chr2 the next two; KO_LEX_EOF (-1)
//   marks the end of input. CR and CR LF arrive as one '\n', and the input always ends
//   with '\n' before the end marker (unless it is empty).
// - line/column is the position of chr0, both 1-based; tabs advance to the next column of
//   the form 8k+1.
// - indent_level[0..num_indent_level) is the indentation stack: entry 0 is always 0 and
//   entries increase strictly. emit_dent counts INDENT (> 0) or DEDENT (< 0) tokens still
//   to be returned.
// - While nested_bracket_level > 0 newlines are not tokens.
// - fstring_args collects ".format(" arguments for the f-string literals of the current
//   token. When it is being fed back into the character window, fstring_args_idx is the
//   read position (never 0 during injection) and chr*_saved hold the parked window.
// - After ko_lexer_to_next, tok_kind, tok_line, tok_column and vstr describe the current
//   token. The lexer never raises for bad input except for \N{...} escapes: problems are
//   error token kinds that the parser reports.
#pragma once

#include <cstddef>
#include <cstdint>

#include "py/obj.h"
#include "py/qstr.h"
#include "py/reader.h"
#include "py/vstr.h"

#define KO_LEX_EOF ((unichar)KO_READER_EOF)

// Token kinds. The numbers are fixed: the grammar tables store them, and the operator
// tables of the lexer and the compiler's operator mapping rely on the order.
enum ko_token_kind_t : uint8_t {
    KO_TOKEN_END = 0,
    KO_TOKEN_INVALID = 1,
    KO_TOKEN_DEDENT_MISMATCH = 2,
    KO_TOKEN_LONELY_STRING_OPEN = 3,
    KO_TOKEN_MALFORMED_FSTRING = 4,  // reserved; never produced
    KO_TOKEN_NEWLINE = 5,
    KO_TOKEN_INDENT = 6,
    KO_TOKEN_DEDENT = 7,
    KO_TOKEN_NAME = 8,
    KO_TOKEN_INTEGER = 9,
    KO_TOKEN_FLOAT_OR_IMAG = 10,
    KO_TOKEN_STRING = 11,
    KO_TOKEN_BYTES = 12,
    KO_TOKEN_ELLIPSIS = 13,

    // Keywords, in the byte order of their spelling.
    KO_TOKEN_KW_FALSE = 14,
    KO_TOKEN_KW_NONE = 15,
    KO_TOKEN_KW_TRUE = 16,
    KO_TOKEN_KW___DEBUG__ = 17,  // never returned: lexes as KO_TOKEN_KW_TRUE
    KO_TOKEN_KW_AND = 18,
    KO_TOKEN_KW_AS = 19,
    KO_TOKEN_KW_ASSERT = 20,
    KO_TOKEN_KW_ASYNC = 21,
    KO_TOKEN_KW_AWAIT = 22,
    KO_TOKEN_KW_BREAK = 23,
    KO_TOKEN_KW_CLASS = 24,
    KO_TOKEN_KW_CONTINUE = 25,
    KO_TOKEN_KW_DEF = 26,
    KO_TOKEN_KW_DEL = 27,
    KO_TOKEN_KW_ELIF = 28,
    KO_TOKEN_KW_ELSE = 29,
    KO_TOKEN_KW_EXCEPT = 30,
    KO_TOKEN_KW_FINALLY = 31,
    KO_TOKEN_KW_FOR = 32,
    KO_TOKEN_KW_FROM = 33,
    KO_TOKEN_KW_GLOBAL = 34,
    KO_TOKEN_KW_IF = 35,
    KO_TOKEN_KW_IMPORT = 36,
    KO_TOKEN_KW_IN = 37,
    KO_TOKEN_KW_IS = 38,
    KO_TOKEN_KW_LAMBDA = 39,
    KO_TOKEN_KW_NONLOCAL = 40,
    KO_TOKEN_KW_NOT = 41,
    KO_TOKEN_KW_OR = 42,
    KO_TOKEN_KW_PASS = 43,
    KO_TOKEN_KW_RAISE = 44,
    KO_TOKEN_KW_RETURN = 45,
    KO_TOKEN_KW_TRY = 46,
    KO_TOKEN_KW_WHILE = 47,
    KO_TOKEN_KW_WITH = 48,
    KO_TOKEN_KW_YIELD = 49,

    // Operators. From OP_DBL_LESS to OP_DBL_STAR, kind - 36 is the binary operation
    // (KO_BINARY_OP_LSHIFT ... KO_BINARY_OP_POWER).
    KO_TOKEN_OP_ASSIGN = 50,  // :=
    KO_TOKEN_OP_TILDE = 51,
    KO_TOKEN_OP_LESS = 52,
    KO_TOKEN_OP_MORE = 53,
    KO_TOKEN_OP_DBL_EQUAL = 54,
    KO_TOKEN_OP_LESS_EQUAL = 55,
    KO_TOKEN_OP_MORE_EQUAL = 56,
    KO_TOKEN_OP_NOT_EQUAL = 57,
    KO_TOKEN_OP_PIPE = 58,
    KO_TOKEN_OP_CARET = 59,
    KO_TOKEN_OP_AMPERSAND = 60,
    KO_TOKEN_OP_DBL_LESS = 61,
    KO_TOKEN_OP_DBL_MORE = 62,
    KO_TOKEN_OP_PLUS = 63,
    KO_TOKEN_OP_MINUS = 64,
    KO_TOKEN_OP_STAR = 65,
    KO_TOKEN_OP_AT = 66,
    KO_TOKEN_OP_DBL_SLASH = 67,
    KO_TOKEN_OP_SLASH = 68,
    KO_TOKEN_OP_PERCENT = 69,
    KO_TOKEN_OP_DBL_STAR = 70,

    // Delimiters. From DEL_PIPE_EQUAL to DEL_DBL_STAR_EQUAL, kind - 62 is the in-place
    // binary operation (KO_BINARY_OP_INPLACE_OR ... KO_BINARY_OP_INPLACE_POWER).
    KO_TOKEN_DEL_PIPE_EQUAL = 71,
    KO_TOKEN_DEL_CARET_EQUAL = 72,
    KO_TOKEN_DEL_AMPERSAND_EQUAL = 73,
    KO_TOKEN_DEL_DBL_LESS_EQUAL = 74,
    KO_TOKEN_DEL_DBL_MORE_EQUAL = 75,
    KO_TOKEN_DEL_PLUS_EQUAL = 76,
    KO_TOKEN_DEL_MINUS_EQUAL = 77,
    KO_TOKEN_DEL_STAR_EQUAL = 78,
    KO_TOKEN_DEL_AT_EQUAL = 79,
    KO_TOKEN_DEL_DBL_SLASH_EQUAL = 80,
    KO_TOKEN_DEL_SLASH_EQUAL = 81,
    KO_TOKEN_DEL_PERCENT_EQUAL = 82,
    KO_TOKEN_DEL_DBL_STAR_EQUAL = 83,
    KO_TOKEN_DEL_PAREN_OPEN = 84,
    KO_TOKEN_DEL_PAREN_CLOSE = 85,
    KO_TOKEN_DEL_BRACKET_OPEN = 86,
    KO_TOKEN_DEL_BRACKET_CLOSE = 87,
    KO_TOKEN_DEL_BRACE_OPEN = 88,
    KO_TOKEN_DEL_BRACE_CLOSE = 89,
    KO_TOKEN_DEL_COMMA = 90,
    KO_TOKEN_DEL_COLON = 91,
    KO_TOKEN_DEL_PERIOD = 92,
    KO_TOKEN_DEL_SEMICOLON = 93,
    KO_TOKEN_DEL_EQUAL = 94,
    KO_TOKEN_DEL_MINUS_MORE = 95,  // ->

    KO_TOKEN_NUMBER_OF = 96,
};

struct ko_lexer_t {
    qstr source_name;  // file name for error reports and code objects
    ko_reader_t reader;

    unichar chr0, chr1, chr2;  // current and next two characters
    unichar chr0_saved, chr1_saved, chr2_saved;  // window parked during f-string injection

    size_t line;    // position of chr0, 1-based
    size_t column;

    ko_int_t emit_dent;             // pending INDENT (> 0) or DEDENT (< 0) tokens
    ko_int_t nested_bracket_level;  // open ( [ { count

    size_t alloc_indent_level;
    size_t num_indent_level;
    uint16_t *indent_level;

    size_t tok_line;  // position where the current token starts
    size_t tok_column;
    ko_token_kind_t tok_kind;
    vstr_t vstr;  // text of the current token

    vstr_t fstring_args;      // ".format(...)" text being built for f-strings
    size_t fstring_args_idx;  // read position while injecting it; 0 otherwise
};

// Makes a lexer on the collected heap over `reader` (which it takes over) and reads the
// first token. Raises MemoryError.
ko_lexer_t *ko_lexer_new(qstr source_name, ko_reader_t reader);
// A lexer over `len` bytes at `str`; free_len as for ko_reader_new_mem.
ko_lexer_t *ko_lexer_new_from_str_len(qstr source_name, const char *str, size_t len, size_t free_len);
// A lexer over a file of the virtual file system, named after the file. Raises OSError.
ko_lexer_t *ko_lexer_new_from_file(qstr filename);
// Closes the reader and frees the lexer and its buffers. Accepts NULL.
void ko_lexer_free(ko_lexer_t *lex);
// Advances to the next token (tok_kind, tok_line, tok_column, vstr). Raises only
// NotImplementedError for \N escapes and MemoryError.
void ko_lexer_to_next(ko_lexer_t *lex);

// The printed name of a token kind ("NAME", "OP_PLUS", ...), for dumps; "?" if unknown.
// This and the two dump functions below live in py/parse_dump.cpp.
const char *ko_token_kind_name(ko_token_kind_t kind);
// Prints the current token as one line: "line:column KIND", then for names, numbers,
// strings and bytes a space and the text in double quotes ('"', '\' and bytes outside
// 0x20..0x7e escaped).
void ko_lexer_show_token(const struct ko_print_t *print, const ko_lexer_t *lex);
// Developer dump: prints every token up to and including END, one a line, then frees the
// lexer. Raises what the lexer raises.
void ko_lexer_dump_tokens(const struct ko_print_t *print, ko_lexer_t *lex);
