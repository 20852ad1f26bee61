// The FAT library's own behaviour: formats, names, files, directories, errors.
#include <algorithm>
#include <cstring>

#include "tests/fat/fat_disk.h"

// Drives the FAT library through its public calls on memory disks, from formatting and mounting to
// names, paths, renames, seeks, locks, full volumes and labels. The format and limit tests build
// volumes of chosen sizes, while the FatVolume tests each get a newly formatted and mounted one.
// Most checks write through one route and read back through another, such as a short alias, a
// moved directory or a link map. Steps within a test build on each other, so open handles, the
// current directory and used directory entries carry over to later lines.
struct format_case_t {
    uint32_t sectors;
    uint8_t opt;
    uint32_t au;
    uint8_t type;  // 0: the format is refused
};

// Each format mounts as the expected type and holds a file.
TEST(FatFormat, TypesAndSizes) {
    const format_case_t cases[] = {
        {128, FM_FAT | FM_SFD, 0, FS_FAT12},
        {2048, FM_ANY | FM_SFD, 0, FS_FAT12},
        {5957, FM_ANY | FM_SFD, 0, FS_FAT16},
        {8192, FM_FAT | FM_SFD, 4096, FS_FAT12},
        {40000, FM_FAT, 0, FS_FAT16},
        {70000, FM_FAT32, 0, FS_FAT32},
        {70000, FM_FAT32 | FM_SFD, 512, FS_FAT32},
        {40000, FM_FAT32 | FM_SFD, 0, 0},  // too small for FAT32
        {32, FM_ANY | FM_SFD, 0, 0},
    };
    for (const format_case_t &c : cases) {
        SCOPED_TRACE(c.sectors);
        test_volume_t v(c.sectors);
        FRESULT res = v.mkfs(c.opt, c.au);
        if (c.type == 0) {
            EXPECT_EQ(res, FR_MKFS_ABORTED);
            continue;
        }
        ASSERT_EQ(res, FR_OK);
        ASSERT_EQ(v.mount(), FR_OK);
        EXPECT_EQ(v.fs.fs_type, c.type);
        if (c.au != 0) {
            // csize counts sectors, so an allocation unit of 4096 bytes has to give 8.
            EXPECT_EQ(v.fs.csize * 512u, c.au);
        }
        ASSERT_EQ(fat_put_file(&v.fs, "hello.txt", "hi"), FR_OK);
        std::string got;
        // The different case and the leading slash have to lead to the same file.
        ASSERT_EQ(fat_get_file(&v.fs, "/HELLO.TXT", &got), FR_OK);
        EXPECT_EQ(got, "hi");
        uint32_t nfree;
        ASSERT_EQ(f_getfree(&v.fs, &nfree), FR_OK);
        // n_fatent includes the two reserved entries at the start of the FAT, and the small file
        // takes one cluster. On FAT32 the root directory is a cluster chain too and takes one
        // more.
        EXPECT_EQ(nfree, v.fs.n_fatent - 2 - 1 - (c.type == FS_FAT32 ? 1 : 0));
    }
}

// A volume naming a partition of an existing table is made inside it and the table stays,
// whether the partition starts right after the table or further on.
TEST(FatFormat, InsideExistingPartition) {
    // On the disk of 5945 sectors the first partition ends exactly at the end, the second claims
    // far more than there is, and the third leaves room both before and after itself.
    const struct {
        uint32_t start, count;
    } cases[] = {{1, 5944}, {1, 100000}, {63, 4000}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.start);
        test_volume_t v(5945);
        uint8_t *mbr = v.disk.data.data();
        // The first table entry starts at byte 446, with the type at offset 4, the first sector at
        // 8 and the sector count at 12.
        mbr[446 + 4] = 6;
        memcpy(mbr + 446 + 8, &c.start, 4);
        memcpy(mbr + 446 + 12, &c.count, 4);
        mbr[510] = 0x55, mbr[511] = 0xAA;
        std::vector<uint8_t> table(mbr, mbr + 512);
        v.fs.part = 1;
        ASSERT_EQ(v.mkfs(FM_ANY), FR_OK);
        EXPECT_EQ(std::vector<uint8_t>(mbr, mbr + 512), table) << "the table is not rewritten";
        const uint8_t *boot = mbr + c.start * 512;
        // Bytes 19 and 20 of the boot sector hold the 16-bit total and byte 28 starts the count of
        // hidden sectors. The 16-bit field is enough, as no volume here exceeds 5944 sectors.
        uint32_t hidden, total = boot[19] | boot[20] << 8;
        memcpy(&hidden, boot + 28, 4);
        EXPECT_EQ(hidden, c.start);
        // For start 1 and count 100000 the limit is 5945 - 1 = 5944; for start 63 the count of
        // 4000 is below 5882 and stands.
        EXPECT_EQ(total, std::min(c.count, 5945 - c.start)) << "the volume fills the partition, cut to the disk";
        ASSERT_EQ(v.mount(), FR_OK);
        EXPECT_EQ(v.fs.volbase, c.start);
        ASSERT_EQ(fat_put_file(&v.fs, "a.txt", "in the partition"), FR_OK);
        v.fs.part = 0;  // found through the table as well
        ASSERT_EQ(v.mount(), FR_OK);
        std::string got;
        ASSERT_EQ(fat_get_file(&v.fs, "a.txt", &got), FR_OK);
        EXPECT_EQ(got, "in the partition");
    }
    // No table on the device: part is not used and a table of its own is made.
    test_volume_t blank(5945);
    blank.fs.part = 1;
    ASSERT_EQ(blank.mkfs(FM_ANY), FR_OK);
    // This is the low byte of the first entry's start sector: the new table places its partition
    // at sector 63.
    EXPECT_EQ(blank.disk.data[446 + 8], 63);
}

TEST(FatFormat, BlankDiskHasNoFileSystem) {
    test_volume_t v(4096);
    EXPECT_EQ(v.mount(), FR_NO_FILESYSTEM);
    FIL f;
    // The failed mount leaves the volume unusable, so the open is refused before the name is
    // looked up.
    EXPECT_EQ(f_open(&v.fs, &f, "x", FA_READ), FR_NOT_ENABLED);
}

// GoogleTest builds a new fixture object for each test, so no files or locks pass from one to the
// next. fs points into v and must stay declared after it, as members are initialised in order of
// declaration.
class FatVolume : public ::testing::Test {
  protected:
    test_volume_t v{8192};
    FATFS *fs = &v.fs;
    void SetUp() override {
        ASSERT_EQ(v.mkfs(FM_FAT | FM_SFD), FR_OK);
        ASSERT_EQ(v.mount(), FR_OK);
    }
    std::vector<std::pair<std::string, bool>> list(const char *path) { return fat_list_dir(fs, path); }
};

// Names keep their case, compare without it, and get short aliases as needed.
TEST_F(FatVolume, Names) {
    // The order of the rows matters: the two long names shorten to the same stem, so the first
    // takes ~1 and the second ~2. Spaces and the leading dot are dropped, while characters that a
    // short name cannot hold become underscores; the emoji gives two of them.
    struct {
        const char *name;
        const char *alias;
    } cases[] = {
        {"abc.txt", "ABC.TXT"},
        {"README", "README"},
        {"Mixed.Txt", "MIXED.TXT"},
        {"a long file name.text", "ALONGF~1.TEX"},
        {"a long file name.text2", "ALONGF~2.TEX"},
        {".hidden", "HIDDEN~1"},
        {"caf\xc3\xa9 \xe2\x82\xac.txt", "CAF__~1.TXT"},
        {"x+y=z", "X_Y_Z~1"},
        {"\xf0\x9f\x98\x80.py", "__~1.PY"},
    };
    for (auto &c : cases) {
        // Each file holds its own name, so reading it through the alias shows which file the alias
        // led to.
        ASSERT_EQ(fat_put_file(fs, c.name, c.name), FR_OK) << c.name;
        FILINFO fno;
        ASSERT_EQ(f_stat(fs, c.name, &fno), FR_OK) << c.name;
        EXPECT_STREQ(fno.fname, c.name);
        EXPECT_STREQ(fno.altname, c.alias);
        std::string got;
        ASSERT_EQ(fat_get_file(fs, c.alias, &got), FR_OK) << c.alias;
        EXPECT_EQ(got, c.name);
    }
    std::string got;
    EXPECT_EQ(fat_get_file(fs, "ABC.TXT", &got), FR_OK);
    EXPECT_EQ(fat_get_file(fs, "mixed.TXT", &got), FR_OK);
    // Case is ignored beyond ASCII as well: the capital accented letter finds the small one.
    EXPECT_EQ(fat_get_file(fs, "CAF\xc3\x89 \xe2\x82\xac.TXT", &got), FR_OK);
    // One entry for each row shows that the lookups in other cases added nothing.
    EXPECT_EQ(list("/").size(), sizeof(cases) / sizeof(cases[0]));
    // Bad names.
    const char *bad[] = {"a*b", "q?", "x:y", "\x01", "\xc3", "\xed\xa0\x80", "...", "  "};
    // Besides forbidden characters and a control code, the list holds a cut-off UTF-8 sequence, an
    // encoded surrogate, and names made only of dots or spaces.
    for (const char *b : bad) {
        FIL f;
        EXPECT_EQ(f_open(fs, &f, b, FA_WRITE | FA_CREATE_ALWAYS), FR_INVALID_NAME) << b;
    }
    // A FAT long name holds at most 255 characters, so these two lie on either side of the limit.
    std::string n255(255, 'n'), n256(256, 'n');
    EXPECT_EQ(fat_put_file(fs, n255.c_str(), "x"), FR_OK);
    FIL f;
    EXPECT_EQ(f_open(fs, &f, n256.c_str(), FA_WRITE | FA_CREATE_ALWAYS), FR_INVALID_NAME);
}

TEST_F(FatVolume, DirectoriesAndPaths) {
    ASSERT_EQ(f_mkdir(fs, "a"), FR_OK);
    ASSERT_EQ(f_mkdir(fs, "a/b"), FR_OK);
    EXPECT_EQ(f_mkdir(fs, "a/b"), FR_EXIST);
    EXPECT_EQ(f_mkdir(fs, "x/y"), FR_NO_PATH);
    ASSERT_EQ(fat_put_file(fs, "/a/b/f.txt", "deep"), FR_OK);
    std::string got;
    EXPECT_EQ(fat_get_file(fs, "a/./b/../b/f.txt", &got), FR_OK);
    // At the root, ".." stays at the root.
    EXPECT_EQ(fat_get_file(fs, "/../a/b/f.txt", &got), FR_OK);
    ASSERT_EQ(f_chdir(fs, "a/b"), FR_OK);
    char cwd[96];
    ASSERT_EQ(f_getcwd(fs, cwd, sizeof(cwd)), FR_OK);
    EXPECT_STREQ(cwd, "/a/b");
    EXPECT_EQ(fat_get_file(fs, "f.txt", &got), FR_OK);
    EXPECT_EQ(f_unlink(fs, "/a/b"), FR_DENIED);  // not empty, and current
    ASSERT_EQ(f_chdir(fs, ".."), FR_OK);
    ASSERT_EQ(f_getcwd(fs, cwd, sizeof(cwd)), FR_OK);
    EXPECT_STREQ(cwd, "/a");
    ASSERT_EQ(f_chdir(fs, "/"), FR_OK);
    ASSERT_EQ(f_getcwd(fs, cwd, sizeof(cwd)), FR_OK);
    EXPECT_STREQ(cwd, "/");
    EXPECT_EQ(f_chdir(fs, "a/b/f.txt"), FR_NO_PATH);
    // The directory is no longer current, so its content alone must be enough for the refusal.
    EXPECT_EQ(f_unlink(fs, "a/b"), FR_DENIED);
    ASSERT_EQ(f_unlink(fs, "a/b/f.txt"), FR_OK);
    EXPECT_EQ(f_unlink(fs, "a/b/f.txt"), FR_NO_FILE);
    ASSERT_EQ(f_unlink(fs, "a/b"), FR_OK);
    EXPECT_EQ(list("a").size(), 0u);
    // The root has no directory entry of its own, so there is nothing to remove here or to
    // describe in the f_stat below.
    EXPECT_EQ(f_unlink(fs, "/"), FR_INVALID_NAME);
    FILINFO fno;
    EXPECT_EQ(f_stat(fs, "/", &fno), FR_INVALID_NAME);
    ASSERT_EQ(f_stat(fs, "a", &fno), FR_OK);
    EXPECT_TRUE(fno.fattrib & AM_DIR);
}

TEST_F(FatVolume, Rename) {
    ASSERT_EQ(f_mkdir(fs, "d1"), FR_OK);
    ASSERT_EQ(f_mkdir(fs, "d1/d2"), FR_OK);
    ASSERT_EQ(fat_put_file(fs, "d1/d2/file", "content"), FR_OK);
    ASSERT_EQ(fat_put_file(fs, "other", "o"), FR_OK);
    EXPECT_EQ(f_rename(fs, "other", "d1"), FR_EXIST);
    // Moving a directory below itself would cut the whole branch off from the root.
    EXPECT_EQ(f_rename(fs, "d1", "d1/d2/inside"), FR_INVALID_NAME);
    EXPECT_EQ(f_rename(fs, "missing", "x"), FR_NO_FILE);
    ASSERT_EQ(f_rename(fs, "d1/d2", "moved"), FR_OK);
    std::string got;
    ASSERT_EQ(fat_get_file(fs, "moved/file", &got), FR_OK);
    EXPECT_EQ(got, "content");
    ASSERT_EQ(f_chdir(fs, "moved"), FR_OK);
    // The directory went from d1 to the root, so its ".." entry must be rewritten. A stale one
    // would search d1, where there is no such file.
    ASSERT_EQ(fat_get_file(fs, "../other", &got), FR_OK);  // ".." follows the move
    ASSERT_EQ(f_chdir(fs, "/"), FR_OK);
    // A change of case finds the file itself under the new name, which must not count as FR_EXIST.
    ASSERT_EQ(f_rename(fs, "other", "OTHER"), FR_OK);
    FILINFO fno;
    ASSERT_EQ(f_stat(fs, "other", &fno), FR_OK);
    EXPECT_STREQ(fno.fname, "OTHER");
    // The new name has 31 characters, and at 13 for each long-name entry it needs three of them
    // besides the short one, so the old entry cannot simply be overwritten.
    ASSERT_EQ(f_rename(fs, "OTHER", "a much longer name for the file"), FR_OK);
    ASSERT_EQ(fat_get_file(fs, "A MUCH LONGER NAME FOR THE FILE", &got), FR_OK);
    EXPECT_EQ(got, "o");
}

// Writes past the end read back zeros; truncation cuts and extends.
TEST_F(FatVolume, SeekWriteTruncate) {
    FIL f;
    ASSERT_EQ(f_open(fs, &f, "sparse", FA_READ | FA_WRITE | FA_CREATE_ALWAYS), FR_OK);
    uint32_t bw, br;
    ASSERT_EQ(f_write(&f, "head", 4, &bw), FR_OK);
    // Seeking past the end of a file open for writing extends it; the gap of 4996 bytes must read
    // as zeros, not as old sector contents.
    ASSERT_EQ(f_lseek(&f, 5000), FR_OK);
    ASSERT_EQ(f_write(&f, "tail", 4, &bw), FR_OK);
    EXPECT_EQ(f_size(&f), 5004u);
    ASSERT_EQ(f_lseek(&f, 0), FR_OK);
    // The buffer starts as 'x', so zeros found in it later must have come from the read.
    std::string buf(6000, 'x');
    ASSERT_EQ(f_read(&f, buf.data(), 6000, &br), FR_OK);
    ASSERT_EQ(br, 5004u);
    EXPECT_EQ(buf.substr(0, 4), "head");
    EXPECT_EQ(buf.substr(4, 4996), std::string(4996, '\0'));
    EXPECT_EQ(buf.substr(5000, 4), "tail");
    ASSERT_EQ(f_lseek(&f, 10), FR_OK);
    ASSERT_EQ(f_truncate(&f), FR_OK);
    EXPECT_EQ(f_size(&f), 10u);
    // f_truncate cuts at the current position, so seeking to 700 first makes the file longer
    // again. It ends as "head" and 696 zeros, without the old tail.
    ASSERT_EQ(f_lseek(&f, 700), FR_OK);
    ASSERT_EQ(f_truncate(&f), FR_OK);
    ASSERT_EQ(f_close(&f), FR_OK);
    std::string got;
    ASSERT_EQ(fat_get_file(fs, "sparse", &got), FR_OK);
    EXPECT_EQ(got, std::string("head") + std::string(696, '\0'));
}

// FA_OPEN_APPEND opens at the end (creating the file when missing), across cluster ends too.
TEST_F(FatVolume, OpenAppend) {
    std::string want;
    for (int i = 0; i < 4; ++i) {
        FIL f;
        ASSERT_EQ(f_open(fs, &f, "log", FA_WRITE | FA_OPEN_APPEND), FR_OK);
        // The chunks are 5, 5, 700 and 5 bytes long, so the opens must start at 0, 5, 10 and 710.
        // The first one also creates the file.
        EXPECT_EQ(f_tell(&f), want.size());
        std::string chunk(i == 2 ? 700 : 5, (char)('a' + i));
        uint32_t bw;
        ASSERT_EQ(f_write(&f, chunk.data(), (uint32_t)chunk.size(), &bw), FR_OK);
        ASSERT_EQ(f_close(&f), FR_OK);
        want += chunk;
    }
    std::string got;
    ASSERT_EQ(fat_get_file(fs, "log", &got), FR_OK);
    EXPECT_EQ(got, want);
}

// One writer or many readers; open files cannot be removed; the lock table is bounded.
TEST_F(FatVolume, LocksAndOpenFiles) {
    ASSERT_EQ(fat_put_file(fs, "f", "data"), FR_OK);
    FIL r1, r2, w;
    ASSERT_EQ(f_open(fs, &r1, "f", FA_READ), FR_OK);
    ASSERT_EQ(f_open(fs, &r2, "f", FA_READ), FR_OK);
    EXPECT_EQ(f_open(fs, &w, "f", FA_WRITE), FR_LOCKED);
    EXPECT_EQ(f_unlink(fs, "f"), FR_LOCKED);
    EXPECT_EQ(f_rename(fs, "f", "g"), FR_LOCKED);
    // Both readers have to go before a writer can open the file.
    f_close(&r1);
    f_close(&r2);
    ASSERT_EQ(f_open(fs, &w, "f", FA_WRITE), FR_OK);
    EXPECT_EQ(f_open(fs, &r1, "f", FA_READ), FR_LOCKED);
    f_close(&w);
    EXPECT_EQ(f_close(&w), FR_INVALID_OBJECT);
    // One handle more than the lock table holds. The earlier handles are closed by now, so the
    // loop can use all FAT_LOCKS places.
    std::vector<FIL> files(FAT_LOCKS + 1);
    for (int i = 0; i < FAT_LOCKS; ++i) {
        std::string name = "open" + std::to_string(i);
        ASSERT_EQ(f_open(fs, &files[i], name.c_str(), FA_WRITE | FA_CREATE_NEW), FR_OK);
    }
    EXPECT_EQ(f_open(fs, &files[FAT_LOCKS], "onemore", FA_WRITE | FA_CREATE_NEW), FR_TOO_MANY_OPEN_FILES);
    EXPECT_EQ(f_stat(fs, "onemore", nullptr), FR_NO_FILE);  // nothing was created
    for (int i = 0; i < FAT_LOCKS; ++i) {
        f_close(&files[i]);
    }
    // A remount invalidates what was open.
    ASSERT_EQ(f_open(fs, &r1, "f", FA_READ), FR_OK);
    // The handle r1 is still open here, and its later read must fail although the file itself is
    // unchanged on the disk.
    ASSERT_EQ(v.mount(), FR_OK);
    uint32_t br;
    char c;
    EXPECT_EQ(f_read(&r1, &c, 1, &br), FR_INVALID_OBJECT);
}

// Fixed-size roots and full volumes fail cleanly and leave the volume usable.
TEST(FatLimits, RootFullAndVolumeFull) {
    test_volume_t v(600);  // 64 root entries
    ASSERT_EQ(v.mkfs(FM_FAT | FM_SFD), FR_OK);
    ASSERT_EQ(v.mount(), FR_OK);
    int made = 0;
    FRESULT res = FR_OK;
    for (; made < 100; ++made) {
        std::string name = "F" + std::to_string(made);
        // Empty files take a directory entry but no cluster, so the root fills up while the data
        // area is still free.
        if ((res = fat_put_file(&v.fs, name.c_str(), "")) != FR_OK) {
            break;
        }
    }
    EXPECT_EQ(res, FR_DENIED);
    EXPECT_EQ(made, 64);
    // The root is full, so this frees the single entry that "dir" then takes. The big file goes
    // into that directory because the root has no room for it.
    ASSERT_EQ(f_unlink(&v.fs, "F0"), FR_OK);
    ASSERT_EQ(f_mkdir(&v.fs, "dir"), FR_OK);
    // Fill the data area through one file.
    FIL f;
    ASSERT_EQ(f_open(&v.fs, &f, "dir/big", FA_WRITE | FA_CREATE_ALWAYS), FR_OK);
    std::string chunk(4096, 'z');
    uint32_t bw = 0, total = 0;
    // A full volume is reported by a short count with FR_OK, not by an error, so the loop ends on
    // bw. If the space ends exactly on a chunk, one more write returns 0.
    do {
        ASSERT_EQ(f_write(&f, chunk.data(), (uint32_t)chunk.size(), &bw), FR_OK);
        total += bw;
    } while (bw == chunk.size());
    ASSERT_EQ(f_close(&f), FR_OK);
    uint32_t nfree;
    ASSERT_EQ(f_getfree(&v.fs, &nfree), FR_OK);
    EXPECT_EQ(nfree, 0u);
    // A new directory needs a cluster of its own, and none is left.
    EXPECT_EQ(f_mkdir(&v.fs, "dir/sub"), FR_DENIED);
    std::string got;
    ASSERT_EQ(fat_get_file(&v.fs, "dir/big", &got), FR_OK);
    EXPECT_EQ(got.size(), total);
    ASSERT_EQ(f_unlink(&v.fs, "dir/big"), FR_OK);
    ASSERT_EQ(f_getfree(&v.fs, &nfree), FR_OK);
    // Of all FAT entries, two are reserved and one belongs to "dir"; the empty files in the root
    // hold none.
    EXPECT_EQ(nfree, v.fs.n_fatent - 3);
}

TEST_F(FatVolume, LabelsAndWriteProtection) {
    // A FAT label has at most 11 characters, which leaves one byte for the terminator.
    char label[12];
    uint32_t vsn;
    ASSERT_EQ(f_getlabel(fs, label, &vsn), FR_OK);
    EXPECT_STREQ(label, "");
    // The serial is the constant that make_volid returned when the volume was formatted.
    EXPECT_EQ(vsn, 0x12345678u);
    ASSERT_EQ(f_setlabel(fs, "Fernwick"), FR_OK);
    ASSERT_EQ(f_getlabel(fs, label, nullptr), FR_OK);
    EXPECT_STREQ(label, "FERNWICK");
    EXPECT_EQ(f_setlabel(fs, "TWELVE CHARS"), FR_INVALID_NAME);
    EXPECT_EQ(f_setlabel(fs, "a.b"), FR_INVALID_NAME);
    EXPECT_EQ(list("/").size(), 0u);  // the label is no file
    // Protection is switched on after the mount, so each operation has to ask the disk again
    // rather than rely on what the mount saw.
    v.disk.protect = true;
    FIL f;
    EXPECT_EQ(f_open(fs, &f, "new", FA_WRITE | FA_CREATE_ALWAYS), FR_WRITE_PROTECTED);
    EXPECT_EQ(f_mkdir(fs, "d"), FR_WRITE_PROTECTED);
    EXPECT_EQ(f_setlabel(fs, "X"), FR_WRITE_PROTECTED);
    v.disk.protect = false;
    ASSERT_EQ(f_setlabel(fs, ""), FR_OK);
    ASSERT_EQ(f_getlabel(fs, label, nullptr), FR_OK);
    EXPECT_STREQ(label, "");
}

// Reads through the fast-seek map agree with reads through the chain.
TEST_F(FatVolume, LinkMap) {
    // Interleave two files so their chains are fragmented.
    FIL a, b;
    ASSERT_EQ(f_open(fs, &a, "a", FA_WRITE | FA_CREATE_ALWAYS), FR_OK);
    ASSERT_EQ(f_open(fs, &b, "b", FA_WRITE | FA_CREATE_ALWAYS), FR_OK);
    std::string expect;
    for (int i = 0; i < 20; ++i) {
        std::string block(700, (char)('a' + i));
        uint32_t bw;
        // Writing 700 bytes to each file in turn makes their clusters alternate, so the map has to
        // describe many short runs instead of one.
        ASSERT_EQ(f_write(&a, block.data(), 700, &bw), FR_OK);
        ASSERT_EQ(f_write(&b, block.data(), 700, &bw), FR_OK);
        expect += block;
    }
    // The writer's lock must be gone before the same file can be opened for reading.
    f_close(&a);
    f_close(&b);
    FIL f;
    ASSERT_EQ(f_open(fs, &f, "a", FA_READ), FR_OK);
    uint32_t len = 0;
    // The first call has no room for the map: it fails on purpose and leaves the needed number of
    // entries in len, which then sizes the table.
    ASSERT_EQ(f_linkmap(&f, nullptr, &len), FR_NOT_ENOUGH_CORE);
    std::vector<uint32_t> tbl(len);
    ASSERT_EQ(f_linkmap(&f, tbl.data(), &len), FR_OK);
    // The positions jump forwards and backwards, so a seek cannot just follow on from the last
    // one. The file has 14000 bytes, so at 13999 one byte is read, and substr cuts the expected
    // text in the same way.
    for (uint32_t pos : {13000u, 0u, 7777u, 513u, 13999u}) {
        ASSERT_EQ(f_lseek(&f, pos), FR_OK);
        char buf[100];
        uint32_t br;
        ASSERT_EQ(f_read(&f, buf, sizeof(buf), &br), FR_OK);
        EXPECT_EQ(std::string(buf, br), expect.substr(pos, 100));
    }
    f_close(&f);
}
