// The storage module's Python surface (see shared-bindings/storage/__init__.h).
#include "shared-bindings/storage/__init__.h"

#include "extmod/vfs_fat.h"
#include "py/argcheck.h"
#include "py/objstr.h"
#include "py/runtime.h"
#include "shared-bindings/os/__init__.h"

// mount(filesystem, mount_path, *, readonly=False)
static ko_obj_t storage_mount(size_t n_args, const ko_obj_t *args, ko_map_t *kw_args) {
    // The enumerators index both allowed_args and vals, so their order must be that of the table.
    enum { ARG_filesystem, ARG_mount_path, ARG_readonly };
    static const ko_arg_t allowed_args[] = {
        {KO_QSTR_filesystem, KO_ARG_OBJ | KO_ARG_REQUIRED, {.u_rom_obj = KO_ROM_NONE}},
        {KO_QSTR_mount_path, KO_ARG_OBJ | KO_ARG_REQUIRED, {.u_rom_obj = KO_ROM_NONE}},
        {KO_QSTR_readonly, KO_ARG_BOOL | KO_ARG_KW_ONLY, {.u_bool = false}},
    };
    ko_arg_val_t vals[KO_ARRAY_SIZE(allowed_args)];
    // Fills vals from positional and keyword arguments, with table defaults for those left out;
    // the None given for a required argument is never used, since its absence raises.
    ko_arg_parse_all(n_args, args, kw_args, KO_ARRAY_SIZE(allowed_args), allowed_args, vals);
    // Only a VfsFat passes. The native mount relies on this, as it takes a plain object and
    // documents it as a VfsFat.
    ko_obj_t vfs = ko_arg_validate_type(vals[ARG_filesystem].u_obj, &ko_type_vfs_fat, KO_QSTR_filesystem);
    common_hal_storage_mount(vfs, os_path_arg(vals[ARG_mount_path].u_obj, KO_QSTR_mount_path),
                             vals[ARG_readonly].u_bool);
    return ko_const_none;
}
KO_DEFINE_CONST_FUN_OBJ_KW(storage_mount_obj, 2, storage_mount);

// umount(mount): a mount point or a mounted volume.
static ko_obj_t storage_umount(ko_obj_t mount) {
    // The argument's type picks the lookup: a str is taken as a mount point, anything else as the
    // volume itself. An object that is not mounted gets its OSError 22 from the native side, so no
    // type check is needed here.
    if (ko_obj_is_str(mount)) {
        common_hal_storage_umount_path(os_path_arg(mount, KO_QSTR_mount));
    } else {
        common_hal_storage_umount_object(mount);
    }
    return ko_const_none;
}
KO_DEFINE_CONST_FUN_OBJ_1(storage_umount_obj, storage_umount);

// remount(mount_path, readonly=False, *, disable_concurrent_write_protection=False)
static ko_obj_t storage_remount(size_t n_args, const ko_obj_t *args, ko_map_t *kw_args) {
    // Same order as allowed_args below, as in storage_mount. Unlike there, readonly may also be
    // given by position.
    enum { ARG_mount_path, ARG_readonly, ARG_disable_concurrent_write_protection };
    static const ko_arg_t allowed_args[] = {
        {KO_QSTR_mount_path, KO_ARG_OBJ | KO_ARG_REQUIRED, {.u_rom_obj = KO_ROM_NONE}},
        {KO_QSTR_readonly, KO_ARG_BOOL, {.u_bool = false}},
        {KO_QSTR_disable_concurrent_write_protection, KO_ARG_BOOL | KO_ARG_KW_ONLY, {.u_bool = false}},
    };
    ko_arg_val_t vals[KO_ARRAY_SIZE(allowed_args)];
    ko_arg_parse_all(n_args, args, kw_args, KO_ARRAY_SIZE(allowed_args), allowed_args, vals);
    // With both flags left at False, remount("/") makes the volume writable by Python and
    // read-only to the host. The path is checked for type and NUL bytes before any permission
    // changes.
    common_hal_storage_remount(os_path_arg(vals[ARG_mount_path].u_obj, KO_QSTR_mount_path),
                               vals[ARG_readonly].u_bool, vals[ARG_disable_concurrent_write_protection].u_bool);
    return ko_const_none;
}
KO_DEFINE_CONST_FUN_OBJ_KW(storage_remount_obj, 1, storage_remount);

// Matches mount points exactly: with a volume at "/sd", asking for "/sd/logs" raises OSError 22
// instead of finding the volume that covers it.
static ko_obj_t storage_getmount(ko_obj_t mount_path) {
    return common_hal_storage_getmount(os_path_arg(mount_path, KO_QSTR_mount_path));
}
KO_DEFINE_CONST_FUN_OBJ_1(storage_getmount_obj, storage_getmount);

// erase_filesystem(*, extended=None): the extended form is not offered.
static ko_obj_t storage_erase_filesystem(size_t n_args, const ko_obj_t *args, ko_map_t *kw_args) {
    enum { ARG_extended };
    static const ko_arg_t allowed_args[] = {
        {KO_QSTR_extended, KO_ARG_OBJ | KO_ARG_KW_ONLY, {.u_rom_obj = KO_ROM_NONE}},
    };
    ko_arg_val_t vals[KO_ARRAY_SIZE(allowed_args)];
    ko_arg_parse_all(n_args, args, kw_args, KO_ARRAY_SIZE(allowed_args), allowed_args, vals);
    // None and False pass; any true value is refused here, before the drive is touched, with the
    // text "extended=True".
    if (ko_obj_is_true(vals[ARG_extended].u_obj)) {
        ko_raise_NotImplementedError_varg(KO_ERROR_TEXT("%q=%q"), KO_QSTR_extended, KO_QSTR_True);
    }
    // Does not return: it either resets the board or raises, which is why no result follows.
    common_hal_storage_erase_filesystem();
}
KO_DEFINE_CONST_FUN_OBJ_KW(storage_erase_filesystem_obj, 0, storage_erase_filesystem);

// The drive is always presented on this board.
static ko_obj_t storage_change_usb_drive(void) {
    // Raising is the whole body, so no value is returned. Both the disable and the enable function
    // objects below point to this one function.
    ko_raise_msg(&ko_type_RuntimeError, KO_ERROR_TEXT("Cannot change USB devices now"));
}
KO_DEFINE_CONST_FUN_OBJ_0(storage_disable_usb_drive_obj, storage_change_usb_drive);
KO_DEFINE_CONST_FUN_OBJ_0(storage_enable_usb_drive_obj, storage_change_usb_drive);

// The names visible in Python. VfsFat is exported as a type so that a program can build the volume
// it then passes to mount.
static const ko_rom_map_elem_t storage_module_globals_table[] = {
    {KO_ROM_QSTR(KO_QSTR___name__), KO_ROM_QSTR(KO_QSTR_storage)},
    {KO_ROM_QSTR(KO_QSTR_mount), KO_ROM_PTR(&storage_mount_obj)},
    {KO_ROM_QSTR(KO_QSTR_umount), KO_ROM_PTR(&storage_umount_obj)},
    {KO_ROM_QSTR(KO_QSTR_remount), KO_ROM_PTR(&storage_remount_obj)},
    {KO_ROM_QSTR(KO_QSTR_getmount), KO_ROM_PTR(&storage_getmount_obj)},
    {KO_ROM_QSTR(KO_QSTR_erase_filesystem), KO_ROM_PTR(&storage_erase_filesystem_obj)},
    {KO_ROM_QSTR(KO_QSTR_disable_usb_drive), KO_ROM_PTR(&storage_disable_usb_drive_obj)},
    {KO_ROM_QSTR(KO_QSTR_enable_usb_drive), KO_ROM_PTR(&storage_enable_usb_drive_obj)},
    {KO_ROM_QSTR(KO_QSTR_VfsFat), KO_ROM_PTR(&ko_type_vfs_fat)},
};
KO_DEFINE_CONST_DICT(storage_module_globals, storage_module_globals_table);

KO_DEFINE_CONST_MODULE(storage_module, &storage_module_globals);
// Enters the module under its name so that import finds it.
KO_REGISTER_MODULE(KO_QSTR_storage, storage_module);
