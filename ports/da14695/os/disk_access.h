// Disks served by the mass-storage function: a disk registers its operations under a name;
// the function calls them on the USB thread. Sectors are 512 bytes.
#pragma once

#include <cstdint>

#include "ports/da14695/os/os_errno.h"

enum : int {
    DISK_STATUS_OK = 0,
    DISK_STATUS_UNINIT = 1,
    DISK_STATUS_NOMEDIA = 2,
    DISK_STATUS_WR_PROTECT = 4,
};

enum : uint8_t {
    DISK_IOCTL_GET_SECTOR_COUNT = 1,  // uint32_t result
    DISK_IOCTL_GET_SECTOR_SIZE = 2,   // uint32_t result
    DISK_IOCTL_GET_ERASE_BLOCK_SZ = 4,
    DISK_IOCTL_CTRL_SYNC = 5,  // after the last block of every host write command
};

struct disk_info;

struct disk_operations {
    int (*init)(struct disk_info *disk);
    int (*status)(struct disk_info *disk);  // DISK_STATUS_*
    int (*read)(struct disk_info *disk, uint8_t *buf, uint32_t sector, uint32_t count);
    int (*write)(struct disk_info *disk, const uint8_t *buf, uint32_t sector, uint32_t count);
    int (*ioctl)(struct disk_info *disk, uint8_t cmd, void *buf);
};

struct disk_info {
    struct disk_info *next;  // the registry's list
    const char *name;
    const struct disk_operations *ops;
};

// Adds a disk: 0, -OS_EINVAL (no name or operations), -OS_EALREADY (the name is taken).
int disk_access_register(struct disk_info *disk);
int disk_access_unregister(struct disk_info *disk);
// The registered disk of that name, or NULL.
struct disk_info *disk_access_find(const char *name);
