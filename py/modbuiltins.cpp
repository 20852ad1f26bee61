// The `builtins` module: the namespace name lookup falls back to after a function's
// globals. Its globals are a fixed, ordered, read-only map searched linearly (the
// interpreter caches positions found in it); stores into `builtins` go to the separate
// override dict (py/objmodule.cpp).
//
// Most functions forward to one generic operation of the object model so that every type,
// including user classes, takes part through its slots. compile/eval/exec live in
// py/eval_exec.cpp, help in py/builtinhelp.cpp, input and open in py/builtininput.cpp.
#include <cstring>

#include "py/exception.h"
#include "py/nlr.h"
#include "py/objint.h"
#include "py/objlist.h"
#include "py/objstr.h"
#include "py/objtuple.h"
#include "py/print.h"
#include "py/hal.h"
#include "py/runtime.h"
#include "py/stream.h"
#include "py/unicode.h"
#include "py/vstr.h"

// ---------------------------------------------------------------------------
// Functions used by compiled code.

// Restores the caller's locals if a class body raises.
struct restore_locals_t {
    // The callback is registered with the address of this node and casts what it receives back to
    // restore_locals_t, so node has to stay the first member.
    nlr_jump_callback_node_t node;
    ko_obj_dict_t *locals;
};

// Puts back the locals saved in the context. The class builder registers it for an exception in
// the class body and also relies on it for the normal way out, where the pop call is given true;
// nothing else there restores the caller's locals.
static void restore_locals(void *ctx) {
    ko_locals_set(((restore_locals_t *)ctx)->locals);
}

// Runs the class body with a fresh dictionary as the current locals, so that the names the body
// binds end up in that dictionary, then calls the metaclass with the name, the bases and the
// dictionary. With two arguments there are no bases and the metaclass is type itself.
static ko_obj_t builtin___build_class__(size_t n_args, const ko_obj_t *args) {
    // args: the class body function, the name, the bases
    restore_locals_t ctx;
    // The caller's locals must be saved before the callback is registered, since an exception
    // after that point makes the callback read this field.
    ctx.locals = ko_locals_get();
    // Created while the caller's locals are still in place and before the callback is registered,
    // so a failed allocation here leaves nothing to undo.
    ko_obj_t class_locals = ko_obj_new_dict(0);
    nlr_push_jump_callback(&ctx.node, restore_locals);
    // The switch comes after the registration. The other way round, an exception between the two
    // steps would leave the class dictionary as the caller's locals.
    ko_locals_set((ko_obj_dict_t *)KO_OBJ_TO_PTR(class_locals));
    ko_obj_t cell = ko_call_function_0(args[0]);
    // Restores the caller's locals before the metaclass is called, so that code run while the
    // class is being created does not store names into the class dictionary.
    nlr_pop_jump_callback(true);

    // The metaclass is the type of the first base (no further resolution).
    ko_obj_t meta = n_args == 2 ? KO_OBJ_FROM_PTR((void *)&ko_type_type)
                                : KO_OBJ_FROM_PTR((void *)ko_obj_get_type(args[2]));
    // The metaclass gets the usual three arguments. For a call with four arguments the tuple holds
    // args[2] and args[3]; for a call with two it is empty.
    ko_obj_t meta_args[3] = {args[1], ko_obj_new_tuple(n_args - 2, args + 2), class_locals};
    ko_obj_t new_class = ko_call_function_n_kw(meta, 3, 0, meta_args);

    // A body that references __class__ returns the cell that must hold the class.
    if (cell != ko_const_none && ko_obj_is_type(cell, &ko_type_cell)) {
        // The cell can be filled only now, because the class did not exist while its body ran.
        // Methods that captured the cell see the class from here on.
        ko_obj_cell_set(cell, new_class);
    }
    return new_class;
}
// The minimum of 2 guarantees the body function and the name, which is why args[0] and args[1] are
// read without a check.
KO_DEFINE_CONST_FUN_OBJ_VAR(ko_builtin___build_class___obj, 2, builtin___build_class__);

// Shows the value of an expression typed at the prompt. None prints nothing and also leaves the
// previous value of _ in place.
static ko_obj_t builtin___repl_print__(ko_obj_t o) {
    if (o != ko_const_none) {
        ko_obj_print(o, PRINT_REPR);
        ko_print_str(&ko_sys_stdout_print, "\n");
        // Done after printing, so if the repr raises, _ keeps its earlier value. Storing it in
        // builtins lets a later line find _ without adding a name to the user's globals.
        ko_store_attr(KO_OBJ_FROM_PTR((void *)&ko_module_builtins), KO_QSTR__, o);
    }
    return ko_const_none;
}
KO_DEFINE_CONST_FUN_OBJ_1(ko_builtin___repl_print___obj, builtin___repl_print__);

// ---------------------------------------------------------------------------
// Forwarders.

static ko_obj_t builtin_abs(ko_obj_t o) {
    return ko_unary_op(KO_UNARY_OP_ABS, o);
}
KO_DEFINE_CONST_FUN_OBJ_1(ko_builtin_abs_obj, builtin_abs);

static ko_obj_t builtin_hash(ko_obj_t o) {
    return ko_unary_op(KO_UNARY_OP_HASH, o);
}
KO_DEFINE_CONST_FUN_OBJ_1(ko_builtin_hash_obj, builtin_hash);

static ko_obj_t builtin_divmod(ko_obj_t a, ko_obj_t b) {
    return ko_binary_op(KO_BINARY_OP_DIVMOD, a, b);
}
KO_DEFINE_CONST_FUN_OBJ_2(ko_builtin_divmod_obj, builtin_divmod);

// pow(x, y[, z]): the three-argument form is modular exponentiation of ints.
static ko_obj_t builtin_pow(size_t n_args, const ko_obj_t *args) {
    // An explicit None as third argument counts as absent, so pow(2, 10, None) takes the ordinary
    // power path and gives 1024.
    if (n_args == 3 && args[2] != ko_const_none) {
        return ko_obj_int_pow3(args[0], args[1], args[2]);
    }
    return ko_binary_op(KO_BINARY_OP_POWER, args[0], args[1]);
}
KO_DEFINE_CONST_FUN_OBJ_VAR_BETWEEN(ko_builtin_pow_obj, 2, 3, builtin_pow);

// iter(callable, sentinel): calls callable with no arguments until it returns a value equal
// to sentinel (a polymorphic iterator on the heap holding the two).
struct call_iter_t {
    // The object is allocated with the polymorphic iterator type, whose code finds the iternext
    // function through this header, so it must stay the first member.
    ko_obj_polymorph_iter_t it;
    ko_obj_t fun;
    ko_obj_t sentinel;  // NULL once the sentinel was seen, so the end is for ever
};

// One step of iter(callable, sentinel). If the callable raises, the exception passes through
// before either field is changed, so a later step calls it again.
static ko_obj_t call_iter_iternext(ko_obj_t self_in) {
    call_iter_t *self = (call_iter_t *)KO_OBJ_TO_PTR(self_in);
    if (self->sentinel == KO_OBJ_NULL) {
        return KO_OBJ_NULL;
    }
    ko_obj_t value = ko_call_function_0(self->fun);
    // Compared by equality, not identity, and the matching value itself is not delivered: results
    // 1, 2, 0 with sentinel 0 yield 1 and 2.
    if (ko_obj_equal(value, self->sentinel)) {
        self->sentinel = KO_OBJ_NULL;
        // The callable is not needed after the end, and clearing the field stops the iterator from
        // keeping it alive.
        self->fun = KO_OBJ_NULL;
        return KO_OBJ_NULL;
    }
    return value;
}

// iter(o): the iterator of o (also the __iter__ of native iterables).
static ko_obj_t builtin_iter(ko_obj_t o) {
    // No buffer is offered for the iterator because it is returned to the caller and must outlive
    // this call; a buffer on this stack frame would not.
    return ko_getiter(o, nullptr);
}
KO_DEFINE_CONST_FUN_OBJ_1(ko_builtin_iter_obj, builtin_iter);

// The builtins entry: iter(o), or iter(callable, sentinel) for the calling iterator above.
static ko_obj_t builtin_iter_var(size_t n_args, const ko_obj_t *args) {
    if (n_args == 1) {
        return ko_getiter(args[0], nullptr);
    }
    // Checked when the iterator is made, so a bad first argument is reported here and not at the
    // first step of a loop.
    if (!ko_obj_is_callable(args[0])) {
        ko_raise_TypeError(KO_ERROR_TEXT("iter(v, w): v must be callable"));
    }
    call_iter_t *o = ko_obj_malloc(call_iter_t, &ko_type_polymorph_iter);
    o->it.iternext = call_iter_iternext;
    o->fun = args[0];
    o->sentinel = args[1];
    return KO_OBJ_FROM_PTR(o);
}
// This two-form entry is what the module table lists under iter; ko_builtin_iter_obj above accepts
// one argument only.
KO_DEFINE_CONST_FUN_OBJ_VAR_BETWEEN(ko_builtin_iter_var_obj, 1, 2, builtin_iter_var);

static ko_obj_t builtin_callable(ko_obj_t o) {
    return ko_obj_new_bool(ko_obj_is_callable(o));
}
KO_DEFINE_CONST_FUN_OBJ_1(ko_builtin_callable_obj, builtin_callable);

static ko_obj_t builtin_id(ko_obj_t o) {
    return ko_obj_id(o);
}
KO_DEFINE_CONST_FUN_OBJ_1(ko_builtin_id_obj, builtin_id);

static ko_obj_t builtin_len(ko_obj_t o) {
    return ko_obj_len(o);
}
KO_DEFINE_CONST_FUN_OBJ_1(ko_builtin_len_obj, builtin_len);

static ko_obj_t builtin_isinstance(ko_obj_t o, ko_obj_t classinfo) {
    // Reduces the test to a subclass test on the type of o, so isinstance and issubclass treat
    // classinfo in the same way.
    return ko_obj_is_subclass(KO_OBJ_FROM_PTR((void *)ko_obj_get_type(o)), classinfo);
}
KO_DEFINE_CONST_FUN_OBJ_2(ko_builtin_isinstance_obj, builtin_isinstance);

static ko_obj_t builtin_issubclass(ko_obj_t c, ko_obj_t classinfo) {
    // Needed here but not in isinstance, where the first operand comes from ko_obj_get_type and is
    // therefore already a type.
    if (!ko_obj_is_type(c, &ko_type_type)) {
        ko_raise_TypeError(KO_ERROR_TEXT("issubclass() arg 1 must be a class"));
    }
    return ko_obj_is_subclass(c, classinfo);
}
KO_DEFINE_CONST_FUN_OBJ_2(ko_builtin_issubclass_obj, builtin_issubclass);

static ko_obj_t builtin_globals(void) {
    // Wraps the current globals dictionary without copying it, so a change made through the result
    // is a change to those globals.
    return KO_OBJ_FROM_PTR(ko_globals_get());
}
KO_DEFINE_CONST_FUN_OBJ_0(ko_builtin_globals_obj, builtin_globals);

static ko_obj_t builtin_locals(void) {
    // Wraps the current locals dictionary without copying it. Called directly in a class body,
    // this is the dictionary that __build_class__ will pass to the metaclass.
    return KO_OBJ_FROM_PTR(ko_locals_get());
}
KO_DEFINE_CONST_FUN_OBJ_0(ko_builtin_locals_obj, builtin_locals);

// ---------------------------------------------------------------------------
// Iteration.

static ko_obj_t builtin_all(ko_obj_t o) {
    // The iterator is used only within this call, so it may live in this stack buffer and spare a
    // heap allocation.
    ko_obj_iter_buf_t iter_buf;
    ko_obj_t iter = ko_getiter(o, &iter_buf);
    ko_obj_t item;
    while ((item = ko_iternext(iter)) != KO_OBJ_NULL) {
        if (!ko_obj_is_true(item)) {
            // Stops at the first false item; the items after it are not fetched, which a caller
            // sharing the iterator can notice.
            return ko_const_false;
        }
    }
    // Also the answer for an empty iterable, where no item was false.
    return ko_const_true;
}
KO_DEFINE_CONST_FUN_OBJ_1(ko_builtin_all_obj, builtin_all);

static ko_obj_t builtin_any(ko_obj_t o) {
    ko_obj_iter_buf_t iter_buf;
    ko_obj_t iter = ko_getiter(o, &iter_buf);
    ko_obj_t item;
    while ((item = ko_iternext(iter)) != KO_OBJ_NULL) {
        if (ko_obj_is_true(item)) {
            // Stops at the first true item and leaves the rest of the iterator unread.
            return ko_const_true;
        }
    }
    // Reached when no item was true, which includes an empty iterable.
    return ko_const_false;
}
KO_DEFINE_CONST_FUN_OBJ_1(ko_builtin_any_obj, builtin_any);

static ko_obj_t builtin_sum(size_t n_args, const ko_obj_t *args) {
    // The start value is the first left operand and is returned unchanged for an empty iterable.
    // With sum([1, 2], 10) the accumulator goes 10, 11, 13.
    ko_obj_t acc = n_args == 2 ? args[1] : KO_OBJ_NEW_SMALL_INT(0);
    ko_obj_iter_buf_t iter_buf;
    ko_obj_t iter = ko_getiter(args[0], &iter_buf);
    ko_obj_t item;
    while ((item = ko_iternext(iter)) != KO_OBJ_NULL) {
        // Uses the generic addition, with the accumulator on the left, so user types take part and
        // the result may change type along the way, as when an int start meets a float.
        acc = ko_binary_op(KO_BINARY_OP_ADD, acc, item);
    }
    return acc;
}
KO_DEFINE_CONST_FUN_OBJ_VAR_BETWEEN(ko_builtin_sum_obj, 1, 2, builtin_sum);

// Shared by max and min, which differ only in the comparison op. One positional argument is an
// iterable to walk; two or more are themselves the candidates. The loop keeps the best item
// together with its key, and both start as NULL to mean that no candidate has been seen.
static ko_obj_t min_max(size_t n_args, const ko_obj_t *args, ko_map_t *kw_args, ko_binary_op_t op) {
    ko_map_elem_t *key_elem = ko_map_lookup(kw_args, KO_OBJ_NEW_QSTR(KO_QSTR_key), KO_MAP_LOOKUP);
    ko_map_elem_t *default_elem = ko_map_lookup(kw_args, KO_OBJ_NEW_QSTR(KO_QSTR_default), KO_MAP_LOOKUP);
    // key=None has the same effect as leaving key out: items are then compared directly.
    ko_obj_t key_fn = key_elem == nullptr ? ko_const_none : key_elem->value;
    ko_obj_t best = KO_OBJ_NULL;
    ko_obj_t best_key = KO_OBJ_NULL;

    ko_obj_iter_buf_t iter_buf;
    ko_obj_t iter = KO_OBJ_NULL;
    size_t i = 0;
    if (n_args == 1) {
        // Only the one-argument form has an iterator. In the other form iter stays NULL and the
        // loop counts through args with i.
        iter = ko_getiter(args[0], &iter_buf);
    }
    for (;;) {
        ko_obj_t item;
        if (n_args == 1) {
            item = ko_iternext(iter);
            if (item == KO_OBJ_NULL) {
                break;
            }
        } else {
            if (i == n_args) {
                break;
            }
            item = args[i++];
        }
        // The key function runs once per item, because the winner's key is kept in best_key rather
        // than computed again. For max(-3, 2, key=abs) the keys are 3 and 2, and the result is the
        // item -3.
        ko_obj_t item_key = key_fn == ko_const_none ? item : ko_call_function_1(key_fn, item);
        // Ties keep the first: a candidate replaces the best only when the answer is True.
        if (best == KO_OBJ_NULL || ko_binary_op(op, item_key, best_key) == ko_const_true) {
            best = item;
            best_key = item_key;
        }
    }
    // Possible only when the single iterable was empty, since with several arguments the first one
    // always becomes the best.
    if (best == KO_OBJ_NULL) {
        if (default_elem != nullptr) {
            return default_elem->value;
        }
        ko_raise_ValueError(KO_ERROR_TEXT("arg is an empty sequence"));
    }
    return best;
}

static ko_obj_t builtin_max(size_t n_args, const ko_obj_t *args, ko_map_t *kw_args) {
    // MORE replaces the best only by a strictly greater key, so max(1, 1.0) returns the int 1.
    return min_max(n_args, args, kw_args, KO_BINARY_OP_MORE);
}
KO_DEFINE_CONST_FUN_OBJ_KW(ko_builtin_max_obj, 1, builtin_max);

static ko_obj_t builtin_min(size_t n_args, const ko_obj_t *args, ko_map_t *kw_args) {
    // LESS replaces the best only by a strictly smaller key, so of equal minima the first is
    // returned.
    return min_max(n_args, args, kw_args, KO_BINARY_OP_LESS);
}
KO_DEFINE_CONST_FUN_OBJ_KW(ko_builtin_min_obj, 1, builtin_min);

// __next__ of native iterators: StopIteration at the end, with the iterator's return value.
static ko_obj_t builtin_next(ko_obj_t o) {
    // This variant may report the end either by returning NULL or by raising StopIteration itself;
    // both reach the caller as StopIteration.
    ko_obj_t ret = ko_iternext_allow_raise(o);
    if (ret == KO_OBJ_NULL) {
        // The iterator's return value is held in per-thread state, so it is read at once, before
        // another iterator can replace it.
        ko_raise_StopIteration(KO_STATE_THREAD(stop_iteration_arg));
    }
    return ret;
}
KO_DEFINE_CONST_FUN_OBJ_1(ko_builtin_next_obj, builtin_next);

// next(iterator[, default]): with a default, the end of the iterator (including a
// StopIteration from a __next__ written in Python) returns it instead of raising.
static ko_obj_t builtin_next_default(size_t n_args, const ko_obj_t *args) {
    if (n_args == 1) {
        return builtin_next(args[0]);
    }
    ko_obj_t ret = ko_iternext(args[0]);
    // The end is marked by NULL and not by None, so an iterator that delivers None gives None here
    // and not the default.
    return ret == KO_OBJ_NULL ? args[1] : ret;
}
KO_DEFINE_CONST_FUN_OBJ_VAR_BETWEEN(ko_builtin_next_default_obj, 1, 2, builtin_next_default);

static ko_obj_t builtin_sorted(size_t n_args, const ko_obj_t *args, ko_map_t *kw_args) {
    // The function object sets only a minimum of one positional argument, so a key function passed
    // by position has to be refused here.
    if (n_args > 1) {
        ko_raise_TypeError(KO_ERROR_TEXT("must use keyword argument for key function"));
    }
    // Builds a new list from the argument first, so the sort below works in place on that list and
    // leaves the caller's sequence in its old order.
    ko_obj_t list = ko_obj_list_make_new(&ko_type_list, 1, 0, args);
    // The keyword arguments go on unparsed, so sorted accepts exactly the keywords that the list
    // sort accepts.
    ko_obj_list_sort(1, &list, kw_args);
    return list;
}
KO_DEFINE_CONST_FUN_OBJ_KW(ko_builtin_sorted_obj, 1, builtin_sorted);

// ---------------------------------------------------------------------------
// Attributes.

static ko_obj_t builtin_getattr(size_t n_args, const ko_obj_t *args) {
    qstr attr = ko_obj_str_get_qstr(args[1]);
    // A lookup fills a pair: dest[0] is the value or function, NULL if the protected lookup found
    // nothing, and dest[1] is the self to call it with, or NULL for a plain value.
    ko_obj_t dest[2];
    if (n_args == 3) {
        ko_load_method_protected(args[0], attr, dest, false);
        if (dest[0] == KO_OBJ_NULL) {
            // The default is returned as it is, even when it is None; only the two-argument form
            // lets a missing attribute raise.
            return args[2];
        }
    } else {
        ko_load_method(args[0], attr, dest);
    }
    if (dest[1] != KO_OBJ_NULL) {
        // The lookup delivers a method as function and self apart. A caller of getattr needs one
        // value that can be stored and called later, so the two are joined in a bound method.
        return ko_obj_new_bound_meth(dest[0], dest[1]);
    }
    return dest[0];
}
KO_DEFINE_CONST_FUN_OBJ_VAR_BETWEEN(ko_builtin_getattr_obj, 2, 3, builtin_getattr);

static ko_obj_t builtin_hasattr(ko_obj_t o, ko_obj_t name) {
    ko_obj_t dest[2];
    ko_load_method_protected(o, ko_obj_str_get_qstr(name), dest, false);
    // The attribute is really looked up, not just searched for by name, so a lookup that runs user
    // code has its side effects here too.
    return ko_obj_new_bool(dest[0] != KO_OBJ_NULL);
}
KO_DEFINE_CONST_FUN_OBJ_2(ko_builtin_hasattr_obj, builtin_hasattr);

static ko_obj_t builtin_setattr(ko_obj_t o, ko_obj_t name, ko_obj_t value) {
    ko_store_attr(o, ko_obj_str_get_qstr(name), value);
    return ko_const_none;
}
KO_DEFINE_CONST_FUN_OBJ_3(ko_builtin_setattr_obj, builtin_setattr);

static ko_obj_t builtin_delattr(ko_obj_t o, ko_obj_t name) {
    // Passing NULL as the value turns the store into a deletion.
    ko_store_attr(o, ko_obj_str_get_qstr(name), KO_OBJ_NULL);
    return ko_const_none;
}
KO_DEFINE_CONST_FUN_OBJ_2(ko_builtin_delattr_obj, builtin_delattr);

// Without an argument it lists the names in the current locals. With one, it finds attributes by
// trying names on the object, so they are found through the same lookup that ordinary attribute
// access uses.
static ko_obj_t builtin_dir(size_t n_args, const ko_obj_t *args) {
    ko_obj_t list = ko_obj_new_list(0, nullptr);
    if (n_args == 0) {
        ko_map_t *map = &ko_locals_get()->map;
        // Runs over alloc and not used, because the entries of a hash table are scattered among
        // empty and deleted slots: 3 entries may sit anywhere in a larger table.
        for (size_t i = 0; i < map->alloc; ++i) {
            if (ko_map_slot_is_filled(map, i)) {
                ko_obj_list_append(list, map->table[i].key);
            }
        }
        return list;
    }
    // Every interned name is tried; __dir__ (name 2) first, and a user __dir__ answers alone.
    const qstr_pool_t *pool = KO_STATE_VM(last_pool);
    // The last pool counts the names in the pools before it, so 300 earlier names and 20 of its
    // own give 320, one past the highest name number 319. The limit is taken once; names interned
    // during the loop are not tried.
    size_t n_qstr = pool->total_prev_len + pool->len;
    for (size_t q = KO_QSTR___dir__; q < n_qstr; ++q) {
        ko_obj_t dest[2];
        ko_load_method_protected(args[0], q, dest, true);
        if (dest[0] == KO_OBJ_NULL) {
            continue;
        }
        // The dest[1] test asks for a method bound to the object. A __dir__ found without a self
        // is just listed as another name.
        if (q == KO_QSTR___dir__ && dest[1] != KO_OBJ_NULL) {
            // The method's result is returned unsorted and unchecked, and the empty list made
            // above is dropped.
            return ko_call_method_n_kw(0, 0, dest);
        }
        // Names are added in the order of their numbers, so the result is not alphabetical.
        ko_obj_list_append(list, KO_OBJ_NEW_QSTR(q));
    }
    return list;
}
KO_DEFINE_CONST_FUN_OBJ_VAR_BETWEEN(ko_builtin_dir_obj, 0, 1, builtin_dir);

// ---------------------------------------------------------------------------
// Text.

static ko_obj_t builtin_repr(ko_obj_t o) {
    vstr_t vstr;
    ko_print_t print;
    // Ties the print sink to the string buffer, so whatever the repr printer writes is collected
    // there. The 16 is a starting size, not a limit on the text.
    vstr_init_print(&vstr, 16, &print);
    ko_obj_print_helper(&print, o, PRINT_REPR);
    return ko_obj_new_str_from_vstr(&vstr);
}
KO_DEFINE_CONST_FUN_OBJ_1(ko_builtin_repr_obj, builtin_repr);

static ko_obj_t builtin_chr(ko_obj_t o) {
    // The conversion to unsigned turns a negative argument into a very large number, so the single
    // upper bound below rejects chr(-1) as well.
    ko_uint_t c = (ko_uint_t)ko_obj_get_int(o);
    if (c > 0x10ffff) {
        ko_raise_ValueError(KO_ERROR_TEXT("chr() arg not in range(0x110000)"));
    }
    // Four bytes are enough for the largest accepted value, 0x10ffff. No terminator is stored,
    // because the length is passed along with the buffer.
    char buf[4];
    size_t len;
    if (c < 0x80) {
        buf[0] = (char)c;
        len = 1;
    } else if (c < 0x800) {
        // Two-byte form, with the upper bits in the lead byte and the lower six in the next: 0xe9
        // gives 0xc3 0xa9.
        buf[0] = (char)(0xc0 | (c >> 6));
        buf[1] = (char)(0x80 | (c & 0x3f));
        len = 2;
    } else if (c < 0x10000) {
        // Three-byte form, with 4, 6 and 6 bits: 0x20ac gives 0xe2 0x82 0xac.
        buf[0] = (char)(0xe0 | (c >> 12));
        buf[1] = (char)(0x80 | ((c >> 6) & 0x3f));
        buf[2] = (char)(0x80 | (c & 0x3f));
        len = 3;
    } else {
        // Four-byte form, with 3, 6, 6 and 6 bits: 0x1f600 gives 0xf0 0x9f 0x98 0x80.
        buf[0] = (char)(0xf0 | (c >> 18));
        buf[1] = (char)(0x80 | ((c >> 12) & 0x3f));
        buf[2] = (char)(0x80 | ((c >> 6) & 0x3f));
        buf[3] = (char)(0x80 | (c & 0x3f));
        len = 4;
    }
    // The result is an interned string, so repeated calls for one code point share a single stored
    // text.
    return KO_OBJ_NEW_QSTR(qstr_from_strn(buf, len));
}
KO_DEFINE_CONST_FUN_OBJ_1(ko_builtin_chr_obj, builtin_chr);

static ko_obj_t builtin_ord(ko_obj_t o) {
    size_t len;
    const char *data = ko_obj_str_get_data(o, &len);
    if (ko_obj_is_str(o)) {
        // A str is measured in characters, not bytes: one character such as 0xe9 takes two bytes
        // in UTF-8 and must still be accepted.
        size_t n_chars = utf8_charlen((const uint8_t *)data, len);
        if (n_chars == 1) {
            return KO_OBJ_NEW_SMALL_INT(utf8_get_char((const uint8_t *)data));
        }
        // Makes the error message count characters: for a two-character string that takes three
        // bytes it reports 2.
        len = n_chars;
    } else if (len == 1) {
        // The cast keeps byte 0xff at 255 where plain char is signed; without it the result would
        // be -1.
        return KO_OBJ_NEW_SMALL_INT((uint8_t)data[0]);
    }
    ko_raise_TypeError_varg(KO_ERROR_TEXT("ord() expected a character, but string of length %d found"), (int)len);
}
KO_DEFINE_CONST_FUN_OBJ_1(ko_builtin_ord_obj, builtin_ord);

// The # flag supplies the prefix, so hex(255) becomes '%#x' % 255 and gives 0xff.
KO_DEFINE_STR_OBJ(hex_format_obj, "%#x");
KO_DEFINE_STR_OBJ(oct_format_obj, "%#o");
// The % operator has no binary conversion, so this one is written for str.format and bin calls
// that method instead.
KO_DEFINE_STR_OBJ(bin_format_obj, "{:#b}");

static ko_obj_t builtin_hex(ko_obj_t o) {
    return ko_binary_op(KO_BINARY_OP_MODULO, KO_OBJ_FROM_PTR((void *)&hex_format_obj), o);
}
KO_DEFINE_CONST_FUN_OBJ_1(ko_builtin_hex_obj, builtin_hex);

static ko_obj_t builtin_oct(ko_obj_t o) {
    return ko_binary_op(KO_BINARY_OP_MODULO, KO_OBJ_FROM_PTR((void *)&oct_format_obj), o);
}
KO_DEFINE_CONST_FUN_OBJ_1(ko_builtin_oct_obj, builtin_oct);

static ko_obj_t builtin_bin(ko_obj_t o) {
    // Laid out as a method call expects it: the function, its self, then the one argument. The
    // lookup fills the first two. For bin(5) the call gives 0b101.
    ko_obj_t dest[3];
    ko_load_method(KO_OBJ_FROM_PTR((void *)&bin_format_obj), KO_QSTR_format, dest);
    dest[2] = o;
    return ko_call_method_n_kw(1, 0, dest);
}
KO_DEFINE_CONST_FUN_OBJ_1(ko_builtin_bin_obj, builtin_bin);

// ---------------------------------------------------------------------------
// print

static ko_obj_t builtin_print(size_t n_args, const ko_obj_t *args, ko_map_t *kw_args) {
    // These constants index vals, which is filled in the order of the table below, so the two
    // lists must be changed together.
    enum { ARG_sep, ARG_end, ARG_flush, ARG_file };
    static const ko_arg_t allowed[] = {
        {KO_QSTR_sep, KO_ARG_KW_ONLY | KO_ARG_OBJ, {.u_rom_obj = KO_ROM_QSTR(KO_QSTR__space_)}},
        {KO_QSTR_end, KO_ARG_KW_ONLY | KO_ARG_OBJ, {.u_rom_obj = KO_ROM_QSTR(KO_QSTR__newline_)}},
        {KO_QSTR_flush, KO_ARG_KW_ONLY | KO_ARG_BOOL, {.u_bool = false}},
        {KO_QSTR_file, KO_ARG_KW_ONLY | KO_ARG_OBJ, {.u_rom_obj = KO_ROM_NONE}},
    };
    // These repeat the defaults in the table, because a call without keywords skips the parser. A
    // changed default has to be changed in both places.
    const char *sep = " ";
    size_t sep_len = 1;
    const char *end = "\n";
    size_t end_len = 1;
    // Declared out here and not in the keyword branch, because print may still point to it when
    // the values are written.
    ko_print_t file_print;
    const ko_print_t *print = &ko_sys_stdout_print;
    ko_obj_t file = ko_const_none;
    bool flush = false;
    if (kw_args->used != 0) {
        ko_arg_val_t vals[KO_ARRAY_SIZE(allowed)];
        // Zero positional arguments are handed over because the positional ones are the values to
        // print; only the keywords are parsed.
        ko_arg_parse_all(0, nullptr, kw_args, KO_ARRAY_SIZE(allowed), allowed, vals);
        sep = ko_obj_str_get_data(vals[ARG_sep].u_obj, &sep_len);
        end = ko_obj_str_get_data(vals[ARG_end].u_obj, &end_len);
        flush = vals[ARG_flush].u_bool;
        file = vals[ARG_file].u_obj;
        if (file != ko_const_none) {
            // Checked before the first write, so an object that cannot be written to raises
            // without part of the line having appeared.
            ko_get_stream_raise(file, KO_STREAM_OP_WRITE);
            file_print.data = KO_OBJ_TO_PTR(file);
            file_print.print_strn = ko_stream_write_adaptor;
            print = &file_print;
        }
    }
    for (size_t i = 0; i < n_args; ++i) {
        if (i > 0) {
            // Written before each value except the first, so print(1, 2, 3, sep="-") gives 1-2-3
            // and a single value gets no separator.
            print->print_strn(print->data, sep, sep_len);
        }
        ko_obj_print_helper(print, args[i], PRINT_STR);
    }
    // Written even when there are no values, so print() outputs just the end text.
    print->print_strn(print->data, end, end_len);
    if (flush) {
        // Flushes the sink that was written to: the given stream, or the board's standard output
        // when no file was named.
        if (file != ko_const_none) {
            ko_stream_flush(file);
        } else {
            ko_hal_stdout_flush();
        }
    }
    return ko_const_none;
}
KO_DEFINE_CONST_FUN_OBJ_KW(ko_builtin_print_obj, 0, builtin_print);

// ---------------------------------------------------------------------------
// round

// The number of bits of |x| for an int x.
static size_t int_bit_length(ko_obj_t x) {
    if (KO_OBJ_IS_SMALL_INT(x)) {
        ko_int_t v = KO_OBJ_SMALL_INT_VALUE(x);
        // Negated as an unsigned number, because the most negative word has no positive
        // counterpart and negating it as signed would overflow.
        ko_uint_t magnitude = v < 0 ? (ko_uint_t)0 - (ko_uint_t)v : (ko_uint_t)v;
        // Zero is handled apart since __builtin_clz is undefined for it. With a 32-bit word, 5 has
        // 29 leading zeros and so 3 bits.
        return magnitude == 0 ? 0 : 8 * sizeof(magnitude) - (size_t)__builtin_clz(magnitude);
    }
    return mpz_bit_length(&((const ko_obj_int_t *)KO_OBJ_TO_PTR(x))->mpz);
}

// Ints are rounded with exact integer arithmetic and stay ints. Other values go through float, and
// give an int when no digit count is passed and a float when one is.
static ko_obj_t builtin_round(size_t n_args, const ko_obj_t *args) {
    ko_obj_t x = args[0];
    if (ko_obj_is_int(x)) {
        if (n_args == 1 || args[1] == ko_const_none) {
            return x;
        }
        ko_int_t ndigits = ko_obj_get_int(args[1]);
        // An int has no digits after the point, so zero or more places leave it unchanged.
        if (ndigits >= 0) {
            return x;
        }
        // Once 10 ** -ndigits is more than twice |x| every int rounds to 0: answered without
        // computing a power that could be far too big (or negating the most negative word).
        ko_uint_t places = (ko_uint_t)0 - (ko_uint_t)ndigits;
        // For x = 7 the length is 3, so from 5 places on the answer is 0: 100000 is far more than
        // twice 7. With 4 places the general path below runs and also arrives at 0.
        if (places > int_bit_length(x) + 1) {
            return KO_OBJ_NEW_SMALL_INT(0);
        }
        // Round half to even at 10 ** -ndigits, with the generic operators (big ints work).
        ko_obj_t mult = ko_binary_op(KO_BINARY_OP_POWER, KO_OBJ_NEW_SMALL_INT(10), ko_obj_new_int_from_uint(places));
        // At least one place is removed here, so mult is 10 or a higher power of ten and therefore
        // even, and the half is exact.
        ko_obj_t half = ko_binary_op(KO_BINARY_OP_FLOOR_DIVIDE, mult, KO_OBJ_NEW_SMALL_INT(2));
        // Python's modulo takes the sign of the divisor, so this lies between 0 and mult - 1 for
        // negative x too, and x minus it is the multiple at or below x. For round(-17, -1) it is 3
        // and the lower multiple is -20.
        ko_obj_t modulo = ko_binary_op(KO_BINARY_OP_MODULO, x, mult);
        ko_obj_t rounded = ko_binary_op(KO_BINARY_OP_SUBTRACT, x, modulo);
        // Nearer to the lower multiple: for round(123, -1), 3 is below the half 5 and the result
        // is 120.
        if (ko_binary_op(KO_BINARY_OP_MORE, half, modulo) == ko_const_true) {
            return rounded;
        }
        if (ko_binary_op(KO_BINARY_OP_MORE, modulo, half) == ko_const_true) {
            // Nearer to the upper multiple: for round(127, -1), 120 + 10 gives 130.
            return ko_binary_op(KO_BINARY_OP_ADD, rounded, mult);
        }
        // Exactly halfway, so the multiple with the even quotient wins. round(25, -1) has quotient
        // 2 and stays at 20; round(35, -1) has quotient 3 and goes up to 40.
        ko_obj_t quotient = ko_binary_op(KO_BINARY_OP_FLOOR_DIVIDE, x, mult);
        if (ko_obj_is_true(ko_binary_op(KO_BINARY_OP_AND, quotient, KO_OBJ_NEW_SMALL_INT(1)))) {
            return ko_binary_op(KO_BINARY_OP_ADD, rounded, mult);
        }
        return rounded;
    }
    ko_float_t val = ko_obj_get_float(x);
    if (n_args == 1 || args[1] == ko_const_none) {
        // In the default rounding mode nearbyintf takes ties to the even neighbour, matching the
        // int path: 2.5 gives 2 and 3.5 gives 4.
        return ko_obj_new_int_from_float(__builtin_nearbyintf(val));
    }
    // A negative digit count makes this a fraction, so one formula serves both directions:
    // round(1234.0, -2) scales to about 12.34, rounds to 12 and divides back to about 1200.
    ko_float_t mult = __builtin_powf(10.0f, (ko_float_t)ko_obj_get_int(args[1]));
    ko_float_t scaled = val * mult;
    // A digit count such as -50 underflows the single-precision power to zero. Going on would
    // divide zero by zero and return NaN for an ordinary number.
    if (mult == 0.0f) {
        // More digits removed than the float has: what is left is a zero of x's sign.
        return ko_obj_new_float(__builtin_copysignf(0.0f, val));
    }
    // Covers a product that overflows, as with 1e30 and 20 digits, and a power that is itself
    // infinite, as with 40 digits, where even a value of 0.0 would scale to NaN.
    if (!__builtin_isfinite(scaled)) {
        return ko_obj_new_float(val);  // finer than the float's precision (or not finite)
    }
    return ko_obj_new_float(__builtin_nearbyintf(scaled) / mult);
}
KO_DEFINE_CONST_FUN_OBJ_VAR_BETWEEN(ko_builtin_round_obj, 1, 2, builtin_round);

// ---------------------------------------------------------------------------
// The module table, in the documented order.

static const ko_rom_map_elem_t builtins_globals_table[] = {
    {KO_ROM_QSTR(KO_QSTR___name__), KO_ROM_QSTR(KO_QSTR_builtins)},

    // Functions used by compiled code.
    {KO_ROM_QSTR(KO_QSTR___build_class__), KO_ROM_PTR(&ko_builtin___build_class___obj)},
    {KO_ROM_QSTR(KO_QSTR___import__), KO_ROM_PTR(&ko_builtin___import___obj)},
    {KO_ROM_QSTR(KO_QSTR___repl_print__), KO_ROM_PTR(&ko_builtin___repl_print___obj)},

    // Types.
    {KO_ROM_QSTR(KO_QSTR_bool), KO_ROM_PTR(&ko_type_bool)},
    {KO_ROM_QSTR(KO_QSTR_bytes), KO_ROM_PTR(&ko_type_bytes)},
    {KO_ROM_QSTR(KO_QSTR_bytearray), KO_ROM_PTR(&ko_type_bytearray)},
    {KO_ROM_QSTR(KO_QSTR_complex), KO_ROM_PTR(&ko_type_complex)},
    {KO_ROM_QSTR(KO_QSTR_dict), KO_ROM_PTR(&ko_type_dict)},
    {KO_ROM_QSTR(KO_QSTR_enumerate), KO_ROM_PTR(&ko_type_enumerate)},
    {KO_ROM_QSTR(KO_QSTR_filter), KO_ROM_PTR(&ko_type_filter)},
    {KO_ROM_QSTR(KO_QSTR_float), KO_ROM_PTR(&ko_type_float)},
    {KO_ROM_QSTR(KO_QSTR_frozenset), KO_ROM_PTR(&ko_type_frozenset)},
    {KO_ROM_QSTR(KO_QSTR_int), KO_ROM_PTR(&ko_type_int)},
    {KO_ROM_QSTR(KO_QSTR_list), KO_ROM_PTR(&ko_type_list)},
    {KO_ROM_QSTR(KO_QSTR_map), KO_ROM_PTR(&ko_type_map)},
    {KO_ROM_QSTR(KO_QSTR_memoryview), KO_ROM_PTR(&ko_type_memoryview)},
    {KO_ROM_QSTR(KO_QSTR_object), KO_ROM_PTR(&ko_type_object)},
    {KO_ROM_QSTR(KO_QSTR_property), KO_ROM_PTR(&ko_type_property)},
    {KO_ROM_QSTR(KO_QSTR_range), KO_ROM_PTR(&ko_type_range)},
    {KO_ROM_QSTR(KO_QSTR_reversed), KO_ROM_PTR(&ko_type_reversed)},
    {KO_ROM_QSTR(KO_QSTR_set), KO_ROM_PTR(&ko_type_set)},
    {KO_ROM_QSTR(KO_QSTR_slice), KO_ROM_PTR(&ko_type_slice)},
    {KO_ROM_QSTR(KO_QSTR_str), KO_ROM_PTR(&ko_type_str)},
    {KO_ROM_QSTR(KO_QSTR_super), KO_ROM_PTR(&ko_type_super)},
    {KO_ROM_QSTR(KO_QSTR_tuple), KO_ROM_PTR(&ko_type_tuple)},
    {KO_ROM_QSTR(KO_QSTR_type), KO_ROM_PTR(&ko_type_type)},
    {KO_ROM_QSTR(KO_QSTR_zip), KO_ROM_PTR(&ko_type_zip)},
    {KO_ROM_QSTR(KO_QSTR_classmethod), KO_ROM_PTR(&ko_type_classmethod)},
    {KO_ROM_QSTR(KO_QSTR_staticmethod), KO_ROM_PTR(&ko_type_staticmethod)},

    // Constants.
    {KO_ROM_QSTR(KO_QSTR_Ellipsis), KO_ROM_PTR(&ko_const_ellipsis_obj)},
    {KO_ROM_QSTR(KO_QSTR_NotImplemented), KO_ROM_PTR(&ko_const_notimplemented_obj)},

    // Functions.
    {KO_ROM_QSTR(KO_QSTR_abs), KO_ROM_PTR(&ko_builtin_abs_obj)},
    {KO_ROM_QSTR(KO_QSTR_all), KO_ROM_PTR(&ko_builtin_all_obj)},
    {KO_ROM_QSTR(KO_QSTR_any), KO_ROM_PTR(&ko_builtin_any_obj)},
    {KO_ROM_QSTR(KO_QSTR_bin), KO_ROM_PTR(&ko_builtin_bin_obj)},
    {KO_ROM_QSTR(KO_QSTR_callable), KO_ROM_PTR(&ko_builtin_callable_obj)},
    {KO_ROM_QSTR(KO_QSTR_compile), KO_ROM_PTR(&ko_builtin_compile_obj)},
    {KO_ROM_QSTR(KO_QSTR_chr), KO_ROM_PTR(&ko_builtin_chr_obj)},
    {KO_ROM_QSTR(KO_QSTR_delattr), KO_ROM_PTR(&ko_builtin_delattr_obj)},
    {KO_ROM_QSTR(KO_QSTR_dir), KO_ROM_PTR(&ko_builtin_dir_obj)},
    {KO_ROM_QSTR(KO_QSTR_divmod), KO_ROM_PTR(&ko_builtin_divmod_obj)},
    {KO_ROM_QSTR(KO_QSTR_eval), KO_ROM_PTR(&ko_builtin_eval_obj)},
    {KO_ROM_QSTR(KO_QSTR_exec), KO_ROM_PTR(&ko_builtin_exec_obj)},
    {KO_ROM_QSTR(KO_QSTR_getattr), KO_ROM_PTR(&ko_builtin_getattr_obj)},
    {KO_ROM_QSTR(KO_QSTR_setattr), KO_ROM_PTR(&ko_builtin_setattr_obj)},
    {KO_ROM_QSTR(KO_QSTR_globals), KO_ROM_PTR(&ko_builtin_globals_obj)},
    {KO_ROM_QSTR(KO_QSTR_hasattr), KO_ROM_PTR(&ko_builtin_hasattr_obj)},
    {KO_ROM_QSTR(KO_QSTR_hash), KO_ROM_PTR(&ko_builtin_hash_obj)},
    {KO_ROM_QSTR(KO_QSTR_help), KO_ROM_PTR(&ko_builtin_help_obj)},
    {KO_ROM_QSTR(KO_QSTR_hex), KO_ROM_PTR(&ko_builtin_hex_obj)},
    {KO_ROM_QSTR(KO_QSTR_id), KO_ROM_PTR(&ko_builtin_id_obj)},
    {KO_ROM_QSTR(KO_QSTR_input), KO_ROM_PTR(&ko_builtin_input_obj)},
    {KO_ROM_QSTR(KO_QSTR_isinstance), KO_ROM_PTR(&ko_builtin_isinstance_obj)},
    {KO_ROM_QSTR(KO_QSTR_issubclass), KO_ROM_PTR(&ko_builtin_issubclass_obj)},
    {KO_ROM_QSTR(KO_QSTR_iter), KO_ROM_PTR(&ko_builtin_iter_var_obj)},
    {KO_ROM_QSTR(KO_QSTR_len), KO_ROM_PTR(&ko_builtin_len_obj)},
    {KO_ROM_QSTR(KO_QSTR_locals), KO_ROM_PTR(&ko_builtin_locals_obj)},
    {KO_ROM_QSTR(KO_QSTR_max), KO_ROM_PTR(&ko_builtin_max_obj)},
    {KO_ROM_QSTR(KO_QSTR_min), KO_ROM_PTR(&ko_builtin_min_obj)},
    {KO_ROM_QSTR(KO_QSTR_next), KO_ROM_PTR(&ko_builtin_next_default_obj)},
    {KO_ROM_QSTR(KO_QSTR_oct), KO_ROM_PTR(&ko_builtin_oct_obj)},
    {KO_ROM_QSTR(KO_QSTR_open), KO_ROM_PTR(&ko_builtin_open_obj)},
    {KO_ROM_QSTR(KO_QSTR_ord), KO_ROM_PTR(&ko_builtin_ord_obj)},
    {KO_ROM_QSTR(KO_QSTR_pow), KO_ROM_PTR(&ko_builtin_pow_obj)},
    {KO_ROM_QSTR(KO_QSTR_print), KO_ROM_PTR(&ko_builtin_print_obj)},
    {KO_ROM_QSTR(KO_QSTR_repr), KO_ROM_PTR(&ko_builtin_repr_obj)},
    {KO_ROM_QSTR(KO_QSTR_round), KO_ROM_PTR(&ko_builtin_round_obj)},
    {KO_ROM_QSTR(KO_QSTR_sorted), KO_ROM_PTR(&ko_builtin_sorted_obj)},
    {KO_ROM_QSTR(KO_QSTR_sum), KO_ROM_PTR(&ko_builtin_sum_obj)},

    // Exceptions.
    {KO_ROM_QSTR(KO_QSTR_BaseException), KO_ROM_PTR(&ko_type_BaseException)},
    {KO_ROM_QSTR(KO_QSTR_ArithmeticError), KO_ROM_PTR(&ko_type_ArithmeticError)},
    {KO_ROM_QSTR(KO_QSTR_AssertionError), KO_ROM_PTR(&ko_type_AssertionError)},
    {KO_ROM_QSTR(KO_QSTR_AttributeError), KO_ROM_PTR(&ko_type_AttributeError)},
    {KO_ROM_QSTR(KO_QSTR_EOFError), KO_ROM_PTR(&ko_type_EOFError)},
    {KO_ROM_QSTR(KO_QSTR_Exception), KO_ROM_PTR(&ko_type_Exception)},
    {KO_ROM_QSTR(KO_QSTR_GeneratorExit), KO_ROM_PTR(&ko_type_GeneratorExit)},
    {KO_ROM_QSTR(KO_QSTR_ImportError), KO_ROM_PTR(&ko_type_ImportError)},
    {KO_ROM_QSTR(KO_QSTR_IndentationError), KO_ROM_PTR(&ko_type_IndentationError)},
    {KO_ROM_QSTR(KO_QSTR_IndexError), KO_ROM_PTR(&ko_type_IndexError)},
    {KO_ROM_QSTR(KO_QSTR_KeyboardInterrupt), KO_ROM_PTR(&ko_type_KeyboardInterrupt)},
    {KO_ROM_QSTR(KO_QSTR_ReloadException), KO_ROM_PTR(&ko_type_ReloadException)},
    {KO_ROM_QSTR(KO_QSTR_KeyError), KO_ROM_PTR(&ko_type_KeyError)},
    {KO_ROM_QSTR(KO_QSTR_LookupError), KO_ROM_PTR(&ko_type_LookupError)},
    {KO_ROM_QSTR(KO_QSTR_MemoryError), KO_ROM_PTR(&ko_type_MemoryError)},
    {KO_ROM_QSTR(KO_QSTR_NameError), KO_ROM_PTR(&ko_type_NameError)},
    {KO_ROM_QSTR(KO_QSTR_NotImplementedError), KO_ROM_PTR(&ko_type_NotImplementedError)},
    {KO_ROM_QSTR(KO_QSTR_OSError), KO_ROM_PTR(&ko_type_OSError)},
    {KO_ROM_QSTR(KO_QSTR_TimeoutError), KO_ROM_PTR(&ko_type_TimeoutError)},
    {KO_ROM_QSTR(KO_QSTR_ConnectionError), KO_ROM_PTR(&ko_type_ConnectionError)},
    {KO_ROM_QSTR(KO_QSTR_BrokenPipeError), KO_ROM_PTR(&ko_type_BrokenPipeError)},
    {KO_ROM_QSTR(KO_QSTR_OverflowError), KO_ROM_PTR(&ko_type_OverflowError)},
    {KO_ROM_QSTR(KO_QSTR_RuntimeError), KO_ROM_PTR(&ko_type_RuntimeError)},
    {KO_ROM_QSTR(KO_QSTR_StopAsyncIteration), KO_ROM_PTR(&ko_type_StopAsyncIteration)},
    {KO_ROM_QSTR(KO_QSTR_StopIteration), KO_ROM_PTR(&ko_type_StopIteration)},
    {KO_ROM_QSTR(KO_QSTR_SyntaxError), KO_ROM_PTR(&ko_type_SyntaxError)},
    {KO_ROM_QSTR(KO_QSTR_SystemExit), KO_ROM_PTR(&ko_type_SystemExit)},
    {KO_ROM_QSTR(KO_QSTR_TypeError), KO_ROM_PTR(&ko_type_TypeError)},
    {KO_ROM_QSTR(KO_QSTR_UnicodeError), KO_ROM_PTR(&ko_type_UnicodeError)},
    {KO_ROM_QSTR(KO_QSTR_ValueError), KO_ROM_PTR(&ko_type_ValueError)},
    {KO_ROM_QSTR(KO_QSTR_ZeroDivisionError), KO_ROM_PTR(&ko_type_ZeroDivisionError)},
    {KO_ROM_QSTR(KO_QSTR_Warning), KO_ROM_PTR(&ko_type_Warning)},
    {KO_ROM_QSTR(KO_QSTR_FutureWarning), KO_ROM_PTR(&ko_type_FutureWarning)},
};

// The entry count comes from the size of the array, so a row can be added to the table without
// changing a number here.
KO_DEFINE_CONST_DICT(ko_module_builtins_globals, builtins_globals_table);
KO_DEFINE_CONST_MODULE(ko_module_builtins, &ko_module_builtins_globals);
// Ties the module object to the name builtins, the same name the table gives as __name__.
KO_REGISTER_MODULE(KO_QSTR_builtins, ko_module_builtins);
