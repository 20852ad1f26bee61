// Flash over DIR/flash.bin (see host_flash.h).
#include "ports/da14695/os/host/host_flash.h"

#include <fcntl.h>
#include <pthread.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "ports/da14695/os/flash.h"
#include "ports/da14695/os/host/host_board.h"

// Emulates NOR flash in an ordinary file that holds the flash area alone, so area offsets serve
// directly as file offsets. host_flash_setup must succeed before an area can be opened. Reads,
// programs and erases take one lock; programs and erases also advance a counter that can end the
// process at a chosen operation. The counter passes through the reset hand-over, and quiescing
// takes the lock for good so that later operations block.
static int flash_fd = -1;
static pthread_mutex_t flash_lock = PTHREAD_MUTEX_INITIALIZER;
static uint32_t operations;      // program and erase operations so far
static uint32_t cut_at;          // 0: no power cut
static bool cut_torn;

static const struct flash_parameters parameters = {1, 0xFF};
extern const struct device host_flash_device;
const struct device host_flash_device = {"flash-controller@38000000", DEVICE_CLASS_FLASH, nullptr};
static const struct flash_area fernwick_area = {FLASH_AREA_FERNWICK, HOST_FLASH_AREA_OFFSET, HOST_FLASH_AREA_SIZE,
                                                &host_flash_device};

// One positioned read or write of all `len` bytes (short transfers are continued).
static bool transfer_all(bool write, void *buf, size_t len, off_t off) {
    char *p = (char *)buf;
    while (len > 0) {
        ssize_t n = write ? pwrite(flash_fd, p, len, off) : pread(flash_fd, p, len, off);
        if (n < 0 && errno == EINTR) {
            continue;
        }
        // Zero from pread means the end of the file, which counts as a failure, since the file
        // should cover the whole area.
        if (n <= 0) {
            return false;
        }
        p += n;
        len -= (size_t)n;
        off += n;
    }
    return true;
}

static bool pwrite_all(const void *buf, size_t len, off_t off) {
    return transfer_all(true, (void *)buf, len, off);
}

static bool pread_all(void *buf, size_t len, off_t off) {
    return transfer_all(false, buf, len, off);
}

static void handover_flash(void) {
    char num[16];
    snprintf(num, sizeof(num), "%u", operations);
    host_handover_put("flashops", num);
}

bool host_flash_setup(const char *path) {
    const char *cut = getenv("FERNWICK_FLASH_CUT");
    if (cut != nullptr && *cut != 0) {
        char *end;
        unsigned long n = strtoul(cut, &end, 10);
        // Trailing characters are refused, as in "12x". Zero is refused because cut_at uses it to
        // mean that no cut is set.
        if (*end != 0 || n == 0 || n > 0xFFFFFFFFul) {
            fprintf(stderr, "fernwick: FERNWICK_FLASH_CUT must be a positive count\n");
            return false;
        }
        cut_at = (uint32_t)n;
    }
    const char *torn = getenv("FERNWICK_FLASH_TORN");
    cut_torn = torn != nullptr && strcmp(torn, "1") == 0;
    operations = 0;
    const char *ops = host_handover_get("flashops");
    // Present after a reset only, so the count continues there and starts from zero in a fresh
    // process.
    if (ops != nullptr) {
        operations = (uint32_t)strtoul(ops, nullptr, 10);
    }
    host_handover_add_hook(handover_flash);

    flash_fd = open(path, O_RDWR | O_CLOEXEC);
    // Only a missing file is created. Any other open error leaves flash_fd at -1 and is reported
    // below.
    if (flash_fd < 0 && errno == ENOENT) {
        // Created erased, under a temporary name first so a cut-off start leaves no short file.
        char tmp[600];
        snprintf(tmp, sizeof(tmp), "%s.new", path);
        int fd = open(tmp, O_RDWR | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
        if (fd >= 0) {
            static char page[HOST_FLASH_PAGE_SIZE];
            memset(page, 0xFF, sizeof(page));
            // pwrite_all works on flash_fd, so it is set before the file is complete. The
            // descriptor stays valid through the rename.
            flash_fd = fd;
            bool ok = true;
            // 0x2E8000 bytes in pages of 4096 make 744 writes.
            for (uint32_t off = 0; ok && off < HOST_FLASH_AREA_SIZE; off += sizeof(page)) {
                ok = pwrite_all(page, sizeof(page), off);
            }
            if (!ok || rename(tmp, path) != 0) {
                close(fd);
                unlink(tmp);
                flash_fd = -1;
            }
        }
    }
    if (flash_fd < 0) {
        fprintf(stderr, "fernwick: cannot open %s: %s\n", path, strerror(errno));
        return false;
    }
    struct stat st;
    if (fstat(flash_fd, &st) != 0 || st.st_size != (off_t)HOST_FLASH_AREA_SIZE) {
        fprintf(stderr, "fernwick: %s has %lld bytes, a board's flash area has %u; not using it\n", path,
                (long long)st.st_size, HOST_FLASH_AREA_SIZE);
        close(flash_fd);
        flash_fd = -1;
        return false;
    }
    return true;
}

void host_flash_quiesce(void) {
    pthread_mutex_lock(&flash_lock);  // kept: the process is ending or re-executing
}

uint32_t host_flash_operation_count(void) {
    return operations;
}

// Counts a program or erase operation (flash_lock held). True when the power cut is due:
// the caller does the torn half, if asked for, and calls power_cut.
static bool operation_starts(void) {
    ++operations;
    // With cut_at 3, two operations complete and the third is cut. The comparison is >= so that a
    // handed-over count already past the limit also triggers it.
    return cut_at != 0 && operations >= cut_at;
}

[[noreturn]] static void power_cut(void) {
    _exit(HOST_FLASH_CUT_STATUS);
}

static bool in_area(const struct flash_area *fa, int32_t off, size_t len) {
    // The length is compared with the room left after the offset, so no sum can wrap. At offset
    // 0x2E7000 there are 0x1000 bytes left, and a length of 0x1001 is refused.
    return fa == &fernwick_area && off >= 0 && (uint32_t)off <= fa->fa_size && len <= fa->fa_size - (uint32_t)off;
}

int flash_area_open(uint8_t id, const struct flash_area **fa) {
    if (id != FLASH_AREA_FERNWICK) {
        return -OS_ENOENT;
    }
    if (flash_fd < 0) {
        return -OS_EIO;
    }
    *fa = &fernwick_area;
    return 0;
}

void flash_area_close(const struct flash_area *fa) {
    (void)fa;
}

int flash_area_read(const struct flash_area *fa, int32_t off, void *dst, size_t len) {
    if (!in_area(fa, off, len)) {
        return -OS_EINVAL;
    }
    // Keeps a read from seeing a program or erase half done.
    pthread_mutex_lock(&flash_lock);
    bool ok = pread_all(dst, len, off);
    pthread_mutex_unlock(&flash_lock);
    return ok ? 0 : -OS_EIO;
}

int flash_area_write(const struct flash_area *fa, int32_t off, const void *src, size_t len) {
    if (!in_area(fa, off, len)) {
        return -OS_EINVAL;
    }
    pthread_mutex_lock(&flash_lock);
    bool cut = operation_starts();
    // An operation of 5 bytes handles all 5 normally, 2 when cut with a torn half, and none when
    // cut without it.
    size_t n = cut ? (cut_torn ? len / 2 : 0) : len;
    // NOR programming clears bits only: each byte becomes old AND new.
    bool ok = true;
    uint8_t chunk[1024];
    const uint8_t *in = (const uint8_t *)src;
    for (size_t done = 0; ok && done < n;) {
        // Works through the range in pieces of at most 1024 bytes: 2500 bytes go as 1024, 1024 and
        // 452.
        size_t k = n - done < sizeof(chunk) ? n - done : sizeof(chunk);
        ok = pread_all(chunk, k, off + (off_t)done);
        for (size_t i = 0; ok && i < k; ++i) {
            // Old 0xF0 and new 0x3C give 0x30. Getting a cleared bit back to 1 takes an erase.
            chunk[i] &= in[done + i];
        }
        ok = ok && pwrite_all(chunk, k, off + (off_t)done);
        done += k;
    }
    // Comes after the loop, so a torn half is already in the file when the process ends.
    if (cut) {
        power_cut();
    }
    pthread_mutex_unlock(&flash_lock);
    return ok ? 0 : -OS_EIO;
}

int flash_area_erase(const struct flash_area *fa, int32_t off, size_t len) {
    // Erases cover whole pages, so both ends must lie on a page boundary. in_area runs first and
    // rules out a negative offset before the unsigned remainder is taken.
    if (!in_area(fa, off, len) || off % HOST_FLASH_PAGE_SIZE != 0 || len % HOST_FLASH_PAGE_SIZE != 0) {
        return -OS_EINVAL;
    }
    pthread_mutex_lock(&flash_lock);
    bool cut = operation_starts();
    size_t n = cut ? (cut_torn ? len / 2 : 0) : len;
    // One static buffer serves all callers, so it is touched only while flash_lock is held.
    static uint8_t erased[HOST_FLASH_PAGE_SIZE];
    memset(erased, parameters.erase_value, sizeof(erased));
    bool ok = true;
    for (size_t done = 0; ok && done < n; done += sizeof(erased)) {
        // A torn erase can end inside a page: for a single page n is 2048, and only that half is
        // set.
        size_t k = n - done < sizeof(erased) ? n - done : sizeof(erased);
        ok = pwrite_all(erased, k, off + (off_t)done);
    }
    if (cut) {
        power_cut();
    }
    pthread_mutex_unlock(&flash_lock);
    return ok ? 0 : -OS_EIO;
}

const struct device *flash_area_get_device(const struct flash_area *fa) {
    return fa != nullptr ? fa->fa_dev : nullptr;
}

int flash_get_page_info_by_offs(const struct device *dev, int32_t offs, struct flash_pages_info *info) {
    if (dev != &host_flash_device || offs < 0 || (uint32_t)offs >= HOST_FLASH_DEVICE_SIZE) {
        return -OS_EINVAL;
    }
    // The offset counts from the start of the device, not of the area: 0x118123 gives index 280
    // and start 0x118000.
    info->index = (uint32_t)offs / HOST_FLASH_PAGE_SIZE;
    info->start_offset = (int32_t)(info->index * HOST_FLASH_PAGE_SIZE);
    info->size = HOST_FLASH_PAGE_SIZE;
    return 0;
}

const struct flash_parameters *flash_get_parameters(const struct device *dev) {
    return dev == &host_flash_device ? &parameters : nullptr;
}
