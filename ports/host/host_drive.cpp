// FAT image files as native block devices of korrin (`korrin --drive IMAGE`).
#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "extmod/vfs_fat.h"
#include "ports/host/vfs_host.h"
#include "py/runtime.h"

// The block device object behind a mounted image: the FAT layer hands it back as self_in to the
// callbacks below.
struct host_drive_t {
    ko_obj_base_t base;
    int fd;
    uint32_t blocks;
};

KO_DEFINE_CONST_OBJ_TYPE(host_type_drive, KO_QSTR_BlockDevice, KO_TYPE_FLAG_NONE);

static int drive_rw(ko_obj_t self_in, uint8_t *buf, uint32_t block, uint32_t count, bool write) {
    host_drive_t *d = (host_drive_t *)KO_OBJ_TO_PTR(self_in);
    // The sum is taken in 64 bits: block 0xFFFFFFFF with count 2 would wrap to 1 in 32 bits and
    // pass the test.
    if ((uint64_t)block + count > d->blocks) {
        return -KO_EIO;
    }
    size_t len = (size_t)count * FAT_SECTOR_SIZE;
    // Widened before multiplying, since block 8388608 times 512 is already 2^32.
    off_t ofs = (off_t)block * FAT_SECTOR_SIZE;
    size_t done = 0;
    while (done < len) {
        // A call may move fewer bytes than asked, so each round resumes at `done`: if 600 of 1024
        // bytes are moved, the next asks for 424 at ofs + 600.
        ssize_t n = write ? pwrite(d->fd, buf + done, len - done, ofs + (off_t)done)
                          : pread(d->fd, buf + done, len - done, ofs + (off_t)done);
        if (n < 0 && errno == EINTR) {
            continue;
        }
        // Zero from pread means the file now ends before this block; treating it as an error also
        // keeps the loop from repeating forever.
        if (n <= 0) {
            return -KO_EIO;
        }
        done += (size_t)n;
    }
    return 0;
}

static int drive_read(ko_obj_t self_in, uint8_t *buf, uint32_t block, uint32_t count) {
    return drive_rw(self_in, buf, block, count, false);
}

static int drive_write(ko_obj_t self_in, uint8_t *buf, uint32_t block, uint32_t count) {
    return drive_rw(self_in, buf, block, count, true);
}

static bool drive_ioctl(ko_obj_t self_in, uint32_t cmd, uint32_t arg, ko_int_t *out) {
    host_drive_t *d = (host_drive_t *)KO_OBJ_TO_PTR(self_in);
    *out = 0;
    switch (cmd) {
        case KO_BLOCKDEV_IOCTL_INIT:
            return true;
        case KO_BLOCKDEV_IOCTL_SYNC:
            // Every block is already in the image file (pwrite): other programs and a later
            // run see it. As with files written by python3, forcing it onto the disk is left
            // to unmounting; an fsync here would cost each file close a disk flush.
            return true;
        case KO_BLOCKDEV_IOCTL_DEINIT:
            fsync(d->fd);
            return true;
        case KO_BLOCKDEV_IOCTL_BLOCK_COUNT:
            *out = (ko_int_t)d->blocks;
            return true;
        case KO_BLOCKDEV_IOCTL_BLOCK_SIZE:
            *out = FAT_SECTOR_SIZE;
            return true;
        default:
            return false;
    }
}

const char *host_drive_mount(const char *path) {
    bool readonly = false;
    int fd = open(path, O_RDWR | O_CLOEXEC);
    // Only a refused write access falls back to read-only; a missing file, for example, goes
    // straight to the message below.
    if (fd < 0 && (errno == EACCES || errno == EROFS)) {
        fd = open(path, O_RDONLY | O_CLOEXEC);
        readonly = true;
    }
    if (fd < 0) {
        return "can't open the drive image";
    }
    struct stat st;
    // The block count has to fit the 32-bit `blocks` field, and at least one full block must
    // exist.
    if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || st.st_size < FAT_SECTOR_SIZE ||
        st.st_size / FAT_SECTOR_SIZE > 0xFFFFFFFFLL) {
        close(fd);
        return "the drive image is not a file of whole 512-byte blocks";
    }
    host_drive_t *d = ko_obj_malloc(host_drive_t, &host_type_drive);
    d->fd = fd;
    // The division rounds down, so a 1300-byte file gives 2 blocks and its last 276 bytes are out
    // of reach.
    d->blocks = (uint32_t)(st.st_size / FAT_SECTOR_SIZE);
    fs_user_mount_t *vfs = ko_obj_malloc(fs_user_mount_t, &ko_type_vfs_fat);
    // A read-only image gets no write callback, so drive_write is never called on a descriptor
    // opened with O_RDONLY.
    ko_vfs_fat_init_native(vfs, KO_OBJ_FROM_PTR(d), drive_read, readonly ? nullptr : drive_write, drive_ioctl);
    if (readonly) {
        vfs->blockdev.flags |= BDEV_USB_WRITABLE | BDEV_CONCURRENT_WRITE_PROTECTED;
    }
    // A missing file system shows up as a flag after initialisation, and is tested before mounting
    // so that such a volume never enters the mount table.
    if (vfs->blockdev.flags & BDEV_NO_FILESYSTEM) {
        return "no FAT file system on the drive image";
    }
    ko_vfs_mount(KO_OBJ_FROM_PTR(vfs), "/", 1);
    // Makes the head of the mount table the current volume, so relative paths have a volume to
    // start from.
    KO_STATE_VM(vfs_cur) = KO_STATE_VM(vfs_mount_table);
    return nullptr;
}
