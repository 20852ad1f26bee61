// The simulated board's USB mass-storage unit as a network block device server.
//
// The host computer reaches the drive through NBD on a Unix socket and, optionally, on a TCP
// port of 127.0.0.1. One thread of the server's own plays the part of the USB thread: it
// accepts one client at a time, speaks the fixed newstyle handshake, then turns the client's
// byte-addressed requests into sector operations on the export. A second client waits in the
// listen queue and is served after the first one disconnects (an unplug).
//
// The export is a table of operations shaped like a disk as the mass-storage class sees it:
// a status (ready, no medium, write-protected), a sector count and size, sector reads and
// writes, and a synchronise. Every operation runs on the server thread; the export does its
// own locking against the rest of the firmware.
//
// Requests are checked before anything is buffered: a WRITE longer than the export or than
// NBD_SERVER_MAX_REQUEST ends the connection without reading its payload. Unaligned requests
// are done by read-modify-write of the partial sectors at either end. A WRITE or TRIM while
// the status says write-protected fails with EPERM; the read-only transmission flag is
// offered when the status says so at connect time. With no medium at connect time the export
// is offered empty (size 0) and read-only, as a card reader without a card: the client sees
// the drive, and a new connection after the medium appears sees its contents. A client that
// goes away with writes not yet synchronised gets the export synchronised for it, as a host
// ejecting a drive would. Handshake steps and started requests that stall for longer than
// the I/O timeout end the connection, so a stuck client cannot keep the drive from others.
#pragma once

#include <cstddef>
#include <cstdint>

// Status of the medium, numbered as the disk-access layer's status codes.
enum nbd_medium_status_t {
    NBD_MEDIUM_READY = 0,
    NBD_MEDIUM_ABSENT = 2,
    NBD_MEDIUM_WRITE_PROTECTED = 4,
};

// The one export's name; the empty (default) name selects it too.
#define NBD_SERVER_EXPORT_NAME "FERNWICK"

// Longest READ or WRITE served in one request (the maximum block size offered to clients).
#define NBD_SERVER_MAX_REQUEST (32u * 1024u * 1024u)

// The export's operations. Results of read, write and sync: 0 on success or a negative
// errno; -EPERM and -EROFS reach the client as EPERM, -ENOSPC, -ENOMEM and -EINVAL as
// themselves, anything else as EIO.
struct nbd_export_ops_t {
    // The medium's status, asked at connect time and before every write: an
    // nbd_medium_status_t value (anything unknown counts as no medium).
    int (*status)(void *ctx);
    // Number of sectors and sector size in bytes (a power of two from 512 to 65536), asked
    // at connect time; the export's size stays fixed for the connection.
    uint32_t (*sector_count)(void *ctx);
    uint32_t (*sector_size)(void *ctx);
    // Read or write `count` whole sectors starting at `first_sector`.
    int (*read)(void *ctx, uint8_t *dest, uint32_t first_sector, uint32_t count);
    int (*write)(void *ctx, const uint8_t *src, uint32_t first_sector, uint32_t count);
    // The host's synchronise request: returns once everything written is on stable storage.
    int (*sync)(void *ctx);
    // A text shown to clients that ask for the export's description, or null for none.
    // May be null itself. The text must stay valid while the server runs.
    const char *(*description)(void *ctx);
};

struct nbd_server_config_t {
    // Unix socket path to listen on, or null for none. A stale socket left by an earlier run
    // is replaced; a live one (another server answers) or any other kind of file is not.
    const char *socket_path;
    // TCP port on 127.0.0.1: -1 for none, 0 for one chosen by the system.
    int tcp_port;
    // Listening sockets inherited from an earlier run of the process (a reset), used instead
    // of binding new ones when not -1. They belong to the server from then on, even when
    // nbd_server_start fails.
    int unix_listen_fd;
    int tcp_listen_fd;
    // Longest wait, in milliseconds, for a client that has started a handshake step or a
    // request to send the rest of it, or to take a reply; 0 for the default (30 s). A client
    // idle between requests is never timed out.
    int io_timeout_ms;
    const nbd_export_ops_t *ops;
    void *ctx;
    // Where the server reports connections, refusals and failures (one line each, no
    // newline), or null for silence. Called on the server thread.
    void (*log)(void *log_ctx, const char *line);
    void *log_ctx;
};

struct nbd_server_t;

// Binds (or adopts) the listening sockets and starts the server thread, which takes no
// asynchronous signals (they stay with the rest of the process). Returns 0 and sets
// *out, or returns a negative errno (-EADDRINUSE for a live socket at the path, -EEXIST for
// a file that is not a socket, -ENAMETOOLONG, -EINVAL for a config without ops) and leaves
// nothing open.
int nbd_server_start(const nbd_server_config_t *config, nbd_server_t **out);

// The TCP port actually listened on (useful with tcp_port 0), or -1 without TCP.
int nbd_server_tcp_port(const nbd_server_t *server);

// The listening sockets, -1 where there is none, for handing over across a reset.
int nbd_server_unix_listen_fd(const nbd_server_t *server);
int nbd_server_tcp_listen_fd(const nbd_server_t *server);

// Ends the current connection (an unplug), stops the thread and frees the server. With
// keep_listeners the listening sockets stay open and the socket file stays in place, for the
// next run of the process to adopt; otherwise they are closed and the socket file removed.
void nbd_server_stop(nbd_server_t *server, bool keep_listeners);
