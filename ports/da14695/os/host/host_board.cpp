// Process-level parts of the simulation: the state directory, the reset hand-over, stopping,
// resetting and the terminal.
#include "ports/da14695/os/host/host_board.h"

#include <fcntl.h>
#include <poll.h>
#include <pthread.h>
#include <signal.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "ports/da14695/os/host/host_io.h"
#include "ports/da14695/os/system.h"

// Holds the process-level state of the simulation and carries it through a reset, which is an
// execv of the same program. Other parts register hooks; stopping and resetting both run the
// quiesce hooks first, and a reset then runs the hand-over hooks, which fill one string passed on
// in the environment. The new image must call host_handover_load before it looks up a value.
// Signal handlers only write a byte to a pipe, and a separate thread turns that byte into a stop
// or a reset.
host_board_t host_board = {"board", true, 0, {0}, 0};

const char *host_state_path(const char *entry, char *buf, size_t len) {
    snprintf(buf, len, "%s/%s", host_board.state_dir, entry);
    return buf;
}

// ---------------------------------------------------------------------------
// Hand-over: "key=value;key=value;..." in FERNWICK_HANDOVER.

#define HANDOVER_ENV "FERNWICK_HANDOVER"
#define HANDOVER_MAX 2048
#define MAX_HOOKS 16

static char handover_out[HANDOVER_MAX];
static size_t handover_out_len;
static char handover_in[HANDOVER_MAX];
static host_handover_hook_t handover_hooks[MAX_HOOKS];
static size_t n_handover_hooks;
static host_quiesce_hook_t quiesce_hooks[MAX_HOOKS];
static size_t n_quiesce_hooks;

void host_handover_put(const char *key, const char *value) {
    int n = snprintf(handover_out + handover_out_len, sizeof(handover_out) - handover_out_len, "%s=%s;", key, value);
    // snprintf returns the length it wanted, so comparing against the whole buffer detects a cut
    // entry. With 2040 bytes used, a 9-byte entry would reach 2049 and is dropped.
    if (n > 0 && handover_out_len + (size_t)n < sizeof(handover_out)) {
        handover_out_len += (size_t)n;
    } else {
        handover_out[handover_out_len] = 0;  // dropped: it does not fit
    }
}

void host_handover_keep_fd(const char *key, int fd) {
    if (fd < 0) {
        return;
    }
    int flags = fcntl(fd, F_GETFD);
    if (flags >= 0) {
        // With the flag cleared the descriptor stays open through execv, under the same number,
        // which is what gets recorded.
        fcntl(fd, F_SETFD, flags & ~FD_CLOEXEC);
    }
    char num[16];
    snprintf(num, sizeof(num), "%d", fd);
    host_handover_put(key, num);
}

void host_handover_load(void) {
    const char *env = getenv(HANDOVER_ENV);
    if (env != nullptr) {
        // The value is copied before unsetenv, so lookups work from memory and child processes do
        // not inherit the variable.
        snprintf(handover_in, sizeof(handover_in), "%s", env);
        unsetenv(HANDOVER_ENV);
    }
}

// The result lies in one static buffer that the next successful lookup overwrites, so use or copy
// it before asking for another key.
const char *host_handover_get(const char *key) {
    static char value[HANDOVER_MAX];
    size_t klen = strlen(key);
    for (const char *p = handover_in; *p != 0;) {
        const char *end = strchr(p, ';');
        if (end == nullptr) {
            end = p + strlen(p);
        }
        // The '=' check stops a key from matching a longer one that begins the same way. For key
        // "tty" and entry "tty=ab" the entry length is 6, so the value length is 6 - 3 - 1 = 2.
        if ((size_t)(end - p) > klen && strncmp(p, key, klen) == 0 && p[klen] == '=') {
            size_t vlen = (size_t)(end - p) - klen - 1;
            memcpy(value, p + klen + 1, vlen);
            value[vlen] = 0;
            return value;
        }
        // Steps over the ';' but stays on the terminator, which ends the loop when the last entry
        // has no separator.
        p = *end != 0 ? end + 1 : end;
    }
    return nullptr;
}

int host_handover_take_fd(const char *key) {
    const char *v = host_handover_get(key);
    if (v == nullptr) {
        return -1;
    }
    int fd = atoi(v);
    int flags = fcntl(fd, F_GETFD);
    // F_GETFD fails for a number that is not an open descriptor, so a stale entry yields -1.
    if (flags < 0) {
        return -1;
    }
    fcntl(fd, F_SETFD, flags | FD_CLOEXEC);
    return fd;
}

void host_handover_add_hook(host_handover_hook_t hook) {
    if (n_handover_hooks < MAX_HOOKS) {
        handover_hooks[n_handover_hooks++] = hook;
    }
}

void host_add_quiesce_hook(host_quiesce_hook_t hook) {
    if (n_quiesce_hooks < MAX_HOOKS) {
        quiesce_hooks[n_quiesce_hooks++] = hook;
    }
}

// ---------------------------------------------------------------------------
// Stopping and resetting. Both may be asked for by two threads at once (a signal and the
// firmware); the first one wins and the other waits to be ended with the process.

static pthread_mutex_t ending_lock = PTHREAD_MUTEX_INITIALIZER;

// Hooks run with the lock held, so a hook must not stop or reset the board itself: it would wait
// for its own thread.
static void quiesce(bool resetting) {
    pthread_mutex_lock(&ending_lock);  // never released: the process is ending
    for (size_t i = 0; i < n_quiesce_hooks; ++i) {
        quiesce_hooks[i](resetting);
    }
}

void host_board_stop(int status) {
    quiesce(false);
    host_terminal_restore();
    printk("fernwick: stopped (status %d)\n", status);
    // _exit skips the atexit handlers, which is why the terminal is restored explicitly above.
    _exit(status);
}

char **host_saved_argv;

// The terminal stays in raw mode across a successful reset; the new image learns the original
// settings from the "tty" entry.
void host_board_reset(void) {
    quiesce(true);
    // Emptied first, so that the new image receives just what the hooks record now.
    handover_out_len = 0;
    handover_out[0] = 0;
    for (size_t i = 0; i < n_handover_hooks; ++i) {
        handover_hooks[i]();
    }
    setenv(HANDOVER_ENV, handover_out, 1);
    printk("fernwick: reset\n");
    execv("/proc/self/exe", host_saved_argv);
    // execv returns only on failure. Its errno is saved before restoring the terminal can change
    // it.
    int err = errno;
    host_terminal_restore();
    fprintf(stderr, "fernwick: cannot restart the firmware: %s\n", strerror(err));
    _exit(1);
}

// ---------------------------------------------------------------------------
// Terminal and signals

static struct termios saved_tio;
// Set after saved_tio is filled, because a signal handler may restore the terminal at any moment
// and must not apply half-written settings.
static volatile sig_atomic_t tio_saved;
static int signal_pipe[2] = {-1, -1};

void host_terminal_restore(void) {
    if (tio_saved) {
        tcsetattr(STDIN_FILENO, TCSANOW, &saved_tio);
    }
}

static void on_request_signal(int sig) {
    // The interrupted code may be about to read errno, so the handler puts it back after write.
    int saved_errno = errno;
    unsigned char b = (unsigned char)sig;
    if (write(signal_pipe[1], &b, 1) < 0) {
        // Nothing more can be done from a signal handler.
    }
    errno = saved_errno;
}

static const int crash_signals[] = {SIGSEGV, SIGBUS, SIGILL, SIGFPE, SIGABRT, SIGQUIT};
// Runs parallel to crash_signals: the same index gives the handler that was installed before ours.
static struct sigaction previous_crash[sizeof(crash_signals) / sizeof(crash_signals[0])];

static void on_crash_signal(int sig, siginfo_t *info, void *uctx) {
    host_terminal_restore();
    for (size_t i = 0; i < sizeof(crash_signals) / sizeof(crash_signals[0]); ++i) {
        if (crash_signals[i] != sig) {
            continue;
        }
        const struct sigaction *prev = &previous_crash[i];
        // SA_SIGINFO tells which of the two handler forms is valid, so it is tested before either
        // is called.
        if ((prev->sa_flags & SA_SIGINFO) != 0 && prev->sa_sigaction != nullptr) {
            prev->sa_sigaction(sig, info, uctx);
            return;
        }
        if (prev->sa_handler != SIG_DFL && prev->sa_handler != SIG_IGN && prev->sa_handler != nullptr) {
            prev->sa_handler(sig);
            return;
        }
    }
    signal(sig, SIG_DFL);
    // The signal is blocked while its handler runs, so the raised one takes its default action
    // once this function returns.
    raise(sig);
}

static void save_tio_handover(void) {
    if (!tio_saved) {
        return;
    }
    // Hex keeps zero bytes and ';' out of the hand-over string: a byte 0x1b becomes the two
    // characters "1b".
    char hex[2 * sizeof(saved_tio) + 1];
    const uint8_t *b = (const uint8_t *)&saved_tio;
    for (size_t i = 0; i < sizeof(saved_tio); ++i) {
        snprintf(hex + 2 * i, 3, "%02x", b[i]);
    }
    host_handover_put("tty", hex);
}

static bool load_tio_handover(void) {
    const char *hex = host_handover_get("tty");
    // A value of the wrong length is refused before any byte of saved_tio is touched.
    if (hex == nullptr || strlen(hex) != 2 * sizeof(saved_tio)) {
        return false;
    }
    uint8_t *b = (uint8_t *)&saved_tio;
    for (size_t i = 0; i < sizeof(saved_tio); ++i) {
        char two[3] = {hex[2 * i], hex[2 * i + 1], 0};
        b[i] = (uint8_t)strtoul(two, nullptr, 16);
    }
    return true;
}

// Requests from the signal handlers, acted on by a thread of their own: the reset button and
// stopping must work whatever the firmware does, also while a program keeps interrupts off,
// when the I/O thread waits to enter an interrupt context.
static void *signal_thread(void *arg) {
    (void)arg;
    for (;;) {
        struct pollfd pfd = {signal_pipe[0], POLLIN, 0};
        if (poll(&pfd, 1, -1) < 0 && errno != EINTR) {
            return nullptr;
        }
        unsigned char sig;
        // The read end is non-blocking, so this drains the pending requests and then goes back to
        // poll.
        while (read(signal_pipe[0], &sig, 1) == 1) {
            if (sig == SIGUSR1) {
                host_board_reset();  // the reset button
            }
            // SIGTERM counts as a normal end with status 0; the others use 128 plus the signal
            // number, so SIGINT (2) gives 130.
            host_board_stop(sig == SIGTERM ? 0 : 128 + sig);
        }
    }
}

static void start_signal_thread(void) {
    pthread_attr_t attr;
    pthread_attr_init(&attr);
    pthread_attr_setdetachstate(&attr, PTHREAD_CREATE_DETACHED);
    pthread_t thread;
    if (pthread_create(&thread, &attr, signal_thread, nullptr) != 0) {
        fprintf(stderr, "fernwick: cannot start the signal thread: the reset button will not work\n");
    }
    pthread_attr_destroy(&attr);
}

static void restore_at_exit(void) {
    host_terminal_restore();
}

void host_terminal_setup(void) {
    if (pipe2(signal_pipe, O_CLOEXEC | O_NONBLOCK) != 0) {
        signal_pipe[0] = signal_pipe[1] = -1;
    }
    if (signal_pipe[0] >= 0) {
        start_signal_thread();
    }
    struct sigaction sa;
    memset(&sa, 0, sizeof(sa));
    sa.sa_handler = on_request_signal;
    sigemptyset(&sa.sa_mask);
    sa.sa_flags = SA_RESTART;
    sigaction(SIGTERM, &sa, nullptr);
    sigaction(SIGINT, &sa, nullptr);
    sigaction(SIGHUP, &sa, nullptr);
    sigaction(SIGUSR1, &sa, nullptr);
    // Writing to a peer that has closed then fails with EPIPE instead of ending the process.
    signal(SIGPIPE, SIG_IGN);

    if (host_board.stdio && isatty(STDIN_FILENO)) {
        // After a reset the terminal is still raw, so tcgetattr would record raw mode as the
        // settings to restore. The handed-over ones take precedence.
        bool inherited = load_tio_handover();
        if (inherited || tcgetattr(STDIN_FILENO, &saved_tio) == 0) {
            tio_saved = 1;
            struct termios raw = saved_tio;
            cfmakeraw(&raw);
            tcsetattr(STDIN_FILENO, TCSANOW, &raw);
            atexit(restore_at_exit);
            host_handover_add_hook(save_tio_handover);
        }
    }
    memset(&sa, 0, sizeof(sa));
    sa.sa_sigaction = on_crash_signal;
    sigemptyset(&sa.sa_mask);
    // SA_ONSTACK uses the thread's alternate signal stack if it has one, so a stack overflow can
    // still be handled.
    sa.sa_flags = SA_SIGINFO | SA_ONSTACK;
    for (size_t i = 0; i < sizeof(crash_signals) / sizeof(crash_signals[0]); ++i) {
        sigaction(crash_signals[i], &sa, &previous_crash[i]);
    }
}
