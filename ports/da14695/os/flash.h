// Flash: the partitions ("areas") of the board's external NOR flash, read and written by
// byte, erased by whole pages.
//
// NOR semantics: a write can only clear bits (each stored byte becomes old AND new); an
// erase sets every byte of the pages it covers to the erase value. Offsets given to the area
// functions are relative to the area; the device functions take offsets on the whole flash
// device (the area's fa_off plus the area offset).
#pragma once

#include <cstddef>
#include <cstdint>

#include "ports/da14695/os/device.h"
#include "ports/da14695/os/os_errno.h"

// The file-system partition.
#define FLASH_AREA_FERNWICK 4

struct flash_area {
    uint8_t fa_id;
    uint32_t fa_off;   // start on the flash device
    uint32_t fa_size;  // bytes
    const struct device *fa_dev;
};

struct flash_pages_info {
    int32_t start_offset;  // of the page on the device
    uint32_t size;
    uint32_t index;
};

struct flash_parameters {
    uint32_t write_block_size;  // smallest unit of a write, in bytes
    uint8_t erase_value;
};

// Opens area `id`: 0 with *fa set, -OS_ENOENT if the board has no such area, -OS_EIO if its
// storage cannot be used.
int flash_area_open(uint8_t id, const struct flash_area **fa);
void flash_area_close(const struct flash_area *fa);
// 0, -OS_EINVAL (the range leaves the area), -OS_EIO (the storage failed).
int flash_area_read(const struct flash_area *fa, int32_t off, void *dst, size_t len);
int flash_area_write(const struct flash_area *fa, int32_t off, const void *src, size_t len);
// Erases [off, off + len), which must start and end on page boundaries (else -OS_EINVAL).
int flash_area_erase(const struct flash_area *fa, int32_t off, size_t len);
const struct device *flash_area_get_device(const struct flash_area *fa);
// The page holding device offset `offs`: 0, or -OS_EINVAL outside the device.
int flash_get_page_info_by_offs(const struct device *dev, int32_t offs, struct flash_pages_info *info);
const struct flash_parameters *flash_get_parameters(const struct device *dev);
