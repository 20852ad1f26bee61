// The per-module tables shared by the compiler and the emitter (py/emit.h): the qstr table
// (a map from qstr to index, filled in order of first use) and the constant-object table
// (each distinct constant once), and name access by identifier kind.
#include <cstring>

#include "py/emit.h"
#include "py/exception.h"
#include "py/malloc.h"
#include "py/objstr.h"
#include "py/objtuple.h"

// All-zero is the valid empty state: with every capacity at 0, the first use of either table takes
// its growth path before anything is written.
void ko_emit_common_init(ko_emit_common_t *common) {
    memset(common, 0, sizeof(*common));
}

// Releases the three arrays but not the objects that const_obj_list refers to. Clearing the struct
// afterwards drops the stale pointers and leaves it in the same state as after init.
void ko_emit_common_deinit(ko_emit_common_t *common) {
    m_free(common->qstr_list);
    m_free(common->qstr_slots);
    m_free(common->const_obj_list);
    memset(common, 0, sizeof(*common));
}

// Multiplicative hash in 32-bit arithmetic, taking the bits from 16 upward. The mask must be a
// power of two minus one: with mask 15, qstrs 1, 2 and 3 land in slots 7, 14 and 6.
static size_t qstr_slot_of(qstr qst, size_t mask) {
    return ((uint32_t)qst * 2654435761u >> 16) & mask;
}

// Doubles the hash (at least 16 slots) and enters every qstr of the list again.
static void qstr_slots_grow(ko_emit_common_t *common) {
    size_t alloc = common->qstr_slots_alloc ? 2 * common->qstr_slots_alloc : 16;
    uint16_t *slots = m_new0(uint16_t, alloc);
    // Positions depend on the mask, so the old slots can't be copied over. Rebuilding from the
    // list keeps each qstr's index, which callers may already hold.
    for (size_t i = 0; i < common->qstr_len; ++i) {
        size_t h = qstr_slot_of(common->qstr_list[i], alloc - 1);
        while (slots[h] != 0) {
            h = (h + 1) & (alloc - 1);
        }
        // Slots store index + 1 because 0 marks an empty slot.
        slots[h] = (uint16_t)(i + 1);
    }
    m_free(common->qstr_slots);
    common->qstr_slots = slots;
    common->qstr_slots_alloc = alloc;
}

size_t ko_emit_common_use_qstr(ko_emit_common_t *common, qstr qst) {
    // Keeps the hash at most half full, so the probe below always meets an empty slot and ends.
    // With 16 slots the eighth qstr still fits (2 * 8 = 16), while a call made with eight stored
    // grows the table to 32, even if its qstr is already there. Growing must come before the mask
    // and slot are computed.
    if (2 * (common->qstr_len + 1) > common->qstr_slots_alloc) {
        qstr_slots_grow(common);
    }
    size_t mask = common->qstr_slots_alloc - 1;
    size_t h = qstr_slot_of(qst, mask);
    for (; common->qstr_slots[h] != 0; h = (h + 1) & mask) {
        size_t index = common->qstr_slots[h] - 1u;
        if (common->qstr_list[index] == qst) {
            return index;
        }
    }
    // The qstr is new, and h now rests on the empty slot that ended the probe. Growing the list
    // leaves the hash alone, so h stays valid. Capacity goes 0, 8, 24, 56.
    if (common->qstr_len >= common->qstr_alloc) {
        size_t alloc = common->qstr_alloc * 2 + 8;
        common->qstr_list = m_renew(qstr_short_t, common->qstr_list, alloc);
        common->qstr_alloc = alloc;
    }
    common->qstr_list[common->qstr_len] = (qstr_short_t)qst;
    common->qstr_slots[h] = (uint16_t)(common->qstr_len + 1);
    return common->qstr_len++;
}

// Constants are the same when they have the same type and value; floats compare by their bits
// (so 0.0 and -0.0 differ, and equal NaNs match), tuples element by element.
static bool const_obj_same(ko_obj_t a, ko_obj_t b, size_t depth) {
    if (a == b) {
        return true;
    }
    if (!KO_OBJ_IS_OBJ(a) || !KO_OBJ_IS_OBJ(b)) {
        return false;  // immediates (small ints, qstrs, floats, None/True/False) are the same only as words
    }
    const ko_obj_type_t *type = ko_obj_get_type(a);
    // Needed before any value comparison: it keeps "a" apart from b"a", whose bytes are equal.
    if (type != ko_obj_get_type(b)) {
        return false;
    }
    if (type == &ko_type_str || type == &ko_type_bytes) {
        const ko_obj_str_t *sa = (const ko_obj_str_t *)KO_OBJ_TO_PTR(a);
        const ko_obj_str_t *sb = (const ko_obj_str_t *)KO_OBJ_TO_PTR(b);
        return sa->len == sb->len && memcmp(sa->data, sb->data, sa->len) == 0;
    }
    if (type == &ko_type_tuple) {
        const ko_obj_tuple_t *ta = (const ko_obj_tuple_t *)KO_OBJ_TO_PTR(a);
        const ko_obj_tuple_t *tb = (const ko_obj_tuple_t *)KO_OBJ_TO_PTR(b);
        if (ta->len != tb->len) {
            return false;
        }
        if (depth >= 32) {
            return false;  // very deep tuples just take an entry of their own
        }
        // Elements follow the same strict rule, so (1, 2) and (1.0, 2) get separate entries
        // although Python's == calls them equal.
        for (size_t i = 0; i < ta->len; ++i) {
            if (!const_obj_same(ta->items[i], tb->items[i], depth + 1)) {
                return false;
            }
        }
        return true;
    }
    if (type == &ko_type_complex) {
        ko_float_t ra, ia, rb, ib;
        ko_obj_complex_get(a, &ra, &ia);
        ko_obj_complex_get(b, &rb, &ib);
        return memcmp(&ra, &rb, sizeof(ra)) == 0 && memcmp(&ia, &ib, sizeof(ia)) == 0;
    }
    // Small ints were settled by the word comparisons above, so only ints held as heap objects get
    // here.
    if (type == &ko_type_int) {
        return ko_obj_equal(a, b);
    }
    // Objects of other types match only by identity, through the first test.
    return false;
}

// A linear search that returns the first match, so an index stays fixed once given out. The table
// stores the object reference itself, not a copy.
size_t ko_emit_common_use_const_obj(ko_emit_common_t *common, ko_obj_t obj) {
    for (size_t i = 0; i < common->const_obj_len; ++i) {
        if (const_obj_same(common->const_obj_list[i], obj, 0)) {
            return i;
        }
    }
    if (common->const_obj_len >= common->const_obj_alloc) {
        size_t alloc = common->const_obj_alloc * 2 + 4;
        common->const_obj_list = m_renew(ko_obj_t, common->const_obj_list, alloc);
        common->const_obj_alloc = alloc;
    }
    common->const_obj_list[common->const_obj_len] = obj;
    return common->const_obj_len++;
}

// Records that a name is bound in this scope. Only a name still implicitly global changes kind: it
// becomes local in a function-like scope and an assigned implicit global elsewhere. Kinds already
// decided, such as an explicit global or a free variable, stay as they are.
id_info_t *ko_emit_common_get_id_for_modification(scope_t *scope, qstr qst) {
    id_info_t *id = scope_find_or_add_id(scope, qst, ID_INFO_KIND_GLOBAL_IMPLICIT);
    if (id->kind == ID_INFO_KIND_GLOBAL_IMPLICIT) {
        id->kind = SCOPE_IS_FUNC_LIKE(scope->kind) ? ID_INFO_KIND_LOCAL : ID_INFO_KIND_GLOBAL_IMPLICIT_ASSIGNED;
    }
    return id;
}

void ko_emit_common_id_op(emit_t *emit, ko_emit_id_op_t op, scope_t *scope, qstr qst) {
    const id_info_t *id = scope_find(scope, qst);
    // A name unknown to the scope counts as an implicit global. That sends a null id to the
    // default branch, which never reads it.
    int kind = id ? (int)id->kind : (int)ID_INFO_KIND_GLOBAL_IMPLICIT;
    if (scope->kind == SCOPE_CLASS && qst == KO_QSTR___class__ && kind == ID_INFO_KIND_LOCAL) {
        kind = ID_INFO_KIND_GLOBAL_IMPLICIT;  // the class body's own __class__ has no slot
    }
    switch (kind) {
        case ID_INFO_KIND_LOCAL:
        case ID_INFO_KIND_CELL:
        case ID_INFO_KIND_FREE: {
            // Cell and free variables both go through the deref form; only plain locals use the
            // fast one.
            int local_kind = kind == ID_INFO_KIND_LOCAL ? KO_EMIT_LOCAL_FAST : KO_EMIT_LOCAL_DEREF;
            if (op == KO_EMIT_ID_LOAD) {
                ko_emit_bc_load_local(emit, qst, id->local_num, local_kind);
            } else if (op == KO_EMIT_ID_STORE) {
                ko_emit_bc_store_local(emit, qst, id->local_num, local_kind);
            } else {
                ko_emit_bc_delete_local(emit, qst, id->local_num, local_kind);
            }
            break;
        }
        default: {
            // Only a name declared global explicitly uses the global form. Implicit globals,
            // assigned or not, use the name form, as does the redirected __class__.
            int global_kind = kind == ID_INFO_KIND_GLOBAL_EXPLICIT ? KO_EMIT_GLOBAL_GLOBAL : KO_EMIT_GLOBAL_NAME;
            if (op == KO_EMIT_ID_LOAD) {
                ko_emit_bc_load_global(emit, qst, global_kind);
            } else if (op == KO_EMIT_ID_STORE) {
                ko_emit_bc_store_global(emit, qst, global_kind);
            } else {
                ko_emit_bc_delete_global(emit, qst, global_kind);
            }
            break;
        }
    }
}
