// Shared internals of the fernfat library: sector window, FAT access, directory walking.
// Not part of the library's interface.
#pragma once

#include "lib/fernfat/fernfat.h"

#define FAT_INVALID_SECT (0xFFFFFFFFu)
#define FAT_LOCK_WRITER (0x100)
#define FAT_MAX_DIR_ENTRIES (65536u)   // a directory holds at most 2 MiB of entries
#define FAT_DIR_ENTRY (32)

// Internal FIL flags.
#define FA_DIRTY (0x40)     // buf differs from the disk
#define FA_MODIFIED (0x20)  // the directory entry must be rewritten

// Name flags in DIR.fn[11].
#define NS_LOSS (0x01)    // the short name lost characters: only the long name identifies it
#define NS_LFN (0x02)     // a long-name entry is needed
#define NS_LAST (0x04)    // the last component of the path
#define NS_BODY (0x08)    // the body is all lower case
#define NS_EXT (0x10)     // the extension is all lower case
#define NS_DOT (0x20)     // "." or ".."
#define NS_NONAME (0x80)  // the path named the origin directory itself
#define NSFLAG (11)

// Directory entry fields.
#define DIR_Name (0)
#define DIR_Attr (11)
#define DIR_NTres (12)
#define DIR_CrtTime10 (13)
#define DIR_CrtTime (14)
#define DIR_CrtDate (16)
#define DIR_LstAccDate (18)
#define DIR_FstClusHI (20)
#define DIR_ModTime (22)
#define DIR_ModDate (24)
#define DIR_FstClusLO (26)
#define DIR_FileSize (28)
#define LDIR_Ord (0)
#define LDIR_Chksum (13)
#define LDIR_Type (12)
#define AM_LFN (0x0F)
#define AM_MASK (0x3F)
#define DDEM (0xE5)       // deleted entry mark
#define LLEF (0x40)       // last long entry flag

static inline uint16_t ld_word(const uint8_t *p) { return (uint16_t)(p[0] | (p[1] << 8)); }
static inline uint32_t ld_dword(const uint8_t *p) {
    return (uint32_t)p[0] | ((uint32_t)p[1] << 8) | ((uint32_t)p[2] << 16) | ((uint32_t)p[3] << 24);
}
static inline void st_word(uint8_t *p, uint16_t v) {
    p[0] = (uint8_t)v;
    p[1] = (uint8_t)(v >> 8);
}
static inline void st_dword(uint8_t *p, uint32_t v) {
    p[0] = (uint8_t)v;
    p[1] = (uint8_t)(v >> 8);
    p[2] = (uint8_t)(v >> 16);
    p[3] = (uint8_t)(v >> 24);
}

// ---- volume (fernfat_volume.cpp) ----
// Loads `sect` into fs->win, writing back the previous sector first.
FRESULT fat_move_window(FATFS *fs, uint32_t sect);
// Writes fs->win back if it changed (to every FAT copy when it is a FAT sector).
FRESULT fat_sync_window(FATFS *fs);
// fat_sync_window, the FSInfo sector when due, and the device's synchronise command.
FRESULT fat_sync_fs(FATFS *fs);
// FR_OK when the volume is mounted and, for write, the device allows writing.
FRESULT fat_check_volume(FATFS *fs, bool write);
// The FAT entry of `clst`: its value, 1 for a cluster out of range, 0xFFFFFFFF on disk error.
uint32_t fat_get(FATFS *fs, uint32_t clst);
FRESULT fat_put(FATFS *fs, uint32_t clst, uint32_t val);
// True for a value of fat_get that ends a chain (or is out of range).
bool fat_is_eoc(FATFS *fs, uint32_t val);
// Frees the chain from clst; with pclst non-zero that cluster becomes the chain's end.
FRESULT fat_remove_chain(FATFS *fs, uint32_t clst, uint32_t pclst);
// A new cluster linked after clst (or a new chain when clst is 0) in *ncl; FR_DENIED when
// the volume is full.
FRESULT fat_create_chain(FATFS *fs, uint32_t clst, uint32_t *ncl);
static inline uint32_t fat_clust2sect(const FATFS *fs, uint32_t clst) {
    return fs->database + ((clst - 2) << fs->csize_log);
}
static inline bool fat_valid_clust(const FATFS *fs, uint32_t clst) {
    return clst >= 2 && clst < fs->n_fatent;
}
// Fills a whole cluster with zeros (through the window).
FRESULT fat_zero_cluster(FATFS *fs, uint32_t clst);

// ---- directories (fernfat_dir.cpp) ----
uint32_t fat_ld_clust(const FATFS *fs, const uint8_t *dir);
void fat_st_clust(const FATFS *fs, uint8_t *dir, uint32_t cl);
// Positions dp at entry `index` of the directory starting at dp->sclust.
FRESULT fat_dir_sdi(DIR *dp, uint32_t index);
// Advances dp by one entry; at the end FR_NO_FILE, or with stretch a new zeroed cluster.
FRESULT fat_dir_next(DIR *dp, bool stretch);
// The entry dp points at, in fs->win (valid until the window moves).
uint8_t *fat_dir_entry(DIR *dp);
// Resolves a path: dp is left at the entry of the last component (or NS_NONAME in dp->fn
// for the origin itself); FR_NO_FILE for a missing last component, FR_NO_PATH for a missing
// directory on the way. The last name stays in fs->lfnbuf and dp->fn.
FRESULT fat_follow_path(FATFS *fs, DIR *dp, const char *path);
// Adds an entry for the name in fs->lfnbuf/dp->fn; dp is left at its short entry, zeroed
// except for the name.
FRESULT fat_dir_register(DIR *dp);
// Removes the entry dp points at with its long-name entries (dp->blk_ofs..dp->index).
FRESULT fat_dir_remove(DIR *dp);
// Fills fno from the entry dp points at (with the long name gathered since dp->blk_ofs).
void fat_get_fileinfo(DIR *dp, FILINFO *fno);
// Reads the next used entry from dp's position (long names gathered), FR_NO_FILE at the end.
FRESULT fat_dir_read(DIR *dp, bool want_label);
// The start cluster of the parent of directory `clst` (read from its ".." entry).
FRESULT fat_parent_cluster(FATFS *fs, uint32_t clst, uint32_t *parent);

// ---- locks (fernfat_file.cpp) ----
// FR_OK if the entry at (sect, ofs) may be opened (write: exclusively), or removed/renamed
// (remove: no open at all).
FRESULT fat_check_lock(FATFS *fs, uint32_t sect, uint16_t ofs, int acc);
#define FAT_LOCK_READ (0)
#define FAT_LOCK_WRITE (1)
#define FAT_LOCK_REMOVE (2)
