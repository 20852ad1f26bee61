// Directory-level operations: listing, stat, create, remove, rename, current directory.
//
// Every operation that changes a directory writes it back (fat_sync_fs) before returning.
// A directory's first cluster starts with "." (itself) and ".." (its parent, 0 for the root).
#include <cstring>

#include "lib/fernfat/fernfat_internal.h"

// The maximum depth f_getcwd and the rename loop check follow; deeper means a damaged tree.
#define FAT_MAX_DEPTH (128)

// Gives the start cluster by which the root is known: the first cluster of its chain on FAT32, 0
// on FAT12/16, where the root is a fixed area outside the clusters.
static uint32_t root_of(const FATFS *fs) {
    return fs->fs_type == FS_FAT32 ? fs->dirbase : 0;
}

// The start cluster of the directory named by a resolved path (dp from fat_follow_path).
static FRESULT dir_cluster_of(DIR *dp, uint32_t *clst) {
    // A path without a final name leaves dp in the directory itself, so there is no entry to read.
    if (dp->fn[NSFLAG] & NS_NONAME) {
        *clst = dp->sclust;
        return FR_OK;
    }
    uint8_t *e = fat_dir_entry(dp);
    if (e == nullptr) {
        return FR_DISK_ERR;
    }
    if (!(e[DIR_Attr] & AM_DIR)) {
        return FR_NO_PATH;
    }
    uint32_t cl = fat_ld_clust(dp->fs, e);
    // A stored start cluster of 0 stands for the root, as in the ".." of a first-level directory;
    // FAT32 needs the real cluster number.
    if (cl == 0) {
        cl = root_of(dp->fs);
    } else if (!fat_valid_clust(dp->fs, cl)) {
        return FR_INT_ERR;
    }
    *clst = cl;
    return FR_OK;
}

// Resolves the path, then turns the entry found into a directory start and rewinds dp to index 0.
// dp->fs stays null on failure, so f_readdir and f_closedir refuse a DIR that was not opened.
FRESULT f_opendir(FATFS *fs, DIR *dp, const char *path) {
    if (dp == nullptr) {
        return FR_INVALID_OBJECT;
    }
    dp->fs = nullptr;
    FRESULT res = fat_check_volume(fs, false);
    if (res != FR_OK) {
        return res;
    }
    res = fat_follow_path(fs, dp, path);
    if (res == FR_NO_FILE) {
        res = FR_NO_PATH;
    }
    uint32_t cl;
    if (res == FR_OK && (res = dir_cluster_of(dp, &cl)) == FR_OK) {
        dp->sclust = cl;
        res = fat_dir_sdi(dp, 0);
    }
    if (res != FR_OK) {
        dp->fs = nullptr;
        return res;
    }
    dp->fs = fs;
    // Mounting changes fs->id, so a DIR opened before a remount no longer matches and f_readdir
    // rejects it.
    dp->id = fs->id;
    return FR_OK;
}

FRESULT f_closedir(DIR *dp) {
    if (dp == nullptr || dp->fs == nullptr) {
        return FR_INVALID_OBJECT;
    }
    dp->fs = nullptr;
    return FR_OK;
}

// Returns one entry per call and steps past it. A null fno rewinds instead. The end of the
// directory is FR_OK with an empty name, so callers must test fname[0] and not the result.
FRESULT f_readdir(DIR *dp, FILINFO *fno) {
    if (dp == nullptr || dp->fs == nullptr || dp->fs->fs_type == 0 || dp->id != dp->fs->id) {
        return FR_INVALID_OBJECT;
    }
    if (fno == nullptr) {
        return fat_dir_sdi(dp, 0);
    }
    for (;;) {
        FRESULT res = fat_dir_read(dp, false);
        if (res == FR_NO_FILE) {
            fno->fname[0] = 0;
            return FR_OK;
        }
        if (res != FR_OK) {
            return res;
        }
        uint8_t *e = fat_dir_entry(dp);
        if (e == nullptr) {
            return FR_DISK_ERR;
        }
        bool dot = e[DIR_Name] == '.';
        if (!dot) {
            fat_get_fileinfo(dp, fno);
        }
        // The step comes after the entry's data has been copied, as it may load another sector.
        // FR_NO_FILE here means that this was the last entry, which is still delivered.
        res = fat_dir_next(dp, false);
        if (res != FR_OK && res != FR_NO_FILE) {
            return res;
        }
        if (!dot) {
            return FR_OK;
        }
    }
}

FRESULT f_stat(FATFS *fs, const char *path, FILINFO *fno) {
    FRESULT res = fat_check_volume(fs, false);
    if (res != FR_OK) {
        return res;
    }
    DIR dj;
    res = fat_follow_path(fs, &dj, path);
    if (res != FR_OK) {
        return res;
    }
    // The root has no directory entry, so there is nothing to report on it.
    if (dj.fn[NSFLAG] & NS_NONAME) {
        return FR_INVALID_NAME;
    }
    if (fno != nullptr) {
        fat_get_fileinfo(&dj, fno);
    }
    return FR_OK;
}

// True if the directory starting at clst holds anything besides its dot entries.
static FRESULT dir_is_empty(FATFS *fs, uint32_t clst, bool *empty) {
    DIR sd;
    sd.fs = fs;
    sd.sclust = clst;
    FRESULT res = fat_dir_sdi(&sd, 0);
    *empty = true;
    while (res == FR_OK) {
        res = fat_dir_read(&sd, false);
        if (res != FR_OK) {
            break;
        }
        uint8_t *e = fat_dir_entry(&sd);
        if (e == nullptr) {
            return FR_DISK_ERR;
        }
        if (e[DIR_Name] != '.') {
            *empty = false;
            return FR_OK;
        }
        res = fat_dir_next(&sd, false);
    }
    // Running out of entries is the normal end for an empty directory; other errors are passed on.
    return res == FR_NO_FILE ? FR_OK : res;
}

// Resolves a path to an existing entry that may be changed (not the root, "." or "..", or
// an open file).
static FRESULT find_changeable(FATFS *fs, DIR *dp, const char *path) {
    FRESULT res = fat_follow_path(fs, dp, path);
    if (res != FR_OK) {
        return res;
    }
    if (dp->fn[NSFLAG] & (NS_NONAME | NS_DOT)) {
        return FR_INVALID_NAME;
    }
    // Open files are matched by directory sector and byte offset within it. With 16 entries of 32
    // bytes to a sector, index 35 gives 35 % 16 = 3, offset 96.
    return fat_check_lock(fs, dp->sect, (uint16_t)((dp->index % 16) * FAT_DIR_ENTRY), FAT_LOCK_REMOVE);
}

// Removes the entry first and frees the clusters afterwards. If the second part fails, some
// clusters stay allocated without an owner, but no entry points to clusters that may be given to
// another file.
FRESULT f_unlink(FATFS *fs, const char *path) {
    FRESULT res = fat_check_volume(fs, true);
    if (res != FR_OK) {
        return res;
    }
    DIR dj;
    if ((res = find_changeable(fs, &dj, path)) != FR_OK) {
        return res;
    }
    uint8_t *e = fat_dir_entry(&dj);
    if (e == nullptr) {
        return FR_DISK_ERR;
    }
    if (e[DIR_Attr] & AM_RDO) {
        return FR_DENIED;
    }
    // Read now, because e points into the window and the steps below load other sectors there.
    uint32_t dclst = fat_ld_clust(fs, e);
    if (e[DIR_Attr] & AM_DIR) {
        // The current directory cannot go, since fs->cdir would be left pointing to freed
        // clusters.
        if (dclst == 0 || dclst == fs->cdir) {
            return FR_DENIED;
        }
        bool empty;
        if ((res = dir_is_empty(fs, dclst, &empty)) != FR_OK) {
            return res;
        }
        if (!empty) {
            return FR_DENIED;
        }
    }
    if ((res = fat_dir_remove(&dj)) != FR_OK) {
        return res;
    }
    // An empty file has start cluster 0 and no chain to free. An out-of-range start is skipped, so
    // the entry can still be deleted.
    if (dclst != 0 && fat_valid_clust(fs, dclst) && (res = fat_remove_chain(fs, dclst, 0)) != FR_OK) {
        return res;
    }
    return fat_sync_fs(fs);
}

// Builds the new directory's cluster completely before registering its name, so that the name does
// not lead to a cluster with old contents. FR_NO_FILE from the path search is the wanted case: the
// parent exists and dj stands in it.
FRESULT f_mkdir(FATFS *fs, const char *path) {
    FRESULT res = fat_check_volume(fs, true);
    if (res != FR_OK) {
        return res;
    }
    DIR dj;
    res = fat_follow_path(fs, &dj, path);
    if (res == FR_OK) {
        return FR_EXIST;
    }
    if (res != FR_NO_FILE) {
        return res;
    }
    if (dj.fn[NSFLAG] & NS_DOT) {
        return FR_EXIST;
    }
    uint32_t dcl;
    if ((res = fat_create_chain(fs, 0, &dcl)) != FR_OK) {
        return res;
    }
    uint32_t tm = get_fattime();
    // Zeroing leaves the window on the last sector of the cluster, so the first one has to be
    // loaded again.
    if ((res = fat_zero_cluster(fs, dcl)) == FR_OK && (res = fat_move_window(fs, fat_clust2sect(fs, dcl))) == FR_OK) {
        uint8_t *d = fs->win;
        memset(d, ' ', 11);
        d[DIR_Name] = '.';
        d[DIR_Attr] = AM_DIR;
        st_dword(d + DIR_CrtTime, tm);
        st_dword(d + DIR_ModTime, tm);
        // The packed time holds the date in its upper 16 bits.
        st_word(d + DIR_LstAccDate, (uint16_t)(tm >> 16));
        fat_st_clust(fs, d, dcl);
        // ".." starts as a copy of "."; a second dot and the parent's cluster are then put in.
        memcpy(d + FAT_DIR_ENTRY, d, FAT_DIR_ENTRY);
        d[FAT_DIR_ENTRY + 1] = '.';
        // The parent is stored as 0 when it is the root, even on FAT32, where the root has a
        // cluster number.
        uint32_t pcl = dj.sclust == root_of(fs) ? 0 : dj.sclust;
        fat_st_clust(fs, d + FAT_DIR_ENTRY, pcl);
        // Set before registering, which may move the window; without the flag the dot entries
        // would be dropped.
        fs->wflag = 1;
        res = fat_dir_register(&dj);
    }
    if (res != FR_OK) {
        // The cluster goes back to the free ones. The result is ignored so that the caller sees
        // the first error.
        fat_remove_chain(fs, dcl, 0);
        return res;
    }
    uint8_t *e = fat_dir_entry(&dj);
    if (e == nullptr) {
        return FR_DISK_ERR;
    }
    e[DIR_Attr] = AM_DIR;
    st_dword(e + DIR_CrtTime, tm);
    st_dword(e + DIR_ModTime, tm);
    st_word(e + DIR_LstAccDate, (uint16_t)(tm >> 16));
    fat_st_clust(fs, e, dcl);
    fs->wflag = 1;
    return fat_sync_fs(fs);
}

// Registers the new name, copies the old entry's data to it and removes the old name last. A
// failure in between can leave two names for the same data, but not none.
FRESULT f_rename(FATFS *fs, const char *path_old, const char *path_new) {
    FRESULT res = fat_check_volume(fs, true);
    if (res != FR_OK) {
        return res;
    }
    DIR djo, djn;
    if ((res = find_changeable(fs, &djo, path_old)) != FR_OK) {
        return res;
    }
    uint8_t *e = fat_dir_entry(&djo);
    if (e == nullptr) {
        return FR_DISK_ERR;
    }
    uint8_t saved[FAT_DIR_ENTRY];
    // Resolving the new path reuses the window, so e would then point to other data.
    memcpy(saved, e, FAT_DIR_ENTRY);
    // An index counts within its own directory, so the sector is needed as well to recognise the
    // same entry.
    uint32_t old_sect = djo.sect, old_index = djo.index;
    bool is_dir = (saved[DIR_Attr] & AM_DIR) != 0;
    uint32_t dcl = fat_ld_clust(fs, saved);

    res = fat_follow_path(fs, &djn, path_new);
    if (res == FR_OK) {
        // Only the entry itself may already carry the new name (a change of case).
        if (djn.sect != old_sect || djn.index != old_index) {
            return FR_EXIST;
        }
        res = FR_NO_FILE;
    }
    if (res != FR_NO_FILE) {
        return res;
    }
    if (djn.fn[NSFLAG] & NS_DOT) {
        return FR_INVALID_NAME;
    }
    if (is_dir && djn.sclust != djo.sclust) {
        // A directory cannot move below itself: walk up from the new parent.
        uint32_t cl = djn.sclust;
        // Example: moving /a to /a/b/c starts at b, whose parent is a, equal to dcl, so the move
        // is refused. The depth limit ends the walk if damaged ".." links form a loop.
        for (int depth = 0; cl != root_of(fs) && cl != 0; ++depth) {
            if (cl == dcl || depth > FAT_MAX_DEPTH) {
                return FR_INVALID_NAME;
            }
            if ((res = fat_parent_cluster(fs, cl, &cl)) != FR_OK) {
                return res;
            }
        }
    }
    if ((res = fat_dir_register(&djn)) != FR_OK) {
        return res;
    }
    e = fat_dir_entry(&djn);
    if (e == nullptr) {
        return FR_DISK_ERR;
    }
    // Takes over times, start cluster and size. The name and the byte after the attributes stay as
    // registered, since they belong to the new name.
    memcpy(e + DIR_Attr + 2, saved + DIR_Attr + 2, FAT_DIR_ENTRY - DIR_Attr - 2);
    e[DIR_Attr] = saved[DIR_Attr];
    if (!is_dir) {
        // The archive bit marks the file as changed for backup programs.
        e[DIR_Attr] |= AM_ARC;
    }
    fs->wflag = 1;
    // With a new parent the ".." entry must change too, or walking up from the directory, as
    // f_getcwd does, would end in the old parent.
    if (is_dir && djn.sclust != djo.sclust && fat_valid_clust(fs, dcl)) {
        if ((res = fat_move_window(fs, fat_clust2sect(fs, dcl))) != FR_OK) {
            return res;
        }
        uint8_t *dd = fs->win + FAT_DIR_ENTRY;
        if (dd[0] == '.' && dd[1] == '.') {
            fat_st_clust(fs, dd, djn.sclust == root_of(fs) ? 0 : djn.sclust);
            fs->wflag = 1;
        }
    }
    // The old entries are found again by position: registering moved no entry.
    djo.index = old_index;
    if ((res = fat_dir_remove(&djo)) != FR_OK) {
        return res;
    }
    return fat_sync_fs(fs);
}

FRESULT f_chdir(FATFS *fs, const char *path) {
    FRESULT res = fat_check_volume(fs, false);
    if (res != FR_OK) {
        return res;
    }
    DIR dj;
    res = fat_follow_path(fs, &dj, path);
    if (res == FR_NO_FILE) {
        return FR_NO_PATH;
    }
    uint32_t cl;
    if (res == FR_OK && (res = dir_cluster_of(&dj, &cl)) == FR_OK) {
        // The root is kept as 0 on each FAT type, the same value that mounting sets.
        fs->cdir = cl == root_of(fs) ? 0 : cl;
    }
    return res;
}

// Walks from the current directory up to the root. Entries do not hold their own full path, so at
// each level the parent is searched for the subdirectory whose start cluster is the one just left.
FRESULT f_getcwd(FATFS *fs, char *buf, size_t len) {
    FRESULT res = fat_check_volume(fs, false);
    if (res != FR_OK) {
        return res;
    }
    if (len < 2) {
        return FR_NOT_ENOUGH_CORE;
    }
    // The path is built backwards at the end of buf, then moved to the front.
    size_t pos = len - 1;
    buf[pos] = 0;
    uint32_t cl = fs->cdir;
    FILINFO fno;
    for (int depth = 0; cl != 0 && cl != root_of(fs); ++depth) {
        uint32_t parent;
        if (depth > FAT_MAX_DEPTH || (res = fat_parent_cluster(fs, cl, &parent)) != FR_OK) {
            return res != FR_OK ? res : FR_INT_ERR;
        }
        DIR dj;
        dj.fs = fs;
        dj.sclust = parent == 0 ? root_of(fs) : parent;
        res = fat_dir_sdi(&dj, 0);
        bool found = false;
        while (res == FR_OK) {
            if ((res = fat_dir_read(&dj, false)) != FR_OK) {
                break;
            }
            uint8_t *e = fat_dir_entry(&dj);
            if (e == nullptr) {
                return FR_DISK_ERR;
            }
            if (e[DIR_Name] != '.' && (e[DIR_Attr] & AM_DIR) && fat_ld_clust(fs, e) == cl) {
                fat_get_fileinfo(&dj, &fno);
                found = true;
                break;
            }
            res = fat_dir_next(&dj, false);
        }
        if (!found) {
            // The parent has no entry for this cluster, so the tree is inconsistent.
            return res == FR_OK || res == FR_NO_FILE ? FR_INT_ERR : res;
        }
        size_t n = strlen(fno.fname);
        // pos is the number of bytes still free in front; the name and its slash must fit.
        if (n + 1 > pos) {
            return FR_NOT_ENOUGH_CORE;
        }
        pos -= n;
        memcpy(buf + pos, fno.fname, n);
        buf[--pos] = '/';
        cl = parent;
    }
    // Nothing was added, so the current directory is the root and the path is a single slash.
    if (pos == len - 1) {
        buf[--pos] = '/';
    }
    // Example: with len 16, "/a/b" lies at 11 to 14 and the end mark at 15, so 16 - 11 = 5 bytes
    // move. Source and target can overlap.
    memmove(buf, buf + pos, len - pos);
    return FR_OK;
}

// Sets the modification time and date from fno, which must not be null and holds them in FAT's
// packed form. Directories are accepted too, but not the root or the dot names.
FRESULT f_utime(FATFS *fs, const char *path, const FILINFO *fno) {
    FRESULT res = fat_check_volume(fs, true);
    if (res != FR_OK) {
        return res;
    }
    DIR dj;
    if ((res = fat_follow_path(fs, &dj, path)) != FR_OK) {
        return res;
    }
    if (dj.fn[NSFLAG] & (NS_NONAME | NS_DOT)) {
        return FR_INVALID_NAME;
    }
    uint8_t *e = fat_dir_entry(&dj);
    if (e == nullptr) {
        return FR_DISK_ERR;
    }
    st_word(e + DIR_ModTime, fno->ftime);
    st_word(e + DIR_ModDate, fno->fdate);
    fs->wflag = 1;
    return fat_sync_fs(fs);
}
