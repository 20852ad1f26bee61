// The disk layer under the FAT library: sector transfers and control commands go to the
// volume's block-device adapter, and the time-stamp and serial-number hooks.
//
// A Python block device may raise; the library must not be left half-way through an update,
// so each call into Python runs under a handler, the exception is kept in the volume
// record and the library sees a disk error. The VfsFat methods raise it again afterwards.
#include <cstring>

#include "extmod/vfs_fat.h"
#include "py/nlr.h"
#include "py/runtime.h"

const uint8_t fresult_to_errno_table[20] = {
    0,          // FR_OK
    KO_EIO,     // FR_DISK_ERR
    KO_EIO,     // FR_INT_ERR
    KO_VFS_EBUSY,  // FR_NOT_READY
    KO_ENOENT,  // FR_NO_FILE
    KO_ENOENT,  // FR_NO_PATH
    KO_EINVAL,  // FR_INVALID_NAME
    KO_EACCES,  // FR_DENIED
    KO_EEXIST,  // FR_EXIST
    KO_EINVAL,  // FR_INVALID_OBJECT
    KO_EROFS,   // FR_WRITE_PROTECTED
    KO_ENODEV,  // FR_INVALID_DRIVE
    KO_ENODEV,  // FR_NOT_ENABLED
    KO_ENODEV,  // FR_NO_FILESYSTEM
    KO_EIO,     // FR_MKFS_ABORTED
    KO_EIO,     // FR_TIMEOUT
    KO_EIO,     // FR_LOCKED
    KO_ENOMEM,  // FR_NOT_ENOUGH_CORE
    KO_VFS_EMFILE,  // FR_TOO_MANY_OPEN_FILES
    KO_EINVAL,  // FR_INVALID_PARAMETER
};

enum { OP_READ, OP_WRITE, OP_IOCTL };

struct disk_call_t {
    fs_user_mount_t *vfs;
    int op;
    uint32_t block, count, cmd, arg;
    uint8_t *buf;
    int result;
    ko_obj_t answer;
};

static void disk_call(disk_call_t *c) {
    if (c->op == OP_IOCTL) {
        c->answer = ko_vfs_blockdev_ioctl(&c->vfs->blockdev, c->cmd, c->arg);
    } else if (c->op == OP_READ) {
        c->result = ko_vfs_blockdev_read(&c->vfs->blockdev, c->block, c->count, c->buf);
    } else {
        c->result = ko_vfs_blockdev_write(&c->vfs->blockdev, c->block, c->count, c->buf);
    }
}

// Runs the call; false when it raised (the exception is kept for later).
static bool disk_call_protected(disk_call_t *c) {
    if (c->vfs->blockdev.flags & BDEV_NATIVE) {
        disk_call(c);
        return true;
    }
    nlr_buf_t nlr;
    if (nlr_push(&nlr) == 0) {
        disk_call(c);
        nlr_pop();
        return true;
    }
    if (c->vfs->pending_exc == KO_OBJ_NULL) {
        c->vfs->pending_exc = KO_OBJ_FROM_PTR(nlr.ret_val);
    }
    return false;
}

int disk_read(void *drv, uint8_t *buf, uint32_t sector, unsigned count) {
    if (drv == nullptr) {
        return FAT_DISK_PARERR;
    }
    disk_call_t c = {(fs_user_mount_t *)drv, OP_READ, sector, count, 0, 0, buf, 0, KO_OBJ_NULL};
    return disk_call_protected(&c) && c.result == 0 ? FAT_DISK_OK : FAT_DISK_ERROR;
}

int disk_write(void *drv, const uint8_t *buf, uint32_t sector, unsigned count) {
    if (drv == nullptr) {
        return FAT_DISK_PARERR;
    }
    disk_call_t c = {(fs_user_mount_t *)drv, OP_WRITE, sector, count, 0, 0, (uint8_t *)buf, 0, KO_OBJ_NULL};
    if (!disk_call_protected(&c)) {
        return FAT_DISK_ERROR;
    }
    return c.result == 0 ? FAT_DISK_OK : c.result == -KO_EROFS ? FAT_DISK_WRPRT : FAT_DISK_ERROR;
}

// The status the library sees: write-protected exactly when Python may not write.
static uint8_t disk_status(fs_user_mount_t *vfs) {
    return ko_vfs_blockdev_python_may_write(vfs->blockdev.flags) ? 0 : FAT_STA_PROTECT;
}

// A control command's answer as an integer; false if the device gave none (or raised).
static bool ioctl_int(fs_user_mount_t *vfs, uint32_t cmd, ko_int_t *out, bool *answered) {
    disk_call_t c = {vfs, OP_IOCTL, 0, 0, cmd, 0, nullptr, 0, KO_OBJ_NULL};
    *answered = false;
    if (!disk_call_protected(&c)) {
        return false;
    }
    if (c.answer == ko_const_none || c.answer == KO_OBJ_NULL) {
        return true;
    }
    *answered = ko_obj_get_int_maybe(c.answer, out);
    return true;
}

int disk_ioctl(void *drv, uint8_t cmd, void *buf) {
    fs_user_mount_t *vfs = (fs_user_mount_t *)drv;
    if (vfs == nullptr) {
        return FAT_DISK_PARERR;
    }
    ko_int_t v = 0;
    bool answered;
    switch (cmd) {
        case FAT_IOCTL_SYNC:
            return ioctl_int(vfs, KO_BLOCKDEV_IOCTL_SYNC, &v, &answered) ? FAT_DISK_OK : FAT_DISK_ERROR;
        case FAT_IOCTL_SECTOR_COUNT:
            if (!ioctl_int(vfs, KO_BLOCKDEV_IOCTL_BLOCK_COUNT, &v, &answered) || !answered || v < 0) {
                return FAT_DISK_ERROR;
            }
            *(uint32_t *)buf = (uint32_t)v;
            return FAT_DISK_OK;
        case FAT_IOCTL_SECTOR_SIZE:
            if (!ioctl_int(vfs, KO_BLOCKDEV_IOCTL_BLOCK_SIZE, &v, &answered)) {
                return FAT_DISK_ERROR;
            }
            if (!answered) {
                v = FAT_SECTOR_SIZE;
            }
            if (v <= 0 || v > 0xFFFF) {
                return FAT_DISK_ERROR;
            }
            vfs->blockdev.block_size = (size_t)v;
            *(uint16_t *)buf = (uint16_t)v;
            return FAT_DISK_OK;
        case FAT_IOCTL_BLOCK_SIZE:
            *(uint32_t *)buf = 1;
            return FAT_DISK_OK;
        case FAT_IOCTL_TRIM:
            return FAT_DISK_OK;
        case FAT_IOCTL_INIT:
            if (!ioctl_int(vfs, KO_BLOCKDEV_IOCTL_INIT, &v, &answered)) {
                return FAT_DISK_ERROR;
            }
            *(uint8_t *)buf = !answered || v == 0 ? disk_status(vfs) : FAT_STA_NOINIT;
            return FAT_DISK_OK;
        case FAT_IOCTL_STATUS:
            *(uint8_t *)buf = disk_status(vfs);
            return FAT_DISK_OK;
        default:
            return FAT_DISK_PARERR;
    }
}

// The board has no calendar clock: every time stamp is 2016-09-01 16:43:34. A port with a
// clock supplies its own.
__attribute__((weak)) uint32_t get_fattime(void) {
    return 0x49218571;
}

// A port with a random source or a unique device id supplies its own serial numbers; this
// one only varies with the time stamp and a counter.
__attribute__((weak)) uint32_t make_volid(void) {
    static uint32_t counter;
    return get_fattime() ^ (0x9E3779B9u * ++counter);
}
