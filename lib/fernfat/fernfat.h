// fernfat: a self-contained FAT12/FAT16/FAT32 file-system library with long file names.
//
// The library knows nothing of its user's objects: a volume (FATFS) carries an opaque drive
// handle `drv` that it hands to the disk layer below, which the user supplies (disk_read,
// disk_write, disk_ioctl, and the time-stamp and serial-number hooks). Sectors are 512 bytes.
// Path names are UTF-8 with "/" (or "\") separators; a path starting with "/" is absolute,
// any other is relative to the volume's current directory. Names compare without regard to
// case (ASCII, Latin-1, Latin Extended-A, Greek and Cyrillic letters).
//
// Every call returns an FRESULT. Nothing allocates; the caller owns every record. Corrupted
// volumes are expected: every cluster number, chain and directory walk is bounded, so a
// damaged volume gives an error or garbage data within the volume, never a fault or a hang.
//
// Integrity rules the library keeps between calls:
// - A file may be open many times for reading, or once for writing (FR_LOCKED otherwise), and
//   an open file cannot be removed or renamed; the lock table holds FAT_LOCKS entries
//   (FR_TOO_MANY_OPEN_FILES beyond).
// - Data written through a FIL reaches the disk, with the directory entry, on f_sync or
//   f_close; directory changes (create, remove, rename, mkdir) are written before they return.
// - Bytes between the end of a file and a write (or truncation) beyond it read as zeros.
#pragma once

#include <cstddef>
#include <cstdint>

#define FAT_SECTOR_SIZE (512)
#define FAT_LOCKS (16)
#define FAT_MAX_LFN (255)                      // UTF-16 units in a long name
#define FAT_NAME_BUF (FAT_MAX_LFN * 3 + 1)     // a long name as UTF-8, NUL-terminated

// ---------------------------------------------------------------------------
// Results.

enum FRESULT : uint8_t {
    FR_OK = 0,
    FR_DISK_ERR,            // the disk layer failed
    FR_INT_ERR,             // the volume's structures are inconsistent
    FR_NOT_READY,           // the device did not initialise
    FR_NO_FILE,
    FR_NO_PATH,
    FR_INVALID_NAME,
    FR_DENIED,              // not allowed: directory full, volume full, read-only, not empty ...
    FR_EXIST,
    FR_INVALID_OBJECT,      // the FIL or DIR is not open (or its volume was mounted again)
    FR_WRITE_PROTECTED,
    FR_INVALID_DRIVE,
    FR_NOT_ENABLED,
    FR_NO_FILESYSTEM,
    FR_MKFS_ABORTED,        // the device is too small or too large for the requested format
    FR_TIMEOUT,
    FR_LOCKED,
    FR_NOT_ENOUGH_CORE,     // a caller-supplied table is too small
    FR_TOO_MANY_OPEN_FILES,
    FR_INVALID_PARAMETER,
};

// ---------------------------------------------------------------------------
// The disk layer, supplied by the library's user.

// Results of disk_read, disk_write and disk_ioctl.
enum : int {
    FAT_DISK_OK = 0,
    FAT_DISK_ERROR = 1,
    FAT_DISK_WRPRT = 2,   // the device refused a write
    FAT_DISK_NOTRDY = 3,
    FAT_DISK_PARERR = 4,  // no such drive or command
};

// disk_ioctl commands and what `buf` points to.
enum : uint8_t {
    FAT_IOCTL_SYNC = 0,          // write back the device's caches; buf unused
    FAT_IOCTL_SECTOR_COUNT = 1,  // uint32_t: number of sectors
    FAT_IOCTL_SECTOR_SIZE = 2,   // uint16_t: bytes per sector
    FAT_IOCTL_BLOCK_SIZE = 3,    // uint32_t: erase block in sectors (1 if unknown)
    FAT_IOCTL_TRIM = 4,          // uint32_t[2]: first and last sector no longer used
    FAT_IOCTL_INIT = 5,          // uint8_t: status bits after initialising
    FAT_IOCTL_STATUS = 6,        // uint8_t: status bits
};

// Status bits of FAT_IOCTL_INIT and FAT_IOCTL_STATUS.
#define FAT_STA_NOINIT (0x01)
#define FAT_STA_NODISK (0x02)
#define FAT_STA_PROTECT (0x04)  // the volume must not be written

// Sector transfers of `count` sectors starting at `sector`: a FAT_DISK_* result.
int disk_read(void *drv, uint8_t *buf, uint32_t sector, unsigned count);
int disk_write(void *drv, const uint8_t *buf, uint32_t sector, unsigned count);
int disk_ioctl(void *drv, uint8_t cmd, void *buf);
// The time stamp for new and modified entries: (year - 1980) << 25 | month << 21 | day << 16 |
// hour << 11 | minute << 5 | second / 2.
uint32_t get_fattime(void);
// The serial number of a newly made volume.
uint32_t make_volid(void);

// ---------------------------------------------------------------------------
// Records.

#define FS_FAT12 (1)
#define FS_FAT16 (2)
#define FS_FAT32 (3)

// Attribute bits of directory entries.
#define AM_RDO (0x01)
#define AM_HID (0x02)
#define AM_SYS (0x04)
#define AM_VOL (0x08)
#define AM_DIR (0x10)
#define AM_ARC (0x20)

struct fat_lock_t {
    uint32_t sect;  // sector of the file's short entry (0: slot free)
    uint16_t ofs;   // byte offset of the entry in that sector
    uint16_t ctr;   // number of readers, or FAT_LOCK_WRITER
};

// A volume. Fill drv and part, then f_mount.
struct FATFS {
    void *drv;          // handed to the disk layer
    uint8_t part;       // 0: the whole device or its first partition; 1-4: that partition
    uint8_t fs_type;    // 0 (not mounted) or FS_FAT*
    uint8_t n_fats;
    uint8_t wflag;      // win holds changes not yet written
    uint8_t fsi_flag;   // bit 0: FSInfo must be written; bit 7: the volume has an FSInfo
    uint8_t csize_log;  // log2 of sectors per cluster
    uint16_t id;        // changes with every mount, so stale FIL/DIR records are refused
    uint16_t csize;     // sectors per cluster
    uint16_t n_rootdir; // root entries (FAT12/16)
    uint32_t last_clst; // where the next free-cluster search starts
    uint32_t free_clst; // free clusters, 0xFFFFFFFF when not yet counted
    uint32_t cdir;      // start cluster of the current directory, 0 for the root
    uint32_t n_fatent;  // clusters + 2
    uint32_t fsize;     // sectors per FAT
    uint32_t volbase;   // first sector of the volume
    uint32_t fatbase;
    uint32_t dirbase;   // root: first sector (FAT12/16) or first cluster (FAT32)
    uint32_t database;
    uint32_t winsect;   // sector in win, 0xFFFFFFFF for none
    uint32_t volid;
    fat_lock_t locks[FAT_LOCKS];
    uint16_t lfnbuf[FAT_MAX_LFN + 1];  // working name of the call in progress
    uint8_t win[FAT_SECTOR_SIZE];
};

// An open file.
struct FIL {
    FATFS *fs;          // null when closed
    uint16_t id;
    uint8_t flag;       // FA_READ, FA_WRITE and the internal dirty/modified bits
    uint8_t lockid;     // index + 1 in fs->locks
    uint8_t attr;
    uint32_t sclust;    // first cluster, 0 when the file has none
    uint32_t fsize;
    uint32_t fptr;      // may lie beyond fsize
    uint32_t clust;     // a cluster of the file (0: unknown) ...
    uint32_t clust_idx; // ... and its index in the chain
    uint32_t sect;      // sector held in buf, 0 for none
    uint32_t dir_sect;  // where the short entry lives
    uint16_t dir_ofs;
    uint32_t *cltbl;    // fast-seek map (f_linkmap) or null
    uint8_t buf[FAT_SECTOR_SIZE];
};

// An open directory.
struct DIR {
    FATFS *fs;
    uint16_t id;
    uint32_t sclust;    // 0: the FAT12/16 root
    uint32_t clust;
    uint32_t sect;      // 0 at the end
    uint32_t index;     // entry index
    uint32_t blk_ofs;   // index of the first entry of the current name block
    uint8_t fn[12];     // short name being looked for, and name flags
};

// A directory entry as returned by f_stat and f_readdir.
struct FILINFO {
    uint32_t fsize;
    uint16_t fdate;
    uint16_t ftime;
    uint8_t fattrib;
    char altname[13];           // the short name
    char fname[FAT_NAME_BUF];   // the long name (or the short one); "" at the end of f_readdir
};

// Open modes of f_open.
#define FA_READ (0x01)
#define FA_WRITE (0x02)
#define FA_OPEN_EXISTING (0x00)
#define FA_CREATE_NEW (0x04)
#define FA_CREATE_ALWAYS (0x08)
#define FA_OPEN_ALWAYS (0x10)
#define FA_OPEN_APPEND (0x30)

// Format options of f_mkfs.
#define FM_FAT (0x01)    // FAT12 or FAT16
#define FM_FAT32 (0x02)
#define FM_EXFAT (0x04)  // not supported: ignored
#define FM_ANY (0x07)
#define FM_SFD (0x08)    // the volume starts at sector 0, no partition table

// ---------------------------------------------------------------------------
// Volumes.

// Finds the file system on fs->drv (partition fs->part) and makes fs usable. FR_NO_FILESYSTEM
// when none is there, FR_NOT_READY when the device does not initialise. Open FIL and DIR
// records of an earlier mount become invalid.
FRESULT f_mount(FATFS *fs);
// Makes a new file system on fs->drv: in partition fs->part (1-4) when the device's partition
// table has that entry (the table is not changed), else on the whole device or, without
// FM_SFD, in the single partition of a new table. opt: FM_* bits; au: cluster size in bytes (0: chosen by size). work
// is a buffer of at least 512 bytes. The volume must be mounted afterwards.
FRESULT f_mkfs(FATFS *fs, uint8_t opt, uint32_t au, void *work, size_t len);
// Free clusters of the volume (counted once, then kept up to date).
FRESULT f_getfree(FATFS *fs, uint32_t *nclst);
// The volume label as UTF-8 (at least 12 bytes of `label`; "" when there is none) and serial.
FRESULT f_getlabel(FATFS *fs, char *label, uint32_t *vsn);
// Sets the label (at most 11 characters, stored upper-case; "" removes it).
FRESULT f_setlabel(FATFS *fs, const char *label);
// Writes back everything the volume holds and asks the device to synchronise.
FRESULT f_syncfs(FATFS *fs);

// ---------------------------------------------------------------------------
// Files.

FRESULT f_open(FATFS *fs, FIL *fp, const char *path, uint8_t mode);
FRESULT f_close(FIL *fp);
// Transfers up to btr/btw bytes at the file position; *br/*bw is the count done. A write
// that stops early (volume full, file at 4 GiB) returns FR_OK with a short count.
FRESULT f_read(FIL *fp, void *buf, uint32_t btr, uint32_t *br);
FRESULT f_write(FIL *fp, const void *buf, uint32_t btw, uint32_t *bw);
// Sets the file position; positions beyond the end are allowed.
FRESULT f_lseek(FIL *fp, uint32_t ofs);
// Makes the file end at the file position (cutting or zero-filling).
FRESULT f_truncate(FIL *fp);
FRESULT f_sync(FIL *fp);
// Builds the fast-seek map of a file opened for reading only: `tbl` holds *len words; when
// they are too few (or tbl is null), *len becomes the number needed and the result is
// FR_NOT_ENOUGH_CORE. The table must stay alive while the file is open.
FRESULT f_linkmap(FIL *fp, uint32_t *tbl, uint32_t *len);
#define f_tell(fp) ((fp)->fptr)
#define f_size(fp) ((fp)->fsize)

// ---------------------------------------------------------------------------
// Directories and names.

FRESULT f_opendir(FATFS *fs, DIR *dp, const char *path);
// The next entry ("." and ".." and the volume label are skipped); fno->fname is "" at the
// end. fno null rewinds.
FRESULT f_readdir(DIR *dp, FILINFO *fno);
FRESULT f_closedir(DIR *dp);
// The entry of a path; FR_INVALID_NAME for the root, which has no entry.
FRESULT f_stat(FATFS *fs, const char *path, FILINFO *fno);
// Removes a file or an empty directory (not the current one, not an open file).
FRESULT f_unlink(FATFS *fs, const char *path);
// Renames or moves a file or directory; the new name must not exist, and a directory cannot
// move into itself.
FRESULT f_rename(FATFS *fs, const char *path_old, const char *path_new);
FRESULT f_mkdir(FATFS *fs, const char *path);
FRESULT f_chdir(FATFS *fs, const char *path);
// The current directory as an absolute path; FR_NOT_ENOUGH_CORE if it needs more than len.
FRESULT f_getcwd(FATFS *fs, char *buf, size_t len);
// Sets the modification date and time of an entry from fno->fdate and fno->ftime.
FRESULT f_utime(FATFS *fs, const char *path, const FILINFO *fno);
