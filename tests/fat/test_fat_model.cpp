// Random operations applied to a volume and to an in-memory model of it, compared after
// every step, then fsck.fat on the result: for each FAT type, on volumes small enough that
// full directories and a full volume happen along the way.
#include <algorithm>
#include <map>
#include <random>

#include "tests/fat/fat_disk.h"

namespace {

// Checks the library against a map from path to contents. Each step picks a random operation,
// works out from the map which result code the library must return, performs the call, and changes
// the map only when the call succeeded. The whole volume is then walked and compared with the map,
// so a mistake shows at the step that made it. A refusal for lack of room is the one result the
// map cannot predict; it is accepted only after a look at the free space, and the map then stays
// as it was.
struct node_t {
    bool dir;
    std::string data;
};

// Paths are "/"-joined lower-case names; the model holds every file and directory.
typedef std::map<std::string, node_t> model_t;

const char *const names[] = {"a", "b.txt", "long name one.dat", "second long name", "c.py", "d", "x.json"};

std::string parent_of(const std::string &p) {
    size_t i = p.rfind('/');
    return i == std::string::npos ? "" : p.substr(0, i);
}

// No key ends in a slash, so the first key above "a/" is the first entry inside "a" if there is
// one. Keeping the slash in the comparison stops a sibling that merely starts with the same
// letters from counting as a child.
bool has_children(const model_t &m, const std::string &dir) {
    auto it = m.upper_bound(dir + "/");
    return it != m.end() && it->first.compare(0, dir.size() + 1, dir + "/") == 0;
}

class model_runner_t {
  public:
    model_runner_t(uint32_t sectors, uint8_t opt, uint32_t au, unsigned seed) : v(sectors), rng(seed) {
        EXPECT_EQ(v.mkfs(opt, au), FR_OK);
        EXPECT_EQ(v.mount(), FR_OK);
    }

    void run(int steps) {
        // A fatal assertion in a helper returns from that helper only, so the loop itself has to
        // look for failures. This also covers a failed format or mount in the constructor: no step
        // runs then.
        for (int i = 0; i < steps && !::testing::Test::HasFailure(); ++i) {
            step = i;
            one_op();
            compare();
        }
        if (!::testing::Test::HasFailure() && fat_have_tool("fsck.fat")) {
            std::string img = fat_save_image(v.disk, "model"), out;
            EXPECT_EQ(fat_run("/usr/sbin/fsck.fat -n " + img, &out), 0) << out;
            unlink(img.c_str());
        }
    }

  private:
    test_volume_t v;
    std::mt19937 rng;
    model_t m;
    int step = 0;

    uint32_t rnd(uint32_t n) { return n == 0 ? 0 : rng() % n; }

    std::string random_dir() {
        std::vector<std::string> dirs = {""};
        for (auto &kv : m) {
            if (kv.second.dir) {
                dirs.push_back(kv.first);
            }
        }
        return dirs[rnd((uint32_t)dirs.size())];
    }

    // The parent comes from the model, so it exists, but the name may well be taken: with only
    // seven names, collisions with files and directories are frequent and exercise the error
    // results.
    std::string random_path() {
        std::string d = random_dir();
        std::string n = names[rnd(sizeof(names) / sizeof(names[0]))];
        return d.empty() ? n : d + "/" + n;
    }

    // With nothing of the wanted kind in the model this falls back to a random path, which may be
    // absent or of the other kind. Callers must look the path up before relying on it.
    std::string random_existing(bool want_dir) {
        std::vector<std::string> c;
        for (auto &kv : m) {
            if (kv.second.dir == want_dir) {
                c.push_back(kv.first);
            }
        }
        return c.empty() ? random_path() : c[rnd((uint32_t)c.size())];
    }

    // One time in four the size limit is eight times larger: for max 3000, usually 0 to 2999 bytes
    // and otherwise 0 to 23999. The large ones help to fill the volume.
    std::string data(size_t max) {
        size_t n = rnd(4) == 0 ? rnd((uint32_t)max * 8) : rnd((uint32_t)max);
        std::string s(n, '\0');
        for (auto &ch : s) {
            ch = (char)('a' + rnd(26));
        }
        return s;
    }

    uint32_t free_clusters() {
        uint32_t n = 0;
        EXPECT_EQ(f_getfree(&v.fs, &n), FR_OK);
        return n;
    }

    // A refusal for lack of room is right only when the room is really gone.
    bool out_of_room() { return free_clusters() <= 1 || root_nearly_full(); }

    // The FAT32 root grows like any other directory, so only free clusters limit it. On FAT12 and
    // FAT16 its size is fixed; all seven names in the root count as 7 * 4 + 8 = 36 entries.
    bool root_nearly_full() {
        if (v.fs.fs_type == FS_FAT32) {
            return false;
        }
        int n = 0;
        for (auto &kv : m) {
            n += kv.first.find('/') == std::string::npos ? 4 : 0;  // at most 4 entries a name
        }
        return n + 8 >= v.fs.n_rootdir;
    }

    // Judges only the path leading to p, not whether p itself exists; callers add that. The count
    // test comes first because indexing the map with an absent parent would insert it.
    FRESULT expect_for_new_file(const std::string &p) {
        auto par = parent_of(p);
        if (!par.empty() && (m.count(par) == 0 || !m[par].dir)) {
            return FR_NO_PATH;
        }
        return FR_OK;
    }

    // The caller must pass a mode that fits how: 0 replaces the contents, 1 appends and may create
    // the file, 2 writes or truncates at a random position in an existing file.
    void write_file(const std::string &p, uint8_t mode, int how) {
        std::string d = data(3000);
        FRESULT want = expect_for_new_file(p);
        bool exists = m.count(p) != 0;
        if (want == FR_OK && exists && m[p].dir) {
            want = how == 0 ? FR_DENIED : FR_NO_FILE;
        }
        if (want == FR_OK && !exists && how == 2) {
            want = FR_NO_FILE;  // seek-and-write and truncate need the file
        }
        FIL f;
        FRESULT res = f_open(&v.fs, &f, p.c_str(), mode);
        // Only a new file needs a directory entry, so this excuse is not accepted for an existing
        // one. Returning here leaves the path out of the model.
        if (res == FR_DENIED && want == FR_OK && !exists && out_of_room()) {
            return;
        }
        ASSERT_EQ(res, want) << "step " << step << " open " << p;
        if (res != FR_OK) {
            return;
        }
        // For a new file this inserts an empty node, which is right even if the write below stores
        // nothing: the open has already created the entry.
        node_t &n = m[p];
        n.dir = false;
        if (how == 0) {
            n.data.clear();  // created or truncated by the open
        }
        uint32_t pos = how == 1 ? (uint32_t)n.data.size() : how == 2 ? rnd((uint32_t)n.data.size() + 2000) : 0;
        ASSERT_EQ(f_lseek(&f, pos), FR_OK);
        if (how == 2 && rnd(3) == 0) {
            FRESULT tr = f_truncate(&f);
            uint64_t room = (uint64_t)free_clusters() * v.fs.csize * FAT_SECTOR_SIZE;
            // The free space is read after the attempt, and one cluster of slack is allowed for
            // rounding. With 512-byte clusters, growing from 1000 to 2500 bytes may be refused
            // while fewer than 1500 + 512 = 2012 bytes are free, that is, at most three clusters.
            bool no_room = pos > n.data.size() && room < pos - n.data.size() + v.fs.csize * FAT_SECTOR_SIZE;
            if (!(tr == FR_DENIED && no_room)) {
                ASSERT_EQ(tr, FR_OK) << "step " << step << " truncate " << p;
                n.data.resize(pos, '\0');
            }
        } else {
            uint32_t bw;
            ASSERT_EQ(f_write(&f, d.data(), (uint32_t)d.size(), &bw), FR_OK);
            // Running out of space is not an error code here but a short count. A write starting
            // within the file must then have used up every cluster; one starting beyond the end is
            // exempt, because its gap may be refused with clusters still free.
            if (bw < d.size() && pos <= n.data.size()) {
                ASSERT_EQ(free_clusters(), 0u) << "step " << step << " short write with room left";
            }
            // A write of zero bytes beyond the end therefore leaves the model's size alone.
            if (bw > 0 || pos <= n.data.size()) {
                if (n.data.size() < pos) {
                    n.data.resize(pos, '\0');
                }
                // Overwrites what overlaps and appends the rest: with 1000 bytes, pos 800 and bw
                // 500, 200 old bytes give way to 500 new ones and the size becomes 1300. The
                // resize above keeps the subtraction from wrapping.
                n.data.replace(pos, std::min<size_t>(bw, n.data.size() - pos), d.substr(0, bw));
            }
            // A gap that does not fit is not written at all.
        }
        ASSERT_EQ(f_close(&f), FR_OK);
    }

    void one_op() {
        switch (rnd(9)) {
            case 0:
            case 1:
                write_file(random_path(), FA_WRITE | FA_CREATE_ALWAYS, 0);
                break;
            case 2:
                write_file(random_existing(false), FA_WRITE | FA_OPEN_APPEND, 1);
                break;
            case 3:
                write_file(random_existing(false), FA_WRITE | FA_READ, 2);
                break;
            case 4: {
                std::string p = random_path();
                FRESULT want = expect_for_new_file(p);
                if (want == FR_OK && m.count(p)) {
                    want = FR_EXIST;
                }
                FRESULT res = f_mkdir(&v.fs, p.c_str());
                // A new directory can need two clusters, one for itself and one to lengthen its
                // parent, so a refusal with a single cluster left is still legitimate.
                if (res == FR_DENIED && want == FR_OK && out_of_room()) {
                    break;
                }
                ASSERT_EQ(res, want) << "step " << step << " mkdir " << p;
                if (res == FR_OK) {
                    m[p] = {true, ""};
                }
                break;
            }
            case 5: {
                std::string p = rnd(2) ? random_existing(false) : random_existing(true);
                FRESULT want = FR_OK;
                if (m.count(p) == 0) {
                    want = expect_for_new_file(p) == FR_OK ? FR_NO_FILE : FR_NO_PATH;
                } else if (m[p].dir && has_children(m, p)) {
                    want = FR_DENIED;
                }
                ASSERT_EQ(f_unlink(&v.fs, p.c_str()), want) << "step " << step << " unlink " << p;
                if (want == FR_OK) {
                    m.erase(p);
                }
                break;
            }
            case 6:
            case 7: {
                std::string from = rnd(3) ? random_existing(false) : random_existing(true);
                std::string to = random_path();
                FRESULT want = FR_OK;
                if (m.count(from) == 0) {
                    want = expect_for_new_file(from) == FR_OK ? FR_NO_FILE : FR_NO_PATH;
                } else if (expect_for_new_file(to) != FR_OK) {
                    want = FR_NO_PATH;
                } else if (m.count(to) && to != from) {
                    want = FR_EXIST;
                } else if (m[from].dir && (to == from || to.compare(0, from.size() + 1, from + "/") == 0)) {
                    want = to == from ? FR_OK : FR_INVALID_NAME;
                }
                FRESULT res = f_rename(&v.fs, from.c_str(), to.c_str());
                if (res == FR_DENIED && want == FR_OK && out_of_room()) {
                    break;
                }
                ASSERT_EQ(res, want) << "step " << step << " rename " << from << " -> " << to;
                if (res == FR_OK && from != to) {
                    // A directory takes its subtree along: moving "a" to "d/c.py" turns "a/b.txt"
                    // into "d/c.py/b.txt". The new keys wait in a second map so that the loop over
                    // m cannot meet them.
                    model_t moved;
                    for (auto it = m.begin(); it != m.end();) {
                        if (it->first == from || it->first.compare(0, from.size() + 1, from + "/") == 0) {
                            moved[to + it->first.substr(from.size())] = it->second;
                            it = m.erase(it);
                        } else {
                            ++it;
                        }
                    }
                    m.insert(moved.begin(), moved.end());
                }
                break;
            }
            default: {
                // Reads at random positions.
                std::string p = random_existing(false);
                if (m.count(p) == 0) {
                    break;
                }
                FIL f;
                ASSERT_EQ(f_open(&v.fs, &f, p.c_str(), FA_READ), FR_OK);
                // Positions run up to 9 bytes past the end, where the read must succeed and return
                // nothing.
                uint32_t pos = rnd((uint32_t)m[p].data.size() + 10);
                char buf[700];
                uint32_t br;
                ASSERT_EQ(f_lseek(&f, pos), FR_OK);
                ASSERT_EQ(f_read(&f, buf, sizeof(buf), &br), FR_OK);
                std::string want = pos < m[p].data.size() ? m[p].data.substr(pos, sizeof(buf)) : "";
                ASSERT_EQ(std::string(buf, br), want) << "step " << step << " read " << p;
                f_close(&f);
            }
        }
    }

    void compare_dir(const std::string &dir, size_t *seen) {
        for (auto &e : fat_list_dir(&v.fs, dir)) {
            std::string p = dir.empty() ? e.first : dir + "/" + e.first;
            auto it = m.find(p);
            ASSERT_TRUE(it != m.end()) << "step " << step << " unexpected " << p;
            ASSERT_EQ(it->second.dir, e.second) << p;
            ++*seen;
            if (e.second) {
                compare_dir(p, seen);
            } else {
                std::string got;
                ASSERT_EQ(fat_get_file(&v.fs, p.c_str(), &got), FR_OK);
                ASSERT_TRUE(got == it->second.data) << "step " << step << " contents of " << p << " size "
                                                    << got.size() << " want " << it->second.data.size();
            }
        }
    }

    void compare() {
        size_t seen = 0;
        compare_dir("", &seen);
        // The walk has shown that every entry on the volume is in the model; equal counts then
        // show that none of the model's entries is missing from the volume.
        ASSERT_EQ(seen, m.size()) << "step " << step;
    }
};

}  // namespace

TEST(FatModel, Fat12) {
    model_runner_t r(600, FM_FAT | FM_SFD, 0, 12);
    r.run(2000);
}

// The cluster count decides the FAT type: with one-sector clusters, 8400 sectors lie well above
// the FAT12 limit of 4084 clusters and far below the FAT32 range.
TEST(FatModel, Fat16) {
    model_runner_t r(8400, FM_FAT | FM_SFD, 512, 16);
    r.run(2000);
}

// FAT32 needs at least 65525 clusters, so even with the smallest cluster size the volume cannot be
// much smaller than this.
TEST(FatModel, Fat32) {
    model_runner_t r(70000, FM_FAT32 | FM_SFD, 512, 32);
    r.run(2000);
}
