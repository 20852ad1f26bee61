// The getpass module: getpass(prompt=None, stream=None). The prompt ("Password: " unless
// given) goes to `stream` when one is given, else to the console.
#include "py/runtime.h"
#include "py/stream.h"
#include "shared-bindings/getpass/__init__.h"

// Turns the Python arguments into the two things the console reader takes, a prompt and a print
// target. Both are checked before the reader runs, so a bad argument raises before any key is
// read. The stream receives output only; typing still comes from the console.
static ko_obj_t getpass_getpass(size_t n_args, const ko_obj_t *args, ko_map_t *kw_args) {
    enum { ARG_prompt, ARG_stream };
    static const ko_arg_t allowed_args[] = {
        {KO_QSTR_prompt, KO_ARG_OBJ, {.u_rom_obj = KO_ROM_NONE}},
        {KO_QSTR_stream, KO_ARG_OBJ, {.u_rom_obj = KO_ROM_NONE}},
    };
    ko_arg_val_t vals[KO_ARRAY_SIZE(allowed_args)];
    ko_arg_parse_all(n_args, args, kw_args, KO_ARRAY_SIZE(allowed_args), allowed_args, vals);
    ko_obj_t prompt = vals[ARG_prompt].u_obj;
    // None becomes the null that selects the default prompt; an empty str is not None and is
    // passed on as given.
    if (prompt == ko_const_none) {
        prompt = KO_OBJ_NULL;
    } else {
        ko_arg_validate_type(prompt, &ko_type_str, KO_QSTR_prompt);
    }
    ko_obj_t stream = vals[ARG_stream].u_obj;
    if (stream == ko_const_none) {
        return shared_module_getpass_getpass(prompt, &ko_plat_print);
    }
    ko_get_stream_raise(stream, KO_STREAM_OP_WRITE);
    // This record lives on the stack, so it is valid only until the reader returns.
    ko_print_t print = {KO_OBJ_TO_PTR(stream), ko_stream_write_adaptor};
    return shared_module_getpass_getpass(prompt, &print);
}
KO_DEFINE_CONST_FUN_OBJ_KW(getpass_getpass_obj, 0, getpass_getpass);

static const ko_rom_map_elem_t getpass_module_globals_table[] = {
    {KO_ROM_QSTR(KO_QSTR___name__), KO_ROM_QSTR(KO_QSTR_getpass)},
    {KO_ROM_QSTR(KO_QSTR_getpass), KO_ROM_PTR(&getpass_getpass_obj)},
};
KO_DEFINE_CONST_DICT(getpass_module_globals, getpass_module_globals_table);

KO_DEFINE_CONST_MODULE(getpass_module, &getpass_module_globals);
KO_REGISTER_MODULE(KO_QSTR_getpass, getpass_module);
