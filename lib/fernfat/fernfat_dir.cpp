// Directories: walking entries, long and short names, path resolution and registering names.
//
// A directory is a chain of clusters (sclust), or for FAT12/16 the fixed root area
// (sclust 0); the FAT32 root is a chain starting at fs->dirbase. A DIR points at one entry
// (index, in sector sect, inside cluster clust); sect 0 means the walk has ended.
//
// A name is one short entry (8.3, upper case, with two lower-case flags in DIR_NTres) and,
// when the name does not fit that form, long-name entries before it that hold it in UTF-16,
// 13 units each, in reverse order, each carrying the checksum of the short name. Long
// entries whose order or checksum do not match their short entry are ignored.
#include <cstring>

#include "lib/fernfat/fernfat_internal.h"

// ---------------------------------------------------------------------------
// Characters.

// Upper case for name comparison: ASCII, Latin-1, Latin Extended-A, Greek, Cyrillic.
static uint16_t wupper(uint16_t c) {
    if (c < 0x80) {
        return c >= 'a' && c <= 'z' ? (uint16_t)(c - 0x20) : c;
    }
    // Lower and upper case lie 0x20 apart here, so 0xE9 becomes 0xC9. 0xF7 is the division sign
    // and has no case, and 0xFF has its capital outside Latin-1, hence the separate case below.
    if (c >= 0xE0 && c <= 0xFE && c != 0xF7) {
        return (uint16_t)(c - 0x20);
    }
    if (c == 0xFF) {
        return 0x178;
    }
    if (c >= 0x100 && c <= 0x17F) {
        // Latin Extended-A sets its letters in pairs, but the parity changes along the block. In
        // these ranges the capital is even, so 0x101 becomes 0x100; in the ranges tested next the
        // capital is odd, so 0x13A becomes 0x139. Code points in neither group are returned
        // unchanged.
        bool odd_is_lower = (c >= 0x100 && c <= 0x137) || (c >= 0x14A && c <= 0x177);
        if (odd_is_lower) {
            return (c & 1) ? (uint16_t)(c - 1) : c;
        }
        if ((c >= 0x139 && c <= 0x148) || (c >= 0x179 && c <= 0x17E)) {
            return (c & 1) ? c : (uint16_t)(c - 1);
        }
        return c;
    }
    // 0x3C2, the final sigma, is left out because 0x3A2, where the subtraction would put it, is
    // not a letter.
    if (c >= 0x3B1 && c <= 0x3C9 && c != 0x3C2) {
        return (uint16_t)(c - 0x20);
    }
    if (c >= 0x430 && c <= 0x44F) {
        return (uint16_t)(c - 0x20);
    }
    if (c >= 0x450 && c <= 0x45F) {
        return (uint16_t)(c - 0x50);
    }
    return c;
}

// Code page 437, bytes 0x80-0xFF, for short names written by other systems.
static const uint16_t cp437_high[128] = {
    0x00C7, 0x00FC, 0x00E9, 0x00E2, 0x00E4, 0x00E0, 0x00E5, 0x00E7, 0x00EA, 0x00EB, 0x00E8, 0x00EF, 0x00EE, 0x00EC,
    0x00C4, 0x00C5, 0x00C9, 0x00E6, 0x00C6, 0x00F4, 0x00F6, 0x00F2, 0x00FB, 0x00F9, 0x00FF, 0x00D6, 0x00DC, 0x00A2,
    0x00A3, 0x00A5, 0x20A7, 0x0192, 0x00E1, 0x00ED, 0x00F3, 0x00FA, 0x00F1, 0x00D1, 0x00AA, 0x00BA, 0x00BF, 0x2310,
    0x00AC, 0x00BD, 0x00BC, 0x00A1, 0x00AB, 0x00BB, 0x2591, 0x2592, 0x2593, 0x2502, 0x2524, 0x2561, 0x2562, 0x2556,
    0x2555, 0x2563, 0x2551, 0x2557, 0x255D, 0x255C, 0x255B, 0x2510, 0x2514, 0x2534, 0x252C, 0x251C, 0x2500, 0x253C,
    0x255E, 0x255F, 0x255A, 0x2554, 0x2569, 0x2566, 0x2560, 0x2550, 0x256C, 0x2567, 0x2568, 0x2564, 0x2565, 0x2559,
    0x2558, 0x2552, 0x2553, 0x256B, 0x256A, 0x2518, 0x250C, 0x2588, 0x2584, 0x258C, 0x2590, 0x2580, 0x03B1, 0x00DF,
    0x0393, 0x03C0, 0x03A3, 0x03C3, 0x00B5, 0x03C4, 0x03A6, 0x0398, 0x03A9, 0x03B4, 0x221E, 0x03C6, 0x03B5, 0x2229,
    0x2261, 0x00B1, 0x2265, 0x2264, 0x2320, 0x2321, 0x00F7, 0x2248, 0x00B0, 0x2219, 0x00B7, 0x221A, 0x207F, 0x00B2,
    0x25A0, 0x00A0,
};

// Appends code point cp as UTF-8 if it fits before `end`; returns the new position.
static char *put_utf8(char *p, char *end, uint32_t cp) {
    char tmp[4];
    int n;
    if (cp < 0x80) {
        tmp[0] = (char)cp;
        n = 1;
    } else if (cp < 0x800) {
        tmp[0] = (char)(0xC0 | (cp >> 6));
        tmp[1] = (char)(0x80 | (cp & 0x3F));
        n = 2;
    } else if (cp < 0x10000) {
        tmp[0] = (char)(0xE0 | (cp >> 12));
        tmp[1] = (char)(0x80 | ((cp >> 6) & 0x3F));
        tmp[2] = (char)(0x80 | (cp & 0x3F));
        n = 3;
    } else {
        tmp[0] = (char)(0xF0 | (cp >> 18));
        tmp[1] = (char)(0x80 | ((cp >> 12) & 0x3F));
        tmp[2] = (char)(0x80 | ((cp >> 6) & 0x3F));
        tmp[3] = (char)(0x80 | (cp & 0x3F));
        n = 4;
    }
    // A character is written whole or not at all, so the output cannot end in half a sequence.
    // Callers pass an `end` one byte short of the buffer, which keeps room for the terminating
    // NUL.
    if (end - p < n) {
        return p;
    }
    memcpy(p, tmp, (size_t)n);
    return p + n;
}

// Decodes one UTF-8 character; 0xFFFFFFFF for malformed input (overlong forms, surrogates).
static uint32_t get_utf8(const char **pp) {
    const uint8_t *p = (const uint8_t *)*pp;
    uint32_t c = *p++;
    int more = 0;
    uint32_t min = 0;
    if (c >= 0x80) {
        if ((c & 0xE0) == 0xC0) {
            c &= 0x1F, more = 1, min = 0x80;
        } else if ((c & 0xF0) == 0xE0) {
            c &= 0x0F, more = 2, min = 0x800;
        } else if ((c & 0xF8) == 0xF0) {
            c &= 0x07, more = 3, min = 0x10000;
        } else {
            return 0xFFFFFFFF;
        }
        for (int i = 0; i < more; ++i) {
            // A NUL is not a continuation byte, so a sequence cut off by the end of the string
            // fails here and nothing beyond the terminator is read.
            if ((*p & 0xC0) != 0x80) {
                return 0xFFFFFFFF;
            }
            c = (c << 6) | (*p++ & 0x3F);
        }
        // `min` is the smallest value that needs this many bytes. The bytes C0 AF decode to 0x2F,
        // below 0x80, and are refused; otherwise a "/" could enter a name in disguise. On failure
        // *pp stays where it was.
        if (c < min || c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF)) {
            return 0xFFFFFFFF;
        }
    }
    *pp = (const char *)p;
    return c;
}

// ---------------------------------------------------------------------------
// Entries.

uint32_t fat_ld_clust(const FATFS *fs, const uint8_t *dir) {
    // The high half of the cluster number counts on FAT32 only; on FAT12/16 those two bytes are
    // ignored here and left untouched by fat_st_clust.
    uint32_t cl = ld_word(dir + DIR_FstClusLO);
    if (fs->fs_type == FS_FAT32) {
        cl |= (uint32_t)ld_word(dir + DIR_FstClusHI) << 16;
    }
    return cl;
}

void fat_st_clust(const FATFS *fs, uint8_t *dir, uint32_t cl) {
    st_word(dir + DIR_FstClusLO, (uint16_t)cl);
    if (fs->fs_type == FS_FAT32) {
        st_word(dir + DIR_FstClusHI, (uint16_t)(cl >> 16));
    }
}

// The start of a directory whose entry (or ".." entry) says `clst`: 0 means the root.
static uint32_t dir_start(const FATFS *fs, uint32_t clst) {
    // A ".." entry that leads to the root holds cluster 0 even on FAT32, where the root is an
    // ordinary chain. On FAT12/16 the 0 is kept, since it selects the fixed root area.
    return clst == 0 && fs->fs_type == FS_FAT32 ? fs->dirbase : clst;
}

static uint32_t root_start(const FATFS *fs) {
    return fs->fs_type == FS_FAT32 ? fs->dirbase : 0;
}

// Places dp on entry `index`, counted from the start of the directory, by following the chain from
// its first cluster. The sector is cleared first, so after a failure the DIR reads as ended
// instead of pointing at an old place.
FRESULT fat_dir_sdi(DIR *dp, uint32_t index) {
    FATFS *fs = dp->fs;
    dp->index = index;
    dp->sect = 0;
    uint32_t clst = dp->sclust;
    if (index >= FAT_MAX_DIR_ENTRIES) {
        return FR_INT_ERR;
    }
    if (clst == 0) {
        if (fs->fs_type == FS_FAT32) {
            return FR_INT_ERR;
        }
        if (index >= fs->n_rootdir) {
            return FR_INT_ERR;
        }
        dp->clust = 0;
        // With 16 entries of 32 bytes in a sector, index 35 lies in the third sector of the root
        // area; fat_dir_entry works out the place inside the sector.
        dp->sect = fs->dirbase + index / (FAT_SECTOR_SIZE / FAT_DIR_ENTRY);
        return FR_OK;
    }
    if (!fat_valid_clust(fs, clst)) {
        return FR_INT_ERR;
    }
    uint32_t per_cluster = (uint32_t)fs->csize * (FAT_SECTOR_SIZE / FAT_DIR_ENTRY);
    // With 4 sectors per cluster there are 64 entries in each, so index 150 follows two links and
    // lands in sector 1 of the third cluster (150 % 64 = 22, 22 / 16 = 1). The limit on index also
    // bounds this loop when a damaged chain runs in a circle.
    for (uint32_t n = index / per_cluster; n > 0; --n) {
        uint32_t nxt = fat_get(fs, clst);
        if (nxt == 0xFFFFFFFF) {
            return FR_DISK_ERR;
        }
        if (fat_is_eoc(fs, nxt)) {
            return FR_INT_ERR;
        }
        clst = nxt;
    }
    dp->clust = clst;
    dp->sect = fat_clust2sect(fs, clst) + (index % per_cluster) / (FAT_SECTOR_SIZE / FAT_DIR_ENTRY);
    return FR_OK;
}

// Moves dp one entry on. With `stretch` false the end of the directory gives FR_NO_FILE; with it
// true a cluster directory grows by a cluster, and one that cannot grow gives FR_DENIED. The
// sector changes only when the index reaches a multiple of the entries per sector.
FRESULT fat_dir_next(DIR *dp, bool stretch) {
    FATFS *fs = dp->fs;
    if (dp->sect == 0) {
        return FR_NO_FILE;
    }
    uint32_t index = dp->index + 1;
    if (index >= FAT_MAX_DIR_ENTRIES) {
        dp->sect = 0;
        return stretch ? FR_DENIED : FR_NO_FILE;
    }
    if (index % (FAT_SECTOR_SIZE / FAT_DIR_ENTRY) == 0) {
        ++dp->sect;
        // Cluster 0 marks the fixed FAT12/16 root, which has no chain to follow or extend.
        if (dp->clust == 0) {
            if (index >= fs->n_rootdir) {
                dp->sect = 0;
                return stretch ? FR_DENIED : FR_NO_FILE;
            }
        } else if ((index / (FAT_SECTOR_SIZE / FAT_DIR_ENTRY)) % fs->csize == 0) {
            // The walk has used up the last sector of the cluster. With 4 sectors per cluster this
            // happens at index 64, as 64 / 16 = 4 and 4 % 4 = 0.
            uint32_t clst = fat_get(fs, dp->clust);
            if (clst == 0xFFFFFFFF) {
                return FR_DISK_ERR;
            }
            if (fat_is_eoc(fs, clst)) {
                if (!stretch) {
                    dp->sect = 0;
                    return FR_NO_FILE;
                }
                FRESULT res = fat_create_chain(fs, dp->clust, &clst);
                if (res == FR_OK) {
                    // The new cluster must be cleared before it is walked: a zero first byte means
                    // "end of directory", while old file data left there would be read as entries.
                    res = fat_zero_cluster(fs, clst);
                }
                if (res != FR_OK) {
                    return res;
                }
            }
            dp->clust = clst;
            dp->sect = fat_clust2sect(fs, clst);
        }
    }
    dp->index = index;
    return FR_OK;
}

// Returns a pointer into the volume's one shared sector window, so it holds only until the window
// moves to another sector. Whoever changes the entry must set fs->wflag. On null, dp->sect tells
// the end of the walk (0) from a disk error.
uint8_t *fat_dir_entry(DIR *dp) {
    if (dp->sect == 0 || fat_move_window(dp->fs, dp->sect) != FR_OK) {
        return nullptr;
    }
    return dp->fs->win + (dp->index % (FAT_SECTOR_SIZE / FAT_DIR_ENTRY)) * FAT_DIR_ENTRY;
}

static uint8_t sfn_sum(const uint8_t *name) {
    uint8_t sum = 0;
    for (int i = 0; i < 11; ++i) {
        // Rotates the sum right by one bit and adds the next byte, modulo 256. For a name starting
        // "AB" it is 0x41 after the first byte, then 0xA0 + 0x42 = 0xE2.
        sum = (uint8_t)(((sum & 1) << 7) + (sum >> 1) + name[i]);
    }
    return sum;
}

// Offsets of the 13 name units in a long-name entry.
static const uint8_t lfn_ofs[13] = {1, 3, 5, 7, 9, 14, 16, 18, 20, 22, 24, 28, 30};

// Stores the units of a long-name entry into lfnbuf; false if the entry is malformed.
static bool pick_lfn(uint16_t *lfnbuf, const uint8_t *e) {
    unsigned ord = e[LDIR_Ord] & 0x3F;
    // Twenty entries of 13 units are enough for 255 units, so a higher ordinal would index past
    // lfnbuf. The cluster field of a long-name entry must be zero.
    if (ord == 0 || ord > 20 || ld_word(e + DIR_FstClusLO) != 0) {
        return false;
    }
    unsigned i = (ord - 1) * 13;
    bool ended = false;
    for (unsigned k = 0; k < 13; ++k) {
        uint16_t w = ld_word(e + lfn_ofs[k]);
        if (ended) {
            continue;  // padding after the end (0xFFFF, but tolerated as anything)
        }
        // Entry 20 starts at unit 247, so only its first 8 units fit. The unit after them has to
        // be the terminator, or the name is too long and is refused.
        if (i >= FAT_MAX_LFN) {
            if (w != 0) {
                return false;
            }
            ended = true;
            continue;
        }
        lfnbuf[i++] = w;
        if (w == 0) {
            ended = true;
        }
    }
    // A name whose length is a multiple of 13 has no terminator on disk. For 26 units, entry 2
    // ends with i at 26, and the zero is added there.
    if ((e[LDIR_Ord] & LLEF) && !ended) {
        if (i > FAT_MAX_LFN) {
            return false;
        }
        lfnbuf[i] = 0;
    }
    return true;
}

// Walks from the current entry to the next file or directory, or to the volume label if want_label
// is set, collecting a long name into fs->lfnbuf on the way. On FR_OK dp stays on the short entry
// found, so the caller must step on with fat_dir_next before reading again. blk_ofs tells where
// the entry's name block begins.
FRESULT fat_dir_read(DIR *dp, bool want_label) {
    FATFS *fs = dp->fs;
    // `ord` is the ordinal expected next. It is set by the entry flagged as last, which comes
    // first on disk, and counts down to 0 at the short entry; 0xFF means no usable run is in
    // progress.
    uint8_t ord = 0xFF, sum = 0xFF;
    dp->blk_ofs = 0xFFFFFFFF;
    for (;;) {
        uint8_t *e = fat_dir_entry(dp);
        if (e == nullptr) {
            return dp->sect == 0 ? FR_NO_FILE : FR_DISK_ERR;
        }
        uint8_t c = e[DIR_Name];
        if (c == 0) {
            // A zero first byte ends the directory, whatever follows it. Clearing the sector makes
            // later calls report the end too.
            dp->sect = 0;
            return FR_NO_FILE;
        }
        uint8_t a = e[DIR_Attr] & AM_MASK;
        if (c == DDEM) {
            ord = 0xFF;
        } else if (a == AM_LFN) {
            if (want_label) {
                ord = 0xFF;
            } else {
                if (c & LLEF) {
                    sum = e[LDIR_Chksum];
                    c = (uint8_t)(c & ~LLEF);
                    ord = c;
                    dp->blk_ofs = dp->index;
                }
                if (c == ord && sum == e[LDIR_Chksum] && pick_lfn(fs->lfnbuf, e)) {
                    --ord;
                } else {
                    ord = 0xFF;
                }
            }
        } else if (((a & AM_VOL) != 0) == want_label) {
            // A long name counts only if the run came down to 0, its checksum fits this short
            // entry and it is not empty. Otherwise blk_ofs is set to the short entry itself, which
            // tells fat_get_fileinfo that there is no long name.
            if (!(ord == 0 && sum == sfn_sum(e) && fs->lfnbuf[0] != 0)) {
                dp->blk_ofs = dp->index;
            }
            return FR_OK;
        } else {
            ord = 0xFF;
        }
        FRESULT res = fat_dir_next(dp, false);
        if (res != FR_OK) {
            return res;
        }
    }
}

// Decodes the short name of an entry into UTF-8 (with the lower-case flags).
static void get_sfn(const uint8_t *e, char *out, size_t size, bool use_case) {
    char *p = out, *end = out + size - 1;
    for (int i = 0; i < 11; ++i) {
        uint8_t c = e[i];
        if (c == ' ') {
            continue;
        }
        // The dot is written only when the extension has a first character, so "README  TXT" gives
        // "README.TXT" and a blank extension gives no trailing dot.
        if (i == 8 && p != out) {
            if (p < end) {
                *p++ = '.';
            }
        }
        // A first byte of 0xE5 would mark the entry as removed, so a name that really starts with
        // that character is stored with 0x05.
        if (i == 0 && c == 0x05) {
            c = DDEM;
        }
        if (use_case && c >= 'A' && c <= 'Z' && (e[DIR_NTres] & (i >= 8 ? NS_EXT : NS_BODY))) {
            c = (uint8_t)(c + 0x20);
        }
        p = put_utf8(p, end, c < 0x80 ? c : cp437_high[c - 0x80]);
    }
    *p = 0;
}

// Works on a copy of the DIR so that the caller's walk keeps its place. The long name is read from
// disk again because lfnbuf may hold something else by now: after a path lookup it holds the name
// as the caller typed it, perhaps in another case. If the entry cannot be read, both names are
// empty and the other fields are not set.
void fat_get_fileinfo(DIR *dp, FILINFO *fno) {
    DIR d = *dp;
    bool has_lfn = false;
    if (dp->blk_ofs != dp->index && dp->blk_ofs < dp->index) {
        // Gather the long name again from its first entry.
        if (fat_dir_sdi(&d, dp->blk_ofs) == FR_OK && fat_dir_read(&d, false) == FR_OK && d.index == dp->index &&
            d.blk_ofs != d.index) {
            has_lfn = true;
        } else {
            d = *dp;
        }
    }
    uint8_t *e = fat_dir_entry(&d);
    fno->fname[0] = 0;
    fno->altname[0] = 0;
    if (e == nullptr) {
        return;
    }
    get_sfn(e, fno->altname, sizeof(fno->altname), false);
    if (has_lfn) {
        const uint16_t *w = d.fs->lfnbuf;
        char *p = fno->fname, *end = fno->fname + sizeof(fno->fname) - 1;
        // The count is needed as well as the zero test, because pick_lfn stores no terminator for
        // a name of the full 255 units.
        for (unsigned i = 0; i < FAT_MAX_LFN && w[i] != 0; ++i) {
            uint32_t cp = w[i];
            if (cp >= 0xD800 && cp < 0xDC00 && w[i + 1] >= 0xDC00 && w[i + 1] < 0xE000) {
                // Joins a surrogate pair: D83D DE00 gives 0x10000 + 0xF400 + 0x200 = 0x1F600. Half
                // a pair on its own has no UTF-8 form and is replaced by U+FFFD below.
                cp = 0x10000 + ((cp - 0xD800) << 10) + (w[i + 1] - 0xDC00);
                ++i;
            } else if (cp >= 0xD800 && cp < 0xE000) {
                cp = 0xFFFD;
            }
            p = put_utf8(p, end, cp);
        }
        *p = 0;
    }
    if (fno->fname[0] == 0) {
        // Only this form applies the lower-case flags; altname above keeps the stored upper case.
        get_sfn(e, fno->fname, sizeof(fno->fname), true);
    }
    fno->fattrib = e[DIR_Attr] & AM_MASK;
    fno->fsize = ld_dword(e + DIR_FileSize);
    fno->ftime = ld_word(e + DIR_ModTime);
    fno->fdate = ld_word(e + DIR_ModDate);
}

// Finds the parent through the ".." entry, the second one in a directory's first sector. The name
// and attribute are checked first, so a cluster that is not a subdirectory, such as the FAT32
// root, gives FR_INT_ERR instead of a made-up parent.
FRESULT fat_parent_cluster(FATFS *fs, uint32_t clst, uint32_t *parent) {
    if (!fat_valid_clust(fs, clst)) {
        return FR_INT_ERR;
    }
    FRESULT res = fat_move_window(fs, fat_clust2sect(fs, clst));
    if (res != FR_OK) {
        return res;
    }
    const uint8_t *e = fs->win + FAT_DIR_ENTRY;
    if (memcmp(e, "..         ", 11) != 0 || !(e[DIR_Attr] & AM_DIR)) {
        return FR_INT_ERR;
    }
    *parent = dir_start(fs, fat_ld_clust(fs, e));
    return FR_OK;
}

// ---------------------------------------------------------------------------
// Names.

// Parses the next path component into fs->lfnbuf and dp->fn.
static FRESULT create_name(DIR *dp, const char **path) {
    FATFS *fs = dp->fs;
    uint16_t *lfn = fs->lfnbuf;
    const char *p = *path;
    unsigned di = 0;
    while (*p != 0 && *p != '/' && *p != '\\') {
        uint32_t c = get_utf8(&p);
        // The test for c < 0x80 must come before strchr, which looks at a single char and could
        // otherwise take a larger code point for one of the forbidden characters.
        if (c == 0xFFFFFFFF || c < 0x20 || c == 0x7F || (c < 0x80 && strchr("\"*:<>?|", (int)c) != nullptr)) {
            return FR_INVALID_NAME;
        }
        if (c >= 0x10000) {
            if (di + 2 > FAT_MAX_LFN) {
                return FR_INVALID_NAME;
            }
            c -= 0x10000;
            lfn[di++] = (uint16_t)(0xD800 + (c >> 10));
            lfn[di++] = (uint16_t)(0xDC00 + (c & 0x3FF));
        } else {
            if (di + 1 > FAT_MAX_LFN) {
                return FR_INVALID_NAME;
            }
            lfn[di++] = (uint16_t)c;
        }
    }
    // Skipping the whole run of separators makes "a//b" equal to "a/b", and lets "dir/" count as a
    // last component.
    while (*p == '/' || *p == '\\') {
        ++p;
    }
    *path = p;
    uint8_t last = *p == 0 ? NS_LAST : 0;
    uint8_t *fn = dp->fn;
    memset(fn, ' ', 11);

    // Dot names leave before the trimming below, which would strip them to nothing. In fn they
    // have the same form as the dot entries on disk, so dir_find matches them by short name.
    if ((di == 1 && lfn[0] == '.') || (di == 2 && lfn[0] == '.' && lfn[1] == '.')) {
        lfn[di] = 0;
        for (unsigned i = 0; i < di; ++i) {
            fn[i] = '.';
        }
        fn[NSFLAG] = (uint8_t)(NS_DOT | last);
        return FR_OK;
    }
    // Trailing dots and spaces are not part of a name.
    while (di > 0 && (lfn[di - 1] == ' ' || lfn[di - 1] == '.')) {
        --di;
    }
    lfn[di] = 0;
    if (di == 0) {
        return FR_INVALID_NAME;
    }

    // The short name.
    uint8_t flags = 0;
    unsigned si = 0;
    while (lfn[si] == ' ' || lfn[si] == '.') {
        ++si;
    }
    // NS_LOSS says the short name does not fully represent the name, so it may not be used for
    // matching and needs a numeric tail. NS_LFN says that long-name entries must be written.
    if (si > 0) {
        flags |= NS_LOSS | NS_LFN;
    }
    unsigned ext = di;  // position of the last dot
    while (ext > 0 && lfn[ext - 1] != '.') {
        --ext;
    }
    ext = ext > 0 ? ext - 1 : di;
    // For ".profile" the only dot is at 0 and si is 1, so the name has no extension and its short
    // body becomes PROFILE.
    if (ext <= si) {
        ext = di;  // a leading dot starts no extension
    }
    unsigned i = 0, ni = 8;
    uint8_t body_case = 0, ext_case = 0;  // bit 0: upper seen, bit 1: lower seen
    for (unsigned k = si; k < di; ++k) {
        uint16_t w = lfn[k];
        if (k == ext) {
            if (ni == 11) {
                break;
            }
            i = 8;
            ni = 11;
            continue;
        }
        if (w == ' ' || w == '.') {
            flags |= NS_LOSS | NS_LFN;
            continue;
        }
        // The current field is full. "longfilename.text" fills LONGFILE, jumps from the "n" to the
        // dot, takes TEX and stops at the last "t". Setting k to ext - 1 lets the loop's increment
        // land on the dot, where the switch to the extension happens.
        if (i >= ni) {
            flags |= NS_LOSS | NS_LFN;
            if (ni == 8 && ext < di) {
                k = ext - 1;  // continue with the extension
                continue;
            }
            break;
        }
        uint8_t c;
        // These characters are allowed in a long name but not in the short names made here, so
        // each becomes "_" and the real one survives only in the long entries.
        if (w >= 0x80 || strchr("+,;=[]", w) != nullptr) {
            c = '_';
            flags |= NS_LOSS | NS_LFN;
        } else {
            c = (uint8_t)w;
            uint8_t *cs = ni == 8 ? &body_case : &ext_case;
            if (c >= 'A' && c <= 'Z') {
                *cs |= 1;
            } else if (c >= 'a' && c <= 'z') {
                *cs |= 2;
                c = (uint8_t)(c - 0x20);
            }
        }
        fn[i++] = c;
    }
    if (fn[0] == ' ') {
        flags |= NS_LOSS | NS_LFN;
    }
    if (fn[0] == DDEM) {
        fn[0] = 0x05;
    }
    if (!(flags & NS_LOSS)) {
        // Mixed case within one part needs a long name, while a part in a single case needs only
        // its flag. "readme.TXT" sets NS_BODY and takes one entry; "ReadMe.txt" takes long
        // entries.
        if (body_case == 3 || ext_case == 3) {
            flags |= NS_LFN;
        } else {
            if (body_case == 2) {
                flags |= NS_BODY;
            }
            if (ext_case == 2) {
                flags |= NS_EXT;
            }
        }
    }
    fn[NSFLAG] = (uint8_t)(flags | last);
    return FR_OK;
}

// Compares one long-name entry with the matching part of `name` (upper-cased).
static bool cmp_lfn(const uint16_t *name, const uint8_t *e) {
    unsigned ord = e[LDIR_Ord] & 0x3F;
    if (ord == 0 || ord > 20 || ld_word(e + DIR_FstClusLO) != 0) {
        return false;
    }
    unsigned i = (ord - 1) * 13;
    for (unsigned k = 0; k < 13; ++k) {
        uint16_t w = ld_word(e + lfn_ofs[k]);
        // Both names must end at the same unit; the padding behind the terminator is not compared.
        if (w == 0) {
            return i <= FAT_MAX_LFN && name[i] == 0;
        }
        if (i >= FAT_MAX_LFN || wupper(w) != wupper(name[i])) {
            return false;
        }
        ++i;
    }
    // The entry is full; the last entry of the name must end the name here.
    return !(e[LDIR_Ord] & LLEF) || (i <= FAT_MAX_LFN && name[i] == 0);
}

// Finds the entry named by fs->lfnbuf / dp->fn in the directory dp->sclust.
static FRESULT dir_find(DIR *dp) {
    FATFS *fs = dp->fs;
    // Expects lfnbuf and fn as create_name left them, and leaves lfnbuf unchanged so that the name
    // can still be registered if it is not found. On success dp is on the short entry and blk_ofs
    // on the first entry of its name block.
    FRESULT res = fat_dir_sdi(dp, 0);
    if (res != FR_OK) {
        return res;
    }
    uint8_t ord = 0xFF, sum = 0xFF;
    bool lfn_match = false;
    dp->blk_ofs = 0xFFFFFFFF;
    for (;;) {
        uint8_t *e = fat_dir_entry(dp);
        if (e == nullptr) {
            return dp->sect == 0 ? FR_NO_FILE : FR_DISK_ERR;
        }
        uint8_t c = e[DIR_Name];
        if (c == 0) {
            return FR_NO_FILE;
        }
        uint8_t a = e[DIR_Attr] & AM_MASK;
        if (c == DDEM || (a != AM_LFN && (a & AM_VOL))) {
            ord = 0xFF;
            dp->blk_ofs = 0xFFFFFFFF;
        } else if (a == AM_LFN) {
            if (c & LLEF) {
                sum = e[LDIR_Chksum];
                c = (uint8_t)(c & ~LLEF);
                ord = c;
                dp->blk_ofs = dp->index;
                lfn_match = true;
            }
            if (c == ord && sum == e[LDIR_Chksum]) {
                // One differing entry spoils the match for the whole run, but the countdown goes
                // on: the run may still belong to a file that matches by its short name, and then
                // blk_ofs must cover its long entries.
                lfn_match = lfn_match && cmp_lfn(fs->lfnbuf, e);
                --ord;
            } else {
                ord = 0xFF;
            }
        } else {
            bool has_lfn = ord == 0 && sum == sfn_sum(e);
            if (has_lfn && lfn_match) {
                return FR_OK;
            }
            // A lossy short name is not compared, since different long names can shorten to the
            // same 11 bytes and the wrong file would be found.
            if (!(dp->fn[NSFLAG] & NS_LOSS) && memcmp(e, dp->fn, 11) == 0) {
                if (!has_lfn) {
                    dp->blk_ofs = dp->index;
                }
                return FR_OK;
            }
            ord = 0xFF;
            dp->blk_ofs = 0xFFFFFFFF;
        }
        res = fat_dir_next(dp, false);
        if (res != FR_OK) {
            return res;
        }
    }
}

// Resolves a path one component at a time: create_name parses it, dir_find looks it up and
// dp->sclust moves into the directory found. On return lfnbuf and fn hold the last component.
// After FR_NO_FILE, dp->sclust is the directory where that name is absent, which is what
// fat_dir_register needs to create it.
FRESULT fat_follow_path(FATFS *fs, DIR *dp, const char *path) {
    dp->fs = fs;
    if (*path == '/' || *path == '\\') {
        while (*path == '/' || *path == '\\') {
            ++path;
        }
        dp->sclust = root_start(fs);
    } else {
        dp->sclust = fs->cdir == 0 ? root_start(fs) : fs->cdir;
    }
    if (*path == 0) {
        // The path names the starting directory itself, so there is no entry to point at;
        // NS_NONAME tells the caller.
        dp->fn[NSFLAG] = NS_NONAME;
        return fat_dir_sdi(dp, 0);
    }
    for (;;) {
        FRESULT res = create_name(dp, &path);
        if (res != FR_OK) {
            return res;
        }
        uint8_t ns = dp->fn[NSFLAG];
        if ((ns & NS_DOT) && dp->sclust == root_start(fs)) {
            // The root has no dot entries: "." and ".." stay at the root.
            if (ns & NS_LAST) {
                dp->fn[NSFLAG] = NS_NONAME;
                return fat_dir_sdi(dp, 0);
            }
            continue;
        }
        res = dir_find(dp);
        if (res != FR_OK) {
            // A missing last component is FR_NO_FILE, which allows it to be created; a missing
            // directory on the way is FR_NO_PATH.
            return res == FR_NO_FILE && !(ns & NS_LAST) ? FR_NO_PATH : res;
        }
        if (ns & NS_LAST) {
            return FR_OK;
        }
        uint8_t *e = fat_dir_entry(dp);
        if (e == nullptr) {
            return FR_DISK_ERR;
        }
        if (!(e[DIR_Attr] & AM_DIR)) {
            return FR_NO_PATH;
        }
        dp->sclust = dir_start(fs, fat_ld_clust(fs, e));
        // Start cluster 0 is let through, as it stands for the FAT12/16 root. Any other number
        // comes from the disk and is checked before it is followed.
        if (dp->sclust != 0 && !fat_valid_clust(fs, dp->sclust)) {
            return FR_INT_ERR;
        }
    }
}

// ---------------------------------------------------------------------------
// Registering and removing names.

// True if a short entry with exactly this name exists in the directory (dp is moved).
static FRESULT sfn_exists(DIR *dp, const uint8_t *sfn, bool *exists) {
    *exists = false;
    FRESULT res = fat_dir_sdi(dp, 0);
    while (res == FR_OK) {
        uint8_t *e = fat_dir_entry(dp);
        if (e == nullptr) {
            return FR_DISK_ERR;
        }
        if (e[0] == 0) {
            return FR_OK;
        }
        // Long-name entries are passed over because their raw bytes are not a short name. A volume
        // label with the same 11 bytes does count as taken.
        if (e[0] != DDEM && (e[DIR_Attr] & AM_MASK) != AM_LFN && memcmp(e, sfn, 11) == 0) {
            *exists = true;
            return FR_OK;
        }
        res = fat_dir_next(dp, false);
    }
    // Reaching the end of the directory is the normal "not there" answer, not an error.
    return res == FR_NO_FILE ? FR_OK : res;
}

// A short name with numeric tail `seq` (hashed with the long name beyond 5).
static void gen_numname(uint8_t *dst, const uint8_t *src, const uint16_t *lfn, unsigned seq) {
    memcpy(dst, src, 11);
    if (seq > 5) {
        // Starting the hash from seq gives each new try a different tail for the same long name.
        // The XOR clears bit 16 whenever a shift sets it, so the result fits in four hexadecimal
        // digits.
        uint32_t sreg = seq;
        for (const uint16_t *w = lfn; *w != 0; ++w) {
            uint16_t wc = *w;
            for (int i = 0; i < 16; ++i) {
                sreg = (sreg << 1) + (wc & 1);
                wc >>= 1;
                if (sreg & 0x10000) {
                    sreg ^= 0x11021;
                }
            }
        }
        seq = (uint16_t)sreg;
    }
    char ns[8];
    // The tail is built from the right: seq 1 gives "~1" in ns[6] and ns[7]. It then goes at the
    // first blank of the body, or over its end when there is no room, so AB becomes AB~1 and
    // LONGFILE becomes LONGFI~1.
    int i = 7;
    do {
        unsigned d = seq % 16;
        ns[i--] = (char)(d < 10 ? '0' + d : 'A' + d - 10);
        seq /= 16;
    } while (seq != 0 && i > 0);
    ns[i] = '~';
    int j = 0;
    while (j < i && dst[j] != ' ') {
        ++j;
    }
    do {
        dst[j++] = i < 8 ? (uint8_t)ns[i++] : ' ';
    } while (j < 8);
}

// Writes all 32 bytes of the entry, so nothing of a removed entry shows through. The caller adds
// the LLEF flag afterwards, because the ordinal byte is stored here.
static void put_lfn(const uint16_t *lfn, uint8_t *e, uint8_t ord, uint8_t sum) {
    e[LDIR_Chksum] = sum;
    e[DIR_Attr] = AM_LFN;
    e[LDIR_Type] = 0;
    st_word(e + DIR_FstClusLO, 0);
    unsigned i = ((ord & 0x3F) - 1u) * 13u;
    uint16_t w = 0;
    for (unsigned k = 0; k < 13; ++k) {
        if (w != 0xFFFF) {
            w = lfn[i++];
        }
        st_word(e + lfn_ofs[k], w);
        if (w == 0) {
            w = 0xFFFF;  // padding after the terminator
        }
    }
    e[LDIR_Ord] = ord;
}

// Adds the name left in lfnbuf and fn by fat_follow_path to the directory dp->sclust. It does not
// check whether the long name already exists, so the caller must have had FR_NO_FILE first. On
// success dp is on the new short entry, which is in the window and marked as changed.
FRESULT fat_dir_register(DIR *dp) {
    FATFS *fs = dp->fs;
    uint8_t *fn = dp->fn;
    if (fn[NSFLAG] & (NS_DOT | NS_NONAME)) {
        return FR_INVALID_NAME;
    }
    unsigned len = 0;
    while (fs->lfnbuf[len] != 0) {
        ++len;
    }
    FRESULT res;
    if (fn[NSFLAG] & NS_LOSS) {
        uint8_t sn[11];
        unsigned seq;
        // Each try scans the whole directory for the candidate, and after 99 taken names the call
        // gives up with FR_DENIED.
        for (seq = 1; seq < 100; ++seq) {
            gen_numname(sn, fn, fs->lfnbuf, seq);
            bool exists;
            if ((res = sfn_exists(dp, sn, &exists)) != FR_OK) {
                return res;
            }
            if (!exists) {
                break;
            }
        }
        if (seq == 100) {
            return FR_DENIED;
        }
        memcpy(fn, sn, 11);
    }
    // One entry per 13 units, rounded up, plus the short entry: 13 units need 2 entries and 14
    // need 3.
    unsigned n_ent = (fn[NSFLAG] & NS_LFN) ? (len + 12) / 13 + 1 : 1;

    // A run of n_ent free entries, stretching the directory as needed.
    uint32_t start = 0;
    unsigned run = 0;
    res = fat_dir_sdi(dp, 0);
    while (res == FR_OK) {
        uint8_t *e = fat_dir_entry(dp);
        if (e == nullptr) {
            return FR_DISK_ERR;
        }
        if (e[0] == 0 || e[0] == DDEM) {
            if (run == 0) {
                start = dp->index;
            }
            if (++run == n_ent) {
                break;
            }
        } else {
            // The entries of a name must be adjacent, so an entry in use starts the count again.
            run = 0;
        }
        res = fat_dir_next(dp, true);
    }
    if (res != FR_OK) {
        return res;
    }
    // The search left dp at the end of the run; writing begins at its first entry.
    if ((res = fat_dir_sdi(dp, start)) != FR_OK) {
        return res;
    }
    dp->blk_ofs = start;
    uint8_t sum = sfn_sum(fn);
    // The highest ordinal goes first, so the part of the name next to the short entry is number 1,
    // the order in which fat_dir_read counts down.
    for (unsigned k = n_ent - 1; k > 0; --k) {
        uint8_t *e = fat_dir_entry(dp);
        if (e == nullptr) {
            return FR_DISK_ERR;
        }
        put_lfn(fs->lfnbuf, e, (uint8_t)k, sum);
        if (k == n_ent - 1) {
            e[LDIR_Ord] |= LLEF;
        }
        fs->wflag = 1;
        if ((res = fat_dir_next(dp, false)) != FR_OK) {
            // The run has just been walked in full, so coming to the end inside it means that the
            // directory is inconsistent.
            return res == FR_NO_FILE ? FR_INT_ERR : res;
        }
    }
    uint8_t *e = fat_dir_entry(dp);
    if (e == nullptr) {
        return FR_DISK_ERR;
    }
    // Attributes, times, start cluster and size are left at zero; only the name and its lower-case
    // flags are filled in here.
    memset(e, 0, FAT_DIR_ENTRY);
    memcpy(e, fn, 11);
    e[DIR_NTres] = fn[NSFLAG] & (NS_BODY | NS_EXT);
    fs->wflag = 1;
    return FR_OK;
}

FRESULT fat_dir_remove(DIR *dp) {
    uint32_t last = dp->index;
    // When blk_ofs is 0xFFFFFFFF, meaning no block is known, only the short entry is removed.
    uint32_t first = dp->blk_ofs <= last ? dp->blk_ofs : last;
    FRESULT res = fat_dir_sdi(dp, first);
    while (res == FR_OK) {
        uint8_t *e = fat_dir_entry(dp);
        if (e == nullptr) {
            return FR_DISK_ERR;
        }
        // Only the first byte changes, in the long entries as well as the short one, so no stray
        // long entries stay behind. The file's clusters are not freed here.
        e[DIR_Name] = DDEM;
        dp->fs->wflag = 1;
        if (dp->index >= last) {
            break;
        }
        res = fat_dir_next(dp, false);
    }
    return res == FR_NO_FILE ? FR_INT_ERR : res;
}
