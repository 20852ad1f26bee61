// Raw codes (py/rawcode.h): made empty when a scope is created, filled when its code block
// is finished or loaded from a precompiled file.
#include "py/rawcode.h"

#include "py/malloc.h"

ko_raw_code_t *ko_emit_glue_new_raw_code(void) {
    ko_raw_code_t *rc = m_new0(ko_raw_code_t, 1);
    rc->kind = KO_RAW_CODE_RESERVED;
    return rc;
}

void ko_emit_glue_assign_bytecode(ko_raw_code_t *rc, const uint8_t *code, size_t len, ko_raw_code_t **children,
                                  size_t n_children, uint16_t scope_flags) {
    rc->kind = KO_RAW_CODE_BYTECODE;
    rc->is_generator = (scope_flags & SCOPE_FLAG_GENERATOR) != 0;
    rc->is_async = (scope_flags & SCOPE_FLAG_ASYNC) != 0;
    rc->fun_data = code;
    rc->fun_data_len = len;
    rc->children = n_children ? children : nullptr;
    rc->n_children = n_children;
}
