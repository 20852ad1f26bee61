// Timed, stoppable byte I/O on one client connection of the drive's NBD server.
//
// The socket is non-blocking; every wait is a poll() on the socket and on the server's wake
// descriptor, so stopping the server ends any wait at once. A transfer that has begun must
// progress within the connection's timeout; only the wait for the first byte of a new
// request or option may be unbounded (a host with nothing to do is a plugged-in drive). The
// first failure is remembered as a short reason for the server's log.
#pragma once

#include <cstddef>
#include <cstdint>

struct nbd_connection_t {
    int fd;              // the connected client socket
    int wake_fd;         // becomes readable when the server is stopping
    int io_timeout_ms;   // longest wait once a transfer has begun
    const char *failure; // why the connection ended, or null while it is healthy
};

// Reads exactly `len` bytes. With `idle` the wait for the first byte has no time limit.
// Returns false on end of stream, a socket error, a timeout or a stop (see failure).
bool nbd_conn_read(nbd_connection_t *conn, void *buf, size_t len, bool idle);

// Reads and discards `len` bytes in small pieces, buffering none of them. Returns false
// as nbd_conn_read does.
bool nbd_conn_skip(nbd_connection_t *conn, uint64_t len);

// Writes exactly `len` bytes; `more` tells the socket that more data follows at once (so
// a reply header and its data leave in one segment). Returns false when the client went
// away, stopped reading for longer than the timeout, or the server is stopping.
bool nbd_conn_write(nbd_connection_t *conn, const void *buf, size_t len, bool more);
