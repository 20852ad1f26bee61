// The iteration protocol, resumption of generator-like objects, sequence unpacking and
// the import entry points.
//
// The end of an iteration is the NULL word, never an exception: an iternext function
// returns NULL, and a generator that ended with a value leaves it in the thread state's
// stop_iteration_arg. Only __next__ methods written in Python raise StopIteration, which
// ko_iternext turns back into the NULL end marker.
#include <cstring>

#include "py/exception.h"
#include "py/nlr.h"
#include "py/objlist.h"
#include "py/objtuple.h"
#include "py/runtime.h"
#include "py/stackctrl.h"
#include "py/vstr.h"

// ---------------------------------------------------------------------------
// Iteration.

ko_obj_t ko_getiter(ko_obj_t o_in, ko_obj_iter_buf_t *iter_buf) {
    const ko_obj_type_t *type = ko_obj_get_type(o_in);
    // KO_TYPE_FLAG_ITER_IS_STREAM serves as the mask as well as one of its values, so the masked
    // bits must be compared as a whole. Testing a single bit would confuse the kinds.
    ko_uint_t iter_flags = type->flags & KO_TYPE_FLAG_ITER_IS_STREAM;

    // Objects that are their own iterators (including streams).
    if (iter_flags == KO_TYPE_FLAG_ITER_IS_ITERNEXT || iter_flags == KO_TYPE_FLAG_ITER_IS_STREAM) {
        return o_in;
    }
    if (KO_OBJ_TYPE_HAS_SLOT(type, iter)) {
        // With the custom flag the iter slot holds a struct that has the getiter function inside
        // it; otherwise the slot is the function itself. Flag and slot contents must agree, or the
        // wrong pointer gets called.
        ko_getiter_fun_t getiter = iter_flags == KO_TYPE_FLAG_ITER_IS_CUSTOM
                                       ? KO_OBJ_TYPE_GET_ITER_SLOT(type, iter_custom)->getiter
                                       : KO_OBJ_TYPE_GET_ITER_SLOT(type, getiter);
        // A null iter_buf means the caller has no storage for the iterator, so it comes from the
        // heap. ko_obj_instance_getiter is left out and receives the null as it is.
        if (iter_buf == nullptr && getiter != ko_obj_instance_getiter) {
            iter_buf = m_new_obj(ko_obj_iter_buf_t);
        }
        ko_obj_t iter = getiter(o_in, iter_buf);
        // NULL from getiter is not an error: the lookup goes on to __getitem__.
        if (iter != KO_OBJ_NULL) {
            return iter;
        }
    }
    // An object with only __getitem__ is iterated by index.
    ko_obj_t dest[2];
    ko_load_method_maybe(o_in, KO_QSTR___getitem__, dest);
    if (dest[0] != KO_OBJ_NULL) {
        if (iter_buf == nullptr) {
            iter_buf = m_new_obj(ko_obj_iter_buf_t);
        }
        return ko_obj_new_getitem_iter(dest, iter_buf);
    }
    ko_raise_TypeError_varg(KO_ERROR_TEXT("'%q' object isn't iterable"), (qstr)type->name);
}

[[noreturn]] static void raise_not_an_iterator(ko_obj_t o_in) {
    ko_raise_TypeError_varg(KO_ERROR_TEXT("'%q' object isn't an iterator"), (qstr)ko_obj_get_type(o_in)->name);
}

// How to step o: its type's next function, or (NULL returned) its __next__ method bound in
// dest. TypeError if it has neither.
static ko_iternext_fun_t next_of(ko_obj_t o_in, ko_obj_t *dest) {
    ko_iternext_fun_t iternext = ko_type_get_iternext(ko_obj_get_type(o_in));
    if (iternext != nullptr) {
        // Cleared before the step, so that a value left by an earlier iterator is not taken for
        // this one's result when ko_resume reads it after NULL.
        KO_STATE_THREAD(stop_iteration_arg) = KO_OBJ_NULL;
        return iternext;
    }
    ko_load_method_maybe(o_in, KO_QSTR___next__, dest);
    if (dest[0] == KO_OBJ_NULL) {
        raise_not_an_iterator(o_in);
    }
    return nullptr;
}

// Cheaper than ko_iternext because it sets up no exception handler. The caller must be ready for
// two kinds of end: NULL from a native iterator, and a StopIteration raised by a Python __next__.
ko_obj_t ko_iternext_allow_raise(ko_obj_t o_in) {
    KO_STACK_CHECK();
    ko_obj_t dest[2];
    ko_iternext_fun_t iternext = next_of(o_in, dest);
    return iternext != nullptr ? iternext(o_in) : ko_call_method_n_kw(0, 0, dest);
}

ko_obj_t ko_iternext(ko_obj_t o_in) {
    KO_STACK_CHECK();
    ko_obj_t dest[2];
    ko_iternext_fun_t iternext = next_of(o_in, dest);
    if (iternext != nullptr) {
        return iternext(o_in);
    }
    // Only the Python __next__ path pays for a handler. A native iternext reports its end by NULL,
    // and its real errors pass straight through to the caller.
    nlr_buf_t nlr;
    if (nlr_push(&nlr) == 0) {
        ko_obj_t ret = ko_call_method_n_kw(0, 0, dest);
        // The handler record lives in this frame, so it has to be unlinked before returning; a
        // later raise would otherwise jump into a dead frame.
        nlr_pop();
        return ret;
    }
    ko_obj_t exc = KO_OBJ_FROM_PTR(nlr.ret_val);
    if (ko_obj_exception_match(exc, &ko_type_StopIteration)) {
        // The value carried by the exception is passed on, so a Python iterator can end with a
        // result just as a native generator does.
        return ko_make_stop_iteration(ko_obj_exception_get_value(exc));
    }
    // Anything but StopIteration is raised again, unchanged, for the next outer handler.
    nlr_jump(nlr.ret_val);
}

// ---------------------------------------------------------------------------
// Resuming generator-like objects.

ko_vm_return_kind_t ko_resume(ko_obj_t self_in, ko_obj_t send_value, ko_obj_t throw_value, ko_obj_t *ret_val) {
    // A null send_value means "throw throw_value", None means a plain next, and anything else is
    // sent. The return kind says how to read *ret_val: a yielded item, the final value or an
    // exception object. Exceptions raised by the Python methods called below are not caught here;
    // they leave as jumps.
    const ko_obj_type_t *type = ko_obj_get_type(self_in);
    if (type == &ko_type_gen_instance || type == &ko_type_coro_instance) {
        return ko_obj_gen_resume(self_in, send_value, throw_value, ret_val);
    }

    ko_iternext_fun_t iternext = ko_type_get_iternext(type);
    // A native iternext takes no argument, so only a plain next can use it. Real sent values and
    // throws (null send_value) go on to the method lookups.
    if (iternext != nullptr && send_value == ko_const_none) {
        KO_STATE_THREAD(stop_iteration_arg) = KO_OBJ_NULL;
        ko_obj_t ret = iternext(self_in);
        if (ret != KO_OBJ_NULL) {
            *ret_val = ret;
            return KO_VM_RETURN_YIELD;
        }
        // NULL says only that the iteration ended; the final value, if there is one, was left in
        // the thread state, and its absence becomes None.
        ko_obj_t arg = KO_STATE_THREAD(stop_iteration_arg);
        *ret_val = arg == KO_OBJ_NULL ? ko_const_none : arg;
        return KO_VM_RETURN_NORMAL;
    }

    // Laid out as ko_call_method_n_kw expects: the callable, self or NULL, then the one argument.
    ko_obj_t dest[3];
    if (send_value == KO_OBJ_NULL) {
        // Throwing into a delegate.
        if (ko_obj_exception_match(throw_value, &ko_type_GeneratorExit)) {
            // GeneratorExit asks the delegate to finish, so close() is tried first and counts as a
            // normal end. Without a close() the exception is offered to throw() like any other.
            ko_load_method_maybe(self_in, KO_QSTR_close, dest);
            if (dest[0] != KO_OBJ_NULL) {
                *ret_val = ko_call_method_n_kw(0, 0, dest);
                return KO_VM_RETURN_NORMAL;
            }
        }
        ko_load_method_maybe(self_in, KO_QSTR_throw, dest);
        if (dest[0] != KO_OBJ_NULL) {
            dest[2] = throw_value;
            *ret_val = ko_call_method_n_kw(1, 0, dest);
            // A throw() that returns has produced a further item, so the delegation continues.
            return KO_VM_RETURN_YIELD;
        }
        // The delegate cannot take it: the exception ends the delegation.
        if (ko_obj_exception_match(throw_value, &ko_type_StopIteration)) {
            // A StopIteration let out here could be mistaken for an ordinary end of iteration, so
            // it is replaced by a RuntimeError.
            throw_value = ko_obj_new_exception_msg(&ko_type_RuntimeError,
                                                   KO_ERROR_TEXT("generator raised StopIteration"));
        }
        *ret_val = throw_value;
        return KO_VM_RETURN_EXCEPTION;
    }

    // For objects whose __next__ is a Python method. If they have none, even a plain next becomes
    // send(None).
    if (iternext == nullptr && send_value == ko_const_none) {
        ko_load_method_maybe(self_in, KO_QSTR___next__, dest);
        if (dest[0] != KO_OBJ_NULL) {
            *ret_val = ko_call_method_n_kw(0, 0, dest);
            return KO_VM_RETURN_YIELD;
        }
    }
    ko_load_method(self_in, KO_QSTR_send, dest);
    dest[2] = send_value;
    *ret_val = ko_call_method_n_kw(1, 0, dest);
    return KO_VM_RETURN_YIELD;
}

// ---------------------------------------------------------------------------
// Unpacking. Items are written in reverse order so that the first ends on top of the stack.

[[noreturn]] static void raise_too_short(size_t n) {
    ko_raise_ValueError_varg(KO_ERROR_TEXT("need more than %d values to unpack"), (int)n);
}

[[noreturn]] static void raise_too_long(size_t n) {
    ko_raise_ValueError_varg(KO_ERROR_TEXT("too many values to unpack (expected %d)"), (int)n);
}

static bool is_tuple_or_list(ko_obj_t o) {
    return ko_obj_is_type(o, &ko_type_tuple) || ko_obj_is_type(o, &ko_type_list);
}

// The length must match exactly. With num = 3, (a, b, c) gives items[0] = c, items[1] = b,
// items[2] = a.
void ko_unpack_sequence(ko_obj_t seq_in, size_t num, ko_obj_t *items) {
    if (is_tuple_or_list(seq_in)) {
        size_t seq_len;
        ko_obj_t *seq_items;
        ko_obj_get_array(seq_in, &seq_len, &seq_items);
        if (seq_len < num) {
            raise_too_short(seq_len);
        }
        if (seq_len > num) {
            raise_too_long(num);
        }
        for (size_t i = 0; i < num; ++i) {
            items[i] = seq_items[num - 1 - i];
        }
        return;
    }
    ko_obj_iter_buf_t iter_buf;
    ko_obj_t iterable = ko_getiter(seq_in, &iter_buf);
    for (size_t i = 0; i < num; ++i) {
        ko_obj_t item = ko_iternext(iterable);
        if (item == KO_OBJ_NULL) {
            raise_too_short(i);
        }
        items[num - 1 - i] = item;
    }
    // One extra step tells an exact fit from a longer iterable. It consumes at most one surplus
    // item, so even an endless iterator is rejected at once.
    if (ko_iternext(iterable) != KO_OBJ_NULL) {
        raise_too_long(num);
    }
}

// num_in packs the number of targets before the star in its low byte and after it in the next.
// items needs room for both plus one for the list. For `a, *b, c = (1, 2, 3, 4)` both counts are
// 1, giving items[0] = 4, items[1] = [2, 3], items[2] = 1.
void ko_unpack_ex(ko_obj_t seq_in, size_t num_in, ko_obj_t *items) {
    size_t num_left = num_in & 0xff;
    size_t num_right = (num_in >> 8) & 0xff;
    if (is_tuple_or_list(seq_in)) {
        size_t seq_len;
        ko_obj_t *seq_items;
        ko_obj_get_array(seq_in, &seq_len, &seq_items);
        // Equal lengths are fine: the starred target then gets an empty list.
        if (seq_len < num_left + num_right) {
            raise_too_short(seq_len);
        }
        for (size_t i = 0; i < num_right; ++i) {
            items[i] = seq_items[seq_len - 1 - i];
        }
        items[num_right] = ko_obj_new_list(seq_len - num_left - num_right, seq_items + num_left);
        for (size_t i = 0; i < num_left; ++i) {
            items[num_right + 1 + i] = seq_items[num_left - 1 - i];
        }
        return;
    }
    ko_obj_iter_buf_t iter_buf;
    ko_obj_t iterable = ko_getiter(seq_in, &iter_buf);
    for (size_t i = 0; i < num_left; ++i) {
        ko_obj_t item = ko_iternext(iterable);
        if (item == KO_OBJ_NULL) {
            raise_too_short(num_left);
        }
        items[num_left + num_right - i] = item;
    }
    // The length of an iterator is unknown in advance, so everything after the left targets is
    // collected here and the right targets are taken from its tail.
    ko_obj_t rest = ko_obj_new_list(0, nullptr);
    ko_obj_t item;
    while ((item = ko_iternext(iterable)) != KO_OBJ_NULL) {
        ko_obj_list_append(rest, item);
    }
    // Fetched only after the last append, because growing the list can move its storage.
    size_t rest_len;
    ko_obj_t *rest_items;
    ko_obj_list_get(rest, &rest_len, &rest_items);
    if (rest_len < num_right) {
        raise_too_short(num_left);
    }
    for (size_t i = 0; i < num_right; ++i) {
        items[i] = rest_items[rest_len - 1 - i];
    }
    // Shortened only after the tail has been copied out. The same list then becomes the starred
    // value.
    ko_obj_list_set_len(rest, rest_len - num_right);
    items[num_right] = rest;
}

// ---------------------------------------------------------------------------
// Imports.

ko_obj_t ko_import_name(qstr name, ko_obj_t fromlist, ko_obj_t level) {
    // The argument order of __import__: name, globals, locals (passed as None), fromlist, level.
    ko_obj_t args[5] = {
        KO_OBJ_NEW_QSTR(name), KO_OBJ_FROM_PTR(ko_globals_get()), ko_const_none, fromlist, level,
    };
    ko_obj_dict_t *override = KO_STATE_VM(ko_module_builtins_override_dict);
    // A replacement __import__ set by the program takes precedence; with no override dict, or no
    // such entry in it, the built-in import runs.
    if (override != nullptr) {
        ko_map_elem_t *elem = ko_map_lookup(&override->map, KO_OBJ_NEW_QSTR(KO_QSTR___import__), KO_MAP_LOOKUP);
        if (elem != nullptr) {
            return ko_call_function_n_kw(elem->value, 5, 0, args);
        }
    }
    return ko_builtin___import___default(5, args);
}

ko_obj_t ko_import_from(ko_obj_t module, qstr name) {
    ko_obj_t dest[2];
    ko_load_method_maybe(module, name, dest);
    // The method lookup may split an attribute into function and self. An import needs a single
    // value, so the two are joined again as a bound method.
    if (dest[1] != KO_OBJ_NULL) {
        return ko_obj_new_bound_meth(dest[0], dest[1]);
    }
    if (dest[0] != KO_OBJ_NULL) {
        return dest[0];
    }
    // A package's submodule that is not imported yet.
    ko_load_method_maybe(module, KO_QSTR___path__, dest);
    if (dest[0] != KO_OBJ_NULL) {
        ko_load_method_maybe(module, KO_QSTR___name__, dest);
        if (dest[0] != KO_OBJ_NULL && ko_obj_is_str(dest[0])) {
            size_t pkg_len;
            const char *pkg = ko_obj_str_get_data(dest[0], &pkg_len);
            size_t name_len = qstr_len(name);
            // For package "a.b" and name "c" this builds "a.b.c", which takes 3 + 1 + 1 = 5 bytes.
            vstr_t full;
            vstr_init(&full, pkg_len + 1 + name_len);
            vstr_add_strn(&full, pkg, pkg_len);
            vstr_add_byte(&full, '.');
            vstr_add_strn(&full, qstr_str(name), name_len);
            qstr full_name = qstr_from_strn(vstr_str(&full), vstr_len(&full));
            // The interned name no longer needs the buffer, and the import below may raise, which
            // would skip a later clear.
            vstr_clear(&full);
            // A true fromlist makes the import return the submodule itself instead of the
            // top-level package; level 0 makes the name absolute.
            return ko_import_name(full_name, ko_const_true, KO_OBJ_NEW_SMALL_INT(0));
        }
    }
    ko_raise_msg_varg(&ko_type_ImportError, KO_ERROR_TEXT("can't import name %q"), name);
}

void ko_import_all(ko_obj_t module) {
    // What an import gives need not be a module (sys.modules may hold anything).
    if (!ko_obj_is_type(module, &ko_type_module)) {
        ko_raise_msg(&ko_type_ImportError, KO_ERROR_TEXT("from-import-* object has no __dict__ and no __all__"));
    }
    ko_map_t *map = &ko_obj_module_get_globals(module)->map;
    // The table can have empty slots between entries, so all allocated slots are visited and the
    // unfilled ones skipped.
    for (size_t i = 0; i < map->alloc; ++i) {
        if (!ko_map_slot_is_filled(map, i)) {
            continue;
        }
        ko_obj_t key = map->table[i].key;
        // Module globals have interned names only.
        qstr name = KO_OBJ_IS_QSTR(key) ? KO_OBJ_QSTR_VALUE(key) : ko_obj_str_get_qstr(key);
        if (qstr_str(name)[0] != '_') {
            ko_store_name(name, map->table[i].value);
        }
    }
}
