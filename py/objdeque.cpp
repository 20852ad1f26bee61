// collections.deque (the ring and its invariants are described in py/objdeque.h).
#include "py/objdeque.h"

#include "py/objlist.h"
#include "py/print.h"
#include "py/runtime.h"

// The deque record behind self: itself, or the native part of an instance of a user
// subclass (whose methods are called with the instance).
static ko_obj_deque_t *deque_of(ko_obj_t self_in) {
    if (!ko_obj_is_type(self_in, &ko_type_deque)) {
        ko_obj_t native = ko_obj_subclass_native(self_in, &ko_type_deque);
        if (native == KO_OBJ_NULL) {
            ko_arg_validate_type(self_in, &ko_type_deque, KO_QSTR_self);
        }
        self_in = native;
    }
    return (ko_obj_deque_t *)KO_OBJ_TO_PTR(self_in);
}

static inline size_t deque_len(const ko_obj_deque_t *self) {
    return self->i_put >= self->i_get ? self->i_put - self->i_get : self->i_put + self->alloc - self->i_get;
}

// The smallest ring of a growing deque, and how it grows: to twice its size.
static constexpr size_t DEQUE_GROWING_START = 8;

// deque([iterable[, maxlen[, flags]]]): without a maxlen (or with None) the deque grows;
// with one its ring is allocated at once and fixed. Both may also be given by keyword.
static ko_obj_t deque_make_new(const ko_obj_type_t *type, size_t n_args, size_t n_kw, const ko_obj_t *args) {
    enum { ARG_iterable, ARG_maxlen, ARG_flags };
    static const ko_arg_t allowed[] = {
        {KO_QSTR_iterable, KO_ARG_OBJ, {.u_obj = KO_OBJ_NULL}},
        {KO_QSTR_maxlen, KO_ARG_OBJ, {.u_rom_obj = KO_ROM_NONE}},
        {KO_QSTR_flags, KO_ARG_INT, {.u_int = 0}},
    };
    ko_arg_val_t vals[KO_ARRAY_SIZE(allowed)];
    ko_arg_parse_all_kw_array(n_args, n_kw, args, KO_ARRAY_SIZE(allowed), allowed, vals);

    size_t alloc;
    uint32_t flags;
    if (vals[ARG_maxlen].u_obj == ko_const_none) {
        alloc = DEQUE_GROWING_START;
        flags = KO_DEQUE_FLAG_GROWS;
    } else {
        ko_int_t maxlen = ko_obj_get_int(vals[ARG_maxlen].u_obj);
        if (maxlen < 0) {
            ko_raise_msg(&ko_type_ValueError, nullptr);
        }
        if ((size_t)maxlen >= SIZE_MAX / sizeof(ko_obj_t)) {
            m_malloc_fail(SIZE_MAX);  // the ring's size in bytes would not fit a word
        }
        alloc = (size_t)maxlen + 1;
        flags = (uint32_t)vals[ARG_flags].u_int & ~KO_DEQUE_FLAG_GROWS;
    }
    ko_obj_deque_t *o = ko_obj_malloc(ko_obj_deque_t, type);
    o->items = m_new0(ko_obj_t, alloc);
    o->alloc = alloc;
    o->flags = flags;
    ko_obj_t self = KO_OBJ_FROM_PTR(o);
    if (vals[ARG_iterable].u_obj != KO_OBJ_NULL) {
        ko_obj_deque_extend(self, vals[ARG_iterable].u_obj);
    }
    return self;
}

// Moves the items of a full growing deque into a ring twice the size, from slot 0. The new
// ring is allocated before anything changes, so a MemoryError leaves the deque as it was.
static void deque_grow(ko_obj_deque_t *self) {
    size_t len = deque_len(self);
    if (self->alloc > SIZE_MAX / sizeof(ko_obj_t) / 2) {
        m_malloc_fail(SIZE_MAX);
    }
    size_t new_alloc = self->alloc * 2;
    ko_obj_t *items = m_new0(ko_obj_t, new_alloc);
    for (size_t i = 0; i < len; ++i) {
        items[i] = self->items[(self->i_get + i) % self->alloc];
    }
    m_free(self->items);
    self->items = items;
    self->alloc = new_alloc;
    self->i_get = 0;
    self->i_put = len;
}

static void deque_print(const ko_print_t *print, ko_obj_t self_in, ko_print_kind_t kind) {
    ko_obj_deque_t *self = (ko_obj_deque_t *)KO_OBJ_TO_PTR(self_in);
    ko_print_str(print, "deque([");
    // Printing an item can run Python code: re-read the ring at every step and stop if
    // it shrank under the walk.
    for (size_t i = 0; i < deque_len(self); ++i) {
        if (i > 0) {
            ko_print_str(print, ", ");
        }
        ko_obj_print_helper(print, self->items[(self->i_get + i) % self->alloc], PRINT_REPR);
    }
    if (self->flags & KO_DEQUE_FLAG_GROWS) {
        ko_print_str(print, "])");
    } else {
        ko_printf(print, "], maxlen=%u)", (unsigned)(self->alloc - 1));
    }
}

static ko_obj_t deque_unary_op(ko_unary_op_t op, ko_obj_t self_in) {
    ko_obj_deque_t *self = (ko_obj_deque_t *)KO_OBJ_TO_PTR(self_in);
    switch (op) {
        case KO_UNARY_OP_BOOL:
            return ko_obj_new_bool(self->i_get != self->i_put);
        case KO_UNARY_OP_LEN:
            return KO_OBJ_NEW_SMALL_INT(deque_len(self));
        default:
            return KO_OBJ_NULL;
    }
}

// Two deques are equal when they hold equal items in the same order (maxlen not compared).
static ko_obj_t deque_binary_op(ko_binary_op_t op, ko_obj_t lhs_in, ko_obj_t rhs_in) {
    if (op != KO_BINARY_OP_EQUAL || !ko_obj_is_type(rhs_in, &ko_type_deque)) {
        return KO_OBJ_NULL;
    }
    ko_obj_deque_t *lhs = (ko_obj_deque_t *)KO_OBJ_TO_PTR(lhs_in);
    ko_obj_deque_t *rhs = (ko_obj_deque_t *)KO_OBJ_TO_PTR(rhs_in);
    // Comparing items can run Python code: the lengths are read again at every step.
    for (size_t i = 0;; ++i) {
        size_t n_lhs = deque_len(lhs);
        if (n_lhs != deque_len(rhs)) {
            return ko_const_false;
        }
        if (i >= n_lhs) {
            return ko_const_true;
        }
        if (!ko_obj_equal(lhs->items[(lhs->i_get + i) % lhs->alloc], rhs->items[(rhs->i_get + i) % rhs->alloc])) {
            return ko_const_false;
        }
    }
}

[[noreturn]] static void raise_full(void) {
    ko_raise_IndexError(KO_ERROR_TEXT("full"));
}

[[noreturn]] static void raise_empty(void) {
    ko_raise_IndexError(KO_ERROR_TEXT("empty"));
}

ko_obj_t ko_obj_deque_append(ko_obj_t self_in, ko_obj_t arg) {
    ko_obj_deque_t *self = deque_of(self_in);
    if ((self->flags & KO_DEQUE_FLAG_GROWS) && deque_len(self) + 1 == self->alloc) {
        deque_grow(self);
    }
    size_t next = self->i_put + 1;
    if (next == self->alloc) {
        next = 0;
    }
    if ((self->flags & KO_DEQUE_FLAG_FULL_RAISES) && next == self->i_get) {
        raise_full();
    }
    self->items[self->i_put] = arg;
    self->i_put = next;
    if (next == self->i_get) {
        // Full: the oldest item is dropped (and its slot, the next one to fill, cleared).
        self->i_get = next + 1 == self->alloc ? 0 : next + 1;
        self->items[next] = KO_OBJ_NULL;
    }
    return ko_const_none;
}
KO_DEFINE_CONST_FUN_OBJ_2(deque_append_obj, ko_obj_deque_append);

ko_obj_t ko_obj_deque_appendleft(ko_obj_t self_in, ko_obj_t arg) {
    ko_obj_deque_t *self = deque_of(self_in);
    if ((self->flags & KO_DEQUE_FLAG_GROWS) && deque_len(self) + 1 == self->alloc) {
        deque_grow(self);
    }
    size_t prev = self->i_get == 0 ? self->alloc - 1 : self->i_get - 1;
    if ((self->flags & KO_DEQUE_FLAG_FULL_RAISES) && prev == self->i_put) {
        raise_full();
    }
    self->i_get = prev;
    self->items[prev] = arg;
    if (self->i_put == prev) {
        // Full: the newest item is dropped and its slot cleared.
        self->i_put = prev == 0 ? self->alloc - 1 : prev - 1;
        self->items[self->i_put] = KO_OBJ_NULL;
    }
    return ko_const_none;
}
KO_DEFINE_CONST_FUN_OBJ_2(deque_appendleft_obj, ko_obj_deque_appendleft);

// Adds each item of an iterable at one end. Extending a deque by itself takes the items it
// has now (a growing ring would otherwise chase its own end for ever).
static void deque_extend_with(ko_obj_t self_in, ko_obj_t arg_in, ko_obj_t (*add)(ko_obj_t, ko_obj_t)) {
    self_in = KO_OBJ_FROM_PTR(deque_of(self_in));
    if (arg_in == self_in || ko_obj_subclass_native(arg_in, &ko_type_deque) == self_in) {
        arg_in = ko_obj_list_make_new(&ko_type_list, 1, 0, &arg_in);
    }
    ko_obj_iter_buf_t iter_buf;
    ko_obj_t iter = ko_getiter(arg_in, &iter_buf);
    ko_obj_t item;
    while ((item = ko_iternext(iter)) != KO_OBJ_NULL) {
        add(self_in, item);
    }
}

ko_obj_t ko_obj_deque_extend(ko_obj_t self_in, ko_obj_t arg_in) {
    deque_extend_with(self_in, arg_in, ko_obj_deque_append);
    return ko_const_none;
}
KO_DEFINE_CONST_FUN_OBJ_2(deque_extend_obj, ko_obj_deque_extend);

static ko_obj_t deque_pop(ko_obj_t self_in) {
    ko_obj_deque_t *self = deque_of(self_in);
    if (self->i_get == self->i_put) {
        raise_empty();
    }
    self->i_put = self->i_put == 0 ? self->alloc - 1 : self->i_put - 1;
    ko_obj_t item = self->items[self->i_put];
    self->items[self->i_put] = KO_OBJ_NULL;
    return item;
}
KO_DEFINE_CONST_FUN_OBJ_1(deque_pop_obj, deque_pop);

static ko_obj_t deque_popleft(ko_obj_t self_in) {
    ko_obj_deque_t *self = deque_of(self_in);
    if (self->i_get == self->i_put) {
        raise_empty();
    }
    ko_obj_t item = self->items[self->i_get];
    self->items[self->i_get] = KO_OBJ_NULL;
    self->i_get = self->i_get + 1 == self->alloc ? 0 : self->i_get + 1;
    return item;
}
KO_DEFINE_CONST_FUN_OBJ_1(deque_popleft_obj, deque_popleft);

// extendleft(iterable): appendleft of each item, so they end up in reverse order.
static ko_obj_t deque_extendleft(ko_obj_t self_in, ko_obj_t arg_in) {
    deque_extend_with(self_in, arg_in, ko_obj_deque_appendleft);
    return ko_const_none;
}
KO_DEFINE_CONST_FUN_OBJ_2(deque_extendleft_obj, deque_extendleft);

// rotate([n]): moves the last n items to the front (the first -n to the back when n is
// negative), one slot at a time, so a full deque drops nothing.
static ko_obj_t deque_rotate(size_t n_args, const ko_obj_t *args) {
    ko_obj_deque_t *self = deque_of(args[0]);
    ko_int_t n = n_args > 1 ? ko_obj_get_int(args[1]) : 1;
    size_t len = deque_len(self);
    if (len <= 1) {
        return ko_const_none;
    }
    // Reduce n to 0 <= n < len rightward steps (a leftward rotation is len - |n| rightward).
    ko_int_t steps = n % (ko_int_t)len;
    if (steps < 0) {
        steps += (ko_int_t)len;
    }
    for (ko_int_t i = 0; i < steps; ++i) {
        size_t last = self->i_put == 0 ? self->alloc - 1 : self->i_put - 1;
        size_t first = self->i_get == 0 ? self->alloc - 1 : self->i_get - 1;
        self->items[first] = self->items[last];
        self->items[last] = KO_OBJ_NULL;
        self->i_get = first;
        self->i_put = last;
    }
    return ko_const_none;
}
KO_DEFINE_CONST_FUN_OBJ_VAR_BETWEEN(deque_rotate_obj, 1, 2, deque_rotate);

// clear(): removes every item; a growing deque keeps its ring.
static ko_obj_t deque_clear(ko_obj_t self_in) {
    ko_obj_deque_t *self = deque_of(self_in);
    for (size_t i = 0; i < self->alloc; ++i) {
        self->items[i] = KO_OBJ_NULL;
    }
    self->i_get = self->i_put = 0;
    return ko_const_none;
}
KO_DEFINE_CONST_FUN_OBJ_1(deque_clear_obj, deque_clear);

static ko_obj_t deque_subscr(ko_obj_t self_in, ko_obj_t index, ko_obj_t value) {
    if (value == KO_OBJ_NULL) {
        return KO_OBJ_NULL;  // deletion is not supported
    }
    ko_obj_deque_t *self = (ko_obj_deque_t *)KO_OBJ_TO_PTR(self_in);
    size_t i = ko_get_index(&ko_type_deque, deque_len(self), index, false);
    if (i >= deque_len(self)) {
        // Converting the index ran code that shrank the deque.
        ko_raise_IndexError(KO_ERROR_TEXT("index out of range"));
    }
    size_t slot = (self->i_get + i) % self->alloc;
    if (value == KO_OBJ_SENTINEL) {
        return self->items[slot];
    }
    self->items[slot] = value;
    return ko_const_none;
}

// The iterator, in the caller's iteration buffer: it walks the slots from the first item
// until it meets the deque's current end.
struct deque_it_t {
    ko_obj_polymorph_iter_t it;
    ko_obj_deque_t *deque;
    size_t cur;
};

static ko_obj_t deque_it_iternext(ko_obj_t self_in) {
    deque_it_t *self = (deque_it_t *)KO_OBJ_TO_PTR(self_in);
    ko_obj_deque_t *d = self->deque;
    if (self->cur == d->i_put || self->cur >= d->alloc) {
        return KO_OBJ_NULL;
    }
    ko_obj_t item = d->items[self->cur];
    self->cur = self->cur + 1 == d->alloc ? 0 : self->cur + 1;
    return item;  // a slot cleared by a pop during the walk ends it (NULL)
}

static ko_obj_t deque_getiter(ko_obj_t self_in, ko_obj_iter_buf_t *iter_buf) {
    deque_it_t *o = ko_obj_polymorph_iter_new<deque_it_t>(iter_buf, deque_it_iternext);
    o->deque = (ko_obj_deque_t *)KO_OBJ_TO_PTR(self_in);
    o->cur = o->deque->i_get;
    return KO_OBJ_FROM_PTR(o);
}

// The read-only attribute maxlen (None for a growing deque); the rest are the methods.
static void deque_attr(ko_obj_t self_in, qstr attr, ko_obj_t *dest) {
    if (attr == KO_QSTR_maxlen && dest[0] == KO_OBJ_NULL) {
        ko_obj_deque_t *self = (ko_obj_deque_t *)KO_OBJ_TO_PTR(self_in);
        dest[0] = (self->flags & KO_DEQUE_FLAG_GROWS) ? ko_const_none : ko_obj_new_int_from_uint(self->alloc - 1);
        return;
    }
    dest[1] = KO_OBJ_SENTINEL;
}

static const ko_rom_map_elem_t deque_locals_table[] = {
    {KO_ROM_QSTR(KO_QSTR_append), KO_ROM_PTR(&deque_append_obj)},
    {KO_ROM_QSTR(KO_QSTR_appendleft), KO_ROM_PTR(&deque_appendleft_obj)},
    {KO_ROM_QSTR(KO_QSTR_clear), KO_ROM_PTR(&deque_clear_obj)},
    {KO_ROM_QSTR(KO_QSTR_extend), KO_ROM_PTR(&deque_extend_obj)},
    {KO_ROM_QSTR(KO_QSTR_extendleft), KO_ROM_PTR(&deque_extendleft_obj)},
    {KO_ROM_QSTR(KO_QSTR_pop), KO_ROM_PTR(&deque_pop_obj)},
    {KO_ROM_QSTR(KO_QSTR_popleft), KO_ROM_PTR(&deque_popleft_obj)},
    {KO_ROM_QSTR(KO_QSTR_rotate), KO_ROM_PTR(&deque_rotate_obj)},
};
KO_DEFINE_CONST_DICT(deque_locals_dict, deque_locals_table);

KO_DEFINE_CONST_OBJ_TYPE(ko_type_deque, KO_QSTR_deque, KO_TYPE_FLAG_NONE,
                         make_new, deque_make_new,
                         print, deque_print,
                         unary_op, deque_unary_op,
                         binary_op, deque_binary_op,
                         subscr, deque_subscr,
                         attr, deque_attr,
                         getiter, deque_getiter,
                         locals_dict, (ko_obj_dict_t *)&deque_locals_dict);
