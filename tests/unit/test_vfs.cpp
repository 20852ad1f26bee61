// Path routing of the virtual file system over a fixed mount table.
#include <gtest/gtest.h>

#include <cstring>

#include "extmod/vfs.h"
#include "py/state.h"

namespace {

// Looks up paths in a small hand-built mount list and checks which mount is chosen and what path
// is left for it. The lookup reads the mount table and current directory from the global VM state,
// so each routing test sets both before calling the shared check. A separate table test covers
// which side may write for each combination of block device flags.
struct route_case_t {
    const char *path;
    int mount;  // index into the table, -1 for VFS_ROOT_DIR, -2 for VFS_NO_MOUNT
    const char *inner;
};

class VfsRouting : public ::testing::Test {
  protected:
    // "/sd" is mounted after (so before, in the list) the internal drive at "/".
    ko_vfs_mount_t root = {"/", 1, KO_OBJ_NEW_SMALL_INT(1), nullptr};
    // The number after each path is its length without the terminator, and the last member links
    // to the next mount, so a list starting at sd also reaches root.
    ko_vfs_mount_t sd = {"/sd", 3, KO_OBJ_NEW_SMALL_INT(2), &root};
    ko_vfs_mount_t *saved_table, *saved_cur;

    // The tests point the global state at members of this fixture, which are destroyed after each
    // test. The old pointers are kept here and put back in TearDown, so nothing later follows a
    // dangling mount.
    void SetUp() override {
        saved_table = KO_STATE_VM(vfs_mount_table);
        saved_cur = KO_STATE_VM(vfs_cur);
    }
    void TearDown() override {
        KO_STATE_VM(vfs_mount_table) = saved_table;
        KO_STATE_VM(vfs_cur) = saved_cur;
    }
    void check(const route_case_t *cases, size_t n) {
        ko_vfs_mount_t *table[] = {&root, &sd};
        for (size_t i = 0; i < n; ++i) {
            const char *inner = nullptr;
            ko_vfs_mount_t *m = ko_vfs_lookup_path(cases[i].path, &inner);
            ko_vfs_mount_t *want = cases[i].mount == -1   ? VFS_ROOT_DIR
                                   : cases[i].mount == -2 ? VFS_NO_MOUNT
                                                          : table[cases[i].mount];
            EXPECT_EQ(m, want) << cases[i].path;
            // The inner path is compared only when the case gives one and the mount was right;
            // after a wrong mount it would just add a second, misleading failure.
            if (cases[i].inner != nullptr && m == want) {
                EXPECT_STREQ(inner, cases[i].inner) << cases[i].path;
            }
        }
    }
};

TEST_F(VfsRouting, InternalDriveOnly) {
    KO_STATE_VM(vfs_mount_table) = &root;
    KO_STATE_VM(vfs_cur) = &root;
    const route_case_t cases[] = {
        {"/code.py", 0, "/code.py"}, {"code.py", 0, "code.py"}, {"/lib/x.py", 0, "/lib/x.py"},
        {"/", -1, nullptr},          {"", 0, ""},
    };
    check(cases, sizeof(cases) / sizeof(cases[0]));
    KO_STATE_VM(vfs_cur) = nullptr;  // the current directory is the root of the tree
    const route_case_t at_root[] = {{"", -1, nullptr}, {"code.py", 0, "code.py"}};
    check(at_root, 2);
}

TEST_F(VfsRouting, CardAtSd) {
    KO_STATE_VM(vfs_mount_table) = &sd;
    KO_STATE_VM(vfs_cur) = &root;
    // A mount matches only on a whole path component: "/sdx" shares three characters with "/sd"
    // but belongs to the root drive. The mount point itself, with or without a trailing slash,
    // becomes "/" inside the card.
    const route_case_t cases[] = {
        {"/sd", 1, "/"}, {"/sd/a.txt", 1, "/a.txt"}, {"/sdx", 0, "/sdx"}, {"/sd/", 1, "/"},
        {"/s", 0, "/s"}, {"sd/a.txt", 0, "sd/a.txt"},
    };
    check(cases, sizeof(cases) / sizeof(cases[0]));
    root.next = nullptr;
    KO_STATE_VM(vfs_mount_table) = &sd;
    sd.next = nullptr;  // no root volume at all
    const route_case_t no_root[] = {{"/lib/x.py", -2, nullptr}, {"/sd/x", 1, "/x"}};
    check(no_root, 2);
    EXPECT_EQ(ko_vfs_import_stat("/lib/x.py"), KO_IMPORT_STAT_NO_EXIST);
    EXPECT_EQ(ko_vfs_import_stat("/"), KO_IMPORT_STAT_NO_EXIST);
}

// The write-permission rule between Python and the USB host.
TEST(VfsWriteProtection, Rules) {
    struct {
        uint16_t flags;
        bool python, usb;
    } cases[] = {
        {0, true, true},
        {BDEV_CONCURRENT_WRITE_PROTECTED, true, false},
        {BDEV_CONCURRENT_WRITE_PROTECTED | BDEV_USB_WRITABLE, false, true},
        {BDEV_USB_WRITABLE, true, true},
        {BDEV_CONCURRENT_WRITE_PROTECTED | BDEV_USB_WRITABLE | BDEV_IGNORE_WRITE_PROTECTION, true, true},
        {BDEV_CONCURRENT_WRITE_PROTECTED | BDEV_IGNORE_WRITE_PROTECTION, true, true},
    };
    // Both answers are checked for every row, as a flag that gives one side write access may take
    // it from the other.
    for (auto &c : cases) {
        EXPECT_EQ(ko_vfs_blockdev_python_may_write(c.flags), c.python) << c.flags;
        EXPECT_EQ(ko_vfs_blockdev_usb_may_write(c.flags), c.usb) << c.flags;
    }
}

}  // namespace
