// The bytecode emitter: the object the compiler drives, pass by pass, to measure and write
// the code block of each scope (py/bc.h describes the block).
//
// Passes over one scope run in the order scope, stack size, code size, emit, emit, ...:
// - scope pass: nothing is written or counted (only SCOPE_FLAG_GENERATOR is recorded by yield);
// - stack-size pass: the maximum value-stack depth and the label offsets with every jump in its
//   long form;
// - code-size pass: the sizes of the code info and the instructions, with each jump in the
//   short form when it fits in the previous pass's layout; the block is allocated;
// - emit pass: the bytes are written; if any size differs from the previous pass the pass is
//   run again. Instruction sizes never grow from one pass to the next, so this ends.
// Label offsets are per scope; a label's offset never increases from one pass to the next.
#pragma once

#include <cstddef>
#include <cstdint>

#include "py/map.h"
#include "py/obj.h"
#include "py/scope.h"

enum pass_kind_t : uint8_t {
    KO_PASS_SCOPE = 1,
    KO_PASS_STACK_SIZE = 2,
    KO_PASS_CODE_SIZE = 3,
    KO_PASS_EMIT = 4,
};

// Tables shared by the compiler and the emitter for one module.
struct ko_emit_common_t {
    uint8_t pass;
    uint16_t ct_cur_child;        // children met so far in the current scope and pass
    ko_raw_code_t **children;     // the current scope's child table (from the code-size pass)
    size_t children_alloc;
    // The qstr map: the module's qstr table in index order, and an open-addressing hash over
    // it (slot value index + 1, 0 empty; at most half full) from qstr to index.
    qstr_short_t *qstr_list;
    size_t qstr_len;
    size_t qstr_alloc;
    uint16_t *qstr_slots;
    size_t qstr_slots_alloc;  // a power of two, or 0
    ko_obj_t *const_obj_list;     // the module's constant objects, each once
    size_t const_obj_len;
    size_t const_obj_alloc;
};

// Operations on names (the argument of ko_emit_common_id_op).
enum ko_emit_id_op_t : uint8_t {
    KO_EMIT_ID_LOAD = 0,
    KO_EMIT_ID_STORE = 1,
    KO_EMIT_ID_DELETE = 2,
};

// Kinds of the kind arguments below.
#define KO_EMIT_LOCAL_FAST (0)
#define KO_EMIT_LOCAL_DEREF (1)
#define KO_EMIT_GLOBAL_NAME (0)
#define KO_EMIT_GLOBAL_GLOBAL (1)
#define KO_EMIT_ATTR_LOAD (0)
#define KO_EMIT_ATTR_STORE (1)
#define KO_EMIT_ATTR_DELETE (2)
#define KO_EMIT_SUBSCR_LOAD (0)
#define KO_EMIT_SUBSCR_STORE (1)
#define KO_EMIT_SUBSCR_DELETE (2)
#define KO_EMIT_IMPORT_NAME (0)
#define KO_EMIT_IMPORT_FROM (1)
#define KO_EMIT_IMPORT_STAR (2)
#define KO_EMIT_SETUP_BLOCK_WITH (0)
#define KO_EMIT_SETUP_BLOCK_EXCEPT (1)
#define KO_EMIT_SETUP_BLOCK_FINALLY (2)
#define KO_EMIT_BUILD_TUPLE (0)
#define KO_EMIT_BUILD_LIST (1)
#define KO_EMIT_BUILD_MAP (2)
#define KO_EMIT_BUILD_SET (3)
#define KO_EMIT_BUILD_SLICE (4)
#define KO_EMIT_YIELD_VALUE (0)
#define KO_EMIT_YIELD_FROM (1)

// Bit 15 of a break label: the loop is a for loop whose 4 iterator slots are on the stack.
#define KO_EMIT_BREAK_FROM_FOR (0x8000)

struct emit_t;

// ---------------------------------------------------------------------------
// Shared tables.

// Sets up empty tables.
void ko_emit_common_init(ko_emit_common_t *common);
// Releases the tables (the compiler copies them into the module context first).
void ko_emit_common_deinit(ko_emit_common_t *common);
// The index of `qst` in the module's qstr table, adding it if new. Allocates.
size_t ko_emit_common_use_qstr(ko_emit_common_t *common, qstr qst);
// The index of `obj` in the module's object table; identical constants (same type and value,
// 0.0 and -0.0 kept apart, tuples element by element) share one entry. Allocates.
size_t ko_emit_common_use_const_obj(ko_emit_common_t *common, ko_obj_t obj);
// The entry of a name that is stored or deleted in `scope` (scope pass): a new or implicitly
// global name becomes local in a function-like scope and assigned-global in a module or class
// body. Allocates.
id_info_t *ko_emit_common_get_id_for_modification(scope_t *scope, qstr qst);
// Emits a load, store or delete of `qst` by its kind in `scope` (after the scope pass).
void ko_emit_common_id_op(emit_t *emit, ko_emit_id_op_t op, scope_t *scope, qstr qst);

// ---------------------------------------------------------------------------
// Lifecycle and passes.

// A new emitter over the module's shared tables. Allocates.
emit_t *emit_bc_new(ko_emit_common_t *common);
// Makes room for `max_num_labels` labels in every scope. Allocates.
void emit_bc_set_max_num_labels(emit_t *emit, size_t max_num_labels);
// Releases the emitter and its label and jump tables.
void emit_bc_free(emit_t *emit);

// Starts a pass of `pass` over `scope`: resets the counts and positions and writes the
// preludes and the code info's names. Allocates (qstr-table entries).
void ko_emit_bc_start_pass(emit_t *emit, pass_kind_t pass, scope_t *scope);
// Ends the pass. Returns false when the emit pass must run again (a size changed). Raises
// RuntimeError "bytecode overflow" when a jump does not fit 15 bits, RuntimeError "internal
// compiler error" when the stack accounting did not return to 0, and SyntaxError "too many
// local variables" when the frame would exceed the format. On success of the emit pass the
// block is handed to the scope's raw code.
bool ko_emit_bc_end_pass(emit_t *emit);
// Changes the accounted stack depth by delta without writing anything (for stack effects the
// instructions' own accounting does not know, such as a handler's exception).
void ko_emit_bc_adjust_stack_size(emit_t *emit, int delta);
// Records that the instructions from here on belong to `line` (lines only move forward).
void ko_emit_bc_set_source_line(emit_t *emit, size_t line);
// Places `label` at the current position; code after a jump is reachable again from here.
void ko_emit_bc_label_assign(emit_t *emit, size_t label);

// ---------------------------------------------------------------------------
// Instructions. Each writes the instruction its name says (see py/bc.h for the opcodes and
// their stack effects), accounts its effect on the stack depth and may allocate qstr- or
// object-table entries. The `kind` arguments take the KO_EMIT_* values above.

// Constants: None, True, False or Ellipsis by token; a small int in the shortest form; an
// interned string; any other constant object through the object table; NULL.
void ko_emit_bc_load_const_tok(emit_t *emit, size_t tok);
void ko_emit_bc_load_const_small_int(emit_t *emit, ko_int_t arg);
void ko_emit_bc_load_const_str(emit_t *emit, qstr qst);
void ko_emit_bc_load_const_obj(emit_t *emit, ko_obj_t obj);
void ko_emit_bc_load_null(emit_t *emit);
// Names: a local slot (fast or cell), a global or name lookup, a method pair (the object's
// method and self, or super()'s), the class builder; stores and deletes of the same; an
// attribute load, store or delete (a delete stores NULL); a subscript load, store or delete;
// an import of a name, of a name from a module, or of everything.
void ko_emit_bc_load_local(emit_t *emit, qstr qst, size_t local_num, int kind);
void ko_emit_bc_load_global(emit_t *emit, qstr qst, int kind);
void ko_emit_bc_load_method(emit_t *emit, qstr qst, bool is_super);
void ko_emit_bc_load_build_class(emit_t *emit);
void ko_emit_bc_store_local(emit_t *emit, qstr qst, size_t local_num, int kind);
void ko_emit_bc_store_global(emit_t *emit, qstr qst, int kind);
void ko_emit_bc_delete_local(emit_t *emit, qstr qst, size_t local_num, int kind);
void ko_emit_bc_delete_global(emit_t *emit, qstr qst, int kind);
void ko_emit_bc_attr(emit_t *emit, qstr qst, int kind);
void ko_emit_bc_subscr(emit_t *emit, int kind);
void ko_emit_bc_import(emit_t *emit, qstr qst, int kind);

// The stack: copy the top word or the top two, drop the top, rotate the top two or three.
void ko_emit_bc_dup_top(emit_t *emit);
void ko_emit_bc_dup_top_two(emit_t *emit);
void ko_emit_bc_pop_top(emit_t *emit);
void ko_emit_bc_rot_two(emit_t *emit);
void ko_emit_bc_rot_three(emit_t *emit);

// Jumps to labels: plain (what follows is unreachable until the next label), popping the
// condition, or keeping it when the jump is taken.
void ko_emit_bc_jump(emit_t *emit, size_t label);
void ko_emit_bc_pop_jump_if(emit_t *emit, bool cond, size_t label);
void ko_emit_bc_jump_if_or_pop(emit_t *emit, bool cond, size_t label);
// A jump out of `except_depth` handler blocks (running pending finally and with exits); the
// label may carry KO_EMIT_BREAK_FROM_FOR.
void ko_emit_bc_unwind_jump(emit_t *emit, size_t label, size_t except_depth);
// Opens a with, except or finally block whose handler is at `label`.
void ko_emit_bc_setup_block(emit_t *emit, size_t label, int kind);
// The end of a with block: None as the marker of a normal end, `label` (the handler), then
// the call of __exit__.
void ko_emit_bc_with_cleanup(emit_t *emit, size_t label);
// The start of async with's finally code (the marker test that tells an exception from a
// pending return or jump); see the compiler for the sequence around it.
void ko_emit_bc_async_with_setup_finally(emit_t *emit, size_t label_aexit_no_exc, size_t label_finally,
                                         size_t label_ret_unwind_jump);
// Closes the innermost block and acts on its marker.
void ko_emit_bc_end_finally(emit_t *emit);
// An iterator of the top object: on the heap, or (use_stack) in four stack words.
void ko_emit_bc_get_iter(emit_t *emit, bool use_stack);
// The next item of the iterator in the top four words, or a jump to `label` at the end.
void ko_emit_bc_for_iter(emit_t *emit, size_t label);
// Accounts the end of a for loop: the four iterator words are gone.
void ko_emit_bc_for_iter_end(emit_t *emit);
// Leaves the innermost except block and jumps to `label`.
void ko_emit_bc_pop_except_jump(emit_t *emit, size_t label);
// Account the words an except handler starts with and leaves (the code is the compiler's).
void ko_emit_bc_start_except_handler(emit_t *emit);
void ko_emit_bc_end_except_handler(emit_t *emit);

// Operators and builders: a unary or binary operator (not in and is not as the operator and
// a not); a tuple, list, dict, set or slice of n_args items; a store into a dict display; an
// append to a comprehension's collection `collection_stack_index` words down; unpacking into
// n_args items, or n_left, a list of the rest and n_right.
void ko_emit_bc_unary_op(emit_t *emit, ko_unary_op_t op);
void ko_emit_bc_binary_op(emit_t *emit, ko_binary_op_t op);
void ko_emit_bc_build(emit_t *emit, size_t n_args, int kind);
void ko_emit_bc_store_map(emit_t *emit);
void ko_emit_bc_store_comp(emit_t *emit, scope_kind_t kind, size_t collection_stack_index);
void ko_emit_bc_unpack_sequence(emit_t *emit, size_t n_args);
void ko_emit_bc_unpack_ex(emit_t *emit, size_t n_left, size_t n_right);

// Functions from the scope's raw code (entered in the child table): plain, or a closure over
// n_closed_over cells on the stack; with defaults when either count is not 0.
void ko_emit_bc_make_function(emit_t *emit, scope_t *scope, size_t n_pos_defaults, size_t n_kw_defaults);
void ko_emit_bc_make_closure(emit_t *emit, scope_t *scope, size_t n_closed_over, size_t n_pos_defaults,
                             size_t n_kw_defaults);
// Calls: the positional count and the keyword-pair count each fit 8 bits (the compiler
// checks). With `var_kw` the star mask is on top of the arguments.
void ko_emit_bc_call_function(emit_t *emit, size_t n_positional, size_t n_keyword, bool var_kw);
void ko_emit_bc_call_method(emit_t *emit, size_t n_positional, size_t n_keyword, bool var_kw);
// Return the top word; raise (re-raise with 0 arguments, the top with 1, the top two as
// exception and cause with 2); yield a value or delegate to an iterator (marks the scope a
// generator). What follows a return or raise is unreachable until the next label.
void ko_emit_bc_return_value(emit_t *emit);
void ko_emit_bc_raise_varargs(emit_t *emit, size_t n_args);
void ko_emit_bc_yield(emit_t *emit, int kind);
