// The VfsFat type: a FAT volume over a block device, with the volume protocol the virtual
// file system, os and storage call (see extmod/vfs_fat.h).
#include "extmod/vfs_fat.h"

#include <cstring>

#include "py/exception.h"
#include "py/gc.h"
#include "py/objstr.h"
#include "py/nlr.h"
#include "py/objtuple.h"
#include "py/objtype.h"
#include "py/runtime.h"
#include "shared/timeutils/timeutils.h"

// The longest current-directory path getcwd reports.
#define VFS_FAT_CWD_MAX (96)

// Called after library calls to turn their result into an exception. The pending device exception
// comes first, even when res is FR_OK, because the library saw at most a disk error in its place.
void ko_vfs_fat_check(fs_user_mount_t *vfs, FRESULT res, ko_obj_t path) {
    if (vfs->pending_exc != KO_OBJ_NULL) {
        ko_obj_t exc = vfs->pending_exc;
        // Cleared before raising, since nlr_raise does not return and a leftover exception would
        // surface again in a later, unrelated call.
        vfs->pending_exc = KO_OBJ_NULL;
        nlr_raise(exc);
    }
    if (res == FR_OK) {
        return;
    }
    // The result is the table index: FR_NO_FILE is 4 and gives KO_ENOENT. Results past the end of
    // the table become KO_EIO.
    int err = res < KO_ARRAY_SIZE(fresult_to_errno_table) ? fresult_to_errno_table[res] : KO_EIO;
    if (path != KO_OBJ_NULL) {
        ko_raise_OSError_errno_str(err, path);
    }
    ko_raise_OSError(err);
}

static fs_user_mount_t *vfs_of(ko_obj_t self_in) {
    return (fs_user_mount_t *)KO_OBJ_TO_PTR(self_in);
}

static const char *path_of(ko_obj_t path) {
    return ko_obj_str_get_str(path);
}

void ko_vfs_fat_require_writable(fs_user_mount_t *vfs) {
    if (!ko_vfs_blockdev_python_may_write(vfs->blockdev.flags)) {
        ko_raise_OSError(KO_EROFS);
    }
}

// Mounts the library volume over the adapter already set up.
static void mount_volume(fs_user_mount_t *vfs) {
    // The disk layer casts drv back to this record, so it must be set before f_mount, which may
    // already read sectors, and the record must stay at its address while the volume is in use.
    vfs->fatfs.drv = vfs;
    vfs->fatfs.part = 0;
    FRESULT res = f_mount(&vfs->fatfs);
    // A blank device is not an error at this point: the flag records it, so that the volume object
    // can still be created and then formatted by ko_vfs_fat_format.
    if (res == FR_NO_FILESYSTEM) {
        vfs->blockdev.flags |= BDEV_NO_FILESYSTEM;
        res = FR_OK;
    }
    // An exception from the device is still raised here, even if the result was changed to FR_OK
    // above.
    ko_vfs_fat_check(vfs, res, KO_OBJ_NULL);
}

void ko_vfs_fat_init(fs_user_mount_t *vfs, ko_obj_t device) {
    vfs->base.type = &ko_type_vfs_fat;
    // Assigned rather than added, because ko_vfs_blockdev_init only sets further bits. Flags and
    // block size must both be in place before mount_volume starts using the adapter.
    vfs->blockdev.flags = BDEV_FREE_OBJ;
    vfs->blockdev.block_size = FAT_SECTOR_SIZE;
    ko_vfs_blockdev_init(&vfs->blockdev, device);
    mount_volume(vfs);
}

// Differs from ko_vfs_fat_init only in how the adapter is filled; the same order of steps applies.
void ko_vfs_fat_init_native(fs_user_mount_t *vfs, ko_obj_t obj, ko_vfs_native_rw_t read, ko_vfs_native_rw_t write,
                            ko_vfs_native_ioctl_t ioctl) {
    vfs->base.type = &ko_type_vfs_fat;
    vfs->blockdev.flags = BDEV_FREE_OBJ;
    vfs->blockdev.block_size = FAT_SECTOR_SIZE;
    ko_vfs_blockdev_init_native(&vfs->blockdev, obj, read, write, ioctl);
    mount_volume(vfs);
}

void ko_vfs_fat_format(fs_user_mount_t *vfs) {
    uint8_t work[FAT_SECTOR_SIZE];
    FRESULT res = f_mkfs(&vfs->fatfs, FM_FAT | FM_SFD, 0, work, sizeof(work));
    // An aborted first attempt means the volume could not be laid out with the first set of
    // options, so FAT32 is tried. Other errors go straight to the check, without a second attempt.
    if (res == FR_MKFS_ABORTED) {
        res = f_mkfs(&vfs->fatfs, FM_FAT32, 0, work, sizeof(work));
    }
    ko_vfs_fat_check(vfs, res, KO_OBJ_NULL);
    // Mounted again so that the FATFS record describes the new file system and not what was there
    // before.
    res = f_mount(&vfs->fatfs);
    ko_vfs_fat_check(vfs, res, KO_OBJ_NULL);
    // Cleared only after both steps succeeded; if either raises, a volume marked as having no file
    // system stays marked.
    vfs->blockdev.flags &= (uint16_t)~BDEV_NO_FILESYSTEM;
}

static ko_obj_t vfs_fat_make_new(const ko_obj_type_t *type, size_t n_args, size_t n_kw, const ko_obj_t *args) {
    ko_arg_check_num(n_args, n_kw, 1, 1, false);
    fs_user_mount_t *vfs = ko_obj_malloc(fs_user_mount_t, type);
    ko_vfs_fat_init(vfs, args[0]);
    return KO_OBJ_FROM_PTR(vfs);
}

// Works on a temporary volume record that is dropped afterwards. ko_vfs_fat_init accepts a device
// without a file system, which is what lets a blank one be formatted here.
static ko_obj_t vfs_fat_mkfs(ko_obj_t device) {
    fs_user_mount_t *vfs = ko_obj_malloc(fs_user_mount_t, &ko_type_vfs_fat);
    ko_vfs_fat_init(vfs, device);
    ko_vfs_fat_format(vfs);
    return ko_const_none;
}
KO_DEFINE_CONST_FUN_OBJ_1(vfs_fat_mkfs_fun_obj, vfs_fat_mkfs);
KO_DEFINE_CONST_STATICMETHOD_OBJ(vfs_fat_mkfs_obj, &vfs_fat_mkfs_fun_obj);

static ko_obj_t vfs_fat_open(size_t n_args, const ko_obj_t *args) {
    // The argument count includes self, so a third argument is the mode; without it the file is
    // opened with "r".
    return ko_vfs_fat_file_open(vfs_of(args[0]), args[1], n_args > 2 ? args[2] : KO_OBJ_NEW_QSTR(KO_QSTR_r));
}
KO_DEFINE_CONST_FUN_OBJ_VAR_BETWEEN(vfs_fat_open_obj, 2, 3, vfs_fat_open);

// ---------------------------------------------------------------------------
// Listing.

struct vfs_fat_ilistdir_t {
    // The shared iterator type knows nothing of this struct and reaches iternext and finaliser by
    // their position, so these fields must stay directly after base, in this order.
    ko_obj_base_t base;
    ko_obj_t (*iternext)(ko_obj_t self_in);
    ko_obj_t (*finaliser)(ko_obj_t self_in);
    fs_user_mount_t *vfs;
    bool is_str;
    bool open;
    DIR dir;
};

// Serves both as the finaliser and as the end-of-listing step. Clearing open first means
// f_closedir runs once, however often this is called.
static ko_obj_t ilistdir_close(ko_obj_t self_in) {
    vfs_fat_ilistdir_t *self = (vfs_fat_ilistdir_t *)KO_OBJ_TO_PTR(self_in);
    if (self->open) {
        self->open = false;
        f_closedir(&self->dir);
    }
    return ko_const_none;
}

static ko_obj_t ilistdir_next(ko_obj_t self_in) {
    vfs_fat_ilistdir_t *self = (vfs_fat_ilistdir_t *)KO_OBJ_TO_PTR(self_in);
    // An exhausted or failed iterator stays finished: further calls report the end without
    // touching the library.
    if (!self->open) {
        return KO_OBJ_NULL;
    }
    FILINFO fno;
    FRESULT res = f_readdir(&self->dir, &fno);
    // An empty name marks the end of the directory. fno is looked at only when the read succeeded.
    if (res != FR_OK || fno.fname[0] == 0) {
        // Closing comes before the check because the check may raise, and the directory would
        // otherwise stay open until collection.
        ilistdir_close(self_in);
        ko_vfs_fat_check(self->vfs, res, KO_OBJ_NULL);
        return KO_OBJ_NULL;
    }
    size_t n = strlen(fno.fname);
    // Each entry is (name, type, inode, size). FAT has no inode numbers, so that item is 0; a
    // 100-byte file a.txt gives ('a.txt', KO_S_IFREG, 0, 100).
    ko_obj_t items[4] = {
        self->is_str ? ko_obj_new_str(fno.fname, n) : ko_obj_new_bytes((const uint8_t *)fno.fname, n),
        KO_OBJ_NEW_SMALL_INT((fno.fattrib & AM_DIR) ? KO_S_IFDIR : KO_S_IFREG),
        KO_OBJ_NEW_SMALL_INT(0),
        ko_obj_new_int_from_uint(fno.fsize),
    };
    return ko_obj_new_tuple(4, items);
}

static ko_obj_t vfs_fat_ilistdir(size_t n_args, const ko_obj_t *args) {
    fs_user_mount_t *vfs = vfs_of(args[0]);
    bool is_str = true;
    const char *path = "";
    if (n_args == 2) {
        // A bytes path yields bytes names, and any other path yields str names. With no argument
        // the empty path is listed, with str names.
        is_str = !ko_obj_is_type(args[1], &ko_type_bytes);
        path = path_of(args[1]);
    }
    vfs_fat_ilistdir_t *iter = ko_obj_malloc_with_finaliser(vfs_fat_ilistdir_t, &ko_type_polymorph_iter_with_finaliser);
    iter->iternext = ilistdir_next;
    iter->finaliser = ilistdir_close;
    // Keeps the volume reachable for as long as the iterator is, and gives ilistdir_next the
    // record it needs for raising errors.
    iter->vfs = vfs;
    iter->is_str = is_str;
    FRESULT res = f_opendir(&vfs->fatfs, &iter->dir, path);
    ko_vfs_fat_check(vfs, res, n_args == 2 ? args[1] : KO_OBJ_NULL);
    // Set only after f_opendir succeeded, since ilistdir_close takes it to mean that dir is a
    // valid open directory.
    iter->open = true;
    return KO_OBJ_FROM_PTR(iter);
}
KO_DEFINE_CONST_FUN_OBJ_VAR_BETWEEN(vfs_fat_ilistdir_obj, 1, 2, vfs_fat_ilistdir);

// ---------------------------------------------------------------------------
// Changes.

// The entry's attributes, or OSError for a missing one.
static uint8_t entry_attr(fs_user_mount_t *vfs, ko_obj_t path) {
    FILINFO fno;
    FRESULT res = f_stat(&vfs->fatfs, path_of(path), &fno);
    ko_vfs_fat_check(vfs, res, path);
    return fno.fattrib;
}

// f_unlink, collecting once if an unreachable open file holds the entry.
static FRESULT unlink_collecting(fs_user_mount_t *vfs, const char *path) {
    FRESULT res = f_unlink(&vfs->fatfs, path);
    // A pending device exception rules out the second attempt, because it has to be raised rather
    // than hidden behind a retry. One collection is enough: an entry still locked after it belongs
    // to a file in use.
    if (res == FR_LOCKED && vfs->pending_exc == KO_OBJ_NULL) {
        gc_collect();
        res = f_unlink(&vfs->fatfs, path);
    }
    return res;
}

// Shared by rmdir and remove, which differ only in the kind of entry they accept. The library's
// f_unlink is used for both, so the kind is checked here first.
static ko_obj_t vfs_fat_remove_common(ko_obj_t self_in, ko_obj_t path, bool want_dir) {
    fs_user_mount_t *vfs = vfs_of(self_in);
    ko_vfs_fat_require_writable(vfs);
    bool is_dir = (entry_attr(vfs, path) & AM_DIR) != 0;
    if (is_dir != want_dir) {
        // rmdir on a file gives KO_VFS_ENOTDIR, remove on a directory gives KO_EISDIR. A missing
        // entry has already raised KO_ENOENT in entry_attr.
        ko_raise_OSError(want_dir ? KO_VFS_ENOTDIR : KO_EISDIR);
    }
    ko_vfs_fat_check(vfs, unlink_collecting(vfs, path_of(path)), KO_OBJ_NULL);
    return ko_const_none;
}

static ko_obj_t vfs_fat_mkdir(ko_obj_t self_in, ko_obj_t path) {
    fs_user_mount_t *vfs = vfs_of(self_in);
    ko_vfs_fat_require_writable(vfs);
    ko_vfs_fat_check(vfs, f_mkdir(&vfs->fatfs, path_of(path)), KO_OBJ_NULL);
    return ko_const_none;
}
KO_DEFINE_CONST_FUN_OBJ_2(vfs_fat_mkdir_obj, vfs_fat_mkdir);

static ko_obj_t vfs_fat_rmdir(ko_obj_t self_in, ko_obj_t path) {
    return vfs_fat_remove_common(self_in, path, true);
}
KO_DEFINE_CONST_FUN_OBJ_2(vfs_fat_rmdir_obj, vfs_fat_rmdir);

static ko_obj_t vfs_fat_remove(ko_obj_t self_in, ko_obj_t path) {
    return vfs_fat_remove_common(self_in, path, false);
}
KO_DEFINE_CONST_FUN_OBJ_2(vfs_fat_remove_obj, vfs_fat_remove);

static ko_obj_t vfs_fat_rename(ko_obj_t self_in, ko_obj_t old_in, ko_obj_t new_in) {
    fs_user_mount_t *vfs = vfs_of(self_in);
    ko_vfs_fat_require_writable(vfs);
    const char *old_path = path_of(old_in);
    const char *new_path = path_of(new_in);
    FRESULT res = f_rename(&vfs->fatfs, old_path, new_path);
    // As in unlink_collecting, an unreachable open file may hold the entry, so one collection and
    // one more attempt follow.
    if (res == FR_LOCKED && vfs->pending_exc == KO_OBJ_NULL) {
        gc_collect();
        res = f_rename(&vfs->fatfs, old_path, new_path);
    }
    // f_rename does not overwrite, so an existing target is removed and the rename repeated.
    if (res == FR_EXIST && vfs->pending_exc == KO_OBJ_NULL) {
        // Renaming onto a file replaces it; onto a directory is refused.
        if (entry_attr(vfs, new_in) & AM_DIR) {
            ko_raise_OSError(KO_EISDIR);
        }
        // If the target cannot be removed, for instance because it is open, that result is kept
        // and the rename is not repeated.
        res = unlink_collecting(vfs, new_path);
        if (res == FR_OK) {
            res = f_rename(&vfs->fatfs, old_path, new_path);
        }
    }
    ko_vfs_fat_check(vfs, res, KO_OBJ_NULL);
    return ko_const_none;
}
KO_DEFINE_CONST_FUN_OBJ_3(vfs_fat_rename_obj, vfs_fat_rename);

static ko_obj_t vfs_fat_chdir(ko_obj_t self_in, ko_obj_t path) {
    fs_user_mount_t *vfs = vfs_of(self_in);
    // The current directory is kept by the library inside fatfs, so each volume has its own, and
    // vfs_fat_getcwd reads it back from there.
    ko_vfs_fat_check(vfs, f_chdir(&vfs->fatfs, path_of(path)), path);
    return ko_const_none;
}
KO_DEFINE_CONST_FUN_OBJ_2(vfs_fat_chdir_obj, vfs_fat_chdir);

static ko_obj_t vfs_fat_getcwd(ko_obj_t self_in) {
    fs_user_mount_t *vfs = vfs_of(self_in);
    char buf[VFS_FAT_CWD_MAX];
    // buf is read only after the check has passed; a path that the library cannot fit into it
    // becomes an exception.
    ko_vfs_fat_check(vfs, f_getcwd(&vfs->fatfs, buf, sizeof(buf)), KO_OBJ_NULL);
    return ko_obj_new_str_from_cstr(buf);
}
KO_DEFINE_CONST_FUN_OBJ_1(vfs_fat_getcwd_obj, vfs_fat_getcwd);

// ---------------------------------------------------------------------------
// Status.

static uint32_t fat_to_seconds(uint16_t date, uint16_t time) {
    // Date bits are year since 1980 (7), month (4) and day (5); time bits are hour (5), minute (6)
    // and seconds halved (5). So 0x4921 is 36, 9, 1, or 2016-09-01, and 0x8571 is 16:43:34.
    uint32_t month = (date >> 5) & 15, day = date & 31;
    // Disk data may hold fields out of range, and a zero date has month 0 and day 0. Month and day
    // are raised to at least 1 and the month capped at 12; time fields wrap, so an hour of 25
    // becomes 1.
    return timeutils_seconds_since_1970(1980 + (date >> 9), month < 1 ? 1 : month > 12 ? 12 : month,
                                        day < 1 ? 1 : day, (time >> 11) % 24, ((time >> 5) & 63) % 60,
                                        ((time & 31) * 2) % 60);
}

static ko_obj_t vfs_fat_stat(ko_obj_t self_in, ko_obj_t path_in) {
    fs_user_mount_t *vfs = vfs_of(self_in);
    const char *path = path_of(path_in);
    FILINFO fno;
    // The root has no directory entry of its own to look up, so both its spellings, the empty path
    // and "/", get a made-up directory record.
    if (path[0] == 0 || (path[0] == '/' && path[1] == 0)) {
        fno.fsize = 0;
        fno.fdate = 0x2821;  // 2000-01-01
        fno.ftime = 0;
        fno.fattrib = AM_DIR;
    } else {
        FRESULT res = f_stat(&vfs->fatfs, path, &fno);
        // When nothing can be allocated, a failed lookup answers None instead of building an
        // exception.
        if (res != FR_OK && !gc_alloc_possible()) {
            return ko_const_none;
        }
        ko_vfs_fat_check(vfs, res, path_in);
    }
    // FAT's single modification time fills all three time items (access, modification, change).
    ko_obj_t t = ko_obj_new_int_from_uint(fat_to_seconds(fno.fdate, fno.ftime));
    ko_obj_t items[10] = {
        KO_OBJ_NEW_SMALL_INT((fno.fattrib & AM_DIR) ? KO_S_IFDIR : KO_S_IFREG),
        KO_OBJ_NEW_SMALL_INT(0), KO_OBJ_NEW_SMALL_INT(0), KO_OBJ_NEW_SMALL_INT(0), KO_OBJ_NEW_SMALL_INT(0),
        KO_OBJ_NEW_SMALL_INT(0), ko_obj_new_int_from_uint(fno.fsize), t, t, t,
    };
    return ko_obj_new_tuple(10, items);
}
KO_DEFINE_CONST_FUN_OBJ_2(vfs_fat_stat_obj, vfs_fat_stat);

static ko_obj_t vfs_fat_statvfs(ko_obj_t self_in, ko_obj_t path) {
    fs_user_mount_t *vfs = vfs_of(self_in);
    uint32_t nfree;
    ko_vfs_fat_check(vfs, f_getfree(&vfs->fatfs, &nfree), KO_OBJ_NULL);
    // Sizes are counted in clusters: with 8 sectors of 512 bytes each, a block is 4096 bytes.
    ko_obj_t bsize = ko_obj_new_int_from_uint((uint32_t)vfs->fatfs.csize * FAT_SECTOR_SIZE);
    // Items follow os.statvfs: block size, fragment size, total, free and available blocks, three
    // inode counts, flags and longest name. The first two FAT entries are reserved and stand for
    // no cluster, so 1002 entries mean 1000 blocks.
    ko_obj_t items[10] = {
        bsize, bsize, ko_obj_new_int_from_uint(vfs->fatfs.n_fatent - 2), ko_obj_new_int_from_uint(nfree),
        ko_obj_new_int_from_uint(nfree), KO_OBJ_NEW_SMALL_INT(0), KO_OBJ_NEW_SMALL_INT(0), KO_OBJ_NEW_SMALL_INT(0),
        KO_OBJ_NEW_SMALL_INT(0), KO_OBJ_NEW_SMALL_INT(255),
    };
    return ko_obj_new_tuple(10, items);
}
KO_DEFINE_CONST_FUN_OBJ_2(vfs_fat_statvfs_obj, vfs_fat_statvfs);

static ko_obj_t vfs_fat_mount(ko_obj_t self_in, ko_obj_t readonly, ko_obj_t mkfs) {
    fs_user_mount_t *vfs = vfs_of(self_in);
    // Mounting read-only for Python is expressed by marking the volume as writable over USB. This
    // is set before any formatting, so ko_vfs_fat_format already runs under the new setting.
    if (ko_obj_is_true(readonly)) {
        vfs->blockdev.flags |= BDEV_USB_WRITABLE;
    } else {
        vfs->blockdev.flags &= (uint16_t)~BDEV_USB_WRITABLE;
    }
    if (vfs->blockdev.flags & BDEV_NO_FILESYSTEM) {
        // A device without a file system was accepted when the object was made; here it raises
        // KO_ENODEV unless the caller asked for formatting.
        if (!ko_obj_is_true(mkfs)) {
            ko_raise_OSError(KO_ENODEV);
        }
        ko_vfs_fat_format(vfs);
    }
    vfs->blockdev.flags &= (uint16_t)~BDEV_NO_FILESYSTEM;
    return ko_const_none;
}
KO_DEFINE_CONST_FUN_OBJ_3(vfs_fat_mount_obj, vfs_fat_mount);

static ko_obj_t vfs_fat_umount(ko_obj_t self_in) {
    (void)self_in;
    // Nothing is changed on unmounting: the record and the library's mount stay as they are.
    return ko_const_none;
}
KO_DEFINE_CONST_FUN_OBJ_1(vfs_fat_umount_obj, vfs_fat_umount);

// utime(path, (atime, mtime)): FAT keeps one modification time, set from mtime.
static ko_obj_t vfs_fat_utime(ko_obj_t self_in, ko_obj_t path, ko_obj_t times) {
    fs_user_mount_t *vfs = vfs_of(self_in);
    ko_obj_t *items = nullptr;
    size_t n = 0;
    // Anything but a tuple leaves n at 0 and so fails the same test as a tuple of the wrong
    // length.
    if (ko_obj_is_type(times, &ko_type_tuple)) {
        ko_obj_tuple_get(times, &n, &items);
    }
    ko_int_t atime, mtime;
    // atime must be an integer too, although its value is not used. Arguments are checked before
    // writability, so bad ones raise TypeError even on a read-only volume.
    if (n != 2 || !ko_obj_get_int_maybe(items[0], &atime) || !ko_obj_get_int_maybe(items[1], &mtime)) {
        ko_raise_type_arg(&ko_type_TypeError, times);
    }
    (void)atime;
    ko_vfs_fat_require_writable(vfs);
    timeutils_struct_time_t tm;
    uint32_t secs = (uint32_t)mtime;
    // Earlier times, negative ones included, are raised to 1980-01-01, because the year field
    // cannot go below 0.
    if (mtime < 315532800) {  // FAT dates start in 1980
        secs = 315532800;
    }
    timeutils_seconds_since_1970_to_struct_time(secs, &tm);
    FILINFO fno;
    // The reverse of fat_to_seconds: 1980-01-01 gives (0 << 9) | (1 << 5) | 1 = 33, and a time of
    // 16:43:35 is stored as 16:43:34 since seconds are halved.
    fno.fdate = (uint16_t)(((tm.tm_year - 1980) << 9) | (tm.tm_mon << 5) | tm.tm_mday);
    fno.ftime = (uint16_t)((tm.tm_hour << 11) | (tm.tm_min << 5) | (tm.tm_sec / 2));
    ko_vfs_fat_check(vfs, f_utime(&vfs->fatfs, path_of(path), &fno), path);
    return ko_const_none;
}
KO_DEFINE_CONST_FUN_OBJ_3(vfs_fat_utime_obj, vfs_fat_utime);

static ko_obj_t vfs_fat_get_readonly(ko_obj_t self_in) {
    // Uses the same test as ko_vfs_fat_require_writable, so the property agrees with what
    // modifying operations will do.
    return ko_obj_new_bool(!ko_vfs_blockdev_python_may_write(vfs_of(self_in)->blockdev.flags));
}
KO_DEFINE_CONST_FUN_OBJ_1(vfs_fat_get_readonly_obj, vfs_fat_get_readonly);

static ko_obj_t vfs_fat_get_label(ko_obj_t self_in) {
    fs_user_mount_t *vfs = vfs_of(self_in);
    // A FAT label has at most 11 characters, plus the terminating zero.
    char label[12];
    ko_vfs_fat_check(vfs, f_getlabel(&vfs->fatfs, label, nullptr), KO_OBJ_NULL);
    return ko_obj_new_str_from_cstr(label);
}
KO_DEFINE_CONST_FUN_OBJ_1(vfs_fat_get_label_obj, vfs_fat_get_label);

static ko_obj_t vfs_fat_set_label(ko_obj_t self_in, ko_obj_t label) {
    fs_user_mount_t *vfs = vfs_of(self_in);
    ko_vfs_fat_require_writable(vfs);
    FRESULT res = f_setlabel(&vfs->fatfs, ko_obj_str_get_str(label));
    // Python may be allowed to write and the device still refuse, in which case the error carries
    // a text instead of a number. A pending device exception skips this and is raised by the check
    // below.
    if (res == FR_WRITE_PROTECTED && vfs->pending_exc == KO_OBJ_NULL) {
        ko_raise_OSError_msg(KO_ERROR_TEXT("Read-only filesystem"));
    }
    ko_vfs_fat_check(vfs, res, KO_OBJ_NULL);
    return ko_const_none;
}
KO_DEFINE_CONST_FUN_OBJ_2(vfs_fat_set_label_obj, vfs_fat_set_label);

// The three slots are getter, setter and deleter; None marks one that is not offered, so readonly
// can only be read while label can also be assigned.
static const ko_obj_property_t vfs_fat_readonly_obj = {
    {&ko_type_property}, {(ko_obj_t)&vfs_fat_get_readonly_obj, ko_const_none, ko_const_none}};
static const ko_obj_property_t vfs_fat_label_obj = {
    {&ko_type_property}, {(ko_obj_t)&vfs_fat_get_label_obj, (ko_obj_t)&vfs_fat_set_label_obj, ko_const_none}};

// The import check of the virtual file system, without a Python call.
static ko_import_stat_t vfs_fat_import_stat(void *self, const char *path) {
    fs_user_mount_t *vfs = (fs_user_mount_t *)self;
    FILINFO fno;
    FRESULT res = f_stat(&vfs->fatfs, path, &fno);
    // Cleared on success as well, so that nothing raised during an import probe can surface in a
    // later call on this volume.
    vfs->pending_exc = KO_OBJ_NULL;  // an exception in the device means "not there" here
    if (res != FR_OK) {
        return KO_IMPORT_STAT_NO_EXIST;
    }
    return (fno.fattrib & AM_DIR) ? KO_IMPORT_STAT_DIR : KO_IMPORT_STAT_FILE;
}

// Gives the import system a direct C function for this type; self arrives there as the volume
// record itself.
static const ko_vfs_proto_t vfs_fat_proto = {KO_QSTR_vfs, vfs_fat_import_stat};

static const ko_rom_map_elem_t vfs_fat_locals_table[] = {
    {KO_ROM_QSTR(KO_QSTR_mkfs), KO_ROM_PTR(&vfs_fat_mkfs_obj)},
    {KO_ROM_QSTR(KO_QSTR_open), KO_ROM_PTR(&vfs_fat_open_obj)},
    {KO_ROM_QSTR(KO_QSTR_ilistdir), KO_ROM_PTR(&vfs_fat_ilistdir_obj)},
    {KO_ROM_QSTR(KO_QSTR_mkdir), KO_ROM_PTR(&vfs_fat_mkdir_obj)},
    {KO_ROM_QSTR(KO_QSTR_rmdir), KO_ROM_PTR(&vfs_fat_rmdir_obj)},
    {KO_ROM_QSTR(KO_QSTR_chdir), KO_ROM_PTR(&vfs_fat_chdir_obj)},
    {KO_ROM_QSTR(KO_QSTR_getcwd), KO_ROM_PTR(&vfs_fat_getcwd_obj)},
    {KO_ROM_QSTR(KO_QSTR_remove), KO_ROM_PTR(&vfs_fat_remove_obj)},
    {KO_ROM_QSTR(KO_QSTR_rename), KO_ROM_PTR(&vfs_fat_rename_obj)},
    {KO_ROM_QSTR(KO_QSTR_stat), KO_ROM_PTR(&vfs_fat_stat_obj)},
    {KO_ROM_QSTR(KO_QSTR_statvfs), KO_ROM_PTR(&vfs_fat_statvfs_obj)},
    {KO_ROM_QSTR(KO_QSTR_mount), KO_ROM_PTR(&vfs_fat_mount_obj)},
    {KO_ROM_QSTR(KO_QSTR_umount), KO_ROM_PTR(&vfs_fat_umount_obj)},
    {KO_ROM_QSTR(KO_QSTR_utime), KO_ROM_PTR(&vfs_fat_utime_obj)},
    {KO_ROM_QSTR(KO_QSTR_readonly), KO_ROM_PTR(&vfs_fat_readonly_obj)},
    {KO_ROM_QSTR(KO_QSTR_label), KO_ROM_PTR(&vfs_fat_label_obj)},
};
KO_DEFINE_CONST_DICT(vfs_fat_locals_dict, vfs_fat_locals_table);

KO_DEFINE_CONST_OBJ_TYPE(ko_type_vfs_fat, KO_QSTR_VfsFat, KO_TYPE_FLAG_SPECIAL_ACCESSORS,
                         make_new, vfs_fat_make_new,
                         protocol, &vfs_fat_proto,
                         locals_dict, (ko_obj_dict_t *)&vfs_fat_locals_dict);
