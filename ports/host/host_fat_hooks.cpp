// Time stamps and serial numbers of FAT volumes in the host programs: the host's local time
// (the board itself has no calendar clock) and the host's random source.
#include <ctime>
#include <sys/random.h>

#include "lib/fernfat/fernfat.h"

uint32_t get_fattime(void) {
    time_t now = time(nullptr);
    struct tm tm;
    if (localtime_r(&now, &tm) == nullptr || tm.tm_year < 80 || tm.tm_year > 207) {
        return (uint32_t)(1u << 21 | 1u << 16);  // 1980-01-01
    }
    return (uint32_t)(tm.tm_year - 80) << 25 | (uint32_t)(tm.tm_mon + 1) << 21 | (uint32_t)tm.tm_mday << 16 |
           (uint32_t)tm.tm_hour << 11 | (uint32_t)tm.tm_min << 5 | (uint32_t)(tm.tm_sec / 2);
}

uint32_t make_volid(void) {
    uint32_t id;
    if (getrandom(&id, sizeof(id), 0) != (ssize_t)sizeof(id)) {
        id = get_fattime() ^ (uint32_t)time(nullptr);
    }
    return id;
}
