// bool: the immediate words False (0x1E) and True (0x3E). Arithmetic on a bool is the same
// operation on the small int 0 or 1; bool derives from int so that isinstance(True, int).
#include "py/print.h"
#include "py/runtime.h"

static inline ko_obj_t bool_as_int(ko_obj_t o) {
    return KO_OBJ_NEW_SMALL_INT(o == ko_const_true ? 1 : 0);
}

static void bool_print(const ko_print_t *print, ko_obj_t self_in, ko_print_kind_t kind) {
    bool value = self_in == ko_const_true;
    if (kind == PRINT_JSON) {
        ko_print_str(print, value ? "true" : "false");
    } else {
        ko_print_str(print, value ? "True" : "False");
    }
}

static ko_obj_t bool_make_new(const ko_obj_type_t *type, size_t n_args, size_t n_kw, const ko_obj_t *args) {
    (void)type;
    ko_arg_check_num(n_args, n_kw, 0, 1, false);
    if (n_args == 0) {
        return ko_const_false;
    }
    return ko_obj_new_bool(ko_obj_is_true(args[0]));
}

static ko_obj_t bool_unary_op(ko_unary_op_t op, ko_obj_t self_in) {
    switch (op) {
        case KO_UNARY_OP_LEN:
        case KO_UNARY_OP_FLOAT_MAYBE:
        case KO_UNARY_OP_COMPLEX_MAYBE:
        case KO_UNARY_OP_SIZEOF:
            return KO_OBJ_NULL;  // a bool has no length; conversions are answered directly
        case KO_UNARY_OP_BOOL:
            return self_in;
        default:
            return ko_unary_op(op, bool_as_int(self_in));
    }
}

static ko_obj_t bool_binary_op(ko_binary_op_t op, ko_obj_t self_in, ko_obj_t other) {
    // &, | and ^ of two bools stay bools (in every form: plain, in-place, reflected).
    if (ko_obj_is_bool(other)) {
        bool a = self_in == ko_const_true, b = other == ko_const_true;
        switch (op) {
            case KO_BINARY_OP_OR:
            case KO_BINARY_OP_INPLACE_OR:
            case KO_BINARY_OP_REVERSE_OR:
                return ko_obj_new_bool(a | b);
            case KO_BINARY_OP_XOR:
            case KO_BINARY_OP_INPLACE_XOR:
            case KO_BINARY_OP_REVERSE_XOR:
                return ko_obj_new_bool(a ^ b);
            case KO_BINARY_OP_AND:
            case KO_BINARY_OP_INPLACE_AND:
            case KO_BINARY_OP_REVERSE_AND:
                return ko_obj_new_bool(a & b);
            default:
                break;
        }
    }
    // A reflected op means `other op self`: redo it as the plain op with the int value.
    if (ko_binary_op_is_reflected(op)) {
        return ko_binary_op(ko_binary_op_plain(op), other, bool_as_int(self_in));
    }
    return ko_binary_op(op, bool_as_int(self_in), other);
}

KO_DEFINE_CONST_OBJ_TYPE(ko_type_bool, KO_QSTR_bool, KO_TYPE_FLAG_EQ_ANY_TYPE | KO_TYPE_FLAG_PRINT_JSON, make_new,
                         bool_make_new, print, bool_print, unary_op, bool_unary_op, binary_op, bool_binary_op, parent,
                         &ko_type_int);
