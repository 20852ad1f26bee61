// Files: opening, reading, writing, seeking, truncating, and the open-file lock table.
//
// A FIL caches one sector of the file in buf (sect, 0 for none; FA_DIRTY when it holds
// data not yet written). Whole sectors move straight between the caller's buffer and the
// disk. clust/clust_idx remember one cluster of the chain so that sequential access does not
// walk the chain from its start; the optional fast-seek map replaces the walk entirely. The
// directory entry (size, first cluster, time) is rewritten on f_sync when FA_MODIFIED.
// Bytes of a sector that lie beyond the end of the file are never returned, and any gap a
// write or truncation leaves is written as zeros, so stale disk contents never show.
#include <cstring>

#include "lib/fernfat/fernfat_internal.h"

// Source buffer for fill_gap. One sector is enough, because fill_gap asks for at most the rest of
// one sector at a time.
static const uint8_t zero_sector[FAT_SECTOR_SIZE] = {0};

// ---------------------------------------------------------------------------
// Locks.

static int find_lock(FATFS *fs, uint32_t sect, uint16_t ofs) {
    // The sect != 0 test matters because sect 0 marks a free slot. Without it a lookup for sector
    // 0 could match an unused entry.
    for (int i = 0; i < FAT_LOCKS; ++i) {
        if (fs->locks[i].sect == sect && fs->locks[i].ofs == ofs && sect != 0) {
            return i;
        }
    }
    return -1;
}

static bool has_free_lock(FATFS *fs) {
    for (int i = 0; i < FAT_LOCKS; ++i) {
        if (fs->locks[i].sect == 0) {
            return true;
        }
    }
    return false;
}

// An entry is identified by where its directory record lies: the sector and the byte offset within
// it. This function just checks; f_open takes the slot later through inc_lock.
FRESULT fat_check_lock(FATFS *fs, uint32_t sect, uint16_t ofs, int acc) {
    int i = find_lock(fs, sect, ofs);
    if (i < 0) {
        // Nobody has the entry open. An open needs a free slot to record itself, while a removal
        // takes none and so passes even with a full table.
        return acc == FAT_LOCK_REMOVE || has_free_lock(fs) ? FR_OK : FR_TOO_MANY_OPEN_FILES;
    }
    // The entry is already open. The one combination allowed is another reader joining existing
    // readers; a writer, or a removal, needs the entry to itself.
    if (acc != FAT_LOCK_READ || fs->locks[i].ctr == FAT_LOCK_WRITER) {
        return FR_LOCKED;
    }
    return FR_OK;
}

// Takes or shares a slot and returns its index plus one, so that 0 can mean the table is full.
// Compatibility is not tested here, so fat_check_lock must have passed first.
static uint8_t inc_lock(FATFS *fs, uint32_t sect, uint16_t ofs, bool write) {
    int i = find_lock(fs, sect, ofs);
    if (i < 0) {
        for (i = 0; i < FAT_LOCKS && fs->locks[i].sect != 0; ++i) {
        }
        if (i == FAT_LOCKS) {
            return 0;
        }
        fs->locks[i].sect = sect;
        fs->locks[i].ofs = ofs;
        fs->locks[i].ctr = 0;
    }
    // A writer stores the fixed mark FAT_LOCK_WRITER instead of a count; readers count up by one
    // each.
    fs->locks[i].ctr = write ? FAT_LOCK_WRITER : (uint16_t)(fs->locks[i].ctr + 1);
    return (uint8_t)(i + 1);
}

static void dec_lock(FATFS *fs, uint8_t id) {
    if (id == 0 || id > FAT_LOCKS) {
        return;
    }
    fat_lock_t *l = &fs->locks[id - 1];
    // A writer's mark drops straight to 0 and a reader count goes down by one. At 0 the slot is
    // freed by clearing sect, so three readers need three closes before a writer can get in.
    l->ctr = l->ctr == FAT_LOCK_WRITER || l->ctr <= 1 ? 0 : (uint16_t)(l->ctr - 1);
    if (l->ctr == 0) {
        l->sect = 0;
    }
}

// ---------------------------------------------------------------------------
// Helpers.

static FRESULT check_fil(FIL *fp) {
    // The handle copied the volume's id when it was opened. If the volume's id has changed since
    // then, the handle is refused, as are a closed handle and one whose open failed, both of which
    // have a null fs.
    if (fp == nullptr || fp->fs == nullptr || fp->fs->fs_type == 0 || fp->id != fp->fs->id) {
        return FR_INVALID_OBJECT;
    }
    return FR_OK;
}

// An open file that may be written now (opened for writing, the device allowing it).
static FRESULT check_writable(FIL *fp) {
    FRESULT res = check_fil(fp);
    if (res != FR_OK) {
        return res;
    }
    if (!(fp->flag & FA_WRITE)) {
        return FR_DENIED;
    }
    return fat_check_volume(fp->fs, true);
}

// Must run before buf is reused for another sector, or pending data is lost. On failure FA_DIRTY
// stays set, so a later call tries the write again.
static FRESULT flush_buf(FIL *fp) {
    if (fp->flag & FA_DIRTY) {
        if (disk_write(fp->fs->drv, fp->buf, fp->sect, 1) != FAT_DISK_OK) {
            return FR_DISK_ERR;
        }
        fp->flag &= (uint8_t)~FA_DIRTY;
    }
    return FR_OK;
}

// The cluster holding byte `pos` of the file; with extend the chain grows (FR_DENIED when
// the volume is full).
static FRESULT file_cluster(FIL *fp, uint32_t pos, bool extend, uint32_t *out) {
    FATFS *fs = fp->fs;
    // Turns a byte position into a cluster index within the file. With 8 sectors per cluster
    // (csize_log 3) the shift is 12, so byte 10000 lies in cluster index 2.
    uint32_t ci = pos >> (fs->csize_log + 9);
    // The map holds pairs of run length and first cluster, ended by a zero length. For the pairs
    // (3, 5), (1, 20), index 3 skips the first run, leaving ci at 0, and gives cluster 20.
    // Reaching the terminator means the position lies beyond the mapped file.
    if (fp->cltbl != nullptr) {
        const uint32_t *t = fp->cltbl + 1;
        for (;;) {
            uint32_t run = *t++;
            if (run == 0) {
                return FR_INT_ERR;
            }
            if (ci < run) {
                *out = *t + ci;
                return FR_OK;
            }
            ci -= run;
            ++t;
        }
    }
    // An empty file has no chain yet. The first write creates one, and FA_MODIFIED makes f_sync
    // store the new first cluster in the directory entry.
    if (fp->sclust == 0) {
        if (!extend) {
            return FR_INT_ERR;
        }
        uint32_t c;
        FRESULT res = fat_create_chain(fs, 0, &c);
        if (res != FR_OK) {
            return res;
        }
        fp->sclust = c;
        fp->clust = 0;
        fp->flag |= FA_MODIFIED;
    }
    // FAT links run forward only, so a target before the remembered cluster needs a restart from
    // sclust. A target at or after it continues from there.
    if (fp->clust == 0 || fp->clust_idx > ci) {
        fp->clust = fp->sclust;
        fp->clust_idx = 0;
    }
    if (!fat_valid_clust(fs, fp->clust)) {
        return FR_INT_ERR;
    }
    while (fp->clust_idx < ci) {
        uint32_t nxt = fat_get(fs, fp->clust);
        if (nxt == 0xFFFFFFFF) {
            return FR_DISK_ERR;
        }
        // The chain ends before the wanted index. When extending, the new cluster is linked after
        // the current one and nxt is replaced by it, so the walk goes on as if it had been there
        // already.
        if (fat_is_eoc(fs, nxt)) {
            if (!extend) {
                return FR_INT_ERR;
            }
            FRESULT res = fat_create_chain(fs, fp->clust, &nxt);
            if (res != FR_OK) {
                return res;
            }
        }
        fp->clust = nxt;
        ++fp->clust_idx;
    }
    *out = fp->clust;
    return FR_OK;
}

// Writes btw bytes at fptr (no gap handling); stops early when the volume is full.
static FRESULT write_data(FIL *fp, const uint8_t *buf, uint32_t btw, uint32_t *bw) {
    FATFS *fs = fp->fs;
    *bw = 0;
    while (btw > 0) {
        // Sector number within the cluster. The mask relies on csize being a power of two: at fptr
        // 5120 with csize 8, sector 10 of the file is sector 2 of its cluster.
        uint32_t csect = (fp->fptr / FAT_SECTOR_SIZE) & (fs->csize - 1u);
        uint32_t clst;
        FRESULT res = file_cluster(fp, fp->fptr, true, &clst);
        // A full volume is not an error here. The loop ends with FR_OK, and the caller sees *bw
        // smaller than btw.
        if (res == FR_DENIED) {
            break;
        }
        if (res != FR_OK) {
            return res;
        }
        uint32_t sect = fat_clust2sect(fs, clst) + csect;
        uint32_t wcnt;
        if (fp->fptr % FAT_SECTOR_SIZE == 0 && btw >= FAT_SECTOR_SIZE) {
            uint32_t cc = btw / FAT_SECTOR_SIZE;
            // One transfer stops at the cluster's end, since the next cluster of the chain may lie
            // elsewhere on the disk.
            if (cc > fs->csize - csect) {
                cc = fs->csize - csect;
            }
            // The buffered sector lies inside the range about to be written directly. If it stayed
            // dirty, a later flush would put old bytes over the new ones.
            if (fp->sect >= sect && fp->sect < sect + cc) {
                fp->sect = 0;  // superseded by the new data
                fp->flag &= (uint8_t)~FA_DIRTY;
            }
            if (disk_write(fs->drv, buf, sect, cc) != FAT_DISK_OK) {
                return FR_DISK_ERR;
            }
            wcnt = cc * FAT_SECTOR_SIZE;
        } else {
            if (fp->sect != sect) {
                if ((res = flush_buf(fp)) != FR_OK) {
                    return res;
                }
                // The old sector is read when it holds any byte of the file, so that the bytes
                // around the new ones survive. With fsize 1000, a write at 1000 starts in the
                // sector at 512 and must read it; with fsize 1024, a write at 1024 begins a fresh
                // sector, which is zeroed instead of showing old disk contents.
                if ((fp->fptr & ~(uint32_t)(FAT_SECTOR_SIZE - 1)) < fp->fsize) {
                    if (disk_read(fs->drv, fp->buf, sect, 1) != FAT_DISK_OK) {
                        fp->sect = 0;
                        return FR_DISK_ERR;
                    }
                } else {
                    memset(fp->buf, 0, sizeof(fp->buf));
                }
                fp->sect = sect;
            }
            uint32_t ofs = fp->fptr % FAT_SECTOR_SIZE;
            wcnt = FAT_SECTOR_SIZE - ofs;
            if (wcnt > btw) {
                wcnt = btw;
            }
            memcpy(fp->buf + ofs, buf, wcnt);
            fp->flag |= FA_DIRTY;
        }
        fp->fptr += wcnt;
        buf += wcnt;
        btw -= wcnt;
        *bw += wcnt;
        // The size grows with each piece, so the read-or-zero choice in the next round sees the
        // current end of the file.
        if (fp->fptr > fp->fsize) {
            fp->fsize = fp->fptr;
        }
        fp->flag |= FA_MODIFIED;
    }
    return FR_OK;
}

// Writes zeros from the end of the file up to fptr. *full is set when the volume ran out.
static FRESULT fill_gap(FIL *fp, bool *full) {
    *full = false;
    uint32_t target = fp->fptr;
    if (target <= fp->fsize) {
        return FR_OK;
    }
    // write_data works at fptr, so the pointer is moved back to the old end for the fill and put
    // back to target on each way out.
    fp->fptr = fp->fsize;
    while (fp->fptr < target) {
        uint32_t n = target - fp->fptr;
        // The first piece runs to the next sector boundary and later ones are whole sectors. From
        // size 1000 to target 2000 the pieces are 24, 512 and 464 bytes.
        uint32_t room = FAT_SECTOR_SIZE - fp->fptr % FAT_SECTOR_SIZE;
        if (n > room) {
            n = room;
        }
        uint32_t done;
        FRESULT res = write_data(fp, zero_sector, n, &done);
        if (res != FR_OK) {
            fp->fptr = target;
            return res;
        }
        if (done < n) {
            *full = true;
            break;
        }
    }
    fp->fptr = target;
    return FR_OK;
}

static FRESULT fill_gap_or_undo(FIL *fp, bool *full);

// ---------------------------------------------------------------------------
// The interface.

FRESULT f_open(FATFS *fs, FIL *fp, const char *path, uint8_t mode) {
    if (fp == nullptr) {
        return FR_INVALID_OBJECT;
    }
    // Cleared first, so that after any failed open check_fil rejects the handle. It is set again
    // as the last step, once the other fields are valid.
    fp->fs = nullptr;
    mode &= FA_READ | FA_WRITE | FA_CREATE_ALWAYS | FA_CREATE_NEW | FA_OPEN_APPEND;
    bool writes = (mode & (FA_WRITE | FA_CREATE_ALWAYS | FA_CREATE_NEW | FA_OPEN_ALWAYS)) != 0;
    FRESULT res = fat_check_volume(fs, writes);
    if (res != FR_OK) {
        return res;
    }
    DIR dj;
    res = fat_follow_path(fs, &dj, path);
    if (res == FR_OK) {
        // The path named the origin directory itself, which has no entry that could be opened as a
        // file.
        if (dj.fn[NSFLAG] & NS_NONAME) {
            return FR_INVALID_NAME;
        }
        // A sector holds 16 entries of 32 bytes, so index 35 is entry 3 of its sector, at offset
        // 96. The same pair is kept in dir_sect and dir_ofs for the lock and for f_sync.
        res = fat_check_lock(fs, dj.sect, (uint16_t)((dj.index % 16) * FAT_DIR_ENTRY),
                             (mode & FA_WRITE) ? FAT_LOCK_WRITE : FAT_LOCK_READ);
    }
    bool created = false;
    if (mode & (FA_CREATE_ALWAYS | FA_OPEN_ALWAYS | FA_CREATE_NEW)) {
        if (res == FR_NO_FILE) {
            // The free slot is checked before the entry is registered; otherwise a full lock table
            // would leave a new empty file behind from an open that failed.
            res = has_free_lock(fs) ? fat_dir_register(&dj) : FR_TOO_MANY_OPEN_FILES;
            created = res == FR_OK;
            // Sends the new entry through the same initialisation as an overwritten file.
            mode |= FA_CREATE_ALWAYS;
        } else if (res == FR_OK) {
            uint8_t *e = fat_dir_entry(&dj);
            if (e == nullptr) {
                return FR_DISK_ERR;
            }
            // Covers every creating mode, so a directory or read-only file is refused before
            // anything in its entry is changed.
            if (e[DIR_Attr] & (AM_RDO | AM_DIR)) {
                res = FR_DENIED;
            } else if (mode & FA_CREATE_NEW) {
                res = FR_EXIST;
            }
        }
        if (res == FR_OK && (mode & FA_CREATE_ALWAYS)) {
            uint8_t *e = fat_dir_entry(&dj);
            if (e == nullptr) {
                return FR_DISK_ERR;
            }
            uint32_t tm = get_fattime();
            // The old first cluster must be read before the entry is cleared, or its chain could
            // no longer be found and freed. A newly registered entry has no chain.
            uint32_t cl = created ? 0 : fat_ld_clust(fs, e);
            // The 32-bit time has the date in its upper half. Stored little-endian at DIR_CrtTime
            // it also fills DIR_CrtDate, and the same holds for the modification pair.
            st_dword(e + DIR_CrtTime, tm);
            st_dword(e + DIR_ModTime, tm);
            st_word(e + DIR_LstAccDate, (uint16_t)(tm >> 16));
            e[DIR_Attr] = AM_ARC;
            fat_st_clust(fs, e, 0);
            st_dword(e + DIR_FileSize, 0);
            // Marks the window as changed, so the cleared entry is written back when the window
            // moves or is synchronised.
            fs->wflag = 1;
            if (cl != 0 && fat_valid_clust(fs, cl)) {
                res = fat_remove_chain(fs, cl, 0);
                fs->last_clst = cl - 1;
            }
            if (res == FR_OK) {
                res = fat_sync_fs(fs);
            }
        }
    } else if (res == FR_OK) {
        uint8_t *e = fat_dir_entry(&dj);
        if (e == nullptr) {
            return FR_DISK_ERR;
        }
        if (e[DIR_Attr] & AM_DIR) {
            res = FR_NO_FILE;
        } else if ((mode & FA_WRITE) && (e[DIR_Attr] & AM_RDO)) {
            res = FR_DENIED;
        }
    }
    if (res != FR_OK) {
        return res;
    }
    // Fetched again because freeing a chain or registering an entry may have moved the window,
    // which makes earlier entry pointers invalid.
    uint8_t *e = fat_dir_entry(&dj);
    if (e == nullptr) {
        return FR_DISK_ERR;
    }
    fp->dir_sect = dj.sect;
    fp->dir_ofs = (uint16_t)((dj.index % 16) * FAT_DIR_ENTRY);
    fp->attr = e[DIR_Attr];
    fp->sclust = fat_ld_clust(fs, e);
    fp->fsize = ld_dword(e + DIR_FileSize);
    fp->lockid = inc_lock(fs, fp->dir_sect, fp->dir_ofs, (mode & FA_WRITE) != 0);
    if (fp->lockid == 0) {
        return FR_TOO_MANY_OPEN_FILES;
    }
    // Keeps just the access bits, so FA_DIRTY and FA_MODIFIED start clear.
    fp->flag = (uint8_t)(mode & (FA_READ | FA_WRITE));
    fp->fptr = (mode & FA_OPEN_APPEND) == FA_OPEN_APPEND ? fp->fsize : 0;
    fp->clust = 0;
    fp->clust_idx = 0;
    fp->sect = 0;
    fp->cltbl = nullptr;
    fp->id = fs->id;
    fp->fs = fs;
    return FR_OK;
}

FRESULT f_read(FIL *fp, void *buff, uint32_t btr, uint32_t *br) {
    *br = 0;
    FRESULT res = check_fil(fp);
    if (res != FR_OK) {
        return res;
    }
    if (!(fp->flag & FA_READ)) {
        return FR_DENIED;
    }
    FATFS *fs = fp->fs;
    uint8_t *buf = (uint8_t *)buff;
    // f_lseek may leave fptr beyond the end. That is a successful read of 0 bytes, and returning
    // here also keeps the subtraction below from wrapping.
    if (fp->fptr >= fp->fsize) {
        return FR_OK;
    }
    if (btr > fp->fsize - fp->fptr) {
        btr = fp->fsize - fp->fptr;
    }
    while (btr > 0) {
        uint32_t csect = (fp->fptr / FAT_SECTOR_SIZE) & (fs->csize - 1u);
        uint32_t clst;
        if ((res = file_cluster(fp, fp->fptr, false, &clst)) != FR_OK) {
            return res;
        }
        uint32_t sect = fat_clust2sect(fs, clst) + csect;
        uint32_t rcnt;
        if (fp->fptr % FAT_SECTOR_SIZE == 0 && btr >= FAT_SECTOR_SIZE) {
            uint32_t cc = btr / FAT_SECTOR_SIZE;
            if (cc > fs->csize - csect) {
                cc = fs->csize - csect;
            }
            // The direct read comes from the disk, so unwritten buffer contents in its range must
            // get there first. The buffer stays valid afterwards.
            if ((fp->flag & FA_DIRTY) && fp->sect >= sect && fp->sect < sect + cc &&
                (res = flush_buf(fp)) != FR_OK) {
                return res;
            }
            if (disk_read(fs->drv, buf, sect, cc) != FAT_DISK_OK) {
                return FR_DISK_ERR;
            }
            rcnt = cc * FAT_SECTOR_SIZE;
        } else {
            if (fp->sect != sect) {
                if ((res = flush_buf(fp)) != FR_OK) {
                    return res;
                }
                if (disk_read(fs->drv, fp->buf, sect, 1) != FAT_DISK_OK) {
                    // A failed read may have left anything in buf, so it must not pass for a
                    // cached sector.
                    fp->sect = 0;
                    return FR_DISK_ERR;
                }
                fp->sect = sect;
            }
            uint32_t ofs = fp->fptr % FAT_SECTOR_SIZE;
            rcnt = FAT_SECTOR_SIZE - ofs;
            if (rcnt > btr) {
                rcnt = btr;
            }
            memcpy(buf, fp->buf + ofs, rcnt);
        }
        fp->fptr += rcnt;
        buf += rcnt;
        btr -= rcnt;
        *br += rcnt;
    }
    return FR_OK;
}

FRESULT f_write(FIL *fp, const void *buff, uint32_t btw, uint32_t *bw) {
    *bw = 0;
    FRESULT res = check_writable(fp);
    if (res != FR_OK) {
        return res;
    }
    bool full;
    // With no room for the gap, the call returns FR_OK with *bw still 0, the same way a full
    // volume is reported for ordinary data.
    if ((res = fill_gap_or_undo(fp, &full)) != FR_OK || full) {
        return res;
    }
    // Keeps fptr and fsize from wrapping past 32 bits. At fptr 0xFFFFFF00 a request for 1000 bytes
    // is cut to 255.
    if (btw > 0xFFFFFFFFu - fp->fptr) {
        btw = 0xFFFFFFFFu - fp->fptr;  // a FAT file ends below 4 GiB
    }
    return write_data(fp, (const uint8_t *)buff, btw, bw);
}

// Moves the pointer without touching the disk or checking the size. A position beyond the end
// takes effect at the next f_write or f_truncate, which fills the gap with zeros.
FRESULT f_lseek(FIL *fp, uint32_t ofs) {
    FRESULT res = check_fil(fp);
    if (res == FR_OK) {
        fp->fptr = ofs;
    }
    return res;
}

// Cuts the file to `size` bytes (not beyond its end), freeing the clusters after it.
static FRESULT shrink_to(FIL *fp, uint32_t size) {
    FATFS *fs = fp->fs;
    // Flushed first because the buffered sector may hold bytes that stay in the file, then
    // forgotten because it may belong to a cluster about to be freed.
    FRESULT res = flush_buf(fp);
    if (res != FR_OK) {
        return res;
    }
    fp->sect = 0;
    if (size == 0) {
        if (fp->sclust != 0) {
            res = fat_remove_chain(fs, fp->sclust, 0);
        }
        fp->sclust = 0;
        fp->clust = 0;
    } else {
        uint32_t c;
        // Finds the cluster of the last byte kept; using size itself would keep one cluster too
        // many when size is a multiple of the cluster size. It also leaves clust on a cluster that
        // survives the cut.
        if ((res = file_cluster(fp, size - 1, false, &c)) != FR_OK) {
            return res;
        }
        uint32_t nxt = fat_get(fs, c);
        if (nxt == 0xFFFFFFFF) {
            return FR_DISK_ERR;
        }
        if (!fat_is_eoc(fs, nxt)) {
            res = fat_remove_chain(fs, nxt, c);
        }
    }
    fp->fsize = size;
    fp->flag |= FA_MODIFIED;
    return res;
}

// fill_gap, undone when the volume runs out of room: the file keeps its old size.
static FRESULT fill_gap_or_undo(FIL *fp, bool *full) {
    uint32_t old_size = fp->fsize, target = fp->fptr;
    FRESULT res = fill_gap(fp, full);
    if (res == FR_OK && *full) {
        res = shrink_to(fp, old_size);
        // The pointer still lies beyond the end, where the caller had put it.
        fp->fptr = target;
    }
    return res;
}

FRESULT f_truncate(FIL *fp) {
    FRESULT res = check_writable(fp);
    if (res != FR_OK) {
        return res;
    }
    // Truncating beyond the end grows the file with zeros up to fptr. Unlike f_write, it reports a
    // full volume as FR_DENIED.
    if (fp->fptr > fp->fsize) {
        bool full;
        if ((res = fill_gap_or_undo(fp, &full)) != FR_OK) {
            return res;
        }
        return full ? FR_DENIED : FR_OK;
    }
    if (fp->fptr == fp->fsize) {
        return FR_OK;
    }
    return shrink_to(fp, fp->fptr);
}

FRESULT f_sync(FIL *fp) {
    FRESULT res = check_fil(fp);
    if (res != FR_OK) {
        return res;
    }
    if (!(fp->flag & FA_WRITE)) {
        return FR_OK;
    }
    FATFS *fs = fp->fs;
    // File data goes out before the directory entry that describes its size and first cluster.
    if ((res = flush_buf(fp)) != FR_OK) {
        return res;
    }
    if (fp->flag & FA_MODIFIED) {
        // The entry is reached through the shared window, so its sector must be loaded before
        // dir_ofs can be applied to fs->win.
        if ((res = fat_move_window(fs, fp->dir_sect)) != FR_OK) {
            return res;
        }
        uint8_t *e = fs->win + fp->dir_ofs;
        e[DIR_Attr] |= AM_ARC;
        fat_st_clust(fs, e, fp->sclust);
        st_dword(e + DIR_FileSize, fp->fsize);
        uint32_t tm = get_fattime();
        st_dword(e + DIR_ModTime, tm);
        st_word(e + DIR_LstAccDate, (uint16_t)(tm >> 16));
        fs->wflag = 1;
        fp->flag &= (uint8_t)~FA_MODIFIED;
    }
    return fat_sync_fs(fs);
}

FRESULT f_close(FIL *fp) {
    FRESULT res = check_fil(fp);
    if (res != FR_OK) {
        return res;
    }
    res = f_sync(fp);
    // The lock is released and the handle cleared even when f_sync failed, so a disk error does
    // not keep the slot occupied. The error is still returned.
    dec_lock(fp->fs, fp->lockid);
    fp->fs = nullptr;
    fp->cltbl = nullptr;
    return res;
}

// Builds the map that file_cluster uses. For clusters 5, 6, 7, 20 the table is 6, 3, 5, 1, 20, 0:
// total words, two pairs of length and start, and the terminator. The handle keeps the pointer, so
// the caller's table must live until f_close.
FRESULT f_linkmap(FIL *fp, uint32_t *tbl, uint32_t *len) {
    FRESULT res = check_fil(fp);
    if (res != FR_OK) {
        return res;
    }
    // A map describes a fixed chain, so it is refused for a handle that could grow or cut the
    // file.
    if (fp->flag & FA_WRITE) {
        return FR_DENIED;
    }
    FATFS *fs = fp->fs;
    uint32_t need = 2;  // the size word and the terminator
    // Rounds up to whole clusters: with 4096-byte clusters, 4096 bytes need 1 and 4097 need 2.
    // Size 0 is handled apart because fsize - 1 would wrap.
    uint32_t n_clusters = fp->fsize == 0 ? 0 : ((fp->fsize - 1) >> (fs->csize_log + 9)) + 1;
    uint32_t cl = fp->sclust;
    uint32_t pos = 1;
    for (uint32_t i = 0; i < n_clusters;) {
        if (!fat_valid_clust(fs, cl)) {
            return FR_INT_ERR;
        }
        uint32_t start = cl, run = 0;
        for (;;) {
            ++run;
            ++i;
            uint32_t nxt = fat_get(fs, cl);
            if (nxt == 0xFFFFFFFF) {
                return FR_DISK_ERR;
            }
            cl = nxt;
            // A run ends where the next cluster is not adjacent, or where the file's size is
            // covered even if the chain goes on.
            if (i >= n_clusters || nxt != start + run) {
                break;
            }
        }
        need += 2;
        // Counting continues when the table is missing or too small, so that *len can report the
        // full size needed. The caller can then retry with a table of that many words.
        if (tbl != nullptr && need <= *len) {
            tbl[pos++] = run;
            tbl[pos++] = start;
        }
    }
    if (tbl == nullptr || need > *len) {
        *len = need;
        return FR_NOT_ENOUGH_CORE;
    }
    tbl[0] = need;
    tbl[pos] = 0;
    fp->cltbl = tbl;
    return FR_OK;
}
