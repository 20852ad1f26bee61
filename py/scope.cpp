// Scopes and identifier tables (py/scope.h).
//
// Tables are small (most scopes have a handful of names), so lookups are linear scans; the
// table grows by a few entries at a time.
#include "py/scope.h"

#include "py/malloc.h"

#define ID_INFO_INITIAL (4)
#define ID_INFO_GROW (6)

// Names of the scopes that have no name of their own, by kind.
static const uint16_t scope_simple_name_table[] = {
    KO_QSTR__lt_module_gt_, 0, KO_QSTR__lt_lambda_gt_, KO_QSTR__lt_listcomp_gt_,
    KO_QSTR__lt_dictcomp_gt_, KO_QSTR__lt_setcomp_gt_, KO_QSTR__lt_genexpr_gt_,
};

scope_t *scope_new(scope_kind_t kind, ko_parse_node_t pn, uint16_t emit_options) {
    scope_t *scope = m_new0(scope_t, 1);
    scope->kind = kind;
    scope->pn = pn;
    if (kind == SCOPE_FUNCTION || kind == SCOPE_CLASS) {
        // funcdef and classdef both have the name as their first child.
        const ko_parse_node_struct_t *pns = (const ko_parse_node_struct_t *)pn;
        scope->simple_name = (uint16_t)KO_PARSE_NODE_LEAF_ARG(pns->nodes[0]);
    } else {
        scope->simple_name = scope_simple_name_table[kind];
    }
    scope->raw_code = ko_emit_glue_new_raw_code();
    scope->emit_options = emit_options;
    scope->id_info_alloc = ID_INFO_INITIAL;
    scope->id_info = m_new0(id_info_t, ID_INFO_INITIAL);
    return scope;
}

void scope_free(scope_t *scope) {
    m_free(scope->id_info);
    m_free(scope);
}

id_info_t *scope_find(scope_t *scope, qstr qst) {
    for (size_t i = 0; i < scope->id_info_len; ++i) {
        if (scope->id_info[i].qst == qst) {
            return &scope->id_info[i];
        }
    }
    return nullptr;
}

id_info_t *scope_find_or_add_id(scope_t *scope, qstr qst, id_info_kind_t kind) {
    id_info_t *id = scope_find(scope, qst);
    if (id != nullptr) {
        return id;
    }
    if (scope->id_info_len >= scope->id_info_alloc) {
        if (scope->id_info_alloc > 0xffff - ID_INFO_GROW) {
            // More names than a scope can number: the caller gets one shared overflow entry
            // and the slot check reports the scope as too large.
            m_malloc_fail(sizeof(id_info_t) * ((size_t)scope->id_info_alloc + ID_INFO_GROW));
        }
        scope->id_info = m_renew(id_info_t, scope->id_info, scope->id_info_alloc + ID_INFO_GROW);
        scope->id_info_alloc += ID_INFO_GROW;
    }
    id = &scope->id_info[scope->id_info_len++];
    id->kind = kind;
    id->flags = 0;
    id->local_num = 0;
    id->qst = qst;
    return id;
}

id_info_t *scope_find_global(scope_t *scope, qstr qst) {
    while (scope->parent != nullptr) {
        scope = scope->parent;
    }
    return scope_find(scope, qst);
}

// Marks `qst` free in every scope from `scope` outward until the one that binds it, where a
// plain local becomes a cell.
static void scope_close_over_in_parents(scope_t *scope, qstr qst) {
    for (scope_t *s = scope; s->parent != nullptr; s = s->parent) {
        id_info_t *id = scope_find_or_add_id(s, qst, ID_INFO_KIND_FREE);
        if (id->kind == ID_INFO_KIND_LOCAL) {
            id->kind = ID_INFO_KIND_CELL;
            return;
        }
        if (id->kind == ID_INFO_KIND_CELL) {
            return;
        }
        // A free entry (new or existing) passes the name on to the next scope out; one that
        // was already free there has its own chain already set up.
        if (id->kind != ID_INFO_KIND_FREE) {
            return;
        }
    }
}

void scope_check_to_close_over(scope_t *scope, id_info_t *id) {
    qstr qst = id->qst;
    for (scope_t *s = scope->parent; s != nullptr && s->parent != nullptr; s = s->parent) {
        id_info_t *found = scope_find(s, qst);
        if (found == nullptr) {
            continue;
        }
        if (found->kind == ID_INFO_KIND_LOCAL || found->kind == ID_INFO_KIND_CELL || found->kind == ID_INFO_KIND_FREE) {
            id->kind = ID_INFO_KIND_FREE;
            scope_close_over_in_parents(scope->parent, qst);
        }
        return;
    }
}

// Moves the *name parameter, if any, to just after the last plain parameter so that the
// slots read: positional and keyword-only parameters in declaration order, then *name, then
// **name.
static void scope_reorder_star_param(scope_t *scope) {
    id_info_t *ids = scope->id_info;
    size_t n = scope->id_info_len;
    size_t star = n;
    for (size_t i = n; i-- > 0;) {
        if (ids[i].flags & ID_FLAG_IS_STAR_PARAM) {
            star = i;
            break;
        }
    }
    if (star == n) {
        return;
    }
    size_t last_plain = star;
    for (size_t i = n; i-- > star + 1;) {
        if (ids[i].flags == ID_FLAG_IS_PARAM) {
            last_plain = i;
            break;
        }
    }
    if (last_plain == star) {
        return;
    }
    id_info_t moved = ids[star];
    for (size_t i = star; i < last_plain; ++i) {
        ids[i] = ids[i + 1];
    }
    ids[last_plain] = moved;
}

bool scope_compute_slots(scope_t *scope) {
    if (scope->scope_flags & SCOPE_FLAG_VARARGS) {
        scope_reorder_star_param(scope);
    }
    bool func_like = SCOPE_IS_FUNC_LIKE(scope->kind);
    size_t num_locals = 0;
    for (size_t i = 0; i < scope->id_info_len; ++i) {
        id_info_t *id = &scope->id_info[i];
        if (scope->kind == SCOPE_CLASS && id->qst == KO_QSTR___class__) {
            continue;  // a plain local here needs no slot; as a cell it gets one below
        }
        if (func_like && id->kind == ID_INFO_KIND_GLOBAL_IMPLICIT) {
            id->kind = ID_INFO_KIND_GLOBAL_EXPLICIT;
        }
        if (id->kind == ID_INFO_KIND_LOCAL || (id->flags & ID_FLAG_IS_PARAM)) {
            id->local_num = (uint16_t)num_locals++;
        }
    }
    for (size_t i = 0; i < scope->id_info_len; ++i) {
        id_info_t *id = &scope->id_info[i];
        if (id->kind == ID_INFO_KIND_CELL && !(id->flags & ID_FLAG_IS_PARAM)) {
            id->local_num = (uint16_t)num_locals++;
        }
    }

    // Free variables come first, numbered in the order of the parent's entries, so that the
    // defining scope loads the cells in the same order when it makes the closure.
    size_t num_free = 0;
    if (scope->parent != nullptr) {
        scope_t *parent = scope->parent;
        for (size_t i = 0; i < parent->id_info_len; ++i) {
            id_info_t *pid = &parent->id_info[i];
            if (pid->kind != ID_INFO_KIND_CELL && pid->kind != ID_INFO_KIND_FREE) {
                continue;
            }
            for (size_t j = 0; j < scope->id_info_len; ++j) {
                id_info_t *id = &scope->id_info[j];
                if (id->kind == ID_INFO_KIND_FREE && id->qst == pid->qst) {
                    id->local_num = (uint16_t)num_free++;
                    break;
                }
            }
        }
    }
    if (num_free > 0) {
        for (size_t i = 0; i < scope->id_info_len; ++i) {
            id_info_t *id = &scope->id_info[i];
            if (id->kind != ID_INFO_KIND_FREE && (id->kind == ID_INFO_KIND_LOCAL || id->kind == ID_INFO_KIND_CELL ||
                                                  (id->flags & ID_FLAG_IS_PARAM))) {
                id->local_num = (uint16_t)(id->local_num + num_free);
            }
        }
        num_locals += num_free;
        if ((size_t)scope->num_pos_args + num_free > 0xffff) {
            return false;
        }
        scope->num_pos_args = (uint16_t)(scope->num_pos_args + num_free);
    }
    if (num_locals > 0xfffe) {
        return false;
    }
    scope->num_locals = (uint16_t)num_locals;
    for (size_t i = 0; i < scope->id_info_len; ++i) {
        if (scope->id_info[i].kind == ID_INFO_KIND_CELL && scope->id_info[i].local_num > 255) {
            return false;
        }
    }
    return true;
}
