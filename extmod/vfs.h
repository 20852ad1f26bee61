// The virtual file system: the mount table, path routing, the operations the interpreter
// needs itself (open, the import check, the lexer's source reader, unmounting) and the
// block-device protocol through which volumes reach their storage.
//
// The mount table is a list from KO_STATE_VM(vfs_mount_table), newest first, so a later
// mount is found before an earlier one that covers the same path; the entry "/" (length 1)
// covers every path and is normally the last. KO_STATE_VM(vfs_cur) is the mount holding the
// current directory: relative paths go to it unchanged. Entries made by Python live on the
// collected heap (the table head is a root); a port may put a static entry at the end.
#pragma once

#include <cstddef>
#include <cstdint>

#include "py/errno_table.h"
#include "py/obj.h"
#include "py/reader.h"

// Error numbers the file systems report that the errno module has no name for.
#define KO_VFS_EBUSY (16)
#define KO_VFS_ENOTDIR (20)
#define KO_VFS_EMFILE (24)

struct ko_vfs_mount_t {
    const char *str;      // mount point, absolute, no trailing "/" except for the root "/"
    size_t len;           // length of str (1 for "/")
    ko_obj_t obj;         // the volume object
    ko_vfs_mount_t *next;
};

// Markers returned by ko_vfs_lookup_path besides real entries.
#define VFS_ROOT_DIR ((ko_vfs_mount_t *)0)  // the root of the mount tree itself
#define VFS_NO_MOUNT ((ko_vfs_mount_t *)1)  // no entry covers the path

enum ko_import_stat_t {
    KO_IMPORT_STAT_NO_EXIST = 0,
    KO_IMPORT_STAT_DIR = 1,
    KO_IMPORT_STAT_FILE = 2,
};

// Directory bit of the mode in stat results.
#define KO_S_IFDIR (0x4000)
#define KO_S_IFREG (0x8000)

// The native file-system protocol a volume type may offer in its protocol slot (a FAT
// volume does): the import check without a Python call. `path` is inside the volume.
struct ko_vfs_proto_t {
    uint16_t name;  // KO_QSTR_VfsFat's protocol name: KO_QSTR_vfs
    ko_import_stat_t (*import_stat)(void *self, const char *path);
};

// The locals of file types (FileIO, TextIOWrapper) of every volume type: read, readinto,
// readline, readlines, write, flush, close, seek, tell, __del__, __enter__, __exit__ over the
// type's stream protocol.
extern const ko_obj_dict_t ko_vfs_file_locals_dict;

// Finds the mount covering `path`; *path_out is the path inside it (a pointer into `path`,
// or to "/" when the path is the mount point). Returns an entry, VFS_ROOT_DIR or
// VFS_NO_MOUNT. Runs the automatic mounting hook first. Never raises.
ko_vfs_mount_t *ko_vfs_lookup_path(const char *path, const char **path_out);
// The entry mounted at "/", or null when nothing is.
ko_vfs_mount_t *ko_vfs_root_mount(void);
// A hook the SD-card module sets to mount a card it has pending (null when there is none).
extern void (*ko_vfs_automount_hook)(void);

// Calls method `meth` of the volume holding `path` with (inner path, extra args...): the
// inner path keeps the type (str or bytes) of `path`. OSError 19 when no volume covers the
// path, 1 for the root of the mount tree.
ko_obj_t ko_vfs_proxy_call(ko_obj_t path, qstr meth, size_t n_extra, const ko_obj_t *extra);

// open(file, mode="r", buffering=-1, encoding=None): the built-in open (ko_builtin_open_obj).
ko_obj_t ko_vfs_open(size_t n_args, const ko_obj_t *args, ko_map_t *kw_args);
// An open mode: exactly one of r, w, x, a; at most one of b, t; at most one +.
#define KO_VFS_MODE_READ (0x01)
#define KO_VFS_MODE_WRITE (0x02)
#define KO_VFS_MODE_CREATE (0x04)     // w, x, a
#define KO_VFS_MODE_TRUNCATE (0x08)   // w
#define KO_VFS_MODE_EXCLUSIVE (0x10)  // x
#define KO_VFS_MODE_APPEND (0x20)     // a
#define KO_VFS_MODE_BINARY (0x40)     // b
// The KO_VFS_MODE_* bits of a mode string; ValueError "Invalid mode" for anything else.
unsigned ko_vfs_parse_mode(ko_obj_t mode);

// The import check for a path: never raises.
ko_import_stat_t ko_vfs_import_stat(const char *path);
// Puts a volume at the head of the mount table at absolute mount point `path` (copied to
// the heap; a trailing "/" is dropped). Allocates.
void ko_vfs_mount(ko_obj_t vfs, const char *path, size_t len);
// Unmounts by mount-point string or by volume object and calls the volume's umount();
// OSError 22 when nothing matches.
void ko_vfs_umount(ko_obj_t mnt);
// The volume mounted exactly at `path`, or KO_OBJ_NULL.
ko_obj_t ko_vfs_getmount(const char *path, size_t len);

// ---------------------------------------------------------------------------
// Block devices.

#define BDEV_NATIVE (0x01)
#define BDEV_FREE_OBJ (0x02)
#define BDEV_HAVE_IOCTL (0x04)
#define BDEV_NO_FILESYSTEM (0x08)
// Write protection between Python and the USB host.
#define BDEV_USB_WRITABLE (0x10)
#define BDEV_CONCURRENT_WRITE_PROTECTED (0x20)
#define BDEV_LOCKED (0x40)
#define BDEV_IGNORE_WRITE_PROTECTION (0x80)

// Block-device control commands.
#define KO_BLOCKDEV_IOCTL_INIT (1)
#define KO_BLOCKDEV_IOCTL_DEINIT (2)
#define KO_BLOCKDEV_IOCTL_SYNC (3)
#define KO_BLOCKDEV_IOCTL_BLOCK_COUNT (4)
#define KO_BLOCKDEV_IOCTL_BLOCK_SIZE (5)

// Native device functions: transfers return 0 or a negative error number; ioctl returns
// whether it handled the command and puts its answer in *out.
typedef int (*ko_vfs_native_rw_t)(ko_obj_t self, uint8_t *buf, uint32_t block, uint32_t count);
typedef bool (*ko_vfs_native_ioctl_t)(ko_obj_t self, uint32_t cmd, uint32_t arg, ko_int_t *out);

// A device type with native block functions (an SD card) offers this in its protocol slot.
struct ko_vfs_native_blockdev_p_t {
    uint16_t name;  // KO_QSTR_readblocks
    ko_vfs_native_rw_t read;
    ko_vfs_native_rw_t write;
    ko_vfs_native_ioctl_t ioctl;
};

// The adapter a volume reads and writes through. The frames are ready-made method calls:
// [0] method, [1] object, then argument slots; for a native device [1] is the object and
// [2] the native function.
struct ko_vfs_blockdev_t {
    uint16_t flags;
    size_t block_size;
    ko_obj_t readblocks[5];
    ko_obj_t writeblocks[5];  // [0] null when the device cannot be written
    union {
        ko_obj_t ioctl[4];
        struct {
            ko_obj_t sync[2];
            ko_obj_t count[2];
        } old;
    } u;
};

// Binds the adapter to a Python device (readblocks required; writeblocks and ioctl, or the
// old sync/count pair, optional) or to a device type with native functions. Raises
// AttributeError when a required method is missing.
void ko_vfs_blockdev_init(ko_vfs_blockdev_t *self, ko_obj_t device);
// Binds the adapter to native functions with `obj` as their first argument.
void ko_vfs_blockdev_init_native(ko_vfs_blockdev_t *self, ko_obj_t obj, ko_vfs_native_rw_t read,
                                 ko_vfs_native_rw_t write, ko_vfs_native_ioctl_t ioctl);
// Transfers count blocks: 0, or a negative error number (-5 I/O error, -30 read-only,
// -22 invalid). Python devices may raise.
int ko_vfs_blockdev_read(ko_vfs_blockdev_t *self, uint32_t block, uint32_t count, uint8_t *buf);
int ko_vfs_blockdev_write(ko_vfs_blockdev_t *self, uint32_t block, uint32_t count, const uint8_t *buf);
// A control command: the answer as an object (None when the device has none).
ko_obj_t ko_vfs_blockdev_ioctl(ko_vfs_blockdev_t *self, uint32_t cmd, uint32_t arg);

// True when Python may write to a volume with these adapter flags (not while the USB host
// holds exclusive write access, unless protection is ignored).
static inline bool ko_vfs_blockdev_python_may_write(uint16_t flags) {
    return (flags & BDEV_IGNORE_WRITE_PROTECTION) ||
           (flags & (BDEV_USB_WRITABLE | BDEV_CONCURRENT_WRITE_PROTECTED)) !=
               (BDEV_USB_WRITABLE | BDEV_CONCURRENT_WRITE_PROTECTED);
}
// True when the USB host may write to a volume with these adapter flags.
static inline bool ko_vfs_blockdev_usb_may_write(uint16_t flags) {
    return !(flags & BDEV_CONCURRENT_WRITE_PROTECTED) || (flags & BDEV_USB_WRITABLE) ||
           (flags & BDEV_IGNORE_WRITE_PROTECTION);
}
