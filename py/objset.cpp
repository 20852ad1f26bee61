// The set and frozenset types.
//
// Both are {base, set} over the key-only table of py/map.h: slots hold NULL (empty), the
// deleted marker or a live element. Elements are hashed with the HASH unary operation and
// compared with ko_obj_equal, so any hashable object may be an element. Loops over a table
// re-read the table after every lookup, because hashing or comparing an element may run
// Python code that changes the set being walked. Only `set` objects change after their
// constructor returns; in-place operators on a frozenset build a new frozenset.
#include "py/objset.h"

#include "py/objdict.h"
#include "py/runtime.h"
#include "py/stackctrl.h"

// ---------------------------------------------------------------------------
// Helpers.

static ko_obj_set_t *set_of(ko_obj_t o) {
    return (ko_obj_set_t *)KO_OBJ_TO_PTR(o);
}

// The set record behind o: o itself for a set or frozenset, the native part of an instance
// of a user subclass of either, else NULL.
static ko_obj_set_t *set_native(ko_obj_t o) {
    if (ko_obj_is_set_or_frozenset(o)) {
        return set_of(o);
    }
    ko_obj_t native_obj = ko_obj_subclass_native(o, &ko_type_set);
    if (native_obj == KO_OBJ_NULL) {
        native_obj = ko_obj_subclass_native(o, &ko_type_frozenset);
    }
    return set_of(native_obj);
}

ko_obj_t ko_obj_new_set_of_type(const ko_obj_type_t *type, size_t n) {
    ko_obj_set_t *o = ko_obj_malloc(ko_obj_set_t, type);
    ko_set_init(&o->set, n);
    return KO_OBJ_FROM_PTR(o);
}

ko_obj_t ko_obj_new_set(size_t n_args, ko_obj_t *items) {
    ko_obj_t o = ko_obj_new_set_of_type(&ko_type_set, n_args);
    for (size_t i = 0; i < n_args; ++i) {
        ko_set_lookup(&set_of(o)->set, items[i], KO_MAP_LOOKUP_ADD_IF_NOT_FOUND);
    }
    return o;
}

void ko_obj_set_store(ko_obj_t self_in, ko_obj_t item) {
    ko_set_lookup(&set_of(self_in)->set, item, KO_MAP_LOOKUP_ADD_IF_NOT_FOUND);
}

// The next live element at or after slot *cur, or NULL at the end.
static ko_obj_t set_next(ko_set_t *set, size_t *cur) {
    for (size_t i = *cur; i < set->alloc; ++i) {
        if (ko_set_slot_is_filled(set, i)) {
            *cur = i + 1;
            return set->table[i];
        }
    }
    *cur = set->alloc;
    return KO_OBJ_NULL;
}

// A copy of the table, in a new object of the given type.
static ko_obj_t set_copy_as(const ko_obj_set_t *self, const ko_obj_type_t *type) {
    ko_obj_set_t *o = set_of(ko_obj_new_set_of_type(type, self->set.alloc));
    if (self->set.alloc != 0) {
        memcpy(o->set.table, self->set.table, self->set.alloc * sizeof(ko_obj_t));
    }
    o->set.used = self->set.used;
    return KO_OBJ_FROM_PTR(o);
}

static ko_obj_t set_copy(const ko_obj_set_t *self) {
    return set_copy_as(self, self->base.type);
}

// Replaces self's table by other's (which gives it up).
static void set_take_table(ko_obj_set_t *self, ko_obj_set_t *other) {
    ko_set_clear(&self->set);
    self->set = other->set;
    other->set.alloc = 0;
    other->set.used = 0;
    other->set.table = nullptr;
}

// Every element of a is in b.
static bool set_is_subset(ko_obj_set_t *a, ko_obj_set_t *b) {
    KO_STACK_CHECK();  // frozensets of frozensets compare recursively
    if (a->set.used > b->set.used) {
        return false;
    }
    size_t cur = 0;
    ko_obj_t elem;
    while ((elem = set_next(&a->set, &cur)) != KO_OBJ_NULL) {
        if (ko_set_lookup(&b->set, elem, KO_MAP_LOOKUP) == KO_OBJ_NULL) {
            return false;
        }
    }
    return true;
}

// Fills a temporary set on the C stack from an iterable (tmp->set.table is on the heap and
// is freed with ko_set_clear by the caller).
static ko_obj_set_t *set_temporary(ko_obj_set_t *tmp, ko_obj_t iterable) {
    tmp->base.type = &ko_type_set;
    ko_set_init(&tmp->set, 0);
    ko_obj_set_inplace_op(KO_OBJ_FROM_PTR(tmp), KO_BINARY_OP_OR, iterable);
    return tmp;
}

ko_obj_t ko_obj_set_inplace_op(ko_obj_t set_in, ko_binary_op_t op, ko_obj_t iterable) {
    ko_obj_set_t *self = set_of(set_in);
    if (set_native(iterable) == self) {
        // With itself: | and & change nothing, - and ^ empty the set.
        if (op == KO_BINARY_OP_SUBTRACT || op == KO_BINARY_OP_XOR) {
            ko_set_clear(&self->set);
        }
        return set_in;
    }
    if (op == KO_BINARY_OP_XOR && set_native(iterable) == nullptr) {
        // ^ toggles each distinct element once, so an iterable with repeats becomes a set first
        ko_obj_set_t tmp;
        set_temporary(&tmp, iterable);
        ko_obj_set_inplace_op(set_in, op, KO_OBJ_FROM_PTR(&tmp));
        ko_set_clear(&tmp.set);
        return set_in;
    }
    ko_obj_set_t result;  // for &: the elements found, swapped in at the end
    if (op == KO_BINARY_OP_AND) {
        result.base.type = &ko_type_set;
        ko_set_init(&result.set, 0);
    }
    ko_map_lookup_kind_t kind = op == KO_BINARY_OP_OR         ? KO_MAP_LOOKUP_ADD_IF_NOT_FOUND
                                : op == KO_BINARY_OP_SUBTRACT ? KO_MAP_LOOKUP_REMOVE_IF_FOUND
                                : op == KO_BINARY_OP_XOR      ? KO_MAP_LOOKUP_ADD_IF_NOT_FOUND_OR_REMOVE_IF_FOUND
                                                              : KO_MAP_LOOKUP;
    // A plain set or frozenset is walked through its table (as the comparisons do), without
    // an iterator object and a call for each element.
    ko_obj_set_t *other = nullptr;
    if (ko_obj_is_type(iterable, &ko_type_set) || ko_obj_is_type(iterable, &ko_type_frozenset)) {
        other = set_of(iterable);
    }
    size_t cur = 0;
    ko_obj_iter_buf_t iter_buf;
    ko_obj_t it = other != nullptr ? KO_OBJ_NULL : ko_getiter(iterable, &iter_buf);
    ko_obj_t elem;
    while ((elem = other != nullptr ? set_next(&other->set, &cur) : ko_iternext(it)) != KO_OBJ_NULL) {
        ko_obj_t found = ko_set_lookup(&self->set, elem, kind);
        if (op == KO_BINARY_OP_AND && found != KO_OBJ_NULL) {
            ko_set_lookup(&result.set, found, KO_MAP_LOOKUP_ADD_IF_NOT_FOUND);
        }
    }
    if (op == KO_BINARY_OP_AND) {
        set_take_table(self, &result);
    }
    return set_in;
}

// ---------------------------------------------------------------------------
// Construction and printing.

static ko_obj_t set_make_new(const ko_obj_type_t *type, size_t n_args, size_t n_kw, const ko_obj_t *args) {
    ko_arg_check_num(n_args, n_kw, 0, 1, false);
    if (n_args == 1 && type == &ko_type_frozenset && ko_obj_is_type(args[0], &ko_type_frozenset)) {
        return args[0];  // frozensets are immutable: share it
    }
    ko_obj_t self = ko_obj_new_set_of_type(type, 0);
    if (n_args == 1) {
        ko_obj_set_inplace_op(self, KO_BINARY_OP_OR, args[0]);
    }
    return self;
}

static void set_print(const ko_print_t *print, ko_obj_t self_in, ko_print_kind_t kind) {
    ko_obj_set_t *self = set_of(self_in);
    bool frozen = self->base.type == &ko_type_frozenset;
    if (self->set.used == 0) {
        ko_print_str(print, frozen ? "frozenset()" : "set()");
        return;
    }
    ko_print_str(print, frozen ? "frozenset({" : "{");
    bool first = true;
    size_t cur = 0;
    ko_obj_t elem;
    while ((elem = set_next(&self->set, &cur)) != KO_OBJ_NULL) {
        if (!first) {
            ko_print_str(print, ", ");
        }
        first = false;
        ko_obj_print_helper(print, elem, PRINT_REPR);
    }
    ko_print_str(print, frozen ? "})" : "}");
}

// ---------------------------------------------------------------------------
// Operators.

static ko_obj_t set_unary_op(ko_unary_op_t op, ko_obj_t self_in) {
    ko_obj_set_t *self = set_of(self_in);
    switch (op) {
        case KO_UNARY_OP_BOOL:
            return ko_obj_new_bool(self->set.used != 0);
        case KO_UNARY_OP_LEN:
            return KO_OBJ_NEW_SMALL_INT(self->set.used);
        case KO_UNARY_OP_HASH: {
            if (self->base.type != &ko_type_frozenset) {
                return KO_OBJ_NULL;  // a set is unhashable
            }
            KO_STACK_CHECK();  // nested frozensets hash recursively
            // The order of the elements must not matter, so their hashes are combined by xor;
            // each is shuffled first so that sets such as {1, 2} and {0, 3} hash apart.
            uint32_t hash = (uint32_t)(uintptr_t)&ko_type_frozenset;
            size_t cur = 0;
            ko_obj_t elem;
            while ((elem = set_next(&self->set, &cur)) != KO_OBJ_NULL) {
                ko_obj_t h = ko_unary_op(KO_UNARY_OP_HASH, elem);
                uint32_t item = KO_OBJ_IS_SMALL_INT(h) ? (uint32_t)KO_OBJ_SMALL_INT_VALUE(h)
                                                       : (uint32_t)ko_obj_get_int_truncated(h);
                hash ^= ((item ^ 89869747u) ^ (item << 16)) * 3644798167u;
            }
            hash ^= (hash >> 11) ^ (hash >> 25);
            hash = hash * 69069u + 907133923u;
            return KO_OBJ_NEW_SMALL_INT(hash);
        }
        default:
            return KO_OBJ_NULL;
    }
}

// Looks up (or removes) an element. A set given as the element stands for the frozenset with
// the same elements, so `{1} in {frozenset({1})}` holds: it is looked up through a frozenset
// header on the C stack that shares its table and is never stored.
static ko_obj_t set_find(ko_obj_set_t *self, ko_obj_t elem, ko_map_lookup_kind_t kind) {
    if (self->set.alloc == 0 && !ko_obj_is_type(elem, &ko_type_set)) {
        // an empty table answers without hashing; hash anyway so unhashable elements raise
        ko_unary_op(KO_UNARY_OP_HASH, elem);
    }
    if (ko_obj_is_type(elem, &ko_type_set)) {
        ko_obj_set_t frozen = *set_of(elem);
        frozen.base.type = &ko_type_frozenset;
        return ko_set_lookup(&self->set, KO_OBJ_FROM_PTR(&frozen), kind);
    }
    return ko_set_lookup(&self->set, elem, kind);
}

ko_obj_t ko_obj_set_binary_op(ko_binary_op_t op, ko_obj_t lhs, ko_obj_t rhs) {
    ko_obj_set_t *a = set_of(lhs);
    if (op == KO_BINARY_OP_CONTAINS) {
        return ko_obj_new_bool(set_find(a, rhs, KO_MAP_LOOKUP) != KO_OBJ_NULL);
    }
    ko_obj_set_t *b = set_native(rhs);
    if (b == nullptr) {
        return KO_OBJ_NULL;
    }
    switch (op) {
        case KO_BINARY_OP_LESS:
            return ko_obj_new_bool(a->set.used < b->set.used && set_is_subset(a, b));
        case KO_BINARY_OP_MORE:
            return ko_obj_new_bool(b->set.used < a->set.used && set_is_subset(b, a));
        case KO_BINARY_OP_EQUAL:
            return ko_obj_new_bool(a->set.used == b->set.used && set_is_subset(a, b));
        case KO_BINARY_OP_LESS_EQUAL:
            return ko_obj_new_bool(set_is_subset(a, b));
        case KO_BINARY_OP_MORE_EQUAL:
            return ko_obj_new_bool(set_is_subset(b, a));
        default:
            break;
    }
    // |=, ^=, &= and -= change a set in place; on a frozenset they build a new object.
    if (op >= KO_BINARY_OP_INPLACE_OR && op <= KO_BINARY_OP_INPLACE_SUBTRACT) {
        op = ko_binary_op_plain(op);
        if (a->base.type == &ko_type_set && op != KO_BINARY_OP_LSHIFT && op != KO_BINARY_OP_RSHIFT &&
            op != KO_BINARY_OP_ADD) {
            return ko_obj_set_inplace_op(lhs, op, KO_OBJ_FROM_PTR(b));
        }
    }
    switch (op) {
        case KO_BINARY_OP_OR:
        case KO_BINARY_OP_XOR:
        case KO_BINARY_OP_SUBTRACT:
            return ko_obj_set_inplace_op(set_copy(a), op, KO_OBJ_FROM_PTR(b));
        case KO_BINARY_OP_AND: {
            if (a == b) {
                return set_copy(a);
            }
            // The elements of B found in A, always as a plain set.
            ko_obj_t res = ko_obj_new_set_of_type(&ko_type_set, 0);
            size_t cur = 0;
            ko_obj_t elem;
            while ((elem = set_next(&b->set, &cur)) != KO_OBJ_NULL) {
                if (ko_set_lookup(&a->set, elem, KO_MAP_LOOKUP) != KO_OBJ_NULL) {
                    ko_set_lookup(&set_of(res)->set, elem, KO_MAP_LOOKUP_ADD_IF_NOT_FOUND);
                }
            }
            return res;
        }
        default:
            return KO_OBJ_NULL;
    }
}

// ---------------------------------------------------------------------------
// Iteration.

// Like the dict iterator, the set iterator raises RuntimeError when the set's size changed
// since iteration began.
struct set_it_t {
    ko_obj_base_t base;
    ko_obj_set_t *set;
    size_t cur;
    size_t used;
};

static ko_obj_t set_it_iternext(ko_obj_t self_in) {
    set_it_t *self = (set_it_t *)KO_OBJ_TO_PTR(self_in);
    if (KO_UNLIKELY(self->used != self->set->set.used)) {
        ko_raise_msg(&ko_type_RuntimeError, KO_ERROR_TEXT("Set changed size during iteration"));
    }
    return set_next(&self->set->set, &self->cur);
}

KO_DEFINE_CONST_OBJ_TYPE(ko_type_set_it, KO_QSTR_iterator, KO_TYPE_FLAG_ITER_IS_ITERNEXT, iternext,
                                set_it_iternext);

static ko_obj_t set_getiter(ko_obj_t set_in, ko_obj_iter_buf_t *iter_buf) {
    set_it_t *o = ko_obj_iter_new<set_it_t>(iter_buf, &ko_type_set_it);
    o->set = set_of(set_in);
    o->cur = 0;
    o->used = o->set->set.used;
    return KO_OBJ_FROM_PTR(o);
}

// ---------------------------------------------------------------------------
// Methods. Each works on the native set, so that they also serve user subclasses.

static ko_obj_t set_add(ko_obj_t self_in, ko_obj_t item) {
    ko_set_lookup(&set_native(self_in)->set, item, KO_MAP_LOOKUP_ADD_IF_NOT_FOUND);
    return ko_const_none;
}
KO_DEFINE_CONST_FUN_OBJ_2(set_add_obj, set_add);

static ko_obj_t set_clear(ko_obj_t self_in) {
    ko_set_clear(&set_native(self_in)->set);
    return ko_const_none;
}
KO_DEFINE_CONST_FUN_OBJ_1(set_clear_obj, set_clear);

static ko_obj_t set_copy_meth(ko_obj_t self_in) {
    return set_copy(set_native(self_in));
}
KO_DEFINE_CONST_FUN_OBJ_1(set_copy_obj, set_copy_meth);

static ko_obj_t set_discard(ko_obj_t self_in, ko_obj_t item) {
    set_find(set_native(self_in), item, KO_MAP_LOOKUP_REMOVE_IF_FOUND);
    return ko_const_none;
}
KO_DEFINE_CONST_FUN_OBJ_2(set_discard_obj, set_discard);

static ko_obj_t set_remove(ko_obj_t self_in, ko_obj_t item) {
    if (set_find(set_native(self_in), item, KO_MAP_LOOKUP_REMOVE_IF_FOUND) == KO_OBJ_NULL) {
        ko_raise_type_arg(&ko_type_KeyError, item);
    }
    return ko_const_none;
}
KO_DEFINE_CONST_FUN_OBJ_2(set_remove_obj, set_remove);

static ko_obj_t set_pop(ko_obj_t self_in) {
    ko_obj_t elem = ko_set_remove_first(&set_native(self_in)->set);
    if (elem == KO_OBJ_NULL) {
        ko_raise_msg_varg(&ko_type_KeyError, KO_ERROR_TEXT("pop from empty %q"), KO_QSTR_set);
    }
    return elem;
}
KO_DEFINE_CONST_FUN_OBJ_1(set_pop_obj, set_pop);

// Applies op with each of args[1..n_args-1] to `target`.
static ko_obj_t set_apply_all(ko_obj_t target, ko_binary_op_t op, size_t n_args, const ko_obj_t *args) {
    for (size_t i = 1; i < n_args; ++i) {
        ko_obj_set_inplace_op(target, op, args[i]);
    }
    return target;
}

static ko_obj_t set_update(size_t n_args, const ko_obj_t *args) {
    set_apply_all(KO_OBJ_FROM_PTR(set_native(args[0])), KO_BINARY_OP_OR, n_args, args);
    return ko_const_none;
}
KO_DEFINE_CONST_FUN_OBJ_VAR(set_update_obj, 1, set_update);

static ko_obj_t set_union(size_t n_args, const ko_obj_t *args) {
    return set_apply_all(set_copy(set_native(args[0])), KO_BINARY_OP_OR, n_args, args);
}
KO_DEFINE_CONST_FUN_OBJ_VAR(set_union_obj, 1, set_union);

// An argument that is the set itself empties it (s.difference_update(s)).
static ko_obj_t set_difference_update(size_t n_args, const ko_obj_t *args) {
    set_apply_all(KO_OBJ_FROM_PTR(set_native(args[0])), KO_BINARY_OP_SUBTRACT, n_args, args);
    return ko_const_none;
}
KO_DEFINE_CONST_FUN_OBJ_VAR(set_difference_update_obj, 1, set_difference_update);

static ko_obj_t set_difference(size_t n_args, const ko_obj_t *args) {
    ko_obj_set_t *self = set_native(args[0]);
    ko_obj_t res = set_copy(self);
    for (size_t i = 1; i < n_args; ++i) {
        // the copy is a new object, so compare the argument with the original
        ko_obj_set_inplace_op(res, KO_BINARY_OP_SUBTRACT, set_native(args[i]) == self ? res : args[i]);
    }
    return res;
}
KO_DEFINE_CONST_FUN_OBJ_VAR(set_difference_obj, 1, set_difference);

static ko_obj_t set_intersection_update(size_t n_args, const ko_obj_t *args) {
    set_apply_all(KO_OBJ_FROM_PTR(set_native(args[0])), KO_BINARY_OP_AND, n_args, args);
    return ko_const_none;
}
KO_DEFINE_CONST_FUN_OBJ_VAR(set_intersection_update_obj, 1, set_intersection_update);

static ko_obj_t set_intersection(size_t n_args, const ko_obj_t *args) {
    ko_obj_set_t *self = set_native(args[0]);
    ko_obj_t res = set_copy(self);
    for (size_t i = 1; i < n_args; ++i) {
        ko_obj_set_inplace_op(res, KO_BINARY_OP_AND, set_native(args[i]) == self ? res : args[i]);
    }
    return res;
}
KO_DEFINE_CONST_FUN_OBJ_VAR(set_intersection_obj, 1, set_intersection);

static ko_obj_t set_symmetric_difference_update(ko_obj_t self_in, ko_obj_t other) {
    ko_obj_set_inplace_op(KO_OBJ_FROM_PTR(set_native(self_in)), KO_BINARY_OP_XOR, other);
    return ko_const_none;
}
KO_DEFINE_CONST_FUN_OBJ_2(set_symmetric_difference_update_obj, set_symmetric_difference_update);

static ko_obj_t set_symmetric_difference(ko_obj_t self_in, ko_obj_t other) {
    ko_obj_set_t *self = set_native(self_in);
    ko_obj_t res = set_copy(self);
    return ko_obj_set_inplace_op(res, KO_BINARY_OP_XOR, set_native(other) == self ? res : other);
}
KO_DEFINE_CONST_FUN_OBJ_2(set_symmetric_difference_obj, set_symmetric_difference);

static ko_obj_t set_isdisjoint(ko_obj_t self_in, ko_obj_t other) {
    ko_obj_set_t *self = set_native(self_in);
    ko_obj_iter_buf_t iter_buf;
    ko_obj_t it = ko_getiter(other, &iter_buf);
    ko_obj_t elem;
    while ((elem = ko_iternext(it)) != KO_OBJ_NULL) {
        if (ko_set_lookup(&self->set, elem, KO_MAP_LOOKUP) != KO_OBJ_NULL) {
            return ko_const_false;
        }
    }
    return ko_const_true;
}
KO_DEFINE_CONST_FUN_OBJ_2(set_isdisjoint_obj, set_isdisjoint);

// self <= other (or self >= other when `superset`), other any iterable. A non-set argument
// becomes a temporary set whose table is freed before returning.
static ko_obj_t set_subset_test(ko_obj_t self_in, ko_obj_t other, bool superset) {
    ko_obj_set_t *self = set_native(self_in);
    ko_obj_set_t tmp;
    ko_obj_set_t *b = set_native(other);
    if (b == nullptr) {
        b = set_temporary(&tmp, other);
    }
    bool result = superset ? set_is_subset(b, self) : set_is_subset(self, b);
    if (b == &tmp) {
        ko_set_clear(&tmp.set);
    }
    return ko_obj_new_bool(result);
}

static ko_obj_t set_issubset(ko_obj_t self_in, ko_obj_t other) {
    return set_subset_test(self_in, other, false);
}
KO_DEFINE_CONST_FUN_OBJ_2(set_issubset_obj, set_issubset);

static ko_obj_t set_issuperset(ko_obj_t self_in, ko_obj_t other) {
    return set_subset_test(self_in, other, true);
}
KO_DEFINE_CONST_FUN_OBJ_2(set_issuperset_obj, set_issuperset);

static ko_obj_t set_contains(ko_obj_t self_in, ko_obj_t item) {
    return ko_obj_set_binary_op(KO_BINARY_OP_CONTAINS, KO_OBJ_FROM_PTR(set_native(self_in)), item);
}
KO_DEFINE_CONST_FUN_OBJ_2(set_contains_obj, set_contains);

static const ko_rom_map_elem_t set_locals_table[] = {
    {KO_ROM_QSTR(KO_QSTR_add), KO_ROM_PTR(&set_add_obj)},
    {KO_ROM_QSTR(KO_QSTR_clear), KO_ROM_PTR(&set_clear_obj)},
    {KO_ROM_QSTR(KO_QSTR_copy), KO_ROM_PTR(&set_copy_obj)},
    {KO_ROM_QSTR(KO_QSTR_discard), KO_ROM_PTR(&set_discard_obj)},
    {KO_ROM_QSTR(KO_QSTR_difference), KO_ROM_PTR(&set_difference_obj)},
    {KO_ROM_QSTR(KO_QSTR_difference_update), KO_ROM_PTR(&set_difference_update_obj)},
    {KO_ROM_QSTR(KO_QSTR_intersection), KO_ROM_PTR(&set_intersection_obj)},
    {KO_ROM_QSTR(KO_QSTR_intersection_update), KO_ROM_PTR(&set_intersection_update_obj)},
    {KO_ROM_QSTR(KO_QSTR_isdisjoint), KO_ROM_PTR(&set_isdisjoint_obj)},
    {KO_ROM_QSTR(KO_QSTR_issubset), KO_ROM_PTR(&set_issubset_obj)},
    {KO_ROM_QSTR(KO_QSTR_issuperset), KO_ROM_PTR(&set_issuperset_obj)},
    {KO_ROM_QSTR(KO_QSTR_pop), KO_ROM_PTR(&set_pop_obj)},
    {KO_ROM_QSTR(KO_QSTR_remove), KO_ROM_PTR(&set_remove_obj)},
    {KO_ROM_QSTR(KO_QSTR_symmetric_difference), KO_ROM_PTR(&set_symmetric_difference_obj)},
    {KO_ROM_QSTR(KO_QSTR_symmetric_difference_update), KO_ROM_PTR(&set_symmetric_difference_update_obj)},
    {KO_ROM_QSTR(KO_QSTR_union), KO_ROM_PTR(&set_union_obj)},
    {KO_ROM_QSTR(KO_QSTR_update), KO_ROM_PTR(&set_update_obj)},
    {KO_ROM_QSTR(KO_QSTR___contains__), KO_ROM_PTR(&set_contains_obj)},
};
KO_DEFINE_CONST_DICT(set_locals_dict, set_locals_table);

static const ko_rom_map_elem_t frozenset_locals_table[] = {
    {KO_ROM_QSTR(KO_QSTR_copy), KO_ROM_PTR(&set_copy_obj)},
    {KO_ROM_QSTR(KO_QSTR_difference), KO_ROM_PTR(&set_difference_obj)},
    {KO_ROM_QSTR(KO_QSTR_intersection), KO_ROM_PTR(&set_intersection_obj)},
    {KO_ROM_QSTR(KO_QSTR_isdisjoint), KO_ROM_PTR(&set_isdisjoint_obj)},
    {KO_ROM_QSTR(KO_QSTR_issubset), KO_ROM_PTR(&set_issubset_obj)},
    {KO_ROM_QSTR(KO_QSTR_issuperset), KO_ROM_PTR(&set_issuperset_obj)},
    {KO_ROM_QSTR(KO_QSTR_symmetric_difference), KO_ROM_PTR(&set_symmetric_difference_obj)},
    {KO_ROM_QSTR(KO_QSTR_union), KO_ROM_PTR(&set_union_obj)},
    {KO_ROM_QSTR(KO_QSTR___contains__), KO_ROM_PTR(&set_contains_obj)},
};
KO_DEFINE_CONST_DICT(frozenset_locals_dict, frozenset_locals_table);

KO_DEFINE_CONST_OBJ_TYPE(ko_type_set, KO_QSTR_set, KO_TYPE_FLAG_NONE, make_new, set_make_new, print, set_print,
                         unary_op, set_unary_op, binary_op, ko_obj_set_binary_op, getiter, set_getiter, locals_dict,
                         (ko_obj_dict_t *)&set_locals_dict);

KO_DEFINE_CONST_OBJ_TYPE(ko_type_frozenset, KO_QSTR_frozenset, KO_TYPE_FLAG_EQ_ANY_TYPE, make_new, set_make_new, print,
                         set_print, unary_op, set_unary_op, binary_op, ko_obj_set_binary_op, getiter, set_getiter,
                         locals_dict, (ko_obj_dict_t *)&frozenset_locals_dict);
