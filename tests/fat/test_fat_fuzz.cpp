// Damaged volumes: random bytes in the boot sector, the FATs and the directories. Every
// operation must end with a result (an error or data from within the disk); the sanitizers
// catch any access outside the records, and the time bound any endless walk.
#include <chrono>
#include <random>

#include "tests/fat/fat_disk.h"

namespace {

// Fills a healthy volume, overwrites a few bytes in copies of it, and runs the library over each
// copy to see that it returns. The test formats and fills one base volume per case, and each run
// starts from that image with new damage. A copy that still mounts goes to exercise, which lists,
// reads, writes, renames, deletes and creates entries and ignores the results, since an error is
// as acceptable as data. One seeded generator drives both the damage and the operations.
void fill(FATFS *fs) {
    ASSERT_EQ(f_mkdir(fs, "dir"), FR_OK);
    ASSERT_EQ(f_mkdir(fs, "dir/sub"), FR_OK);
    for (int i = 0; i < 12; ++i) {
        std::string name = (i % 2 ? "dir/" : "") + std::string("file with a long name ") + std::to_string(i);
        ASSERT_EQ(fat_put_file(fs, name.c_str(), std::string(700 * i, (char)('a' + i))), FR_OK);
    }
    ASSERT_EQ(fat_put_file(fs, "dir/sub/x", "x"), FR_OK);
}

// Walks and changes whatever the damaged volume shows, within fixed bounds.
void exercise(FATFS *fs, const std::string &dir, int depth, std::mt19937 &rng) {
    if (depth > 6) {
        return;
    }
    for (auto &e : fat_list_dir(fs, dir, 200)) {
        std::string p = dir + "/" + e.first;
        if (e.second) {
            exercise(fs, p, depth + 1, rng);
            continue;
        }
        FIL f;
        if (f_open(fs, &f, p.c_str(), FA_READ | FA_WRITE) == FR_OK) {
            char buf[1500];
            uint32_t n;
            f_lseek(&f, rng() % 20000);
            f_read(&f, buf, sizeof(buf), &n);
            f_lseek(&f, rng() % 5000);
            f_write(&f, buf, 600, &n);
            if (rng() % 4 == 0) {
                f_truncate(&f);
            }
            f_close(&f);
        }
        // The second draw happens only when the first misses, so renames are tried on about 20% of
        // the files and deletes on 4/5 * 1/5 = 16%. All renames in a directory share one target,
        // so later ones usually meet an existing name.
        if (rng() % 5 == 0) {
            f_rename(fs, p.c_str(), (dir + "/renamed").c_str());
        } else if (rng() % 5 == 0) {
            f_unlink(fs, p.c_str());
        }
    }
    f_mkdir(fs, (dir + "/newdir").c_str());
    fat_put_file(fs, (dir + "/new file.txt").c_str(), std::string(3000, 'n'));
    if (f_chdir(fs, dir.c_str()) == FR_OK) {
        char cwd[96];
        f_getcwd(fs, cwd, sizeof(cwd));
        f_chdir(fs, "/");
    }
}

struct fuzz_case_t {
    uint32_t sectors;
    uint8_t opt;
};

}  // namespace

TEST(FatFuzz, DamagedVolumes) {
    const fuzz_case_t cases[] = {{1200, FM_FAT | FM_SFD}, {9000, FM_FAT}, {70000, FM_FAT32 | FM_SFD}};
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(8);
    std::mt19937 rng(1234);
    int runs = 0;
    for (const fuzz_case_t &c : cases) {
        test_volume_t base(c.sectors);
        ASSERT_EQ(base.mkfs(c.opt), FR_OK);
        ASSERT_EQ(base.mount(), FR_OK);
        fill(&base.fs);
        // Region 2 below can reach 64 sectors past the start of the data area, plus four clusters
        // on FAT32, where the root directory is a cluster chain rather than a fixed block before
        // the data.
        uint32_t meta_end = base.fs.database + (base.fs.fs_type == FS_FAT32 ? base.fs.csize * 4u : 0u) + 64;
        for (int i = 0; i < 150 && std::chrono::steady_clock::now() < deadline; ++i, ++runs) {
            test_volume_t v(c.sectors);
            v.disk.data = base.disk.data;
            int n = 1 + (int)(rng() % 40);
            for (int k = 0; k < n; ++k) {
                uint32_t region = rng() % 3;
                uint32_t sect = region == 0 ? base.fs.volbase + rng() % 2
                                            : region == 1 ? base.fs.fatbase + rng() % base.fs.fsize
                                                          : base.fs.volbase + rng() % meta_end;
                v.disk.data[(size_t)sect * 512 + rng() % 512] = (uint8_t)rng();
            }
            if (v.mount() == FR_OK) {
                uint32_t nfree;
                f_getfree(&v.fs, &nfree);
                exercise(&v.fs, "", 0, rng);
                char label[12];
                f_getlabel(&v.fs, label, nullptr);
            }
        }
    }
    // The cases share one deadline, which may end the loops early. Out of at most 3 * 150 = 450
    // runs this demands more than 30, so the test cannot pass having tried next to nothing.
    EXPECT_GT(runs, 30);
}
