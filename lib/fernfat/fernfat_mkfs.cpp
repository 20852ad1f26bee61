// Making a file system: layout choice, boot sector, FSInfo, empty FATs and root directory.
//
// The FAT type follows from the cluster count (below 4085 FAT12, below 65525 FAT16, else
// FAT32), so the layout is computed for a cluster size and then checked against the type
// asked for. Without FM_SFD the device gets a partition table with one partition, unless the
// volume names a partition (part 1-4) of a table already on the device: then the file system
// fills that partition and the table is left as it is.
#include <cstring>

#include "lib/fernfat/fernfat_internal.h"

#define MIN_FAT12_SECTORS (64)

struct layout_t {
    uint8_t type;
    uint32_t au;        // sectors per cluster
    uint32_t rsvd;
    uint32_t n_fats;
    uint32_t n_root;
    uint32_t fatsz;
    uint32_t nclst;
};

// Computes the layout of a volume of sz sectors with clusters of au sectors as `type`
// (FS_FAT32, or FS_FAT16 standing for FAT12/16). False when it does not give that type.
static bool plan(uint32_t sz, uint32_t au, uint8_t type, layout_t *l) {
    l->au = au;
    l->n_fats = sz >= 131072 ? 2 : 1;
    if (type == FS_FAT32) {
        l->rsvd = 32;
        l->n_root = 0;
    } else {
        l->rsvd = 1;
        l->n_root = sz < 1024 ? 64 : sz < 4096 ? 256 : 512;
    }
    uint32_t rootsec = l->n_root * FAT_DIR_ENTRY / FAT_SECTOR_SIZE;
    if (sz <= l->rsvd + rootsec + l->n_fats + au) {
        return false;
    }
    // FAT size from the upper bound on clusters, then the clusters that remain.
    uint64_t max_clst = (sz - l->rsvd - rootsec) / au;
    uint64_t bytes;
    if (type == FS_FAT32) {
        bytes = (max_clst + 2) * 4;
    } else if (max_clst + 2 < 4085) {
        bytes = ((max_clst + 2) * 3 + 1) / 2;
    } else {
        bytes = (max_clst + 2) * 2;
    }
    l->fatsz = (uint32_t)((bytes + FAT_SECTOR_SIZE - 1) / FAT_SECTOR_SIZE);
    uint64_t sys = (uint64_t)l->rsvd + (uint64_t)l->fatsz * l->n_fats + rootsec;
    if (sys >= sz) {
        return false;
    }
    l->nclst = (uint32_t)((sz - sys) / au);
    if (l->nclst == 0) {
        return false;
    }
    if (type == FS_FAT32) {
        l->type = FS_FAT32;
        return l->nclst >= 65525 && l->nclst <= 0x0FFFFFF5;
    }
    // FAT12 when few clusters: recompute the FAT for 12-bit entries if the type changed.
    l->type = l->nclst < 4085 ? FS_FAT12 : FS_FAT16;
    if (l->type == FS_FAT16 && bytes < (uint64_t)(l->nclst + 2) * 2) {
        return false;
    }
    return l->nclst < 65525;
}

// Sectors per cluster for FAT32 by volume size, as common tools choose.
static uint32_t fat32_au(uint32_t sz) {
    if (sz <= 532480) {
        return 1;  // up to 260 MiB
    }
    if (sz <= 16777216) {
        return 8;  // 8 GiB
    }
    if (sz <= 33554432) {
        return 16;
    }
    if (sz <= 67108864) {
        return 32;
    }
    return 64;
}

static FRESULT write_sector(FATFS *fs, uint8_t *buf, uint32_t sect) {
    int r = disk_write(fs->drv, buf, sect, 1);
    return r == FAT_DISK_OK ? FR_OK : r == FAT_DISK_WRPRT ? FR_WRITE_PROTECTED : FR_DISK_ERR;
}

static FRESULT zero_sectors(FATFS *fs, uint8_t *buf, uint32_t sect, uint32_t n) {
    memset(buf, 0, FAT_SECTOR_SIZE);
    for (uint32_t i = 0; i < n; ++i) {
        FRESULT res = write_sector(fs, buf, sect + i);
        if (res != FR_OK) {
            return res;
        }
    }
    return FR_OK;
}

static void build_boot_sector(uint8_t *b, const layout_t *l, uint32_t sz, uint32_t hidden, uint32_t volid) {
    memset(b, 0, FAT_SECTOR_SIZE);
    b[0] = 0xEB;
    b[1] = l->type == FS_FAT32 ? 0x58 : 0x3C;
    b[2] = 0x90;
    memcpy(b + 3, "FERNWICK", 8);
    st_word(b + 11, FAT_SECTOR_SIZE);
    b[13] = (uint8_t)l->au;
    st_word(b + 14, (uint16_t)l->rsvd);
    b[16] = (uint8_t)l->n_fats;
    st_word(b + 17, (uint16_t)l->n_root);
    if (sz < 0x10000) {
        st_word(b + 19, (uint16_t)sz);
    } else {
        st_dword(b + 32, sz);
    }
    b[21] = 0xF8;
    st_word(b + 24, 63);
    st_word(b + 26, 255);
    st_dword(b + 28, hidden);
    unsigned ext;
    if (l->type == FS_FAT32) {
        st_dword(b + 36, l->fatsz);
        st_dword(b + 44, 2);   // root directory cluster
        st_word(b + 48, 1);    // FSInfo sector
        st_word(b + 50, 6);    // backup boot sector
        ext = 64;
    } else {
        st_word(b + 22, (uint16_t)l->fatsz);
        ext = 36;
    }
    b[ext] = 0x80;        // drive number
    b[ext + 2] = 0x29;    // extended boot signature
    st_dword(b + ext + 3, volid);
    memcpy(b + ext + 7, "NO NAME    ", 11);
    memcpy(b + ext + 18, l->type == FS_FAT12 ? "FAT12   " : l->type == FS_FAT16 ? "FAT16   " : "FAT32   ", 8);
    st_word(b + 510, 0xAA55);
}

// The partition fs->part of a table on sector 0: *start and *size (in sectors, the size cut
// to the device) when the entry is in use, else both 0. A sector 0 that is a boot sector or
// carries no boot signature holds no table.
static FRESULT find_partition(FATFS *fs, uint8_t *buf, uint32_t n_sect, uint32_t *start, uint32_t *size) {
    *start = 0;
    *size = 0;
    if (disk_read(fs->drv, buf, 0, 1) != FAT_DISK_OK) {
        return FR_DISK_ERR;
    }
    bool jump = buf[0] == 0xEB || buf[0] == 0xE9 || buf[0] == 0xE8;
    if (ld_word(buf + 510) != 0xAA55 || (jump && ld_word(buf + 11) == FAT_SECTOR_SIZE)) {
        return FR_OK;
    }
    const uint8_t *pe = buf + 446 + 16 * (fs->part - 1);
    uint32_t first = ld_dword(pe + 8);
    uint32_t count = ld_dword(pe + 12);
    if (pe[4] == 0 || pe[4] == 0xEE || first == 0 || first >= n_sect || count == 0) {
        return FR_OK;
    }
    *start = first;
    *size = count < n_sect - first ? count : n_sect - first;
    return FR_OK;
}

FRESULT f_mkfs(FATFS *fs, uint8_t opt, uint32_t au_bytes, void *work, size_t len) {
    if (fs == nullptr || work == nullptr || len < FAT_SECTOR_SIZE) {
        return FR_INVALID_PARAMETER;
    }
    uint8_t *buf = (uint8_t *)work;
    fs->fs_type = 0;  // whatever was mounted is gone
    fs->wflag = 0;
    fs->winsect = FAT_INVALID_SECT;
    uint8_t stat = 0;
    if (disk_ioctl(fs->drv, FAT_IOCTL_INIT, &stat) != FAT_DISK_OK || (stat & FAT_STA_NOINIT)) {
        return FR_NOT_READY;
    }
    if (stat & FAT_STA_PROTECT) {
        return FR_WRITE_PROTECTED;
    }
    uint16_t ss = FAT_SECTOR_SIZE;
    if (disk_ioctl(fs->drv, FAT_IOCTL_SECTOR_SIZE, &ss) == FAT_DISK_OK && ss != FAT_SECTOR_SIZE) {
        return FR_MKFS_ABORTED;
    }
    uint32_t n_sect = 0;
    if (disk_ioctl(fs->drv, FAT_IOCTL_SECTOR_COUNT, &n_sect) != FAT_DISK_OK || n_sect == 0) {
        return FR_DISK_ERR;
    }
    if ((opt & FM_ANY) == 0) {
        opt |= FM_ANY;
    }
    uint32_t au = au_bytes / FAT_SECTOR_SIZE;
    if (au_bytes != 0 && (au_bytes % FAT_SECTOR_SIZE != 0 || au > 128 || (au & (au - 1)) != 0)) {
        return FR_INVALID_PARAMETER;
    }
    uint32_t b_vol = 0;
    uint32_t part_size = 0;
    if (fs->part >= 1 && fs->part <= 4) {
        FRESULT res = find_partition(fs, buf, n_sect, &b_vol, &part_size);
        if (res != FR_OK) {
            return res;
        }
    }
    if (part_size != 0) {
        opt |= FM_SFD;  // the table stays
    } else if (!(opt & FM_SFD)) {
        b_vol = n_sect >= 262144 ? 2048 : 63;
        if (n_sect <= b_vol + MIN_FAT12_SECTORS) {
            return FR_MKFS_ABORTED;
        }
    }
    uint32_t sz = part_size != 0 ? part_size : n_sect - b_vol;
    if (sz < MIN_FAT12_SECTORS) {
        return FR_MKFS_ABORTED;
    }

    // Choose the type and the cluster size.
    layout_t l;
    bool ok = false;
    bool want32 = (opt & FM_FAT32) && (!(opt & FM_FAT) || sz > 2097152);  // FAT32 above 1 GiB
    if (want32) {
        uint32_t a = au != 0 ? au : fat32_au(sz);
        ok = plan(sz, a, FS_FAT32, &l);
        while (!ok && au == 0 && a > 1) {
            a /= 2;  // more clusters are needed for FAT32
            ok = plan(sz, a, FS_FAT32, &l);
        }
    }
    if (!ok && (opt & FM_FAT)) {
        if (au != 0) {
            ok = plan(sz, au, FS_FAT16, &l);
        } else {
            for (uint32_t a = 1; a <= 64 && !ok; a *= 2) {
                ok = plan(sz, a, FS_FAT16, &l);
            }
        }
    }
    if (!ok) {
        return FR_MKFS_ABORTED;
    }

    uint32_t volid = make_volid();
    FRESULT res;
    if (b_vol != 0 && part_size == 0) {
        memset(buf, 0, FAT_SECTOR_SIZE);
        uint8_t *pe = buf + 446;
        pe[0] = 0;
        pe[1] = 0xFE, pe[2] = 0xFF, pe[3] = 0xFF;  // CHS not used
        pe[4] = l.type == FS_FAT32 ? 0x0C : l.type == FS_FAT12 ? 0x01 : sz < 65536 ? 0x04 : 0x06;
        pe[5] = 0xFE, pe[6] = 0xFF, pe[7] = 0xFF;
        st_dword(pe + 8, b_vol);
        st_dword(pe + 12, sz);
        st_word(buf + 510, 0xAA55);
        if ((res = write_sector(fs, buf, 0)) != FR_OK) {
            return res;
        }
    }
    // Reserved area, FATs and (FAT12/16) root directory, all zeros first.
    uint32_t rootsec = l.n_root * FAT_DIR_ENTRY / FAT_SECTOR_SIZE;
    uint32_t fatbase = b_vol + l.rsvd;
    if ((res = zero_sectors(fs, buf, b_vol, l.rsvd)) != FR_OK ||
        (res = zero_sectors(fs, buf, fatbase, l.fatsz * l.n_fats + rootsec)) != FR_OK) {
        return res;
    }
    uint32_t database = fatbase + l.fatsz * l.n_fats + rootsec;
    if (l.type == FS_FAT32 && (res = zero_sectors(fs, buf, database, l.au)) != FR_OK) {
        return res;
    }
    // The first FAT sector of each copy: media and end marks (and the root's chain).
    for (uint32_t n = 0; n < l.n_fats; ++n) {
        memset(buf, 0, FAT_SECTOR_SIZE);
        if (l.type == FS_FAT32) {
            st_dword(buf + 0, 0x0FFFFFF8);
            st_dword(buf + 4, 0x0FFFFFFF);
            st_dword(buf + 8, 0x0FFFFFFF);
        } else if (l.type == FS_FAT16) {
            st_dword(buf + 0, 0xFFFFFFF8);
        } else {
            buf[0] = 0xF8, buf[1] = 0xFF, buf[2] = 0xFF;
        }
        if ((res = write_sector(fs, buf, fatbase + n * l.fatsz)) != FR_OK) {
            return res;
        }
    }
    if (l.type == FS_FAT32) {
        // FSInfo and its backup, then the backup boot sector.
        memset(buf, 0, FAT_SECTOR_SIZE);
        st_dword(buf + 0, 0x41615252);
        st_dword(buf + 484, 0x61417272);
        st_dword(buf + 488, l.nclst - 1);
        st_dword(buf + 492, 2);
        st_dword(buf + 508, 0xAA550000);
        if ((res = write_sector(fs, buf, b_vol + 1)) != FR_OK || (res = write_sector(fs, buf, b_vol + 7)) != FR_OK) {
            return res;
        }
        build_boot_sector(buf, &l, sz, b_vol, volid);
        if ((res = write_sector(fs, buf, b_vol + 6)) != FR_OK) {
            return res;
        }
    }
    build_boot_sector(buf, &l, sz, b_vol, volid);
    if ((res = write_sector(fs, buf, b_vol)) != FR_OK) {
        return res;
    }
    return disk_ioctl(fs->drv, FAT_IOCTL_SYNC, nullptr) == FAT_DISK_OK ? FR_OK : FR_DISK_ERR;
}
