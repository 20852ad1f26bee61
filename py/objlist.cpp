// The list type.
//
// A list is {base, alloc, len, items} with a separately allocated item array (py/objlist.h).
// Invariants: len <= alloc; alloc >= 4 whenever the capacity is set from scratch; slots
// len..alloc-1 are NULL so that the conservative collector keeps no dropped item alive.
// Appends double the capacity, pops halve it when it is more than twice the length.
//
// Any comparison may run Python code (__eq__, __lt__, key functions) that changes the list
// being searched or sorted, so loops here re-read len and items after every call instead of
// holding the item pointer across it; sort detaches the array altogether while it runs.
#include "py/objlist.h"

#include "py/iter_inline.h"
#include "py/nlr.h"
#include "py/objtuple.h"
#include "py/runtime.h"
#include "py/sequence.h"
#include "py/stackctrl.h"

#define LIST_MIN_ALLOC (4)
// Beyond this an item array's size in bytes would not fit a size_t.
#define LIST_MAX_ITEMS (SIZE_MAX / sizeof(ko_obj_t) - 1)

// ---------------------------------------------------------------------------
// The item array.

static ko_obj_t *items_new(size_t n) {
    if (n > LIST_MAX_ITEMS) {
        m_malloc_fail(SIZE_MAX);
    }
    return m_new0(ko_obj_t, n);
}

// Resizes an item array from old_n to n slots, zeroing any new slots. On failure raises
// MemoryError and leaves the old array untouched.
static ko_obj_t *items_resize(ko_obj_t *items, size_t old_n, size_t n) {
    if (items == nullptr) {
        return items_new(n);
    }
    if (n > LIST_MAX_ITEMS) {
        m_malloc_fail(SIZE_MAX);
    }
    items = m_renew(ko_obj_t, items, n);
    if (n > old_n) {
        memset(items + old_n, 0, (n - old_n) * sizeof(ko_obj_t));
    }
    return items;
}

// memmove of n items that does nothing for n == 0: the items of a list being sorted are
// NULL (the list looks empty to the key function), and no memory function takes NULL.
static void move_items(ko_obj_t *dst, const ko_obj_t *src, size_t n) {
    if (n != 0) {
        memmove(dst, src, n * sizeof(ko_obj_t));
    }
}

// Makes room for at least `need` items, growing to exactly `target` slots.
static void list_reserve_exact(ko_obj_list_t *self, size_t need, size_t target) {
    if (need > self->alloc) {
        self->items = items_resize(self->items, self->alloc, target);
        self->alloc = target;
    }
}

void ko_obj_list_init(ko_obj_list_t *o, size_t n) {
    size_t alloc = n < LIST_MIN_ALLOC ? LIST_MIN_ALLOC : n;
    o->items = items_new(alloc);  // first: a MemoryError leaves the record as it was
    o->base.type = &ko_type_list;
    o->alloc = alloc;
    o->len = n;
}

static ko_obj_list_t *list_new(size_t n) {
    ko_obj_list_t *o = ko_obj_malloc(ko_obj_list_t, &ko_type_list);
    ko_obj_list_init(o, n);
    return o;
}

ko_obj_t ko_obj_new_list(size_t n, ko_obj_t *items) {
    ko_obj_list_t *o = list_new(n);
    if (items != nullptr && n != 0) {
        memcpy(o->items, items, n * sizeof(ko_obj_t));
    }
    return KO_OBJ_FROM_PTR(o);
}

void ko_obj_list_get(ko_obj_t self_in, size_t *len, ko_obj_t **items) {
    ko_obj_list_t *self = (ko_obj_list_t *)KO_OBJ_TO_PTR(self_in);
    *len = self->len;
    *items = self->items;
}

void ko_obj_list_set_len(ko_obj_t self_in, size_t len) {
    ko_obj_list_t *self = (ko_obj_list_t *)KO_OBJ_TO_PTR(self_in);
    self->len = len;
}

// The list record behind o: o itself for a list, the native list of an instance of a user
// subclass of list, else NULL.
static ko_obj_list_t *list_native(ko_obj_t o) {
    if (ko_obj_is_type(o, &ko_type_list)) {
        return (ko_obj_list_t *)KO_OBJ_TO_PTR(o);
    }
    return (ko_obj_list_t *)KO_OBJ_TO_PTR(ko_obj_subclass_native(o, &ko_type_list));
}

// ---------------------------------------------------------------------------
// Core operations shared with C callers.

ko_obj_t ko_obj_list_append(ko_obj_t self_in, ko_obj_t arg) {
    ko_obj_list_t *self = (ko_obj_list_t *)KO_OBJ_TO_PTR(self_in);
    if (KO_UNLIKELY(self->len >= self->alloc)) {
        size_t n = self->alloc < LIST_MIN_ALLOC / 2 ? LIST_MIN_ALLOC : self->alloc * 2;
        self->items = items_resize(self->items, self->alloc, n);
        self->alloc = n;
    }
    self->items[self->len++] = arg;
    return ko_const_none;
}

ko_obj_t ko_obj_list_extend(ko_obj_t self_in, ko_obj_t arg) {
    ko_obj_list_t *self = (ko_obj_list_t *)KO_OBJ_TO_PTR(self_in);
    ko_obj_list_t *other = list_native(arg);
    if (other != nullptr) {
        // The added length is read first, so extending a list by itself copies it once.
        size_t n = other->len;
        if (n > LIST_MAX_ITEMS - self->len - LIST_MIN_ALLOC) {
            m_malloc_fail(SIZE_MAX);
        }
        list_reserve_exact(self, self->len + n, self->len + n + LIST_MIN_ALLOC);
        if (n != 0) {
            memcpy(self->items + self->len, other->items, n * sizeof(ko_obj_t));
        }
        self->len += n;
    } else {
        ko_obj_iter_buf_t iter_buf;
        ko_obj_t iterable = ko_getiter(arg, &iter_buf);
        ko_obj_t item;
        while ((item = ko_iternext(iterable)) != KO_OBJ_NULL) {
            ko_obj_list_append(self_in, item);
        }
    }
    return ko_const_none;
}

// An item index into the list. Converting an index object may run Python code that changes
// the list, so the result is checked against the length afterwards.
static size_t list_item_index(ko_obj_list_t *self, ko_obj_t index) {
    size_t i = ko_get_index(&ko_type_list, self->len, index, false);
    if (KO_UNLIKELY(i >= self->len)) {
        ko_arg_validate_index_range((ko_int_t)i, 0, (ko_int_t)self->len - 1, KO_QSTR_index);
    }
    return i;
}

void ko_obj_list_store(ko_obj_t self_in, ko_obj_t index, ko_obj_t value) {
    ko_obj_list_t *self = (ko_obj_list_t *)KO_OBJ_TO_PTR(self_in);
    self->items[list_item_index(self, index)] = value;
}

void ko_obj_list_insert(ko_obj_t self_in, size_t position, ko_obj_t item) {
    ko_obj_list_t *self = (ko_obj_list_t *)KO_OBJ_TO_PTR(self_in);
    ko_obj_list_append(self_in, ko_const_none);
    memmove(self->items + position + 1, self->items + position, (self->len - 1 - position) * sizeof(ko_obj_t));
    self->items[position] = item;
}

ko_obj_t ko_obj_list_pop(ko_obj_t self_in, size_t position) {
    ko_obj_list_t *self = (ko_obj_list_t *)KO_OBJ_TO_PTR(self_in);
    if (self->len == 0) {
        ko_raise_msg_varg(&ko_type_IndexError, KO_ERROR_TEXT("pop from empty %q"), KO_QSTR_list);
    }
    ko_obj_t ret = self->items[position];
    self->len -= 1;
    memmove(self->items + position, self->items + position + 1, (self->len - position) * sizeof(ko_obj_t));
    self->items[self->len] = KO_OBJ_NULL;
    if (self->alloc > LIST_MIN_ALLOC && self->alloc > 2 * self->len) {
        // Shrinking never needs new memory; if the heap refuses, keep the larger array.
        ko_obj_t *items = m_renew_maybe(ko_obj_t, self->items, self->alloc / 2, true);
        if (items != nullptr) {
            self->items = items;
            self->alloc /= 2;
        }
    }
    return ret;
}

void ko_obj_list_clear(ko_obj_t self_in) {
    ko_obj_list_t *self = (ko_obj_list_t *)KO_OBJ_TO_PTR(self_in);
    if (self->alloc == 0) {
        return;  // a list being sorted: it is empty already, and clearing it changes nothing
    }
    ko_obj_t *items = items_resize(self->items, self->alloc, LIST_MIN_ALLOC);
    memset(items, 0, LIST_MIN_ALLOC * sizeof(ko_obj_t));
    self->items = items;
    self->alloc = LIST_MIN_ALLOC;
    self->len = 0;
}

// The first index in start..stop-1 whose item equals value, or -1.
static ko_int_t list_find(ko_obj_list_t *self, ko_obj_t value, size_t start, size_t stop) {
    for (size_t i = start; i < stop && i < self->len; ++i) {
        if (ko_seq_item_equal(self->items[i], value)) {
            return (ko_int_t)i;
        }
    }
    return -1;
}

void ko_obj_list_remove(ko_obj_t self_in, ko_obj_t value) {
    ko_obj_list_t *self = (ko_obj_list_t *)KO_OBJ_TO_PTR(self_in);
    ko_int_t i = list_find(self, value, 0, self->len);
    if (i < 0 || (size_t)i >= self->len) {
        ko_raise_ValueError(KO_ERROR_TEXT("object not in sequence"));
    }
    ko_obj_list_pop(self_in, (size_t)i);
}

// ---------------------------------------------------------------------------
// Construction and printing.

ko_obj_t ko_obj_list_make_new(const ko_obj_type_t *type, size_t n_args, size_t n_kw, const ko_obj_t *args) {
    ko_arg_check_num(n_args, n_kw, 0, 1, false);
    ko_obj_t list = KO_OBJ_FROM_PTR(list_new(0));
    if (n_args == 1) {
        ko_obj_list_extend(list, args[0]);
    }
    return list;
}

static void list_print(const ko_print_t *print, ko_obj_t o_in, ko_print_kind_t kind) {
    ko_obj_list_t *o = (ko_obj_list_t *)KO_OBJ_TO_PTR(o_in);
    const char *sep = ", ";
    if (kind == PRINT_JSON) {
        sep = ((const ko_print_ext_t *)print)->item_separator;
    } else {
        kind = PRINT_REPR;
    }
    ko_print_str(print, "[");
    for (size_t i = 0; i < o->len; ++i) {
        if (i > 0) {
            ko_print_str(print, sep);
        }
        ko_obj_print_helper(print, o->items[i], kind);
    }
    ko_print_str(print, "]");
}

// ---------------------------------------------------------------------------
// Operators.

static ko_obj_t list_unary_op(ko_unary_op_t op, ko_obj_t self_in) {
    ko_obj_list_t *self = (ko_obj_list_t *)KO_OBJ_TO_PTR(self_in);
    switch (op) {
        case KO_UNARY_OP_BOOL:
            return ko_obj_new_bool(self->len != 0);
        case KO_UNARY_OP_LEN:
            return KO_OBJ_NEW_SMALL_INT(self->len);
        default:
            return KO_OBJ_NULL;
    }
}

// Lexicographic comparison of two lists (the algorithm of ko_seq_cmp_objs), safe against
// comparisons that change either list.
static bool list_cmp(ko_uint_t op, ko_obj_list_t *a, ko_obj_list_t *b) {
    KO_STACK_CHECK();  // nested (even self-containing) lists compare recursively
    if (op == KO_BINARY_OP_EQUAL && a->len != b->len) {
        return false;
    }
    if (op == KO_BINARY_OP_LESS || op == KO_BINARY_OP_LESS_EQUAL) {
        ko_obj_list_t *t = a;
        a = b;
        b = t;
        op = op == KO_BINARY_OP_LESS ? KO_BINARY_OP_MORE : KO_BINARY_OP_MORE_EQUAL;
    }
    for (size_t i = 0; i < a->len && i < b->len; ++i) {
        ko_obj_t x = a->items[i];
        ko_obj_t y = b->items[i];
        if (!ko_seq_item_equal(x, y)) {
            if (op == KO_BINARY_OP_EQUAL) {
                return false;
            }
            return ko_binary_op((ko_binary_op_t)op, x, y) == ko_const_true;
        }
    }
    if (a->len != b->len) {
        return a->len > b->len;
    }
    return op != KO_BINARY_OP_MORE;
}

// self * count in a new list, or in place for *=.
static ko_obj_t list_repeat(ko_obj_list_t *self, ko_obj_t count, bool in_place) {
    ko_int_t n;
    if (!ko_obj_get_int_maybe(count, &n)) {
        return KO_OBJ_NULL;
    }
    if (n < 0) {
        n = 0;
    }
    size_t len = self->len;
    size_t new_len = ko_seq_multiply_len(len, n);
    if (!in_place) {
        ko_obj_list_t *res = list_new(new_len);
        ko_seq_multiply(self->items, sizeof(ko_obj_t), len, n, res->items);
        return KO_OBJ_FROM_PTR(res);
    }
    if (new_len <= len) {
        // repetition by 0 or 1: at most clear the list
        if (new_len == 0 && len != 0) {
            memset(self->items, 0, len * sizeof(ko_obj_t));
            self->len = 0;
        }
    } else {
        list_reserve_exact(self, new_len, new_len);
        ko_seq_multiply(self->items, sizeof(ko_obj_t), len, n - 1, self->items + len);
        self->len = new_len;
    }
    return KO_OBJ_FROM_PTR(self);
}

static ko_obj_t list_binary_op(ko_binary_op_t op, ko_obj_t lhs, ko_obj_t rhs) {
    ko_obj_list_t *o = (ko_obj_list_t *)KO_OBJ_TO_PTR(lhs);
    switch (op) {
        case KO_BINARY_OP_ADD: {
            ko_obj_list_t *p = list_native(rhs);
            if (p == nullptr) {
                return KO_OBJ_NULL;
            }
            size_t n = o->len, m = p->len;
            if (m > LIST_MAX_ITEMS - n) {
                m_malloc_fail(SIZE_MAX);
            }
            ko_obj_list_t *res = list_new(n + m);
            move_items(res->items, o->items, n);
            move_items(res->items + n, p->items, m);
            return KO_OBJ_FROM_PTR(res);
        }
        case KO_BINARY_OP_INPLACE_ADD:
            ko_obj_list_extend(lhs, rhs);
            return lhs;
        case KO_BINARY_OP_MULTIPLY:
        case KO_BINARY_OP_REVERSE_MULTIPLY:
            return list_repeat(o, rhs, false);
        case KO_BINARY_OP_INPLACE_MULTIPLY:
            return list_repeat(o, rhs, true);
        case KO_BINARY_OP_CONTAINS:
            return ko_obj_new_bool(list_find(o, rhs, 0, o->len) >= 0);
        case KO_BINARY_OP_EQUAL:
        case KO_BINARY_OP_LESS:
        case KO_BINARY_OP_LESS_EQUAL:
        case KO_BINARY_OP_MORE:
        case KO_BINARY_OP_MORE_EQUAL: {
            ko_obj_list_t *p = list_native(rhs);
            if (p == nullptr) {
                return op == KO_BINARY_OP_EQUAL ? ko_const_false : KO_OBJ_NULL;
            }
            return ko_obj_new_bool(list_cmp(op, o, p));
        }
        default:
            return KO_OBJ_NULL;
    }
}

// ---------------------------------------------------------------------------
// Subscription.

// The items of a slice-assignment value: those of a tuple or list (or a user subclass of
// either) as they are, else those of any iterable, gathered into a new list first (which
// runs the iterable's code before the target's bounds are taken).
static void assigned_items(ko_obj_t value, size_t *len, ko_obj_t **items) {
    if (ko_obj_is_type(value, &ko_type_list) || ko_obj_is_tuple_compatible(value)) {
        ko_obj_get_array(value, len, items);
        return;
    }
    ko_obj_t native_obj = ko_obj_subclass_native(value, &ko_type_list);
    if (native_obj == KO_OBJ_NULL) {
        native_obj = ko_obj_subclass_native(value, &ko_type_tuple);
    }
    if (native_obj == KO_OBJ_NULL) {
        native_obj = KO_OBJ_FROM_PTR(list_new(0));
        ko_obj_list_extend(native_obj, value);
    }
    ko_obj_get_array(native_obj, len, items);
}

// Deletes the n items start, start + step, ... (step != 1, a fast-bounds slice).
static void list_delete_stepped(ko_obj_list_t *self, const ko_bound_slice_t *b, size_t n) {
    if (n == 0) {
        return;
    }
    // Walk the same items in ascending order.
    size_t step = b->step > 0 ? (size_t)b->step : (size_t)-b->step;
    size_t first = b->step > 0 ? (size_t)b->start : (size_t)(b->start + (ko_int_t)(n - 1) * b->step);
    size_t last = first + (n - 1) * step;
    size_t w = first;
    for (size_t r = first; r < self->len; ++r) {
        if (r <= last && (r - first) % step == 0) {
            continue;
        }
        self->items[w++] = self->items[r];
    }
    memset(self->items + w, 0, (self->len - w) * sizeof(ko_obj_t));
    self->len = w;
}

// a[slice] = value, or del a[slice] when value is NULL.
static void list_assign_slice(ko_obj_list_t *self, ko_obj_t slice, ko_obj_t value) {
    size_t m = 0;
    ko_obj_t *src = nullptr;
    if (value != KO_OBJ_NULL) {
        assigned_items(value, &m, &src);
    }
    ko_bound_slice_t b;
    bool unit = ko_seq_get_fast_slice_indexes(self->len, slice, &b);
    ko_obj_t *copy = nullptr;
    if (src == self->items && m != 0) {
        // a[i:j] = a: take the items as they were before the list changes
        copy = m_new(ko_obj_t, m);
        memcpy(copy, src, m * sizeof(ko_obj_t));
        src = copy;
    }
    if (!unit) {
        size_t n = ko_seq_slice_len(&b);
        if (value == KO_OBJ_NULL) {
            list_delete_stepped(self, &b, n);
        } else {
            if (m != n) {
                ko_raise_ValueError_varg(KO_ERROR_TEXT("attempt to assign sequence of size %d to extended slice of size %d"),
                                         (int)m, (int)n);
            }
            ko_int_t j = b.start;
            for (size_t k = 0; k < n; ++k, j += b.step) {
                self->items[j] = src[k];
            }
        }
    } else {
        size_t start = (size_t)b.start, stop = (size_t)b.stop, len = self->len;
        ko_int_t adj = (ko_int_t)m - (ko_int_t)(stop - start);
        if (adj > 0) {
            if ((size_t)adj > LIST_MAX_ITEMS - len) {
                m_malloc_fail(SIZE_MAX);
            }
            list_reserve_exact(self, len + adj, len + adj);
            move_items(self->items + start + m, self->items + stop, len - stop);
            move_items(self->items + start, src, m);
        } else {
            move_items(self->items + start, src, m);
            move_items(self->items + start + m, self->items + stop, len - stop);
            if (adj != 0) {
                memset(self->items + len + adj, 0, (size_t)-adj * sizeof(ko_obj_t));
            }
        }
        self->len = len + adj;
    }
    if (copy != nullptr) {
        m_free(copy);
    }
}

static ko_obj_t list_subscr(ko_obj_t self_in, ko_obj_t index, ko_obj_t value) {
    ko_obj_list_t *self = list_native(self_in);
    bool is_slice = ko_obj_is_type(index, &ko_type_slice);
    ko_obj_slice_t plain_slice;
    if (is_slice) {
        index = ko_obj_slice_plain(index, &plain_slice);
    }
    if (value == KO_OBJ_SENTINEL) {
        if (is_slice) {
            ko_bound_slice_t b;
            if (ko_seq_get_fast_slice_indexes(self->len, index, &b)) {
                return ko_obj_new_list(b.stop - b.start, self->items + b.start);
            }
            return ko_seq_extract_slice(self->items, &b);
        }
        return self->items[list_item_index(self, index)];
    }
    if (is_slice) {
        list_assign_slice(self, index, value);
    } else if (value == KO_OBJ_NULL) {
        ko_obj_list_pop(KO_OBJ_FROM_PTR(self), list_item_index(self, index));
    } else {
        ko_obj_list_store(KO_OBJ_FROM_PTR(self), index, value);
    }
    return ko_const_none;
}

// ---------------------------------------------------------------------------
// Iteration.

ko_obj_t ko_list_it_iternext(ko_obj_t self_in) {
    return ko_list_it_next((ko_list_it_t *)KO_OBJ_TO_PTR(self_in));
}

ko_obj_t ko_obj_list_getiter(ko_obj_t o_in, ko_obj_iter_buf_t *iter_buf) {
    ko_list_it_t *o = ko_obj_polymorph_iter_new<ko_list_it_t>(iter_buf, ko_list_it_iternext);
    o->list = (ko_obj_list_t *)KO_OBJ_TO_PTR(o_in);
    o->cur = 0;
    return KO_OBJ_FROM_PTR(o);
}

// ---------------------------------------------------------------------------
// Sorting.

// The sort is a stable merge sort: runs of SORT_RUN elements are sorted by adjacent swaps,
// then merged bottom-up through a buffer holding the left run. A pair of runs already in
// order costs one comparison, so sorted input takes linear time. With a key function each
// key is computed once and the sort moves (key, item) pairs of an array of its own, copied
// back into the list at the end; without one it moves the items themselves.
//
// The array being sorted is detached from the list while comparisons run Python code: the
// list looks empty, and anything stored into it meanwhile is dropped and reported. If a
// comparison raises, the jump callback completes the merge in progress (the unconsumed part
// of the buffer goes back into the hole it left), so the array is a permutation of its items
// and is put back into the list.
#define SORT_RUN (16)

struct sort_state_t {
    nlr_jump_callback_node_t node;  // first, so that the callback's context is the state
    ko_obj_list_t *list;
    ko_obj_t *items;  // the detached item array
    size_t len;
    size_t alloc;
    bool reverse;
    // The merge in progress: rest_n words of the buffer, from rest, belong at hole.
    ko_obj_t *hole;
    ko_obj_t *rest;
    size_t rest_n;
};

// Whether a sorts strictly before b (LESS(a, b), or LESS(b, a) for a reverse sort). Two
// small ints compare by their words, which order as their values do.
static inline bool sort_before(const sort_state_t *st, ko_obj_t a, ko_obj_t b) {
    if (st->reverse) {
        ko_obj_t t = a;
        a = b;
        b = t;
    }
    if (KO_OBJ_IS_SMALL_INT(a) && KO_OBJ_IS_SMALL_INT(b)) {
        return (ko_int_t)a < (ko_int_t)b;
    }
    return ko_obj_is_true(ko_binary_op(KO_BINARY_OP_LESS, a, b));
}

template <size_t W>
static inline void sort_swap(ko_obj_t *a, ko_obj_t *b) {
    for (size_t i = 0; i < W; ++i) {
        ko_obj_t t = a[i];
        a[i] = b[i];
        b[i] = t;
    }
}

// Merges the sorted runs [lo, mid) and [mid, hi) through buf, which takes the left run.
// While it runs, buf elements [rest, rest + rest_n) belong at hole: the array minus the hole
// and those elements hold every element once.
template <size_t W>
static void sort_merge_lo(sort_state_t *st, ko_obj_t *lo, ko_obj_t *mid, ko_obj_t *hi, ko_obj_t *buf) {
    size_t bytes = (size_t)(mid - lo) * sizeof(ko_obj_t);
    memcpy(buf, lo, bytes);
    st->hole = lo;
    st->rest = buf;
    st->rest_n = (size_t)(mid - lo);
    ko_obj_t *right = mid;
    while (st->rest_n != 0 && right < hi) {
        if (sort_before(st, right[0], st->rest[0])) {
            memcpy(st->hole, right, W * sizeof(ko_obj_t));
            right += W;
        } else {
            memcpy(st->hole, st->rest, W * sizeof(ko_obj_t));
            st->rest += W;
            st->rest_n -= W;
        }
        st->hole += W;
    }
    memcpy(st->hole, st->rest, st->rest_n * sizeof(ko_obj_t));
    st->rest_n = 0;
}

// The same with buf taking the right run, merged from the back; the hole ends at the
// output position.
template <size_t W>
static void sort_merge_hi(sort_state_t *st, ko_obj_t *lo, ko_obj_t *mid, ko_obj_t *hi, ko_obj_t *buf) {
    memcpy(buf, mid, (size_t)(hi - mid) * sizeof(ko_obj_t));
    st->rest = buf;
    st->rest_n = (size_t)(hi - mid);
    st->hole = mid;  // the hole is [left, out), its length rest_n
    ko_obj_t *left = mid;  // one past the left run's last unconsumed element
    ko_obj_t *out = hi;
    while (st->rest_n != 0 && left > lo) {
        ko_obj_t *b = buf + st->rest_n - W;
        out -= W;
        if (sort_before(st, b[0], left[-(ptrdiff_t)W])) {
            left -= W;
            memcpy(out, left, W * sizeof(ko_obj_t));
            st->hole = left;
        } else {
            memcpy(out, b, W * sizeof(ko_obj_t));
            st->rest_n -= W;
        }
    }
    memcpy(lo, buf, st->rest_n * sizeof(ko_obj_t));
    st->rest_n = 0;
}

// Sorts n elements of W words at a (compared by their first word); buf holds n / 2 + 1
// elements.
template <size_t W>
static void sort_elements(sort_state_t *st, ko_obj_t *a, size_t n, ko_obj_t *buf) {
    for (size_t lo = 0; lo < n; lo += SORT_RUN) {
        size_t hi = lo + SORT_RUN < n ? lo + SORT_RUN : n;
        for (size_t i = lo + 1; i < hi; ++i) {
            for (size_t j = i; j > lo && sort_before(st, a[j * W], a[(j - 1) * W]); --j) {
                sort_swap<W>(a + j * W, a + (j - 1) * W);
            }
        }
    }
    for (size_t width = SORT_RUN; width < n; width *= 2) {
        for (size_t lo = 0; lo + width < n; lo += 2 * width) {
            size_t mid = lo + width;
            size_t hi = n - mid > width ? mid + width : n;
            if (!sort_before(st, a[mid * W], a[(mid - 1) * W])) {
                continue;  // the two runs are already in order
            }
            if (mid - lo <= hi - mid) {
                sort_merge_lo<W>(st, a + lo * W, a + mid * W, a + hi * W, buf);
            } else {
                sort_merge_hi<W>(st, a + lo * W, a + mid * W, a + hi * W, buf);
            }
        }
    }
}

// Reattaches the array; returns true if something was stored into the list meanwhile (that
// content is dropped).
static bool sort_reattach(sort_state_t *st) {
    ko_obj_list_t *list = st->list;
    bool modified = list->items != nullptr || list->len != 0;
    list->items = st->items;
    list->len = st->len;
    list->alloc = st->alloc;
    return modified;
}

static void sort_unwind(void *ctx) {
    sort_state_t *st = (sort_state_t *)ctx;
    if (st->rest_n != 0) {
        memcpy(st->hole, st->rest, st->rest_n * sizeof(ko_obj_t));
    }
    sort_reattach(st);
}

ko_obj_t ko_obj_list_sort(size_t n_args, const ko_obj_t *args, ko_map_t *kw_args) {
    static const ko_arg_t allowed_args[] = {
        {KO_QSTR_key, KO_ARG_KW_ONLY | KO_ARG_OBJ, {.u_rom_obj = KO_ROM_NONE}},
        {KO_QSTR_reverse, KO_ARG_KW_ONLY | KO_ARG_BOOL, {.u_bool = false}},
    };
    ko_arg_val_t vals[KO_ARRAY_SIZE(allowed_args)];
    ko_arg_parse_all(n_args - 1, args + 1, kw_args, KO_ARRAY_SIZE(allowed_args), allowed_args, vals);
    ko_obj_list_t *self = list_native(args[0]);
    ko_obj_t key_fn = vals[0].u_obj;
    size_t n = self->len;
    if (n < 2) {
        if (n == 1 && key_fn != ko_const_none) {
            ko_call_function_1(key_fn, self->items[0]);  // a key function that raises still raises
        }
        return ko_const_none;
    }
    size_t width = key_fn == ko_const_none ? 1 : 2;
    if (n > LIST_MAX_ITEMS / 2 / width) {
        m_malloc_fail(SIZE_MAX);
    }
    // Both arrays are allocated before the list is touched, so a MemoryError leaves it as it was.
    ko_obj_t *buf = m_new(ko_obj_t, (n / 2 + 1) * width);
    ko_obj_t *pairs = width == 2 ? m_new(ko_obj_t, 2 * n) : nullptr;
    sort_state_t st;
    st.list = self;
    st.reverse = vals[1].u_bool;
    st.hole = st.rest = nullptr;
    st.rest_n = 0;
    st.items = self->items;
    st.len = n;
    st.alloc = self->alloc;
    self->items = nullptr;
    self->len = 0;
    self->alloc = 0;
    nlr_push_jump_callback(&st.node, sort_unwind);
    if (width == 1) {
        sort_elements<1>(&st, st.items, n, buf);
    } else {
        for (size_t i = 0; i < n; ++i) {
            pairs[2 * i] = ko_call_function_1(key_fn, st.items[i]);
            pairs[2 * i + 1] = st.items[i];
        }
        sort_elements<2>(&st, pairs, n, buf);
        for (size_t i = 0; i < n; ++i) {
            st.items[i] = pairs[2 * i + 1];
        }
    }
    nlr_pop_jump_callback(false);
    bool modified = sort_reattach(&st);
    m_free(buf);
    if (pairs != nullptr) {
        m_free(pairs);
    }
    if (modified) {
        ko_raise_ValueError(KO_ERROR_TEXT("list modified during sort"));
    }
    return ko_const_none;
}
KO_DEFINE_CONST_FUN_OBJ_KW(list_sort_obj, 1, ko_obj_list_sort);

// ---------------------------------------------------------------------------
// Methods. Each works on the native list, so that they also serve user subclasses.

static ko_obj_t list_append(ko_obj_t self_in, ko_obj_t arg) {
    return ko_obj_list_append(KO_OBJ_FROM_PTR(list_native(self_in)), arg);
}
KO_DEFINE_CONST_FUN_OBJ_2(list_append_obj, list_append);

static ko_obj_t list_extend(ko_obj_t self_in, ko_obj_t arg) {
    return ko_obj_list_extend(KO_OBJ_FROM_PTR(list_native(self_in)), arg);
}
KO_DEFINE_CONST_FUN_OBJ_2(list_extend_obj, list_extend);

static ko_obj_t list_clear(ko_obj_t self_in) {
    ko_obj_list_clear(KO_OBJ_FROM_PTR(list_native(self_in)));
    return ko_const_none;
}
KO_DEFINE_CONST_FUN_OBJ_1(list_clear_obj, list_clear);

static ko_obj_t list_copy(ko_obj_t self_in) {
    ko_obj_list_t *self = list_native(self_in);
    return ko_obj_new_list(self->len, self->items);
}
KO_DEFINE_CONST_FUN_OBJ_1(list_copy_obj, list_copy);

static ko_obj_t list_count(ko_obj_t self_in, ko_obj_t value) {
    ko_obj_list_t *self = list_native(self_in);
    size_t n = 0;
    for (size_t i = 0; i < self->len; ++i) {
        if (ko_seq_item_equal(self->items[i], value)) {
            ++n;
        }
    }
    return KO_OBJ_NEW_SMALL_INT(n);
}
KO_DEFINE_CONST_FUN_OBJ_2(list_count_obj, list_count);

static ko_obj_t list_index(size_t n_args, const ko_obj_t *args) {
    ko_obj_list_t *self = list_native(args[0]);
    size_t start = 0, stop = self->len;
    if (n_args >= 3) {
        start = ko_seq_search_bound(&ko_type_list, self->len, args[2]);
        if (n_args >= 4) {
            stop = ko_seq_search_bound(&ko_type_list, self->len, args[3]);
        }
    }
    ko_int_t i = list_find(self, args[1], start, stop);
    if (i < 0) {
        ko_raise_ValueError(KO_ERROR_TEXT("object not in sequence"));
    }
    return KO_OBJ_NEW_SMALL_INT(i);
}
KO_DEFINE_CONST_FUN_OBJ_VAR_BETWEEN(list_index_obj, 2, 4, list_index);

static ko_obj_t list_insert(ko_obj_t self_in, ko_obj_t index, ko_obj_t item) {
    ko_obj_list_t *self = list_native(self_in);
    ko_int_t i = KO_OBJ_IS_SMALL_INT(index) ? KO_OBJ_SMALL_INT_VALUE(index) : ko_obj_get_int(index);
    ko_int_t len = (ko_int_t)self->len;
    if (i < 0) {
        i += len;
        if (i < 0) {
            i = 0;
        }
    } else if (i > len) {
        i = len;
    }
    ko_obj_list_insert(KO_OBJ_FROM_PTR(self), (size_t)i, item);
    return ko_const_none;
}
KO_DEFINE_CONST_FUN_OBJ_3(list_insert_obj, list_insert);

static ko_obj_t list_pop(size_t n_args, const ko_obj_t *args) {
    ko_obj_list_t *self = list_native(args[0]);
    size_t i = list_item_index(self, n_args > 1 ? args[1] : KO_OBJ_NEW_SMALL_INT(-1));
    return ko_obj_list_pop(KO_OBJ_FROM_PTR(self), i);
}
KO_DEFINE_CONST_FUN_OBJ_VAR_BETWEEN(list_pop_obj, 1, 2, list_pop);

static ko_obj_t list_remove(ko_obj_t self_in, ko_obj_t value) {
    ko_obj_list_remove(KO_OBJ_FROM_PTR(list_native(self_in)), value);
    return ko_const_none;
}
KO_DEFINE_CONST_FUN_OBJ_2(list_remove_obj, list_remove);

static ko_obj_t list_reverse(ko_obj_t self_in) {
    ko_obj_list_t *self = list_native(self_in);
    for (size_t i = 0, j = self->len; i + 1 < j; ++i) {
        --j;
        ko_obj_t x = self->items[i];
        self->items[i] = self->items[j];
        self->items[j] = x;
    }
    return ko_const_none;
}
KO_DEFINE_CONST_FUN_OBJ_1(list_reverse_obj, list_reverse);

static const ko_rom_map_elem_t list_locals_table[] = {
    {KO_ROM_QSTR(KO_QSTR_append), KO_ROM_PTR(&list_append_obj)},
    {KO_ROM_QSTR(KO_QSTR_clear), KO_ROM_PTR(&list_clear_obj)},
    {KO_ROM_QSTR(KO_QSTR_copy), KO_ROM_PTR(&list_copy_obj)},
    {KO_ROM_QSTR(KO_QSTR_count), KO_ROM_PTR(&list_count_obj)},
    {KO_ROM_QSTR(KO_QSTR_extend), KO_ROM_PTR(&list_extend_obj)},
    {KO_ROM_QSTR(KO_QSTR_index), KO_ROM_PTR(&list_index_obj)},
    {KO_ROM_QSTR(KO_QSTR_insert), KO_ROM_PTR(&list_insert_obj)},
    {KO_ROM_QSTR(KO_QSTR_pop), KO_ROM_PTR(&list_pop_obj)},
    {KO_ROM_QSTR(KO_QSTR_remove), KO_ROM_PTR(&list_remove_obj)},
    {KO_ROM_QSTR(KO_QSTR_reverse), KO_ROM_PTR(&list_reverse_obj)},
    {KO_ROM_QSTR(KO_QSTR_sort), KO_ROM_PTR(&list_sort_obj)},
};
KO_DEFINE_CONST_DICT(list_locals_dict, list_locals_table);

KO_DEFINE_CONST_OBJ_TYPE(ko_type_list, KO_QSTR_list, KO_TYPE_FLAG_PRINT_JSON | KO_TYPE_FLAG_SUBSCR_ALLOWS_STACK_SLICE,
                         make_new, ko_obj_list_make_new, print, list_print, unary_op, list_unary_op, binary_op,
                         list_binary_op, subscr, list_subscr, getiter, ko_obj_list_getiter, locals_dict,
                         (ko_obj_dict_t *)&list_locals_dict);
