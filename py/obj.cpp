// Generic operations of the value model: type inspection, truth, equality, length,
// subscripts and index normalisation, conversions to C numbers, buffer and protocol lookup,
// and the printing entry point.
//
// Invariants relied on here: a word is exactly one of small int, interned string, immediate
// (None/False/True), float or pointer to a record whose first word is its type (py/obj.h);
// every type's slots are read through its index bytes, never by position.
#include <cstring>

#include "py/exception.h"
#include "py/hal.h"
#include "py/objlist.h"
#include "py/objstr.h"
#include "py/objtuple.h"
#include "py/print.h"
#include "py/runtime.h"
#include "py/stackctrl.h"

// Bits 4..3 of an interned-string or immediate word: qstr words have bit 3 clear and bit 2 set,
// so indices 0 and 2 are str; immediates with even n are None, odd n bool.
const ko_obj_type_t *const ko_obj_immediate_types[4] = {&ko_type_str, &ko_type_NoneType, &ko_type_str, &ko_type_bool};

// The word must not be KO_OBJ_NULL or KO_OBJ_SENTINEL: both have the low bits of a pointer, so
// ko_obj_get_type would read a type header at address 0 or 4.
const char *ko_obj_get_type_str(ko_const_obj_t o) {
    return qstr_str(ko_obj_get_type(o)->name);
}

bool ko_obj_is_callable(ko_obj_t o) {
    const ko_obj_type_t *type = ko_obj_get_type(o);
    // The presence test has to come before the slot is read, here and in the functions below: an
    // absent slot has index 0, and KO_OBJ_TYPE_GET_SLOT would then read slots[-1].
    if (!KO_OBJ_TYPE_HAS_SLOT(type, call)) {
        return false;
    }
    // User classes share one call slot, so its presence says nothing about a particular class; the
    // instance has to be asked whether its class defines __call__.
    if (KO_OBJ_TYPE_GET_SLOT(type, call) == ko_obj_instance_call) {
        return ko_obj_instance_is_callable(o);
    }
    return true;
}

// Addresses are converted as unsigned, so one in the upper half of memory does not come out
// negative. Other words are taken as signed: the small int 1 is the word 3 and gives 3, while the
// float 1.0 is the word 0xC0000002 and gives -1073741822.
ko_obj_t ko_obj_id(ko_obj_t o) {
    if (KO_OBJ_IS_OBJ(o)) {
        return ko_obj_new_int_from_uint((ko_uint_t)o);
    }
    return ko_obj_new_int((ko_int_t)o);
}

ko_obj_t ko_identity(ko_obj_t self) {
    return self;
}
KO_DEFINE_CONST_FUN_OBJ_1(ko_identity_obj, ko_identity);

// ---------------------------------------------------------------------------
// Printing.

void ko_obj_print_helper(const ko_print_t *print, ko_obj_t o, ko_print_kind_t kind) {
    // Printing a huge or deeply nested object must stay interruptible and bounded.
    KO_STACK_CHECK();
    // Queued work runs before the pending exception is read, so an interrupt recorded by that work
    // already silences this call.
    background_callback_run_queued();
    ko_obj_t pending = KO_STATE_THREAD(ko_pending_exception);
    // Only the keyboard interrupt stops printing. It is neither raised nor cleared here, so nested
    // prints also return at once and the interrupt stays pending for whoever handles it.
    if (pending != KO_OBJ_NULL && pending == KO_OBJ_FROM_PTR(KO_STATE_VM(ko_kbd_exception))) {
        return;
    }
    // This must precede ko_obj_get_type, which would treat the null word as a pointer and read its
    // header.
    if (o == KO_OBJ_NULL) {
        ko_print_str(print, "(nil)");
        return;
    }
    const ko_obj_type_t *type = ko_obj_get_type(o);
    // JSON output is opt-in by type flag. The check runs before the print slot, so a refused
    // object writes nothing itself, although a container around it may already have written part
    // of its text.
    if (kind == PRINT_JSON && !(type->flags & KO_TYPE_FLAG_PRINT_JSON)) {
        ko_raise_TypeError_varg(KO_ERROR_TEXT("can't convert %q to %q"), (qstr)type->name, (qstr)KO_QSTR_json);
    }
    if (KO_OBJ_TYPE_HAS_SLOT(type, print)) {
        KO_OBJ_TYPE_GET_SLOT(type, print)(print, o, kind);
    } else {
        ko_printf(print, "<%q>", (qstr)type->name);
    }
}

void ko_obj_print(ko_obj_t o, ko_print_kind_t kind) {
    ko_obj_print_helper(&ko_sys_stdout_print, o, kind);
}

// ---------------------------------------------------------------------------
// Truth and equality.

bool ko_obj_is_true(ko_obj_t arg) {
    // The constants and small ints are settled by comparing words, without a slot call. Other
    // values are asked for BOOL first, then for their length, and count as true if they answer
    // neither.
    if (arg == ko_const_false || arg == ko_const_none) {
        return false;
    }
    if (arg == ko_const_true) {
        return true;
    }
    if (KO_OBJ_IS_SMALL_INT(arg)) {
        return arg != KO_OBJ_NEW_SMALL_INT(0);
    }
    const ko_obj_type_t *type = ko_obj_get_type(arg);
    if (KO_OBJ_TYPE_HAS_SLOT(type, unary_op)) {
        // KO_OBJ_NULL means the type has no answer to BOOL, and the length decides instead. Any
        // other result counts as true only if it is the True word itself.
        ko_obj_t result = KO_OBJ_TYPE_GET_SLOT(type, unary_op)(KO_UNARY_OP_BOOL, arg);
        if (result != KO_OBJ_NULL) {
            return result == ko_const_true;
        }
    }
    ko_obj_t len = ko_obj_len_maybe(arg);
    if (len == KO_OBJ_NULL) {
        return true;
    }
    return len != KO_OBJ_NEW_SMALL_INT(0);
}

// Tries identity, then the operands' own binary_op handlers, and finally falls back to identity.
// The yes and no words are swapped for NOT_EQUAL, so the code below reasons in terms of equality
// for both operators.
ko_obj_t ko_obj_equal_not_equal(ko_binary_op_t op, ko_obj_t o1, ko_obj_t o2) {
    ko_obj_t yes = (op == KO_BINARY_OP_EQUAL) ? ko_const_true : ko_const_false;
    ko_obj_t no = (op == KO_BINARY_OP_EQUAL) ? ko_const_false : ko_const_true;

    // Identical words settle the matter unless the type says its values may differ from
    // themselves. All NaNs share one word, so identity alone cannot tell that a NaN is unequal to
    // itself.
    if (o1 == o2 &&
        (KO_OBJ_IS_SMALL_INT(o1) || !(ko_obj_get_type(o1)->flags & KO_TYPE_FLAG_EQ_NOT_REFLEXIVE))) {
        return yes;
    }

    // Pass 0 asks o1's type and pass 1 asks o2's type with the operands swapped. A str or small
    // int on the left starts at pass 1, because only the other type could know how to compare
    // itself with it.
    int pass = 0;
    if (ko_obj_is_str(o1)) {
        if (ko_obj_is_str(o2)) {
            return ko_obj_str_equal(o1, o2) ? yes : no;
        }
        pass = 1;
    } else if (KO_OBJ_IS_SMALL_INT(o1)) {
        // Equal small ints have the same word and returned above, so two small ints that get here
        // are different numbers.
        if (KO_OBJ_IS_SMALL_INT(o2)) {
            return no;
        }
        pass = 1;
    }

    for (; pass < 2; ++pass) {
        ko_obj_t a = pass == 0 ? o1 : o2;
        ko_obj_t b = pass == 0 ? o2 : o1;
        const ko_obj_type_t *type = ko_obj_get_type(a);
        if (!KO_OBJ_TYPE_HAS_SLOT(type, binary_op)) {
            continue;
        }
        // Without EQ_ANY_TYPE a handler is asked only about an operand of exactly its own type, so
        // such handlers may assume that b has the same record layout as a.
        if (!(type->flags & KO_TYPE_FLAG_EQ_ANY_TYPE) && ko_obj_get_type(b) != type) {
            continue;
        }
        // Containers compare their items through here: bound the recursion.
        KO_STACK_CHECK();
        ko_binary_op_fun_t binary_op = KO_OBJ_TYPE_GET_SLOT(type, binary_op);
        // A type with its own inequality is asked for it directly, and its result is returned
        // unchanged. KO_OBJ_NULL means no answer, and the same type is then asked for EQUAL, which
        // is inverted below.
        if (op == KO_BINARY_OP_NOT_EQUAL && (type->flags & KO_TYPE_FLAG_EQ_HAS_NE)) {
            ko_obj_t r = binary_op(KO_BINARY_OP_NOT_EQUAL, a, b);
            if (r != KO_OBJ_NULL) {
                return r;
            }
        }
        ko_obj_t r = binary_op(KO_BINARY_OP_EQUAL, a, b);
        if (r != KO_OBJ_NULL) {
            if (op == KO_BINARY_OP_EQUAL) {
                return r;
            }
            return ko_obj_is_true(r) ? yes : no;
        }
    }
    // Neither side had an answer, so two objects are equal only if they are the same object.
    return o1 == o2 ? yes : no;
}

// True for an interned string or a record of exactly type str (not a subclass instance).
static inline bool is_exact_str(ko_obj_t o) {
    // KO_OBJ_NULL and KO_OBJ_SENTINEL pass the pointer tag test, so they are excluded before the
    // type word is read through the pointer.
    return KO_OBJ_IS_QSTR(o) || (KO_OBJ_IS_OBJ(o) && o != KO_OBJ_NULL && o != KO_OBJ_SENTINEL &&
                                 ((const ko_obj_base_t *)KO_OBJ_TO_PTR(o))->type == &ko_type_str);
}

bool ko_obj_equal(ko_obj_t o1, ko_obj_t o2) {
    // Strings and small ints, the keys of most maps and sets, answer without the generic
    // dispatch: map probes compare a key with every occupied slot they pass.
    if (is_exact_str(o1) && is_exact_str(o2)) {
        // Different words can still hold the same text, for example an interned string and a heap
        // str record, so a failed identity test goes on to compare the contents.
        return o1 == o2 || ko_obj_str_equal(o1, o2);
    }
    if (KO_OBJ_IS_SMALL_INT(o1) && KO_OBJ_IS_SMALL_INT(o2)) {
        return o1 == o2;
    }
    // A handler's result is passed through as it is and need not be True or False, hence the truth
    // test.
    return ko_obj_is_true(ko_obj_equal_not_equal(KO_BINARY_OP_EQUAL, o1, o2));
}

// ---------------------------------------------------------------------------
// Length, subscripts and indices.

ko_obj_t ko_obj_len_maybe(ko_obj_t o_in) {
    // Exact bytes objects are answered from their record, without a slot call.
    if (ko_obj_is_type(o_in, &ko_type_bytes)) {
        return KO_OBJ_NEW_SMALL_INT(((const ko_obj_str_t *)KO_OBJ_TO_PTR(o_in))->len);
    }
    const ko_obj_type_t *type = ko_obj_get_type(o_in);
    if (KO_OBJ_TYPE_HAS_SLOT(type, unary_op)) {
        // KO_OBJ_NULL from the handler is passed on, so a type that has unary_op but no length
        // looks the same to callers as one with no unary_op.
        return KO_OBJ_TYPE_GET_SLOT(type, unary_op)(KO_UNARY_OP_LEN, o_in);
    }
    return KO_OBJ_NULL;
}

ko_obj_t ko_obj_len(ko_obj_t o_in) {
    ko_obj_t len = ko_obj_len_maybe(o_in);
    if (len == KO_OBJ_NULL) {
        ko_raise_TypeError_varg(KO_ERROR_TEXT("object of type '%s' has no len()"), ko_obj_get_type_str(o_in));
    }
    return len;
}

// One slot serves load, store and delete, told apart by value. A handler returns KO_OBJ_NULL to
// refuse an operation, so a type that supports loads but not stores still ends in the right error
// below.
ko_obj_t ko_obj_subscr(ko_obj_t base, ko_obj_t index, ko_obj_t value) {
    const ko_obj_type_t *type = ko_obj_get_type(base);
    if (KO_OBJ_TYPE_HAS_SLOT(type, subscr)) {
        ko_obj_t ret = KO_OBJ_TYPE_GET_SLOT(type, subscr)(base, index, value);
        if (ret != KO_OBJ_NULL) {
            return ret;
        }
    }
    // The same marker words that selected the operation select the message. Every branch raises,
    // so control does not run off the end.
    if (value == KO_OBJ_NULL) {
        ko_raise_TypeError_varg(KO_ERROR_TEXT("'%s' object doesn't support item deletion"), ko_obj_get_type_str(base));
    } else if (value == KO_OBJ_SENTINEL) {
        ko_raise_TypeError_varg(KO_ERROR_TEXT("'%s' object isn't subscriptable"), ko_obj_get_type_str(base));
    } else {
        ko_raise_TypeError_varg(KO_ERROR_TEXT("'%s' object doesn't support item assignment"),
                                ko_obj_get_type_str(base));
    }
}

size_t ko_get_index(const ko_obj_type_t *type, size_t len, ko_obj_t index, bool is_slice) {
    ko_int_t i;
    if (KO_OBJ_IS_SMALL_INT(index)) {
        i = KO_OBJ_SMALL_INT_VALUE(index);
    } else if (!ko_obj_get_int_maybe(index, &i)) {
        ko_raise_TypeError_varg(KO_ERROR_TEXT("%q indices must be integers, not %s"), (qstr)type->name,
                                ko_obj_get_type_str(index));
    }
    // Negative indices count from the end. With len 5, -1 becomes 4, while -7 becomes -2, which is
    // still negative: a slice bound is then clamped to 0 and an item index goes to the range
    // check.
    if (i < 0) {
        i += (ko_int_t)len;
    }
    if (is_slice) {
        // The sign is tested before the cast to size_t, where a negative value would look huge and
        // be clamped to len instead of 0. With len 5, a bound of 9 becomes 5, one past the last
        // item.
        if (i < 0) {
            i = 0;
        } else if ((size_t)i > len) {
            i = (ko_int_t)len;
        }
    } else {
        // For an empty sequence the upper limit is -1, below the lower limit, so no index is in
        // range.
        ko_arg_validate_index_range(i, 0, (ko_int_t)len - 1, KO_QSTR_index);
    }
    return (size_t)i;
}

// The index-based iterator over len()/o[i], living in the caller's iteration buffer.
struct generic_subscript_iter_t {
    // The header and iternext must stay first and in this order: the record is used as a
    // ko_type_polymorph_iter object, whose layout is ko_obj_polymorph_iter_t.
    ko_obj_base_t base;
    ko_iternext_fun_t iternext;
    ko_obj_t obj;
    ko_obj_t cur;  // small int
};
// The four words fill the 16-byte buffer exactly, so one more field would stop the build here.
static_assert(sizeof(generic_subscript_iter_t) <= sizeof(ko_obj_iter_buf_t), "fits an iteration buffer");

static ko_obj_t generic_subscript_iternext(ko_obj_t self_in) {
    generic_subscript_iter_t *self = (generic_subscript_iter_t *)KO_OBJ_TO_PTR(self_in);
    // Both slots are read below without a presence test, so this iterator may only be given
    // objects whose type has unary_op and subscr.
    const ko_obj_type_t *type = ko_obj_get_type(self->obj);
    // The length is asked afresh on every step: a sequence that shrinks ends early.
    ko_obj_t len = KO_OBJ_TYPE_GET_SLOT(type, unary_op)(KO_UNARY_OP_LEN, self->obj);
    // A missing length ends the iteration quietly rather than raising.
    if (len == KO_OBJ_NULL || KO_OBJ_SMALL_INT_VALUE(self->cur) >= KO_OBJ_SMALL_INT_VALUE(len)) {
        return KO_OBJ_NULL;
    }
    ko_obj_t item = KO_OBJ_TYPE_GET_SLOT(type, subscr)(self->obj, self->cur, KO_OBJ_SENTINEL);
    // The position moves only after the load has returned. If the load raises, control leaves by a
    // non-local jump and cur still names the same item.
    self->cur = KO_OBJ_NEW_SMALL_INT(KO_OBJ_SMALL_INT_VALUE(self->cur) + 1);
    return item;
}

// Nothing is allocated: the iterator is the caller's buffer, which must not be null and must
// outlive the iterator's use.
ko_obj_t ko_obj_generic_subscript_getiter(ko_obj_t obj, ko_obj_iter_buf_t *iter_buf) {
    generic_subscript_iter_t *o = (generic_subscript_iter_t *)iter_buf;
    o->base.type = &ko_type_polymorph_iter;
    o->iternext = generic_subscript_iternext;
    o->obj = obj;
    o->cur = KO_OBJ_NEW_SMALL_INT(0);
    return KO_OBJ_FROM_PTR(o);
}

// ---------------------------------------------------------------------------
// Conversions to C numbers.

bool ko_obj_get_int_maybe(ko_const_obj_t arg, ko_int_t *value) {
    if (arg == ko_const_false) {
        *value = 0;
    } else if (arg == ko_const_true) {
        *value = 1;
    } else if (KO_OBJ_IS_SMALL_INT(arg)) {
        *value = KO_OBJ_SMALL_INT_VALUE(arg);
    } else if (ko_obj_is_type(arg, &ko_type_int)) {
        *value = ko_obj_int_get_checked(arg);
    } else {
        const ko_obj_type_t *type = ko_obj_get_type(arg);
        if (!KO_OBJ_TYPE_HAS_SLOT(type, unary_op)) {
            return false;
        }
        // The type may answer with a small or a big int, or with KO_OBJ_NULL if it has no integer
        // value. When the answer is refused, *value is left unwritten, so callers must test the
        // result first.
        ko_obj_t r = KO_OBJ_TYPE_GET_SLOT(type, unary_op)(KO_UNARY_OP_INT_MAYBE, (ko_obj_t)arg);
        if (KO_OBJ_IS_SMALL_INT(r)) {
            *value = KO_OBJ_SMALL_INT_VALUE(r);
        } else if (r != KO_OBJ_NULL && ko_obj_is_type(r, &ko_type_int)) {
            *value = ko_obj_int_get_checked(r);
        } else {
            return false;
        }
    }
    return true;
}

ko_int_t ko_obj_get_int(ko_const_obj_t arg) {
    ko_int_t value;
    if (!ko_obj_get_int_maybe(arg, &value)) {
        ko_raise_TypeError_int_conversion(arg);
    }
    return value;
}

ko_int_t ko_obj_get_int_truncated(ko_const_obj_t arg) {
    if (KO_OBJ_IS_SMALL_INT(arg)) {
        return KO_OBJ_SMALL_INT_VALUE(arg);
    }
    // Only int objects are truncated; bools and other convertible types take the ordinary path,
    // with its errors.
    if (ko_obj_is_type(arg, &ko_type_int)) {
        return ko_obj_int_get_truncated(arg);
    }
    return ko_obj_get_int(arg);
}

// Integers may lose precision, since floats are single precision: 16777217 becomes 16777216. On
// failure *value is left unwritten.
bool ko_obj_get_float_maybe(ko_obj_t arg, ko_float_t *value) {
    if (arg == ko_const_false) {
        *value = 0;
    } else if (arg == ko_const_true) {
        *value = 1;
    } else if (KO_OBJ_IS_SMALL_INT(arg)) {
        *value = (ko_float_t)KO_OBJ_SMALL_INT_VALUE(arg);
    } else if (KO_OBJ_IS_FLOAT(arg)) {
        *value = ko_obj_float_get(arg);
    } else if (ko_obj_is_type(arg, &ko_type_int)) {
        *value = ko_obj_int_as_float_impl(arg);
    } else {
        const ko_obj_type_t *type = ko_obj_get_type(arg);
        if (!KO_OBJ_TYPE_HAS_SLOT(type, unary_op)) {
            return false;
        }
        ko_obj_t r = KO_OBJ_TYPE_GET_SLOT(type, unary_op)(KO_UNARY_OP_FLOAT_MAYBE, arg);
        // Only a float word is accepted as the answer; an integer result is not converted further.
        if (r == KO_OBJ_NULL || !KO_OBJ_IS_FLOAT(r)) {
            return false;
        }
        *value = ko_obj_float_get(r);
    }
    return true;
}

ko_float_t ko_obj_get_float(ko_obj_t arg) {
    ko_float_t value;
    if (!ko_obj_get_float_maybe(arg, &value)) {
        ko_raise_TypeError_varg(KO_ERROR_TEXT("can't convert %s to float"), ko_obj_get_type_str(arg));
    }
    return value;
}

bool ko_obj_get_complex_maybe(ko_obj_t arg, ko_float_t *real, ko_float_t *imag) {
    // Real numbers are tried first and get a zero imaginary part. A failed attempt writes nothing,
    // so both outputs stay untouched if the function ends by returning false.
    if (ko_obj_get_float_maybe(arg, real)) {
        *imag = 0;
        return true;
    }
    if (ko_obj_is_type(arg, &ko_type_complex)) {
        ko_obj_complex_get(arg, real, imag);
        return true;
    }
    const ko_obj_type_t *type = ko_obj_get_type(arg);
    if (!KO_OBJ_TYPE_HAS_SLOT(type, unary_op)) {
        return false;
    }
    ko_obj_t r = KO_OBJ_TYPE_GET_SLOT(type, unary_op)(KO_UNARY_OP_COMPLEX_MAYBE, arg);
    if (r == KO_OBJ_NULL || !ko_obj_is_type(r, &ko_type_complex)) {
        return false;
    }
    ko_obj_complex_get(r, real, imag);
    return true;
}

void ko_obj_get_complex(ko_obj_t arg, ko_float_t *real, ko_float_t *imag) {
    if (!ko_obj_get_complex_maybe(arg, real, imag)) {
        ko_raise_TypeError_varg(KO_ERROR_TEXT("can't convert %s to complex"), ko_obj_get_type_str(arg));
    }
}

// ---------------------------------------------------------------------------
// Arrays of items, buffers and protocols.

void ko_obj_get_array(ko_obj_t o, size_t *len, ko_obj_t **items) {
    // Tuple-like types are recognised by their shared iterator, whereas a list must be of exactly
    // type list.
    if (ko_obj_is_tuple_compatible(o)) {
        ko_obj_tuple_get(o, len, items);
    } else if (ko_obj_is_type(o, &ko_type_list)) {
        ko_obj_list_get(o, len, items);
    } else {
        ko_raise_TypeError_varg(KO_ERROR_TEXT("object '%s' isn't a tuple or list"), ko_obj_get_type_str(o));
    }
}

void ko_obj_get_array_fixed_n(ko_obj_t o, size_t len, ko_obj_t **items) {
    size_t seq_len;
    ko_obj_get_array(o, &seq_len, items);
    // Lets callers index items up to len without checking: a longer or shorter sequence raises
    // ValueError.
    if (seq_len != len) {
        ko_raise_ValueError_varg(KO_ERROR_TEXT("requested length %d but object has length %d"), (int)len,
                                 (int)seq_len);
    }
}

bool ko_get_buffer(ko_obj_t obj, ko_buffer_info_t *bufinfo, ko_uint_t flags) {
    const ko_obj_type_t *type = ko_obj_get_type(obj);
    // The handler returns 0 on success and sees only the access bits: flags 5 (read and raise)
    // reach it as 1. A missing slot and a refusal, such as write access to read-only data, are
    // treated alike.
    if (KO_OBJ_TYPE_HAS_SLOT(type, buffer) && KO_OBJ_TYPE_GET_SLOT(type, buffer)(obj, bufinfo, flags & KO_BUFFER_RW) == 0) {
        return true;
    }
    if (flags & KO_BUFFER_RAISE_IF_UNSUPPORTED) {
        ko_raise_TypeError(KO_ERROR_TEXT("object with buffer protocol required"));
    }
    return false;
}

void ko_get_buffer_raise(ko_obj_t obj, ko_buffer_info_t *bufinfo, ko_uint_t flags) {
    // The result can be ignored, because with this flag failure raises instead of returning false.
    ko_get_buffer(obj, bufinfo, flags | KO_BUFFER_RAISE_IF_UNSUPPORTED);
}

const void *ko_proto_get(uint16_t name, ko_const_obj_t obj) {
    const ko_obj_type_t *type = ko_obj_get_type(obj);
    if (!KO_OBJ_TYPE_HAS_SLOT(type, protocol)) {
        return nullptr;
    }
    const ko_obj_protocol_t *proto = (const ko_obj_protocol_t *)KO_OBJ_TYPE_GET_SLOT(type, protocol);
    // A type carries a single protocol record, identified by the name at its start, so asking for
    // another protocol gives null rather than a record of the wrong layout.
    if (proto == nullptr || proto->name != name) {
        return nullptr;
    }
    return proto;
}

const void *ko_proto_get_or_throw(uint16_t name, ko_const_obj_t obj) {
    const void *proto = ko_proto_get(name, obj);
    if (proto == nullptr) {
        ko_raise_TypeError_varg(KO_ERROR_TEXT("'%q' object does not support '%q'"), (qstr)ko_obj_get_type(obj)->name,
                                (qstr)name);
    }
    return proto;
}
