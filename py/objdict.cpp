// The dict and OrderedDict types and the dictionary views.
//
// Both types are {base, map} (py/objdict.h); an OrderedDict's map is ordered, so its entries
// stay in insertion order and popitem takes the newest. A fixed map (read-only memory) makes
// the dict refuse every change. Iterators and loops walk the live table slot by slot and
// re-read it after every call that can run Python code (hashing, comparing, storing), so a
// dict changed meanwhile is never read outside its table.
#include "py/objdict.h"

#include <cstring>

#include "py/objset.h"
#include "py/objtuple.h"
#include "py/runtime.h"
#include "py/sequence.h"
#include "py/stackctrl.h"

// The shared empty dict is const, with its three map flags set (is_fixed among them), no entries
// and a null table. A walk over it ends on the first call, and ko_ensure_not_fixed turns away
// every attempt to store into it.
const ko_obj_dict_t ko_const_empty_dict_obj = {{&ko_type_dict}, {1, 1, 1, 0, 0, nullptr}};

// ---------------------------------------------------------------------------
// Helpers.

static ko_obj_dict_t *dict_of(ko_obj_t o) {
    return (ko_obj_dict_t *)KO_OBJ_TO_PTR(o);
}

// The dict record behind o: o itself for a dict or OrderedDict, the native part of an
// instance of a user subclass of either, else NULL.
static ko_obj_dict_t *dict_native(ko_obj_t o) {
    // The cheap exact-type test comes first. The NULL result for a foreign object is what
    // ko_obj_dict_update_from and the equality operator use to recognise something that is not a
    // dict.
    if (ko_obj_is_dict_or_ordereddict(o)) {
        return dict_of(o);
    }
    return dict_of(ko_obj_subclass_native(o, &ko_type_dict));
}

// Every path that changes a dict must pass through here before it touches the map. The raise does
// not return, so callers go on without testing anything.
void ko_ensure_not_fixed(const ko_obj_dict_t *dict) {
    if (dict->map.is_fixed) {
        ko_raise_msg(&ko_type_TypeError, nullptr);
    }
}

// Finds the next filled slot at or after *cur and leaves *cur just past it. With 4 slots of which
// 0 and 2 are filled, a cursor starting at 0 goes to 1, then 3, then 4 with a NULL result. The
// returned pointer aims into the live table, so the caller must copy key and value out before any
// call that could replace that table.
ko_map_elem_t *ko_dict_iter_next(ko_obj_dict_t *dict, size_t *cur) {
    ko_map_t *map = &dict->map;
    // The bound is read from the map on each call, so a cursor left over from a larger table
    // simply ends the walk.
    for (size_t i = *cur; i < map->alloc; ++i) {
        if (ko_map_slot_is_filled(map, i)) {
            *cur = i + 1;
            return &map->table[i];
        }
    }
    *cur = map->alloc;
    return nullptr;
}

// Sets up a dict record whose storage the caller already owns; ko_obj_new_dict is the counterpart
// that allocates the record as well.
void ko_obj_dict_init(ko_obj_dict_t *dict, size_t n) {
    dict->base.type = &ko_type_dict;
    ko_map_init(&dict->map, n);
}

ko_obj_t ko_obj_new_dict(size_t n_args) {
    ko_obj_dict_t *o = ko_obj_malloc(ko_obj_dict_t, &ko_type_dict);
    ko_map_init(&o->map, n_args);
    return KO_OBJ_FROM_PTR(o);
}

// The following functions take self_in as a native dict record without checking. An instance of a
// user subclass must go through dict_native first, as the method functions further down do.
size_t ko_obj_dict_len(ko_obj_t self_in) {
    return dict_of(self_in)->map.used;
}

ko_map_t *ko_obj_dict_get_map(ko_obj_t self_in) {
    return &dict_of(self_in)->map;
}

// A missing key raises KeyError at once; the __missing__ hook is consulted in dict_subscr only.
ko_obj_t ko_obj_dict_get(ko_obj_t self_in, ko_obj_t index) {
    ko_map_elem_t *elem = ko_map_lookup(&dict_of(self_in)->map, index, KO_MAP_LOOKUP);
    if (elem == nullptr) {
        ko_raise_type_arg(&ko_type_KeyError, index);
    }
    return elem->value;
}

ko_obj_t ko_obj_dict_store(ko_obj_t self_in, ko_obj_t key, ko_obj_t value) {
    ko_obj_dict_t *self = dict_of(self_in);
    ko_ensure_not_fixed(self);
    // The lookup may run Python code while hashing or comparing, but nothing runs between its
    // return and the assignment, so the slot pointer is still good when the value is written.
    ko_map_lookup(&self->map, key, KO_MAP_LOOKUP_ADD_IF_NOT_FOUND)->value = value;
    return self_in;
}

ko_obj_t ko_obj_dict_delete(ko_obj_t self_in, ko_obj_t key) {
    ko_obj_dict_t *self = dict_of(self_in);
    ko_ensure_not_fixed(self);
    // The removing lookup hands back the vacated slot with the old value still in it. dict_pop
    // relies on this to fetch the value it returns.
    ko_map_elem_t *elem = ko_map_lookup(&self->map, key, KO_MAP_LOOKUP_REMOVE_IF_FOUND);
    if (elem == nullptr) {
        ko_raise_type_arg(&ko_type_KeyError, key);
    }
    elem->value = KO_OBJ_NULL;  // the vacated slot must not keep the value alive
    return self_in;
}

// A copy of the whole table (same size, same slot order, same flags except fixed) in a new
// dict of the given native type.
static ko_obj_t dict_copy_as(const ko_obj_dict_t *self, const ko_obj_type_t *type) {
    // The new map starts out from ko_map_init and is_fixed is not carried over, so a copy of a
    // read-only dict can be changed. Since slots are copied verbatim, no key is hashed and no
    // Python code runs.
    ko_obj_dict_t *o = ko_obj_malloc(ko_obj_dict_t, type);
    ko_map_init(&o->map, self->map.alloc);
    // An empty source may have a null table, which must not be passed to memcpy.
    if (self->map.alloc != 0) {
        memcpy(o->map.table, self->map.table, self->map.alloc * sizeof(ko_map_elem_t));
    }
    o->map.used = self->map.used;
    o->map.all_keys_are_qstrs = self->map.all_keys_are_qstrs;
    o->map.is_ordered = self->map.is_ordered;
    return KO_OBJ_FROM_PTR(o);
}

ko_obj_t ko_obj_dict_copy(ko_obj_t self_in) {
    ko_obj_dict_t *self = dict_of(self_in);
    // Keeping the source's own type means that copying an OrderedDict gives an OrderedDict, with
    // the ordered flag to match.
    return dict_copy_as(self, self->base.type);
}

// ---------------------------------------------------------------------------
// update and construction.

// Stores one (key, value) pair given as a tuple, list or any iterable of exactly two items.
static void dict_store_pair(ko_obj_t self_in, ko_obj_t pair) {
    ko_obj_t key, value;
    // Tuples and lists expose their items as an array, so the length is checked up front and no
    // iterator is needed. Both words are copied out before the store, which can run Python code
    // that changes the list.
    if (ko_obj_is_tuple_compatible(pair) || ko_obj_is_type(pair, &ko_type_list)) {
        size_t len;
        ko_obj_t *items;
        ko_obj_get_array(pair, &len, &items);
        if (len != 2) {
            ko_raise_ValueError(KO_ERROR_TEXT("dict update sequence has wrong length"));
        }
        key = items[0];
        value = items[1];
    } else {
        ko_obj_iter_buf_t iter_buf;
        ko_obj_t it = ko_getiter(pair, &iter_buf);
        key = ko_iternext(it);
        value = key == KO_OBJ_NULL ? KO_OBJ_NULL : ko_iternext(it);
        // Exactly two items means that the third pull must report the end. The string "ab" stores
        // 'b' under 'a', while "a" fails for want of a value and "abc" fails because a third item
        // arrives. A source that has already ended is not pulled again.
        if (value == KO_OBJ_NULL || ko_iternext(it) != KO_OBJ_NULL) {
            ko_raise_ValueError(KO_ERROR_TEXT("dict update sequence has wrong length"));
        }
    }
    ko_obj_dict_store(self_in, key, value);
}

// Tries three kinds of source in turn: a dict or an instance of a dict subclass, an object with a
// keys method, and last an iterable of pairs. Stores happen one at a time, so an error part way
// leaves the earlier entries in place.
void ko_obj_dict_update_from(ko_obj_t self_in, ko_obj_t other) {
    ko_obj_dict_t *src = dict_native(other);
    if (src != nullptr) {
        // Updating a dict from itself changes nothing, and returning here avoids storing into the
        // table that is being walked.
        if (src == dict_of(self_in)) {
            return;
        }
        ko_map_t *dst = &dict_of(self_in)->map;
        const ko_map_t *from = &src->map;
        // Both maps must be unordered, because an ordered map keeps its entries packed from slot 0
        // in insertion order and slots cannot be exchanged between the two layouts. A fixed
        // destination falls through to the loop, where the store raises. Requiring a used entry in
        // the source also guarantees a table to copy.
        if (dst->used == 0 && !dst->is_ordered && !dst->is_fixed && !from->is_ordered && from->used != 0) {
            // Copying into an empty dict (dict(d), d.copy() of a plain dict): the same table
            // slot for slot, as the same keys in a table of the same size land in the same
            // places. No key is hashed or compared.
            ko_map_elem_t *table = m_new(ko_map_elem_t, from->alloc);
            memcpy(table, from->table, from->alloc * sizeof(ko_map_elem_t));
            // The old table goes only after the new one has been allocated and filled, so a failed
            // allocation leaves the destination as it was. It may be a real table even though no
            // entries are in use.
            m_free(dst->table);
            dst->table = table;
            dst->alloc = from->alloc;
            dst->used = from->used;
            dst->all_keys_are_qstrs = from->all_keys_are_qstrs;
            ++ko_map_key_insertions;  // the copied keys joined a map
            return;
        }
        size_t cur = 0;
        ko_map_elem_t *elem;
        while ((elem = ko_dict_iter_next(src, &cur)) != nullptr) {
            // Key and value are taken out of the slot before the store, since hashing or comparing
            // the key can run code that changes the source and leaves elem stale.
            ko_obj_t key = elem->key, value = elem->value;
            ko_obj_dict_store(self_in, key, value);
        }
        return;
    }
    // A mapping that is not a dict: its keys() and its items by subscription.
    ko_obj_t keys_method[2];
    ko_load_method_maybe(other, KO_QSTR_keys, keys_method);
    ko_obj_iter_buf_t iter_buf;
    // A null first word means that the object has no keys method, and it is then treated as an
    // iterable of pairs.
    if (keys_method[0] != KO_OBJ_NULL) {
        ko_obj_t it = ko_getiter(ko_call_method_n_kw(0, 0, keys_method), &iter_buf);
        ko_obj_t key;
        while ((key = ko_iternext(it)) != KO_OBJ_NULL) {
            // KO_OBJ_SENTINEL as the third argument asks for a read, the same convention that
            // dict_subscr follows.
            ko_obj_dict_store(self_in, key, ko_obj_subscr(other, key, KO_OBJ_SENTINEL));
        }
        return;
    }
    ko_obj_t it = ko_getiter(other, &iter_buf);
    ko_obj_t item;
    while ((item = ko_iternext(it)) != KO_OBJ_NULL) {
        dict_store_pair(self_in, item);
    }
}

// Stores every keyword argument, in the order of the keyword table.
static void dict_update_kw(ko_obj_t self_in, ko_map_t *kw_args) {
    // A null table stands for a call without keyword arguments.
    if (kw_args == nullptr) {
        return;
    }
    for (size_t i = 0; i < kw_args->alloc; ++i) {
        if (ko_map_slot_is_filled(kw_args, i)) {
            ko_obj_dict_store(self_in, kw_args->table[i].key, kw_args->table[i].value);
        }
    }
}

static ko_obj_t dict_update(size_t n_args, const ko_obj_t *args, ko_map_t *kw_args) {
    ko_arg_check_num(n_args, 0, 1, 2, false);
    ko_obj_dict_t *self = dict_native(args[0]);
    // Checking here makes a fixed dict refuse update() even when there are no arguments or the
    // source is empty, cases in which no store would be reached to raise the error.
    ko_ensure_not_fixed(self);
    if (n_args == 2) {
        // The positional source goes in before the keywords, so a keyword replaces an entry of the
        // same name: update({'a': 1}, a=2) leaves 2.
        ko_obj_dict_update_from(KO_OBJ_FROM_PTR(self), args[1]);
    }
    dict_update_kw(KO_OBJ_FROM_PTR(self), kw_args);
    return ko_const_none;
}
KO_DEFINE_CONST_FUN_OBJ_KW(dict_update_obj, 1, dict_update);

// Builds an empty dict, then fills it through the same helpers as update(), so dict(x, k=v) and
// d.update(x, k=v) accept the same sources and give keywords the same precedence.
ko_obj_t ko_obj_dict_make_new(const ko_obj_type_t *type, size_t n_args, size_t n_kw, const ko_obj_t *args) {
    ko_arg_check_num(n_args, 0, 0, 1, false);
    ko_obj_t self = ko_obj_new_dict(0);
    dict_of(self)->base.type = type;
    if (type == &ko_type_ordereddict) {
        // The flag has to be set before the first store, because it decides how entries are laid
        // out and whether the update may copy a table wholesale.
        dict_of(self)->map.is_ordered = 1;
    }
    if (n_args == 1) {
        ko_obj_dict_update_from(self, args[0]);
    }
    if (n_kw != 0) {
        ko_map_t kw_args;
        // The keyword arguments lie after the positional ones as key and value words. The
        // temporary map is laid over them in place, so it is usable only while args is.
        ko_map_init_fixed_table(&kw_args, n_kw, args + n_args);
        dict_update_kw(self, &kw_args);
    }
    return self;
}

// ---------------------------------------------------------------------------
// Printing.

static void dict_print(const ko_print_t *print, ko_obj_t self_in, ko_print_kind_t kind) {
    ko_obj_dict_t *self = dict_of(self_in);
    const char *item_sep = ", ";
    const char *key_sep = ": ";
    bool wrapped = false;
    if (kind == PRINT_JSON) {
        // For PRINT_JSON the print object must really be a ko_print_ext_t, which carries the
        // separators; the cast does not check this.
        const ko_print_ext_t *ext = (const ko_print_ext_t *)print;
        item_sep = ext->item_separator;
        key_sep = ext->key_separator;
    } else {
        // Any kind other than JSON becomes repr, so strings inside a dict are quoted even when the
        // dict itself is printed with str().
        kind = PRINT_REPR;
        // A type other than plain dict puts its name and parentheses around the braces, as in
        // OrderedDict({'a': 1}).
        wrapped = self->base.type != &ko_type_dict;
        if (wrapped) {
            ko_printf(print, "%q(", (qstr)self->base.type->name);
        }
    }
    ko_print_str(print, "{");
    bool first = true;
    size_t cur = 0;
    ko_map_elem_t *elem;
    while ((elem = ko_dict_iter_next(self, &cur)) != nullptr) {
        if (!first) {
            ko_print_str(print, item_sep);
        }
        first = false;
        // Both words are read before anything is printed, because printing the key may run Python
        // code that changes the dict; elem is not used afterwards.
        ko_obj_t key = elem->key, value = elem->value;
        // JSON object keys must be strings. A key such as 1 is therefore wrapped in quotes here
        // and comes out as "1", while a string key gets its quotes from its own printer.
        bool quote_key = kind == PRINT_JSON && !ko_obj_is_str(key);
        if (quote_key) {
            ko_print_str(print, "\"");
        }
        ko_obj_print_helper(print, key, kind);
        if (quote_key) {
            ko_print_str(print, "\"");
        }
        ko_print_str(print, key_sep);
        ko_obj_print_helper(print, value, kind);
    }
    ko_print_str(print, "}");
    if (wrapped) {
        ko_print_str(print, ")");
    }
}

// ---------------------------------------------------------------------------
// Operators.

static ko_obj_t dict_unary_op(ko_unary_op_t op, ko_obj_t self_in) {
    // Views pass their dict to this function too, so len() and truth testing of a view follow the
    // current entry count of the dict.
    ko_obj_dict_t *self = dict_of(self_in);
    switch (op) {
        case KO_UNARY_OP_BOOL:
            return ko_obj_new_bool(self->map.used != 0);
        case KO_UNARY_OP_LEN:
            return KO_OBJ_NEW_SMALL_INT(self->map.used);
        default:
            return KO_OBJ_NULL;
    }
}

// Two OrderedDicts are equal when their entries match pairwise in order; two plain dicts
// when they hold the same keys with equal values; a dict never equals an OrderedDict.
static bool dict_equal(ko_obj_dict_t *a, ko_obj_dict_t *b) {
    KO_STACK_CHECK();  // values may be dicts that contain each other
    if (a->base.type == &ko_type_ordereddict && b->base.type == &ko_type_ordereddict) {
        size_t ca = 0, cb = 0;
        for (;;) {
            ko_map_elem_t *ea = ko_dict_iter_next(a, &ca);
            ko_map_elem_t *eb = ko_dict_iter_next(b, &cb);
            // Reaching the end of both at once gives two null pointers and so True. If only one
            // has ended, the pointers differ and the longer dict makes the answer False.
            if (ea == nullptr || eb == nullptr) {
                return ea == eb;
            }
            // All four words are copied first, because the key comparison may run code that
            // replaces either table before the values are compared.
            ko_obj_t ka = ea->key, va = ea->value, kb = eb->key, vb = eb->value;
            if (!ko_seq_item_equal(ka, kb) || !ko_seq_item_equal(va, vb)) {
                return false;
            }
        }
    }
    // With equal entry counts, finding each key of a in b is enough; there is no need to look for
    // extra keys in b. {1: 2} against {1: 2, 3: 4} is settled here without any lookup.
    if (a->base.type != &ko_type_dict || b->base.type != &ko_type_dict || a->map.used != b->map.used) {
        return false;
    }
    size_t cur = 0;
    ko_map_elem_t *ea;
    while ((ea = ko_dict_iter_next(a, &cur)) != nullptr) {
        ko_obj_t key = ea->key, value = ea->value;
        // The lookup may run Python code, so a's value was taken beforehand, and b's value is read
        // straight after the lookup returns.
        ko_map_elem_t *eb = ko_map_lookup(&b->map, key, KO_MAP_LOOKUP);
        if (eb == nullptr) {
            return false;
        }
        if (!ko_seq_item_equal(value, eb->value)) {
            return false;
        }
    }
    return true;
}

static ko_obj_t dict_binary_op(ko_binary_op_t op, ko_obj_t lhs, ko_obj_t rhs) {
    ko_obj_dict_t *self = dict_of(lhs);
    switch (op) {
        case KO_BINARY_OP_CONTAINS:
            return ko_obj_new_bool(ko_map_lookup(&self->map, rhs, KO_MAP_LOOKUP) != nullptr);
        case KO_BINARY_OP_EQUAL: {
            ko_obj_dict_t *other = dict_native(rhs);
            return ko_obj_new_bool(other != nullptr && dict_equal(self, other));
        }
        case KO_BINARY_OP_OR: {
            // The result takes its type from the left operand, and entries of the right operand
            // win on shared keys: {1: 'a'} | {1: 'b'} gives {1: 'b'}. The copy is never fixed, so
            // a read-only dict works as the left operand.
            ko_obj_t res = dict_copy_as(self, self->base.type);
            ko_obj_dict_update_from(res, rhs);
            return res;
        }
        case KO_BINARY_OP_INPLACE_OR:
            // The check comes first so that a fixed dict also refuses an empty right operand, for
            // which the update would store nothing.
            ko_ensure_not_fixed(self);
            ko_obj_dict_update_from(lhs, rhs);
            return lhs;
        default:
            return KO_OBJ_NULL;
    }
}

// ---------------------------------------------------------------------------
// Subscription.

static ko_obj_t dict_subscr(ko_obj_t self_in, ko_obj_t index, ko_obj_t value) {
    // The third argument selects the action: KO_OBJ_SENTINEL reads, KO_OBJ_NULL deletes, and any
    // other value is stored. The work is done on the native record, while self_in is kept for the
    // __missing__ lookup.
    ko_obj_dict_t *self = dict_native(self_in);
    if (value == KO_OBJ_SENTINEL) {
        ko_map_elem_t *elem = ko_map_lookup(&self->map, index, KO_MAP_LOOKUP);
        if (elem != nullptr) {
            return elem->value;
        }
        // The two differ only when self_in is an instance of a user subclass, so native dicts skip
        // the method lookup and go straight to KeyError.
        if (KO_OBJ_FROM_PTR(self) != self_in) {
            // a user subclass may supply missing values
            ko_obj_t dest[3];
            ko_load_method_maybe(self_in, KO_QSTR___missing__, dest);
            if (dest[0] != KO_OBJ_NULL) {
                // The method lookup fills the first two words and the key follows as the single
                // argument. Whatever __missing__ returns is passed on without being stored in the
                // dict.
                dest[2] = index;
                return ko_call_method_n_kw(1, 0, dest);
            }
        }
        ko_raise_type_arg(&ko_type_KeyError, index);
    }
    if (value == KO_OBJ_NULL) {
        ko_obj_dict_delete(KO_OBJ_FROM_PTR(self), index);
    } else {
        ko_obj_dict_store(KO_OBJ_FROM_PTR(self), index, value);
    }
    return ko_const_none;
}

// The __getitem__, __setitem__ and __delitem__ methods of dicts call the dict subscription
// itself, so that a subclass overriding them can reach the native behaviour.
static ko_obj_t op_getitem(ko_obj_t self_in, ko_obj_t key) {
    return dict_subscr(self_in, key, KO_OBJ_SENTINEL);
}
KO_DEFINE_CONST_FUN_OBJ_2(ko_op_getitem_obj, op_getitem);

static ko_obj_t op_setitem(ko_obj_t self_in, ko_obj_t key, ko_obj_t value) {
    return dict_subscr(self_in, key, value);
}
KO_DEFINE_CONST_FUN_OBJ_3(ko_op_setitem_obj, op_setitem);

static ko_obj_t op_delitem(ko_obj_t self_in, ko_obj_t key) {
    return dict_subscr(self_in, key, KO_OBJ_NULL);
}
KO_DEFINE_CONST_FUN_OBJ_2(ko_op_delitem_obj, op_delitem);

// ---------------------------------------------------------------------------
// Iteration: one iterator type for dicts and their three views.

// The iterator remembers the entry count it started with: a dict that grows or shrinks
// meanwhile raises RuntimeError rather than yielding entries twice or looping for ever.
// A reversed iterator walks the table from the top down; cur is then one past the next slot.
#define DICT_IT_KIND_MASK (3)
// The view kind takes the two bits of the mask and this flag the third, which is why the entry
// count starts at bit 3. A reversed iterator of kind 1 over 5 entries holds 1 + 4 + 5 * 8 = 45;
// shifting right by 3 gives back 5, and masking with 3 gives 1.
#define DICT_IT_REVERSED (4)
#define DICT_IT_USED_SHIFT (3)
// The iterator holds the dict itself and a slot position, not a snapshot, so replacing a value
// under an existing key during iteration is allowed and the new value is seen.
struct dict_view_it_t {
    ko_obj_base_t base;
    size_t kind_used;  // view kind and the reversed flag in the low 3 bits, the entry count above
    ko_obj_dict_t *dict;
    size_t cur;
};

// The downward twin of ko_dict_iter_next: *cur is an exclusive upper bound and ends up on the slot
// returned. With 4 slots of which 0 and 2 are filled, it goes from 4 to 2, then to 0, then gives
// NULL.
static ko_map_elem_t *dict_iter_prev(ko_obj_dict_t *dict, size_t *cur) {
    ko_map_t *map = &dict->map;
    // The start is clamped to the present table size, since the table may have shrunk since the
    // last step while the entry count came out the same. The decrement inside the condition lets
    // the unsigned index visit slot 0 and stop without being used below it.
    for (size_t i = *cur < map->alloc ? *cur : map->alloc; i-- > 0;) {
        if (ko_map_slot_is_filled(map, i)) {
            *cur = i;
            return &map->table[i];
        }
    }
    *cur = 0;
    return nullptr;
}

static ko_obj_t dict_view_it_iternext(ko_obj_t self_in) {
    dict_view_it_t *self = (dict_view_it_t *)KO_OBJ_TO_PTR(self_in);
    // Only the entry count is compared. One removal together with one addition between two steps
    // goes unnoticed, and the bounds kept by the two walking functions are then what confines the
    // reads to the table.
    if (KO_UNLIKELY((self->kind_used >> DICT_IT_USED_SHIFT) != self->dict->map.used)) {
        ko_raise_msg(&ko_type_RuntimeError, KO_ERROR_TEXT("dictionary changed size during iteration"));
    }
    ko_map_elem_t *elem = (self->kind_used & DICT_IT_REVERSED) ? dict_iter_prev(self->dict, &self->cur)
                                                               : ko_dict_iter_next(self->dict, &self->cur);
    if (elem == nullptr) {
        return KO_OBJ_NULL;
    }
    switch (self->kind_used & DICT_IT_KIND_MASK) {
        case KO_DICT_VIEW_KEYS:
            return elem->key;
        case KO_DICT_VIEW_VALUES:
            return elem->value;
        default: {
            ko_obj_t pair[2] = {elem->key, elem->value};
            return ko_obj_new_tuple(2, pair);
        }
    }
}

KO_DEFINE_CONST_OBJ_TYPE(ko_type_dict_view_it, KO_QSTR_iterator, KO_TYPE_FLAG_ITER_IS_ITERNEXT, iternext,
                         dict_view_it_iternext);

static ko_obj_t dict_iter_new(ko_obj_dict_t *dict, size_t kind, bool reversed, ko_obj_iter_buf_t *iter_buf) {
    dict_view_it_t *o = ko_obj_iter_new<dict_view_it_t>(iter_buf, &ko_type_dict_view_it);
    o->kind_used = kind | (reversed ? DICT_IT_REVERSED : 0) | (dict->map.used << DICT_IT_USED_SHIFT);
    o->dict = dict;
    // A reversed walk starts one past the last slot, as dict_iter_prev steps down before it looks.
    o->cur = reversed ? dict->map.alloc : 0;
    return KO_OBJ_FROM_PTR(o);
}

static ko_obj_t dict_view_iter(ko_obj_dict_t *dict, ko_dict_view_kind_t kind, ko_obj_iter_buf_t *iter_buf) {
    return dict_iter_new(dict, kind, false, iter_buf);
}

ko_obj_t ko_obj_dict_getiter(ko_obj_t self_in, ko_obj_iter_buf_t *iter_buf) {
    return dict_view_iter(dict_of(self_in), KO_DICT_VIEW_KEYS, iter_buf);
}

// ---------------------------------------------------------------------------
// Views.

static ko_obj_dict_view_t *view_of(ko_obj_t o) {
    return (ko_obj_dict_view_t *)KO_OBJ_TO_PTR(o);
}

// Indexed by the view kind, so the order here must match the values of ko_dict_view_kind_t.
static const qstr_short_t view_names[] = {KO_QSTR_dict_items, KO_QSTR_dict_keys, KO_QSTR_dict_values};

static ko_obj_t dict_view_new(ko_obj_t dict, ko_dict_view_kind_t kind) {
    ko_obj_dict_view_t *o = ko_obj_malloc(ko_obj_dict_view_t, &ko_type_dict_view);
    // The view keeps a reference to the dict rather than a copy of its entries, so later changes
    // show through. The dict_items, dict_keys and dict_values methods pass the native record,
    // which lets the other view functions use dict_of without a check.
    o->dict = dict;
    o->kind = kind;
    return KO_OBJ_FROM_PTR(o);
}

static ko_obj_t dict_view_getiter(ko_obj_t self_in, ko_obj_iter_buf_t *iter_buf) {
    ko_obj_dict_view_t *self = view_of(self_in);
    return dict_view_iter(dict_of(self->dict), self->kind, iter_buf);
}

static void dict_view_print(const ko_print_t *print, ko_obj_t self_in, ko_print_kind_t kind) {
    ko_obj_dict_view_t *self = view_of(self_in);
    ko_printf(print, "%q([", (qstr)view_names[self->kind]);
    ko_obj_iter_buf_t iter_buf;
    ko_obj_t it = dict_view_getiter(self_in, &iter_buf);
    ko_obj_t item;
    bool first = true;
    // The iterator was made just above and is known to be a dict_view_it_t, so its step function
    // is called directly. Printing an item may run Python code; if that changes the entry count,
    // the next step raises RuntimeError.
    while ((item = dict_view_it_iternext(it)) != KO_OBJ_NULL) {
        if (!first) {
            ko_print_str(print, ", ");
        }
        first = false;
        ko_obj_print_helper(print, item, PRINT_REPR);
    }
    ko_print_str(print, "])");
}

static ko_obj_t dict_view_unary_op(ko_unary_op_t op, ko_obj_t self_in) {
    ko_obj_dict_view_t *self = view_of(self_in);
    if (op == KO_UNARY_OP_HASH) {
        // values views hash by identity; keys and items views are unhashable
        return self->kind == KO_DICT_VIEW_VALUES ? KO_OBJ_NEW_SMALL_INT((ko_uint_t)self_in) : KO_OBJ_NULL;
    }
    return dict_unary_op(op, self->dict);
}

// The elements of a keys or items view as a new set.
static ko_obj_t view_as_set(ko_obj_t view) {
    // Uniting the view into a fresh empty set gives an independent copy, which the set operators
    // can then modify without affecting the dict.
    ko_obj_t set = ko_obj_new_set_of_type(&ko_type_set, 0);
    return ko_obj_set_inplace_op(set, KO_BINARY_OP_OR, view);
}

static bool is_set_like(ko_obj_t o) {
    return ko_obj_is_set_or_frozenset(o) ||
           (ko_obj_is_type(o, &ko_type_dict_view) && view_of(o)->kind != KO_DICT_VIEW_VALUES);
}

// Keys and items views behave as sets: membership by lookup, comparisons with other set-like
// objects, and |, &, ^, - with any iterable (on either side), giving a new set.
static ko_obj_t dict_view_binary_op(ko_binary_op_t op, ko_obj_t lhs, ko_obj_t rhs) {
    ko_obj_dict_view_t *self = view_of(lhs);
    // A values view may hold duplicates and unhashable objects, so it takes no part in the set
    // operators.
    if (self->kind == KO_DICT_VIEW_VALUES) {
        return KO_OBJ_NULL;
    }
    ko_obj_dict_t *dict = dict_of(self->dict);
    switch (op) {
        case KO_BINARY_OP_CONTAINS: {
            if (self->kind == KO_DICT_VIEW_KEYS) {
                return ko_obj_new_bool(ko_map_lookup(&dict->map, rhs, KO_MAP_LOOKUP) != nullptr);
            }
            // An items view can contain only pairs, so anything else is answered with False
            // without a lookup. For a pair, the key is looked up and then the values are compared,
            // which avoids building a set: (1, 2) is in {1: 2}.items(), but (1, 3) is not.
            if (!ko_obj_is_type(rhs, &ko_type_tuple) || ((ko_obj_tuple_t *)KO_OBJ_TO_PTR(rhs))->len != 2) {
                return ko_const_false;
            }
            ko_obj_t *pair = ((ko_obj_tuple_t *)KO_OBJ_TO_PTR(rhs))->items;
            ko_map_elem_t *elem = ko_map_lookup(&dict->map, pair[0], KO_MAP_LOOKUP);
            return ko_obj_new_bool(elem != nullptr && ko_seq_item_equal(elem->value, pair[1]));
        }
        case KO_BINARY_OP_LESS:
        case KO_BINARY_OP_MORE:
        case KO_BINARY_OP_EQUAL:
        case KO_BINARY_OP_LESS_EQUAL:
        case KO_BINARY_OP_MORE_EQUAL:
            if (!is_set_like(rhs)) {
                // Equality with an unrelated type is simply False, while an ordering comparison is
                // reported as unsupported.
                return op == KO_BINARY_OP_EQUAL ? ko_const_false : KO_OBJ_NULL;
            }
            // Views on either side are first turned into sets, so each comparison costs a copy of
            // the view's elements; a set or frozenset on the right is used as it is.
            return ko_obj_set_binary_op(op, view_as_set(lhs), ko_obj_is_set_or_frozenset(rhs) ? rhs : view_as_set(rhs));
        case KO_BINARY_OP_OR:
        case KO_BINARY_OP_XOR:
        case KO_BINARY_OP_AND:
        case KO_BINARY_OP_SUBTRACT:
            return ko_obj_set_inplace_op(view_as_set(lhs), op, rhs);
        case KO_BINARY_OP_REVERSE_OR:
        case KO_BINARY_OP_REVERSE_XOR:
        case KO_BINARY_OP_REVERSE_AND:
        case KO_BINARY_OP_REVERSE_SUBTRACT: {
            // other OP view, with other any iterable
            ko_obj_t set = ko_obj_set_inplace_op(ko_obj_new_set_of_type(&ko_type_set, 0), KO_BINARY_OP_OR, rhs);
            return ko_obj_set_inplace_op(set, ko_binary_op_plain(op), lhs);
        }
        default:
            return KO_OBJ_NULL;
    }
}

// view.isdisjoint(iterable): whether no element of the iterable is in the view.
static ko_obj_t dict_view_isdisjoint(ko_obj_t self_in, ko_obj_t other) {
    ko_obj_iter_buf_t iter_buf;
    ko_obj_t it = ko_getiter(other, &iter_buf);
    ko_obj_t item;
    while ((item = ko_iternext(it)) != KO_OBJ_NULL) {
        // Membership goes through the general operator with the view as container, and the loop
        // stops at the first shared element, so the iterable may be left partly consumed.
        if (ko_obj_is_true(ko_binary_op(KO_BINARY_OP_IN, item, self_in))) {
            return ko_const_false;
        }
    }
    return ko_const_true;
}
KO_DEFINE_CONST_FUN_OBJ_2(dict_view_isdisjoint_obj, dict_view_isdisjoint);

static const ko_rom_map_elem_t dict_view_locals_table[] = {
    {KO_ROM_QSTR(KO_QSTR_isdisjoint), KO_ROM_PTR(&dict_view_isdisjoint_obj)},
};
KO_DEFINE_CONST_DICT(dict_view_locals_dict, dict_view_locals_table);

KO_DEFINE_CONST_OBJ_TYPE(ko_type_dict_view, KO_QSTR_dict_view, KO_TYPE_FLAG_EQ_ANY_TYPE, print, dict_view_print,
                         unary_op, dict_view_unary_op, binary_op, dict_view_binary_op, getiter, dict_view_getiter,
                         locals_dict, (ko_obj_dict_t *)&dict_view_locals_dict);

// ---------------------------------------------------------------------------
// Methods. Each works on the native dict, so that they also serve user subclasses.

static ko_obj_t dict_clear(ko_obj_t self_in) {
    ko_obj_dict_t *self = dict_native(self_in);
    ko_ensure_not_fixed(self);
    ko_map_clear(&self->map);
    return ko_const_none;
}
KO_DEFINE_CONST_FUN_OBJ_1(dict_clear_obj, dict_clear);

static ko_obj_t dict_copy(ko_obj_t self_in) {
    return ko_obj_dict_copy(KO_OBJ_FROM_PTR(dict_native(self_in)));
}
KO_DEFINE_CONST_FUN_OBJ_1(dict_copy_obj, dict_copy);

// dict.fromkeys(iterable[, value]), called on the class.
static ko_obj_t dict_fromkeys(size_t n_args, const ko_obj_t *args) {
    // args[0] is the class, supplied by the classmethod wrapper below, so a user subclass arrives
    // here as itself.
    const ko_obj_type_t *type = (const ko_obj_type_t *)KO_OBJ_TO_PTR(args[0]);
    ko_obj_t value = n_args > 2 ? args[2] : ko_const_none;
    ko_obj_t self;
    bool native = type == &ko_type_dict || type == &ko_type_ordereddict;
    if (native) {
        // The length only sizes the table in advance. An iterable that cannot tell its length
        // starts from size 0 and the table grows with the stores.
        ko_obj_t len = ko_obj_len_maybe(args[1]);
        // A length beyond the small ints is left to the stores to fail on.
        self = ko_obj_new_dict(KO_OBJ_IS_SMALL_INT(len) ? (size_t)KO_OBJ_SMALL_INT_VALUE(len) : 0);
        dict_of(self)->base.type = type;
        // Set while the map is still empty, so that every key is stored in the ordered layout from
        // the start.
        dict_of(self)->map.is_ordered = type == &ko_type_ordereddict;
    } else {
        // a user subclass: construct it and store through its own subscription
        self = ko_call_function_0(args[0]);
    }
    ko_obj_iter_buf_t iter_buf;
    ko_obj_t it = ko_getiter(args[1], &iter_buf);
    ko_obj_t key;
    while ((key = ko_iternext(it)) != KO_OBJ_NULL) {
        if (native) {
            ko_obj_dict_store(self, key, value);
        } else {
            ko_obj_subscr(self, key, value);
        }
    }
    return self;
}
KO_DEFINE_CONST_FUN_OBJ_VAR_BETWEEN(dict_fromkeys_fun_obj, 2, 3, dict_fromkeys);
const ko_rom_obj_static_class_method_t dict_fromkeys_obj = {{&ko_type_classmethod}, KO_ROM_PTR(&dict_fromkeys_fun_obj)};

static ko_obj_t dict_get(size_t n_args, const ko_obj_t *args) {
    // A plain lookup that neither adds the key nor consults __missing__, unlike subscription.
    ko_map_elem_t *elem = ko_map_lookup(&dict_native(args[0])->map, args[1], KO_MAP_LOOKUP);
    if (elem != nullptr) {
        return elem->value;
    }
    return n_args > 2 ? args[2] : ko_const_none;
}
KO_DEFINE_CONST_FUN_OBJ_VAR_BETWEEN(dict_get_obj, 2, 3, dict_get);

static ko_obj_t dict_items(ko_obj_t self_in) {
    // The view is bound to the native record, so items(), keys() and values() of a user subclass
    // read the stored entries and bypass any overridden __getitem__.
    return dict_view_new(KO_OBJ_FROM_PTR(dict_native(self_in)), KO_DICT_VIEW_ITEMS);
}
KO_DEFINE_CONST_FUN_OBJ_1(dict_items_obj, dict_items);

static ko_obj_t dict_keys(ko_obj_t self_in) {
    return dict_view_new(KO_OBJ_FROM_PTR(dict_native(self_in)), KO_DICT_VIEW_KEYS);
}
KO_DEFINE_CONST_FUN_OBJ_1(dict_keys_obj, dict_keys);

static ko_obj_t dict_values(ko_obj_t self_in) {
    return dict_view_new(KO_OBJ_FROM_PTR(dict_native(self_in)), KO_DICT_VIEW_VALUES);
}
KO_DEFINE_CONST_FUN_OBJ_1(dict_values_obj, dict_values);

// OrderedDict.move_to_end(key, last=True): shifts the entries between the key's slot and the
// end (or the start) by one.
static ko_obj_t dict_move_to_end(size_t n_args, const ko_obj_t *args, ko_map_t *kw_args) {
    static const ko_arg_t allowed_args[] = {
        {KO_QSTR_key, KO_ARG_REQUIRED | KO_ARG_OBJ, {.u_rom_obj = KO_ROM_NONE}},
        {KO_QSTR_last, KO_ARG_BOOL, {.u_bool = true}},
    };
    ko_obj_dict_t *self = dict_native(args[0]);
    // The methods table is shared with plain dicts, so this method can be reached on one. Their
    // entries are not packed in order, and shifting slots would put keys where lookups do not
    // expect them.
    if (self == nullptr || self->base.type != &ko_type_ordereddict) {
        ko_raise_TypeError_varg(KO_ERROR_TEXT("%q must be of type %q, not %q"), KO_QSTR_self, KO_QSTR_OrderedDict,
                                (qstr)ko_obj_get_type(args[0])->name);
    }
    ko_arg_val_t vals[KO_ARRAY_SIZE(allowed_args)];
    ko_arg_parse_all(n_args - 1, args + 1, kw_args, KO_ARRAY_SIZE(allowed_args), allowed_args, vals);
    ko_ensure_not_fixed(self);
    ko_map_t *map = &self->map;
    ko_map_elem_t *elem = ko_map_lookup(map, vals[0].u_obj, KO_MAP_LOOKUP);
    if (elem == nullptr) {
        ko_raise_type_arg(&ko_type_KeyError, vals[0].u_obj);
    }
    // The position equals the entry's rank, because an ordered map keeps its entries in slots 0 to
    // used - 1 without gaps.
    size_t pos = (size_t)(elem - map->table);
    // The entry is copied out first, since the shift below overwrites its slot.
    ko_map_elem_t moved = *elem;
    if (vals[1].u_bool) {
        // With 4 entries and the key in slot 1, the 2 entries in slots 2 and 3 move down to 1 and
        // 2, and the saved one goes into slot 3. A key already last moves nothing and is written
        // back in place.
        memmove(map->table + pos, map->table + pos + 1, (map->used - 1 - pos) * sizeof(ko_map_elem_t));
        map->table[map->used - 1] = moved;
    } else {
        // With the key in slot 2, the entries in slots 0 and 1 move up to 1 and 2, which frees
        // slot 0 for the saved one.
        memmove(map->table + 1, map->table, pos * sizeof(ko_map_elem_t));
        map->table[0] = moved;
    }
    return ko_const_none;
}
KO_DEFINE_CONST_FUN_OBJ_KW(dict_move_to_end_obj, 1, dict_move_to_end);  // key may come by keyword

static ko_obj_t dict_pop(size_t n_args, const ko_obj_t *args) {
    ko_obj_dict_t *self = dict_native(args[0]);
    ko_ensure_not_fixed(self);
    ko_map_elem_t *elem = ko_map_lookup(&self->map, args[1], KO_MAP_LOOKUP_REMOVE_IF_FOUND);
    if (elem != nullptr) {
        ko_obj_t value = elem->value;
        // Clearing the vacated slot after reading it keeps the table from holding on to a value
        // the dict no longer owns.
        elem->value = KO_OBJ_NULL;
        return value;
    }
    // The default is returned only for a missing key, but a fixed dict has already refused the
    // call by then, even when a default was given.
    if (n_args > 2) {
        return args[2];
    }
    ko_raise_type_arg(&ko_type_KeyError, args[1]);
}
KO_DEFINE_CONST_FUN_OBJ_VAR_BETWEEN(dict_pop_obj, 2, 3, dict_pop);

static ko_obj_t dict_popitem(ko_obj_t self_in) {
    ko_obj_dict_t *self = dict_native(self_in);
    ko_ensure_not_fixed(self);
    ko_map_t *map = &self->map;
    if (map->used == 0) {
        ko_raise_msg_varg(&ko_type_KeyError, KO_ERROR_TEXT("pop from empty %q"), KO_QSTR_dict);
    }
    // a plain dict gives up its lowest filled slot, an ordered one its newest entry
    size_t pos = map->is_ordered ? map->used - 1 : 0;
    // The scan needs no upper bound, because the check above guarantees at least one filled slot.
    // For an ordered map slot used - 1 is filled, so the loop ends at once.
    while (!ko_map_slot_is_filled(map, pos)) {
        ++pos;
    }
    ko_obj_t pair[2] = {map->table[pos].key, map->table[pos].value};
    // The tuple is made before the entry is removed, so if the allocation raises, the dict still
    // has the entry.
    ko_obj_t item = ko_obj_new_tuple(2, pair);
    map->used -= 1;
    // KO_OBJ_SENTINEL marks the slot as removed, so the walks skip it, and the null value drops
    // the reference to the object.
    map->table[pos].key = KO_OBJ_SENTINEL;
    map->table[pos].value = KO_OBJ_NULL;
    return item;
}
KO_DEFINE_CONST_FUN_OBJ_1(dict_popitem_obj, dict_popitem);

static ko_obj_t dict_setdefault(size_t n_args, const ko_obj_t *args) {
    ko_obj_dict_t *self = dict_native(args[0]);
    ko_ensure_not_fixed(self);
    ko_map_elem_t *elem = ko_map_lookup(&self->map, args[1], KO_MAP_LOOKUP_ADD_IF_NOT_FOUND);
    // A null value identifies an entry that the lookup has just added, since stored values are
    // never null. An existing entry holding None is not null, so it is kept and returned. The
    // value must be filled in before anything else sees the new entry.
    if (elem->value == KO_OBJ_NULL) {
        elem->value = n_args > 2 ? args[2] : ko_const_none;
    }
    return elem->value;
}
KO_DEFINE_CONST_FUN_OBJ_VAR_BETWEEN(dict_setdefault_obj, 2, 3, dict_setdefault);

// reversed(d): the keys from the last table slot to the first, the reverse of iteration.
static ko_obj_t dict_reversed(ko_obj_t self_in) {
    // No iterator buffer is passed, because the iterator is handed back to the caller and outlives
    // this call.
    return dict_iter_new(dict_native(self_in), KO_DICT_VIEW_KEYS, true, nullptr);
}
KO_DEFINE_CONST_FUN_OBJ_1(dict_reversed_obj, dict_reversed);

static const ko_rom_map_elem_t dict_locals_table[] = {
    {KO_ROM_QSTR(KO_QSTR_clear), KO_ROM_PTR(&dict_clear_obj)},
    {KO_ROM_QSTR(KO_QSTR_copy), KO_ROM_PTR(&dict_copy_obj)},
    {KO_ROM_QSTR(KO_QSTR_fromkeys), KO_ROM_PTR(&dict_fromkeys_obj)},
    {KO_ROM_QSTR(KO_QSTR_get), KO_ROM_PTR(&dict_get_obj)},
    {KO_ROM_QSTR(KO_QSTR_items), KO_ROM_PTR(&dict_items_obj)},
    {KO_ROM_QSTR(KO_QSTR_keys), KO_ROM_PTR(&dict_keys_obj)},
    {KO_ROM_QSTR(KO_QSTR_move_to_end), KO_ROM_PTR(&dict_move_to_end_obj)},
    {KO_ROM_QSTR(KO_QSTR_pop), KO_ROM_PTR(&dict_pop_obj)},
    {KO_ROM_QSTR(KO_QSTR_popitem), KO_ROM_PTR(&dict_popitem_obj)},
    {KO_ROM_QSTR(KO_QSTR_setdefault), KO_ROM_PTR(&dict_setdefault_obj)},
    {KO_ROM_QSTR(KO_QSTR_update), KO_ROM_PTR(&dict_update_obj)},
    {KO_ROM_QSTR(KO_QSTR_values), KO_ROM_PTR(&dict_values_obj)},
    {KO_ROM_QSTR(KO_QSTR___getitem__), KO_ROM_PTR(&ko_op_getitem_obj)},
    {KO_ROM_QSTR(KO_QSTR___setitem__), KO_ROM_PTR(&ko_op_setitem_obj)},
    {KO_ROM_QSTR(KO_QSTR___delitem__), KO_ROM_PTR(&ko_op_delitem_obj)},
    {KO_ROM_QSTR(KO_QSTR___reversed__), KO_ROM_PTR(&dict_reversed_obj)},
};
// One table serves both dict types, so the methods that treat ordered maps differently decide that
// at run time from the map's flag or the record's type.
KO_DEFINE_CONST_DICT(dict_locals_dict, dict_locals_table);

KO_DEFINE_CONST_OBJ_TYPE(ko_type_dict, KO_QSTR_dict, KO_TYPE_FLAG_PRINT_JSON, make_new, ko_obj_dict_make_new, print,
                         dict_print, unary_op, dict_unary_op, binary_op, dict_binary_op, subscr, dict_subscr, getiter,
                         ko_obj_dict_getiter, locals_dict, (ko_obj_dict_t *)&dict_locals_dict);

// The handlers are the same as those of dict; what sets the type apart is the ordered flag, given
// by the constructor and fromkeys, and the type tests in dict_equal, dict_print and move_to_end.
// The parent entry makes OrderedDict a subclass of dict.
KO_DEFINE_CONST_OBJ_TYPE(ko_type_ordereddict, KO_QSTR_OrderedDict, KO_TYPE_FLAG_PRINT_JSON, make_new,
                         ko_obj_dict_make_new, print, dict_print, unary_op, dict_unary_op, binary_op, dict_binary_op,
                         subscr, dict_subscr, getiter, ko_obj_dict_getiter, locals_dict,
                         (ko_obj_dict_t *)&dict_locals_dict, parent, &ko_type_dict);
