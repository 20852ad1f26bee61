// The storage module: mounting further FAT volumes, switching which side (Python or the USB
// host) may write a volume, and reformatting the internal drive.
//
// Mounts made here live on the interpreter heap at the head of the mount table and end with
// the run; the write-permission bits live in the volume's adapter flags (BDEV_* in
// extmod/vfs.h) and stay with the volume record.
#pragma once

#include "py/obj.h"

// Mounts `vfs` (a VfsFat) at the absolute form of `path`: the directory must exist (unless
// it is "/"; RuntimeError "Mount point directory missing"), and must not lie in or on another
// mount than the one at "/" (OSError 1). A volume mounted with readonly=False can be written
// by Python; with readonly=True only by the USB host. Allocates.
void common_hal_storage_mount(ko_obj_t vfs, const char *path, bool readonly);
// Unmounts a volume given as itself or by its mount point (OSError 22 when nothing matches).
void common_hal_storage_umount_object(ko_obj_t vfs);
void common_hal_storage_umount_path(const char *path);
// The volume mounted exactly at `path` (OSError 22 when there is none).
ko_obj_t common_hal_storage_getmount(const char *path);
// Sets the write permission of the FAT volume mounted at `path` ("/" for the root volume;
// OSError 22 for anything that is not a FAT volume's mount point): readonly=False lets Python
// write and makes the volume read-only to the host, readonly=True the reverse;
// disable_concurrent_write_protection lets both write. Clears the host's claim on the volume.
void common_hal_storage_remount(const char *path, bool readonly, bool disable_concurrent_write_protection);

// The port: reformats the internal drive with its first-boot files and resets the board.
// Does not return; raises where the port has no internal drive.
[[noreturn]] void common_hal_storage_erase_filesystem(void);
