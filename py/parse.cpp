// The table-driven parser (see py/parse.h for the parse-tree representation).
//
// The grammar (py/grammar.h) becomes three constant tables: one action byte per rule, the
// arguments of all rules in one array, and each rule's offset into it. One loop walks them
// with an explicit rule stack, so the depth of the input never reaches the C stack.
//
// Parser invariants:
// - Each rule-stack entry is a rule waiting for a child: its id, the source line where it
//   started and arg_i, the index of the next argument to try.
// - Every rule argument that has been matched left exactly one node on the result stack
//   (possibly null); matched NAME tokens left one node, other tokens none. Separators of
//   lists that are tokens leave nothing.
// - The parser never un-reads a token: a rule may fail (backtrack) only before it consumed
//   anything, otherwise the failure is a syntax error.
// - Struct nodes are carved from the current chunk; finished chunks are linked through
//   tree.chunk. Objects held by const_object nodes stay alive through the chunks.
#include "py/parse.h"

#include <cstring>

#include "py/exception.h"
#include "py/lexer.h"
#include "py/map.h"
#include "py/nlr.h"
#include "py/objstr.h"
#include "py/objtuple.h"
#include "py/parsenum.h"

// ---------------------------------------------------------------------------
// The grammar tables.

#define RULE_ACT_ARG_MASK (0x0f)
#define RULE_ACT_KIND_MASK (0x30)
#define RULE_ACT_ALLOW_IDENT (0x40)
#define RULE_ACT_ADD_BLANK (0x80)
#define RULE_ACT_OR (0x10)
#define RULE_ACT_AND (0x20)
#define RULE_ACT_LIST (0x30)

#define RULE_ARG_KIND_MASK (0xf000)
#define RULE_ARG_ARG_MASK (0x0fff)
#define RULE_ARG_TOK (0x1000)
#define RULE_ARG_RULE (0x2000)
#define RULE_ARG_OPT_RULE (0x3000)

// The n of a list rule says which list it is.
#define RULE_LIST_SEPARATED (1)
#define RULE_LIST_ONE_OR_MORE (2)
#define RULE_LIST_WITH_END (3)

// Rule kinds and arguments as they are written in py/grammar.h.
#define AND(n) (RULE_ACT_AND | (n))
#define AND_IDENT(n) (RULE_ACT_AND | RULE_ACT_ALLOW_IDENT | (n))
#define AND_BLANK(n) (RULE_ACT_AND | RULE_ACT_ADD_BLANK | (n))
#define OR(n) (RULE_ACT_OR | (n))
#define LIST (RULE_ACT_LIST | RULE_LIST_SEPARATED)
#define ONE_OR_MORE (RULE_ACT_LIST | RULE_LIST_ONE_OR_MORE)
#define LIST_WITH_END (RULE_ACT_LIST | RULE_LIST_WITH_END)
#define NONE (0)
#define tok(t) (RULE_ARG_TOK | KO_TOKEN_##t)
#define rule(r) (RULE_ARG_RULE | KO_RULE_##r)
#define opt_rule(r) (RULE_ARG_OPT_RULE | KO_RULE_##r)

static const uint8_t rule_act_table[] = {
#define DEF_RULE(name, kind, ...) (uint8_t)(kind),
#include "py/grammar.h"
#undef DEF_RULE
};

static const uint16_t rule_arg_combined_table[] = {
#define DEF_RULE(name, kind, ...) __VA_OPT__(__VA_ARGS__, )
#include "py/grammar.h"
#undef DEF_RULE
};

// The index of each rule's first argument, and the count of its arguments.
#define RULE_NARGS(...) (std::initializer_list<int>{__VA_ARGS__}.size())
enum {
#define DEF_RULE(name, kind, ...) \
    RULE_ARG_OFFSET_##name, RULE_ARG_LAST_##name = RULE_ARG_OFFSET_##name + (int)RULE_NARGS(__VA_ARGS__) - 1,
#include "py/grammar.h"
#undef DEF_RULE
    RULE_ARG_TOTAL,
};
static_assert(RULE_ARG_TOTAL == KO_ARRAY_SIZE(rule_arg_combined_table), "every argument is in the table");
static_assert(RULE_ARG_TOTAL == 452, "the grammar has 452 arguments");

// Offsets fit a byte: rules from 100 on have 256 added back when they are read.
static const uint8_t rule_arg_offset_table[] = {
#define DEF_RULE(name, kind, ...) (uint8_t)(RULE_ARG_OFFSET_##name & 0xff),
#include "py/grammar.h"
#undef DEF_RULE
};

// Checks of the written grammar: and/or rules declare their argument count, lists have the
// arguments their kind needs, and the byte offsets can be rebuilt.
#define DEF_RULE(name, kind, ...)                                                                              \
    static_assert(((kind) & RULE_ACT_KIND_MASK) == RULE_ACT_LIST                                               \
                      ? RULE_NARGS(__VA_ARGS__) == (((kind) & RULE_ACT_ARG_MASK) == RULE_LIST_ONE_OR_MORE ? 1u : 2u) \
                      : RULE_NARGS(__VA_ARGS__) == (size_t)((kind) & RULE_ACT_ARG_MASK),                       \
                  "argument count of " #name);                                                                 \
    static_assert((KO_RULE_##name < 100) == (RULE_ARG_OFFSET_##name < 256) && RULE_ARG_OFFSET_##name < 512,    \
                  "byte offset of " #name);
#include "py/grammar.h"
#undef DEF_RULE

#undef AND
#undef AND_IDENT
#undef AND_BLANK
#undef OR
#undef LIST
#undef ONE_OR_MORE
#undef LIST_WITH_END
#undef NONE
#undef tok
#undef rule
#undef opt_rule

static inline const uint16_t *get_rule_arg(size_t rule_id) {
    size_t off = rule_arg_offset_table[rule_id];
    if (rule_id >= 100) {
        off |= 0x100;
    }
    return &rule_arg_combined_table[off];
}

// ---------------------------------------------------------------------------
// Parser state.

#define RULE_STACK_INIT (64)
#define RESULT_STACK_INIT (32)
#define STACK_GROW (16)
#define PARSE_CHUNK_INIT (16)
// Room of the chunks started after the first; every closed chunk is shrunk to what it uses,
// so a generous size costs nothing in the end and saves reallocations on long inputs.
#define PARSE_CHUNK_NEXT (256)

struct rule_stack_t {
    size_t src_line : 24;
    size_t rule_id : 8;
    size_t arg_i;
};

struct parser_t {
    size_t rule_stack_alloc;
    size_t rule_stack_top;
    rule_stack_t *rule_stack;

    size_t result_stack_alloc;
    size_t result_stack_top;
    ko_parse_node_t *result_stack;

    ko_lexer_t *lexer;

    ko_parse_tree_t tree;
    ko_parse_chunk_t *cur_chunk;

    ko_map_t consts;
};

// Frees the lexer when an exception leaves ko_parse.
struct parse_cleanup_t {
    nlr_jump_callback_node_t node;
    ko_lexer_t *lexer;
};

static void parse_cleanup(void *ctx) {
    parse_cleanup_t *c = (parse_cleanup_t *)ctx;
    ko_lexer_free(c->lexer);
}

// ---------------------------------------------------------------------------
// Chunks of struct nodes.

static void *parser_alloc(parser_t *parser, size_t num_bytes) {
    ko_parse_chunk_t *chunk = parser->cur_chunk;

    if (chunk != nullptr && chunk->union_.used + num_bytes > chunk->alloc) {
        // Try to grow the chunk where it is; if it cannot, close it and start another.
        ko_parse_chunk_t *grown = (ko_parse_chunk_t *)m_renew_maybe(
            uint8_t, chunk, sizeof(ko_parse_chunk_t) + chunk->alloc + num_bytes, false);
        if (grown == nullptr) {
            (void)m_renew_maybe(uint8_t, chunk, sizeof(ko_parse_chunk_t) + chunk->union_.used, false);
            chunk->alloc = chunk->union_.used;
            chunk->union_.next = parser->tree.chunk;
            parser->tree.chunk = chunk;
            chunk = nullptr;
        } else {
            chunk->alloc += num_bytes;
        }
    }

    if (chunk == nullptr) {
        size_t alloc = parser->tree.chunk == nullptr ? PARSE_CHUNK_INIT : PARSE_CHUNK_NEXT;
        if (alloc < num_bytes) {
            alloc = num_bytes;
        }
        chunk = (ko_parse_chunk_t *)m_new(uint8_t, sizeof(ko_parse_chunk_t) + alloc);
        chunk->alloc = alloc;
        chunk->union_.used = 0;
        parser->cur_chunk = chunk;
    }

    uint8_t *ret = chunk->data + chunk->union_.used;
    chunk->union_.used += num_bytes;
    return ret;
}

// Gives the space of a struct node back if it was the last one carved from the chunk.
static void parser_free_node(parser_t *parser, ko_parse_node_t pn) {
    ko_parse_chunk_t *chunk = parser->cur_chunk;
    if (chunk == nullptr || !KO_PARSE_NODE_IS_STRUCT(pn)) {
        return;
    }
    ko_parse_node_struct_t *pns = (ko_parse_node_struct_t *)pn;
    size_t size = sizeof(ko_parse_node_struct_t) + sizeof(ko_parse_node_t) * KO_PARSE_NODE_STRUCT_NUM_NODES(pns);
    if ((uint8_t *)pns + size == chunk->data + chunk->union_.used) {
        chunk->union_.used -= size;
    }
}

// ---------------------------------------------------------------------------
// The two stacks.

// Grows a stack of *alloc entries of `size` bytes. A deep input grows its stacks by half
// their size at a time, so that the copying stays linear in the depth; when that much is
// not available, by STACK_GROW entries (raising MemoryError if even that fails).
static void *grow_stack(void *stack, size_t *alloc, size_t size) {
    size_t extra = *alloc / 2;
    if (extra > STACK_GROW) {
        void *p = m_realloc_maybe(stack, (*alloc + extra) * size, true);
        if (p != nullptr) {
            *alloc += extra;
            return p;
        }
    }
    void *p = m_realloc(stack, (*alloc + STACK_GROW) * size);
    *alloc += STACK_GROW;
    return p;
}

static void push_rule(parser_t *parser, size_t src_line, size_t rule_id, size_t arg_i) {
    if (parser->rule_stack_top >= parser->rule_stack_alloc) {
        parser->rule_stack =
            (rule_stack_t *)grow_stack(parser->rule_stack, &parser->rule_stack_alloc, sizeof(rule_stack_t));
    }
    rule_stack_t *rs = &parser->rule_stack[parser->rule_stack_top++];
    rs->src_line = src_line;
    rs->rule_id = rule_id;
    rs->arg_i = arg_i;
}

static void push_rule_from_arg(parser_t *parser, size_t arg) {
    KO_ASSERT((arg & RULE_ARG_KIND_MASK) == RULE_ARG_RULE || (arg & RULE_ARG_KIND_MASK) == RULE_ARG_OPT_RULE);
    push_rule(parser, parser->lexer->tok_line, arg & RULE_ARG_ARG_MASK, 0);
}

static uint8_t pop_rule(parser_t *parser, size_t *arg_i, size_t *src_line) {
    rule_stack_t *rs = &parser->rule_stack[--parser->rule_stack_top];
    *arg_i = rs->arg_i;
    *src_line = rs->src_line;
    return rs->rule_id;
}

// The rule n entries below the top of the rule stack, or KO_RULE_NUM if there is none.
static size_t peek_rule(parser_t *parser, size_t n) {
    if (parser->rule_stack_top <= n) {
        return KO_RULE_NUM;
    }
    return parser->rule_stack[parser->rule_stack_top - 1 - n].rule_id;
}

static void push_result_node(parser_t *parser, ko_parse_node_t pn) {
    if (parser->result_stack_top >= parser->result_stack_alloc) {
        parser->result_stack =
            (ko_parse_node_t *)grow_stack(parser->result_stack, &parser->result_stack_alloc, sizeof(ko_parse_node_t));
    }
    parser->result_stack[parser->result_stack_top++] = pn;
}

static ko_parse_node_t pop_result(parser_t *parser) {
    KO_ASSERT(parser->result_stack_top > 0);
    return parser->result_stack[--parser->result_stack_top];
}

static ko_parse_node_t peek_result(parser_t *parser, size_t pos) {
    KO_ASSERT(parser->result_stack_top > pos);
    return parser->result_stack[parser->result_stack_top - 1 - pos];
}

// ---------------------------------------------------------------------------
// Node helpers shared with the compiler.

bool ko_parse_node_get_number_maybe(ko_parse_node_t pn, ko_obj_t *o) {
    if (KO_PARSE_NODE_IS_SMALL_INT(pn)) {
        *o = KO_OBJ_NEW_SMALL_INT(KO_PARSE_NODE_LEAF_SMALL_INT(pn));
        return true;
    }
    if (KO_PARSE_NODE_IS_STRUCT_KIND(pn, KO_RULE_const_object)) {
        ko_obj_t obj = (ko_obj_t)((ko_parse_node_struct_t *)pn)->nodes[0];
        if (ko_obj_is_int(obj) || ko_obj_is_float(obj)) {
            *o = obj;
            return true;
        }
    }
    return false;
}

bool ko_parse_node_is_const(ko_parse_node_t pn) {
    return KO_PARSE_NODE_IS_SMALL_INT(pn) || KO_PARSE_NODE_IS_STRING(pn) ||
           KO_PARSE_NODE_IS_TOKEN_KIND(pn, KO_TOKEN_KW_NONE) || KO_PARSE_NODE_IS_TOKEN_KIND(pn, KO_TOKEN_KW_FALSE) ||
           KO_PARSE_NODE_IS_TOKEN_KIND(pn, KO_TOKEN_KW_TRUE) || KO_PARSE_NODE_IS_TOKEN_KIND(pn, KO_TOKEN_ELLIPSIS) ||
           KO_PARSE_NODE_IS_STRUCT_KIND(pn, KO_RULE_const_object) ||
           (KO_PARSE_NODE_IS_STRUCT_KIND(pn, KO_RULE_atom_paren) &&
            KO_PARSE_NODE_IS_NULL(((ko_parse_node_struct_t *)pn)->nodes[0]));
}

ko_obj_t ko_parse_node_convert_to_obj(ko_parse_node_t pn) {
    KO_ASSERT(ko_parse_node_is_const(pn));
    if (KO_PARSE_NODE_IS_SMALL_INT(pn)) {
        return KO_OBJ_NEW_SMALL_INT(KO_PARSE_NODE_LEAF_SMALL_INT(pn));
    } else if (KO_PARSE_NODE_IS_STRING(pn)) {
        return KO_OBJ_NEW_QSTR(KO_PARSE_NODE_LEAF_ARG(pn));
    } else if (KO_PARSE_NODE_IS_TOKEN(pn)) {
        switch (KO_PARSE_NODE_LEAF_ARG(pn)) {
            case KO_TOKEN_KW_NONE:
                return ko_const_none;
            case KO_TOKEN_KW_FALSE:
                return ko_const_false;
            case KO_TOKEN_KW_TRUE:
                return ko_const_true;
            default:
                return ko_const_ellipsis;
        }
    } else if (KO_PARSE_NODE_IS_STRUCT_KIND(pn, KO_RULE_const_object)) {
        return (ko_obj_t)((ko_parse_node_struct_t *)pn)->nodes[0];
    } else {
        return ko_const_empty_tuple;
    }
}

static bool parse_node_is_const_bool(ko_parse_node_t pn, bool value) {
    if (KO_PARSE_NODE_IS_TOKEN_KIND(pn, KO_TOKEN_KW_NONE) || KO_PARSE_NODE_IS_TOKEN_KIND(pn, KO_TOKEN_KW_FALSE)) {
        return !value;
    } else if (KO_PARSE_NODE_IS_TOKEN_KIND(pn, KO_TOKEN_KW_TRUE) || KO_PARSE_NODE_IS_TOKEN_KIND(pn, KO_TOKEN_ELLIPSIS)) {
        return value;
    } else if (KO_PARSE_NODE_IS_SMALL_INT(pn)) {
        return (KO_PARSE_NODE_LEAF_SMALL_INT(pn) != 0) == value;
    } else if (KO_PARSE_NODE_IS_STRING(pn)) {
        return (qstr_len(KO_PARSE_NODE_LEAF_ARG(pn)) != 0) == value;
    } else if (ko_parse_node_is_const(pn)) {
        return ko_obj_is_true(ko_parse_node_convert_to_obj(pn)) == value;
    }
    return false;
}

bool ko_parse_node_is_const_false(ko_parse_node_t pn) {
    return parse_node_is_const_bool(pn, false);
}

bool ko_parse_node_is_const_true(ko_parse_node_t pn) {
    return parse_node_is_const_bool(pn, true);
}

size_t ko_parse_node_extract_list(ko_parse_node_t *pn, size_t pn_kind, ko_parse_node_t **nodes) {
    if (KO_PARSE_NODE_IS_NULL(*pn)) {
        *nodes = nullptr;
        return 0;
    } else if (KO_PARSE_NODE_IS_LEAF(*pn)) {
        *nodes = pn;
        return 1;
    } else {
        ko_parse_node_struct_t *pns = (ko_parse_node_struct_t *)(*pn);
        if (KO_PARSE_NODE_STRUCT_KIND(pns) != pn_kind) {
            *nodes = pn;
            return 1;
        }
        *nodes = pns->nodes;
        return KO_PARSE_NODE_STRUCT_NUM_NODES(pns);
    }
}

// ---------------------------------------------------------------------------
// Leaves and constant nodes.

static ko_parse_node_t make_node_const_object(parser_t *parser, size_t src_line, ko_obj_t obj) {
    ko_parse_node_struct_t *pn =
        (ko_parse_node_struct_t *)parser_alloc(parser, sizeof(ko_parse_node_struct_t) + sizeof(ko_parse_node_t));
    pn->source_line = src_line;
    pn->kind_num_nodes = KO_RULE_const_object | (1 << 8);
    pn->nodes[0] = (ko_parse_node_t)obj;
    return (ko_parse_node_t)pn;
}

// A small int becomes a leaf, anything else a const_object node.
static ko_parse_node_t make_node_const_object_optimised(parser_t *parser, size_t src_line, ko_obj_t obj) {
    if (KO_OBJ_IS_SMALL_INT(obj)) {
        return (ko_parse_node_t)obj;  // same bit pattern as a small-int leaf
    }
    return make_node_const_object(parser, src_line, obj);
}

// Strings this short are always interned; longer ones only reuse an existing qstr.
#define PARSE_STRING_INTERN_MAX (10)

static void push_result_token(parser_t *parser, size_t rule_id) {
    ko_lexer_t *lex = parser->lexer;
    ko_parse_node_t pn;
    if (lex->tok_kind == KO_TOKEN_NAME) {
        qstr id = qstr_from_strn(lex->vstr.buf, lex->vstr.len);
        ko_map_elem_t *elem;
        if (rule_id == KO_RULE_atom && parser->consts.used != 0 &&
            (elem = ko_map_lookup(&parser->consts, KO_OBJ_NEW_QSTR(id), KO_MAP_LOOKUP)) != nullptr) {
            pn = make_node_const_object_optimised(parser, lex->tok_line, elem->value);
        } else {
            pn = ko_parse_node_new_leaf(KO_PARSE_NODE_ID, (ko_int_t)id);
        }
    } else if (lex->tok_kind == KO_TOKEN_INTEGER) {
        ko_obj_t o = ko_parse_num_integer(lex->vstr.buf, lex->vstr.len, 0, lex);
        pn = make_node_const_object_optimised(parser, lex->tok_line, o);
    } else if (lex->tok_kind == KO_TOKEN_FLOAT_OR_IMAG) {
        ko_obj_t o = ko_parse_num_decimal(lex->vstr.buf, lex->vstr.len, true, false, lex);
        pn = make_node_const_object(parser, lex->tok_line, o);
    } else if (lex->tok_kind == KO_TOKEN_STRING) {
        // Long strings (doc strings, mostly) stay out of the qstr pool.
        qstr qst;
        if (lex->vstr.len <= PARSE_STRING_INTERN_MAX) {
            qst = qstr_from_strn(lex->vstr.buf, lex->vstr.len);
        } else {
            qst = qstr_find_strn(lex->vstr.buf, lex->vstr.len);
        }
        if (qst != KO_QSTRnull) {
            pn = ko_parse_node_new_leaf(KO_PARSE_NODE_STRING, (ko_int_t)qst);
        } else {
            ko_obj_t o = ko_obj_new_str(lex->vstr.buf, lex->vstr.len);
            pn = make_node_const_object(parser, lex->tok_line, o);
        }
    } else if (lex->tok_kind == KO_TOKEN_BYTES) {
        ko_obj_t o = ko_obj_new_bytes((const uint8_t *)lex->vstr.buf, lex->vstr.len);
        pn = make_node_const_object(parser, lex->tok_line, o);
    } else {
        pn = ko_parse_node_new_leaf(KO_PARSE_NODE_TOKEN, lex->tok_kind);
    }
    push_result_node(parser, pn);
}

// ---------------------------------------------------------------------------
// Constant folding.

// The module attributes that fold to their values at parse time (name.attr).
extern const ko_obj_module_t ko_module_errno __attribute__((weak));

struct const_module_t {
    uint16_t name;
    const ko_obj_module_t *module;
};

static const const_module_t const_module_table[] = {
    {KO_QSTR_errno, &ko_module_errno},
};

// An operation that raises is left for run time, where it raises again; running out of
// memory is not the operation's error and is passed on (otherwise a folding abandoned for
// lack of memory could turn const(2 ** 40) into a false "not a constant").
static void rethrow_if_memory_error(nlr_buf_t *nlr) {
    if (ko_obj_exception_match((ko_obj_t)nlr->ret_val, &ko_type_MemoryError)) {
        nlr_jump(nlr->ret_val);
    }
}

// lhs op rhs, or false if it raises or gives a complex number.
static bool binary_op_maybe(ko_binary_op_t op, ko_obj_t lhs, ko_obj_t rhs, ko_obj_t *res) {
    nlr_buf_t nlr;
    if (nlr_push(&nlr) == 0) {
        ko_obj_t tmp = ko_binary_op(op, lhs, rhs);
        nlr_pop();
        if (ko_obj_is_type(tmp, &ko_type_complex)) {
            return false;
        }
        *res = tmp;
        return true;
    }
    rethrow_if_memory_error(&nlr);
    return false;
}

static bool unary_op_maybe(ko_unary_op_t op, ko_obj_t arg, ko_obj_t *res) {
    nlr_buf_t nlr;
    if (nlr_push(&nlr) == 0) {
        *res = ko_unary_op(op, arg);
        nlr_pop();
        return true;
    }
    rethrow_if_memory_error(&nlr);
    return false;
}

// or_test, and_test and not_test_2 with constant operands. Drops the operands that cannot
// change the result; returns true when a single node remains (and is on the result stack).
static bool fold_logical_constants(parser_t *parser, size_t rule_id, size_t *num_args) {
    if (rule_id == KO_RULE_or_test || rule_id == KO_RULE_and_test) {
        // or: a constant false operand is skipped, a constant true one ends the expression;
        // and: the same with true and false exchanged. The last operand always stays.
        bool is_or = rule_id == KO_RULE_or_test;
        size_t n = *num_args;
        size_t base = parser->result_stack_top - n;
        size_t kept = 0;
        for (size_t i = 0; i < n; ++i) {
            ko_parse_node_t pn = parser->result_stack[base + i];
            if (i == n - 1) {
                parser->result_stack[base + kept++] = pn;
                break;
            }
            if (is_or ? ko_parse_node_is_const_true(pn) : ko_parse_node_is_const_false(pn)) {
                parser->result_stack[base + kept++] = pn;
                break;
            }
            if (!(is_or ? ko_parse_node_is_const_false(pn) : ko_parse_node_is_const_true(pn))) {
                parser->result_stack[base + kept++] = pn;
            }
        }
        parser->result_stack_top = base + kept;
        *num_args = kept;
        return kept == 1;
    } else if (rule_id == KO_RULE_not_test_2) {
        ko_parse_node_t pn = peek_result(parser, 0);
        if (ko_parse_node_is_const_false(pn)) {
            pn = ko_parse_node_new_leaf(KO_PARSE_NODE_TOKEN, KO_TOKEN_KW_TRUE);
        } else if (ko_parse_node_is_const_true(pn)) {
            pn = ko_parse_node_new_leaf(KO_PARSE_NODE_TOKEN, KO_TOKEN_KW_FALSE);
        } else {
            return false;
        }
        pop_result(parser);
        push_result_node(parser, pn);
        return true;
    }
    return false;
}

// Arithmetic on numeric constants (whole expressions only, never a part of one) and
// name.attr of the constant modules. On success the operands are replaced by the value.
static bool fold_constants(parser_t *parser, size_t src_line, size_t rule_id, size_t num_args) {
    ko_obj_t arg0;
    if (rule_id == KO_RULE_expr || rule_id == KO_RULE_xor_expr || rule_id == KO_RULE_and_expr ||
        rule_id == KO_RULE_power) {
        // | ^ & ** : operands only
        if (!ko_parse_node_get_number_maybe(peek_result(parser, num_args - 1), &arg0)) {
            return false;
        }
        ko_binary_op_t op = rule_id == KO_RULE_expr       ? KO_BINARY_OP_OR
                            : rule_id == KO_RULE_xor_expr ? KO_BINARY_OP_XOR
                            : rule_id == KO_RULE_and_expr ? KO_BINARY_OP_AND
                                                          : KO_BINARY_OP_POWER;
        for (size_t i = num_args - 1; i-- > 0;) {
            ko_obj_t arg1;
            if (!ko_parse_node_get_number_maybe(peek_result(parser, i), &arg1) ||
                !binary_op_maybe(op, arg0, arg1, &arg0)) {
                return false;
            }
        }
    } else if (rule_id == KO_RULE_shift_expr || rule_id == KO_RULE_arith_expr || rule_id == KO_RULE_term) {
        // << >> + - * @ / % // : operands alternate with operator tokens
        if (!ko_parse_node_get_number_maybe(peek_result(parser, num_args - 1), &arg0)) {
            return false;
        }
        for (size_t i = num_args - 1; i >= 2; i -= 2) {
            ko_obj_t arg1;
            if (!ko_parse_node_get_number_maybe(peek_result(parser, i - 2), &arg1)) {
                return false;
            }
            ko_parse_node_t tok = peek_result(parser, i - 1);
            ko_binary_op_t op =
                (ko_binary_op_t)(KO_BINARY_OP_LSHIFT + (KO_PARSE_NODE_LEAF_ARG(tok) - KO_TOKEN_OP_DBL_LESS));
            if (!binary_op_maybe(op, arg0, arg1, &arg0)) {
                return false;
            }
        }
    } else if (rule_id == KO_RULE_factor_2) {
        // unary + - ~ ; ~ only on integers
        if (!ko_parse_node_get_number_maybe(peek_result(parser, 0), &arg0)) {
            return false;
        }
        size_t tok = KO_PARSE_NODE_LEAF_ARG(peek_result(parser, 1));
        ko_unary_op_t op;
        if (tok == KO_TOKEN_OP_TILDE) {
            if (!ko_obj_is_int(arg0)) {
                return false;
            }
            op = KO_UNARY_OP_INVERT;
        } else {
            op = (ko_unary_op_t)(KO_UNARY_OP_POSITIVE + (tok - KO_TOKEN_OP_PLUS));
        }
        if (!unary_op_maybe(op, arg0, &arg0)) {
            return false;
        }
    } else if (rule_id == KO_RULE_atom_expr_normal) {
        // name.attr where name is a constant module and attr a number
        ko_parse_node_t pn0 = peek_result(parser, 1);
        ko_parse_node_t pn1 = peek_result(parser, 0);
        if (!(KO_PARSE_NODE_IS_ID(pn0) && KO_PARSE_NODE_IS_STRUCT_KIND(pn1, KO_RULE_trailer_period))) {
            return false;
        }
        qstr q_base = KO_PARSE_NODE_LEAF_ARG(pn0);
        qstr q_attr = KO_PARSE_NODE_LEAF_ARG(((ko_parse_node_struct_t *)pn1)->nodes[0]);
        const ko_obj_module_t *module = nullptr;
        for (size_t i = 0; i < KO_ARRAY_SIZE(const_module_table); ++i) {
            if (const_module_table[i].name == q_base) {
                module = const_module_table[i].module;
                break;
            }
        }
        if (module == nullptr) {
            return false;
        }
        ko_obj_t dest[2];
        ko_load_method_maybe(KO_OBJ_FROM_PTR((void *)module), q_attr, dest);
        if (dest[0] == KO_OBJ_NULL || dest[1] != KO_OBJ_NULL || !(ko_obj_is_int(dest[0]) || ko_obj_is_float(dest[0]))) {
            return false;
        }
        arg0 = dest[0];
    } else {
        return false;
    }

    // The value replaces the operands; a const_object node in the current chunk gives its
    // space back first.
    for (size_t i = 0; i < num_args; ++i) {
        parser_free_node(parser, pop_result(parser));
    }
    push_result_node(parser, make_node_const_object_optimised(parser, src_line, arg0));
    return true;
}

// When every one of the top num_args results is constant, replaces them by one constant
// tuple; returns whether it did.
static bool build_tuple_from_stack(parser_t *parser, size_t src_line, size_t num_args) {
    for (size_t i = 0; i < num_args; ++i) {
        if (!ko_parse_node_is_const(peek_result(parser, i))) {
            return false;
        }
    }
    ko_obj_tuple_t *tuple = (ko_obj_tuple_t *)KO_OBJ_TO_PTR(ko_obj_new_tuple(num_args, nullptr));
    for (size_t i = num_args; i > 0;) {
        ko_parse_node_t pn = pop_result(parser);
        tuple->items[--i] = ko_parse_node_convert_to_obj(pn);
        parser_free_node(parser, pn);
    }
    push_result_node(parser, make_node_const_object(parser, src_line, KO_OBJ_FROM_PTR(tuple)));
    return true;
}

// name = const(value): records the constant and replaces the call by its value; a private
// name (leading underscore) loses the assignment too. Returns true when the statement has
// become a pass_stmt. Raises SyntaxError if the value is not constant.
static bool fold_const_declaration(parser_t *parser) {
    ko_parse_node_t pn1 = peek_result(parser, 0);
    if (KO_PARSE_NODE_IS_NULL(pn1) || KO_PARSE_NODE_IS_STRUCT_KIND(pn1, KO_RULE_expr_stmt_augassign) ||
        KO_PARSE_NODE_IS_STRUCT_KIND(pn1, KO_RULE_expr_stmt_assign_list)) {
        return false;
    }
    ko_parse_node_t pn0 = peek_result(parser, 1);
    if (!KO_PARSE_NODE_IS_ID(pn0) || !KO_PARSE_NODE_IS_STRUCT_KIND(pn1, KO_RULE_atom_expr_normal)) {
        return false;
    }
    ko_parse_node_struct_t *call = (ko_parse_node_struct_t *)pn1;
    if (!(KO_PARSE_NODE_IS_ID(call->nodes[0]) && KO_PARSE_NODE_LEAF_ARG(call->nodes[0]) == KO_QSTR_const &&
          KO_PARSE_NODE_IS_STRUCT_KIND(call->nodes[1], KO_RULE_trailer_paren))) {
        return false;
    }
    ko_parse_node_t pn_value = ((ko_parse_node_struct_t *)call->nodes[1])->nodes[0];
    if (!ko_parse_node_is_const(pn_value)) {
        ko_obj_t exc = ko_obj_new_exception_msg(&ko_type_SyntaxError, KO_ERROR_TEXT("not a constant"));
        ko_obj_exception_add_traceback(exc, parser->lexer->source_name, call->source_line, KO_QSTRnull);
        nlr_raise(exc);
    }
    ko_obj_t value = ko_parse_node_convert_to_obj(pn_value);

    qstr id = KO_PARSE_NODE_LEAF_ARG(pn0);
    ko_map_lookup(&parser->consts, KO_OBJ_NEW_QSTR(id), KO_MAP_LOOKUP_ADD_IF_NOT_FOUND)->value = value;

    // const(value) becomes value
    pop_result(parser);
    push_result_node(parser, pn_value);

    if (qstr_str(id)[0] == '_') {
        pop_result(parser);
        pop_result(parser);
        return true;
    }
    return false;
}

// ---------------------------------------------------------------------------
// Building a rule's node from the top num_args results.

static void push_result_rule(parser_t *parser, size_t src_line, size_t rule_id, size_t num_args) {
    if (rule_id == KO_RULE_atom_paren) {
        // (expr) is just expr; () and (a, b, ...) keep their node. The only child is then
        // null or a testlist_comp.
        ko_parse_node_t pn = peek_result(parser, 0);
        if (!KO_PARSE_NODE_IS_NULL(pn) && !KO_PARSE_NODE_IS_STRUCT_KIND(pn, KO_RULE_testlist_comp)) {
            return;
        }
    } else if (rule_id == KO_RULE_testlist_comp) {
        // The sole child of atom_paren or atom_bracket for (...) and [...].
        KO_ASSERT(num_args == 2);
        ko_parse_node_t pn = peek_result(parser, 0);
        if (KO_PARSE_NODE_IS_STRUCT_KIND(pn, KO_RULE_testlist_comp_3b)) {
            // one item with a trailing comma
            pop_result(parser);
            parser_free_node(parser, pn);
            --num_args;
        } else if (KO_PARSE_NODE_IS_STRUCT_KIND(pn, KO_RULE_testlist_comp_3c)) {
            // many items: the testlist_comp_3c node already holds them all, and its second
            // copy is the first child here
            pop_result(parser);
            KO_ASSERT(pn == peek_result(parser, 0));
            ko_parse_node_struct_t *pns = (ko_parse_node_struct_t *)pn;
            pns->kind_num_nodes = KO_RULE_testlist_comp | (KO_PARSE_NODE_STRUCT_NUM_NODES(pns) << 8);
            return;
        }
        // otherwise a generator (comp_for) or two items
    } else if (rule_id == KO_RULE_testlist_comp_3c) {
        // takes over the first item of the enclosing testlist_comp
        ++num_args;
        if (peek_rule(parser, 0) == KO_RULE_testlist_comp_3b && peek_rule(parser, 1) == KO_RULE_testlist_comp &&
            peek_rule(parser, 2) == KO_RULE_atom_paren && build_tuple_from_stack(parser, src_line, num_args)) {
            // a parenthesised display of constants: the tuple stands for the whole of it
            parser->rule_stack_top -= 2;
            return;
        }
    } else if (rule_id == KO_RULE_expr_stmt) {
        if (fold_const_declaration(parser)) {
            push_result_rule(parser, src_line, KO_RULE_pass_stmt, 0);
            return;
        }
    }

    if (fold_logical_constants(parser, rule_id, &num_args)) {
        return;
    }
    if (fold_constants(parser, src_line, rule_id, num_args)) {
        return;
    }
    if (rule_id == KO_RULE_testlist_star_expr || rule_id == KO_RULE_testlist || rule_id == KO_RULE_subscriptlist ||
        (rule_id == KO_RULE_testlist_comp && peek_rule(parser, 0) == KO_RULE_atom_paren)) {
        if (build_tuple_from_stack(parser, src_line, num_args)) {
            return;
        }
    }

    ko_parse_node_struct_t *pn = (ko_parse_node_struct_t *)parser_alloc(
        parser, sizeof(ko_parse_node_struct_t) + sizeof(ko_parse_node_t) * num_args);
    pn->source_line = src_line;
    pn->kind_num_nodes = (rule_id & 0xff) | (num_args << 8);
    for (size_t i = num_args; i > 0; --i) {
        pn->nodes[i - 1] = pop_result(parser);
    }
    if (rule_id == KO_RULE_testlist_comp_3c) {
        // a second copy fills the place of the item it took over
        push_result_node(parser, (ko_parse_node_t)pn);
    }
    push_result_node(parser, (ko_parse_node_t)pn);
}

// ---------------------------------------------------------------------------
// The parser.

// Allocates a stack of `want` entries of `size` bytes, halving the request on failure
// while it stays above 1; *got is 0 when nothing could be had.
static void *alloc_stack(size_t want, size_t size, size_t *got) {
    for (; want > 1; want /= 2) {
        void *p = m_malloc_maybe(want * size);
        if (p != nullptr) {
            *got = want;
            return p;
        }
    }
    *got = 0;
    return nullptr;
}

[[noreturn]] static void raise_syntax_error(ko_lexer_t *lex) {
    ko_obj_t exc;
    if (lex->tok_kind == KO_TOKEN_INDENT) {
        exc = ko_obj_new_exception_msg(&ko_type_IndentationError, KO_ERROR_TEXT("unexpected indent"));
    } else if (lex->tok_kind == KO_TOKEN_DEDENT_MISMATCH) {
        exc = ko_obj_new_exception_msg(&ko_type_IndentationError,
                                       KO_ERROR_TEXT("unindent doesn't match any outer indent level"));
    } else if (lex->tok_kind == KO_TOKEN_MALFORMED_FSTRING) {
        exc = ko_obj_new_exception_msg(&ko_type_SyntaxError, KO_ERROR_TEXT("malformed f-string"));
    } else {
        exc = ko_obj_new_exception_msg(&ko_type_SyntaxError, KO_ERROR_TEXT("invalid syntax"));
    }
    ko_obj_exception_add_traceback(exc, lex->source_name, lex->tok_line, KO_QSTRnull);
    nlr_raise(exc);
}

ko_parse_tree_t ko_parse(ko_lexer_t *lex, ko_parse_input_kind_t input_kind) {
    // The lexer is freed if an exception leaves this function.
    parse_cleanup_t cleanup;
    cleanup.lexer = lex;
    nlr_push_jump_callback(&cleanup.node, parse_cleanup);

    parser_t parser;
    memset(&parser, 0, sizeof(parser));
    parser.rule_stack = (rule_stack_t *)alloc_stack(RULE_STACK_INIT, sizeof(rule_stack_t), &parser.rule_stack_alloc);
    parser.result_stack =
        (ko_parse_node_t *)alloc_stack(RESULT_STACK_INIT, sizeof(ko_parse_node_t), &parser.result_stack_alloc);
    if (parser.rule_stack == nullptr || parser.result_stack == nullptr) {
        ko_raise_msg(&ko_type_MemoryError, KO_ERROR_TEXT("Unable to init parser"));
    }
    parser.lexer = lex;
    ko_map_init(&parser.consts, 0);

    size_t top_level_rule;
    switch (input_kind) {
        case KO_PARSE_SINGLE_INPUT:
            top_level_rule = KO_RULE_single_input;
            break;
        case KO_PARSE_EVAL_INPUT:
            top_level_rule = KO_RULE_eval_input;
            break;
        default:
            top_level_rule = KO_RULE_file_input;
            break;
    }
    push_rule(&parser, lex->tok_line, top_level_rule, 0);

    // backtrack: the rule just popped is resumed because the child it waited for failed.
    bool backtrack = false;
    while (parser.rule_stack_top > 0) {
        size_t i;
        size_t rule_src_line;
        size_t rule_id = pop_rule(&parser, &i, &rule_src_line);
        uint8_t rule_act = rule_act_table[rule_id];
        const uint16_t *rule_arg = get_rule_arg(rule_id);
        size_t n = rule_act & RULE_ACT_ARG_MASK;

        switch (rule_act & RULE_ACT_KIND_MASK) {
            case RULE_ACT_OR:
                if (i > 0 && !backtrack) {
                    // the alternative that was tried matched: so did this rule
                    goto next_rule;
                }
                backtrack = false;
                for (; i < n; ++i) {
                    uint16_t arg = rule_arg[i];
                    if ((arg & RULE_ARG_KIND_MASK) == RULE_ARG_TOK) {
                        if (lex->tok_kind == (arg & RULE_ARG_ARG_MASK)) {
                            push_result_token(&parser, rule_id);
                            ko_lexer_to_next(lex);
                            goto next_rule;
                        }
                    } else {
                        if (i + 1 < n) {
                            push_rule(&parser, rule_src_line, rule_id, i + 1);  // the alternatives left
                        }
                        push_rule_from_arg(&parser, arg);
                        goto next_rule;
                    }
                }
                backtrack = true;
                goto next_rule;

            case RULE_ACT_AND: {
                if (backtrack) {
                    KO_ASSERT(i > 0);
                    if ((rule_arg[i - 1] & RULE_ARG_KIND_MASK) == RULE_ARG_OPT_RULE) {
                        // an absent optional part
                        push_result_node(&parser, KO_PARSE_NODE_NULL);
                        backtrack = false;
                    } else if (i > 1) {
                        // tokens were consumed already
                        goto syntax_error;
                    } else {
                        // the first argument failed: so does this rule
                        goto next_rule;
                    }
                }

                for (; i < n; ++i) {
                    uint16_t arg = rule_arg[i];
                    if ((arg & RULE_ARG_KIND_MASK) == RULE_ARG_TOK) {
                        size_t tok_kind = arg & RULE_ARG_ARG_MASK;
                        if (lex->tok_kind != tok_kind) {
                            if (i > 0) {
                                goto syntax_error;
                            }
                            backtrack = true;
                            goto next_rule;
                        }
                        if (tok_kind == KO_TOKEN_NAME) {
                            push_result_token(&parser, rule_id);
                        }
                        ko_lexer_to_next(lex);
                    } else {
                        push_rule(&parser, rule_src_line, rule_id, i + 1);  // come back for the rest
                        push_rule_from_arg(&parser, arg);
                        goto next_rule;
                    }
                }

                // All arguments matched: build the result.

                // In files and eval input a lone constant statement (a doc string, say) has
                // no effect and becomes pass; at the prompt its value is echoed.
                if (input_kind != KO_PARSE_SINGLE_INPUT && rule_id == KO_RULE_expr_stmt &&
                    KO_PARSE_NODE_IS_NULL(peek_result(&parser, 0))) {
                    ko_parse_node_t p = peek_result(&parser, 1);
                    if ((KO_PARSE_NODE_IS_LEAF(p) && !KO_PARSE_NODE_IS_ID(p)) ||
                        KO_PARSE_NODE_IS_STRUCT_KIND(p, KO_RULE_const_object)) {
                        pop_result(&parser);
                        pop_result(&parser);
                        parser_free_node(&parser, p);
                        push_result_rule(&parser, rule_src_line, KO_RULE_pass_stmt, 0);
                        goto next_rule;
                    }
                }

                // This rule's results: one per rule argument and per NAME token, the last
                // argument's on top.
                size_t num_args = 0;
                size_t num_not_nil = 0;
                for (size_t x = n; x-- > 0;) {
                    uint16_t arg = rule_arg[x];
                    if ((arg & RULE_ARG_KIND_MASK) == RULE_ARG_TOK) {
                        if ((arg & RULE_ARG_ARG_MASK) != KO_TOKEN_NAME) {
                            continue;
                        }
                    }
                    if (!KO_PARSE_NODE_IS_NULL(peek_result(&parser, num_args))) {
                        ++num_not_nil;
                    }
                    ++num_args;
                }

                if (num_not_nil == 1 && (rule_act & RULE_ACT_ALLOW_IDENT)) {
                    // a wrapper around one node: the node stands for it
                    ko_parse_node_t pn = KO_PARSE_NODE_NULL;
                    for (size_t x = 0; x < num_args; ++x) {
                        ko_parse_node_t pn2 = pop_result(&parser);
                        if (!KO_PARSE_NODE_IS_NULL(pn2)) {
                            pn = pn2;
                        }
                    }
                    push_result_node(&parser, pn);
                } else {
                    if (rule_act & RULE_ACT_ADD_BLANK) {
                        // a slot for the compiler's scope
                        push_result_node(&parser, KO_PARSE_NODE_NULL);
                        ++num_args;
                    }
                    push_result_rule(&parser, rule_src_line, rule_id, num_args);
                }
                goto next_rule;
            }

            default: {
                KO_ASSERT((rule_act & RULE_ACT_KIND_MASK) == RULE_ACT_LIST);
                // n is RULE_LIST_SEPARATED: item (sep item)*
                //      RULE_LIST_ONE_OR_MORE: item item*
                //      RULE_LIST_WITH_END: item (sep item)* [sep]
                // i counts the items and separators matched so far.
                bool separated = (n & 1) != 0;
                bool had_trailing_sep = false;
                if (!backtrack) {
                    for (;;) {
                        uint16_t arg = rule_arg[separated ? (i & 1) : 0];
                        if ((arg & RULE_ARG_KIND_MASK) == RULE_ARG_TOK) {
                            if (lex->tok_kind == (arg & RULE_ARG_ARG_MASK)) {
                                if (!(separated && (i & 1))) {
                                    push_result_token(&parser, rule_id);
                                }
                                ko_lexer_to_next(lex);
                                ++i;
                            } else {
                                // the walk ends here, as if a child rule had failed
                                ++i;
                                backtrack = true;
                                break;
                            }
                        } else {
                            push_rule(&parser, rule_src_line, rule_id, i + 1);  // come back for more
                            push_rule_from_arg(&parser, arg);
                            goto next_rule;
                        }
                    }
                }

                // Argument i - 1 failed.
                if (i == 1) {
                    // nothing matched: the list fails
                    goto next_rule;
                }
                if (separated && (i & 1) == 1) {
                    // the item after a separator failed
                    if (n == RULE_LIST_WITH_END) {
                        had_trailing_sep = true;
                    } else {
                        goto syntax_error;
                    }
                }
                backtrack = false;

                // Elements: the m = i - 1 matches, without token separators.
                size_t num_elems = i - 1;
                if (separated && (rule_arg[1] & RULE_ARG_KIND_MASK) == RULE_ARG_TOK) {
                    num_elems = (num_elems + 1) / 2;
                }
                if (num_elems > 1 || had_trailing_sep) {
                    push_result_rule(&parser, rule_src_line, rule_id, num_elems);
                }
                // else the single item stands alone
                goto next_rule;
            }
        }
    next_rule:;
    }

    if (backtrack || lex->tok_kind != KO_TOKEN_END || parser.result_stack_top != 1) {
        goto syntax_error;
    }

    parser.tree.root = parser.result_stack[0];

    // Close the current chunk: shrink it to what it uses and put it on the chain.
    if (parser.cur_chunk != nullptr) {
        ko_parse_chunk_t *chunk = parser.cur_chunk;
        (void)m_renew_maybe(uint8_t, chunk, sizeof(ko_parse_chunk_t) + chunk->union_.used, false);
        chunk->alloc = chunk->union_.used;
        chunk->union_.next = parser.tree.chunk;
        parser.tree.chunk = chunk;
        parser.cur_chunk = nullptr;
    }

    ko_map_deinit(&parser.consts);
    m_free(parser.rule_stack);
    m_free(parser.result_stack);

    // frees the lexer
    nlr_pop_jump_callback(true);

    return parser.tree;

syntax_error:
    raise_syntax_error(lex);
}

void ko_parse_tree_clear(ko_parse_tree_t *tree) {
    ko_parse_chunk_t *chunk = tree->chunk;
    while (chunk != nullptr) {
        ko_parse_chunk_t *next = chunk->union_.next;
        m_free(chunk);
        chunk = next;
    }
    tree->chunk = nullptr;
    tree->root = KO_PARSE_NODE_NULL;
}
