// The disk view of the internal flash device (see supervisor/flash.h): the synthetic master
// boot record in front of the flash blocks, the volume's native block functions and the
// flush that ends a dirty period.
#include "supervisor/flash.h"

#include <cstring>

#include "extmod/vfs_fat.h"
#include "supervisor/filesystem.h"
#include "supervisor/tick.h"

#define MBR_PARTITION_ENTRY (446)
#define MBR_PARTITION_TYPE_FAT16 (6)

static void put_le32(uint8_t *p, uint32_t v) {
    p[0] = (uint8_t)v;
    p[1] = (uint8_t)(v >> 8);
    p[2] = (uint8_t)(v >> 16);
    p[3] = (uint8_t)(v >> 24);
}

void supervisor_flash_build_mbr(uint8_t *block, uint32_t block_count) {
    memset(block, 0, FILESYSTEM_BLOCK_SIZE);
    uint8_t *entry = block + MBR_PARTITION_ENTRY;
    // Not bootable; CHS addresses unused (all ones) when there is a partition.
    uint8_t chs = block_count != 0 ? 0xFF : 0;
    entry[1] = entry[2] = entry[3] = chs;
    entry[4] = MBR_PARTITION_TYPE_FAT16;
    entry[5] = entry[6] = entry[7] = chs;
    put_le32(entry + 8, 1);
    put_le32(entry + 12, block_count);
    block[510] = 0x55;
    block[511] = 0xAA;
}

// The mark is cleared before the write-back: a write that comes meanwhile (from the USB
// thread) marks the drive dirty again and takes a hold of its own, so its block is not left
// in the cache without a tick to flush it.
void supervisor_flash_flush(void) {
    bool was_dirty = __atomic_exchange_n(&filesystem_dirty, false, __ATOMIC_SEQ_CST);
    port_internal_flash_flush();
    if (was_dirty) {
        supervisor_disable_tick();
    }
}

// The boot sector of a drive being made (disk block 1), or null.
#define BOOT_SECTOR_BLOCK (1u)
static uint8_t *held_boot_sector;

bool supervisor_flash_hold_boot_sector(uint8_t *sector) {
    memset(sector, 0, FILESYSTEM_BLOCK_SIZE);
    if (supervisor_flash_write_blocks(sector, BOOT_SECTOR_BLOCK - 1, 1) != 0) {
        return false;
    }
    supervisor_flash_flush();
    held_boot_sector = sector;
    return true;
}

bool supervisor_flash_release_boot_sector(bool keep) {
    uint8_t *sector = held_boot_sector;
    held_boot_sector = nullptr;
    if (!keep || sector == nullptr) {
        return true;
    }
    bool ok = supervisor_flash_write_blocks(sector, BOOT_SECTOR_BLOCK - 1, 1) == 0;
    supervisor_flash_flush();
    return ok;
}

// Transfers `count` disk blocks from `block` on, one at a time, with the held boot sector in
// place of its block; `write` chooses the direction. 0 or -5.
static int transfer_around_held(uint8_t *data, uint32_t block, uint32_t count, bool write) {
    for (uint32_t i = 0; i < count; ++i) {
        uint8_t *b = data + i * FILESYSTEM_BLOCK_SIZE;
        uint32_t n = block + i;
        if (n == BOOT_SECTOR_BLOCK) {
            memcpy(write ? held_boot_sector : b, write ? b : held_boot_sector, FILESYSTEM_BLOCK_SIZE);
        } else if ((write ? supervisor_flash_write_blocks(b, n - 1, 1) : supervisor_flash_read_blocks(b, n - 1, 1)) != 0) {
            return -KO_EIO;
        }
    }
    return 0;
}

int flash_read_blocks(ko_obj_t self, uint8_t *dest, uint32_t block, uint32_t count) {
    (void)self;
    if (count == 0) {
        return 0;
    }
    if (held_boot_sector != nullptr && block + count > BOOT_SECTOR_BLOCK) {
        if (block == 0) {
            supervisor_flash_build_mbr(dest, supervisor_flash_get_block_count());
            return transfer_around_held(dest + FILESYSTEM_BLOCK_SIZE, 1, count - 1, false);
        }
        return transfer_around_held(dest, block, count, false);
    }
    if (block == 0) {
        supervisor_flash_build_mbr(dest, supervisor_flash_get_block_count());
        if (count == 1) {
            return 0;
        }
        return supervisor_flash_read_blocks(dest + FILESYSTEM_BLOCK_SIZE, 0, count - 1) == 0 ? 0 : -KO_EIO;
    }
    return supervisor_flash_read_blocks(dest, block - 1, count) == 0 ? 0 : -KO_EIO;
}

int flash_write_blocks(ko_obj_t self, uint8_t *src, uint32_t block, uint32_t count) {
    (void)self;
    if (block == 0) {
        // The partition table is made up on every read: writing it changes nothing.
        return count <= 1 ? 0 : -KO_EIO;
    }
    filesystem_mark_dirty();
    if (held_boot_sector != nullptr && block <= BOOT_SECTOR_BLOCK) {
        return transfer_around_held(src, block, count, true);
    }
    return supervisor_flash_write_blocks(src, block - 1, count) == 0 ? 0 : -KO_EIO;
}

bool flash_ioctl(ko_obj_t self, uint32_t cmd, uint32_t arg, ko_int_t *out) {
    (void)self;
    (void)arg;
    *out = 0;
    switch (cmd) {
        case KO_BLOCKDEV_IOCTL_INIT:
            supervisor_flash_init();
            return true;
        case KO_BLOCKDEV_IOCTL_DEINIT:
        case KO_BLOCKDEV_IOCTL_SYNC:
            supervisor_flash_flush();
            return true;
        case KO_BLOCKDEV_IOCTL_BLOCK_COUNT:
            *out = (ko_int_t)supervisor_flash_get_block_count() + 1;
            return true;
        case KO_BLOCKDEV_IOCTL_BLOCK_SIZE:
            *out = FILESYSTEM_BLOCK_SIZE;
            return true;
        default:
            return false;
    }
}

void supervisor_flash_init_vfs(fs_user_mount_t *vfs) {
    vfs->base.type = &ko_type_vfs_fat;
    vfs->blockdev.flags = 0;
    vfs->blockdev.block_size = FILESYSTEM_BLOCK_SIZE;
    ko_vfs_blockdev_init_native(&vfs->blockdev, KO_OBJ_FROM_PTR(vfs), flash_read_blocks, flash_write_blocks,
                                flash_ioctl);
    vfs->fatfs.drv = vfs;
    vfs->fatfs.part = 1;
    vfs->lock_count = 0;
    vfs->pending_exc = KO_OBJ_NULL;
}
