// Interoperability with dosfstools and mtools, both ways: volumes they make and fill read
// back identically here; volumes made and written here pass fsck.fat and list and copy out
// identically with mtools.
#include <sys/stat.h>

#include <algorithm>
#include <fstream>
#include <map>
#include <sstream>

#include "tests/fat/fat_disk.h"

namespace {

// A tree of files: path (with "/" between components, directories ending in "/") -> data.
typedef std::map<std::string, std::string> tree_t;

// The same size and seed give the same bytes, so expected contents need no storage on disk. Each
// byte is taken from bits 16 to 23, since the low bits of such a generator repeat after short
// periods; data from a wrong sector or cluster thus shows up as a mismatch.
std::string pattern(size_t n, unsigned seed) {
    std::string s(n, '\0');
    uint32_t x = seed * 2654435761u + 1;
    for (size_t i = 0; i < n; ++i) {
        x = x * 1103515245u + 12345u;
        s[i] = (char)(x >> 16);
    }
    return s;
}

// The small sizes sit around the 512-byte sector: 0, 1, 511, 512 and 513. The names mix plain
// short ones with ones that need long-name entries.
tree_t sample_tree(size_t big) {
    tree_t t;
    t["empty"] = "";
    t["one.bin"] = "1";
    t["s511.dat"] = pattern(511, 1);
    t["S512.DAT"] = pattern(512, 2);
    t["s513.dat"] = pattern(513, 3);
    t["A Long File Name With Spaces.text"] = pattern(1000, 4);
    t["MixedCase.Py"] = "print('hi')\n";
    t["dir/"] = "";
    t["dir/inner file.txt"] = pattern(2000, 5);
    t["dir/sub/"] = "";
    t["dir/sub/deep.txt"] = "deep\n";
    t["dir/sub/another long name.json"] = "{}";
    t["big.bin"] = pattern(big, 6);
    // Makes a directory longer than one sector: 13 characters fit a long-name entry, so numbers 0
    // to 9 take 2 entries each and the other thirty take 3, in all 110 entries of 32 bytes, or
    // 3520 bytes.
    for (int i = 0; i < 40; ++i) {
        t["many/file number " + std::to_string(i)] = std::to_string(i);
    }
    t["many/"] = "";
    return t;
}

// Reads a whole volume through the library.
void read_tree(FATFS *fs, const std::string &dir, tree_t *out) {
    for (auto &e : fat_list_dir(fs, dir)) {
        std::string path = dir.empty() ? e.first : dir + "/" + e.first;
        if (e.second) {
            (*out)[path + "/"] = "";
            read_tree(fs, path, out);
        } else {
            std::string data;
            ASSERT_EQ(fat_get_file(fs, path.c_str(), &data), FR_OK) << path;
            (*out)[path] = data;
        }
    }
}

void write_tree(FATFS *fs, const tree_t &t) {
    for (auto &kv : t) {  // map order puts a directory before its contents
        if (kv.first.back() == '/') {
            ASSERT_EQ(f_mkdir(fs, kv.first.substr(0, kv.first.size() - 1).c_str()), FR_OK) << kv.first;
        } else {
            ASSERT_EQ(fat_put_file(fs, kv.first.c_str(), kv.second), FR_OK) << kv.first;
        }
    }
}

// A quote inside the text closes the string, adds an escaped quote and opens it again: it's
// becomes 'it'\''s'.
std::string shell_quote(const std::string &s) {
    std::string q = "'";
    for (char c : s) {
        q += c == '\'' ? std::string("'\\''") : std::string(1, c);
    }
    return q + "'";
}

// Relies on map order as write_tree does, so that a directory is made before the files in it.
// Errors are not reported here; a file that was not written shows up later as a difference between
// the trees.
void write_host_tree(const std::string &root, const tree_t &t) {
    for (auto &kv : t) {
        std::string p = root + "/" + kv.first;
        if (kv.first.back() == '/') {
            mkdir(p.c_str(), 0755);
        } else {
            std::ofstream(p, std::ios::binary) << kv.second;
        }
    }
}

tree_t read_host_tree(const std::string &root) {
    tree_t t;
    std::string out;
    // Prints a type letter, a space and the path relative to the root, so "d dir/sub" yields
    // "dir/sub" from position 2. The minimum depth leaves out the root itself, whose relative path
    // is empty. Spaces in names are fine, but a line break would split one.
    fat_run("cd " + shell_quote(root) + " && find . -mindepth 1 -printf '%y %P\\n'", &out);
    std::istringstream lines(out);
    std::string line;
    while (std::getline(lines, line)) {
        std::string path = line.substr(2);
        if (line[0] == 'd') {
            t[path + "/"] = "";
        } else {
            std::ifstream f(root + "/" + path, std::ios::binary);
            std::stringstream ss;
            ss << f.rdbuf();
            t[path] = ss.str();
        }
    }
    return t;
}

// Equal sizes together with every wanted path being found rule out extra entries. Contents are
// compared inside EXPECT_TRUE, which keeps megabytes of binary data out of a failure message.
void expect_same_tree(const tree_t &got, const tree_t &want) {
    EXPECT_EQ(got.size(), want.size());
    for (auto &kv : want) {
        auto it = got.find(kv.first);
        ASSERT_TRUE(it != got.end()) << kv.first;
        EXPECT_TRUE(it->second == kv.second) << kv.first;
    }
}

// Replaces the whole disk, size included, which is why callers start from a volume of 0 sectors.
// It has to run before the mount.
void load_image(const std::string &img, test_volume_t *v) {
    std::ifstream f(img, std::ios::binary);
    std::stringstream ss;
    ss << f.rdbuf();
    std::string bytes = ss.str();
    v->disk.data.assign(bytes.begin(), bytes.end());
}

std::string temp_dir() {
    // mkdtemp writes the final name over the X characters, so this must be a writable array and
    // not a pointer to a literal.
    char d[] = "/tmp/fernfat_dir_XXXXXX";
    return mkdtemp(d);
}

// Goes directly in front of the tool's name, hence the space at the end. The settings apply to
// that one command only.
const char *mtools_env = "env MTOOLS_SKIP_CHECK=1 MTOOLS_LOWER_CASE=0 ";

struct tool_case_t {
    int fat;         // 12, 16, 32
    int size_kb;
    int cluster;     // sectors per cluster
    size_t big;      // size of the big file
};

// Size and cluster have to suit the FAT type. The 8192 KiB FAT12 volume has 4096 clusters of 2 KiB
// before the FATs and the root take their share, close to the limit of 4084; 40960 KiB in
// one-sector clusters gives nearly 81920, above the FAT32 minimum of 65525.
const tool_case_t tool_cases[] = {
    {12, 1440, 1, 300000},
    {12, 8192, 4, 3000000},
    {16, 16384, 4, 5000000},
    {16, 65536, 16, 9000000},
    {32, 40960, 1, 5000000},
    {32, 81920, 2, 9000000},
};

// mdel, mrd and mlabel belong to the same package as mcopy, so testing for mcopy stands for them
// too.
bool have_tools() {
    return fat_have_tool("mkfs.fat") && fat_have_tool("fsck.fat") && fat_have_tool("mcopy");
}

}  // namespace

// mkfs.fat and mtools make and fill the volume; the library reads it back.
TEST(FatTools, ReadsWhatToolsWrote) {
    if (!have_tools()) {
        GTEST_SKIP() << "dosfstools and mtools are not installed";
    }
    for (const tool_case_t &c : tool_cases) {
        SCOPED_TRACE("FAT" + std::to_string(c.fat) + " " + std::to_string(c.size_kb) + " KiB");
        std::string dir = temp_dir();
        std::string img = dir + "/img", src = dir + "/src";
        mkdir(src.c_str(), 0755);
        tree_t t = sample_tree(c.big);
        // These two are copied in with the rest and then removed by the tools; they leave the
        // expected tree before the comparison, so the library must not list them.
        t["deleted later.txt"] = "gone";
        t["dir/removed/"] = "";
        write_host_tree(src, t);
        std::string out;
        ASSERT_EQ(fat_run("/usr/sbin/mkfs.fat -C -F " + std::to_string(c.fat) + " -s " + std::to_string(c.cluster) +
                              " -n TOOLS " + img + " " + std::to_string(c.size_kb),
                          &out),
                  0)
            << out;
        // The shell expands the star, so the entries of src land in the volume's root and not in a
        // directory named src.
        ASSERT_EQ(fat_run(std::string(mtools_env) + "mcopy -s -i " + img + " " + src + "/* ::/", &out), 0) << out;
        // Deleted entries stay behind as 0xE5 entries.
        ASSERT_EQ(fat_run(std::string(mtools_env) + "mdel -i " + img + " '::/deleted later.txt'", &out), 0) << out;
        ASSERT_EQ(fat_run(std::string(mtools_env) + "mrd -i " + img + " ::/dir/removed", &out), 0) << out;
        t.erase("deleted later.txt");
        t.erase("dir/removed/");

        test_volume_t v(0);
        load_image(img, &v);
        ASSERT_EQ(v.mount(), FR_OK);
        EXPECT_EQ(v.fs.fs_type, c.fat == 12 ? FS_FAT12 : c.fat == 16 ? FS_FAT16 : FS_FAT32);
        tree_t got;
        read_tree(&v.fs, "", &got);
        expect_same_tree(got, t);
        char label[12];
        ASSERT_EQ(f_getlabel(&v.fs, label, nullptr), FR_OK);
        EXPECT_STREQ(label, "TOOLS");
        fat_run("rm -rf " + dir, nullptr);
    }
}

// A full volume made by the tools: the library reports it full and keeps it consistent.
TEST(FatTools, FullToolVolume) {
    if (!have_tools()) {
        GTEST_SKIP() << "dosfstools and mtools are not installed";
    }
    std::string dir = temp_dir();
    std::string img = dir + "/img";
    std::string out;
    ASSERT_EQ(fat_run("/usr/sbin/mkfs.fat -C -F 12 " + img + " 360", &out), 0) << out;
    // 400000 bytes cannot fit on a volume of 360 * 1024 = 368640 bytes, so the copy must run out
    // of space.
    std::ofstream(dir + "/filler", std::ios::binary) << pattern(400000, 9);
    fat_run(std::string(mtools_env) + "mcopy -i " + img + " " + dir + "/filler ::/filler", &out);  // fails when full
    test_volume_t v(0);
    load_image(img, &v);
    ASSERT_EQ(v.mount(), FR_OK);
    uint32_t nfree;
    ASSERT_EQ(f_getfree(&v.fs, &nfree), FR_OK);
    FIL fil;
    // An empty file needs a directory entry but no cluster, so the open succeeds even on a full
    // volume.
    ASSERT_EQ(f_open(&v.fs, &fil, "more", FA_WRITE | FA_CREATE_ALWAYS), FR_OK);
    // Larger than the volume too, so the write comes up short whether or not mcopy left its
    // partial file behind.
    std::string data = pattern(600000, 10);
    uint32_t bw;
    ASSERT_EQ(f_write(&fil, data.data(), (uint32_t)data.size(), &bw), FR_OK);
    EXPECT_LT(bw, data.size());
    ASSERT_EQ(f_close(&fil), FR_OK);
    ASSERT_EQ(f_getfree(&v.fs, &nfree), FR_OK);
    // A short write must have taken the last free cluster; anything left would mean that the
    // library gave up too early.
    EXPECT_EQ(nfree, 0u);
    std::string img2 = fat_save_image(v.disk, "full");
    EXPECT_EQ(fat_run("/usr/sbin/fsck.fat -n " + img2, &out), 0) << out;
    unlink(img2.c_str());
    fat_run("rm -rf " + dir, nullptr);
}

// Sizes are in 512-byte sectors, but au is the cluster size in bytes, with 0 leaving the choice to
// mkfs.
struct mkfs_case_t {
    uint32_t sectors;
    uint8_t opt;
    uint32_t au;
    size_t big;
};

// The library makes and fills the volume; fsck.fat finds nothing wrong and mtools copies the
// same tree out.
TEST(FatTools, ToolsReadWhatLibraryWrote) {
    if (!have_tools()) {
        GTEST_SKIP() << "dosfstools and mtools are not installed";
    }
    const mkfs_case_t cases[] = {
        {2880, FM_FAT | FM_SFD, 0, 200000},
        {16384, FM_FAT | FM_SFD, 2048, 3000000},
        {5957, FM_ANY | FM_SFD, 0, 1000000},
        {40000, FM_FAT, 0, 4000000},
        {131072, FM_FAT | FM_SFD, 16384, 6000000},
        {81920, FM_FAT32 | FM_SFD, 0, 5000000},
        {100000, FM_FAT32, 512, 5000000},
    };
    for (const mkfs_case_t &c : cases) {
        SCOPED_TRACE(std::to_string(c.sectors) + " sectors, option " + std::to_string(c.opt));
        test_volume_t v(c.sectors);
        ASSERT_EQ(v.mkfs(c.opt, c.au), FR_OK);
        ASSERT_EQ(v.mount(), FR_OK);
        tree_t t = sample_tree(c.big);
        write_tree(&v.fs, t);
        // Changes after the first writes: removal, rename, overwrite, a label.
        ASSERT_EQ(f_unlink(&v.fs, "s513.dat"), FR_OK);
        t.erase("s513.dat");
        // Moves a directory with contents to another parent, so its own ".." entry has to change
        // as well as the two parents. In the expected tree the three keys are copied to their new
        // names before the old ones are erased.
        ASSERT_EQ(f_rename(&v.fs, "dir/sub", "moved sub"), FR_OK);
        t["moved sub/"] = "";
        t["moved sub/deep.txt"] = t["dir/sub/deep.txt"];
        t["moved sub/another long name.json"] = t["dir/sub/another long name.json"];
        t.erase("dir/sub/");
        t.erase("dir/sub/deep.txt");
        t.erase("dir/sub/another long name.json");
        ASSERT_EQ(fat_put_file(&v.fs, "one.bin", "rewritten"), FR_OK);
        t["one.bin"] = "rewritten";
        ASSERT_EQ(f_setlabel(&v.fs, "LIBRARY"), FR_OK);

        std::string img = fat_save_image(v.disk, "lib");
        // A volume behind a partition table does not start at byte 0, and mtools takes its start
        // as a byte offset after "@@": a volbase of 63 would give "@@32256".
        std::string offset = v.fs.volbase != 0 ? "@@" + std::to_string(v.fs.volbase * 512) : "";
        std::string out;
        std::string dir = temp_dir();
        std::string vol = img;
        // fsck.fat expects the volume at the start of its file, so a partition is first cut out
        // into a file of its own.
        if (v.fs.volbase != 0) {
            vol = dir + "/part";
            fat_run("dd if=" + img + " of=" + vol + " bs=512 skip=" + std::to_string(v.fs.volbase) + " status=none",
                    nullptr);
        }
        EXPECT_EQ(fat_run("/usr/sbin/fsck.fat -n " + vol, &out), 0) << out;
        // The text is searched as well as the exit status, so a reported difference fails the test
        // even when the status is 0.
        EXPECT_EQ(out.find("differ"), std::string::npos) << out;
        ASSERT_EQ(fat_run(std::string(mtools_env) + "mcopy -s -i " + img + offset + " ::/ " + dir + "/out", &out), 0)
            << out;
        // The directory is new for each case and the cut-out partition lies outside out, so out
        // holds only what mcopy brought from the volume.
        expect_same_tree(read_host_tree(dir + "/out"), t);
        ASSERT_EQ(fat_run(std::string(mtools_env) + "mlabel -s -i " + img + offset + " ::", &out), 0) << out;
        EXPECT_NE(out.find("LIBRARY"), std::string::npos) << out;
        unlink(img.c_str());
        fat_run("rm -rf " + dir, nullptr);
    }
}
