// A disk image served through the drive's NBD server, for testing the server with real
// clients before the board's own drive is behind it.
//
//   nbd_test_export [--socket PATH] [--port N] (--image FILE [--memory] | --size BYTES)
//                   [--sector-size N] [--write-protected] [--no-medium] [--bad-sector N]
//                   [--description TEXT] [--io-timeout-ms N] [--sync-delay-ms N]
//                   [--events FILE] [--verbose]
//
// --image serves a file (writes go to it; synchronise is fsync); with --memory the file is
// loaded into memory and left unchanged. --size serves a zero-filled memory disk. Sectors
// at and after --bad-sector fail to read and write (EIO). --events appends one line per
// export operation that changes something ("write FIRST COUNT", "sync") and per status change.
//
// Once listening the program prints "ready port=N" (N is -1 without TCP) on standard output.
// SIGUSR1 toggles write protection, SIGUSR2 toggles the medium's presence (each change is
// written to the events file as "status N"). SIGHUP plays a board reset: the server stops
// keeping its listening sockets, and a new one adopts them ("reset" in the events file).
// SIGTERM and SIGINT stop the server and exit 0.
#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <pthread.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include "ports/da14695/os/host/nbd_server.h"

struct test_disk_t {
    int fd;                  // the image file, or -1 for a memory disk
    uint8_t *memory;         // the memory disk, or null
    uint32_t sector_size;
    uint32_t sector_count;
    uint32_t bad_sector;     // first failing sector (UINT32_MAX: none)
    int sync_delay_ms;
    const char *description;
    FILE *events;
    std::atomic<int> status; // changed by the main thread on a signal
};

static void event(test_disk_t *disk, const char *fmt, unsigned a, unsigned b) {
    if (disk->events != nullptr) {
        fprintf(disk->events, fmt, a, b);
        fflush(disk->events);
    }
}

static int disk_status(void *ctx) {
    return ((test_disk_t *)ctx)->status;
}

static uint32_t disk_sector_count(void *ctx) {
    return ((test_disk_t *)ctx)->sector_count;
}

static uint32_t disk_sector_size(void *ctx) {
    return ((test_disk_t *)ctx)->sector_size;
}

static bool range_ok(const test_disk_t *disk, uint32_t first, uint32_t count) {
    return (uint64_t)first + count <= disk->sector_count && (uint64_t)first + count <= disk->bad_sector;
}

static int disk_read(void *ctx, uint8_t *dest, uint32_t first, uint32_t count) {
    test_disk_t *disk = (test_disk_t *)ctx;
    if (!range_ok(disk, first, count)) {
        return -EIO;
    }
    size_t len = (size_t)count * disk->sector_size;
    off_t offset = (off_t)first * disk->sector_size;
    if (disk->memory != nullptr) {
        memcpy(dest, disk->memory + offset, len);
        return 0;
    }
    return pread(disk->fd, dest, len, offset) == (ssize_t)len ? 0 : -EIO;
}

static int disk_write(void *ctx, const uint8_t *src, uint32_t first, uint32_t count) {
    test_disk_t *disk = (test_disk_t *)ctx;
    if (!range_ok(disk, first, count)) {
        return -EIO;
    }
    event(disk, "write %u %u\n", first, count);
    size_t len = (size_t)count * disk->sector_size;
    off_t offset = (off_t)first * disk->sector_size;
    if (disk->memory != nullptr) {
        memcpy(disk->memory + offset, src, len);
        return 0;
    }
    return pwrite(disk->fd, src, len, offset) == (ssize_t)len ? 0 : -EIO;
}

static int disk_sync(void *ctx) {
    test_disk_t *disk = (test_disk_t *)ctx;
    if (disk->sync_delay_ms > 0) {
        struct timespec ts = {disk->sync_delay_ms / 1000, (long)(disk->sync_delay_ms % 1000) * 1000000L};
        nanosleep(&ts, nullptr);
    }
    int rc = disk->fd >= 0 && fsync(disk->fd) != 0 ? -EIO : 0;
    event(disk, "sync\n", 0, 0);
    return rc;
}

static const char *disk_description(void *ctx) {
    return ((test_disk_t *)ctx)->description;
}

static const nbd_export_ops_t test_disk_ops = {
    disk_status, disk_sector_count, disk_sector_size, disk_read, disk_write, disk_sync, disk_description,
};

static void log_line(void *, const char *line) {
    fprintf(stderr, "%s\n", line);
}

static void usage(void) {
    fprintf(stderr,
            "usage: nbd_test_export [--socket PATH] [--port N] (--image FILE [--memory] | --size BYTES)\n"
            "                       [--sector-size N] [--write-protected] [--no-medium] [--bad-sector N]\n"
            "                       [--description TEXT] [--io-timeout-ms N] [--sync-delay-ms N]\n"
            "                       [--events FILE] [--verbose]\n");
    exit(2);
}

// Loads or opens the image. Returns false with a message on failure.
static bool open_disk(test_disk_t *disk, const char *image, bool in_memory, unsigned long long size) {
    uint64_t bytes = size;
    if (image != nullptr) {
        disk->fd = open(image, (in_memory ? O_RDONLY : O_RDWR) | O_CLOEXEC);
        struct stat st;
        if (disk->fd < 0 || fstat(disk->fd, &st) != 0) {
            fprintf(stderr, "nbd_test_export: %s: %s\n", image, strerror(errno));
            return false;
        }
        bytes = (uint64_t)st.st_size;
    }
    uint64_t count = bytes / disk->sector_size;
    if (count > UINT32_MAX) {
        fprintf(stderr, "nbd_test_export: image too large\n");
        return false;
    }
    disk->sector_count = (uint32_t)count;
    if (image == nullptr || in_memory) {
        disk->memory = (uint8_t *)calloc(count > 0 ? count : 1, disk->sector_size);
        if (disk->memory == nullptr) {
            fprintf(stderr, "nbd_test_export: no memory for the disk\n");
            return false;
        }
        if (image != nullptr) {
            size_t len = (size_t)count * disk->sector_size;
            if (pread(disk->fd, disk->memory, len, 0) != (ssize_t)len) {
                fprintf(stderr, "nbd_test_export: %s: short read\n", image);
                return false;
            }
            close(disk->fd);
            disk->fd = -1;
        }
    }
    return true;
}

int main(int argc, char **argv) {
    test_disk_t disk{};
    disk.fd = -1;
    disk.sector_size = 512;
    disk.bad_sector = UINT32_MAX;
    disk.status = NBD_MEDIUM_READY;
    nbd_server_config_t config = {};
    config.tcp_port = -1;
    config.unix_listen_fd = -1;
    config.tcp_listen_fd = -1;
    const char *image = nullptr;
    bool in_memory = false;
    unsigned long long size = 0;
    for (int i = 1; i < argc; i++) {
        const char *arg = argv[i];
        const char *value = i + 1 < argc ? argv[i + 1] : nullptr;
        bool takes_value = true;
        if (strcmp(arg, "--socket") == 0 && value) {
            config.socket_path = value;
        } else if (strcmp(arg, "--port") == 0 && value) {
            config.tcp_port = atoi(value);
        } else if (strcmp(arg, "--image") == 0 && value) {
            image = value;
        } else if (strcmp(arg, "--size") == 0 && value) {
            size = strtoull(value, nullptr, 0);
        } else if (strcmp(arg, "--sector-size") == 0 && value) {
            disk.sector_size = (uint32_t)strtoul(value, nullptr, 0);
        } else if (strcmp(arg, "--bad-sector") == 0 && value) {
            disk.bad_sector = (uint32_t)strtoul(value, nullptr, 0);
        } else if (strcmp(arg, "--description") == 0 && value) {
            disk.description = value;
        } else if (strcmp(arg, "--io-timeout-ms") == 0 && value) {
            config.io_timeout_ms = atoi(value);
        } else if (strcmp(arg, "--sync-delay-ms") == 0 && value) {
            disk.sync_delay_ms = atoi(value);
        } else if (strcmp(arg, "--events") == 0 && value) {
            disk.events = fopen(value, "a");
            if (disk.events == nullptr) {
                fprintf(stderr, "nbd_test_export: %s: %s\n", value, strerror(errno));
                return 1;
            }
        } else {
            takes_value = false;
            if (strcmp(arg, "--memory") == 0) {
                in_memory = true;
            } else if (strcmp(arg, "--write-protected") == 0) {
                disk.status = NBD_MEDIUM_WRITE_PROTECTED;
            } else if (strcmp(arg, "--no-medium") == 0) {
                disk.status = NBD_MEDIUM_ABSENT;
            } else if (strcmp(arg, "--verbose") == 0) {
                config.log = log_line;
            } else {
                usage();
            }
        }
        if (takes_value) {
            i++;
        }
    }
    if ((image == nullptr) == (size == 0) || disk.sector_size == 0 ||
        (config.socket_path == nullptr && config.tcp_port < 0)) {
        usage();
    }
    if (!open_disk(&disk, image, in_memory, size)) {
        return 1;
    }

    // The server thread must not take the signals: block them first, so it inherits the mask.
    sigset_t signals;
    sigemptyset(&signals);
    sigaddset(&signals, SIGTERM);
    sigaddset(&signals, SIGINT);
    sigaddset(&signals, SIGUSR1);
    sigaddset(&signals, SIGUSR2);
    sigaddset(&signals, SIGHUP);
    pthread_sigmask(SIG_BLOCK, &signals, nullptr);

    config.ops = &test_disk_ops;
    config.ctx = &disk;
    nbd_server_t *server;
    int rc = nbd_server_start(&config, &server);
    if (rc != 0) {
        fprintf(stderr, "nbd_test_export: cannot serve: %s\n", strerror(-rc));
        return 1;
    }
    printf("ready port=%d\n", nbd_server_tcp_port(server));
    fflush(stdout);

    for (;;) {
        int sig = 0;
        sigwait(&signals, &sig);
        if (sig == SIGUSR1 || sig == SIGUSR2) {
            int status = disk.status;
            int toggled = sig == SIGUSR1 ? NBD_MEDIUM_WRITE_PROTECTED : NBD_MEDIUM_ABSENT;
            disk.status = status == toggled ? NBD_MEDIUM_READY : toggled;
            event(&disk, "status %u\n", (unsigned)disk.status, 0);
            continue;
        }
        if (sig == SIGHUP) {
            config.unix_listen_fd = nbd_server_unix_listen_fd(server);
            config.tcp_listen_fd = nbd_server_tcp_listen_fd(server);
            nbd_server_stop(server, true);
            rc = nbd_server_start(&config, &server);
            if (rc != 0) {
                fprintf(stderr, "nbd_test_export: cannot serve after a reset: %s\n", strerror(-rc));
                return 1;
            }
            event(&disk, "reset\n", 0, 0);
            continue;
        }
        break;
    }
    nbd_server_stop(server, false);
    if (disk.fd >= 0) {
        close(disk.fd);
    }
    free(disk.memory);
    if (disk.events != nullptr) {
        fclose(disk.events);
    }
    return 0;
}
