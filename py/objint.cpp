// The int type: construction, printing and methods. The arithmetic on big ints and the
// conversions that need an mpz are in py/objint_mpz.cpp; small-int fast paths of the
// operators are in the runtime.

#include <cstring>

#include "py/objint.h"
#include "py/objstr.h"
#include "py/parsenum.h"
#include "py/print.h"
#include "py/runtime.h"
#include "py/vstr.h"

// ---------------------------------------------------------------------------
// Construction.

ko_obj_t ko_obj_int_make_new(const ko_obj_type_t *type_in, size_t n_args, size_t n_kw, const ko_obj_t *args) {
    // At most two positional arguments pass this check, so the code after the one-argument branch
    // can rely on exactly two. type_in is never read: for a user class derived from int,
    // ko_obj_instance_make_new calls this slot to build the native part, which is a plain int.
    ko_arg_check_num(n_args, n_kw, 0, 2, false);
    if (n_args == 0) {
        return KO_OBJ_NEW_SMALL_INT(0);
    }
    ko_obj_t x = args[0];
    if (n_args == 1) {
        // An int is immutable, so the argument itself can serve as the result.
        if (ko_obj_is_int(x)) {
            return x;
        }
        // A null result means x offers no integer conversion of its own, and the buffer and float
        // cases get their turn. For an instance of a user class, a conversion method that returns
        // a non-int raises TypeError in ko_obj_instance_unary_op instead of falling through to
        // them.
        ko_obj_t o = ko_unary_op(KO_UNARY_OP_INT_MAYBE, x);
        if (o != KO_OBJ_NULL) {
            return o;
        }
        ko_buffer_info_t bufinfo;
        // Without an explicit base, buffer contents are read as decimal text, not as raw binary;
        // from_bytes does the latter.
        if (ko_get_buffer(x, &bufinfo, KO_BUFFER_READ)) {
            return ko_parse_num_integer((const char *)bufinfo.buf, bufinfo.len, 10, nullptr);
        }
        if (ko_obj_is_float(x)) {
            return ko_obj_new_int_from_float(ko_obj_float_get(x));
        }
        ko_raise_TypeError_int_conversion(x);
    }
    // int(text, base)
    ko_int_t base = ko_obj_get_int(args[1]);
    const char *data;
    size_t len;
    // Instances of str subclasses are not matched here and have to supply their text through the
    // buffer protocol below.
    if (ko_obj_is_str(x) || ko_obj_is_type(x, &ko_type_bytes)) {
        data = ko_obj_str_get_data(x, &len);
    } else {
        ko_buffer_info_t bufinfo;
        if (!ko_get_buffer(x, &bufinfo, KO_BUFFER_READ)) {
            ko_raise_TypeError(KO_ERROR_TEXT("int() can't convert non-string with explicit base"));
        }
        data = (const char *)bufinfo.buf;
        len = bufinfo.len;
    }
    return ko_parse_num_integer(data, len, (int)base, nullptr);
}

// ---------------------------------------------------------------------------
// Printing.

void ko_obj_int_print(const ko_print_t *print, ko_obj_t self_in, ko_print_kind_t kind) {
    if (KO_OBJ_IS_SMALL_INT(self_in)) {
        ko_printf(print, "%d", (int)KO_OBJ_SMALL_INT_VALUE(self_in));
        return;
    }
    // Formatting starts in this stack buffer, but the call may replace buf with a heap block. str
    // points at the text to print and buf at the block to free, so the two must not be swapped,
    // and m_free may run only when buf has moved.
    char stack_buf[sizeof(ko_int_t) * 4];
    char *buf = stack_buf;
    size_t buf_size = sizeof(stack_buf);
    size_t fmt_size;
    char *str = ko_obj_int_formatted(&buf, &buf_size, &fmt_size, self_in, 10, nullptr, 'a', '\0');
    ko_print_strn(print, str, fmt_size, 0, '\0', 0);
    if (buf != stack_buf) {
        m_free(buf);
    }
}

// ---------------------------------------------------------------------------
// Methods.

static ko_obj_t int_bit_length(ko_obj_t self_in) {
    return ko_obj_new_int_from_uint(ko_obj_int_bit_length_impl(self_in));
}
KO_DEFINE_CONST_FUN_OBJ_1(int_bit_length_obj, int_bit_length);

// True for byteorder "big", false for "little"; ValueError for anything else.
static bool int_byteorder_is_big(ko_obj_t byteorder) {
    // Comparing object words settles the interned spellings, including the default argument,
    // without touching the text.
    if (byteorder == KO_OBJ_NEW_QSTR(KO_QSTR_big)) {
        return true;
    }
    if (byteorder == KO_OBJ_NEW_QSTR(KO_QSTR_little)) {
        return false;
    }
    // A string built at run time can hold the same text without being the interned object, so its
    // bytes are compared too. Testing the length first keeps memcmp inside the string.
    if (ko_obj_is_str(byteorder)) {
        size_t len;
        const char *s = ko_obj_str_get_data(byteorder, &len);
        if (len == 3 && memcmp(s, "big", 3) == 0) {
            return true;
        }
        if (len == 6 && memcmp(s, "little", 6) == 0) {
            return false;
        }
    }
    ko_raise_ValueError_varg(KO_ERROR_TEXT("Invalid %q"), KO_QSTR_byteorder);
}

// Both argument tables below are indexed with these values, so their rows must stay in this order.
// Slot 0 is the bytes object in from_bytes and the length in to_bytes.
enum { ARG_bytes_or_length, ARG_byteorder, ARG_signed };

// int.from_bytes(bytes, byteorder='big', *, signed=False)
static ko_obj_t int_from_bytes(size_t n_args, const ko_obj_t *args, ko_map_t *kw_args) {
    static const ko_arg_t allowed_args[] = {
        {KO_QSTR_bytes, KO_ARG_REQUIRED | KO_ARG_OBJ, {.u_obj = KO_OBJ_NULL}},
        {KO_QSTR_byteorder, KO_ARG_OBJ, {.u_rom_obj = KO_ROM_QSTR(KO_QSTR_big)}},
        {KO_QSTR_signed, KO_ARG_KW_ONLY | KO_ARG_BOOL, {.u_bool = false}},
    };
    ko_arg_val_t vals[KO_ARRAY_SIZE(allowed_args)];
    // args[0] is the class.
    ko_arg_parse_all(n_args - 1, args + 1, kw_args, KO_ARRAY_SIZE(allowed_args), allowed_args, vals);
    ko_buffer_info_t bufinfo;
    ko_get_buffer_raise(vals[ARG_bytes_or_length].u_obj, &bufinfo, KO_BUFFER_READ);
    bool big = int_byteorder_is_big(vals[ARG_byteorder].u_obj);
    const uint8_t *buf = (const uint8_t *)bufinfo.buf;
    ko_obj_t value = ko_obj_int_from_bytes_impl(big, bufinfo.len, buf);
    // The value was decoded as unsigned, so a negative one is corrected afterwards. The sign bit
    // sits in the first byte for big-endian input and in the last for little-endian; the length
    // test keeps empty input from being indexed. Example: big-endian FF 80 decodes to 65408, its
    // top bit is set, and 65408 - 65536 gives -128.
    if (vals[ARG_signed].u_bool && bufinfo.len != 0 && (buf[big ? 0 : bufinfo.len - 1] & 0x80) != 0) {
        // Two's complement: a set top bit stands for -2^(8 * len).
        ko_obj_t bits = ko_obj_new_int_from_uint((ko_uint_t)(8 * bufinfo.len));
        // The shift goes through the runtime operator because the weight can exceed a machine word
        // for long inputs.
        ko_obj_t weight = ko_binary_op(KO_BINARY_OP_LSHIFT, KO_OBJ_NEW_SMALL_INT(1), bits);
        value = ko_binary_op(KO_BINARY_OP_SUBTRACT, value, weight);
    }
    return value;
}
KO_DEFINE_CONST_FUN_OBJ_KW(int_from_bytes_fun_obj, 1, int_from_bytes);
// The classmethod wrapper supplies the class as args[0], which int_from_bytes skips; calling it on
// a subclass therefore still yields a plain int.
static KO_DEFINE_CONST_CLASSMETHOD_OBJ(int_from_bytes_obj, &int_from_bytes_fun_obj);

// int.to_bytes(length=1, byteorder='big', *, signed=False)
static ko_obj_t int_to_bytes(size_t n_args, const ko_obj_t *args, ko_map_t *kw_args) {
    static const ko_arg_t allowed_args[] = {
        {KO_QSTR_length, KO_ARG_INT, {.u_int = 1}},
        {KO_QSTR_byteorder, KO_ARG_OBJ, {.u_rom_obj = KO_ROM_QSTR(KO_QSTR_big)}},
        {KO_QSTR_signed, KO_ARG_KW_ONLY | KO_ARG_BOOL, {.u_bool = false}},
    };
    ko_arg_val_t vals[KO_ARRAY_SIZE(allowed_args)];
    ko_obj_t self = args[0];
    ko_arg_parse_all(n_args - 1, args + 1, kw_args, KO_ARRAY_SIZE(allowed_args), allowed_args, vals);
    ko_int_t len = vals[ARG_bytes_or_length].u_int;
    // This must precede the casts to size_t, which would turn a negative length into a huge one.
    if (len < 0) {
        ko_raise_msg(&ko_type_ValueError, nullptr);
    }
    bool big = int_byteorder_is_big(vals[ARG_byteorder].u_obj);
    bool is_signed = vals[ARG_signed].u_bool;

    vstr_t vstr;
    vstr_init_len(&vstr, (size_t)len);
    uint8_t *data = (uint8_t *)vstr.buf;
    memset(data, 0, (size_t)len);
    bool fits;
    // Small ints are range-checked before any byte is written. Testing len >= 4 first limits the
    // shifts to lengths 1 to 3, thus to 24 bits at most. With one byte, unsigned accepts 0 to 255
    // and signed accepts -128 to 127.
    if (KO_OBJ_IS_SMALL_INT(self)) {
        ko_int_t v = KO_OBJ_SMALL_INT_VALUE(self);
        if (len == 0) {
            fits = v == 0;
        } else if (!is_signed) {
            fits = v >= 0 && (len >= 4 || v < ((ko_int_t)1 << (8 * len)));
        } else {
            fits = len >= 4 || (v >= -((ko_int_t)1 << (8 * len - 1)) && v < ((ko_int_t)1 << (8 * len - 1)));
        }
        fits = fits || v == 0;
        if (fits) {
            ko_obj_int_to_bytes_impl(self, big, (size_t)len, data);
        }
    } else {
        // Here the bytes are written first and judged afterwards. The helper's verdict stands for
        // signed output only; unsigned output rejects negatives and otherwise compares bit
        // lengths. Example: 2^40 has 41 bits, so 5 bytes (40 bits) fail and 6 bytes (48 bits)
        // pass.
        fits = ko_obj_int_to_bytes_impl(self, big, (size_t)len, data);
        if (!is_signed && ko_obj_int_sign(self) < 0) {
            fits = false;
        } else if (!is_signed) {
            fits = ko_obj_int_bit_length_impl(self) <= 8 * (size_t)len;
        }
    }
    if (!fits) {
        // Raising leaves the function at once, so the buffer has to be released before it.
        vstr_clear(&vstr);
        ko_raise_OverflowError_varg(KO_ERROR_TEXT("value must fit in %d byte(s)"), (int)len);
    }
    return ko_obj_new_bytes_from_vstr(&vstr);
}
KO_DEFINE_CONST_FUN_OBJ_KW(int_to_bytes_obj, 1, int_to_bytes);

// from_bytes refers to the classmethod object, while the other two are plain functions that
// receive the int itself as their first argument.
static const ko_rom_map_elem_t int_locals_dict_table[] = {
    {KO_ROM_QSTR(KO_QSTR_bit_length), KO_ROM_PTR(&int_bit_length_obj)},
    {KO_ROM_QSTR(KO_QSTR_from_bytes), KO_ROM_PTR(&int_from_bytes_obj)},
    {KO_ROM_QSTR(KO_QSTR_to_bytes), KO_ROM_PTR(&int_to_bytes_obj)},
};
KO_DEFINE_CONST_DICT(int_locals_dict, int_locals_dict_table);

// The print slot ignores the requested kind, so str, repr and JSON output all get the same decimal
// digits.
KO_DEFINE_CONST_OBJ_TYPE(ko_type_int, KO_QSTR_int, KO_TYPE_FLAG_PRINT_JSON,
                         make_new, ko_obj_int_make_new,
                         print, ko_obj_int_print,
                         unary_op, ko_obj_int_unary_op,
                         binary_op, ko_obj_int_binary_op,
                         locals_dict, (ko_obj_dict_t *)&int_locals_dict);
