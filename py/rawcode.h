// Raw codes: the compiled form of one scope (module, function, lambda, class body or
// comprehension), from which function objects are made.
//
// A raw code is made zeroed with kind KO_RAW_CODE_RESERVED when its scope is created, and
// filled once with a finished code block (py/bc.h) and the table of its children's raw codes
// (indexed by the child operands of MAKE_FUNCTION* and MAKE_CLOSURE*). The first two bytes
// are always 0: a code block never starts with two zero bytes (its size prelude is at least
// 2 because the code info always holds the name), so code that receives either a raw code or
// a code block can tell them apart with ko_proto_fun_is_raw_code.
#pragma once

#include <cstddef>
#include <cstdint>

#include "py/bc.h"
#include "py/obj.h"

enum ko_raw_code_kind_t : uint8_t {
    KO_RAW_CODE_RESERVED = 1,  // made, not yet filled
    KO_RAW_CODE_BYTECODE = 2,
};

struct ko_raw_code_t {
    uint8_t proto_fun_indicator[2];  // both 0
    uint8_t kind;                    // ko_raw_code_kind_t
    uint8_t is_generator : 1;
    uint8_t is_async : 1;
    const uint8_t *fun_data;         // the code block
    ko_raw_code_t **children;        // n_children child raw codes, or nullptr
    size_t fun_data_len;             // bytes in the code block
    size_t n_children;
};

// A compiled module: the tables its code refers to and its top-level raw code. n_qstr and
// n_obj are the lengths of context->constants' two tables.
struct ko_compiled_module_t {
    ko_module_context_t *context;
    ko_raw_code_t *rc;
    size_t n_qstr;
    size_t n_obj;
};

// True if `proto_fun` points at a raw code rather than directly at a code block.
static inline bool ko_proto_fun_is_raw_code(const void *proto_fun) {
    const uint8_t *p = (const uint8_t *)proto_fun;
    return p[0] == 0 && p[1] == 0;
}

// A new, zeroed raw code of kind reserved. Raises MemoryError.
ko_raw_code_t *ko_emit_glue_new_raw_code(void);

// Fills `rc` with a finished code block of `len` bytes and its table of `n_children`
// children (nullptr when there are none); is_generator and is_async come from
// SCOPE_FLAG_GENERATOR and SCOPE_FLAG_ASYNC of `scope_flags`.
void ko_emit_glue_assign_bytecode(ko_raw_code_t *rc, const uint8_t *code, size_t len, ko_raw_code_t **children,
                                  size_t n_children, uint16_t scope_flags);

// Function objects from raw codes (implemented with the function objects, py/objfun.cpp).
// `def_args` is nullptr or points at two words: the positional-defaults tuple (or null) and
// the keyword-defaults dict (or null). An async raw code gives a coroutine wrapper, a
// generator raw code a generator wrapper. Allocates.
ko_obj_t ko_make_function_from_proto_fun(const ko_raw_code_t *rc, const ko_module_context_t *context,
                                         const ko_obj_t *def_args);
// The same for a closure: bits 0..7 of n_closed_over count the cells in `args`; with bit 8
// set, `args` begins with the two default objects and the cells follow.
ko_obj_t ko_make_closure_from_proto_fun(const ko_raw_code_t *rc, const ko_module_context_t *context,
                                        ko_uint_t n_closed_over, const ko_obj_t *args);
