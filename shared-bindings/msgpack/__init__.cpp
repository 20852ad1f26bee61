// The msgpack module: pack(obj, stream, *, default=None), unpack(stream, *, ext_hook=None,
// use_list=True) and ExtType. The hooks must be functions or bound methods.
#include "shared-bindings/msgpack/__init__.h"

#include "py/runtime.h"
#include "shared-bindings/msgpack/ExtType.h"

// A hook given as None is no hook; any other value must be a function (a built-in or Python
// one) or a bound method.
static ko_obj_t hook_or_null(ko_obj_t hook, ko_rom_error_text_t refusal) {
    // None becomes KO_OBJ_NULL here because that is the mark for "no hook" which the native pack
    // and unpack expect.
    if (hook == ko_const_none) {
        return KO_OBJ_NULL;
    }
    // A bound method is not covered by ko_obj_is_fun, so it is recognised by its type's name.
    // KO_OBJ_IS_OBJ comes first to keep immediate values such as small integers away from that
    // name test.
    if (!ko_obj_is_fun(hook) && !(KO_OBJ_IS_OBJ(hook) && ko_obj_get_type(hook)->name == KO_QSTR_bound_method)) {
        ko_raise_ValueError(refusal);
    }
    return hook;
}

static ko_obj_t msgpack_pack(size_t n_args, const ko_obj_t *pos_args, ko_map_t *kw_args) {
    enum { ARG_obj, ARG_stream, ARG_default };
    // An omitted default and an explicit default=None arrive as the same value, and both mean no
    // hook.
    static const ko_arg_t allowed[] = {
        {KO_QSTR_obj, KO_ARG_REQUIRED | KO_ARG_OBJ, {.u_obj = KO_OBJ_NULL}},
        {KO_QSTR_stream, KO_ARG_REQUIRED | KO_ARG_OBJ, {.u_obj = KO_OBJ_NULL}},
        {KO_QSTR_default, KO_ARG_KW_ONLY | KO_ARG_OBJ, {.u_rom_obj = KO_ROM_NONE}},
    };
    ko_arg_val_t vals[KO_ARRAY_SIZE(allowed)];
    ko_arg_parse_all(n_args, pos_args, kw_args, KO_ARRAY_SIZE(allowed), allowed, vals);
    // The hook is checked before packing starts, so a bad default raises ValueError with nothing
    // yet written to the stream.
    ko_obj_t default_ = hook_or_null(vals[ARG_default].u_obj, KO_ERROR_TEXT("default is not a function"));
    common_hal_msgpack_pack(vals[ARG_obj].u_obj, vals[ARG_stream].u_obj, default_);
    return ko_const_none;
}
// The 2 goes with the two required arguments, obj and stream, and must change along with them.
KO_DEFINE_CONST_FUN_OBJ_KW(msgpack_pack_obj, 2, msgpack_pack);

static ko_obj_t msgpack_unpack(size_t n_args, const ko_obj_t *pos_args, ko_map_t *kw_args) {
    enum { ARG_stream, ARG_ext_hook, ARG_use_list };
    // The hook and use_list can be given by keyword only. Without use_list the flag is true and
    // arrays come back as lists.
    static const ko_arg_t allowed[] = {
        {KO_QSTR_stream, KO_ARG_REQUIRED | KO_ARG_OBJ, {.u_obj = KO_OBJ_NULL}},
        {KO_QSTR_ext_hook, KO_ARG_KW_ONLY | KO_ARG_OBJ, {.u_rom_obj = KO_ROM_NONE}},
        {KO_QSTR_use_list, KO_ARG_KW_ONLY | KO_ARG_BOOL, {.u_bool = true}},
    };
    ko_arg_val_t vals[KO_ARRAY_SIZE(allowed)];
    ko_arg_parse_all(n_args, pos_args, kw_args, KO_ARRAY_SIZE(allowed), allowed, vals);
    // As in msgpack_pack, the check precedes the native call, so a refused hook consumes nothing
    // from the stream.
    ko_obj_t ext_hook = hook_or_null(vals[ARG_ext_hook].u_obj, KO_ERROR_TEXT("ext_hook is not a function"));
    return common_hal_msgpack_unpack(vals[ARG_stream].u_obj, ext_hook, vals[ARG_use_list].u_bool);
}
KO_DEFINE_CONST_FUN_OBJ_KW(msgpack_unpack_obj, 1, msgpack_unpack);

// ExtType is exported as the type itself, so scripts can both construct values and test unpacked
// ones with isinstance.
static const ko_rom_map_elem_t msgpack_module_globals_table[] = {
    {KO_ROM_QSTR(KO_QSTR___name__), KO_ROM_QSTR(KO_QSTR_msgpack)},
    {KO_ROM_QSTR(KO_QSTR_ExtType), KO_ROM_PTR(&mod_msgpack_exttype_type)},
    {KO_ROM_QSTR(KO_QSTR_pack), KO_ROM_PTR(&msgpack_pack_obj)},
    {KO_ROM_QSTR(KO_QSTR_unpack), KO_ROM_PTR(&msgpack_unpack_obj)},
};
KO_DEFINE_CONST_DICT(msgpack_module_globals, msgpack_module_globals_table);

KO_DEFINE_CONST_MODULE(msgpack_module, &msgpack_module_globals);
KO_REGISTER_MODULE(KO_QSTR_msgpack, msgpack_module);
