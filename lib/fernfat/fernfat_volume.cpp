// Volumes: the sector window, the file allocation table, mounting, free space and labels.
//
// One sector of the volume is cached in fs->win (fs->winsect, or FAT_INVALID_SECT); wflag
// says it must be written back before another sector is loaded. FAT sectors are written to
// every copy of the FAT. The free-cluster count is either unknown (0xFFFFFFFF) or exact: it
// is counted at the first need (or taken from a valid FAT32 FSInfo sector) and kept up to
// date by every allocation and release.
#include <cstring>

#include "lib/fernfat/fernfat_internal.h"

// ---------------------------------------------------------------------------
// The window.

FRESULT fat_sync_window(FATFS *fs) {
    if (!fs->wflag) {
        return FR_OK;
    }
    uint32_t sect = fs->winsect;
    if (disk_write(fs->drv, fs->win, sect, 1) != FAT_DISK_OK) {
        return FR_DISK_ERR;
    }
    fs->wflag = 0;
    // Changes are made in the first FAT and repeated here for the others. Example: with fatbase
    // 32, fsize 100 and two FATs, sector 40 is also written to 140.
    if (sect >= fs->fatbase && sect < fs->fatbase + fs->fsize) {
        for (unsigned n = 1; n < fs->n_fats; ++n) {
            if (disk_write(fs->drv, fs->win, sect + n * fs->fsize, 1) != FAT_DISK_OK) {
                return FR_DISK_ERR;
            }
        }
    }
    return FR_OK;
}

// Loads a sector, first writing back a changed one. Pointers into fs->win refer to the new sector
// afterwards, so callers must copy what they need or fetch the entry again.
FRESULT fat_move_window(FATFS *fs, uint32_t sect) {
    if (sect == fs->winsect) {
        return FR_OK;
    }
    FRESULT res = fat_sync_window(fs);
    if (res != FR_OK) {
        return res;
    }
    if (disk_read(fs->drv, fs->win, sect, 1) != FAT_DISK_OK) {
        // A failed read may have spoiled the buffer. Without this, a later request for the old
        // sector would be answered from it.
        fs->winsect = FAT_INVALID_SECT;
        return FR_DISK_ERR;
    }
    fs->winsect = sect;
    return FR_OK;
}

// Brings the disk up to date: the window first, then the FSInfo sector if its figures changed,
// then the driver's own buffers.
FRESULT fat_sync_fs(FATFS *fs) {
    FRESULT res = fat_sync_window(fs);
    if (res != FR_OK) {
        return res;
    }
    // Bit 0x80 is set at mount when the volume has an FSInfo sector in the usual place, bit 1 when
    // the free count or the allocation hint changed. Both are needed for a write.
    if (fs->fs_type == FS_FAT32 && (fs->fsi_flag & 0x81) == 0x81) {
        uint32_t fsi = fs->volbase + 1;
        // The window serves as the buffer, which is possible because its old contents were just
        // written back.
        memset(fs->win, 0, sizeof(fs->win));
        st_dword(fs->win + 0, 0x41615252);
        st_dword(fs->win + 484, 0x61417272);
        // An unknown count goes out as 0xFFFFFFFF, which mounting again takes as unknown.
        st_dword(fs->win + 488, fs->free_clst);
        st_dword(fs->win + 492, fs->last_clst);
        st_dword(fs->win + 508, 0xAA550000);
        // The window now holds this sector, so its number must follow; otherwise the FSInfo data
        // would pass for the sector held before.
        fs->winsect = fsi;
        if (disk_write(fs->drv, fs->win, fsi, 1) != FAT_DISK_OK) {
            fs->winsect = FAT_INVALID_SECT;
            return FR_DISK_ERR;
        }
        fs->fsi_flag &= ~1;
    }
    return disk_ioctl(fs->drv, FAT_IOCTL_SYNC, nullptr) == FAT_DISK_OK ? FR_OK : FR_DISK_ERR;
}

FRESULT f_syncfs(FATFS *fs) {
    FRESULT res = fat_check_volume(fs, false);
    return res != FR_OK ? res : fat_sync_fs(fs);
}

// The check made before work on a volume. For writing it asks the driver each time, so write
// protection that was switched on after mounting is noticed.
FRESULT fat_check_volume(FATFS *fs, bool write) {
    if (fs == nullptr || fs->fs_type == 0) {
        return FR_NOT_ENABLED;
    }
    if (write) {
        uint8_t stat = 0;
        if (disk_ioctl(fs->drv, FAT_IOCTL_STATUS, &stat) != FAT_DISK_OK) {
            return FR_NOT_READY;
        }
        if (stat & FAT_STA_PROTECT) {
            return FR_WRITE_PROTECTED;
        }
    }
    return FR_OK;
}

// ---------------------------------------------------------------------------
// The file allocation table.

bool fat_is_eoc(FATFS *fs, uint32_t val) {
    // True for whatever does not lead to another cluster: 0, 1 and the end value of fat_get, which
    // lies above any cluster number. It is also true for the disk error value, so callers test for
    // that first.
    return val < 2 || val >= fs->n_fatent;
}

// Returns the next cluster, 0 for a free one, 0x0FFFFFFF for an end or bad-cluster mark, 1 for a
// cluster number out of range and 0xFFFFFFFF on a disk error. The end value is the same for the
// three FAT types.
uint32_t fat_get(FATFS *fs, uint32_t clst) {
    if (!fat_valid_clust(fs, clst)) {
        return 1;
    }
    switch (fs->fs_type) {
        case FS_FAT12: {
            // A 12-bit entry takes one and a half bytes, so cluster 5 starts at byte 5 + 2 = 7,
            // which it shares with cluster 4.
            uint32_t bc = clst + clst / 2;
            if (fat_move_window(fs, fs->fatbase + bc / FAT_SECTOR_SIZE) != FR_OK) {
                return 0xFFFFFFFF;
            }
            uint32_t wc = fs->win[bc % FAT_SECTOR_SIZE];
            ++bc;
            // The second byte can lie in the next sector: cluster 341 starts at byte 511. The
            // first byte was therefore saved before this load.
            if (fat_move_window(fs, fs->fatbase + bc / FAT_SECTOR_SIZE) != FR_OK) {
                return 0xFFFFFFFF;
            }
            wc |= (uint32_t)fs->win[bc % FAT_SECTOR_SIZE] << 8;
            // Example: with bytes 0x03, 0x40, 0x00 from offset 3, cluster 2 reads 0x4003 and keeps
            // 0x003, while cluster 3 reads 0x0040 and shifts it to 4.
            uint32_t v = (clst & 1) ? (wc >> 4) : (wc & 0xFFF);
            return v >= 0xFF7 ? 0x0FFFFFFF : v;  // bad-cluster and end marks end the chain
        }
        case FS_FAT16: {
            // A sector holds 256 entries of 16 bits: cluster 300 is in the second FAT sector at
            // offset 600 - 512 = 88.
            if (fat_move_window(fs, fs->fatbase + clst / (FAT_SECTOR_SIZE / 2)) != FR_OK) {
                return 0xFFFFFFFF;
            }
            uint32_t v = ld_word(fs->win + clst * 2 % FAT_SECTOR_SIZE);
            return v >= 0xFFF7 ? 0x0FFFFFFF : v;
        }
        default: {
            if (fat_move_window(fs, fs->fatbase + clst / (FAT_SECTOR_SIZE / 4)) != FR_OK) {
                return 0xFFFFFFFF;
            }
            // The top four bits of a FAT32 entry are reserved and not part of the cluster number.
            uint32_t v = ld_dword(fs->win + clst * 4 % FAT_SECTOR_SIZE) & 0x0FFFFFFF;
            return v >= 0x0FFFFFF7 ? 0x0FFFFFFF : v;
        }
    }
}

// Changes the entry in the window only; it reaches the disk when the window moves on or is synced.
// The free count is left to the callers.
FRESULT fat_put(FATFS *fs, uint32_t clst, uint32_t val) {
    if (!fat_valid_clust(fs, clst)) {
        return FR_INT_ERR;
    }
    FRESULT res;
    switch (fs->fs_type) {
        case FS_FAT12: {
            uint32_t bc = clst + clst / 2;
            val &= 0xFFF;
            if ((res = fat_move_window(fs, fs->fatbase + bc / FAT_SECTOR_SIZE)) != FR_OK) {
                return res;
            }
            // The half byte that belongs to the neighbouring entry is kept. Example: writing 0x123
            // to cluster 3 puts 3 in the upper half of byte 4 and 0x12 in byte 5.
            uint8_t *p = fs->win + bc % FAT_SECTOR_SIZE;
            *p = (clst & 1) ? (uint8_t)((*p & 0x0F) | (val << 4)) : (uint8_t)val;
            // The flag is needed before the second load too, as that may move to the next sector
            // and must write this one back.
            fs->wflag = 1;
            ++bc;
            if ((res = fat_move_window(fs, fs->fatbase + bc / FAT_SECTOR_SIZE)) != FR_OK) {
                return res;
            }
            p = fs->win + bc % FAT_SECTOR_SIZE;
            *p = (clst & 1) ? (uint8_t)(val >> 4) : (uint8_t)((*p & 0xF0) | ((val >> 8) & 0x0F));
            fs->wflag = 1;
            return FR_OK;
        }
        case FS_FAT16:
            if ((res = fat_move_window(fs, fs->fatbase + clst / (FAT_SECTOR_SIZE / 2))) != FR_OK) {
                return res;
            }
            st_word(fs->win + clst * 2 % FAT_SECTOR_SIZE, (uint16_t)val);
            fs->wflag = 1;
            return FR_OK;
        default: {
            if ((res = fat_move_window(fs, fs->fatbase + clst / (FAT_SECTOR_SIZE / 4))) != FR_OK) {
                return res;
            }
            uint8_t *p = fs->win + clst * 4 % FAT_SECTOR_SIZE;
            st_dword(p, (val & 0x0FFFFFFF) | (ld_dword(p) & 0xF0000000));  // the top bits are reserved
            fs->wflag = 1;
            return FR_OK;
        }
    }
}

static uint32_t eoc_mark(const FATFS *fs) {
    // These are full-width end marks; fat_get turns each of them into 0x0FFFFFFF.
    return fs->fs_type == FS_FAT12 ? 0xFFF : fs->fs_type == FS_FAT16 ? 0xFFFF : 0x0FFFFFFF;
}

// Adjusts a known count and leaves an unknown one unknown. Taking 1 from a count of 0 wraps to
// 0xFFFFFFFF, fails the range test and so becomes unknown, which makes f_getfree count again.
static void note_free_change(FATFS *fs, int delta) {
    if (fs->free_clst != 0xFFFFFFFF) {
        uint32_t n = fs->free_clst + (uint32_t)delta;
        fs->free_clst = n <= fs->n_fatent - 2 ? n : 0xFFFFFFFF;  // inconsistent: count again
    }
    fs->fsi_flag |= 1;
}

// Frees the chain from clst onwards. A nonzero pclst is the cluster before it and becomes the new
// end of the part that is kept.
FRESULT fat_remove_chain(FATFS *fs, uint32_t clst, uint32_t pclst) {
    if (!fat_valid_clust(fs, clst)) {
        return FR_INT_ERR;
    }
    FRESULT res;
    // Done before anything is freed, so the kept part does not point to free clusters if a later
    // step fails.
    if (pclst != 0 && (res = fat_put(fs, pclst, eoc_mark(fs))) != FR_OK) {
        return res;
    }
    // A chain visits each cluster at most once; more steps mean a loop in a damaged FAT.
    for (uint32_t steps = 0; steps < fs->n_fatent; ++steps) {
        // The link must be read before the entry is cleared, or the rest of the chain would be
        // lost.
        uint32_t nxt = fat_get(fs, clst);
        if (nxt == 0) {
            break;  // already free: a damaged chain ends here
        }
        if (nxt == 0xFFFFFFFF) {
            return FR_DISK_ERR;
        }
        if ((res = fat_put(fs, clst, 0)) != FR_OK) {
            return res;
        }
        note_free_change(fs, 1);
        if (fat_is_eoc(fs, nxt)) {
            break;
        }
        clst = nxt;
    }
    return FR_OK;
}

// The new cluster, 0 when the volume is full, 1 on inconsistency, 0xFFFFFFFF on disk error.
static uint32_t create_chain(FATFS *fs, uint32_t clst) {
    uint32_t scl;
    if (clst == 0) {
        // A new chain is searched for after the last cluster allocated. Without a valid hint the
        // start is 1, so the first cluster tried is 2.
        scl = fs->last_clst;
        if (!fat_valid_clust(fs, scl)) {
            scl = 1;
        }
    } else {
        uint32_t cs = fat_get(fs, clst);
        if (cs < 2 && cs != 0) {
            return 1;
        }
        if (cs == 0xFFFFFFFF) {
            return cs;
        }
        // The caller can follow or extend a chain with the same call: an existing next cluster is
        // returned and nothing is allocated.
        if (fat_valid_clust(fs, cs)) {
            return cs;  // the chain already goes on
        }
        // Searching right after the current cluster keeps the chain contiguous where there is
        // room.
        scl = clst;
    }
    if (fs->free_clst == 0) {
        return 0;
    }
    // Search from the hint, wrapping around once.
    uint32_t ncl = scl;
    bool found = false;
    // One step per cluster, the starting one last. Example: with n_fatent 10 and scl 7 the eight
    // steps try 8, 9 and then 2 to 7.
    for (uint32_t steps = 0; steps < fs->n_fatent - 2; ++steps) {
        ++ncl;
        if (ncl >= fs->n_fatent) {
            ncl = 2;
        }
        uint32_t cs = fat_get(fs, ncl);
        if (cs == 0) {
            found = true;
            break;
        }
        if (cs == 0xFFFFFFFF) {
            return cs;
        }
    }
    if (!found) {
        // The full round found nothing, so the count is now known to be 0 and later calls can stop
        // early.
        fs->free_clst = 0;
        return 0;
    }
    // The new cluster gets its end mark before the old end is linked to it. In the other order, a
    // failure would leave the chain pointing to a cluster still marked free.
    if (fat_put(fs, ncl, eoc_mark(fs)) != FR_OK) {
        return 0xFFFFFFFF;
    }
    if (clst != 0 && fat_put(fs, clst, ncl) != FR_OK) {
        return 0xFFFFFFFF;
    }
    fs->last_clst = ncl;
    note_free_change(fs, -1);
    return ncl;
}

// Turns the special values of create_chain into result codes, with FR_DENIED for a full volume.
// *ncl is a cluster number only when the result is FR_OK.
FRESULT fat_create_chain(FATFS *fs, uint32_t clst, uint32_t *ncl) {
    uint32_t c = create_chain(fs, clst);
    *ncl = c;
    return c == 0 ? FR_DENIED : c == 1 ? FR_INT_ERR : c == 0xFFFFFFFF ? FR_DISK_ERR : FR_OK;
}

// Fills a cluster with zeros, using the window as the buffer, so a changed sector has to be
// written back first. Afterwards the window holds the last sector of the cluster.
FRESULT fat_zero_cluster(FATFS *fs, uint32_t clst) {
    FRESULT res = fat_sync_window(fs);
    if (res != FR_OK) {
        return res;
    }
    memset(fs->win, 0, sizeof(fs->win));
    uint32_t sect = fat_clust2sect(fs, clst);
    for (uint32_t i = 0; i < fs->csize; ++i) {
        // The window must carry the number of the sector it now equals, or the zeros would pass
        // for the sector loaded before.
        fs->winsect = sect + i;
        if (disk_write(fs->drv, fs->win, sect + i, 1) != FAT_DISK_OK) {
            fs->winsect = FAT_INVALID_SECT;
            return FR_DISK_ERR;
        }
    }
    return FR_OK;
}

FRESULT f_getfree(FATFS *fs, uint32_t *nclst) {
    FRESULT res = fat_check_volume(fs, false);
    if (res != FR_OK) {
        return res;
    }
    // n_fatent - 2 is the number of clusters, so a larger count means unknown. Counting reads the
    // whole FAT, but the result is kept for later calls.
    if (fs->free_clst > fs->n_fatent - 2) {
        uint32_t n = 0;
        for (uint32_t clst = 2; clst < fs->n_fatent; ++clst) {
            uint32_t v = fat_get(fs, clst);
            if (v == 0xFFFFFFFF) {
                return FR_DISK_ERR;
            }
            n += v == 0;
        }
        fs->free_clst = n;
        fs->fsi_flag |= 1;
    }
    *nclst = fs->free_clst;
    return FR_OK;
}

// ---------------------------------------------------------------------------
// Mounting.

static bool is_pow2(uint32_t v) {
    // v & (v - 1) clears the lowest set bit: 8 & 7 is 0, while 12 & 11 leaves 8. Zero is excluded,
    // which matters because the cluster size is later used as a divisor.
    return v != 0 && (v & (v - 1)) == 0;
}

// 0: a FAT boot sector at `sect` (in fs->win), 1: a sector that is not one but has the boot
// signature (maybe a partition table), 2: neither, 3: disk error.
static int check_boot_sector(FATFS *fs, uint32_t sect) {
    // Drops the cached sector and any change waiting in it, so that the sector is really read from
    // the device.
    fs->wflag = 0;
    fs->winsect = FAT_INVALID_SECT;
    if (fat_move_window(fs, sect) != FR_OK) {
        return 3;
    }
    const uint8_t *b = fs->win;
    bool sig = ld_word(b + 510) == 0xAA55;
    bool jump = b[0] == 0xEB || b[0] == 0xE9 || b[0] == 0xE8;
    // The sector count and the FAT size each have a 16-bit and a 32-bit field, and one of the two
    // must be set. The signature is not required here; it matters when these tests fail.
    if (jump && ld_word(b + 11) == FAT_SECTOR_SIZE && is_pow2(b[13]) && ld_word(b + 14) != 0 &&
        (b[16] == 1 || b[16] == 2) && (ld_word(b + 19) != 0 || ld_dword(b + 32) != 0) &&
        (ld_word(b + 22) != 0 || ld_dword(b + 36) != 0)) {
        return 0;
    }
    return sig ? 1 : 2;
}

// Finds the boot sector, checks its figures, and then fills in fs. fs_type stays 0 until the last
// steps, so fat_check_volume refuses the volume if anything fails on the way.
static FRESULT mount_volume(FATFS *fs) {
    fs->fs_type = 0;
    uint8_t stat = 0;
    if (disk_ioctl(fs->drv, FAT_IOCTL_INIT, &stat) != FAT_DISK_OK || (stat & FAT_STA_NOINIT)) {
        return FR_NOT_READY;
    }
    uint16_t ss = FAT_SECTOR_SIZE;
    // A driver that cannot tell its sector size is accepted; one that reports a different size is
    // not.
    if (disk_ioctl(fs->drv, FAT_IOCTL_SECTOR_SIZE, &ss) == FAT_DISK_OK && ss != FAT_SECTOR_SIZE) {
        return FR_NO_FILESYSTEM;
    }
    uint32_t disk_sectors = 0;
    if (disk_ioctl(fs->drv, FAT_IOCTL_SECTOR_COUNT, &disk_sectors) != FAT_DISK_OK) {
        // 0 stands for an unknown device size; the range checks below are then left out.
        disk_sectors = 0;
    }

    // Find the boot sector: sector 0 itself, or a partition of its table.
    uint32_t bsect = 0;
    // Without a chosen partition, sector 0 may itself be the boot sector. With one, the search
    // goes to the partition table.
    int fmt = fs->part == 0 ? check_boot_sector(fs, 0) : 1;
    if (fmt == 3) {
        return FR_DISK_ERR;
    }
    if (fmt != 0) {
        if (fs->part == 0 && fmt != 1) {
            return FR_NO_FILESYSTEM;
        }
        if (fs->part != 0) {
            int f0 = check_boot_sector(fs, 0);
            if (f0 == 3) {
                return FR_DISK_ERR;
            }
            if (f0 == 2 || fs->part > 4) {
                return FR_NO_FILESYSTEM;
            }
        }
        // The starts are copied first, because testing a partition loads its sector over the table
        // in the window.
        uint32_t starts[4];
        for (int i = 0; i < 4; ++i) {
            // The table has four entries of 16 bytes from offset 446, so the third is at 478. Byte
            // 4 is the type, with 0 for unused and 0xEE for the protective entry of a GPT disk.
            const uint8_t *pe = fs->win + 446 + 16 * i;
            starts[i] = pe[4] != 0 && pe[4] != 0xEE ? ld_dword(pe + 8) : 0;
        }
        fmt = 2;
        // Without a chosen partition the first one with a FAT boot sector wins; otherwise the
        // named entry alone is tried.
        for (int i = fs->part == 0 ? 0 : fs->part - 1; i < 4; ++i) {
            if (starts[i] != 0 && (disk_sectors == 0 || starts[i] < disk_sectors)) {
                fmt = check_boot_sector(fs, starts[i]);
                if (fmt == 3) {
                    return FR_DISK_ERR;
                }
                if (fmt == 0) {
                    bsect = starts[i];
                    break;
                }
            }
            if (fs->part != 0) {
                break;
            }
        }
        if (fmt != 0) {
            return FR_NO_FILESYSTEM;
        }
    }

    // Check the parameter block and derive the layout.
    const uint8_t *b = fs->win;
    uint32_t fatsz = ld_word(b + 22);
    // FAT32 leaves the 16-bit size at 0 and uses the 32-bit field.
    if (fatsz == 0) {
        fatsz = ld_dword(b + 36);
    }
    uint32_t totsec = ld_word(b + 19);
    if (totsec == 0) {
        totsec = ld_dword(b + 32);
    }
    uint32_t rsvd = ld_word(b + 14);
    uint32_t csize = b[13];
    uint32_t n_root = ld_word(b + 17);
    uint32_t n_fats = b[16];
    // The root directory must fill whole sectors, at 16 entries each: 512 entries take 32 sectors.
    if (n_root % (FAT_SECTOR_SIZE / FAT_DIR_ENTRY) != 0 || fatsz == 0) {
        return FR_NO_FILESYSTEM;
    }
    // Computed in 64 bits, since a damaged FAT size times the number of FATs could overflow 32
    // bits and pass the next test.
    uint64_t sysect = (uint64_t)rsvd + (uint64_t)fatsz * n_fats + n_root / (FAT_SECTOR_SIZE / FAT_DIR_ENTRY);
    if (totsec <= sysect) {
        return FR_NO_FILESYSTEM;
    }
    if (disk_sectors != 0 && (uint64_t)bsect + totsec > disk_sectors) {
        return FR_NO_FILESYSTEM;
    }
    // A partial cluster at the end is not counted. Example: 20000 sectors less 73 for the system
    // area, at 4 per cluster, give 4981 clusters, so FAT16.
    uint32_t nclst = (uint32_t)((totsec - sysect) / csize);
    if (nclst == 0 || nclst > 0x0FFFFFF5) {
        return FR_NO_FILESYSTEM;
    }
    // The type follows from the count alone; the type name in the boot sector is not looked at.
    uint8_t type = nclst < 4085 ? FS_FAT12 : nclst < 65525 ? FS_FAT16 : FS_FAT32;
    // Cluster numbers start at 2, so this is one more than the highest.
    uint32_t n_fatent = nclst + 2;
    uint64_t need;  // bytes of FAT the clusters need
    if (type == FS_FAT32) {
        // A FAT32 root is a cluster chain, so its fixed entry count must be 0. The word at 42 is
        // the format version, of which 0 is accepted.
        if (n_root != 0 || ld_word(b + 42) != 0) {
            return FR_NO_FILESYSTEM;
        }
        need = (uint64_t)n_fatent * 4;
    } else {
        if (n_root == 0) {
            return FR_NO_FILESYSTEM;
        }
        // A FAT12 entry takes one and a half bytes, rounded up: 5 entries need (15 + 1) / 2 = 8
        // bytes.
        need = type == FS_FAT16 ? (uint64_t)n_fatent * 2 : ((uint64_t)n_fatent * 3 + 1) / 2;
    }
    // Ensures that each cluster below n_fatent has its entry inside the FAT; fat_get and fat_put
    // do not check this again.
    if ((uint64_t)fatsz * FAT_SECTOR_SIZE < need) {
        return FR_NO_FILESYSTEM;
    }

    fs->fs_type = 0;
    fs->n_fats = (uint8_t)n_fats;
    fs->csize = (uint16_t)csize;
    fs->csize_log = 0;
    // Finds the base-2 logarithm, exact because csize is a power of two: 8 gives 3.
    while ((1u << fs->csize_log) < csize) {
        ++fs->csize_log;
    }
    fs->n_rootdir = (uint16_t)n_root;
    fs->n_fatent = n_fatent;
    fs->fsize = fatsz;
    fs->volbase = bsect;
    fs->fatbase = bsect + rsvd;
    fs->database = bsect + (uint32_t)sysect;
    // The extended fields start 28 bytes later on FAT32, behind its additional fields.
    fs->volid = ld_dword(b + (type == FS_FAT32 ? 67 : 39));
    // dirbase is a cluster number on FAT32 but a sector number on FAT12/16, so its users must look
    // at the type first.
    if (type == FS_FAT32) {
        fs->dirbase = ld_dword(b + 44);
        if (!fat_valid_clust(fs, fs->dirbase)) {
            return FR_NO_FILESYSTEM;
        }
    } else {
        fs->dirbase = fs->fatbase + fatsz * n_fats;
    }
    fs->last_clst = 0xFFFFFFFF;
    fs->free_clst = 0xFFFFFFFF;
    fs->fsi_flag = 0;
    // FSInfo is used only in sector 1 of the volume, inside the reserved area, because fat_sync_fs
    // writes it to that place.
    if (type == FS_FAT32 && ld_word(b + 48) == 1 && rsvd > 1) {
        fs->fsi_flag = 0x80;
        // This load replaces the boot sector in the window, so everything needed through b must
        // have been read before.
        if (fat_move_window(fs, bsect + 1) == FR_OK && ld_dword(fs->win) == 0x41615252 &&
            ld_dword(fs->win + 484) == 0x61417272 && ld_dword(fs->win + 508) == 0xAA550000) {
            uint32_t fc = ld_dword(fs->win + 488);
            uint32_t nx = ld_dword(fs->win + 492);
            // A count larger than the volume is ignored and stays unknown, so f_getfree will count
            // the clusters itself.
            if (fc <= nclst) {
                fs->free_clst = fc;
            }
            if (fat_valid_clust(fs, nx)) {
                fs->last_clst = nx;
            }
        }
    }
    fs->fs_type = type;
    fs->cdir = 0;
    // The new id makes directory objects from an earlier mount invalid.
    fs->id = (uint16_t)(fs->id + 1);
    memset(fs->locks, 0, sizeof(fs->locks));
    return FR_OK;
}

// Mounts the volume selected by fs->drv and fs->part, which must be set beforehand. Changes still
// waiting in the window are dropped, not written, as the medium may be a different one.
FRESULT f_mount(FATFS *fs) {
    if (fs == nullptr) {
        return FR_INVALID_PARAMETER;
    }
    fs->wflag = 0;
    fs->winsect = FAT_INVALID_SECT;
    FRESULT res = mount_volume(fs);
    if (res != FR_OK) {
        fs->fs_type = 0;
    }
    return res;
}

// ---------------------------------------------------------------------------
// Labels. The label lives in a volume-label entry of the root directory and, for older
// systems, in the boot sector (and its FAT32 backup copy); both are kept equal.

static bool label_char_ok(uint8_t c) {
    // The range test comes first for a reason: strchr also finds the terminating zero, so a zero
    // byte must not reach it. Small letters pass here; f_setlabel converts them before asking.
    return c >= 0x20 && c < 0x7F && strchr("\"*+,./:;<=>?[\\]|", c) == nullptr;
}

// Finds the label entry; dp is left at it (FR_OK) or FR_NO_FILE.
static FRESULT find_label(FATFS *fs, DIR *dp) {
    dp->fs = fs;
    // Labels are looked for in the root alone, given as its first cluster on FAT32 and as 0
    // otherwise.
    dp->sclust = fs->fs_type == FS_FAT32 ? fs->dirbase : 0;
    FRESULT res = fat_dir_sdi(dp, 0);
    if (res != FR_OK) {
        return res;
    }
    return fat_dir_read(dp, true);
}

// Either output may be null and is then skipped. label needs room for 12 bytes, 11 characters and
// the end mark. A volume without a label entry gives an empty string and FR_OK.
FRESULT f_getlabel(FATFS *fs, char *label, uint32_t *vsn) {
    FRESULT res = fat_check_volume(fs, false);
    if (res != FR_OK) {
        return res;
    }
    if (label != nullptr) {
        DIR dj;
        res = find_label(fs, &dj);
        label[0] = 0;
        if (res == FR_OK) {
            const uint8_t *e = fat_dir_entry(&dj);
            size_t n = 11;
            // The entry pads the label with spaces to 11 bytes; they are cut off here.
            while (n > 0 && e[n - 1] == ' ') {
                --n;
            }
            for (size_t i = 0; i < n; ++i) {
                label[i] = (char)(e[i] >= 0x20 && e[i] < 0x7F ? e[i] : '_');
            }
            label[n] = 0;
            if (label[0] == 0x05) {
                label[0] = '_';
            }
        } else if (res != FR_NO_FILE) {
            return res;
        }
    }
    if (vsn != nullptr) {
        *vsn = fs->volid;
    }
    return FR_OK;
}

static FRESULT write_boot_label(FATFS *fs, const uint8_t *name11) {
    // An entry of 0 in the second place means that there is no backup copy to update.
    uint32_t secs[2] = {fs->volbase, 0};
    if (fs->fs_type == FS_FAT32) {
        FRESULT res = fat_move_window(fs, fs->volbase);
        if (res != FR_OK) {
            return res;
        }
        uint16_t bk = ld_word(fs->win + 50);
        // The backup must lie within the reserved area; a larger number would lead the write into
        // the FAT or the data.
        if (bk != 0 && bk < fs->fatbase - fs->volbase) {
            secs[1] = fs->volbase + bk;
        }
    }
    for (int i = 0; i < 2; ++i) {
        if (i == 1 && secs[1] == 0) {
            break;
        }
        FRESULT res = fat_move_window(fs, secs[i]);
        if (res != FR_OK) {
            return res;
        }
        uint8_t *b = fs->win;
        unsigned ofs = fs->fs_type == FS_FAT32 ? 71 : 43;
        // The mark is 5 bytes before the label, at 66 on FAT32 and 38 otherwise. Without it those
        // bytes may be something else and are left alone.
        if (b[ofs - 5] == 0x29) {  // the extended fields exist
            memcpy(b + ofs, name11, 11);
            fs->wflag = 1;
        }
    }
    return FR_OK;
}

// Checks and pads the whole name before touching the disk, then updates the root entry, the boot
// sectors and finally syncs. An empty label, or one made of spaces, removes the existing one.
FRESULT f_setlabel(FATFS *fs, const char *label) {
    FRESULT res = fat_check_volume(fs, true);
    if (res != FR_OK) {
        return res;
    }
    uint8_t name[11];
    memset(name, ' ', sizeof(name));
    size_t n = strlen(label);
    // Trailing spaces equal the padding, so they do not count towards the 11 characters.
    while (n > 0 && label[n - 1] == ' ') {
        --n;
    }
    if (n > 11) {
        return FR_INVALID_NAME;
    }
    for (size_t i = 0; i < n; ++i) {
        uint8_t c = (uint8_t)label[i];
        if (c >= 'a' && c <= 'z') {
            c = (uint8_t)(c - 0x20);
        }
        if (!label_char_ok(c)) {
            return FR_INVALID_NAME;
        }
        name[i] = c;
    }
    if (n > 0 && name[0] == ' ') {
        return FR_INVALID_NAME;
    }
    DIR dj;
    res = find_label(fs, &dj);
    if (res == FR_OK) {
        uint8_t *e = fat_dir_entry(&dj);
        if (n == 0) {
            // The slot is marked deleted, so the search for a free slot below can use it again.
            e[0] = DDEM;
        } else {
            memcpy(e, name, 11);
            uint32_t tm = get_fattime();
            st_dword(e + DIR_ModTime, tm);
        }
        fs->wflag = 1;
    } else if (res == FR_NO_FILE) {
        // When there is no entry and none is wanted, the root stays as it is, but the boot sector
        // is still updated.
        if (n != 0) {
            // A new label entry in the first free root slot.
            res = fat_dir_sdi(&dj, 0);
            while (res == FR_OK) {
                uint8_t *e = fat_dir_entry(&dj);
                if (e == nullptr) {
                    res = FR_DISK_ERR;
                    break;
                }
                // A first byte of 0 marks a slot not used so far, DDEM one whose entry was
                // deleted.
                if (e[0] == 0 || e[0] == DDEM) {
                    memset(e, 0, FAT_DIR_ENTRY);
                    memcpy(e, name, 11);
                    e[DIR_Attr] = AM_VOL;
                    st_dword(e + DIR_ModTime, get_fattime());
                    fs->wflag = 1;
                    break;
                }
                res = fat_dir_next(&dj, true);
            }
            if (res == FR_NO_FILE) {
                // The root has no free slot left, which is reported like a full volume.
                res = FR_DENIED;
            }
            if (res != FR_OK) {
                return res;
            }
        }
    } else {
        return res;
    }
    if (n == 0) {
        // The boot sector expresses a missing label by this fixed text, the same that f_mkfs
        // writes.
        memcpy(name, "NO NAME    ", 11);
    }
    res = write_boot_label(fs, name);
    return res != FR_OK ? res : fat_sync_fs(fs);
}
