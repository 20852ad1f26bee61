// fernwick: the firmware as a Linux process simulating the board.
//
//     fernwick [--state DIR] [--no-stdio] [--nbd-port PORT] [--uid HEX]
//
// Sets up the simulation (state directory and its lock, terminal, PTYs, pin bank, flash,
// I/O thread), then runs the firmware on the process's main thread. A reset re-executes the
// program with the same arguments (see host_board.h).
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "ports/da14695/os/host/host_board.h"
#include "ports/da14695/os/host/host_flash.h"
#include "ports/da14695/os/host/host_io.h"
#include "ports/da14695/os/host/host_kernel.h"
#include "ports/da14695/os/host/host_msc.h"
#include "ports/da14695/os/host/host_pins.h"
#include "ports/da14695/os/host/host_uart.h"
#include "ports/da14695/os/system.h"
#include "supervisor/flash.h"

int fernwick_main(void);

static int usage(void) {
    fprintf(stderr, "usage: fernwick [--state DIR] [--no-stdio] [--nbd-port PORT] [--uid HEX]\n");
    return 2;
}

static bool parse_uid(const char *hex) {
    size_t n = strlen(hex);
    if (n == 0 || n > 64 || n % 2 != 0) {
        return false;
    }
    for (size_t i = 0; i < n; i += 2) {
        char two[3] = {hex[i], hex[i + 1], 0};
        char *end;
        unsigned long v = strtoul(two, &end, 16);
        if (*end != 0 || two[0] == '+' || two[0] == '-' || two[0] == ' ') {
            return false;
        }
        host_board.uid[i / 2] = (uint8_t)v;
    }
    host_board.uid_len = n / 2;
    return true;
}

// 16 bytes from the state directory's absolute path: one id per board, stable across runs.
static void derive_uid(const char *path) {
    uint64_t h1 = 0xcbf29ce484222325ull;
    uint64_t h2 = 0x84222325cbf29ce4ull;
    for (const char *p = path; *p != 0; ++p) {
        h1 = (h1 ^ (uint8_t)*p) * 0x100000001b3ull;
        h2 = (h2 ^ (uint8_t)*p) * 0x100000001b3ull;
        h2 ^= h2 >> 29;
    }
    for (int i = 0; i < 8; ++i) {
        host_board.uid[i] = (uint8_t)(h1 >> (8 * i));
        host_board.uid[8 + i] = (uint8_t)(h2 >> (8 * i));
    }
    host_board.uid_len = 16;
}

static bool make_dirs(const char *path) {
    char buf[PATH_MAX];
    snprintf(buf, sizeof(buf), "%s", path);
    for (char *p = buf + 1; *p != 0; ++p) {
        if (*p == '/') {
            *p = 0;
            if (mkdir(buf, 0755) != 0 && errno != EEXIST) {
                return false;
            }
            *p = '/';
        }
    }
    return mkdir(buf, 0755) == 0 || errno == EEXIST;
}

// One process per board: the lock is held for the process's life and handed across resets.
static int lock_fd = -1;

static void handover_lock(void) {
    host_handover_keep_fd("lock", lock_fd);
}

static bool take_lock(void) {
    lock_fd = host_handover_take_fd("lock");
    if (lock_fd < 0) {
        char path[PATH_MAX];
        int fd = open(host_state_path("lock", path, sizeof(path)), O_RDWR | O_CREAT | O_CLOEXEC, 0644);
        if (fd < 0) {
            fprintf(stderr, "fernwick: cannot open %s: %s\n", path, strerror(errno));
            return false;
        }
        if (flock(fd, LOCK_EX | LOCK_NB) != 0) {
            char pid[32] = "";
            ssize_t n = pread(fd, pid, sizeof(pid) - 1, 0);
            pid[n > 0 ? n : 0] = 0;
            char *nl = strchr(pid, '\n');
            if (nl != nullptr) {
                *nl = 0;
            }
            fprintf(stderr, "fernwick: the board in %s is already running (process %s); not starting a second one\n",
                    host_board.state_dir, pid[0] != 0 ? pid : "?");
            close(fd);
            return false;
        }
        char pid[32];
        int len = snprintf(pid, sizeof(pid), "%d\n", (int)getpid());
        if (ftruncate(fd, 0) != 0 || pwrite(fd, pid, (size_t)len, 0) != len) {
            // The pid only serves the message above.
        }
        lock_fd = fd;
    }
    host_handover_add_hook(handover_lock);
    return true;
}

static void quiesce(bool resetting) {
    host_msc_quiesce(resetting);  // first: the drive's thread may still need the flash
    if (!resetting) {
        // Stopping is switching the board off in order: the cached page and a rewrite in
        // progress reach the flash file, which host tools may then change. A reset is a
        // power cut for the flash, recovered by its journal when the firmware starts again.
        supervisor_flash_power_down();
    }
    host_flash_quiesce();
    host_uart_drain(500);
    if (!resetting) {
        host_cdc_remove_endpoints();
        host_pins_remove_endpoint();
    }
}

int main(int argc, char **argv) {
    host_saved_argv = argv;
    const char *state = "board";
    const char *uid = nullptr;
    for (int i = 1; i < argc; ++i) {
        const char *a = argv[i];
        if (strcmp(a, "--no-stdio") == 0) {
            host_board.stdio = false;
        } else if (strcmp(a, "--state") == 0 && i + 1 < argc) {
            state = argv[++i];
        } else if (strcmp(a, "--uid") == 0 && i + 1 < argc) {
            uid = argv[++i];
        } else if (strcmp(a, "--nbd-port") == 0 && i + 1 < argc) {
            char *end;
            long port = strtol(argv[++i], &end, 10);
            if (*end != 0 || port <= 0 || port > 65535) {
                fprintf(stderr, "fernwick: --nbd-port takes a TCP port number (1-65535)\n");
                return 2;
            }
            host_board.nbd_port = (int)port;
        } else if (strcmp(a, "--help") == 0 || strcmp(a, "-h") == 0) {
            usage();
            return 0;
        } else {
            return usage();
        }
    }
    if (uid != nullptr && !parse_uid(uid)) {
        fprintf(stderr, "fernwick: --uid takes 2 to 64 hexadecimal digits (an even number)\n");
        return 2;
    }
    host_handover_load();
    if (!make_dirs(state)) {
        fprintf(stderr, "fernwick: cannot create the state directory %s: %s\n", state, strerror(errno));
        return 1;
    }
    static char state_abs[PATH_MAX];
    if (realpath(state, state_abs) == nullptr) {
        fprintf(stderr, "fernwick: cannot resolve %s: %s\n", state, strerror(errno));
        return 1;
    }
    host_board.state_dir = state_abs;
    if (uid == nullptr) {
        derive_uid(state_abs);
    }
    if (!take_lock()) {
        return 1;
    }
    char path[PATH_MAX];
    if (!host_flash_setup(host_state_path("flash.bin", path, sizeof(path))) || !host_uart_setup() ||
        !host_pins_setup()) {
        return 1;
    }
    host_add_quiesce_hook(quiesce);
    host_terminal_setup();
    host_io_start();
    host_kernel_adopt_main_thread();
    printk("fernwick: board started (process %d)\n", (int)getpid());
    fernwick_main();
    host_board_stop(0);
}
