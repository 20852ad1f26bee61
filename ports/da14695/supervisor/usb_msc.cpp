// The mass-storage function's disk: the internal drive as the USB host sees it (see
// ports/da14695/supervisor/usb_msc.h).
//
// Every operation here runs on the USB thread. Sectors go through the internal volume's FAT
// disk interface, which serves sector 0 as the synthetic master boot record and the rest from
// the flash device under its mutex. The only signals to the main thread are auto-reload's
// trigger and the copy of a host-written sector into the FAT object's one-sector window.
//
// The host's write and its synchronise bracket one host write command: the write suspends
// auto-reload (a program must not restart half-way through a copy) and the synchronise
// resumes it, triggering a reload when the command reached the FAT or the data area.
#include "ports/da14695/supervisor/usb_msc.h"

#include <cstring>

#include "extmod/vfs_fat.h"
#include "ports/da14695/os/system.h"
#include "supervisor/filesystem.h"
#include "supervisor/reload.h"

#define SECTOR_SIZE 512

// The USB side has claimed the internal volume (set once; storage.remount clears the claim
// in the volume's flags, not this).
static bool locked;
// A host write since the last synchronise reached the FAT or the data area.
static bool content_write;

static int disk_init(struct disk_info *disk) {
    (void)disk;
    printk("Initializing disk\n");
    return 0;
}

static int disk_status(struct disk_info *disk) {
    (void)disk;
    fs_user_mount_t *vfs = filesystem_fernwick();
    if (vfs == nullptr) {
        printk("Status: No media\n");
        return DISK_STATUS_NOMEDIA;
    }
    if (!filesystem_is_writable_by_usb(vfs)) {
        printk("Status: Read-only\n");
        return DISK_STATUS_WR_PROTECT;
    }
    if (!locked) {
        vfs->blockdev.flags |= BDEV_LOCKED;
        locked = true;
    }
    return DISK_STATUS_OK;
}

// Whether sectors [first, first + count) lie on the volume's disk.
static bool in_disk(fs_user_mount_t *vfs, uint32_t first, uint32_t count) {
    uint32_t sectors = 0;
    if (disk_ioctl(vfs, FAT_IOCTL_SECTOR_COUNT, &sectors) != FAT_DISK_OK) {
        return false;
    }
    return (uint64_t)first + count <= sectors;
}

static int disk_read_sectors(struct disk_info *disk, uint8_t *buf, uint32_t first, uint32_t count) {
    (void)disk;
    fs_user_mount_t *vfs = filesystem_fernwick();
    if (vfs == nullptr || !in_disk(vfs, first, count)) {
        return -OS_EIO;
    }
    return disk_read(vfs, buf, first, count) == FAT_DISK_OK ? 0 : -OS_EIO;
}

// Keeps Python's view coherent: a host-written sector that the FAT object holds in its
// window replaces the window's copy (sector 0 is never there: it is the synthetic record).
static void refresh_fat_window(FATFS *fs, const uint8_t *buf, uint32_t first, uint32_t count) {
    uint32_t held = fs->winsect;
    if (fs->fs_type != 0 && held != 0 && held >= first && held - first < count) {
        memcpy(fs->win, buf + (size_t)(held - first) * SECTOR_SIZE, SECTOR_SIZE);
    }
}

static int disk_write_sectors(struct disk_info *disk, const uint8_t *buf, uint32_t first, uint32_t count) {
    (void)disk;
    autoreload_suspend(AUTORELOAD_SUSPEND_USB);
    fs_user_mount_t *vfs = filesystem_fernwick();
    if (vfs == nullptr || !in_disk(vfs, first, count)) {
        return -OS_EIO;
    }
    // The master boot record is synthetic and cannot be changed: a host writing it back (a
    // partition tool, or a cache writing whole pages from offset 0) changes nothing there,
    // and the sectors after it in the same command are still written.
    if (first == 0) {
        first = 1;
        buf += SECTOR_SIZE;
        count -= 1;
    }
    if (count == 0) {
        return 0;
    }
    // Even a failed write may have changed some of the sectors: a reload is the safe answer.
    if ((uint64_t)first + count > vfs->fatfs.fatbase) {
        content_write = true;
    }
    if (disk_write(vfs, buf, first, count) != FAT_DISK_OK) {
        return -OS_EIO;
    }
    refresh_fat_window(&vfs->fatfs, buf, first, count);
    return 0;
}

static int disk_control(struct disk_info *disk, uint8_t cmd, void *buf) {
    (void)disk;
    fs_user_mount_t *vfs = filesystem_fernwick();
    switch (cmd) {
        case DISK_IOCTL_GET_SECTOR_COUNT: {
            uint32_t sectors = 0;
            if (vfs != nullptr) {
                disk_ioctl(vfs, FAT_IOCTL_SECTOR_COUNT, &sectors);
            }
            *(uint32_t *)buf = sectors;
            return 0;
        }
        case DISK_IOCTL_GET_SECTOR_SIZE: {
            uint16_t size = SECTOR_SIZE;
            if (vfs != nullptr) {
                disk_ioctl(vfs, FAT_IOCTL_SECTOR_SIZE, &size);
            }
            *(uint32_t *)buf = size;
            return 0;
        }
        case DISK_IOCTL_CTRL_SYNC:
            if (vfs != nullptr) {
                disk_ioctl(vfs, FAT_IOCTL_SYNC, nullptr);
            }
            autoreload_resume(AUTORELOAD_SUSPEND_USB);
            if (content_write) {
                autoreload_trigger();
                content_write = false;
            }
            return 0;
        default:
            printk("Unsupported disk ioctl %02x\n", cmd);
            return -OS_ENOTSUP;
    }
}

static const struct disk_operations fernwick_disk_ops = {
    disk_init, disk_status, disk_read_sectors, disk_write_sectors, disk_control,
};

static struct disk_info fernwick_disk = {nullptr, "FERNWICK", &fernwick_disk_ops};

int usb_msc_register_disk(void) {
    return disk_access_register(&fernwick_disk);
}
