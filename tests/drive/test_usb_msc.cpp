// The internal drive as the USB mass-storage function's disk ("FERNWICK"), called as the
// function calls it: the status with the write-protection rules and the USB side's claim,
// reads and their range, writes with the synthetic partition table kept, Python's FAT window
// kept coherent, and the synchronise that resumes and triggers auto-reload.
#include <cstring>
#include <string>
#include <vector>

#include "extmod/vfs_fat.h"
#include "ports/da14695/os/disk_access.h"
#include "ports/da14695/os/host/host_board.h"
#include "ports/da14695/supervisor/usb_msc.h"
#include "supervisor/filesystem.h"
#include "supervisor/flash.h"
#include "supervisor/reload.h"
#include "tests/drive/drive_fixture.h"

namespace {

const uint32_t BS = FILESYSTEM_BLOCK_SIZE;

struct msc_t {
    struct disk_info *disk;

    int status() { return disk->ops->status(disk); }
    int read(std::vector<uint8_t> *out, uint32_t first, uint32_t count) {
        out->assign((size_t)count * BS, 0);
        return disk->ops->read(disk, out->data(), first, count);
    }
    int write(const std::vector<uint8_t> &data, uint32_t first) {
        return disk->ops->write(disk, data.data(), first, (uint32_t)(data.size() / BS));
    }
    int control(uint8_t cmd, uint32_t *value) { return disk->ops->ioctl(disk, cmd, value); }
    int sync() { return disk->ops->ioctl(disk, DISK_IOCTL_CTRL_SYNC, nullptr); }
};

std::vector<uint8_t> filled(uint8_t byte, uint32_t blocks = 1) {
    return std::vector<uint8_t>((size_t)blocks * BS, byte);
}

std::string platform_log() {
    std::vector<uint8_t> log = read_file(std::string(host_board.state_dir) + "/log");
    return std::string(log.begin(), log.end());
}

// Runs body in a child with the disk registered and, when `mount`, the drive started.
void in_child(bool mount, const std::function<void(msc_t &)> &body) {
    scratch_dir_t dir;
    ASSERT_EQ(run_board_child(dir.file("flash.bin"), {}, [&] {
                  ASSERT_EQ(usb_msc_register_disk(), 0);
                  EXPECT_EQ(usb_msc_register_disk(), -OS_EALREADY);
                  msc_t msc = {disk_access_find("FERNWICK")};
                  ASSERT_NE(msc.disk, nullptr);
                  if (mount) {
                      ASSERT_TRUE(filesystem_init(true, false));
                  }
                  body(msc);
              }),
              0);
}

TEST(UsbMsc, NoDriveIsNoMedium) {
    in_child(false, [](msc_t &msc) {
        EXPECT_EQ(msc.disk->ops->init(msc.disk), 0);
        EXPECT_EQ(msc.status(), DISK_STATUS_NOMEDIA);
        std::vector<uint8_t> block;
        EXPECT_EQ(msc.read(&block, 0, 1), -OS_EIO);
        EXPECT_EQ(msc.write(filled(1), 5), -OS_EIO);
        std::string log = platform_log();
        EXPECT_NE(log.find("Initializing disk\n"), std::string::npos);
        EXPECT_NE(log.find("Status: No media\n"), std::string::npos);
    });
}

TEST(UsbMsc, StatusFollowsTheWriteProtectionRules) {
    in_child(true, [](msc_t &msc) {
        fs_user_mount_t *vfs = filesystem_fernwick();
        // (USB writable, concurrent protection, ignore protection) -> status.
        struct {
            bool usb_writable, concurrent, ignore;
            int status;
        } cases[] = {
            {true, true, false, DISK_STATUS_OK},           // start-up: the host writes
            {false, true, false, DISK_STATUS_WR_PROTECT},  // storage.remount("/", readonly=False)
            {false, false, false, DISK_STATUS_OK},         // both sides, unprotected
            {false, true, true, DISK_STATUS_OK},           // protection ignored
        };
        for (const auto &c : cases) {
            filesystem_set_writable_by_usb(vfs, c.usb_writable);
            filesystem_set_concurrent_write_protection(vfs, c.concurrent);
            filesystem_set_ignore_write_protection(vfs, c.ignore);
            EXPECT_EQ(msc.status(), c.status) << c.usb_writable << c.concurrent << c.ignore;
        }
        EXPECT_NE(platform_log().find("Status: Read-only\n"), std::string::npos);
        // The first ready answer claimed the volume; a claim cleared by remount is not taken
        // again.
        EXPECT_TRUE(vfs->blockdev.flags & BDEV_LOCKED);
        blockdev_unlock(vfs);
        EXPECT_EQ(msc.status(), DISK_STATUS_OK);
        EXPECT_FALSE(vfs->blockdev.flags & BDEV_LOCKED);
    });
}

TEST(UsbMsc, ReadsWritesAndControlCommands) {
    in_child(true, [](msc_t &msc) {
        uint32_t count = 0, size = 0;
        EXPECT_EQ(msc.control(DISK_IOCTL_GET_SECTOR_COUNT, &count), 0);
        EXPECT_EQ(count, supervisor_flash_get_block_count() + 1);
        EXPECT_EQ(msc.control(DISK_IOCTL_GET_SECTOR_SIZE, &size), 0);
        EXPECT_EQ(size, BS);
        uint32_t unused = 0;
        EXPECT_EQ(msc.control(DISK_IOCTL_GET_ERASE_BLOCK_SZ, &unused), -OS_ENOTSUP);
        EXPECT_NE(platform_log().find("Unsupported disk ioctl 04\n"), std::string::npos);

        std::vector<uint8_t> block;
        ASSERT_EQ(msc.read(&block, 0, 1), 0);
        const std::vector<uint8_t> mbr = block;
        EXPECT_EQ(mbr[450], 6);
        EXPECT_EQ(msc.read(&block, count - 1, 1), 0);
        EXPECT_EQ(msc.read(&block, count - 1, 2), -OS_EIO) << "past the end";
        EXPECT_EQ(msc.write(filled(1), count), -OS_EIO) << "past the end";

        // A write over the partition table keeps the table and writes the rest.
        std::vector<uint8_t> three = filled(0xC3, 3);
        ASSERT_EQ(msc.write(three, 0), 0);
        ASSERT_EQ(msc.sync(), 0);
        ASSERT_EQ(msc.read(&block, 0, 3), 0);
        EXPECT_TRUE(std::equal(mbr.begin(), mbr.end(), block.begin()));
        EXPECT_EQ(std::vector<uint8_t>(block.begin() + BS, block.end()), filled(0xC3, 2));
        EXPECT_EQ(msc.write(filled(7), 0), 0) << "the table alone: accepted, unchanged";
        ASSERT_EQ(msc.read(&block, 0, 1), 0);
        EXPECT_EQ(block, mbr);
    });
}

TEST(UsbMsc, HostWritesKeepPythonsFatWindow) {
    in_child(true, [](msc_t &msc) {
        FATFS *fs = &filesystem_fernwick()->fatfs;
        uint32_t held = fs->winsect;
        ASSERT_NE(held, 0u);
        ASSERT_NE(held, 0xFFFFFFFFu);
        // The held sector written alone, first in a command, and in the middle of one.
        const struct {
            uint32_t first, count;
            uint8_t byte;
        } writes[] = {{held, 1, 0x11}, {held, 3, 0x22}, {held - 1, 3, 0x33}};
        for (const auto &w : writes) {
            std::vector<uint8_t> data = filled(0, w.count);
            memset(data.data() + (size_t)(held - w.first) * BS, w.byte, BS);
            ASSERT_EQ(msc.write(data, w.first), 0);
            EXPECT_EQ(std::vector<uint8_t>(fs->win, fs->win + BS), filled(w.byte)) << w.first << "+" << w.count;
        }
        // A sector the window does not hold leaves it alone.
        ASSERT_EQ(msc.write(filled(0x44), held + 5), 0);
        EXPECT_EQ(std::vector<uint8_t>(fs->win, fs->win + BS), filled(0x33));
        msc.sync();
    });
}

TEST(UsbMsc, SynchroniseResumesAndTriggersAutoReload) {
    in_child(true, [](msc_t &msc) {
        FATFS *fs = &filesystem_fernwick()->fatfs;
        autoreload_enable();
        std::vector<uint8_t> boot;
        ASSERT_EQ(msc.read(&boot, fs->volbase, 1), 0);
        // The boot sector alone (below the first FAT): no reload.
        ASSERT_EQ(msc.write(boot, fs->volbase), 0);
        ASSERT_EQ(msc.sync(), 0);
        EXPECT_FALSE(autoreload_pending());
        // A command that starts below the FAT and reaches it counts.
        std::vector<uint8_t> two;
        ASSERT_EQ(msc.read(&two, fs->fatbase - 1, 2), 0);
        ASSERT_EQ(msc.write(two, fs->fatbase - 1), 0);
        EXPECT_FALSE(autoreload_pending()) << "not before the synchronise";
        ASSERT_EQ(msc.sync(), 0);
        EXPECT_TRUE(autoreload_pending());
        autoreload_reset();
        // Between a write and its synchronise reloads are held back.
        ASSERT_EQ(msc.write(filled(0x5A), fs->database + 40), 0);
        autoreload_trigger();
        EXPECT_FALSE(autoreload_pending()) << "a trigger while a host write is under way is lost";
        ASSERT_EQ(msc.sync(), 0);
        EXPECT_TRUE(autoreload_pending());
        // The synchronise reached the flash: the written block is there, cache released or not.
        std::vector<uint8_t> back;
        ASSERT_EQ(msc.read(&back, fs->database + 40, 1), 0);
        EXPECT_EQ(back, filled(0x5A));
        EXPECT_FALSE(filesystem_dirty) << "the synchronise wrote the cache back";
    });
}

}  // namespace
