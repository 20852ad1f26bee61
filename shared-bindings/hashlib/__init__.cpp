// The hashlib module: hashlib.new(name, data=None) for "sha1" and "sha256".
#include "py/objstr.h"
#include "py/runtime.h"
#include "shared-bindings/hashlib/Hash.h"

// Creates a Hash object and optionally feeds it its first data, which gives the same digest as a
// separate update call. Arguments are checked first, then the object is allocated and set up, and
// only then is data hashed.
static ko_obj_t hashlib_new(size_t n_args, const ko_obj_t *args, ko_map_t *kw_args) {
    enum { ARG_name, ARG_data };
    static const ko_arg_t allowed_args[] = {
        {KO_QSTR_name, KO_ARG_REQUIRED | KO_ARG_OBJ, {.u_obj = KO_OBJ_NULL}},
        {KO_QSTR_data, KO_ARG_OBJ, {.u_rom_obj = KO_ROM_NONE}},
    };
    ko_arg_val_t vals[KO_ARRAY_SIZE(allowed_args)];
    ko_arg_parse_all(n_args, args, kw_args, KO_ARRAY_SIZE(allowed_args), allowed_args, vals);
    ko_arg_validate_type(vals[ARG_name].u_obj, &ko_type_str, KO_QSTR_name);
    bool have_data = vals[ARG_data].u_obj != ko_const_none;
    ko_buffer_info_t bufinfo = {nullptr, 0, 0};
    // The buffer is fetched before the algorithm name is looked at, so unusable data raises its
    // own error even when the name is unsupported too.
    if (have_data) {
        ko_get_buffer_raise(vals[ARG_data].u_obj, &bufinfo, KO_BUFFER_READ);
    }
    size_t name_len;
    const char *name = ko_obj_str_get_data(vals[ARG_name].u_obj, &name_len);
    hashlib_hash_obj_t *self = ko_obj_malloc(hashlib_hash_obj_t, &hashlib_hash_type);
    if (!common_hal_hashlib_new(self, name, name_len)) {
        ko_raise_ValueError(KO_ERROR_TEXT("Unsupported hash algorithm"));
    }
    // An empty buffer still reaches the update call, with length 0; only None skips it. A refused
    // set-up shows here when data is given, otherwise at a later update or digest.
    if (have_data && !common_hal_hashlib_hash_update(self, (const uint8_t *)bufinfo.buf, bufinfo.len)) {
        ko_raise_RuntimeError(KO_ERROR_TEXT("hash operation failed"));
    }
    return KO_OBJ_FROM_PTR(self);
}
KO_DEFINE_CONST_FUN_OBJ_KW(hashlib_new_obj, 1, hashlib_new);

static const ko_rom_map_elem_t hashlib_module_globals_table[] = {
    {KO_ROM_QSTR(KO_QSTR___name__), KO_ROM_QSTR(KO_QSTR_hashlib)},
    {KO_ROM_QSTR(KO_QSTR_new), KO_ROM_PTR(&hashlib_new_obj)},
};
KO_DEFINE_CONST_DICT(hashlib_module_globals, hashlib_module_globals_table);

KO_DEFINE_CONST_MODULE(hashlib_module, &hashlib_module_globals);
KO_REGISTER_MODULE(KO_QSTR_hashlib, hashlib_module);
