// Starting the internal drive: which partitions are formatted, mounted or left absent, the
// first-boot files, and the write-protection rules over the adapter flags.
#include <string>

#include "extmod/vfs.h"
#include "extmod/vfs_fat.h"
#include "py/state.h"
#include "supervisor/filesystem.h"
#include "supervisor/flash.h"
#include "tests/drive/drive_fixture.h"

namespace {

// Runs the drive's start-up against blank, sound and forced-new volumes, then checks who may write
// under the adapter flags. Both tests do their work inside run_in_drive_child and look at the
// result through filesystem_fernwick(), which is null until a start succeeds. Order matters in the
// first test, because each start meets the flash contents that the steps before it left behind.
// has_file asks the FAT layer directly, so a path counts as present only when f_stat finds its
// directory entry.
bool has_file(const char *path) {
    FILINFO info;
    return f_stat(&filesystem_fernwick()->fatfs, path, &info) == FR_OK;
}

TEST(FilesystemInit, CreationRules) {
    run_in_drive_child([] {
        // This has to come first: once a start with creation has formatted the partition, the
        // absent case can no longer be seen.
        EXPECT_FALSE(filesystem_init(false, false)) << "a blank partition without creation stays absent";
        EXPECT_FALSE(filesystem_present());
        EXPECT_EQ(filesystem_fernwick(), nullptr);

        ASSERT_TRUE(filesystem_init(true, false));
        EXPECT_TRUE(filesystem_present());
        EXPECT_EQ(KO_STATE_VM(vfs_mount_table), filesystem_mount_entry());
        EXPECT_EQ(KO_STATE_VM(vfs_cur), filesystem_mount_entry());
        EXPECT_EQ(filesystem_mount_entry()->len, 1u);
        char label[16];
        uint32_t serial;
        ASSERT_EQ(f_getlabel(&filesystem_fernwick()->fatfs, label, &serial), FR_OK);
        EXPECT_STREQ(label, "FERNWICK");
        for (const char *path : {"/code.py", "/settings.toml", "/lib", "/sd/placeholder.txt", "/.fseventsd/no_log",
                                 "/.metadata_never_index", "/.Trashes", "/.Trash-1000"}) {
            EXPECT_TRUE(has_file(path)) << path;
        }
        // A sound file system is mounted as it is, with or without creation allowed...
        FIL f;
        ASSERT_EQ(f_open(&filesystem_fernwick()->fatfs, &f, "/mine.txt", FA_WRITE | FA_CREATE_NEW), FR_OK);
        ASSERT_EQ(f_close(&f), FR_OK);
        filesystem_flush();
        for (bool create : {false, true}) {
            ASSERT_TRUE(filesystem_init(create, false));
            EXPECT_TRUE(has_file("/mine.txt"));
        }
        // ... and made anew only when forced.
        ASSERT_TRUE(filesystem_init(false, true));
        // The lost user file shows that the volume was really formatted, and /code.py that the
        // first-boot files were written again.
        EXPECT_FALSE(has_file("/mine.txt"));
        EXPECT_TRUE(has_file("/code.py"));
    });
}

// Python writes unless the host holds exclusive write access; the host writes unless only
// Python may; ignoring protection lets both.
TEST(FilesystemInit, WriteProtectionRules) {
    run_in_drive_child([] {
        ASSERT_TRUE(filesystem_init(true, false));
        fs_user_mount_t *vfs = filesystem_fernwick();
        // By these rows, ignore lets both sides write, and so does a clear concurrent flag.
        // Otherwise usb_writable picks the one writer: {false, true, false} gives Python alone,
        // {true, true, false} the host alone.
        struct {
            bool usb_writable, concurrent, ignore, python, usb;
        } cases[] = {
            {false, false, false, true, true},  {true, false, false, true, true},  {false, true, false, true, false},
            {true, true, false, false, true},   {true, true, true, true, true},    {false, true, true, true, true},
        };
        for (const auto &c : cases) {
            SCOPED_TRACE(testing::Message() << c.usb_writable << c.concurrent << c.ignore);
            filesystem_set_writable_by_usb(vfs, c.usb_writable);
            filesystem_set_concurrent_write_protection(vfs, c.concurrent);
            filesystem_set_ignore_write_protection(vfs, c.ignore);
            EXPECT_EQ(filesystem_is_writable_by_python(vfs), c.python);
            EXPECT_EQ(filesystem_is_writable_by_usb(vfs), c.usb);
            FIL f;
            // FA_CREATE_ALWAYS lets the open succeed again in later rows, when /w.txt already
            // exists.
            FRESULT res = f_open(&vfs->fatfs, &f, "/w.txt", FA_WRITE | FA_CREATE_ALWAYS);
            EXPECT_EQ(res == FR_OK, c.python) << "the FAT library is told as well";
            if (res == FR_OK) {
                f_close(&f);
            }
        }
        vfs->blockdev.flags |= BDEV_LOCKED;
        blockdev_unlock(vfs);
        EXPECT_FALSE(vfs->blockdev.flags & BDEV_LOCKED);
        // The internal forms act on the drive's own volume.
        filesystem_set_internal_concurrent_write_protection(true);
        filesystem_set_internal_writable_by_usb(true);
        // The last row left ignore set, which would let Python write whatever the two internal
        // setters did. With it cleared the flags match the {true, true, false} row.
        filesystem_set_ignore_write_protection(vfs, false);
        EXPECT_FALSE(filesystem_is_writable_by_python(vfs));
        const char *inner = nullptr;
        // The drive is mounted at the root, so the inner path keeps its full length.
        EXPECT_EQ(filesystem_for_path("/lib/x.py", &inner), vfs);
        EXPECT_STREQ(inner, "/lib/x.py");
    });
}

}  // namespace
