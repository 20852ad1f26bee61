// The disk layer of the FAT library's tests: memory disks, a fixed clock, tool runners.
#include "tests/fat/fat_disk.h"

#include <cstring>
#include <unistd.h>

// Serves the FAT library's sector reads, writes and control commands from a mem_disk_t in memory,
// and gives the tests helpers for whole files, directory listings, disk images and shell commands.
// The library hands back the drv pointer of its FATFS, which the disk functions cast to the memory
// disk; a null one is a parameter error. The clock and the volume serial are constants, so these
// inputs are the same in each run. The file helpers go through the library's public calls and so
// end up in the same disk functions.
int disk_read(void *drv, uint8_t *buf, uint32_t sector, unsigned count) {
    mem_disk_t *d = (mem_disk_t *)drv;
    if (d == nullptr) {
        return FAT_DISK_PARERR;
    }
    if ((uint64_t)sector + count > d->sectors()) {
        return FAT_DISK_ERROR;
    }
    memcpy(buf, d->data.data() + (size_t)sector * FAT_SECTOR_SIZE, (size_t)count * FAT_SECTOR_SIZE);
    ++d->reads;
    return FAT_DISK_OK;
}

int disk_write(void *drv, const uint8_t *buf, uint32_t sector, unsigned count) {
    mem_disk_t *d = (mem_disk_t *)drv;
    if (d == nullptr) {
        return FAT_DISK_PARERR;
    }
    if (d->protect) {
        return FAT_DISK_WRPRT;
    }
    // The sum is taken in 64 bits: in 32 bits, sector 0xFFFFFFFF with count 1 would wrap to 0 and
    // pass.
    if ((uint64_t)sector + count > d->sectors()) {
        return FAT_DISK_ERROR;
    }
    // Zero means that writes now fail, and a negative value never counts down. Starting from 2,
    // two writes succeed and the third fails. Refused writes above do not use up the count.
    if (d->fail_writes_after == 0) {
        return FAT_DISK_ERROR;
    }
    if (d->fail_writes_after > 0) {
        --d->fail_writes_after;
    }
    memcpy(d->data.data() + (size_t)sector * FAT_SECTOR_SIZE, buf, (size_t)count * FAT_SECTOR_SIZE);
    ++d->writes;
    return FAT_DISK_OK;
}

int disk_ioctl(void *drv, uint8_t cmd, void *buf) {
    mem_disk_t *d = (mem_disk_t *)drv;
    if (d == nullptr) {
        return FAT_DISK_PARERR;
    }
    switch (cmd) {
        case FAT_IOCTL_SYNC:
            return FAT_DISK_OK;
        case FAT_IOCTL_SECTOR_COUNT:
            *(uint32_t *)buf = d->sectors();
            return FAT_DISK_OK;
        case FAT_IOCTL_SECTOR_SIZE:
            *(uint16_t *)buf = FAT_SECTOR_SIZE;
            return FAT_DISK_OK;
        case FAT_IOCTL_BLOCK_SIZE:
            *(uint32_t *)buf = 1;
            return FAT_DISK_OK;
        case FAT_IOCTL_INIT:
        // Init and status give the same answer, read afresh from protect, so a test can change the
        // protection while the volume is mounted.
        case FAT_IOCTL_STATUS:
            *(uint8_t *)buf = d->protect ? FAT_STA_PROTECT : 0;
            return FAT_DISK_OK;
        default:
            return FAT_DISK_PARERR;
    }
}

// 2021-06-15 12:34:56.
uint32_t get_fattime(void) {
    // FAT packs the date in the high half and the time in the low half, with years counted from
    // 1980 (here 41) and seconds in steps of two (56 is stored as 28).
    return ((uint32_t)(2021 - 1980) << 25) | (6u << 21) | (15u << 16) | (12u << 11) | (34u << 5) | (56u / 2);
}

uint32_t make_volid(void) {
    return 0x12345678;
}

FRESULT fat_put_file(FATFS *fs, const char *path, const std::string &data, uint8_t mode) {
    FIL f;
    FRESULT res = f_open(fs, &f, path, mode);
    if (res != FR_OK) {
        return res;
    }
    uint32_t bw;
    res = f_write(&f, data.data(), (uint32_t)data.size(), &bw);
    // The file is closed even after a failed write, so that its lock is released; the write's
    // error takes precedence over the close's.
    FRESULT res2 = f_close(&f);
    // A full volume shows up as FR_OK with a short count, which is turned into an error here.
    if (res == FR_OK && bw != data.size()) {
        res = FR_DENIED;
    }
    return res != FR_OK ? res : res2;
}

FRESULT fat_get_file(FATFS *fs, const char *path, std::string *out) {
    FIL f;
    FRESULT res = f_open(fs, &f, path, FA_READ);
    if (res != FR_OK) {
        return res;
    }
    out->assign(f_size(&f), '\0');
    uint32_t br = 0;
    res = f_read(&f, out->data(), (uint32_t)out->size(), &br);
    out->resize(br);
    f_close(&f);
    return res;
}

std::vector<std::pair<std::string, bool>> fat_list_dir(FATFS *fs, const std::string &path, size_t limit) {
    std::vector<std::pair<std::string, bool>> entries;
    DIR d;
    if (f_opendir(fs, &d, path.empty() ? "/" : path.c_str()) != FR_OK) {
        return entries;
    }
    FILINFO fno;
    // An empty name marks the end of the directory.
    while (entries.size() < limit && f_readdir(&d, &fno) == FR_OK && fno.fname[0] != 0) {
        entries.push_back({fno.fname, (fno.fattrib & AM_DIR) != 0});
    }
    f_closedir(&d);
    return entries;
}

std::string fat_save_image(const mem_disk_t &disk, const char *tag) {
    char path[] = "/tmp/fernfat_XXXXXX";
    int fd = mkstemp(path);
    if (fd < 0) {
        return "";
    }
    size_t done = 0;
    while (done < disk.data.size()) {
        ssize_t n = write(fd, disk.data.data() + done, disk.data.size() - done);
        if (n <= 0) {
            break;
        }
        done += (size_t)n;
    }
    close(fd);
    (void)tag;
    return path;
}

int fat_run(const std::string &cmd, std::string *out) {
    std::string quoted = "'";
    for (char c : cmd) {
        // A quote inside single quotes has to close them, add an escaped quote and open them
        // again: it's becomes 'it'\''s'.
        quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
    }
    std::string full = "timeout 60 sh -c " + quoted + "' 2>&1";
    FILE *p = popen(full.c_str(), "r");
    if (p == nullptr) {
        return -1;
    }
    char buf[4096];
    size_t n;
    if (out != nullptr) {
        out->clear();
    }
    // The output is read to its end even when the caller does not want it, so the command cannot
    // block on a full pipe.
    while ((n = fread(buf, 1, sizeof(buf), p)) > 0) {
        if (out != nullptr) {
            out->append(buf, n);
        }
    }
    int st = pclose(p);
    // A shell that was ended by a signal has no exit status and gives -1.
    return WIFEXITED(st) ? WEXITSTATUS(st) : -1;
}

bool fat_have_tool(const char *name) {
    // The second test finds tools in /usr/sbin, which may not be in an ordinary user's PATH.
    std::string cmd = std::string("command -v ") + name + " >/dev/null 2>&1 || test -x /usr/sbin/" + name;
    return system(cmd.c_str()) == 0;
}
