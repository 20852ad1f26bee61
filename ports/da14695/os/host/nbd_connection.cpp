// Timed, stoppable byte I/O on one client connection (see nbd_connection.h).
#include "ports/da14695/os/host/nbd_connection.h"

#include <cerrno>
#include <poll.h>
#include <sys/socket.h>

// Waits until the socket is ready for `events`. timeout_ms < 0 waits forever. Returns
// false and sets the failure reason on a timeout, a stop or a poll error.
static bool wait_ready(nbd_connection_t *conn, short events, int timeout_ms) {
    for (;;) {
        struct pollfd fds[2] = {{conn->fd, events, 0}, {conn->wake_fd, POLLIN, 0}};
        int n = poll(fds, 2, timeout_ms);
        if (n < 0) {
            if (errno == EINTR) {
                continue;  // a signal for another part of the process; the wait goes on
            }
            conn->failure = "poll failed";
            return false;
        }
        if (n == 0) {
            conn->failure = "client timed out";
            return false;
        }
        if (fds[1].revents != 0) {
            conn->failure = "server stopping";
            return false;
        }
        // POLLHUP and POLLERR count as ready: the read or write that follows reports them.
        return true;
    }
}

bool nbd_conn_read(nbd_connection_t *conn, void *buf, size_t len, bool idle) {
    uint8_t *p = (uint8_t *)buf;
    bool first = true;
    while (len > 0) {
        ssize_t n = recv(conn->fd, p, len, 0);
        if (n > 0) {
            p += n;
            len -= (size_t)n;
            first = false;
            continue;
        }
        if (n == 0) {
            conn->failure = "client disconnected";
            return false;
        }
        if (errno == EINTR) {
            continue;
        }
        if (errno != EAGAIN && errno != EWOULDBLOCK) {
            conn->failure = "receive failed";
            return false;
        }
        if (!wait_ready(conn, POLLIN, idle && first ? -1 : conn->io_timeout_ms)) {
            return false;
        }
    }
    return true;
}

bool nbd_conn_skip(nbd_connection_t *conn, uint64_t len) {
    uint8_t scrap[4096];
    while (len > 0) {
        size_t piece = len < sizeof(scrap) ? (size_t)len : sizeof(scrap);
        if (!nbd_conn_read(conn, scrap, piece, false)) {
            return false;
        }
        len -= piece;
    }
    return true;
}

bool nbd_conn_write(nbd_connection_t *conn, const void *buf, size_t len, bool more) {
    const uint8_t *p = (const uint8_t *)buf;
    int flags = MSG_NOSIGNAL | (more ? MSG_MORE : 0);
    while (len > 0) {
        ssize_t n = send(conn->fd, p, len, flags);
        if (n >= 0) {
            p += n;
            len -= (size_t)n;
            continue;
        }
        if (errno == EINTR) {
            continue;
        }
        if (errno != EAGAIN && errno != EWOULDBLOCK) {
            conn->failure = "client disconnected";
            return false;
        }
        if (!wait_ready(conn, POLLOUT, conn->io_timeout_ms)) {
            return false;
        }
    }
    return true;
}
