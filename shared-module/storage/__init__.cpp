// The storage module's native layer over the mount table (see shared-bindings/storage).
#include "shared-bindings/storage/__init__.h"

#include <cstring>

#include "extmod/vfs_fat.h"
#include "py/nlr.h"
#include "py/objstr.h"
#include "py/runtime.h"
#include "py/state.h"
#include "shared-bindings/os/__init__.h"

// Whether `abs` names an existing directory (as os.stat sees it); any error counts as no.
static bool is_directory(ko_obj_t abs) {
    bool dir = false;
    nlr_buf_t nlr;
    // A raise from the stat call comes back here with a nonzero result, so the body is skipped and
    // dir stays false. nlr_pop belongs to the path without a raise.
    if (nlr_push(&nlr) == 0) {
        ko_obj_t st = common_hal_os_stat(ko_obj_str_get_str(abs));
        dir = (ko_obj_get_int(ko_obj_subscr(st, KO_OBJ_NEW_SMALL_INT(0), KO_OBJ_SENTINEL)) & KO_S_IFDIR) != 0;
        nlr_pop();
    }
    return dir;
}

// The checks run before the volume is touched: a bad mount point raises while its flags and the
// mount table are still unchanged.
void common_hal_storage_mount(ko_obj_t vfs_obj, const char *path, bool readonly) {
    ko_obj_t abs = common_hal_os_path_abspath(path, strlen(path));
    size_t len;
    const char *mount_point = ko_obj_str_get_data(abs, &len);
    bool root = len == 1;
    if (!root && !is_directory(abs)) {
        ko_raise_msg(&ko_type_RuntimeError, KO_ERROR_TEXT("Mount point directory missing"));
    }
    const char *rest;
    ko_vfs_mount_t *existing = ko_vfs_lookup_path(mount_point, &rest);
    // Mounting "/sd" while only "/" is mounted finds the mount of length 1 and passes; with "/sd"
    // already mounted the length is 3 and EPERM is raised.
    if (existing != VFS_ROOT_DIR && existing != VFS_NO_MOUNT && !(existing->len == 1 && !root)) {
        ko_raise_OSError(KO_EPERM);  // in or on a mount other than the one at "/"
    }
    // Slots 0 and 1 take the method and its self, which leaves 2 and 3 for the two arguments.
    ko_obj_t call[4];
    ko_load_method(vfs_obj, KO_QSTR_mount, call);
    call[2] = ko_obj_new_bool(readonly);
    call[3] = ko_const_false;
    ko_call_method_n_kw(2, 0, call);
    fs_user_mount_t *vfs = (fs_user_mount_t *)KO_OBJ_TO_PTR(vfs_obj);
    // Write access goes to one side: a volume that is read-only here is marked writable over USB,
    // and the other way round.
    if (readonly) {
        vfs->blockdev.flags |= BDEV_USB_WRITABLE;
    } else {
        vfs->blockdev.flags &= (uint16_t)~BDEV_USB_WRITABLE;
    }
    vfs->blockdev.flags |= BDEV_CONCURRENT_WRITE_PROTECTED;
    ko_vfs_mount(vfs_obj, mount_point, len);
}

ko_obj_t common_hal_storage_getmount(const char *path) {
    ko_obj_t abs = common_hal_os_path_abspath(path, strlen(path));
    size_t len;
    const char *mount_point = ko_obj_str_get_data(abs, &len);
    // Only len shrinks, from 4 to 3 for "/sd/", so the text must be used with len from here on.
    // The bound keeps "/" itself.
    while (len > 1 && mount_point[len - 1] == '/') {
        --len;  // mount points are kept without a final "/"
    }
    ko_obj_t vfs = ko_vfs_getmount(mount_point, len);
    if (vfs == KO_OBJ_NULL) {
        ko_raise_OSError(KO_EINVAL);
    }
    return vfs;
}

void common_hal_storage_umount_object(ko_obj_t vfs) {
    ko_vfs_umount(vfs);
}

void common_hal_storage_umount_path(const char *path) {
    // A path with no mount raises EINVAL in the lookup, before the unmount is tried.
    ko_vfs_umount(common_hal_storage_getmount(path));
}

void common_hal_storage_remount(const char *path, bool readonly, bool disable_concurrent_write_protection) {
    ko_obj_t abs = common_hal_os_path_abspath(path, strlen(path));
    const char *text = ko_obj_str_get_str(abs);
    bool root = strcmp(text, "/") == 0;
    const char *rest = "/";
    ko_vfs_mount_t *m = ko_vfs_lookup_path(text, &rest);
    // VFS_ROOT_DIR is a marker and not a mount, so it must be replaced before m->obj is read
    // below.
    if (m == VFS_ROOT_DIR) {
        // The root of the tree is the root volume's own top directory.
        m = ko_vfs_root_mount();
        rest = "/";
    }
    if (m == nullptr || m == VFS_NO_MOUNT || !ko_obj_is_type(m->obj, &ko_type_vfs_fat)) {
        ko_raise_OSError(KO_EINVAL);
    }
    // A length of 1 means that a longer path merely fell through to the volume at "/". For
    // "/sd/logs" on a mount at "/sd", rest is "/logs", which is refused too.
    if (!root && (m->len == 1 || strcmp(rest, "/") != 0)) {
        ko_raise_OSError(KO_EINVAL);  // not a mount point
    }
    fs_user_mount_t *vfs = (fs_user_mount_t *)KO_OBJ_TO_PTR(m->obj);
    // The new flags are built in a local and stored once; bits outside these three carry over.
    uint16_t flags = vfs->blockdev.flags & (uint16_t)~(BDEV_USB_WRITABLE | BDEV_CONCURRENT_WRITE_PROTECTED | BDEV_LOCKED);
    if (readonly) {
        flags |= BDEV_USB_WRITABLE;
    }
    if (!disable_concurrent_write_protection) {
        flags |= BDEV_CONCURRENT_WRITE_PROTECTED;
    }
    vfs->blockdev.flags = flags;
}
