// The external flash of the simulation: area 4 ("fernwick", 0x2E8000 bytes at offset
// 0x118000 of a 4 MiB device, 4096-byte pages, erased bytes 0xFF) backed by DIR/flash.bin.
//
// The file changes only through flash_area_write and flash_area_erase, each a single
// positioned write of the bytes the operation produces, so a killed process leaves exactly
// the operations that reached the flash. Power-cut switch: with FERNWICK_FLASH_CUT=N in the
// environment the process ends (_exit status 75) at the start of its Nth program or erase
// operation, counting across resets; with FERNWICK_FLASH_TORN=1 as well that operation is
// first half done (an erase sets only the first half of its range, a program writes only the
// first half of its bytes).
#pragma once

#include <cstdint>

#define HOST_FLASH_AREA_OFFSET 0x118000u
#define HOST_FLASH_AREA_SIZE 0x2E8000u
#define HOST_FLASH_DEVICE_SIZE 0x400000u
#define HOST_FLASH_PAGE_SIZE 4096u
#define HOST_FLASH_CUT_STATUS 75

// Opens (creating it erased) the backing file at `path`. False after printing why.
bool host_flash_setup(const char *path);
// Waits for a running operation and keeps further ones from starting (stopping, resetting).
void host_flash_quiesce(void);
// Program and erase operations started by this process since its first start.
uint32_t host_flash_operation_count(void);
