// Exception objects: the built-in hierarchy, creation that never raises, messages,
// tracebacks, attributes and the print slot.
//
// Invariants (see also py/exception.h):
// - Every path that builds an exception, its message or its traceback allocates with the
//   _maybe functions only; failures degrade (emergency record, dropped arguments, empty or
//   truncated message, dropped traceback entry) and never raise.
// - The emergency records live in the VM state inside the collector's roots, so arguments
//   and traceback data they point to survive collections.
// - A user subclass instance carries its native exception as its native part; every
//   operation here works on that native record (ko_obj_exception_get_native).
#include "py/exception.h"

#include <cstring>

#include "py/errno_table.h"
#include "py/gc.h"
#include "py/objstr.h"
#include "py/objtuple.h"
#include "py/runtime.h"
#include "py/state.h"

// Builds exception records and their tracebacks, then answers type queries, attribute access and
// printing on them. The constructors funnel into one allocator, and those taking a message format
// it first and hand it over as a single string argument; when an allocation fails, storage in the
// VM state stands in. Inspection and attribute code first resolves an object to its native record,
// so instances of user subclasses and native ones share one path. ko_init_exceptions has to run
// before the VM's pre-built exception pointers are used.
#define TRACEBACK_ENTRY_WORDS (3)

// ---------------------------------------------------------------------------
// The hierarchy.

KO_DEFINE_EXCEPTION(BaseException, object);
// The types placed directly under BaseException, such as SystemExit and GeneratorExit, are not
// caught by a Python "except Exception" clause.
KO_DEFINE_EXCEPTION(SystemExit, BaseException);
KO_DEFINE_EXCEPTION(KeyboardInterrupt, BaseException);
KO_DEFINE_EXCEPTION(ReloadException, BaseException);
KO_DEFINE_EXCEPTION(GeneratorExit, BaseException);
KO_DEFINE_EXCEPTION(Exception, BaseException);
KO_DEFINE_EXCEPTION(StopIteration, Exception);
KO_DEFINE_EXCEPTION(StopAsyncIteration, Exception);
KO_DEFINE_EXCEPTION(ArithmeticError, Exception);
KO_DEFINE_EXCEPTION(OverflowError, ArithmeticError);
KO_DEFINE_EXCEPTION(ZeroDivisionError, ArithmeticError);
KO_DEFINE_EXCEPTION(AssertionError, Exception);
KO_DEFINE_EXCEPTION(AttributeError, Exception);
KO_DEFINE_EXCEPTION(EOFError, Exception);
KO_DEFINE_EXCEPTION(ImportError, Exception);
KO_DEFINE_EXCEPTION(MemoryError, Exception);
KO_DEFINE_EXCEPTION(NameError, Exception);
KO_DEFINE_EXCEPTION(TypeError, Exception);
KO_DEFINE_EXCEPTION(LookupError, Exception);
KO_DEFINE_EXCEPTION(IndexError, LookupError);
KO_DEFINE_EXCEPTION(KeyError, LookupError);
KO_DEFINE_EXCEPTION(OSError, Exception);
// The types below OSError inherit its errno, strerror and filename attributes, because the
// attribute code walks the parents. The "[Errno n]" print form tests for OSError itself, so they
// do not get it.
KO_DEFINE_EXCEPTION(ConnectionError, OSError);
KO_DEFINE_EXCEPTION(BrokenPipeError, ConnectionError);
KO_DEFINE_EXCEPTION(TimeoutError, OSError);
KO_DEFINE_EXCEPTION(RuntimeError, Exception);
KO_DEFINE_EXCEPTION(NotImplementedError, RuntimeError);
KO_DEFINE_EXCEPTION(SyntaxError, Exception);
KO_DEFINE_EXCEPTION(IndentationError, SyntaxError);
KO_DEFINE_EXCEPTION(ValueError, Exception);
KO_DEFINE_EXCEPTION(UnicodeError, ValueError);
KO_DEFINE_EXCEPTION(Warning, Exception);
KO_DEFINE_EXCEPTION(FutureWarning, Warning);

// ---------------------------------------------------------------------------
// Tracebacks.

static void traceback_print(const ko_print_t *print, ko_obj_t o_in, ko_print_kind_t kind) {
    (void)kind;
    ko_printf(print, "<%q object at %p>", (qstr)KO_QSTR_traceback, o_in);
}

KO_DEFINE_CONST_OBJ_TYPE(ko_type_traceback, KO_QSTR_traceback, KO_TYPE_FLAG_NONE, print, traceback_print);

// A null data pointer with zero counts is the state add_traceback takes as "nothing recorded yet";
// the object is also the template from which new tracebacks are copied.
const ko_obj_traceback_t ko_const_empty_traceback_obj = {{&ko_type_traceback}, 0, 0, nullptr};

static ko_obj_traceback_t *empty_traceback(void) {
    // The cast drops const only so that the address fits the record's field. Code that writes to a
    // traceback must compare against this address first, as add_traceback does.
    return (ko_obj_traceback_t *)&ko_const_empty_traceback_obj;
}

// ---------------------------------------------------------------------------
// Memory for exceptions, messages and tracebacks: never raises.
//
// Near exhaustion each failing allocation would run a full collection before giving up, so a
// program that keeps making exceptions in a full heap would collect once per exception (and
// a raise several times). After one of these allocations has failed, the following ones do
// not collect until a collection has run for another reason: only a collection makes room
// the failed one did not find.

static size_t collections_at_failure = SIZE_MAX;

// m_realloc_maybe of `ptr` (NULL allocates with the M_MALLOC_ flags `flags`), collecting
// only as described above. NULL when there is no room.
static void *exception_block(void *ptr, size_t n_bytes, uint8_t flags) {
    uint16_t auto_collect = KO_STATE_MEM(gc_auto_collect_enabled);
    if (gc_collection_count() == collections_at_failure) {
        KO_STATE_MEM(gc_auto_collect_enabled) = 0;
    }
    void *p = ptr == nullptr ? m_malloc_helper(n_bytes, flags) : m_realloc_maybe(ptr, n_bytes, true);
    KO_STATE_MEM(gc_auto_collect_enabled) = auto_collect;
    if (p == nullptr) {
        collections_at_failure = gc_collection_count();
    }
    return p;
}

// A scanned block, or one the collector does not scan (`scanned` false).
static void *exception_alloc(size_t n_bytes, bool scanned) {
    return exception_block(nullptr, n_bytes, scanned ? M_MALLOC_COLLECT : 0);
}

void ko_obj_exception_add_traceback(ko_obj_t self_in, qstr file, size_t line, qstr block) {
    ko_obj_exception_t *self = ko_obj_exception_get_native(self_in);
    if (self == nullptr) {
        return;
    }
    ko_obj_traceback_t *tb = self->traceback;
    if (tb == nullptr || tb == empty_traceback()) {
        tb = (ko_obj_traceback_t *)exception_alloc(sizeof(ko_obj_traceback_t), true);
        if (tb == nullptr) {
            tb = &KO_STATE_VM(emergency_traceback_storage);
        }
        *tb = ko_const_empty_traceback_obj;
        self->traceback = tb;
    }
    if (tb->data == nullptr) {
        tb->data = (size_t *)exception_alloc(TRACEBACK_ENTRY_WORDS * sizeof(size_t), false);
        if (tb->data == nullptr) {
            return;
        }
        tb->alloc = TRACEBACK_ENTRY_WORDS;
        tb->len = 0;
    } else if (tb->len + TRACEBACK_ENTRY_WORDS > tb->alloc) {
        size_t new_alloc = tb->alloc + TRACEBACK_ENTRY_WORDS;
        if (new_alloc > UINT16_MAX) {
            return;  // the 16-bit counts are full: keep the entries already recorded
        }
        size_t *data = (size_t *)exception_block(tb->data, new_alloc * sizeof(size_t), 0);
        if (data == nullptr) {
            return;
        }
        tb->data = data;
        tb->alloc = (uint16_t)new_alloc;
    }
    size_t *entry = &tb->data[tb->len];
    entry[0] = file;
    entry[1] = line;
    entry[2] = block;
    tb->len += TRACEBACK_ENTRY_WORDS;
}

void ko_obj_exception_get_traceback(ko_obj_t self_in, size_t *n, size_t **values) {
    ko_obj_exception_t *self = ko_obj_exception_get_native(self_in);
    // Three cases give the same empty answer: no native record, no traceback, and a traceback
    // without data, which covers the shared empty one.
    if (self == nullptr || self->traceback == nullptr || self->traceback->data == nullptr) {
        *n = 0;
        *values = nullptr;
        return;
    }
    *n = self->traceback->len;
    *values = self->traceback->data;
}

void ko_obj_exception_clear_traceback(ko_obj_t self_in) {
    ko_obj_exception_t *self = ko_obj_exception_get_native(self_in);
    if (self == nullptr) {
        return;
    }
    // The pointer is replaced and the old traceback left untouched, so a script that obtained it
    // through __traceback__ still sees its entries.
    self->traceback = empty_traceback();
    self->cause = nullptr;
    self->context = nullptr;
    self->suppress_context = false;
    self->marked = false;
}

void ko_obj_exception_initialize0(ko_obj_exception_t *o_exc, const ko_obj_type_t *type) {
    // The type must be set before the traceback is cleared: ko_obj_exception_clear_traceback finds
    // the record through its type's make_new slot and would return early on an uninitialised one,
    // leaving the remaining fields unset.
    o_exc->base.type = type;
    o_exc->args = (ko_obj_tuple_t *)&ko_const_empty_tuple_obj;
    ko_obj_exception_clear_traceback(KO_OBJ_FROM_PTR(o_exc));
}

void ko_init_exceptions(void) {
    ko_state_vm_t *vm = &ko_state_ctx.vm;
    vm->ko_emergency_exception_obj = &vm->emergency_exception_storage;
    vm->ko_emergency_traceback_obj = &vm->emergency_traceback_storage;
    vm->ko_kbd_exception = &vm->kbd_exception_storage;
    vm->ko_reload_exception = &vm->reload_exception_storage;
    // Exception is only a starting type here; exception_new initialises this record again with the
    // requested type each time it falls back to it.
    ko_obj_exception_initialize0(&vm->emergency_exception_storage, &ko_type_Exception);
    vm->emergency_traceback_storage = ko_const_empty_traceback_obj;
    ko_obj_exception_initialize0(&vm->kbd_exception_storage, &ko_type_KeyboardInterrupt);
    ko_obj_exception_initialize0(&vm->reload_exception_storage, &ko_type_ReloadException);
}

// ---------------------------------------------------------------------------
// Creation.

// The exception record and its arguments, with no argument checks.
static ko_obj_exception_t *exception_new(const ko_obj_type_t *type, size_t n_args, const ko_obj_t *args) {
    ko_obj_exception_t *o = (ko_obj_exception_t *)exception_alloc(sizeof(ko_obj_exception_t), true);
    if (o == nullptr) {
        o = &KO_STATE_VM(emergency_exception_storage);
    }
    ko_obj_exception_initialize0(o, type);
    if (n_args > 0) {
        ko_obj_tuple_t *t = (ko_obj_tuple_t *)exception_alloc(sizeof(ko_obj_tuple_t) + n_args * sizeof(ko_obj_t), true);
        if (t != nullptr) {
            t->base.type = &ko_type_tuple;
            t->len = n_args;
            memcpy(t->items, args, n_args * sizeof(ko_obj_t));
            o->args = t;
        }
    }
    return o;
}

ko_obj_t ko_obj_exception_make_new(const ko_obj_type_t *type, size_t n_args, size_t n_kw, const ko_obj_t *args) {
    // The check comes before any allocation and rejects keywords. It belongs to calls through the
    // type; the internal constructors below skip it.
    ko_arg_check_num(n_args, n_kw, 0, KO_OBJ_FUN_ARGS_MAX, false);
    return KO_OBJ_FROM_PTR(exception_new(type, n_args, args));
}

ko_obj_t ko_obj_new_exception(const ko_obj_type_t *exc_type) {
    return KO_OBJ_FROM_PTR(exception_new(exc_type, 0, nullptr));
}

ko_obj_t ko_obj_new_exception_args(const ko_obj_type_t *exc_type, size_t n_args, const ko_obj_t *args) {
    return KO_OBJ_FROM_PTR(exception_new(exc_type, n_args, args));
}

namespace {

// The message buffer: grows while the heap allows, then truncates for good, always keeping
// one byte for the terminating NUL.
struct message_buf_t {
    char *buf;
    // Capacity in bytes, including the one kept for the NUL; len stays below it.
    size_t alloc;
    size_t len;
    // Set from the start for the static buffer, and after the first failed growth for a heap
    // buffer.
    bool fixed;
};

void message_add_strn(void *data, const char *str, size_t len) {
    message_buf_t *m = (message_buf_t *)data;
    if (m->len + len >= m->alloc) {
        if (!m->fixed) {
            size_t new_alloc = m->alloc + len + 16;
            char *grown = (char *)exception_block(m->buf, new_alloc, 0);
            if (grown != nullptr) {
                m->buf = grown;
                m->alloc = new_alloc;
            } else {
                m->fixed = true;
            }
        }
        if (m->len + len >= m->alloc) {
            len = m->alloc - m->len - 1;
        }
    }
    memcpy(m->buf + m->len, str, len);
    m->len += len;
}

}  // namespace

// Formats the message into the state's static buffer (truncating) and makes it the single
// argument of `exc`: used when the heap cannot hold the message, so that, for example, an
// allocation inside a finaliser still reports "memory allocation failed, heap is locked".
// `text` (of `text_len` bytes), when given, is the message already formatted.
static ko_obj_t emergency_message(ko_obj_t exc_in, ko_rom_error_text_t fmt, va_list *args,
                                  const uint8_t *text = nullptr, size_t text_len = 0) {
    ko_state_vm_t *vm = &ko_state_ctx.vm;
    // The buffer is marked fixed because it lies in the VM state and must never be passed to
    // m_realloc_maybe.
    message_buf_t m = {vm->emergency_message_buf, sizeof(vm->emergency_message_buf), 0, true};
    if (text != nullptr) {
        message_add_strn(&m, (const char *)text, text_len);
    } else if (args == nullptr) {
        // decompress writes the whole text whatever the buffer size, so one that does not fit is
        // left out entirely and the message becomes an empty string.
        if (decompress_length(fmt) <= sizeof(vm->emergency_message_buf)) {
            decompress(fmt, m.buf);
            m.len = strlen(m.buf);
        }
    } else {
        ko_print_t print = {&m, message_add_strn};
        ko_vcprintf(&print, fmt, *args);
    }
    // message_add_strn keeps len at most alloc - 1, so this index is inside the buffer even after
    // truncation.
    m.buf[m.len] = '\0';
    vm->emergency_message.base.type = &ko_type_str;
    vm->emergency_message.data = (const uint8_t *)m.buf;
    vm->emergency_message.len = m.len;
    vm->emergency_message.hash = qstr_compute_hash(vm->emergency_message.data, m.len);
    // The string, its bytes and this one-item tuple exist once in the state, so a later emergency
    // message replaces what an earlier exception shows.
    vm->emergency_args.base.type = &ko_type_tuple;
    vm->emergency_args.len = 1;
    vm->emergency_args.items[0] = KO_OBJ_FROM_PTR(&vm->emergency_message);
    ko_obj_exception_t *exc = (ko_obj_exception_t *)KO_OBJ_TO_PTR(exc_in);
    exc->args = (ko_obj_tuple_t *)(void *)&vm->emergency_args;
    return exc_in;
}

// The exception with one string argument: `fmt` formatted with `args`, or, when `args` is
// NULL, the text of `fmt` itself.
static ko_obj_t new_exception_text(const ko_obj_type_t *exc_type, ko_rom_error_text_t fmt, va_list *args) {
    size_t size = decompress_length(fmt);
    if (!gc_alloc_possible()) {
        return ko_obj_new_exception(exc_type);
    }
    ko_obj_str_t *str = (ko_obj_str_t *)exception_alloc(sizeof(ko_obj_str_t), true);
    if (str == nullptr) {
        return emergency_message(ko_obj_new_exception(exc_type), fmt, args);
    }
    str->base.type = &ko_type_str;
    message_buf_t m = {(char *)exception_alloc(size, false), size, 0, false};
    if (m.buf == nullptr) {
        m_free(str);
        return emergency_message(ko_obj_new_exception(exc_type), fmt, args);
    } else {
        if (args == nullptr) {
            decompress(fmt, m.buf);
            m.len = size - 1;
        } else {
            ko_print_t print = {&m, message_add_strn};
            ko_vcprintf(&print, fmt, *args);
            m.buf[m.len] = '\0';
        }
        str->data = (const uint8_t *)m.buf;
        str->len = m.len;
    }
    str->hash = qstr_compute_hash(str->data, str->len);
    ko_obj_t arg = KO_OBJ_FROM_PTR(str);
    ko_obj_t exc = ko_obj_new_exception_args(exc_type, 1, &arg);
    if (((ko_obj_exception_t *)KO_OBJ_TO_PTR(exc))->args->len == 0) {
        // The arguments tuple could not be allocated.
        return emergency_message(exc, fmt, nullptr, str->data, str->len);
    }
    return exc;
}

ko_obj_t ko_obj_new_exception_msg(const ko_obj_type_t *exc_type, ko_rom_error_text_t msg) {
    // The null args selects plain decompression, so a percent sign in msg is kept as it is.
    return new_exception_text(exc_type, msg, nullptr);
}

ko_obj_t ko_obj_new_exception_msg_vlist(const ko_obj_type_t *exc_type, ko_rom_error_text_t fmt, va_list args) {
    va_list copy;
    // A local copy gives a real va_list whose address can be taken. Where va_list is an array
    // type, a parameter decays to a pointer and its address would have the wrong type.
    va_copy(copy, args);
    ko_obj_t exc = new_exception_text(exc_type, fmt, &copy);
    va_end(copy);
    return exc;
}

ko_obj_t ko_obj_new_exception_msg_varg(const ko_obj_type_t *exc_type, ko_rom_error_text_t fmt, ...) {
    va_list args;
    va_start(args, fmt);
    ko_obj_t exc = ko_obj_new_exception_msg_vlist(exc_type, fmt, args);
    va_end(args);
    return exc;
}

// ---------------------------------------------------------------------------
// Inspection.

// True if `type` is `base` or derives from it. Native exception types have one parent each,
// which is walked here; anything else asks the class machinery.
static bool exception_type_derives(const ko_obj_type_t *type, const ko_obj_type_t *base) {
    for (;;) {
        if (type == base) {
            return true;
        }
        // Only types built with the exception constructor are sure to have the single parent
        // pointer followed below; a user class may have several bases.
        if (KO_OBJ_TYPE_GET_SLOT_OR_NULL(type, make_new) != ko_obj_exception_make_new) {
            return ko_obj_is_subclass_fast(KO_OBJ_FROM_PTR((void *)type), KO_OBJ_FROM_PTR((void *)base));
        }
        // The walk must stop here, since object is not an exception type. Matching IndexError
        // against OSError visits LookupError, Exception and BaseException, then returns false.
        if (type == &ko_type_BaseException) {
            return base == &ko_type_object;
        }
        type = (const ko_obj_type_t *)KO_OBJ_TYPE_GET_SLOT(type, parent);
    }
}

bool ko_obj_is_exception_type(ko_obj_t self_in) {
    if (!ko_obj_is_type(self_in, &ko_type_type)) {
        return false;
    }
    const ko_obj_type_t *type = (const ko_obj_type_t *)KO_OBJ_TO_PTR(self_in);
    // Comparing the constructor slot recognises native exception types without walking their
    // parents.
    if (KO_OBJ_TYPE_GET_SLOT_OR_NULL(type, make_new) == ko_obj_exception_make_new) {
        return true;
    }
    // A native type with another constructor cannot be an exception, so only user-defined classes
    // reach the slower subclass test.
    if (ko_obj_is_native_type(type)) {
        return false;
    }
    return ko_obj_is_subclass_fast(self_in, KO_OBJ_FROM_PTR((void *)&ko_type_BaseException));
}

bool ko_obj_is_exception_instance(ko_obj_t self_in) {
    return ko_obj_is_exception_type(KO_OBJ_FROM_PTR((void *)ko_obj_get_type(self_in)));
}

bool ko_obj_is_native_exception_instance(ko_obj_t self_in) {
    return KO_OBJ_IS_OBJ(self_in) && self_in != KO_OBJ_NULL &&
           KO_OBJ_TYPE_GET_SLOT_OR_NULL(ko_obj_get_type(self_in), make_new) == ko_obj_exception_make_new;
}

ko_obj_exception_t *ko_obj_exception_get_native(ko_obj_t self_in) {
    if (ko_obj_is_native_exception_instance(self_in)) {
        return (ko_obj_exception_t *)KO_OBJ_TO_PTR(self_in);
    }
    // Small integers, null and instances of other native types have no exception part, so they are
    // turned away before the cast to a native base.
    if (!KO_OBJ_IS_OBJ(self_in) || self_in == KO_OBJ_NULL || ko_obj_is_native_type(ko_obj_get_type(self_in))) {
        return nullptr;
    }
    ko_obj_t native = ko_obj_cast_to_native_base(self_in, &ko_type_BaseException);
    // Before super().__init__() ran, the native part is only a placeholder.
    return ko_obj_is_native_exception_instance(native) ? (ko_obj_exception_t *)KO_OBJ_TO_PTR(native) : nullptr;
}

ko_obj_t ko_obj_exception_get_value(ko_obj_t self_in) {
    ko_obj_exception_t *self = ko_obj_exception_get_native(self_in);
    if (self == nullptr || self->args->len == 0) {
        return ko_const_none;
    }
    return self->args->items[0];
}

bool ko_obj_exception_match(ko_obj_t exc, const ko_obj_type_t *exc_type) {
    // A type is matched as itself and an instance through its type, so both forms can be passed.
    const ko_obj_type_t *type = ko_obj_is_type(exc, &ko_type_type) ? (const ko_obj_type_t *)KO_OBJ_TO_PTR(exc)
                                                                    : ko_obj_get_type(exc);
    return exception_type_derives(type, exc_type);
}

// ---------------------------------------------------------------------------
// Printing and attributes.

void ko_obj_exception_print(const ko_print_t *print, ko_obj_t o_in, ko_print_kind_t kind) {
    // The object is cast directly, without ko_obj_exception_get_native, so callers must pass the
    // native record and not a user subclass instance.
    ko_obj_exception_t *o = (ko_obj_exception_t *)KO_OBJ_TO_PTR(o_in);
    bool is_subclass = (kind & PRINT_EXC_SUBCLASS) != 0;
    unsigned k = kind & ~PRINT_EXC_SUBCLASS;
    // The subclass flag suppresses only the type name; the separator and arguments are still
    // printed, so the caller can supply its own name.
    if (!is_subclass && (k == PRINT_REPR || k == PRINT_EXC)) {
        ko_printf(print, "%q", (qstr)o->base.type->name);
    }
    if (k == PRINT_EXC) {
        ko_print_str(print, ": ");
    }
    if (k == PRINT_STR || k == PRINT_EXC) {
        size_t n = o->args->len;
        // For PRINT_EXC the name and ": " are already out, so an exception without arguments
        // prints as "ValueError: ".
        if (n == 0) {
            return;
        }
        // OSError(2) prints as "[Errno 2] " and the error's text, and a second argument follows
        // after ": ". An unknown number falls through to the general forms.
        if (o->base.type == &ko_type_OSError && n <= 2) {
            char buf[50];
            const char *text = ko_common_errno_to_str(o->args->items[0], buf, sizeof(buf));
            if (text != nullptr) {
                ko_printf(print, "[Errno %d] %s", (int)KO_OBJ_SMALL_INT_VALUE(o->args->items[0]), text);
                if (n == 2) {
                    ko_print_str(print, ": ");
                    ko_obj_print_helper(print, o->args->items[1], PRINT_STR);
                }
                return;
            }
        }
        if (n == 1) {
            ko_obj_print_helper(print, o->args->items[0], PRINT_STR);
            return;
        }
    }
    // Reached for repr and for several arguments: ValueError(1, 2) gives "ValueError(1, 2)" as
    // repr but "ValueError: (1, 2)" as PRINT_EXC.
    ko_obj_tuple_print(print, KO_OBJ_FROM_PTR(o->args), PRINT_REPR);
}

static ko_obj_t or_none(ko_obj_exception_t *o) {
    return o == nullptr ? ko_const_none : KO_OBJ_FROM_PTR(o);
}

static ko_obj_t arg_or_none(ko_obj_exception_t *self, size_t i) {
    // Callers index by position without checking the count, so an argument that was not given
    // reads as None.
    return self->args->len > i ? self->args->items[i] : ko_const_none;
}

[[noreturn]] static void raise_attr_type(qstr attr, qstr want, ko_obj_t value) {
    ko_raise_TypeError_varg(KO_ERROR_TEXT("%q must be of type %q or %q, not %q"), attr, want, (qstr)KO_QSTR_None,
                            (qstr)ko_obj_get_type(value)->name);
}

static void exception_store_attr(ko_obj_exception_t *self, qstr attr, ko_obj_t *dest) {
    ko_obj_t value = dest[1];
    if (value == KO_OBJ_NULL) {
        return;  // these attributes cannot be deleted
    }
    if (attr == KO_QSTR___suppress_context__) {
        self->suppress_context = ko_obj_is_true(value);
    } else if (attr == KO_QSTR_args) {
        // Any iterable, kept as a tuple (code that adds to a message rebuilds args).
        ko_obj_t items =
            ko_obj_is_type(value, &ko_type_tuple) ? value : ko_obj_tuple_make_new(&ko_type_tuple, 1, 0, &value);
        self->args = (ko_obj_tuple_t *)KO_OBJ_TO_PTR(items);
    } else if (attr == KO_QSTR___cause__ || attr == KO_QSTR___context__) {
        ko_obj_exception_t *exc = nullptr;
        if (value != ko_const_none) {
            if (!ko_obj_is_exception_instance(value)) {
                raise_attr_type(attr, KO_QSTR_BaseException, value);
            }
            exc = (ko_obj_exception_t *)KO_OBJ_TO_PTR(value);
        }
        if (attr == KO_QSTR___cause__) {
            self->cause = exc;
            self->suppress_context = true;
        } else {
            self->context = exc;
        }
    } else if (attr == KO_QSTR___traceback__) {
        if (value == ko_const_none) {
            self->traceback = empty_traceback();
        } else if (ko_obj_is_type(value, &ko_type_traceback)) {
            self->traceback = (ko_obj_traceback_t *)KO_OBJ_TO_PTR(value);
        } else {
            raise_attr_type(attr, KO_QSTR_traceback, value);
        }
    } else {
        return;
    }
    dest[0] = KO_OBJ_NULL;
}

void ko_obj_exception_attr(ko_obj_t self_in, qstr attr, ko_obj_t *dest) {
    ko_obj_exception_t *self = ko_obj_exception_get_native(self_in);
    if (self == nullptr) {
        return;
    }
    // A null first slot asks for a load and a non-null one for a store or delete. On a load, a
    // name matched by no branch leaves it null, meaning not found.
    if (dest[0] != KO_OBJ_NULL) {
        exception_store_attr(self, attr, dest);
        return;
    }
    if (attr == KO_QSTR_args) {
        dest[0] = KO_OBJ_FROM_PTR(self->args);
    } else if (attr == KO_QSTR_value && self->base.type == &ko_type_StopIteration) {
        // The type test is exact, so value is offered for StopIteration itself and not for types
        // derived from it.
        dest[0] = arg_or_none(self, 0);
    } else if (attr == KO_QSTR___suppress_context__) {
        dest[0] = ko_obj_new_bool(self->suppress_context);
    } else if (attr == KO_QSTR___cause__) {
        dest[0] = or_none(self->cause);
    } else if (attr == KO_QSTR___context__) {
        dest[0] = or_none(self->context);
    } else if (attr == KO_QSTR___traceback__) {
        ko_obj_traceback_t *tb = self->traceback;
        // The shared empty object never reaches scripts; they see None until an entry has been
        // added.
        dest[0] = (tb == nullptr || tb == empty_traceback()) ? ko_const_none : KO_OBJ_FROM_PTR(tb);
    } else if (attr == KO_QSTR_code && exception_type_derives(self->base.type, &ko_type_SystemExit)) {
        // The exit code: None, the one argument, or the tuple of several.
        dest[0] = self->args->len > 1 ? KO_OBJ_FROM_PTR(self->args) : arg_or_none(self, 0);
    } else if (exception_type_derives(self->base.type, &ko_type_OSError)) {
        size_t n = self->args->len;
        if (attr == KO_QSTR_errno) {
            dest[0] = arg_or_none(self, 0);
        } else if (attr == KO_QSTR_strerror) {
            // A second argument is taken as the message as it stands; the errno table is consulted
            // only when the number came alone.
            if (n >= 2) {
                dest[0] = self->args->items[1];
            } else if (n == 1) {
                char buf[50];
                const char *text = ko_common_errno_to_str(self->args->items[0], buf, sizeof(buf));
                dest[0] = text == nullptr ? ko_const_none : ko_obj_new_str(text, strlen(text));
            } else {
                dest[0] = ko_const_none;
            }
        } else if (attr == KO_QSTR_filename) {
            // The positions follow Python's OSError(errno, strerror, filename, winerror,
            // filename2), so index 3 is passed over.
            dest[0] = arg_or_none(self, 2);
        } else if (attr == KO_QSTR_filename2) {
            dest[0] = arg_or_none(self, 4);
        }
    }
}
