// The mount table and path routing (see extmod/vfs.h for the table's rules).
#include "extmod/vfs.h"

#include <cstring>

#include "py/argcheck.h"
#include "py/exception.h"
#include "py/gc.h"
#include "py/nlr.h"
#include "py/objstr.h"
#include "py/objtuple.h"
#include "py/runtime.h"
#include "py/state.h"
#include "py/stream.h"

// Routes file operations to volumes through a linked table of mount points kept in the VM state. A
// path is matched to an entry and cut down to the part inside that volume, then either a Python
// method of the volume is called with it or, for the import check, a native function if the volume
// offers one. Mounting pushes entries at the head and unmounting unlinks them, so the walk order
// of the table decides which volume wins. The current-directory mount shares that state and is
// cleared when its entry goes.
void (*ko_vfs_automount_hook)(void);

// Sets *path_out only when a real entry is returned, so callers must test for both markers before
// reading it. With no current mount, a relative path is searched as if it began at the root:
// "sd/a" finds the same entry as "/sd/a".
ko_vfs_mount_t *ko_vfs_lookup_path(const char *path, const char **path_out) {
    const char *p = path;
    bool absolute = *p == '/';
    if (absolute) {
        ++p;
    } else if (KO_STATE_VM(vfs_cur) != nullptr) {
        *path_out = path;
        return KO_STATE_VM(vfs_cur);
    }
    // "/" ends here even when a volume is mounted at "/", as does an empty path when there is no
    // current mount.
    if (*p == 0) {
        return VFS_ROOT_DIR;
    }
    // Must run before the walk, so that an entry the hook adds is found by this same lookup.
    if (ko_vfs_automount_hook != nullptr) {
        ko_vfs_automount_hook();
    }
    size_t p_len = strlen(p);
    for (ko_vfs_mount_t *vfs = KO_STATE_VM(vfs_mount_table); vfs != nullptr; vfs = vfs->next) {
        if (vfs->len == 1) {
            *path_out = path;  // the root volume sees the whole path
            return vfs;
        }
        size_t n = vfs->len - 1;  // the mount point without its leading "/"
        // The byte after the match has to end a path component. For mount "/sd", n is 2:
        // "/sd/a.txt" gives "/a.txt" and "/sd" gives "/", while "/sdcard" fails because p[2] is
        // 'c'.
        if (p_len >= n && strncmp(p, vfs->str + 1, n) == 0 && (p[n] == '/' || p[n] == 0)) {
            *path_out = p[n] == '/' ? p + n : "/";
            return vfs;
        }
    }
    return VFS_NO_MOUNT;
}

// The path text of a str or bytes object; TypeError otherwise.
static const char *path_text(ko_obj_t path, bool *is_bytes) {
    *is_bytes = ko_obj_is_type(path, &ko_type_bytes);
    if (!*is_bytes && !ko_obj_is_str(path)) {
        ko_raise_TypeError_varg(KO_ERROR_TEXT("%q must be of type %q, not %q"), (qstr)KO_QSTR_path,
                                (qstr)KO_QSTR_str, (qstr)ko_obj_get_type(path)->name);
    }
    size_t len;
    const char *s = ko_obj_str_get_data(path, &len);
    // The lookup works on C strings, so a null byte inside the object would silently cut the path
    // short and name a different file.
    if (strlen(s) != len) {
        ko_raise_ValueError(KO_ERROR_TEXT("embedded null byte"));
    }
    return s;
}

static ko_vfs_mount_t *lookup_or_raise(ko_obj_t path, ko_obj_t *inner) {
    bool is_bytes;
    const char *s = path_text(path, &is_bytes);
    const char *rest;
    ko_vfs_mount_t *vfs = ko_vfs_lookup_path(s, &rest);
    if (vfs == VFS_NO_MOUNT) {
        ko_raise_OSError(KO_ENODEV);
    }
    if (vfs == VFS_ROOT_DIR) {
        ko_raise_OSError(KO_EPERM);
    }
    // Both markers have raised by now; only a real entry leaves rest set.
    size_t n = strlen(rest);
    *inner = is_bytes ? ko_obj_new_bytes((const uint8_t *)rest, n) : ko_obj_new_str(rest, n);
    return vfs;
}

// The call array holds the method and its object in [0] and [1], the inner path in [2] and up to
// three extras in [3] to [5]. Extras beyond the third are dropped to stay inside those six slots.
ko_obj_t ko_vfs_proxy_call(ko_obj_t path, qstr meth, size_t n_extra, const ko_obj_t *extra) {
    ko_obj_t inner;
    ko_vfs_mount_t *vfs = lookup_or_raise(path, &inner);
    ko_obj_t call[2 + 4];
    if (n_extra > 3) {
        n_extra = 3;
    }
    ko_load_method(vfs->obj, meth, call);
    call[2] = inner;
    for (size_t i = 0; i < n_extra; ++i) {
        call[3 + i] = extra[i];
    }
    return ko_call_method_n_kw(1 + n_extra, 0, call);
}

ko_obj_t ko_vfs_open(size_t n_args, const ko_obj_t *args, ko_map_t *kw_args) {
    enum { ARG_file, ARG_mode, ARG_buffering, ARG_encoding };
    static const ko_arg_t allowed_args[] = {
        {KO_QSTR_file, KO_ARG_OBJ | KO_ARG_REQUIRED, {.u_rom_obj = KO_ROM_NONE}},
        {KO_QSTR_mode, KO_ARG_OBJ, {.u_rom_obj = KO_ROM_QSTR(KO_QSTR_r)}},
        {KO_QSTR_buffering, KO_ARG_INT, {.u_int = -1}},
        {KO_QSTR_encoding, KO_ARG_OBJ, {.u_rom_obj = KO_ROM_NONE}},
    };
    ko_arg_val_t vals[KO_ARRAY_SIZE(allowed_args)];
    ko_arg_parse_all(n_args, args, kw_args, KO_ARRAY_SIZE(allowed_args), allowed_args, vals);
    // The address of the mode slot serves as a one-element array. The count must stay 1, because
    // the next slot holds the buffering integer, not an object.
    return ko_vfs_proxy_call(vals[ARG_file].u_obj, KO_QSTR_open, 1, &vals[ARG_mode].u_obj);
}
KO_DEFINE_CONST_FUN_OBJ_KW(ko_builtin_open_obj, 0, ko_vfs_open);

// Letters may come in any order, since the loop only collects bits and counts and the rules are
// checked at the end. "rb+" gives READ, BINARY and WRITE, 0x43; "w+" gives 0x0f; "rw" counts two
// kinds and "" none, so both are refused.
unsigned ko_vfs_parse_mode(ko_obj_t mode_in) {
    if (!ko_obj_is_str(mode_in)) {
        ko_arg_error_invalid(KO_QSTR_mode);
    }
    size_t len;
    const char *mode = ko_obj_str_get_data(mode_in, &len);
    unsigned flags = 0;
    int kinds = 0, bt = 0, plus = 0;
    for (size_t i = 0; i < len; ++i) {
        switch (mode[i]) {
            case 'r':
                flags |= KO_VFS_MODE_READ;
                ++kinds;
                break;
            case 'w':
                flags |= KO_VFS_MODE_WRITE | KO_VFS_MODE_CREATE | KO_VFS_MODE_TRUNCATE;
                ++kinds;
                break;
            case 'x':
                flags |= KO_VFS_MODE_WRITE | KO_VFS_MODE_CREATE | KO_VFS_MODE_EXCLUSIVE;
                ++kinds;
                break;
            case 'a':
                flags |= KO_VFS_MODE_WRITE | KO_VFS_MODE_CREATE | KO_VFS_MODE_APPEND;
                ++kinds;
                break;
            case '+':
                flags |= KO_VFS_MODE_READ | KO_VFS_MODE_WRITE;
                ++plus;
                break;
            case 'b':
                flags |= KO_VFS_MODE_BINARY;
                ++bt;
                break;
            case 't':
                ++bt;
                break;
            default:
                // Counts only grow after this, so an unknown letter is refused whatever follows:
                // "zr" ends with 3 kinds.
                kinds = 2;
        }
    }
    if (kinds != 1 || bt > 1 || plus > 1) {
        ko_arg_error_invalid(KO_QSTR_mode);
    }
    return flags;
}

ko_vfs_mount_t *ko_vfs_root_mount(void) {
    for (ko_vfs_mount_t *vfs = KO_STATE_VM(vfs_mount_table); vfs != nullptr; vfs = vfs->next) {
        if (vfs->len == 1) {
            return vfs;
        }
    }
    return nullptr;
}

ko_import_stat_t ko_vfs_import_stat(const char *path) {
    const char *rest;
    ko_vfs_mount_t *vfs = ko_vfs_lookup_path(path, &rest);
    // The root of the mount tree counts as not existing here, and rest is unset for either marker.
    if (vfs == VFS_NO_MOUNT || vfs == VFS_ROOT_DIR) {
        return KO_IMPORT_STAT_NO_EXIST;
    }
    const ko_vfs_proto_t *proto = (const ko_vfs_proto_t *)ko_proto_get(KO_QSTR_vfs, vfs->obj);
    if (proto != nullptr) {
        return proto->import_stat(KO_OBJ_TO_PTR(vfs->obj), rest);
    }
    // A volume written in Python: its stat() decides, and any exception means no such path.
    ko_import_stat_t result = KO_IMPORT_STAT_NO_EXIST;
    nlr_buf_t nlr;
    // An exception raised in this block lands back here with a nonzero value and skips it. The
    // result is assigned after the calls that can raise, so it is still NO_EXIST then.
    if (nlr_push(&nlr) == 0) {
        ko_obj_t call[3];
        ko_load_method(vfs->obj, KO_QSTR_stat, call);
        call[2] = ko_obj_new_str_from_cstr(rest);
        ko_obj_t st = ko_call_method_n_kw(1, 0, call);
        ko_obj_t *items;
        ko_obj_get_array_fixed_n(st, 10, &items);
        // Only the directory bit is tested; any mode without it counts as a file.
        result = (ko_obj_get_int(items[0]) & KO_S_IFDIR) ? KO_IMPORT_STAT_DIR : KO_IMPORT_STAT_FILE;
        nlr_pop();
    }
    return result;
}

// ---------------------------------------------------------------------------
// Mounting.

void ko_vfs_mount(ko_obj_t vfs, const char *path, size_t len) {
    // "/sd//" is stored as "/sd", while the length limit keeps "/" whole. The lookup relies on
    // this form when it compares the byte after the mount point.
    while (len > 1 && path[len - 1] == '/') {
        --len;
    }
    char *str = (char *)m_malloc(len + 1);
    memcpy(str, path, len);
    str[len] = 0;
    ko_vfs_mount_t *entry = m_new_obj(ko_vfs_mount_t);
    entry->str = str;
    entry->len = len;
    entry->obj = vfs;
    // Both allocations are done before the table is touched, so a failed one leaves it as it was.
    entry->next = KO_STATE_VM(vfs_mount_table);
    KO_STATE_VM(vfs_mount_table) = entry;
}

ko_obj_t ko_vfs_getmount(const char *path, size_t len) {
    for (ko_vfs_mount_t *vfs = KO_STATE_VM(vfs_mount_table); vfs != nullptr; vfs = vfs->next) {
        // The comparison is exact and strips nothing: "/sd/" does not find a volume stored as
        // "/sd".
        if (vfs->len == len && memcmp(vfs->str, path, len) == 0) {
            return vfs->obj;
        }
    }
    return KO_OBJ_NULL;
}

void ko_vfs_umount(ko_obj_t mnt) {
    const char *str = nullptr;
    size_t len = 0;
    if (ko_obj_is_str(mnt)) {
        str = ko_obj_str_get_data(mnt, &len);
    }
    // Walking the links rather than the entries lets the head and a later entry be removed by the
    // same assignment. Only the first match goes, so a volume mounted twice loses its newest entry
    // and keeps the older one.
    for (ko_vfs_mount_t **link = &KO_STATE_VM(vfs_mount_table); *link != nullptr; link = &(*link)->next) {
        ko_vfs_mount_t *vfs = *link;
        bool match = str != nullptr ? vfs->len == len && memcmp(vfs->str, str, len) == 0 : vfs->obj == mnt;
        if (!match) {
            continue;
        }
        *link = vfs->next;
        // The current mount must not outlive its table entry; relative paths are searched through
        // the table from now on.
        if (KO_STATE_VM(vfs_cur) == vfs) {
            KO_STATE_VM(vfs_cur) = nullptr;
        }
        // The entry is already unlinked, so the volume stays unmounted even if its umount method
        // raises.
        ko_obj_t call[2];
        ko_load_method(vfs->obj, KO_QSTR_umount, call);
        ko_call_method_n_kw(0, 0, call);
        return;
    }
    ko_raise_OSError(KO_EINVAL);
}

// ---------------------------------------------------------------------------
// The methods every file type of a volume offers (all of them the generic stream ones).

static const ko_rom_map_elem_t vfs_file_locals_table[] = {
    {KO_ROM_QSTR(KO_QSTR_read), KO_ROM_PTR(&ko_stream_read_obj)},
    {KO_ROM_QSTR(KO_QSTR_readinto), KO_ROM_PTR(&ko_stream_readinto_obj)},
    {KO_ROM_QSTR(KO_QSTR_readline), KO_ROM_PTR(&ko_stream_unbuffered_readline_obj)},
    {KO_ROM_QSTR(KO_QSTR_readlines), KO_ROM_PTR(&ko_stream_unbuffered_readlines_obj)},
    {KO_ROM_QSTR(KO_QSTR_write), KO_ROM_PTR(&ko_stream_write_obj)},
    {KO_ROM_QSTR(KO_QSTR_flush), KO_ROM_PTR(&ko_stream_flush_obj)},
    {KO_ROM_QSTR(KO_QSTR_close), KO_ROM_PTR(&ko_stream_close_obj)},
    {KO_ROM_QSTR(KO_QSTR_seek), KO_ROM_PTR(&ko_stream_seek_obj)},
    {KO_ROM_QSTR(KO_QSTR_tell), KO_ROM_PTR(&ko_stream_tell_obj)},
    {KO_ROM_QSTR(KO_QSTR___del__), KO_ROM_PTR(&ko_stream_close_obj)},
    {KO_ROM_QSTR(KO_QSTR___enter__), KO_ROM_PTR(&ko_identity_obj)},
    {KO_ROM_QSTR(KO_QSTR___exit__), KO_ROM_PTR(&ko_stream___exit___obj)},
};
// Finalizing and explicit closing share one function here, so a stream's close operation may be
// reached more than once.
KO_DEFINE_CONST_DICT(ko_vfs_file_locals_dict, vfs_file_locals_table);
