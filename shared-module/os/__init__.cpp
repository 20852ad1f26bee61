// The os module's native layer: absolute paths, the mount-tree lookups and the calls into the
// volumes (see shared-bindings/os/__init__.h for the rules).
//
// A lookup yields a mount entry with the path inside its volume, or one of the two markers of
// extmod/vfs.h: VFS_ROOT_DIR (the root of the mount tree, which is not inside any volume) or
// VFS_NO_MOUNT. Directory lookups drop trailing "/" from the inner path, so "/lib/" and "/lib"
// name the same directory.
#include "shared-bindings/os/__init__.h"

#include <cstring>

#include "extmod/vfs.h"
#include "extmod/vfs_fat.h"
#include "py/hal.h"
#include "py/objstr.h"
#include "py/objtuple.h"
#include "py/runtime.h"
#include "py/state.h"
#include "shared/settings/settings.h"

// The longest path the system handles, reported by statvfs of a mount tree without a root.
#define OS_PATH_MAX (96)
#define GETENV_START_ALLOC (64)

// ---------------------------------------------------------------------------
// Absolute paths.

// Folds ".", ".." and empty components of the absolute path in buf[0, len) in place and
// returns the new length. The text keeps a final "/" when its last component was folded away.
static size_t normalise(char *buf, size_t len) {
    size_t w = 1;  // output end: always just after a "/"
    size_t r = 1;
    bool last_was_name = false;
    while (r <= len) {
        size_t start = r;
        while (r < len && buf[r] != '/') {
            ++r;
        }
        size_t n = r - start;
        ++r;  // past the "/" (or the end)
        if (n == 0 || (n == 1 && buf[start] == '.')) {
            last_was_name = false;
        } else if (n == 2 && buf[start] == '.' && buf[start + 1] == '.') {
            if (w > 1) {
                --w;  // onto the "/" that ends the last kept component, then back to its start
                while (buf[w - 1] != '/') {
                    --w;
                }
            }
            last_was_name = false;
        } else {
            memmove(buf + w, buf + start, n);
            w += n;
            buf[w++] = '/';
            last_was_name = true;
        }
    }
    if (last_was_name && w > 1) {
        --w;  // the final name had no "/" after it
    }
    return w;
}

// The current directory's text ("/" when none was set).
static const char *cwd_text(size_t *len) {
    ko_obj_t cwd = KO_STATE_VM(cwd);
    if (cwd == KO_OBJ_NULL) {
        *len = 1;
        return "/";
    }
    return ko_obj_str_get_data(cwd, len);
}

ko_obj_t common_hal_os_path_abspath(const char *path, size_t len) {
    size_t base_len = 0;
    const char *base = "";
    if (len == 0 || path[0] != '/') {
        base = cwd_text(&base_len);
    }
    vstr_t vstr;
    vstr_init(&vstr, base_len + len + 2);
    vstr_add_strn(&vstr, base, base_len);
    if (base_len > 0 && base[base_len - 1] != '/') {
        vstr_add_byte(&vstr, '/');
    }
    vstr_add_strn(&vstr, path, len);
    vstr_reserve(&vstr, 1);  // the fold may add a "/" after the last name
    vstr.len = normalise(vstr.buf, vstr.len);
    return ko_obj_new_str_from_vstr(&vstr);
}

static ko_obj_t abspath_of(const char *path) {
    return common_hal_os_path_abspath(path, strlen(path));
}

// ---------------------------------------------------------------------------
// Lookups and volume calls.

// The volume holding the absolute path `abs` and, for an entry, the path inside it.
static ko_vfs_mount_t *lookup(ko_obj_t abs, bool dir, ko_obj_t *inner) {
    const char *rest;
    ko_vfs_mount_t *vfs = ko_vfs_lookup_path(ko_obj_str_get_str(abs), &rest);
    *inner = KO_OBJ_NULL;
    if (vfs != VFS_ROOT_DIR && vfs != VFS_NO_MOUNT) {
        size_t n = strlen(rest);
        if (dir) {
            while (n > 1 && rest[n - 1] == '/') {
                --n;
            }
        }
        *inner = ko_obj_new_str(rest, n);
    }
    return vfs;
}

// Calls method `meth` of the entry's volume with n_args arguments; OSError 19 with no
// volume, 1 for the root of the tree.
static ko_obj_t call_volume(ko_vfs_mount_t *vfs, qstr meth, size_t n_args, ko_obj_t a0, ko_obj_t a1) {
    if (vfs == VFS_NO_MOUNT) {
        ko_raise_OSError(KO_ENODEV);
    }
    if (vfs == VFS_ROOT_DIR) {
        ko_raise_OSError(KO_EPERM);
    }
    ko_obj_t call[4];
    ko_load_method(vfs->obj, meth, call);
    call[2] = a0;
    call[3] = a1;
    return ko_call_method_n_kw(n_args, 0, call);
}

// The directory lookup of listdir and ilistdir: the root of the tree lists the "/" volume.
static ko_vfs_mount_t *lookup_listing(const char *path, ko_obj_t *inner) {
    ko_obj_t abs = path != nullptr ? abspath_of(path) : common_hal_os_getcwd();
    ko_vfs_mount_t *vfs = lookup(abs, true, inner);
    if (vfs == VFS_ROOT_DIR) {
        vfs = ko_vfs_root_mount();
        if (vfs == nullptr) {
            ko_raise_OSError(KO_EPERM);
        }
        *inner = KO_OBJ_NEW_QSTR(KO_QSTR__slash_);
    }
    return vfs;
}

// ---------------------------------------------------------------------------
// The current directory.

void common_hal_os_chdir(const char *path) {
    ko_obj_t abs = abspath_of(path);
    ko_obj_t inner;
    ko_vfs_mount_t *vfs = lookup(abs, true, &inner);
    if (vfs == VFS_ROOT_DIR) {
        ko_vfs_mount_t *root = ko_vfs_root_mount();
        if (root != nullptr) {
            call_volume(root, KO_QSTR_chdir, 1, KO_OBJ_NEW_QSTR(KO_QSTR__slash_), KO_OBJ_NULL);
        }
    } else {
        call_volume(vfs, KO_QSTR_chdir, 1, inner, KO_OBJ_NULL);
    }
    // Only now that the volume agrees: a failed chdir leaves the current directory alone.
    KO_STATE_VM(cwd) = abs;
    KO_STATE_VM(vfs_cur) = vfs;
}

ko_obj_t common_hal_os_getcwd(void) {
    size_t len;
    const char *text = cwd_text(&len);
    return ko_obj_new_str(text, len);
}

// ---------------------------------------------------------------------------
// Listing and changes.

ko_obj_t common_hal_os_ilistdir(const char *path) {
    ko_obj_t inner;
    ko_vfs_mount_t *vfs = lookup_listing(path, &inner);
    return call_volume(vfs, KO_QSTR_ilistdir, 1, inner, KO_OBJ_NULL);
}

ko_obj_t common_hal_os_listdir(const char *path) {
    ko_obj_t iter = common_hal_os_ilistdir(path);
    ko_obj_t names = ko_obj_new_list(0, nullptr);
    ko_obj_t item;
    while ((item = ko_iternext(iter)) != KO_OBJ_NULL) {
        ko_obj_list_append(names, ko_obj_subscr(item, KO_OBJ_NEW_SMALL_INT(0), KO_OBJ_SENTINEL));
        background_callback_run_all();  // long listings keep USB and displays serviced
    }
    return names;
}

void common_hal_os_mkdir(const char *path) {
    ko_obj_t inner;
    ko_vfs_mount_t *vfs = lookup(abspath_of(path), true, &inner);
    if (vfs == VFS_ROOT_DIR || (vfs != VFS_NO_MOUNT && strcmp(ko_obj_str_get_str(inner), "/") == 0)) {
        ko_raise_OSError(KO_EEXIST);  // the root, or a mount point
    }
    call_volume(vfs, KO_QSTR_mkdir, 1, inner, KO_OBJ_NULL);
}

void common_hal_os_remove(const char *path) {
    ko_obj_t inner;
    ko_vfs_mount_t *vfs = lookup(abspath_of(path), false, &inner);
    call_volume(vfs, KO_QSTR_remove, 1, inner, KO_OBJ_NULL);
}

void common_hal_os_rmdir(const char *path) {
    ko_obj_t inner;
    ko_vfs_mount_t *vfs = lookup(abspath_of(path), true, &inner);
    call_volume(vfs, KO_QSTR_rmdir, 1, inner, KO_OBJ_NULL);
}

void common_hal_os_rename(const char *old_path, const char *new_path) {
    ko_obj_t old_inner, new_inner;
    ko_vfs_mount_t *old_vfs = lookup(abspath_of(old_path), false, &old_inner);
    ko_vfs_mount_t *new_vfs = lookup(abspath_of(new_path), false, &new_inner);
    if (old_vfs != new_vfs) {
        ko_raise_OSError(KO_EPERM);  // no renaming across volumes
    }
    call_volume(old_vfs, KO_QSTR_rename, 2, old_inner, new_inner);
}

// ---------------------------------------------------------------------------
// Status.

ko_obj_t common_hal_os_stat(const char *path) {
    ko_obj_t inner;
    ko_vfs_mount_t *vfs = lookup(abspath_of(path), false, &inner);
    if (vfs == VFS_ROOT_DIR) {
        ko_obj_t items[10];
        items[0] = KO_OBJ_NEW_SMALL_INT(KO_S_IFDIR);
        for (size_t i = 1; i < 10; ++i) {
            items[i] = KO_OBJ_NEW_SMALL_INT(0);
        }
        return ko_obj_new_tuple(10, items);
    }
    return call_volume(vfs, KO_QSTR_stat, 1, inner, KO_OBJ_NULL);
}

ko_obj_t common_hal_os_statvfs(const char *path) {
    ko_obj_t inner;
    ko_vfs_mount_t *vfs = lookup(abspath_of(path), false, &inner);
    if (vfs == VFS_ROOT_DIR) {
        vfs = ko_vfs_root_mount();
        if (vfs == nullptr) {
            ko_obj_t items[10];
            for (size_t i = 0; i < 9; ++i) {
                items[i] = KO_OBJ_NEW_SMALL_INT(0);
            }
            items[9] = KO_OBJ_NEW_SMALL_INT(OS_PATH_MAX);
            return ko_obj_new_tuple(10, items);
        }
        inner = KO_OBJ_NEW_QSTR(KO_QSTR__slash_);
    }
    return call_volume(vfs, KO_QSTR_statvfs, 1, inner, KO_OBJ_NULL);
}

void common_hal_os_utime(const char *path, ko_obj_t times) {
    ko_obj_t inner;
    ko_vfs_mount_t *vfs = lookup(abspath_of(path), false, &inner);
    call_volume(vfs, KO_QSTR_utime, 2, inner, times);
}

void common_hal_os_sync(void) {
    for (ko_vfs_mount_t *m = KO_STATE_VM(vfs_mount_table); m != nullptr; m = m->next) {
        if (ko_obj_is_type(m->obj, &ko_type_vfs_fat)) {
            fs_user_mount_t *vfs = (fs_user_mount_t *)KO_OBJ_TO_PTR(m->obj);
            if (!(vfs->blockdev.flags & BDEV_NO_FILESYSTEM)) {
                ko_vfs_fat_check(vfs, f_syncfs(&vfs->fatfs), KO_OBJ_NULL);
            }
        }
    }
}

// ---------------------------------------------------------------------------
// Settings.

ko_obj_t common_hal_os_getenv(const char *key, ko_obj_t default_val) {
    vstr_t vstr;
    vstr_init(&vstr, GETENV_START_ALLOC);
    bool quoted;
    if (settings_get_vstr(key, &vstr, &quoted) != SETTINGS_OK) {
        vstr_clear(&vstr);
        return default_val;
    }
    return ko_obj_new_str_from_vstr(&vstr);
}
