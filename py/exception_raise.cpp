// The raise helpers: each builds its exception (which never fails, see py/exception.cpp) and
// jumps to the innermost handler.
#include "py/exception.h"

#include "py/nlr.h"

// Raises built-in exceptions through a few common paths, so that callers need only a type or a
// message. Fixed texts go through this function, formatted ones through ko_raise_msg_vlist, and
// ready-made objects become the exception's arguments through ko_raise_type_arg or an argument
// array. Control does not come back from nlr_raise, which is why the null checks need no else or
// return. A null message here gives an exception built from its type alone.
void ko_raise_msg(const ko_obj_type_t *exc_type, ko_rom_error_text_t msg) {
    if (msg == nullptr) {
        nlr_raise(ko_obj_new_exception(exc_type));
    }
    nlr_raise(ko_obj_new_exception_msg(exc_type, msg));
}

void ko_raise_msg_vlist(const ko_obj_type_t *exc_type, ko_rom_error_text_t fmt, va_list args) {
    nlr_raise(ko_obj_new_exception_msg_vlist(exc_type, fmt, args));
}

void ko_raise_msg_varg(const ko_obj_type_t *exc_type, ko_rom_error_text_t fmt, ...) {
    va_list args;
    va_start(args, fmt);
    ko_raise_msg_vlist(exc_type, fmt, args);
}

// For text held in a plain C string. It is passed as the argument of a "%s" format and not as the
// format itself, so a message such as "50%d" keeps its percent sign.
void ko_raise_msg_str(const ko_obj_type_t *exc_type, const char *msg) {
    if (msg == nullptr) {
        nlr_raise(ko_obj_new_exception(exc_type));
    }
    ko_raise_msg_varg(exc_type, KO_ERROR_TEXT("%s"), msg);
}

void ko_raise_type_arg(const ko_obj_type_t *exc_type, ko_obj_t arg) {
    nlr_raise(ko_obj_new_exception_args(exc_type, 1, &arg));
}

void ko_raise_ValueError(ko_rom_error_text_t msg) {
    ko_raise_msg(&ko_type_ValueError, msg);
}

void ko_raise_TypeError(ko_rom_error_text_t msg) {
    ko_raise_msg(&ko_type_TypeError, msg);
}

void ko_raise_AttributeError(ko_rom_error_text_t msg) {
    ko_raise_msg(&ko_type_AttributeError, msg);
}

void ko_raise_RuntimeError(ko_rom_error_text_t msg) {
    ko_raise_msg(&ko_type_RuntimeError, msg);
}

void ko_raise_IndexError(ko_rom_error_text_t msg) {
    ko_raise_msg(&ko_type_IndexError, msg);
}

void ko_raise_NotImplementedError(ko_rom_error_text_t msg) {
    ko_raise_msg(&ko_type_NotImplementedError, msg);
}

void ko_raise_ConnectionError(ko_rom_error_text_t msg) {
    ko_raise_msg(&ko_type_ConnectionError, msg);
}

// A variadic function cannot pass its "..." on to another, so each generated function opens its
// own va_list for ko_raise_msg_vlist. The name is pasted twice: ValueError defines
// ko_raise_ValueError_varg, which raises ko_type_ValueError.
#define KO_DEFINE_RAISE_VARG(exc_name)                                  \
    void ko_raise_##exc_name##_varg(ko_rom_error_text_t fmt, ...) {     \
        va_list args;                                                   \
        va_start(args, fmt);                                            \
        ko_raise_msg_vlist(&ko_type_##exc_name, fmt, args);             \
    }

KO_DEFINE_RAISE_VARG(ValueError)
KO_DEFINE_RAISE_VARG(TypeError)
KO_DEFINE_RAISE_VARG(RuntimeError)
KO_DEFINE_RAISE_VARG(IndexError)
KO_DEFINE_RAISE_VARG(NotImplementedError)
KO_DEFINE_RAISE_VARG(OverflowError)

void ko_raise_OSError(int errno_) {
    ko_raise_type_arg(&ko_type_OSError, KO_OBJ_NEW_SMALL_INT(errno_));
}

void ko_raise_OSError_errno_str(int errno_, ko_obj_t str) {
    // The number comes first and the text second, so the errno is argument 0 here as in
    // ko_raise_OSError.
    ko_obj_t args[2] = {KO_OBJ_NEW_SMALL_INT(errno_), str};
    nlr_raise(ko_obj_new_exception_args(&ko_type_OSError, 2, args));
}

void ko_raise_OSError_msg(ko_rom_error_text_t msg) {
    ko_raise_msg(&ko_type_OSError, msg);
}

void ko_raise_StopIteration(ko_obj_t arg) {
    // KO_OBJ_NULL means no value, giving an exception without arguments; None is a different
    // object and would be passed on as an argument.
    if (arg == KO_OBJ_NULL) {
        nlr_raise(ko_obj_new_exception(&ko_type_StopIteration));
    }
    ko_raise_type_arg(&ko_type_StopIteration, arg);
}

void ko_raise_ZeroDivisionError(void) {
    ko_raise_msg(&ko_type_ZeroDivisionError, KO_ERROR_TEXT("division by zero"));
}

void ko_raise_TypeError_int_conversion(ko_const_obj_t arg) {
    // The cast matters because a variadic call does not convert its arguments to the type that %q
    // reads.
    ko_raise_TypeError_varg(KO_ERROR_TEXT("can't convert %q to int"), (qstr)ko_obj_get_type(arg)->name);
}

void ko_raise_recursion_depth(void) {
    ko_raise_RuntimeError(KO_ERROR_TEXT("maximum recursion depth exceeded"));
}
