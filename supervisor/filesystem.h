// The internal drive: the FAT volume on the flash device mounted at "/", its creation on
// first start, when cached writes reach the flash, and which side (Python or the USB host)
// may write.
//
// The volume record and its mount entry are static and outlive interpreter instances; the
// entry's length is 0 while the drive is absent. Write protection lives in the volume's
// adapter flags (BDEV_* in extmod/vfs.h): Python may write unless the host holds exclusive
// write access (USB writable and concurrent protection both set), or when protection is
// ignored; the host may write unless concurrent protection is on without USB writable.
#pragma once

#include <cstdint>

struct fs_user_mount_t;
struct ko_vfs_mount_t;

// Set by the first block write after a flush (which also takes a hold on the supervisor
// tick); cleared by the flush that releases the hold.
extern volatile bool filesystem_dirty;
// Milliseconds until the background flush (counted down by the tick from 1000).
extern volatile uint32_t filesystem_flush_interval_ms;
extern volatile bool filesystem_flush_requested;

// Mounts the internal drive at "/" (making it the whole mount table and the current mount).
// A partition without a file system is formatted when create_allowed or force_create, a
// sound one only when force_create: FAT16/12 labelled "FERNWICK" with the first-boot files
// ("/code.py" printing Hello World!, an empty "/settings.toml", "/lib", "/sd" with its
// placeholder, and the entries that keep desktop systems' metadata off the drive). False
// when the drive stays absent. Needs no interpreter instance.
bool filesystem_init(bool create_allowed, bool force_create);
// Restarts the flush countdown, writes the cache back and gives its RAM back.
void filesystem_flush(void);
// The 1 ms tick (interrupt context): counts the flush countdown.
void filesystem_tick(void);
// The background tick on the main thread: the flush the countdown asked for.
void filesystem_background(void);
// Marks the drive written: the first call after a flush sets filesystem_dirty and takes the
// tick hold. Any thread.
void filesystem_mark_dirty(void);

// Whether the drive is mounted.
bool filesystem_present(void);
// The internal volume, or NULL while the drive is absent.
struct fs_user_mount_t *filesystem_fernwick(void);
// The static mount entry of the drive (its length 0 while absent).
struct ko_vfs_mount_t *filesystem_mount_entry(void);
// The FAT volume holding `path` (the internal one when no other mount covers it; NULL for
// the root of the mount tree or a mount that is not a FAT volume) and the path inside it.
struct fs_user_mount_t *filesystem_for_path(const char *path, const char **path_under_mount);

// Write-protection switches of a volume's adapter flags.
void filesystem_set_writable_by_usb(struct fs_user_mount_t *vfs, bool usb_writable);
void filesystem_set_concurrent_write_protection(struct fs_user_mount_t *vfs, bool concurrent_write_protection);
void filesystem_set_ignore_write_protection(struct fs_user_mount_t *vfs, bool ignore_protection);
void filesystem_set_internal_writable_by_usb(bool usb_writable);
void filesystem_set_internal_concurrent_write_protection(bool concurrent_write_protection);
bool filesystem_is_writable_by_python(struct fs_user_mount_t *vfs);
bool filesystem_is_writable_by_usb(struct fs_user_mount_t *vfs);
// Clears the USB side's claim (BDEV_LOCKED).
void blockdev_unlock(struct fs_user_mount_t *vfs);
