// Scopes: one record per module, class body, lambda, comprehension and function of a
// compilation, with its identifier table.
//
// Invariants:
// - id_info[0..id_info_len) holds each name of the scope at most once, in the order the
//   names were first met (parameters first, in declaration order).
// - After the scope pass every entry has a kind other than ID_INFO_KIND_UNDECIDED; after
//   slot assignment (scope_compute_slots) every LOCAL, CELL and FREE entry and every
//   parameter has a distinct local_num below num_locals: free variables take slots 0..n_free-1,
//   then the parameters (positional, keyword-only, *name, **name), then the other locals,
//   then the cells that are not parameters.
// - Free variables are counted in num_pos_args: they arrive as hidden leading positional
//   arguments (the closure passes its cells first).
#pragma once

#include <cstddef>
#include <cstdint>

#include "py/bc.h"
#include "py/parse.h"
#include "py/qstr.h"
#include "py/rawcode.h"

enum scope_kind_t : uint8_t {
    SCOPE_MODULE = 0,
    SCOPE_CLASS = 1,
    SCOPE_LAMBDA = 2,
    SCOPE_LIST_COMP = 3,
    SCOPE_DICT_COMP = 4,
    SCOPE_SET_COMP = 5,
    SCOPE_GEN_EXPR = 6,
    SCOPE_FUNCTION = 7,
};

#define SCOPE_IS_FUNC_LIKE(kind) ((kind) >= SCOPE_LAMBDA)
#define SCOPE_IS_COMP_LIKE(kind) ((kind) >= SCOPE_LIST_COMP && (kind) <= SCOPE_GEN_EXPR)

enum id_info_kind_t : uint8_t {
    ID_INFO_KIND_UNDECIDED = 0,
    ID_INFO_KIND_GLOBAL_IMPLICIT = 1,           // read here, never assigned or declared
    ID_INFO_KIND_GLOBAL_IMPLICIT_ASSIGNED = 2,  // assigned in a module or class body
    ID_INFO_KIND_GLOBAL_EXPLICIT = 3,           // declared global
    ID_INFO_KIND_LOCAL = 4,
    ID_INFO_KIND_CELL = 5,  // a local captured by an inner scope
    ID_INFO_KIND_FREE = 6,  // captured from an enclosing scope
};

#define ID_FLAG_IS_PARAM (0x01)
#define ID_FLAG_IS_STAR_PARAM (0x02)
#define ID_FLAG_IS_DBL_STAR_PARAM (0x04)

struct id_info_t {
    uint8_t kind;
    uint8_t flags;
    uint16_t local_num;
    qstr qst;
};
static_assert(sizeof(id_info_t) == 8, "identifier entries are two words");

struct scope_t {
    scope_kind_t kind;
    scope_t *parent;
    scope_t *next;
    ko_parse_node_t pn;
    ko_raw_code_t *raw_code;
    uint16_t simple_name;
    uint16_t scope_flags;
    uint16_t emit_options;
    uint16_t num_pos_args;
    uint16_t num_kwonly_args;
    uint16_t num_def_pos_args;
    uint16_t num_locals;
    uint16_t stack_size;
    uint16_t exc_stack_size;
    uint16_t id_info_alloc;
    uint16_t id_info_len;
    id_info_t *id_info;
    uint8_t unreachable;  // made inside code that is never emitted (if 0: ...): no code passes
};

// A new scope for the node `pn` (the root, a funcdef, classdef, lambdef or the node holding a
// comprehension) with an empty identifier table and a reserved raw code. The name is the
// function or class name, else taken from the kind. Allocates.
scope_t *scope_new(scope_kind_t kind, ko_parse_node_t pn, uint16_t emit_options);
void scope_free(scope_t *scope);

// The entry for `qst`, or nullptr.
id_info_t *scope_find(scope_t *scope, qstr qst);
// The entry for `qst`; a missing one is added with `kind`, no flags and slot 0. The table may
// move: earlier entry pointers of this scope become invalid. Allocates.
id_info_t *scope_find_or_add_id(scope_t *scope, qstr qst, id_info_kind_t kind);
// The entry for `qst` in the outermost (module) scope, or nullptr.
id_info_t *scope_find_global(scope_t *scope, qstr qst);
// For a name read in `scope` and not bound there: if an enclosing function-like scope (below
// the module) binds it, makes it free here and in every scope in between, and a cell where it
// is bound. Entries of other scopes may be added (their tables may move).
void scope_check_to_close_over(scope_t *scope, id_info_t *id);

// Assigns local slots after the scope pass (the order described above) and fixes the final
// kinds (implicit globals of function-like scopes become explicit). Returns false if a count
// exceeds what the bytecode format can hold (more than 0xfffe locals, or a cell slot above
// 255 in the one-byte cell list).
bool scope_compute_slots(scope_t *scope);
