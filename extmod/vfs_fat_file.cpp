// File objects of FAT volumes: FileIO (binary modes) and TextIOWrapper (text modes), both
// streams over the library's FIL record. A closed file has fp.fs null; every operation but
// close then raises ValueError. In append mode every write goes to the end of the file.
#include <cstring>

#include "extmod/vfs_fat.h"
#include "py/argcheck.h"
#include "py/exception.h"
#include "py/gc.h"
#include "py/print.h"
#include "py/runtime.h"
#include "py/stream.h"

// State behind both file types. fp.fs doubles as the open/closed mark, vfs leads to the pending
// device exception, and cltbl keeps the fast-seek map referenced so that the collector does not
// free it while the file is open.
struct vfs_fat_file_t {
    ko_obj_base_t base;
    fs_user_mount_t *vfs;
    uint32_t *cltbl;  // fast-seek map, or null
    bool append;
    FIL fp;
};

static vfs_fat_file_t *file_get(ko_obj_t self_in) {
    vfs_fat_file_t *self = (vfs_fat_file_t *)KO_OBJ_TO_PTR(self_in);
    if (self->fp.fs == nullptr) {
        ko_raise_ValueError(KO_ERROR_TEXT("I/O operation on closed file"));
    }
    return self;
}

// The error number of a library result, raising a pending device exception instead.
static int file_errno(vfs_fat_file_t *self, FRESULT res) {
    // With an exception pending, the check raises it and does not return, so the table lookup
    // below is reached only for plain library errors.
    if (self->vfs->pending_exc != KO_OBJ_NULL) {
        ko_vfs_fat_check(self->vfs, res, KO_OBJ_NULL);
    }
    return res < KO_ARRAY_SIZE(fresult_to_errno_table) ? fresult_to_errno_table[res] : KO_EIO;
}

static ko_uint_t file_read(ko_obj_t self_in, void *buf, ko_uint_t size, int *errcode) {
    vfs_fat_file_t *self = file_get(self_in);
    uint32_t n;
    FRESULT res = f_read(&self->fp, buf, size, &n);
    if (res != FR_OK) {
        *errcode = file_errno(self, res);
        return KO_STREAM_ERROR;
    }
    // At the end of the file this is less than size, down to 0, which is not an error.
    return n;
}

static ko_uint_t file_write(ko_obj_t self_in, const void *buf, ko_uint_t size, int *errcode) {
    vfs_fat_file_t *self = file_get(self_in);
    // Done before each write, so an earlier seek or read does not change where appended data goes.
    if (self->append) {
        f_lseek(&self->fp, f_size(&self->fp));
    }
    uint32_t n;
    FRESULT res = f_write(&self->fp, buf, size, &n);
    if (res != FR_OK) {
        *errcode = file_errno(self, res);
        return KO_STREAM_ERROR;
    }
    // The library reports a full volume as success with a short count: if only 600 of 1000 bytes
    // fit, n is 600 and the caller gets KO_ENOSPC, although those 600 bytes were written.
    if (n != size) {
        *errcode = KO_ENOSPC;
        return KO_STREAM_ERROR;
    }
    return n;
}

static ko_uint_t file_ioctl(ko_obj_t self_in, ko_uint_t request, uintptr_t arg, int *errcode) {
    // Does not go through file_get yet, because closing must also be accepted on a closed file.
    vfs_fat_file_t *self = (vfs_fat_file_t *)KO_OBJ_TO_PTR(self_in);
    if (request == KO_STREAM_CLOSE) {
        // Closing twice is harmless.
        if (self->fp.fs != nullptr) {
            FRESULT res = f_close(&self->fp);
            // Marked closed even if f_close failed, so that a later close or the finaliser does
            // not try again. The error is still reported below.
            self->fp.fs = nullptr;
            self->cltbl = nullptr;
            if (res != FR_OK) {
                *errcode = file_errno(self, res);
                return KO_STREAM_ERROR;
            }
        }
        return 0;
    }
    file_get(self_in);
    FRESULT res;
    switch (request) {
        case KO_STREAM_SEEK: {
            ko_stream_seek_t *s = (ko_stream_seek_t *)arg;
            // 64-bit arithmetic keeps the sum from wrapping before it is checked. In a 100-byte
            // file, whence 2 with offset -10 gives 90, while offset -101 gives -1 and KO_EINVAL.
            int64_t base = s->whence == 0 ? 0 : s->whence == 1 ? f_tell(&self->fp) : f_size(&self->fp);
            if (s->whence < 0 || s->whence > 2) {
                *errcode = KO_EINVAL;
                return KO_STREAM_ERROR;
            }
            int64_t pos = base + s->offset;
            if (pos < 0 || pos > 0xFFFFFFFFLL) {
                *errcode = KO_EINVAL;
                return KO_STREAM_ERROR;
            }
            f_lseek(&self->fp, (uint32_t)pos);
            // The new position goes back to the caller through the same structure.
            s->offset = (ko_off_t)pos;
            return 0;
        }
        case KO_STREAM_FLUSH:
            res = f_sync(&self->fp);
            if (res != FR_OK) {
                *errcode = file_errno(self, res);
                return KO_STREAM_ERROR;
            }
            return 0;
        case KO_STREAM_GET_BUFFER_SIZE:
            // One sector is the suggested transfer size, matching the unit in which the disk layer
            // works.
            return FAT_SECTOR_SIZE;
        default:
            *errcode = KO_EINVAL;
            return KO_STREAM_ERROR;
    }
}

static void file_print(const ko_print_t *print, ko_obj_t self_in, ko_print_kind_t kind) {
    (void)kind;
    ko_printf(print, "<io.%q %p>", (qstr)ko_obj_get_type(self_in)->name, KO_OBJ_TO_PTR(self_in));
}

// Translates the parsed mode into library flags, opens the file and, for plain reading, tries to
// add a fast-seek map. Truncate, exclusive and append are tested in that order, and with none of
// them no creation flag is added.
ko_obj_t ko_vfs_fat_file_open(fs_user_mount_t *vfs, ko_obj_t path, ko_obj_t mode_in) {
    unsigned m = ko_vfs_parse_mode(mode_in);
    bool binary = (m & KO_VFS_MODE_BINARY) != 0;
    bool append = (m & KO_VFS_MODE_APPEND) != 0;
    uint8_t mode = (uint8_t)(((m & KO_VFS_MODE_READ) ? FA_READ : 0) | ((m & KO_VFS_MODE_WRITE) ? FA_WRITE : 0));
    if (m & KO_VFS_MODE_TRUNCATE) {
        mode |= FA_CREATE_ALWAYS;
    } else if (m & KO_VFS_MODE_EXCLUSIVE) {
        mode |= FA_CREATE_NEW;
    } else if (append) {
        mode |= FA_OPEN_APPEND;
    }
    // Checked before the library is called, so a refused open cannot create or truncate anything.
    if (mode & FA_WRITE) {
        ko_vfs_fat_require_writable(vfs);
    }
    const char *fname = ko_obj_str_get_str(path);
    vfs_fat_file_t *o = ko_obj_malloc_with_finaliser(vfs_fat_file_t, binary ? &ko_type_vfs_fat_fileio
                                                                              : &ko_type_vfs_fat_textio);
    o->vfs = vfs;
    o->append = append;
    FRESULT res = f_open(&vfs->fatfs, &o->fp, fname, mode);
    // Both results can come from files that are merely uncollected, so one collection and one more
    // attempt follow, unless a device exception is waiting to be raised.
    if ((res == FR_LOCKED || res == FR_TOO_MANY_OPEN_FILES) && vfs->pending_exc == KO_OBJ_NULL) {
        // Files that are no longer referenced still hold their entries until collected.
        gc_collect();
        res = f_open(&vfs->fatfs, &o->fp, fname, mode);
    }
    if (res != FR_OK) {
        o->fp.fs = nullptr;
        // Changing the type takes away the stream methods, so the finaliser does not try to close
        // a file that never opened. This has to come before the check, which raises.
        o->base.type = &ko_type_object;  // nothing to close when it is collected
        ko_vfs_fat_check(vfs, res, path);
    }
    if (mode == FA_READ) {
        // A fast-seek map for plain reading, when memory allows.
        uint32_t len = 0;
        // The first call, without a table, only measures: it fails with FR_NOT_ENOUGH_CORE and
        // leaves the needed number of entries in len. With len 6, the table takes 24 bytes.
        if (f_linkmap(&o->fp, nullptr, &len) == FR_NOT_ENOUGH_CORE && len > 2) {
            uint32_t *tbl = (uint32_t *)m_malloc_maybe(len * sizeof(uint32_t));
            // The map is optional; without memory, or if building it fails, the file is still
            // returned and simply seeks without it.
            if (tbl != nullptr && f_linkmap(&o->fp, tbl, &len) == FR_OK) {
                o->cltbl = tbl;
            }
        }
        // A device exception raised while building the map must not make a successful open fail,
        // nor appear in the next operation on the volume.
        vfs->pending_exc = KO_OBJ_NULL;
    }
    return KO_OBJ_FROM_PTR(o);
}


// Both types share the same read, write and ioctl functions; the tables differ only in the fifth
// field, which is true for the text type.
static const ko_stream_p_t fileio_stream_p = {0, file_read, file_write, file_ioctl, false, false, false, false};
static const ko_stream_p_t textio_stream_p = {0, file_read, file_write, file_ioctl, true, false, false, false};

KO_DEFINE_CONST_OBJ_TYPE(ko_type_vfs_fat_fileio, KO_QSTR_FileIO, KO_TYPE_FLAG_ITER_IS_STREAM,
                         print, file_print,
                         protocol, &fileio_stream_p,
                         locals_dict, (ko_obj_dict_t *)&ko_vfs_file_locals_dict);

KO_DEFINE_CONST_OBJ_TYPE(ko_type_vfs_fat_textio, KO_QSTR_TextIOWrapper, KO_TYPE_FLAG_ITER_IS_STREAM,
                         print, file_print,
                         protocol, &textio_stream_p,
                         locals_dict, (ko_obj_dict_t *)&ko_vfs_file_locals_dict);
