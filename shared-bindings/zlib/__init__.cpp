// The zlib module: zlib.decompress(data, wbits=0) -> bytearray.
//
// Bad data raises ValueError with the decompressor's error code as its argument (-3 for
// malformed or truncated data, -4 for a wrong check value, -5 for a stream that needs a
// preset dictionary).
#include "shared-bindings/zlib/__init__.h"

#include "py/runtime.h"

static ko_obj_t zlib_decompress(size_t n_args, const ko_obj_t *args, ko_map_t *kw_args) {
    enum { ARG_data, ARG_wbits };
    static const ko_arg_t allowed_args[] = {
        {KO_QSTR_data, KO_ARG_REQUIRED | KO_ARG_OBJ, {.u_obj = KO_OBJ_NULL}},
        {KO_QSTR_wbits, KO_ARG_INT, {.u_int = 0}},
    };
    ko_arg_val_t vals[KO_ARRAY_SIZE(allowed_args)];
    ko_arg_parse_all(n_args, args, kw_args, KO_ARRAY_SIZE(allowed_args), allowed_args, vals);
    ko_buffer_info_t bufinfo;
    ko_get_buffer_raise(vals[ARG_data].u_obj, &bufinfo, KO_BUFFER_READ);
    ko_obj_t result;
    int error = common_hal_zlib_decompress(bufinfo.buf, bufinfo.len, vals[ARG_wbits].u_int, &result);
    if (error != 0) {
        ko_raise_type_arg(&ko_type_ValueError, KO_OBJ_NEW_SMALL_INT(error));
    }
    return result;
}
KO_DEFINE_CONST_FUN_OBJ_KW(zlib_decompress_obj, 1, zlib_decompress);

static const ko_rom_map_elem_t zlib_module_globals_table[] = {
    {KO_ROM_QSTR(KO_QSTR___name__), KO_ROM_QSTR(KO_QSTR_zlib)},
    {KO_ROM_QSTR(KO_QSTR_decompress), KO_ROM_PTR(&zlib_decompress_obj)},
};
KO_DEFINE_CONST_DICT(zlib_module_globals, zlib_module_globals_table);

KO_DEFINE_CONST_MODULE(zlib_module, &zlib_module_globals);
KO_REGISTER_MODULE(KO_QSTR_zlib, zlib_module);
