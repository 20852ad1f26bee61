// Tuples: an immutable array of (2 + len) words in one heap block. Code that builds a tuple
// allocates it with NULL items and fills them before handing it out. Every empty tuple is
// the read-only ko_const_empty_tuple_obj.
#pragma once

#include "py/obj.h"

struct ko_obj_tuple_t {
    ko_obj_base_t base;
    size_t len;
    ko_obj_t items[];
};

// The slots of `tuple`, shared with the named-tuple and attribute-tuple types.
void ko_obj_tuple_print(const ko_print_t *print, ko_obj_t o_in, ko_print_kind_t kind);
ko_obj_t ko_obj_tuple_unary_op(ko_unary_op_t op, ko_obj_t self_in);
ko_obj_t ko_obj_tuple_binary_op(ko_binary_op_t op, ko_obj_t lhs, ko_obj_t rhs);
ko_obj_t ko_obj_tuple_subscr(ko_obj_t base, ko_obj_t index, ko_obj_t value);
ko_obj_t ko_obj_tuple_make_new(const ko_obj_type_t *type, size_t n_args, size_t n_kw, const ko_obj_t *args);

// Frees a tuple that its creator never handed out (zip's half-filled tuple). The empty tuple
// is left alone.
void ko_obj_tuple_del(ko_obj_t self_in);

KO_DECLARE_CONST_FUN_OBJ_2(ko_obj_tuple_count_obj);
KO_DECLARE_CONST_FUN_OBJ_VAR_BETWEEN(ko_obj_tuple_index_obj);
