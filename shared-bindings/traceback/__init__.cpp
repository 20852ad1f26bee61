// The traceback module: print_exception(exc, value=, tb=, limit=None, file=None, chain=True)
// and format_exception(exc, value=, tb=, limit=None, chain=True), which returns the same text
// as a list of one string.
//
// Both print the exception as the interpreter reports an uncaught one. `tb` replaces the
// exception's own traceback for the printing (None, or a limit of 0 with tb given, prints
// none) and chain=False leaves out its causes and contexts; the exception's traceback, cause
// and context are put back afterwards, also when printing raises.
#include "py/nlr.h"
#include "py/runtime.h"
#include "py/stream.h"
#include "py/vstr.h"
#include "shared-bindings/traceback/__init__.h"

enum { ARG_exc, ARG_value, ARG_tb, ARG_limit, ARG_file, ARG_chain };

// `exc` is positional only; value and tb are KO_OBJ_NULL when not given.
static const ko_arg_t traceback_args[] = {
    {KO_QSTR_, KO_ARG_REQUIRED | KO_ARG_OBJ, {.u_obj = KO_OBJ_NULL}},
    {KO_QSTR_value, KO_ARG_OBJ, {.u_obj = KO_OBJ_NULL}},
    {KO_QSTR_tb, KO_ARG_OBJ, {.u_obj = KO_OBJ_NULL}},
    {KO_QSTR_limit, KO_ARG_OBJ, {.u_rom_obj = KO_ROM_NONE}},
    {KO_QSTR_file, KO_ARG_OBJ, {.u_rom_obj = KO_ROM_NONE}},
    {KO_QSTR_chain, KO_ARG_BOOL, {.u_bool = true}},
};

static void print_exception(const ko_print_t *print, const ko_arg_val_t *vals) {
    ko_obj_t exc = vals[ARG_value].u_obj != KO_OBJ_NULL ? vals[ARG_value].u_obj : vals[ARG_exc].u_obj;
    if (!ko_obj_is_exception_instance(exc)) {
        ko_raise_TypeError(KO_ERROR_TEXT("invalid exception"));
    }
    ko_obj_t limit_in = vals[ARG_limit].u_obj;
    ko_int_t limit = limit_in == ko_const_none ? 0 : ko_obj_get_int(limit_in);
    bool traceback_wanted = limit_in == ko_const_none || limit != 0;
    ko_obj_t tb = vals[ARG_tb].u_obj;
    if (tb != KO_OBJ_NULL && tb != ko_const_none && traceback_wanted) {
        ko_arg_validate_type(tb, &ko_type_traceback, KO_QSTR_tb);
    }

    ko_obj_exception_t *native = ko_obj_exception_get_native(exc);
    if (native == nullptr) {
        // An instance whose native part was never built has no traceback or chain to adjust.
        shared_module_traceback_print_exception(exc, print, limit);
        return;
    }
    ko_obj_traceback_t *saved_traceback = native->traceback;
    ko_obj_exception_t *saved_cause = native->cause;
    ko_obj_exception_t *saved_context = native->context;
    if (!vals[ARG_chain].u_bool) {
        native->cause = nullptr;
        native->context = nullptr;
    }
    if (tb != KO_OBJ_NULL) {
        native->traceback = tb != ko_const_none && traceback_wanted
                                ? (ko_obj_traceback_t *)KO_OBJ_TO_PTR(tb)
                                : (ko_obj_traceback_t *)&ko_const_empty_traceback_obj;
    }
    nlr_buf_t nlr;
    bool raised = nlr_push(&nlr) != 0;
    if (!raised) {
        shared_module_traceback_print_exception(exc, print, limit);
        nlr_pop();
    }
    native->traceback = saved_traceback;
    native->cause = saved_cause;
    native->context = saved_context;
    if (raised) {
        nlr_jump(nlr.ret_val);
    }
}

static ko_obj_t traceback_print_exception(size_t n_args, const ko_obj_t *args, ko_map_t *kw_args) {
    ko_arg_val_t vals[KO_ARRAY_SIZE(traceback_args)];
    ko_arg_parse_all(n_args, args, kw_args, KO_ARRAY_SIZE(traceback_args), traceback_args, vals);
    ko_obj_t file = vals[ARG_file].u_obj;
    if (file == ko_const_none) {
        print_exception(&ko_plat_print, vals);
    } else {
        ko_get_stream_raise(file, KO_STREAM_OP_WRITE);
        ko_print_t print = {KO_OBJ_TO_PTR(file), ko_stream_write_adaptor};
        print_exception(&print, vals);
    }
    return ko_const_none;
}
KO_DEFINE_CONST_FUN_OBJ_KW(traceback_print_exception_obj, 1, traceback_print_exception);

static ko_obj_t traceback_format_exception(size_t n_args, const ko_obj_t *args, ko_map_t *kw_args) {
    ko_arg_val_t vals[KO_ARRAY_SIZE(traceback_args)];
    ko_arg_parse_all(n_args, args, kw_args, KO_ARRAY_SIZE(traceback_args), traceback_args, vals);
    if (vals[ARG_file].u_obj != ko_const_none) {
        ko_raise_TypeError_varg(KO_ERROR_TEXT("unexpected keyword argument '%q'"), KO_QSTR_file);
    }
    vstr_t vstr;
    ko_print_t print;
    vstr_init_print(&vstr, 64, &print);
    print_exception(&print, vals);
    ko_obj_t text = ko_obj_new_str_from_vstr(&vstr);
    return ko_obj_new_list(1, &text);
}
KO_DEFINE_CONST_FUN_OBJ_KW(traceback_format_exception_obj, 1, traceback_format_exception);

static const ko_rom_map_elem_t traceback_module_globals_table[] = {
    {KO_ROM_QSTR(KO_QSTR___name__), KO_ROM_QSTR(KO_QSTR_traceback)},
    {KO_ROM_QSTR(KO_QSTR_format_exception), KO_ROM_PTR(&traceback_format_exception_obj)},
    {KO_ROM_QSTR(KO_QSTR_print_exception), KO_ROM_PTR(&traceback_print_exception_obj)},
};
KO_DEFINE_CONST_DICT(traceback_module_globals, traceback_module_globals_table);

KO_DEFINE_CONST_MODULE(traceback_module, &traceback_module_globals);
KO_REGISTER_MODULE(KO_QSTR_traceback, traceback_module);
