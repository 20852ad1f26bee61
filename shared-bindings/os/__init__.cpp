// The os module's Python surface: argument checks and the module table (the work is in
// shared-module/os; see shared-bindings/os/__init__.h).
#include "shared-bindings/os/__init__.h"

#include <cstring>

#include "py/objnamedtuple.h"
#include "py/objstr.h"
#include "py/objtuple.h"
#include "py/runtime.h"
#include "py/version.h"
#include "py/vstr.h"
#include "shared/runtime/pyexec.h"

// Turns Python calls on the os module into calls on the common_hal_os functions, checking and
// converting arguments on the way. Path arguments and the getenv key pass through this helper,
// which accepts only a str and returns its text as a C string, with the given name used in the
// TypeError. Native results are handed back as they come, and operations without a result return
// None. Two functions do more here: uname builds its named tuple, and urandom allocates the buffer
// that the native layer fills.
const char *os_path_arg(ko_obj_t path, qstr name) {
    if (!ko_obj_is_str(path)) {
        ko_raise_TypeError_varg(KO_ERROR_TEXT("%q must be of type %q, not %q"), name, (qstr)KO_QSTR_str,
                                (qstr)ko_obj_get_type(path)->name);
    }
    size_t len;
    const char *text = ko_obj_str_get_data(path, &len);
    // strlen stops at the first null byte, so a three-character string "a", null, "b" measures 1
    // against a len of 3 and is refused. Let through, it would act on the path "a".
    if (strlen(text) != len) {
        ko_raise_ValueError(KO_ERROR_TEXT("embedded null byte"));
    }
    return text;
}

// ---------------------------------------------------------------------------
// uname(): sysname and nodename are the chip's name, release and version the firmware's, and
// machine "<board> with <chip>".

static const qstr_short_t uname_fields[] = {KO_QSTR_sysname, KO_QSTR_nodename, KO_QSTR_release, KO_QSTR_version,
                                            KO_QSTR_machine};
// __DATE__ is fixed when this source file is compiled, so an incremental build that skips the file
// keeps the earlier date.
static constexpr ko_build_date_t os_build_date = ko_make_build_date(__DATE__);

static ko_obj_t os_uname(void) {
    vstr_t machine;
    // The 48, like the 32 below, is a starting size and not a limit, since a vstr grows as text is
    // added.
    vstr_init(&machine, 48);
    vstr_printf(&machine, "%s with %s", port_board_name, port_chip_name);
    vstr_t version;
    vstr_init(&version, 32);
    vstr_printf(&version, "%s on %s", KO_FIRMWARE_VERSION, os_build_date.text);
    ko_obj_t chip = ko_obj_new_str_from_cstr(port_chip_name);
    // An attribute tuple: five items, then the address of their names (py/objnamedtuple.h).
    ko_obj_t items[6] = {chip, chip, ko_obj_new_str_from_cstr(KO_FIRMWARE_VERSION), ko_obj_new_str_from_vstr(&version),
                         ko_obj_new_str_from_vstr(&machine), KO_OBJ_NULL};
    // The tuple is created with six slots to get room for the address of the names behind the five
    // visible items. The sixth starts as KO_OBJ_NULL and is filled below.
    ko_obj_tuple_t *t = (ko_obj_tuple_t *)KO_OBJ_TO_PTR(ko_obj_new_tuple(6, items));
    t->base.type = &ko_type_attrtuple;
    // Cutting the length to 5 hides the last slot from Python, so len() and iteration see only the
    // real items while the memory stays reserved.
    t->len = 5;
    const qstr_short_t *fields = uname_fields;
    // This copies the address held in fields, not the names themselves, which is why uname_fields
    // has to be static: the tuple refers to it after the function returns. The slot is typed as an
    // object, so the raw pointer goes in by memcpy.
    memcpy(&t->items[5], &fields, sizeof(fields));
    return KO_OBJ_FROM_PTR(t);
}
KO_DEFINE_CONST_FUN_OBJ_0(os_uname_obj, os_uname);

// ---------------------------------------------------------------------------
// The current directory and settings.

static ko_obj_t os_chdir(ko_obj_t path) {
    common_hal_os_chdir(os_path_arg(path, KO_QSTR_path));
    return ko_const_none;
}
KO_DEFINE_CONST_FUN_OBJ_1(os_chdir_obj, os_chdir);

static ko_obj_t os_getcwd(void) {
    return common_hal_os_getcwd();
}
KO_DEFINE_CONST_FUN_OBJ_0(os_getcwd_obj, os_getcwd);

// getenv(key, default=None)
static ko_obj_t os_getenv(size_t n_args, const ko_obj_t *args, ko_map_t *kw_args) {
    enum { ARG_key, ARG_default };
    static const ko_arg_t allowed_args[] = {
        {KO_QSTR_key, KO_ARG_OBJ | KO_ARG_REQUIRED, {.u_rom_obj = KO_ROM_NONE}},
        {KO_QSTR_default, KO_ARG_OBJ, {.u_rom_obj = KO_ROM_NONE}},
    };
    ko_arg_val_t vals[KO_ARRAY_SIZE(allowed_args)];
    ko_arg_parse_all(n_args, args, kw_args, KO_ARRAY_SIZE(allowed_args), allowed_args, vals);
    // The key is no path, but it needs the same str and null byte checks, and errors name it
    // "key". The default is passed on unchecked, so it may be any object.
    return common_hal_os_getenv(os_path_arg(vals[ARG_key].u_obj, KO_QSTR_key), vals[ARG_default].u_obj);
}
KO_DEFINE_CONST_FUN_OBJ_KW(os_getenv_obj, 1, os_getenv);

// ---------------------------------------------------------------------------
// Paths.

static ko_obj_t os_listdir(size_t n_args, const ko_obj_t *args) {
    // A null pointer stands for "no argument" and stays distinct from an empty string. An explicit
    // None is not the same as leaving the path out: os_path_arg raises TypeError for it.
    return common_hal_os_listdir(n_args == 1 ? os_path_arg(args[0], KO_QSTR_path) : nullptr);
}
KO_DEFINE_CONST_FUN_OBJ_VAR_BETWEEN(os_listdir_obj, 0, 1, os_listdir);

static ko_obj_t os_ilistdir(size_t n_args, const ko_obj_t *args) {
    return common_hal_os_ilistdir(n_args == 1 ? os_path_arg(args[0], KO_QSTR_path) : nullptr);
}
KO_DEFINE_CONST_FUN_OBJ_VAR_BETWEEN(os_ilistdir_obj, 0, 1, os_ilistdir);

// mkdir(path), remove(path) (also unlink) and rmdir(path): None, or the volume's OSError.
#define OS_PATH_OPERATION(name)                                \
    static ko_obj_t os_##name(ko_obj_t path) {                 \
        common_hal_os_##name(os_path_arg(path, KO_QSTR_path)); \
        return ko_const_none;                                  \
    }                                                          \
    KO_DEFINE_CONST_FUN_OBJ_1(os_##name##_obj, os_##name)
// The macro pastes the name into os_mkdir, os_mkdir_obj and common_hal_os_mkdir, so a text search
// for the first two finds no definition. It suits only operations with one path and no result.
OS_PATH_OPERATION(mkdir);
OS_PATH_OPERATION(remove);

static ko_obj_t os_rename(ko_obj_t old_path, ko_obj_t new_path) {
    // Both paths are checked before the native call, so a bad new_path leaves the old file alone.
    // C++ does not fix the order of the two checks, so either argument may be the one named when
    // both are wrong.
    common_hal_os_rename(os_path_arg(old_path, KO_QSTR_old_path), os_path_arg(new_path, KO_QSTR_new_path));
    return ko_const_none;
}
KO_DEFINE_CONST_FUN_OBJ_2(os_rename_obj, os_rename);

OS_PATH_OPERATION(rmdir);

static ko_obj_t os_stat(ko_obj_t path) {
    return common_hal_os_stat(os_path_arg(path, KO_QSTR_path));
}
KO_DEFINE_CONST_FUN_OBJ_1(os_stat_obj, os_stat);

static ko_obj_t os_statvfs(ko_obj_t path) {
    return common_hal_os_statvfs(os_path_arg(path, KO_QSTR_path));
}
KO_DEFINE_CONST_FUN_OBJ_1(os_statvfs_obj, os_statvfs);

static ko_obj_t os_utime(ko_obj_t path, ko_obj_t times) {
    // Only the path is checked here; times goes to the native layer exactly as the caller gave it.
    common_hal_os_utime(os_path_arg(path, KO_QSTR_path), times);
    return ko_const_none;
}
KO_DEFINE_CONST_FUN_OBJ_2(os_utime_obj, os_utime);

static ko_obj_t os_sync(void) {
    common_hal_os_sync();
    return ko_const_none;
}
KO_DEFINE_CONST_FUN_OBJ_0(os_sync_obj, os_sync);

// ---------------------------------------------------------------------------
// Random bytes.

static ko_obj_t os_urandom(ko_obj_t size_in) {
    // Zero is allowed and gives empty bytes. A negative size must be stopped before the cast to
    // size_t, where -1 would become the largest possible length.
    ko_int_t size = ko_arg_validate_int_min(ko_obj_get_int(size_in), 0, KO_QSTR_size);
    vstr_t vstr;
    // The vstr is created at its full length, so the native call can write straight into its
    // buffer.
    vstr_init_len(&vstr, (size_t)size);
    if (!common_hal_os_urandom((uint8_t *)vstr.buf, (ko_uint_t)size)) {
        // The raise leaves the function for good, so the buffer has to be released before it.
        vstr_clear(&vstr);
        ko_raise_NotImplementedError(KO_ERROR_TEXT("No hardware random available"));
    }
    return ko_obj_new_bytes_from_vstr(&vstr);
}
KO_DEFINE_CONST_FUN_OBJ_1(os_urandom_obj, os_urandom);

// remove and unlink share one function object, so a change to os_remove affects both names. The
// sep entry is a constant string and not a function.
static const ko_rom_map_elem_t os_module_globals_table[] = {
    {KO_ROM_QSTR(KO_QSTR___name__), KO_ROM_QSTR(KO_QSTR_os)},
    {KO_ROM_QSTR(KO_QSTR_uname), KO_ROM_PTR(&os_uname_obj)},
    {KO_ROM_QSTR(KO_QSTR_chdir), KO_ROM_PTR(&os_chdir_obj)},
    {KO_ROM_QSTR(KO_QSTR_getcwd), KO_ROM_PTR(&os_getcwd_obj)},
    {KO_ROM_QSTR(KO_QSTR_getenv), KO_ROM_PTR(&os_getenv_obj)},
    {KO_ROM_QSTR(KO_QSTR_listdir), KO_ROM_PTR(&os_listdir_obj)},
    {KO_ROM_QSTR(KO_QSTR_ilistdir), KO_ROM_PTR(&os_ilistdir_obj)},
    {KO_ROM_QSTR(KO_QSTR_mkdir), KO_ROM_PTR(&os_mkdir_obj)},
    {KO_ROM_QSTR(KO_QSTR_remove), KO_ROM_PTR(&os_remove_obj)},
    {KO_ROM_QSTR(KO_QSTR_rename), KO_ROM_PTR(&os_rename_obj)},
    {KO_ROM_QSTR(KO_QSTR_rmdir), KO_ROM_PTR(&os_rmdir_obj)},
    {KO_ROM_QSTR(KO_QSTR_stat), KO_ROM_PTR(&os_stat_obj)},
    {KO_ROM_QSTR(KO_QSTR_statvfs), KO_ROM_PTR(&os_statvfs_obj)},
    {KO_ROM_QSTR(KO_QSTR_unlink), KO_ROM_PTR(&os_remove_obj)},
    {KO_ROM_QSTR(KO_QSTR_utime), KO_ROM_PTR(&os_utime_obj)},
    {KO_ROM_QSTR(KO_QSTR_sync), KO_ROM_PTR(&os_sync_obj)},
    {KO_ROM_QSTR(KO_QSTR_urandom), KO_ROM_PTR(&os_urandom_obj)},
    {KO_ROM_QSTR(KO_QSTR_sep), KO_ROM_QSTR(KO_QSTR__slash_)},
};
KO_DEFINE_CONST_DICT(os_module_globals, os_module_globals_table);

KO_DEFINE_CONST_MODULE(os_module, &os_module_globals);
KO_REGISTER_MODULE(KO_QSTR_os, os_module);
