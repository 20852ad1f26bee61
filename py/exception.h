// Exception objects, tracebacks and the raise helpers.
//
// Creation of exceptions, their messages and tracebacks never raises: when memory runs
// out they degrade (a shared emergency object, no message, a shortened traceback).
//
// Invariants:
// - `args` is never NULL: the read-only empty tuple stands for "no arguments".
// - `traceback` is the shared read-only empty traceback until the first entry is added; a
//   traceback's data holds `len` words, three per entry (file qstr, line, function qstr or
//   0), innermost frame first; `len` <= `alloc`, both multiples of 3.
// - `cause` and `context` are NULL or an exception object, which may be an instance of a
//   user subclass: read them through ko_obj_exception_get_native.
// - The emergency exception and traceback records are reused by every creation that finds
//   no memory, so nothing may hold on to them after handling.
#pragma once

#include <cstdarg>

#include "py/obj.h"
#include "py/print.h"

struct ko_obj_traceback_t {
    ko_obj_base_t base;
    uint16_t alloc;
    uint16_t len;
    size_t *data;  // len words: (file qstr, line, function qstr) per entry, innermost first
};

struct ko_obj_exception_t {
    ko_obj_base_t base;
    ko_obj_tuple_t *args;
    ko_obj_traceback_t *traceback;
    ko_obj_exception_t *cause;
    ko_obj_exception_t *context;
    bool suppress_context;
    bool marked;  // being printed as the cause/context of another (stops cycles)
};

extern const ko_obj_traceback_t ko_const_empty_traceback_obj;

// Points the VM's pre-built exception pointers at their records in the state and makes the
// KeyboardInterrupt and ReloadException ready to raise (type, no arguments, no traceback).
// Called by ko_init at every interpreter start.
void ko_init_exceptions(void);

// The make_new slot of every exception type: any number of positional arguments, no
// keywords (TypeError). Never raises MemoryError: without memory it returns the emergency
// object, and arguments that cannot be stored are dropped.
ko_obj_t ko_obj_exception_make_new(const ko_obj_type_t *type, size_t n_args, size_t n_kw, const ko_obj_t *args);
void ko_obj_exception_print(const ko_print_t *print, ko_obj_t o_in, ko_print_kind_t kind);
void ko_obj_exception_attr(ko_obj_t self_in, qstr attr, ko_obj_t *dest);

// Define an exception type with a parent; the hierarchy of the builtins lives in
// py/exception.cpp, module-specific ones next to their modules.
#define KO_DEFINE_EXCEPTION(exc_name, base_name)                                                  \
    KO_DEFINE_CONST_OBJ_TYPE(ko_type_##exc_name, KO_QSTR_##exc_name, KO_TYPE_FLAG_NONE,            \
                             make_new, ko_obj_exception_make_new, print, ko_obj_exception_print,   \
                             attr, ko_obj_exception_attr, parent, &ko_type_##base_name)

// Constructors: none of them raises. `msg` and `fmt` are compressed texts (KO_ERROR_TEXT);
// `msg` is copied as is, `fmt` takes ko_printf directives. The message string is given up
// (no arguments) when the heap is exhausted, and truncated when it cannot grow.
ko_obj_t ko_obj_new_exception(const ko_obj_type_t *exc_type);
ko_obj_t ko_obj_new_exception_args(const ko_obj_type_t *exc_type, size_t n_args, const ko_obj_t *args);
ko_obj_t ko_obj_new_exception_msg(const ko_obj_type_t *exc_type, ko_rom_error_text_t msg);
ko_obj_t ko_obj_new_exception_msg_varg(const ko_obj_type_t *exc_type, ko_rom_error_text_t fmt, ...);
ko_obj_t ko_obj_new_exception_msg_vlist(const ko_obj_type_t *exc_type, ko_rom_error_text_t fmt, va_list args);

// True for exception classes (native or user-defined).
bool ko_obj_is_exception_type(ko_obj_t self_in);
// True for instances of exception classes.
bool ko_obj_is_exception_instance(ko_obj_t self_in);
// True if the object's type is a native exception type (its make_new is the constructor).
bool ko_obj_is_native_exception_instance(ko_obj_t self_in);
// The native exception record of an exception instance (itself, or the native part of a
// user subclass instance); NULL if there is none or it is not built yet.
ko_obj_exception_t *ko_obj_exception_get_native(ko_obj_t self_in);
// The first argument, or None.
ko_obj_t ko_obj_exception_get_value(ko_obj_t self_in);
// True if exc (an instance or a type) is a subclass of exc_type.
bool ko_obj_exception_match(ko_obj_t exc, const ko_obj_type_t *exc_type);
// The traceback words (a multiple of 3) and their array; 0 and NULL when there are none.
void ko_obj_exception_get_traceback(ko_obj_t self_in, size_t *n, size_t **values);
// Traceback becomes the empty one, cause and context NULL, both flags false.
void ko_obj_exception_clear_traceback(ko_obj_t self_in);
// Type, no arguments, cleared traceback (for pre-built exception records).
void ko_obj_exception_initialize0(ko_obj_exception_t *o_exc, const ko_obj_type_t *type);
// Appends an entry as the exception leaves a frame (`block` 0 when the function name is not
// known). Never raises: without memory the entry is dropped.
void ko_obj_exception_add_traceback(ko_obj_t self_in, qstr file, size_t line, qstr block);

// Prints the chained causes/contexts, the traceback and the exception itself (the format
// of an uncaught exception). limit 0 prints every entry, L > 0 the L outermost, -L the L
// innermost (innermost first). Exceptions raised while looking up the chain are ignored.
void ko_obj_print_exception(const ko_print_t *print, ko_obj_t exc);
void ko_obj_print_exception_with_limit(const ko_print_t *print, ko_obj_t exc, ko_int_t limit);

// Raise helpers: each builds the exception and jumps; none returns.
[[noreturn]] void ko_raise_msg(const ko_obj_type_t *exc_type, ko_rom_error_text_t msg);
[[noreturn]] void ko_raise_msg_varg(const ko_obj_type_t *exc_type, ko_rom_error_text_t fmt, ...);
[[noreturn]] void ko_raise_msg_vlist(const ko_obj_type_t *exc_type, ko_rom_error_text_t fmt, va_list args);
[[noreturn]] void ko_raise_msg_str(const ko_obj_type_t *exc_type, const char *msg);
[[noreturn]] void ko_raise_type_arg(const ko_obj_type_t *exc_type, ko_obj_t arg);
[[noreturn]] void ko_raise_ValueError(ko_rom_error_text_t msg);
[[noreturn]] void ko_raise_TypeError(ko_rom_error_text_t msg);
[[noreturn]] void ko_raise_AttributeError(ko_rom_error_text_t msg);
[[noreturn]] void ko_raise_RuntimeError(ko_rom_error_text_t msg);
[[noreturn]] void ko_raise_IndexError(ko_rom_error_text_t msg);
[[noreturn]] void ko_raise_NotImplementedError(ko_rom_error_text_t msg);
[[noreturn]] void ko_raise_ConnectionError(ko_rom_error_text_t msg);
[[noreturn]] void ko_raise_ValueError_varg(ko_rom_error_text_t fmt, ...);
[[noreturn]] void ko_raise_TypeError_varg(ko_rom_error_text_t fmt, ...);
[[noreturn]] void ko_raise_RuntimeError_varg(ko_rom_error_text_t fmt, ...);
[[noreturn]] void ko_raise_IndexError_varg(ko_rom_error_text_t fmt, ...);
[[noreturn]] void ko_raise_NotImplementedError_varg(ko_rom_error_text_t fmt, ...);
[[noreturn]] void ko_raise_OverflowError_varg(ko_rom_error_text_t fmt, ...);
// OSError(errno_) with one small-int argument.
[[noreturn]] void ko_raise_OSError(int errno_);
// OSError(errno_, str).
[[noreturn]] void ko_raise_OSError_errno_str(int errno_, ko_obj_t str);
[[noreturn]] void ko_raise_OSError_msg(ko_rom_error_text_t msg);
// StopIteration(arg), or without arguments if arg is KO_OBJ_NULL.
[[noreturn]] void ko_raise_StopIteration(ko_obj_t arg);
[[noreturn]] void ko_raise_ZeroDivisionError(void);
[[noreturn]] void ko_raise_TypeError_int_conversion(ko_const_obj_t arg);
[[noreturn]] void ko_raise_recursion_depth(void);
