// An in-memory disk under the FAT library, and helpers shared by its tests.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "lib/fernfat/fernfat.h"

// The disk a FATFS's drv points to. Writes past the end fail; a write-protected disk
// reports FAT_STA_PROTECT; fail_writes_after counts down writes until they fail.
struct mem_disk_t {
    std::vector<uint8_t> data;
    bool protect = false;
    long fail_writes_after = -1;
    unsigned long reads = 0;
    unsigned long writes = 0;

    explicit mem_disk_t(size_t sectors) : data(sectors * FAT_SECTOR_SIZE, 0) {}
    uint32_t sectors() const { return (uint32_t)(data.size() / FAT_SECTOR_SIZE); }
};

// A volume over a memory disk.
struct test_volume_t {
    mem_disk_t disk;
    FATFS fs;

    explicit test_volume_t(size_t sectors) : disk(sectors) {
        memset(&fs, 0, sizeof(fs));
        fs.drv = &disk;
    }
    FRESULT mkfs(uint8_t opt, uint32_t au = 0) {
        uint8_t work[FAT_SECTOR_SIZE];
        return f_mkfs(&fs, opt, au, work, sizeof(work));
    }
    FRESULT mount() { return f_mount(&fs); }
};

// Writes a whole file; returns FR_OK and the count written.
FRESULT fat_put_file(FATFS *fs, const char *path, const std::string &data, uint8_t mode = FA_WRITE | FA_CREATE_ALWAYS);
// Reads a whole file into *out.
FRESULT fat_get_file(FATFS *fs, const char *path, std::string *out);
// The entries of a directory: (name, is a directory), in directory order; at most `limit`.
std::vector<std::pair<std::string, bool>> fat_list_dir(FATFS *fs, const std::string &path, size_t limit = 100000);
// Saves the disk image to a temporary file and returns its path (removed by the caller).
std::string fat_save_image(const mem_disk_t &disk, const char *tag);
// Runs a shell command, returning its exit status and standard output.
int fat_run(const std::string &cmd, std::string *out);
// True if the host has the given program (dosfstools, mtools).
bool fat_have_tool(const char *name);
