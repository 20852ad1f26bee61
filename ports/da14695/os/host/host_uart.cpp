// UART devices of the simulation (see host_uart.h).
//
// Receive: the I/O thread reads what arrives on a device's descriptors into the device's
// FIFO, then enters an interrupt context and calls the firmware's callback, which empties the
// FIFO with uart_fifo_read. While reception is disabled or the FIFO is full nothing is read,
// so the bytes wait in the PTY (the host's writes back up, as a USB device that NAKs).
//
// Transmit: uart_poll_out appends to each view's buffer (PTY, terminal) and the I/O thread
// writes the buffers out, so a burst of output costs a few system calls. A full buffer makes
// the sender wait, as the USB stack's blocking single-byte output does. A PTY that no client
// has open reports a hang-up: its output is dropped (a host that has not opened the port sees
// nothing, as with a real board) and the I/O loop looks again every 50 ms.
#include "ports/da14695/os/host/host_uart.h"

#include <fcntl.h>
#include <poll.h>
#include <pthread.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "ports/da14695/os/host/host_board.h"
#include "ports/da14695/os/host/host_io.h"
#include "ports/da14695/os/host/host_kernel.h"
#include "ports/da14695/os/system.h"
#include "ports/da14695/os/uart.h"

#define RX_FIFO_SIZE 64
#define TX_BUF_SIZE 4096
#define QUIT_KEY 0x1d  // Ctrl-]

struct out_view_t {
    int fd;
    bool connected;
    size_t len;
    char buf[TX_BUF_SIZE];
};

struct host_uart_t {
    const char *link_name;  // endpoint in the state directory, NULL for none
    pthread_mutex_t lock;   // the FIFO, the views and the flags below
    pthread_cond_t room;    // a view's buffer has room again
    uint8_t fifo[RX_FIFO_SIZE];
    int fifo_len;
    uart_irq_callback_user_data_t cb;
    void *user_data;
    bool rx_enabled;
    bool registered;
    bool exported;
    int pty_master;
    bool pty_client;  // a client has the PTY open
    out_view_t pty_view;
    out_view_t term_view;  // the terminal, console only
    host_io_source_t pty_source;
};

static host_uart_t cdc0 = {"console", PTHREAD_MUTEX_INITIALIZER, PTHREAD_COND_INITIALIZER};
static host_uart_t cdc1 = {"data", PTHREAD_MUTEX_INITIALIZER, PTHREAD_COND_INITIALIZER};
static host_uart_t board_uart = {nullptr, PTHREAD_MUTEX_INITIALIZER, PTHREAD_COND_INITIALIZER};

const struct device host_cdc_acm_uart0 = {"cdc_acm_uart0", DEVICE_CLASS_UART, &cdc0};
const struct device host_cdc_acm_uart1 = {"cdc_acm_uart1", DEVICE_CLASS_UART, &cdc1};
const struct device host_board_uart = {"uart@50020000", DEVICE_CLASS_UART, &board_uart};

static host_uart_t *const cdcs[2] = {&cdc0, &cdc1};
static const struct device *const cdc_devices[2] = {&host_cdc_acm_uart0, &host_cdc_acm_uart1};

static host_io_source_t stdin_source;
static host_io_source_t stdout_source;

static host_uart_t *uart_of(const struct device *dev) {
    if (dev == nullptr || dev->device_class != DEVICE_CLASS_UART) {
        return nullptr;
    }
    return (host_uart_t *)dev->data;
}

// ---------------------------------------------------------------------------
// The firmware's side

int uart_irq_callback_user_data_set(const struct device *dev, uart_irq_callback_user_data_t cb, void *user_data) {
    host_uart_t *u = uart_of(dev);
    if (u == nullptr) {
        return -OS_ENOSYS;
    }
    pthread_mutex_lock(&u->lock);
    u->cb = cb;
    u->user_data = user_data;
    pthread_mutex_unlock(&u->lock);
    host_io_wake();
    return 0;
}

static void set_rx_enabled(const struct device *dev, bool on) {
    host_uart_t *u = uart_of(dev);
    if (u == nullptr) {
        return;
    }
    pthread_mutex_lock(&u->lock);
    u->rx_enabled = on;
    pthread_mutex_unlock(&u->lock);
    host_io_wake();
}

void uart_irq_rx_enable(const struct device *dev) {
    set_rx_enabled(dev, true);
}

void uart_irq_rx_disable(const struct device *dev) {
    set_rx_enabled(dev, false);
}

int uart_irq_update(const struct device *dev) {
    return uart_of(dev) != nullptr ? 1 : 0;
}

int uart_irq_rx_ready(const struct device *dev) {
    host_uart_t *u = uart_of(dev);
    if (u == nullptr) {
        return 0;
    }
    pthread_mutex_lock(&u->lock);
    int ready = u->fifo_len > 0;
    pthread_mutex_unlock(&u->lock);
    return ready;
}

int uart_fifo_read(const struct device *dev, uint8_t *rx_data, int size) {
    host_uart_t *u = uart_of(dev);
    if (u == nullptr || size <= 0) {
        return 0;
    }
    pthread_mutex_lock(&u->lock);
    int n = size < u->fifo_len ? size : u->fifo_len;
    memcpy(rx_data, u->fifo, (size_t)n);
    memmove(u->fifo, u->fifo + n, (size_t)(u->fifo_len - n));
    u->fifo_len -= n;
    pthread_mutex_unlock(&u->lock);
    if (n > 0) {
        host_io_wake();  // room again
    }
    return n;
}

int uart_poll_in(const struct device *dev, unsigned char *p_char) {
    return uart_fifo_read(dev, p_char, 1) == 1 ? 0 : -1;
}

static void write_all_blocking(int fd, const char *p, size_t len) {
    while (len > 0) {
        ssize_t n = write(fd, p, len);
        if (n > 0) {
            p += n;
            len -= (size_t)n;
        } else if (n < 0 && errno == EAGAIN) {
            struct pollfd pfd = {fd, POLLOUT, 0};
            if (poll(&pfd, 1, 1000) <= 0 || (pfd.revents & (POLLERR | POLLHUP)) != 0) {
                return;
            }
        } else if (n < 0 && errno == EINTR) {
            continue;
        } else {
            return;
        }
    }
}

static void view_put(host_uart_t *u, out_view_t *v, unsigned char c) {
    if (!v->connected) {
        return;
    }
    if (v->len == TX_BUF_SIZE) {
        if (host_io_on_io_thread()) {
            // Only this thread drains the buffers: write them out here.
            write_all_blocking(v->fd, v->buf, v->len);
            v->len = 0;
        } else {
            while (v->len == TX_BUF_SIZE && v->connected) {
                pthread_cond_wait(&u->room, &u->lock);
            }
            if (!v->connected) {
                return;
            }
        }
    }
    v->buf[v->len++] = (char)c;
    if (v->len == 1) {
        host_io_wake();
    }
}

void uart_poll_out(const struct device *dev, unsigned char out_char) {
    host_uart_t *u = uart_of(dev);
    if (u == nullptr) {
        return;
    }
    pthread_mutex_lock(&u->lock);
    view_put(u, &u->pty_view, out_char);
    view_put(u, &u->term_view, out_char);
    pthread_mutex_unlock(&u->lock);
}

// ---------------------------------------------------------------------------
// The I/O thread's side

// Writes what the view's descriptor takes now (lock held). False on a hard error.
static bool view_flush(host_uart_t *u, out_view_t *v) {
    size_t done = 0;
    while (done < v->len) {
        ssize_t n = write(v->fd, v->buf + done, v->len - done);
        if (n > 0) {
            done += (size_t)n;
            continue;
        }
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n < 0 && errno == EAGAIN) {
            break;
        }
        memmove(v->buf, v->buf + done, v->len - done);
        v->len -= done;
        return false;
    }
    memmove(v->buf, v->buf + done, v->len - done);
    v->len -= done;
    if (done > 0) {
        pthread_cond_broadcast(&u->room);
    }
    return true;
}

static void view_disconnect(host_uart_t *u, out_view_t *v) {
    v->connected = false;
    v->len = 0;
    pthread_cond_broadcast(&u->room);
}

// Hands the FIFO's bytes to the firmware's callback in an interrupt context.
static void deliver(host_uart_t *u, const struct device *dev) {
    pthread_mutex_lock(&u->lock);
    uart_irq_callback_user_data_t cb = u->rx_enabled ? u->cb : nullptr;
    void *user_data = u->user_data;
    bool pending = u->fifo_len > 0;
    pthread_mutex_unlock(&u->lock);
    if (cb != nullptr && pending) {
        host_isr_enter();
        cb(dev, user_data);
        host_isr_exit();
    }
}

// Room for received bytes (lock held): none while nobody takes them.
static int rx_room(const host_uart_t *u) {
    return u->rx_enabled && u->cb != nullptr ? RX_FIFO_SIZE - u->fifo_len : 0;
}

static void receive(host_uart_t *u, const struct device *dev, const uint8_t *data, size_t n) {
    pthread_mutex_lock(&u->lock);
    memcpy(u->fifo + u->fifo_len, data, n);
    u->fifo_len += (int)n;
    pthread_mutex_unlock(&u->lock);
    deliver(u, dev);
}

static short pty_events(host_io_source_t *src) {
    host_uart_t *u = (host_uart_t *)src->ctx;
    const struct device *dev = u == &cdc0 ? &host_cdc_acm_uart0 : &host_cdc_acm_uart1;
    deliver(u, dev);  // bytes left over from a round in which reception was off
    pthread_mutex_lock(&u->lock);
    short ev = 0;
    if (u->exported && u->pty_master >= 0) {
        if (!u->pty_client) {
            ev = HOST_IO_RECHECK;
        } else {
            if (rx_room(u) > 0) {
                ev |= POLLIN;
            }
            if (u->pty_view.len > 0) {
                ev |= POLLOUT;
            }
            if (ev == 0) {
                ev = HOST_IO_RECHECK;  // still notice the client leaving
            }
        }
    }
    pthread_mutex_unlock(&u->lock);
    return ev;
}

static void pty_ready(host_io_source_t *src, short revents) {
    host_uart_t *u = (host_uart_t *)src->ctx;
    const struct device *dev = u == &cdc0 ? &host_cdc_acm_uart0 : &host_cdc_acm_uart1;
    if (revents == 0) {
        struct pollfd pfd = {u->pty_master, 0, 0};
        poll(&pfd, 1, 0);
        revents = pfd.revents;
    }
    pthread_mutex_lock(&u->lock);
    bool hup = (revents & POLLHUP) != 0 && (revents & POLLIN) == 0;
    if (hup) {
        if (u->pty_client) {
            u->pty_client = false;
            view_disconnect(u, &u->pty_view);
        }
        pthread_mutex_unlock(&u->lock);
        return;
    }
    if (!u->pty_client) {
        u->pty_client = true;
        u->pty_view.connected = true;
    }
    if ((revents & POLLOUT) && u->pty_view.len > 0) {
        view_flush(u, &u->pty_view);
    }
    int room = rx_room(u);
    pthread_mutex_unlock(&u->lock);
    if ((revents & POLLIN) && room > 0) {
        uint8_t buf[RX_FIFO_SIZE];
        ssize_t n = read(u->pty_master, buf, (size_t)room);
        if (n > 0) {
            receive(u, dev, buf, (size_t)n);
        } else if (n < 0 && errno == EIO) {
            pthread_mutex_lock(&u->lock);
            u->pty_client = false;
            view_disconnect(u, &u->pty_view);
            pthread_mutex_unlock(&u->lock);
        }
    }
}

static short stdin_events(host_io_source_t *src) {
    (void)src;
    pthread_mutex_lock(&cdc0.lock);
    short ev = cdc0.exported && rx_room(&cdc0) > 0 ? POLLIN : 0;
    pthread_mutex_unlock(&cdc0.lock);
    return ev;
}

static void stdin_ready(host_io_source_t *src, short revents) {
    pthread_mutex_lock(&cdc0.lock);
    int room = rx_room(&cdc0);
    pthread_mutex_unlock(&cdc0.lock);
    if (room <= 0) {
        return;
    }
    uint8_t buf[RX_FIFO_SIZE];
    ssize_t n = read(STDIN_FILENO, buf, (size_t)room);
    if (n < 0 && (errno == EINTR || errno == EAGAIN)) {
        return;
    }
    if (n <= 0) {
        host_io_remove(src);  // end of input: the terminal view only writes from now on
        return;
    }
    for (ssize_t i = 0; i < n; ++i) {
        if (buf[i] == QUIT_KEY) {
            receive(&cdc0, &host_cdc_acm_uart0, buf, (size_t)i);
            host_board_stop(0);
        }
    }
    receive(&cdc0, &host_cdc_acm_uart0, buf, (size_t)n);
}

static short stdout_events(host_io_source_t *src) {
    (void)src;
    pthread_mutex_lock(&cdc0.lock);
    short ev = cdc0.term_view.len > 0 ? POLLOUT : 0;
    pthread_mutex_unlock(&cdc0.lock);
    return ev;
}

static void stdout_ready(host_io_source_t *src, short revents) {
    pthread_mutex_lock(&cdc0.lock);
    if ((revents & (POLLERR | POLLHUP)) != 0 || !view_flush(&cdc0, &cdc0.term_view)) {
        // The terminal is gone: the board keeps running on its PTY.
        view_disconnect(&cdc0, &cdc0.term_view);
        host_io_remove(src);
    }
    pthread_mutex_unlock(&cdc0.lock);
}

// ---------------------------------------------------------------------------
// Set-up and endpoints

static int open_pty(char *name, size_t len) {
    int m = posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (m < 0) {
        return -1;
    }
    if (grantpt(m) != 0 || unlockpt(m) != 0 || ptsname_r(m, name, len) != 0) {
        close(m);
        return -1;
    }
    // Raw, as a USB serial port: no echo, no line editing, no character translation. The
    // settings stay with the PTY when the slave side is closed again.
    int s = open(name, O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (s >= 0) {
        struct termios tio;
        if (tcgetattr(s, &tio) == 0) {
            cfmakeraw(&tio);
            tcsetattr(s, TCSANOW, &tio);
        }
        close(s);
    }
    fcntl(m, F_SETFL, fcntl(m, F_GETFL) | O_NONBLOCK);
    return m;
}

static void handover_ptys(void) {
    host_handover_keep_fd("pty0", cdc0.pty_master);
    host_handover_keep_fd("pty1", cdc1.pty_master);
}

static void set_link(host_uart_t *u, bool present) {
    char path[512];
    host_state_path(u->link_name, path, sizeof(path));
    if (!present) {
        unlink(path);
        return;
    }
    char target[128];
    if (u->pty_master < 0 || ptsname_r(u->pty_master, target, sizeof(target)) != 0) {
        return;
    }
    // Replace whatever is there (a stale link of an earlier run) in one step.
    char tmp[520];
    snprintf(tmp, sizeof(tmp), "%s.new", path);
    unlink(tmp);
    if (symlink(target, tmp) == 0 && rename(tmp, path) != 0) {
        unlink(tmp);
    }
}

bool host_cdc_register(int instance) {
    if (instance < 0 || instance > 1) {
        return false;
    }
    host_uart_t *u = cdcs[instance];
    pthread_mutex_lock(&u->lock);
    bool ok = true;
    if (u->pty_master < 0) {
        char name[128];
        u->pty_master = open_pty(name, sizeof(name));
        ok = u->pty_master >= 0;
        u->pty_source.fd = u->pty_master;
        u->pty_view.fd = u->pty_master;
    }
    u->registered = ok;
    pthread_mutex_unlock(&u->lock);
    host_io_wake();
    return ok;
}

void host_cdc_set_exported(int instance, bool exported) {
    for (int i = 0; i < 2; ++i) {
        if (instance >= 0 && i != instance) {
            continue;
        }
        host_uart_t *u = cdcs[i];
        pthread_mutex_lock(&u->lock);
        bool on = exported && u->registered;
        u->exported = on;
        if (u == &cdc0) {
            u->term_view.connected = on && host_board.stdio;
        }
        if (!on) {
            view_disconnect(u, &u->pty_view);
            u->pty_client = false;
        }
        if (on && u->pty_master >= 0 && !u->pty_client) {
            // A client that kept the PTY open across a reset gets the first output too.
            struct pollfd pfd = {u->pty_master, 0, 0};
            if (poll(&pfd, 1, 0) >= 0 && (pfd.revents & POLLHUP) == 0) {
                u->pty_client = true;
                u->pty_view.connected = true;
            }
        }
        // The link stays while the device is merely detached, so tools keep the path; a
        // function that this start did not register loses it.
        if (on) {
            set_link(u, true);
        } else if (exported && !u->registered) {
            set_link(u, false);
        }
        pthread_mutex_unlock(&u->lock);
    }
    host_io_wake();
}

void host_cdc_remove_endpoints(void) {
    for (host_uart_t *u : cdcs) {
        set_link(u, false);
    }
}

void host_uart_drain(int timeout_ms) {
    int64_t end = host_uptime_ns() + (int64_t)timeout_ms * 1000000;
    for (host_uart_t *u : cdcs) {
        pthread_mutex_lock(&u->lock);
        out_view_t *views[2] = {&u->pty_view, &u->term_view};
        for (out_view_t *v : views) {
            while (v->connected && v->len > 0 && host_uptime_ns() < end) {
                if (!view_flush(u, v)) {
                    break;
                }
                if (v->len > 0) {
                    struct pollfd pfd = {v->fd, POLLOUT, 0};
                    poll(&pfd, 1, 10);
                }
            }
        }
        pthread_mutex_unlock(&u->lock);
    }
}

bool host_uart_setup(void) {
    for (int i = 0; i < 2; ++i) {
        host_uart_t *u = cdcs[i];
        char key[8];
        snprintf(key, sizeof(key), "pty%d", i);
        u->pty_master = host_handover_take_fd(key);
        u->pty_view.fd = u->pty_master;
        u->pty_source = {u->pty_master, pty_events, pty_ready, u};
        host_io_add(&u->pty_source);
    }
    board_uart.pty_master = -1;
    // The console's PTY exists from the first start on, so its path is known at once; its
    // link appears when the USB function is enumerated.
    bool first_start = cdc0.pty_master < 0;
    if (first_start) {
        host_cdc_remove_endpoints();
        char name[128];
        cdc0.pty_master = open_pty(name, sizeof(name));
        if (cdc0.pty_master < 0) {
            fprintf(stderr, "fernwick: cannot create the console PTY: %s\n", strerror(errno));
            return false;
        }
    }
    for (host_uart_t *u : cdcs) {
        u->pty_view.fd = u->pty_master;
        u->pty_source.fd = u->pty_master;
    }
    host_handover_add_hook(handover_ptys);
    if (host_board.stdio) {
        cdc0.term_view.fd = STDOUT_FILENO;
        stdin_source = {STDIN_FILENO, stdin_events, stdin_ready, nullptr};
        stdout_source = {STDOUT_FILENO, stdout_events, stdout_ready, nullptr};
        host_io_add(&stdin_source);
        host_io_add(&stdout_source);
    }
    return true;
}
