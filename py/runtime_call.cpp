// Calls: the generic call through a type's call slot, method calls with an optional self,
// and calls with star arguments, whose argument array is assembled on the Python stack (or,
// when it is large, on the heap).
#include <cstring>

#include "py/exception.h"
#include "py/nlr.h"
#include "py/objtuple.h"
#include "py/print.h"
#include "py/pystack.h"
#include "py/runtime.h"

ko_obj_t ko_call_function_n_kw(ko_obj_t fun, size_t n_args, size_t n_kw, const ko_obj_t *args) {
    const ko_obj_type_t *type = ko_obj_get_type(fun);
    if (KO_LIKELY(KO_OBJ_TYPE_HAS_SLOT(type, call))) {
        return KO_OBJ_TYPE_GET_SLOT(type, call)(fun, n_args, n_kw, args);
    }
    ko_raise_TypeError_varg(KO_ERROR_TEXT("'%q' object isn't callable"), (qstr)type->name);
}

ko_obj_t ko_call_function_0(ko_obj_t fun) {
    return ko_call_function_n_kw(fun, 0, 0, nullptr);
}

ko_obj_t ko_call_function_1(ko_obj_t fun, ko_obj_t arg) {
    return ko_call_function_n_kw(fun, 1, 0, &arg);
}

ko_obj_t ko_call_function_2(ko_obj_t fun, ko_obj_t arg1, ko_obj_t arg2) {
    ko_obj_t args[2] = {arg1, arg2};
    return ko_call_function_n_kw(fun, 2, 0, args);
}

ko_obj_t ko_call_method_n_kw(size_t n_args, size_t n_kw, const ko_obj_t *args) {
    // args[1] is self, or NULL for a plain function found as an attribute.
    size_t adjust = args[1] == KO_OBJ_NULL ? 0 : 1;
    return ko_call_function_n_kw(args[0], n_args + adjust, n_kw, args + 2 - adjust);
}

ko_obj_t ko_call_function_1_protected(ko_obj_t fun, ko_obj_t arg) {
    nlr_buf_t nlr;
    if (nlr_push(&nlr) == 0) {
        ko_obj_t ret = ko_call_function_1(fun, arg);
        nlr_pop();
        return ret;
    }
    ko_obj_print_exception(&ko_plat_print, KO_OBJ_FROM_PTR(nlr.ret_val));
    return KO_OBJ_NULL;
}

ko_obj_t ko_call_function_2_protected(ko_obj_t fun, ko_obj_t arg1, ko_obj_t arg2) {
    nlr_buf_t nlr;
    if (nlr_push(&nlr) == 0) {
        ko_obj_t ret = ko_call_function_2(fun, arg1, arg2);
        nlr_pop();
        return ret;
    }
    ko_obj_print_exception(&ko_plat_print, KO_OBJ_FROM_PTR(nlr.ret_val));
    return KO_OBJ_NULL;
}

// ---------------------------------------------------------------------------
// Star arguments.

// The argument array being assembled: positional words first, then keyword pairs. It lives
// on the Python stack while it takes at most a quarter of the room left there (so the callee
// keeps room for its frames), else on the collected heap. On the Python stack it is the top
// allocation (anything called while it is filled releases its own frames before returning),
// so it can grow in place until it moves to the heap.
struct call_args_t {
    ko_obj_t *args;
    size_t alloc;  // words
    size_t n_pos;
    size_t n_kw;
    bool on_heap;
};

// Whether `words` argument words starting at `start` leave enough of the Python stack free.
static bool args_fit_pystack(const void *start, size_t words) {
    size_t room = (size_t)(KO_STATE_THREAD(pystack_end) - (const uint8_t *)start);
    return KO_ALIGN_UP(words * sizeof(ko_obj_t), KO_PYSTACK_ALIGN) <= room / KO_CALL_ARGS_PYSTACK_SHARE;
}

ko_obj_t *ko_call_args_alloc_slow(size_t n_words, bool *on_heap) {
    *on_heap = !args_fit_pystack(KO_STATE_THREAD(pystack_cur), n_words);
    if (*on_heap) {
        return m_new(ko_obj_t, n_words);
    }
    return (ko_obj_t *)ko_pystack_alloc(n_words * sizeof(ko_obj_t));
}

static void args_init(call_args_t *a, size_t words) {
    a->alloc = words == 0 ? 1 : words;
    a->n_pos = 0;
    a->n_kw = 0;
    a->args = ko_call_args_alloc(a->alloc, &a->on_heap);
}

static void args_reserve(call_args_t *a, size_t more_words) {
    size_t used = a->n_pos + 2 * a->n_kw;
    if (used + more_words <= a->alloc) {
        return;
    }
    size_t new_alloc = a->alloc * 2;
    if (new_alloc < used + more_words) {
        new_alloc = used + more_words;
    }
    if (a->on_heap) {
        a->args = m_renew(ko_obj_t, a->args, new_alloc);
    } else if (args_fit_pystack(a->args, new_alloc)) {
        a->args = (ko_obj_t *)ko_pystack_realloc_top(a->args, new_alloc * sizeof(ko_obj_t));
    } else {
        ko_obj_t *moved = m_new(ko_obj_t, new_alloc);
        memcpy(moved, a->args, used * sizeof(ko_obj_t));
        ko_pystack_free(a->args);
        a->args = moved;
        a->on_heap = true;
    }
    a->alloc = new_alloc;
}

static void args_release(call_args_t *a) {
    ko_call_args_free(a->args, a->alloc, a->on_heap);
}

static void args_push_pos(call_args_t *a, ko_obj_t value) {
    args_reserve(a, 1);
    a->args[a->n_pos++] = value;
}

static void args_push_kw(call_args_t *a, ko_obj_t key, ko_obj_t value) {
    args_reserve(a, 2);
    ko_obj_t *pair = a->args + a->n_pos + 2 * a->n_kw;
    pair[0] = key;
    pair[1] = value;
    a->n_kw++;
}

// A keyword name as an interned-string word (non-strings raise TypeError).
static ko_obj_t intern_key(ko_obj_t key) {
    if (KO_OBJ_IS_QSTR(key)) {
        return key;
    }
    if (!ko_obj_is_str(key)) {
        ko_raise_TypeError(KO_ERROR_TEXT("keywords must be strings"));
    }
    return KO_OBJ_NEW_QSTR(ko_obj_str_get_qstr(key));
}

ko_obj_t ko_call_method_n_kw_var(bool have_self, size_t n_args_n_kw, const ko_obj_t *args) {
    size_t n_args = n_args_n_kw & 0xff;
    size_t n_kw = (n_args_n_kw >> 8) & 0xff;
    ko_obj_t fun = *args++;
    ko_obj_t self = KO_OBJ_NULL;
    if (have_self) {
        self = *args++;  // may be NULL: a plain function found as an attribute
    }
    const ko_obj_t *kw_args = args + n_args;
    ko_uint_t star_mask = (ko_uint_t)KO_OBJ_SMALL_INT_VALUE(kw_args[2 * n_kw]);

    // Estimate the final size from the lengths that are known.
    size_t n_pos_est = n_args + (self != KO_OBJ_NULL ? 1 : 0);
    size_t n_kw_est = n_kw;
    if (star_mask != 0) {
        for (size_t i = 0; i < n_args; ++i) {
            if (star_mask & ((ko_uint_t)1 << i)) {
                ko_obj_t len = ko_obj_len_maybe(args[i]);
                if (len != KO_OBJ_NULL && KO_OBJ_IS_SMALL_INT(len)) {
                    n_pos_est += KO_OBJ_SMALL_INT_VALUE(len);
                    n_pos_est--;
                }
            }
        }
    }
    for (size_t i = 0; i < n_kw; ++i) {
        ko_obj_t value = kw_args[2 * i + 1];
        if (kw_args[2 * i] == KO_OBJ_NULL && ko_obj_is_dict_or_ordereddict(value)) {
            n_kw_est += ko_obj_dict_len(value);
            n_kw_est--;
        }
    }

    call_args_t a;
    args_init(&a, n_pos_est + 2 * n_kw_est);
    if (self != KO_OBJ_NULL) {
        args_push_pos(&a, self);
    }

    for (size_t i = 0; i < n_args; ++i) {
        ko_obj_t arg = args[i];
        if (!(star_mask & ((ko_uint_t)1 << i))) {
            args_push_pos(&a, arg);
        } else if (ko_obj_is_type(arg, &ko_type_tuple) || ko_obj_is_type(arg, &ko_type_list)) {
            size_t len;
            ko_obj_t *items;
            ko_obj_get_array(arg, &len, &items);
            args_reserve(&a, len);
            memcpy(a.args + a.n_pos, items, len * sizeof(ko_obj_t));
            a.n_pos += len;
        } else {
            ko_obj_iter_buf_t iter_buf;
            ko_obj_t iter = ko_getiter(arg, &iter_buf);
            ko_obj_t item;
            while ((item = ko_iternext(iter)) != KO_OBJ_NULL) {
                args_push_pos(&a, item);
            }
        }
    }

    for (size_t i = 0; i < n_kw; ++i) {
        ko_obj_t key = kw_args[2 * i];
        ko_obj_t value = kw_args[2 * i + 1];
        if (key != KO_OBJ_NULL) {
            args_push_kw(&a, key, value);
        } else if (ko_obj_is_dict_or_ordereddict(value)) {
            ko_map_t *map = ko_obj_dict_get_map(value);
            for (size_t j = 0; j < map->alloc; ++j) {
                if (ko_map_slot_is_filled(map, j)) {
                    ko_obj_t k = intern_key(map->table[j].key);
                    args_push_kw(&a, k, map->table[j].value);
                }
            }
        } else {
            // Any other mapping: its keys(), then __getitem__ for each key.
            ko_obj_t dest[3];
            ko_load_method_maybe(value, KO_QSTR_keys, dest);
            if (dest[0] == KO_OBJ_NULL) {
                ko_raise_TypeError_varg(KO_ERROR_TEXT("argument after ** must be a mapping, not %s"),
                                        ko_obj_get_type_str(value));
            }
            ko_obj_t keys = ko_call_method_n_kw(0, 0, dest);
            ko_load_method(value, KO_QSTR___getitem__, dest);
            ko_obj_iter_buf_t iter_buf;
            ko_obj_t iter = ko_getiter(keys, &iter_buf);
            ko_obj_t k;
            while ((k = ko_iternext(iter)) != KO_OBJ_NULL) {
                ko_obj_t qk = intern_key(k);
                dest[2] = k;
                ko_obj_t v = ko_call_method_n_kw(1, 0, dest);
                args_push_kw(&a, qk, v);
            }
        }
    }

    // Keyword pairs must follow the positional words directly.
    ko_obj_t result = ko_call_function_n_kw(fun, a.n_pos, a.n_kw, a.args);
    args_release(&a);
    return result;
}
