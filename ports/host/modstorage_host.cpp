// korrin's storage module: FAT volumes and the mount table (the board's module adds the
// write-permission switches and the internal drive's operations).
#include <cstring>

#include "extmod/vfs_fat.h"
#include "py/argcheck.h"
#include "py/objstr.h"
#include "py/runtime.h"

// storage.mount(filesystem, mount_path, *, readonly=False)
static ko_obj_t storage_mount(size_t n_args, const ko_obj_t *args, ko_map_t *kw_args) {
    enum { ARG_filesystem, ARG_mount_path, ARG_readonly };
    static const ko_arg_t allowed_args[] = {
        {KO_QSTR_filesystem, KO_ARG_OBJ | KO_ARG_REQUIRED, {.u_rom_obj = KO_ROM_NONE}},
        {KO_QSTR_mount_path, KO_ARG_OBJ | KO_ARG_REQUIRED, {.u_rom_obj = KO_ROM_NONE}},
        {KO_QSTR_readonly, KO_ARG_BOOL | KO_ARG_KW_ONLY, {.u_bool = false}},
    };
    ko_arg_val_t vals[KO_ARRAY_SIZE(allowed_args)];
    ko_arg_parse_all(n_args, args, kw_args, KO_ARRAY_SIZE(allowed_args), allowed_args, vals);
    // The check is for the exact type, which is what makes the later cast to fs_user_mount_t
    // valid; any other object raises TypeError here.
    ko_obj_t vfs_obj = ko_arg_validate_type(vals[ARG_filesystem].u_obj, &ko_type_vfs_fat, KO_QSTR_filesystem);
    ko_obj_t path_obj = vals[ARG_mount_path].u_obj;
    if (!ko_obj_is_str(path_obj)) {
        ko_arg_error_invalid(KO_QSTR_mount_path);
    }
    size_t len;
    const char *path = ko_obj_str_get_data(path_obj, &len);
    if (len == 0 || path[0] != '/') {
        ko_arg_error_invalid(KO_QSTR_mount_path);
    }
    // The path is known to start with '/', so length 1 means exactly "/". The root needs no
    // directory to stand on; any other mount point must already be a directory.
    bool root = len == 1;
    if (!root && ko_vfs_import_stat(path) != KO_IMPORT_STAT_DIR) {
        ko_raise_msg(&ko_type_RuntimeError, KO_ERROR_TEXT("Mount point directory missing"));
    }
    const char *rest;
    ko_vfs_mount_t *existing = ko_vfs_lookup_path(path, &rest);
    // A mount whose path length is 1 is the one at "/", and a deeper mount point may lie over it:
    // with "/" mounted, "/sd" passes. A second mount at "/" fails with EPERM, as does a path that
    // resolves to a mount other than the root.
    if (existing != VFS_ROOT_DIR && existing != VFS_NO_MOUNT && !(existing->len == 1 && !root)) {
        ko_raise_OSError(KO_EPERM);
    }
    // ko_load_method fills slots 0 and 1 with the method and its self; the two positional
    // arguments follow in slots 2 and 3.
    ko_obj_t call[4];
    ko_load_method(vfs_obj, KO_QSTR_mount, call);
    call[2] = ko_obj_new_bool(vals[ARG_readonly].u_bool);
    call[3] = ko_const_false;
    // The volume's own mount runs before the table is changed, so if it raises, no entry is left
    // behind.
    ko_call_method_n_kw(2, 0, call);
    fs_user_mount_t *vfs = (fs_user_mount_t *)KO_OBJ_TO_PTR(vfs_obj);
    vfs->blockdev.flags |= BDEV_CONCURRENT_WRITE_PROTECTED;
    ko_vfs_mount(vfs_obj, path, len);
    return ko_const_none;
}
KO_DEFINE_CONST_FUN_OBJ_KW(storage_mount_obj, 2, storage_mount);

static ko_obj_t storage_getmount(ko_obj_t path_in) {
    size_t len;
    const char *path = ko_obj_str_get_data(path_in, &len);
    ko_obj_t vfs = ko_vfs_getmount(path, len);
    if (vfs == KO_OBJ_NULL) {
        ko_raise_OSError(KO_EINVAL);
    }
    return vfs;
}
KO_DEFINE_CONST_FUN_OBJ_1(storage_getmount_obj, storage_getmount);

static ko_obj_t storage_umount(ko_obj_t mnt) {
    // A string is resolved to its volume first, so an unknown path raises EINVAL before the mount
    // table is touched; any other object is passed on as the volume itself.
    ko_vfs_umount(ko_obj_is_str(mnt) ? storage_getmount(mnt) : mnt);
    return ko_const_none;
}
KO_DEFINE_CONST_FUN_OBJ_1(storage_umount_obj, storage_umount);

static const ko_rom_map_elem_t storage_module_globals_table[] = {
    {KO_ROM_QSTR(KO_QSTR___name__), KO_ROM_QSTR(KO_QSTR_storage)},
    {KO_ROM_QSTR(KO_QSTR_mount), KO_ROM_PTR(&storage_mount_obj)},
    {KO_ROM_QSTR(KO_QSTR_umount), KO_ROM_PTR(&storage_umount_obj)},
    {KO_ROM_QSTR(KO_QSTR_getmount), KO_ROM_PTR(&storage_getmount_obj)},
    {KO_ROM_QSTR(KO_QSTR_VfsFat), KO_ROM_PTR(&ko_type_vfs_fat)},
};
KO_DEFINE_CONST_DICT(storage_module_globals, storage_module_globals_table);

KO_DEFINE_CONST_MODULE(host_module_storage, &storage_module_globals);
KO_REGISTER_MODULE(KO_QSTR_storage, host_module_storage);
