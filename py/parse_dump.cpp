// Text dumps of token streams and parse trees, for the developer options of the host
// interpreter and for tests. The tree printer walks with an explicit stack on the heap, so
// any tree the parser can build can be printed.
#include "py/lexer.h"
#include "py/parse.h"
#include "py/print.h"

// ---------------------------------------------------------------------------
// Names of token kinds and rules. They live here, with the dumps, so that a program that
// never prints a dump does not carry them.

static const char *const tok_kind_names[] = {
    "END", "INVALID", "DEDENT_MISMATCH", "LONELY_STRING_OPEN", "MALFORMED_FSTRING", "NEWLINE", "INDENT",
    "DEDENT", "NAME", "INTEGER", "FLOAT_OR_IMAG", "STRING", "BYTES", "ELLIPSIS",
    "KW_FALSE", "KW_NONE", "KW_TRUE", "KW___DEBUG__", "KW_AND", "KW_AS", "KW_ASSERT", "KW_ASYNC", "KW_AWAIT",
    "KW_BREAK", "KW_CLASS", "KW_CONTINUE", "KW_DEF", "KW_DEL", "KW_ELIF", "KW_ELSE", "KW_EXCEPT",
    "KW_FINALLY", "KW_FOR", "KW_FROM", "KW_GLOBAL", "KW_IF", "KW_IMPORT", "KW_IN", "KW_IS", "KW_LAMBDA",
    "KW_NONLOCAL", "KW_NOT", "KW_OR", "KW_PASS", "KW_RAISE", "KW_RETURN", "KW_TRY", "KW_WHILE", "KW_WITH",
    "KW_YIELD",
    "OP_ASSIGN", "OP_TILDE", "OP_LESS", "OP_MORE", "OP_DBL_EQUAL", "OP_LESS_EQUAL", "OP_MORE_EQUAL",
    "OP_NOT_EQUAL", "OP_PIPE", "OP_CARET", "OP_AMPERSAND", "OP_DBL_LESS", "OP_DBL_MORE", "OP_PLUS",
    "OP_MINUS", "OP_STAR", "OP_AT", "OP_DBL_SLASH", "OP_SLASH", "OP_PERCENT", "OP_DBL_STAR",
    "DEL_PIPE_EQUAL", "DEL_CARET_EQUAL", "DEL_AMPERSAND_EQUAL", "DEL_DBL_LESS_EQUAL", "DEL_DBL_MORE_EQUAL",
    "DEL_PLUS_EQUAL", "DEL_MINUS_EQUAL", "DEL_STAR_EQUAL", "DEL_AT_EQUAL", "DEL_DBL_SLASH_EQUAL",
    "DEL_SLASH_EQUAL", "DEL_PERCENT_EQUAL", "DEL_DBL_STAR_EQUAL", "DEL_PAREN_OPEN", "DEL_PAREN_CLOSE",
    "DEL_BRACKET_OPEN", "DEL_BRACKET_CLOSE", "DEL_BRACE_OPEN", "DEL_BRACE_CLOSE", "DEL_COMMA", "DEL_COLON",
    "DEL_PERIOD", "DEL_SEMICOLON", "DEL_EQUAL", "DEL_MINUS_MORE",
};
// Only the count is checked here. Names are looked up by the numeric value of the kind, so a new
// kind must take the same position in this table as in ko_token_kind_t.
static_assert(KO_ARRAY_SIZE(tok_kind_names) == KO_TOKEN_NUMBER_OF, "one name per token kind");

// The index is bounded because print_one_node passes a number cast straight from the bits of a
// leaf; one past the last kind gives "?".
const char *ko_token_kind_name(ko_token_kind_t kind) {
    return kind < KO_TOKEN_NUMBER_OF ? tok_kind_names[kind] : "?";
}

// Built from the same list as ko_rule_id_t, so the index of a name is its rule id without any
// table to keep in step by hand.
static const char *const rule_name_table[] = {
#define DEF_RULE(name, kind, ...) #name,
#include "py/grammar.h"
#undef DEF_RULE
};
static_assert(KO_ARRAY_SIZE(rule_name_table) == KO_RULE_NUM, "one name per rule");

const char *ko_parse_rule_name(size_t rule_id) {
    // A node stores its rule id in eight bits, so up to 255 can arrive here while there are 176
    // rules; 176 to 255 give "?".
    return rule_id < KO_RULE_NUM ? rule_name_table[rule_id] : "?";
}

// ---------------------------------------------------------------------------
// Dumps.

// Prints a byte string in double quotes with '"', '\' and non-printable bytes escaped.
static void print_quoted(const ko_print_t *print, const uint8_t *data, size_t len) {
    ko_print_str(print, "\"");
    for (size_t i = 0; i < len; ++i) {
        uint8_t b = data[i];
        // The bytes a, " and newline come out as "a\"\x0a". Bytes from 0x7f up are also written in
        // hex, so non-ASCII text appears as its separate encoded bytes.
        if (b == '"' || b == '\\') {
            ko_printf(print, "\\%c", b);
        } else if (b >= 0x20 && b < 0x7f) {
            ko_printf(print, "%c", b);
        } else {
            ko_printf(print, "\\x%02x", b);
        }
    }
    ko_print_str(print, "\"");
}

// Tests the word in a fixed order. Null goes first; small integers must precede the general leaf
// test, because they pass it too and their low four bits are not a tag: the word 7 is the integer
// 3. Whatever is left is a pointer to a struct node.
static void print_one_node(const ko_print_t *print, ko_parse_node_t pn, size_t depth) {
    for (size_t i = 0; i < depth; ++i) {
        ko_print_str(print, "  ");
    }
    if (KO_PARSE_NODE_IS_NULL(pn)) {
        ko_print_str(print, "NULL\n");
    } else if (KO_PARSE_NODE_IS_SMALL_INT(pn)) {
        ko_printf(print, "int(%d)\n", (int)KO_PARSE_NODE_LEAF_SMALL_INT(pn));
    } else if (KO_PARSE_NODE_IS_LEAF(pn)) {
        uintptr_t arg = KO_PARSE_NODE_LEAF_ARG(pn);
        switch (KO_PARSE_NODE_LEAF_KIND(pn)) {
            case KO_PARSE_NODE_ID:
                ko_printf(print, "id(%q)\n", (qstr)arg);
                break;
            case KO_PARSE_NODE_STRING: {
                size_t len;
                const uint8_t *data = qstr_data((qstr)arg, &len);
                ko_print_str(print, "str(");
                // Quoting by length keeps a newline or quote in the text from breaking the layout
                // of one node per line.
                print_quoted(print, data, len);
                ko_print_str(print, ")\n");
                break;
            }
            default:
                ko_printf(print, "tok(%s)\n", ko_token_kind_name((ko_token_kind_t)arg));
                break;
        }
    } else {
        ko_parse_node_struct_t *pns = (ko_parse_node_struct_t *)pn;
        size_t kind = KO_PARSE_NODE_STRUCT_KIND(pns);
        ko_printf(print, "%s(%u)", ko_parse_rule_name(kind), (unsigned)pns->source_line);
        // The single child of a const_object is an object word, not a parse node, so it is printed
        // as the object's repr in place of a child count.
        if (kind == KO_RULE_const_object) {
            ko_print_str(print, " ");
            ko_obj_print_helper(print, (ko_obj_t)pns->nodes[0], PRINT_REPR);
        } else {
            ko_printf(print, " [%u]", (unsigned)KO_PARSE_NODE_STRUCT_NUM_NODES(pns));
        }
        ko_print_str(print, "\n");
    }
}

void ko_lexer_show_token(const ko_print_t *print, const ko_lexer_t *lex) {
    ko_printf(print, "%u:%u %s", (unsigned)lex->tok_line, (unsigned)lex->tok_column,
              ko_token_kind_name(lex->tok_kind));
    ko_token_kind_t k = lex->tok_kind;
    // These kinds cover many spellings, so the token text is added, as in 3:1 NAME "x". For the
    // others the kind name is enough.
    if (k == KO_TOKEN_NAME || k == KO_TOKEN_INTEGER || k == KO_TOKEN_FLOAT_OR_IMAG || k == KO_TOKEN_STRING ||
        k == KO_TOKEN_BYTES) {
        ko_print_str(print, " ");
        print_quoted(print, (const uint8_t *)lex->vstr.buf, lex->vstr.len);
    }
    ko_print_str(print, "\n");
}

// The depth travels with the node because a sibling is popped only after the whole subtree before
// it has been printed.
struct dump_entry_t {
    ko_parse_node_t pn;
    size_t depth;
};

void ko_parse_node_print(const ko_print_t *print, ko_parse_node_t root) {
    size_t alloc = 16;
    size_t top = 0;
    dump_entry_t *stack = m_new(dump_entry_t, alloc);
    stack[top++] = {root, 0};
    while (top > 0) {
        // The entry is copied out, so it stays valid when the stack is moved by m_renew below.
        dump_entry_t e = stack[--top];
        print_one_node(print, e.pn, e.depth);
        // Leaves have nothing to push, and the child of a const_object must not be pushed, since
        // its object word would be misread as a parse node.
        if (!KO_PARSE_NODE_IS_STRUCT(e.pn) || KO_PARSE_NODE_IS_STRUCT_KIND(e.pn, KO_RULE_const_object)) {
            continue;
        }
        ko_parse_node_struct_t *pns = (ko_parse_node_struct_t *)e.pn;
        size_t n = KO_PARSE_NODE_STRUCT_NUM_NODES(pns);
        if (top + n > alloc) {
            // Room for all children plus 16 spare entries: with 10 waiting and 20 children the
            // stack grows to 46.
            size_t new_alloc = top + n + 16;
            stack = m_renew(dump_entry_t, stack, new_alloc);
            alloc = new_alloc;
        }
        // children in reverse, so the first is printed first
        for (size_t i = n; i > 0; --i) {
            stack[top++] = {pns->nodes[i - 1], e.depth + 1};
        }
    }
    m_free(stack);
}

void ko_lexer_dump_tokens(const ko_print_t *print, ko_lexer_t *lex) {
    for (;;) {
        // Printing comes before advancing, so the lexer must already hold its first token, and the
        // END token is shown too.
        ko_lexer_show_token(print, lex);
        if (lex->tok_kind == KO_TOKEN_END) {
            break;
        }
        ko_lexer_to_next(lex);
    }
    ko_lexer_free(lex);
}

void ko_parse_dump_tree(const ko_print_t *print, ko_lexer_t *lex, ko_parse_input_kind_t input_kind) {
    // ko_parse frees the lexer, so it must not be touched after this call. The nodes live in the
    // tree's chunks, so printing has to finish before the tree is cleared.
    ko_parse_tree_t tree = ko_parse(lex, input_kind);
    ko_parse_node_print(print, tree.root);
    ko_parse_tree_clear(&tree);
}
