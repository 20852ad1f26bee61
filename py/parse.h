// The parser and the parse tree.
//
// A parse node is one word:
//   0                   null node (an absent optional part)
//   ...xxx1             small integer: the word shifted right by one (as a small-int object)
//   ...0010             identifier: bits 4 and up are its qstr
//   ...0110             string: bits 4 and up are the qstr of its text (as a qstr object)
//   ...1010             token: bits 4 and up are the token kind (py/lexer.h)
//   ...00, non-zero     pointer to a struct node
// A struct node (ko_parse_node_struct_t) has a source line, the rule id in bits 0..7 of
// kind_num_nodes and the child count in bits 8 and up, then the children. A node of rule
// const_object has one child: the word of a constant object (long int, float, complex,
// str, bytes or tuple); the object stays alive because struct nodes live in chunks on the
// collected heap. Chunks are chained from ko_parse_tree_t::chunk and freed together by
// ko_parse_tree_clear.
//
// Rule ids (KO_RULE_<name>) come from py/grammar.h. Rules below KO_RULE_const_object have
// a compile function in the compiler.
#pragma once

#include <cstddef>
#include <cstdint>

#include "py/lexer.h"
#include "py/obj.h"
#include "py/runtime.h"  // ko_parse_input_kind_t

// ---------------------------------------------------------------------------
// Rule ids.

enum ko_rule_id_t {
#define DEF_RULE(rule, kind, ...) KO_RULE_##rule,
#include "py/grammar.h"
#undef DEF_RULE
    KO_RULE_NUM,
};
static_assert(KO_RULE_const_object == 58, "rule numbers are fixed");
static_assert(KO_RULE_NUM == 176, "rule numbers are fixed");

// ---------------------------------------------------------------------------
// Parse nodes.

typedef uintptr_t ko_parse_node_t;

struct ko_parse_node_struct_t {
    uint32_t source_line;
    uint32_t kind_num_nodes;  // rule id | (number of children << 8)
    ko_parse_node_t nodes[];
};

#define KO_PARSE_NODE_NULL (0)
#define KO_PARSE_NODE_SMALL_INT (0x1)
#define KO_PARSE_NODE_ID (0x02)
#define KO_PARSE_NODE_STRING (0x06)
#define KO_PARSE_NODE_TOKEN (0x0a)

#define KO_PARSE_NODE_IS_NULL(pn) ((pn) == KO_PARSE_NODE_NULL)
#define KO_PARSE_NODE_IS_LEAF(pn) (((pn) & 3) != 0)
#define KO_PARSE_NODE_IS_STRUCT(pn) ((pn) != KO_PARSE_NODE_NULL && ((pn) & 3) == 0)
#define KO_PARSE_NODE_IS_STRUCT_KIND(pn, k) \
    (KO_PARSE_NODE_IS_STRUCT(pn) && KO_PARSE_NODE_STRUCT_KIND((ko_parse_node_struct_t *)(pn)) == (k))

#define KO_PARSE_NODE_IS_SMALL_INT(pn) (((pn) & 0x1) == KO_PARSE_NODE_SMALL_INT)
#define KO_PARSE_NODE_IS_ID(pn) (((pn) & 0x0f) == KO_PARSE_NODE_ID)
#define KO_PARSE_NODE_IS_STRING(pn) (((pn) & 0x0f) == KO_PARSE_NODE_STRING)
#define KO_PARSE_NODE_IS_TOKEN(pn) (((pn) & 0x0f) == KO_PARSE_NODE_TOKEN)
#define KO_PARSE_NODE_IS_TOKEN_KIND(pn, k) ((pn) == (KO_PARSE_NODE_TOKEN | ((ko_parse_node_t)(k) << 4)))

// For a leaf that is not a small integer: its kind (KO_PARSE_NODE_ID, _STRING, _TOKEN)
// and its argument (a qstr or a token kind).
#define KO_PARSE_NODE_LEAF_KIND(pn) ((pn) & 0x0f)
#define KO_PARSE_NODE_LEAF_ARG(pn) (((uintptr_t)(pn)) >> 4)
#define KO_PARSE_NODE_LEAF_SMALL_INT(pn) (((intptr_t)(pn)) >> 1)

#define KO_PARSE_NODE_STRUCT_KIND(pns) ((pns)->kind_num_nodes & 0xff)
#define KO_PARSE_NODE_STRUCT_NUM_NODES(pns) ((pns)->kind_num_nodes >> 8)

// A leaf of kind KO_PARSE_NODE_ID, _STRING or _TOKEN with the given argument.
static inline ko_parse_node_t ko_parse_node_new_leaf(size_t kind, ko_int_t arg) {
    if (kind == KO_PARSE_NODE_SMALL_INT) {
        return (ko_parse_node_t)(kind | ((ko_uint_t)arg << 1));
    }
    return (ko_parse_node_t)(kind | ((ko_uint_t)arg << 4));
}

// True if the node is a small integer, or a const_object holding an int or a float;
// *o receives the value.
bool ko_parse_node_get_number_maybe(ko_parse_node_t pn, ko_obj_t *o);
// True for a small integer, a string leaf, the tokens None/False/True/..., a const_object
// node and an empty atom_paren (the empty tuple).
bool ko_parse_node_is_const(ko_parse_node_t pn);
// The node is constant (as above) and its truth value is false / true.
bool ko_parse_node_is_const_false(ko_parse_node_t pn);
bool ko_parse_node_is_const_true(ko_parse_node_t pn);
// The object of a constant node (see ko_parse_node_is_const). Does not allocate.
ko_obj_t ko_parse_node_convert_to_obj(ko_parse_node_t pn);
// If *pn is a struct node of rule pn_kind: sets *nodes to its children and returns their
// count. A null node gives 0; any other node is a list of one (*nodes points at *pn).
size_t ko_parse_node_extract_list(ko_parse_node_t *pn, size_t pn_kind, ko_parse_node_t **nodes);

// ---------------------------------------------------------------------------
// Parse trees.

// A block of struct nodes. While the chunk is being filled union_.used counts the bytes in
// use; once it is finished union_.next links the next finished chunk.
struct ko_parse_chunk_t {
    size_t alloc;
    union {
        size_t used;
        ko_parse_chunk_t *next;
    } union_;
    uint8_t data[];
};

struct ko_parse_tree_t {
    ko_parse_node_t root;
    ko_parse_chunk_t *chunk;
};

// Parses everything the lexer delivers as the given kind of input and returns the tree.
// Always frees the lexer. Raises SyntaxError or IndentationError (with a traceback entry
// of the source name and line) on bad input, MemoryError when out of memory.
ko_parse_tree_t ko_parse(ko_lexer_t *lex, ko_parse_input_kind_t input_kind);
// Frees every chunk of the tree; the root becomes invalid.
void ko_parse_tree_clear(ko_parse_tree_t *tree);

// The name of a rule ("file_input", ...), or "?" for an unknown id (py/parse_dump.cpp).
const char *ko_parse_rule_name(size_t rule_id);
// Prints a node and its children, one node per line, indented by two spaces a level:
// struct nodes as "rule_name(line) [n]" (n children), const_object nodes as
// "const_object(line) repr", leaves as "id(name)", "str("text")", "int(n)", "tok(KIND)" or
// "NULL" (py/parse_dump.cpp). Never recurses on the C stack; allocates its work stack.
void ko_parse_node_print(const struct ko_print_t *print, ko_parse_node_t pn);
// Developer dump: parses the lexer's input and prints the tree as above. Frees the lexer;
// raises like ko_parse.
void ko_parse_dump_tree(const struct ko_print_t *print, ko_lexer_t *lex, ko_parse_input_kind_t input_kind);
