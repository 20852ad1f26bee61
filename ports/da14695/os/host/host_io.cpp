// The I/O thread's poll loop (see host_io.h). The source table is changed only on the I/O
// thread (or before it starts), so the loop needs no lock for it; other threads only wake it
// through the eventfd.
#include "ports/da14695/os/host/host_io.h"

#include <poll.h>
#include <pthread.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>

#define MAX_SOURCES 40
#define RECHECK_MS 50

static host_io_source_t *sources[MAX_SOURCES];
static int n_sources;
static int wake_fd = -1;
static bool io_started;
static thread_local bool on_io_thread;

bool host_io_add(host_io_source_t *src) {
    if (n_sources >= MAX_SOURCES) {
        return false;
    }
    sources[n_sources++] = src;
    return true;
}

void host_io_remove(host_io_source_t *src) {
    for (int i = 0; i < n_sources; ++i) {
        if (sources[i] == src) {
            sources[i] = sources[--n_sources];
            sources[n_sources] = nullptr;
            return;
        }
    }
}

void host_io_wake(void) {
    if (wake_fd >= 0) {
        uint64_t one = 1;
        if (write(wake_fd, &one, sizeof(one)) < 0) {
            // The counter is saturated: the loop is already due to wake.
        }
    }
}

bool host_io_on_io_thread(void) {
    return on_io_thread;
}

static void *io_loop(void *arg) {
    (void)arg;
    on_io_thread = true;
    struct pollfd pfds[MAX_SOURCES + 1];
    host_io_source_t *polled[MAX_SOURCES];
    host_io_source_t *rechecks[MAX_SOURCES];
    for (;;) {
        int n = 0;
        int n_rechecks = 0;
        pfds[n].fd = wake_fd;
        pfds[n].events = POLLIN;
        pfds[n].revents = 0;
        ++n;
        for (int i = 0; i < n_sources; ++i) {
            host_io_source_t *src = sources[i];
            short ev = src->events(src);
            if (ev == HOST_IO_RECHECK) {
                rechecks[n_rechecks++] = src;
            } else if (ev != 0 && src->fd >= 0) {
                polled[n - 1] = src;
                pfds[n].fd = src->fd;
                pfds[n].events = ev;
                pfds[n].revents = 0;
                ++n;
            }
        }
        int r = poll(pfds, (nfds_t)n, n_rechecks > 0 ? RECHECK_MS : -1);
        if (r < 0 && errno != EINTR) {
            continue;
        }
        if (pfds[0].revents & POLLIN) {
            uint64_t count;
            if (read(wake_fd, &count, sizeof(count)) < 0) {
                // Nothing to drain.
            }
        }
        // Handlers may add or remove sources; the ones polled this round are still valid
        // because removal happens only here, through the handlers themselves, and a
        // removed source is not called again this round.
        for (int i = 1; i < n; ++i) {
            if (pfds[i].revents == 0) {
                continue;
            }
            host_io_source_t *src = polled[i - 1];
            bool present = false;
            for (int k = 0; k < n_sources; ++k) {
                present = present || sources[k] == src;
            }
            if (present) {
                src->ready(src, pfds[i].revents);
            }
        }
        for (int i = 0; i < n_rechecks; ++i) {
            host_io_source_t *src = rechecks[i];
            bool present = false;
            for (int k = 0; k < n_sources; ++k) {
                present = present || sources[k] == src;
            }
            if (present) {
                src->ready(src, 0);
            }
        }
    }
    return nullptr;
}

void host_io_start(void) {
    if (io_started) {
        return;
    }
    wake_fd = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    pthread_attr_t attr;
    pthread_attr_init(&attr);
    pthread_attr_setdetachstate(&attr, PTHREAD_CREATE_DETACHED);
    pthread_attr_setstacksize(&attr, 512 * 1024);
    pthread_t thread;
    io_started = pthread_create(&thread, &attr, io_loop, nullptr) == 0;
    pthread_attr_destroy(&attr);
}
