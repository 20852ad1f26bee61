// The internal flash device: the board's file-system partition as a disk of 512-byte blocks,
// shared by the FAT volume (Python) and the USB mass-storage function (the host).
//
// Flash block n is the 512 bytes at offset n * 512 of the partition; the disk the volume and
// the host see puts a synthetic master boot record in front, so disk block 0 is that record
// and disk block n >= 1 is flash block n - 1. Writes to blocks that are not erased collect in
// a RAM copy of one erase page, written back by a flush (within about a second, and whenever
// another page needs the cache). Every page rewrite is first copied to a reserved scratch
// page and recorded in a journal page, so a power cut in the middle of it is completed at the
// next start instead of losing the page. The port implements the device over its flash API;
// supervisor/shared/flash.cpp adds the disk view and the flush bookkeeping.
#pragma once

#include <cstddef>
#include <cstdint>

#include "py/obj.h"

struct fs_user_mount_t;

#define FILESYSTEM_BLOCK_SIZE (512)

// ---- the device (port) ----

// Opens the partition, computes its geometry and completes a page rewrite a power cut
// interrupted. Once; later calls do nothing. Without a partition the device has no blocks
// (logged to the platform log).
void supervisor_flash_init(void);
// 512.
uint32_t supervisor_flash_get_block_size(void);
// Flash blocks available to the file system (those before the two reserved pages); 0
// without a partition.
uint32_t supervisor_flash_get_block_count(void);
// Transfers `count` flash blocks from block `block` on: 0 on success, 1 on failure (no
// partition, a block out of range, a flash error; each logged). Any thread; serialised by the
// device's mutex.
uint32_t supervisor_flash_read_blocks(uint8_t *dest, uint32_t block, uint32_t count);
uint32_t supervisor_flash_write_blocks(const uint8_t *src, uint32_t block, uint32_t count);
// Writes the cached page back if any of its blocks was written; keeps the cache.
void port_internal_flash_flush(void);
// Writes back and gives the cache's RAM back to the outer heap.
void supervisor_flash_release_cache(void);
// An orderly power-down: waits for the transfer in progress, writes the cached page back and
// keeps the device's mutex for good, so no later transfer can leave a page half rewritten.
// The flash then holds the file system as written so far. Any thread; allocates nothing.
void supervisor_flash_power_down(void);
// Whether the page cache may take RAM (on by default). Off, the cached page is kept in the
// scratch page, as when the outer heap cannot supply the cache: slower, more erases, the same
// results. For boards short of RAM and for tests of that path.
void supervisor_flash_set_ram_cache_enabled(bool enabled);

// Counts since start-up, for tests and measurements: page erases the device issued (the
// scratch and journal pages included) and page rewrites completed at start-up.
uint32_t supervisor_flash_erase_count(void);
uint32_t supervisor_flash_recovered_count(void);

// ---- the disk view (supervisor/shared/flash.cpp) ----

// port_internal_flash_flush, then, if the file system was dirty, releases the supervisor
// tick hold taken by the first write after the last flush and clears filesystem_dirty.
void supervisor_flash_flush(void);
// Makes `vfs` a FAT volume record over this device: native adapter (BDEV_NATIVE,
// BDEV_HAVE_IOCTL), block size 512, partition 1, the block functions below. Mounts nothing.
void supervisor_flash_init_vfs(struct fs_user_mount_t *vfs);

// The volume's native block functions. Reads of disk block 0 give the synthetic master boot
// record; a write starting at block 0 writes nothing (success when it covers only block 0,
// failure otherwise). Other disk blocks are flash block - 1; a write marks the file system
// dirty. 0, or -5 (I/O error) on failure.
int flash_read_blocks(ko_obj_t self, uint8_t *dest, uint32_t block, uint32_t count);
int flash_write_blocks(ko_obj_t self, uint8_t *src, uint32_t block, uint32_t count);
// Control commands: *out = 0, then 1 initialise, 2 de-initialise and 3 synchronise (both
// flush without releasing the cache), 4 block count (flash blocks + 1), 5 block size. False
// for any other command.
bool flash_ioctl(ko_obj_t self, uint32_t cmd, uint32_t arg, ko_int_t *out);
// While a new file system is made, its boot sector (disk block 1) is held in `sector` (512
// bytes) instead of the flash: reads and writes of that block use the buffer, and the flash
// keeps a zeroed boot sector, which no FAT volume has. A power cut before the drive is
// complete thus leaves no file system, and the next start makes it again. Holding starts by
// zeroing the block on the flash (false on a flash error: nothing is held then). Releasing
// with `keep` writes the held sector to the flash and flushes (false on a flash error); without
// it, the zeroed block stays. Main thread.
bool supervisor_flash_hold_boot_sector(uint8_t *sector);
bool supervisor_flash_release_boot_sector(bool keep);
// Builds the synthetic master boot record for a device of `block_count` flash blocks: one
// FAT16 partition (type 6) from disk block 1 over all of them.
void supervisor_flash_build_mbr(uint8_t *block, uint32_t block_count);
