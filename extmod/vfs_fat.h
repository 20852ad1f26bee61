// FAT volumes (VfsFat) and their file objects (FileIO, TextIOWrapper): the fernfat library
// joined to block devices and to Python.
//
// A volume record embeds the library's FATFS, whose drv points back to the record, and the
// block-device adapter the disk layer (extmod/vfs_fat_diskio.cpp) calls. Library results
// become OSError through fresult_to_errno_table. Python may write to a volume only when its
// adapter flags allow it (ko_vfs_blockdev_python_may_write); every modifying operation and
// every open for writing checks that first (OSError 30), and the library is told through
// the disk status as well.
#pragma once

#include "extmod/vfs.h"
#include "lib/fernfat/fernfat.h"

struct fs_user_mount_t {
    ko_obj_base_t base;
    ko_vfs_blockdev_t blockdev;
    FATFS fatfs;
    int8_t lock_count;
    // An exception a Python block device raised inside a library call, raised again when the
    // call returns (the library itself only sees a disk error).
    ko_obj_t pending_exc;
};

extern const ko_obj_type_t ko_type_vfs_fat;
extern const ko_obj_type_t ko_type_vfs_fat_fileio;
extern const ko_obj_type_t ko_type_vfs_fat_textio;

// Library result -> error number (0 for FR_OK).
extern const uint8_t fresult_to_errno_table[20];

// Raises the pending block-device exception if there is one, else OSError for `res` (with
// `path` as its second argument when not null). Does nothing for FR_OK.
void ko_vfs_fat_check(fs_user_mount_t *vfs, FRESULT res, ko_obj_t path);
// Sets up `vfs` as a volume over `device` (adapter flags BDEV_FREE_OBJ, block size 512) and
// mounts it; a device without a file system sets BDEV_NO_FILESYSTEM. Raises for other errors.
void ko_vfs_fat_init(fs_user_mount_t *vfs, ko_obj_t device);
// The same over a native device (`obj` is the first argument of its functions).
void ko_vfs_fat_init_native(fs_user_mount_t *vfs, ko_obj_t obj, ko_vfs_native_rw_t read, ko_vfs_native_rw_t write,
                            ko_vfs_native_ioctl_t ioctl);
// Formats the volume (FAT12/16 without a partition table, else FAT32) and mounts it.
void ko_vfs_fat_format(fs_user_mount_t *vfs);
// OSError 30 unless Python may write to the volume.
void ko_vfs_fat_require_writable(fs_user_mount_t *vfs);
// open(path, mode) of a volume: a new FileIO or TextIOWrapper. Raises ValueError for a bad
// mode, OSError for library errors.
ko_obj_t ko_vfs_fat_file_open(fs_user_mount_t *vfs, ko_obj_t path, ko_obj_t mode);
