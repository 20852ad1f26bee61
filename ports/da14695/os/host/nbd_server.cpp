// The drive's NBD server: listening sockets, the server thread and its accept loop.
//
// The thread waits on the listening sockets and on a wake pipe; nbd_server_stop writes to
// the pipe, which ends the accept wait or any I/O wait of the connection being served (see
// nbd_connection.cpp), then joins the thread. Connections are served one at a time in the
// order they were made; while one is served the others wait in the listen queue.
#include "ports/da14695/os/host/nbd_server.h"

#include <arpa/inet.h>
#include <cerrno>
#include <csignal>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <pthread.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include "ports/da14695/os/host/nbd_session.h"

#define DEFAULT_IO_TIMEOUT_MS 30000
#define LISTEN_BACKLOG 8

struct nbd_server_t {
    nbd_server_config_t config;
    char *socket_path;     // our copy of the path, or null
    dev_t socket_dev;      // identity of the socket file we bound, so that stop removes
    ino_t socket_ino;      //   only ours and not one put there by someone else since
    bool socket_bound;     // the socket file is ours to remove
    int unix_fd;
    int tcp_fd;
    int tcp_port;
    int wake_pipe[2];
    pthread_t thread;
};

void nbd_logf(const nbd_server_config_t *config, const char *fmt, ...) {
    if (config->log == nullptr) {
        return;
    }
    char line[256];
    va_list ap;
    va_start(ap, fmt);
    vsnprintf(line, sizeof(line), fmt, ap);
    va_end(ap);
    config->log(config->log_ctx, line);
}

static void close_fd(int *fd) {
    if (*fd >= 0) {
        close(*fd);
        *fd = -1;
    }
}

// ---------------------------------------------------------------------------
// Listening sockets

// Removes a socket file left at `path` by a process that is gone. Returns 0 when the path is
// free, -EADDRINUSE when a server still answers there, -EEXIST for another kind of file.
static int clear_stale_socket(const char *path, const struct sockaddr_un *addr) {
    struct stat st;
    if (lstat(path, &st) != 0) {
        return errno == ENOENT ? 0 : -errno;
    }
    if (!S_ISSOCK(st.st_mode)) {
        return -EEXIST;
    }
    int probe = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (probe < 0) {
        return -errno;
    }
    int rc = connect(probe, (const struct sockaddr *)addr, sizeof(*addr));
    int err = errno;
    close(probe);
    if (rc == 0) {
        return -EADDRINUSE;
    }
    if (err != ECONNREFUSED) {
        return -err;
    }
    return unlink(path) == 0 || errno == ENOENT ? 0 : -errno;
}

static int listen_unix(nbd_server_t *server, const char *path) {
    struct sockaddr_un addr = {};
    addr.sun_family = AF_UNIX;
    if (strlen(path) >= sizeof(addr.sun_path)) {
        return -ENAMETOOLONG;
    }
    strcpy(addr.sun_path, path);
    int rc = clear_stale_socket(path, &addr);
    if (rc != 0) {
        return rc;
    }
    int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) {
        return -errno;
    }
    struct stat st;
    if (bind(fd, (const struct sockaddr *)&addr, sizeof(addr)) != 0 || listen(fd, LISTEN_BACKLOG) != 0 ||
        stat(path, &st) != 0) {
        rc = -errno;
        close(fd);
        return rc;
    }
    server->unix_fd = fd;
    server->socket_bound = true;
    server->socket_dev = st.st_dev;
    server->socket_ino = st.st_ino;
    return 0;
}

static int listen_tcp(nbd_server_t *server, int port) {
    int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) {
        return -errno;
    }
    int one = 1;
    setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof(one));
    struct sockaddr_in addr = {};
    addr.sin_family = AF_INET;
    addr.sin_port = htons((uint16_t)port);
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);  // the host computer only, never the network
    if (bind(fd, (const struct sockaddr *)&addr, sizeof(addr)) != 0 || listen(fd, LISTEN_BACKLOG) != 0) {
        int rc = -errno;
        close(fd);
        return rc;
    }
    server->tcp_fd = fd;
    return 0;
}

// An inherited listener's socket file becomes ours to remove, as if we had bound it.
static void adopt_socket_file(nbd_server_t *server) {
    struct stat st;
    if (lstat(server->socket_path, &st) == 0 && S_ISSOCK(st.st_mode)) {
        server->socket_bound = true;
        server->socket_dev = st.st_dev;
        server->socket_ino = st.st_ino;
    }
}

static int port_of(int fd) {
    struct sockaddr_in addr = {};
    socklen_t len = sizeof(addr);
    if (getsockname(fd, (struct sockaddr *)&addr, &len) != 0 || addr.sin_family != AF_INET) {
        return -1;
    }
    return ntohs(addr.sin_port);
}

// ---------------------------------------------------------------------------
// The server thread

static void serve_client(nbd_server_t *server, int fd, bool tcp) {
    int nonblocking = fcntl(fd, F_GETFL) | O_NONBLOCK;
    fcntl(fd, F_SETFL, nonblocking);
    if (tcp) {
        int one = 1;  // requests and replies are small and answered one by one
        setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof(one));
    }
    nbd_connection_t conn = {};
    conn.fd = fd;
    conn.wake_fd = server->wake_pipe[0];
    conn.io_timeout_ms = server->config.io_timeout_ms > 0 ? server->config.io_timeout_ms : DEFAULT_IO_TIMEOUT_MS;
    nbd_session_serve(&conn, &server->config);
}

static void *server_thread(void *arg) {
    nbd_server_t *server = (nbd_server_t *)arg;
    for (;;) {
        struct pollfd fds[3] = {
            {server->wake_pipe[0], POLLIN, 0}, {server->unix_fd, POLLIN, 0}, {server->tcp_fd, POLLIN, 0}};
        int n = poll(fds, 3, -1);  // negative descriptors are skipped by poll
        if (n < 0) {
            if (errno == EINTR) {
                continue;
            }
            nbd_logf(&server->config, "nbd: poll failed: %s", strerror(errno));
            return nullptr;
        }
        if (fds[0].revents != 0) {
            return nullptr;
        }
        for (int i = 1; i < 3; i++) {
            if (fds[i].revents == 0) {
                continue;
            }
            int fd = accept4(fds[i].fd, nullptr, nullptr, SOCK_CLOEXEC);
            if (fd < 0) {
                if (errno == EMFILE || errno == ENFILE || errno == ENOBUFS || errno == ENOMEM) {
                    // Out of descriptors or memory: pause instead of spinning on the queue.
                    nbd_logf(&server->config, "nbd: accept failed: %s", strerror(errno));
                    struct pollfd wake = {server->wake_pipe[0], POLLIN, 0};
                    poll(&wake, 1, 100);
                }
                continue;
            }
            serve_client(server, fd, i == 2);
            close(fd);
        }
    }
}

// Starts the server thread with every asynchronous signal blocked, so that the process's
// signal handlers never run on it (on the board the USB thread takes no signals either).
// Faults (SIGSEGV and the like) stay deliverable, so crashes are still reported.
static int start_thread(nbd_server_t *server) {
    sigset_t all, saved;
    sigfillset(&all);
    static const int faults[] = {SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGTRAP, SIGABRT, SIGSYS};
    for (int sig : faults) {
        sigdelset(&all, sig);
    }
    pthread_sigmask(SIG_BLOCK, &all, &saved);
    int rc = pthread_create(&server->thread, nullptr, server_thread, server);
    pthread_sigmask(SIG_SETMASK, &saved, nullptr);
    return -rc;
}

// ---------------------------------------------------------------------------
// Lifecycle

static void release(nbd_server_t *server, bool keep_listeners) {
    if (!keep_listeners) {
        close_fd(&server->unix_fd);
        close_fd(&server->tcp_fd);
        struct stat st;
        if (server->socket_bound && stat(server->socket_path, &st) == 0 && st.st_dev == server->socket_dev &&
            st.st_ino == server->socket_ino) {
            unlink(server->socket_path);
        }
    }
    close_fd(&server->wake_pipe[0]);
    close_fd(&server->wake_pipe[1]);
    free(server->socket_path);
    free(server);
}

int nbd_server_start(const nbd_server_config_t *config, nbd_server_t **out) {
    *out = nullptr;
    const nbd_export_ops_t *ops = config->ops;
    if (ops == nullptr || ops->status == nullptr || ops->sector_count == nullptr || ops->sector_size == nullptr ||
        ops->read == nullptr || ops->write == nullptr || ops->sync == nullptr) {
        return -EINVAL;
    }
    nbd_server_t *server = (nbd_server_t *)calloc(1, sizeof(nbd_server_t));
    if (server == nullptr) {
        return -ENOMEM;
    }
    server->config = *config;
    server->unix_fd = config->unix_listen_fd >= 0 ? config->unix_listen_fd : -1;
    server->tcp_fd = config->tcp_listen_fd >= 0 ? config->tcp_listen_fd : -1;
    server->tcp_port = -1;
    server->wake_pipe[0] = server->wake_pipe[1] = -1;
    int rc = 0;
    if (config->socket_path != nullptr) {
        server->socket_path = strdup(config->socket_path);
        server->config.socket_path = server->socket_path;
        if (server->socket_path == nullptr) {
            rc = -ENOMEM;
        } else if (server->unix_fd >= 0) {
            adopt_socket_file(server);
        } else {
            rc = listen_unix(server, server->socket_path);
        }
    }
    if (rc == 0 && server->tcp_fd < 0 && config->tcp_port >= 0) {
        rc = config->tcp_port > 65535 ? -EINVAL : listen_tcp(server, config->tcp_port);
    }
    if (rc == 0 && server->tcp_fd >= 0) {
        server->tcp_port = port_of(server->tcp_fd);
    }
    if (rc == 0 && pipe2(server->wake_pipe, O_CLOEXEC) != 0) {
        rc = -errno;
    }
    if (rc == 0) {
        rc = start_thread(server);
    }
    if (rc != 0) {
        release(server, false);
        return rc;
    }
    *out = server;
    return 0;
}

int nbd_server_tcp_port(const nbd_server_t *server) {
    return server->tcp_port;
}

int nbd_server_unix_listen_fd(const nbd_server_t *server) {
    return server->unix_fd;
}

int nbd_server_tcp_listen_fd(const nbd_server_t *server) {
    return server->tcp_fd;
}

void nbd_server_stop(nbd_server_t *server, bool keep_listeners) {
    char byte = 1;
    while (write(server->wake_pipe[1], &byte, 1) < 0 && errno == EINTR) {
    }
    pthread_join(server->thread, nullptr);
    release(server, keep_listeners);
}
