// One client connection of the drive's NBD server: the fixed newstyle handshake, then the
// transmission phase with simple replies.
//
// The export's geometry and flags are fixed when the client selects it (the protocol has no
// way to change a connected export's size); its status is asked again before every write,
// because the firmware may take the drive back for Python at any time. No request allocates
// before its length has been checked against the export and NBD_SERVER_MAX_REQUEST, and a
// WRITE's payload is read in full before any sector is touched, so a client that dies in the
// middle of one leaves the disk as it was.
#include "ports/da14695/os/host/nbd_session.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "ports/da14695/os/host/nbd_protocol.h"

// Option data longer than this is refused. Export names are at most 4096 bytes, and no
// option this server knows carries more than a name and a few info requests.
#define OPTION_DATA_MAX 4096u
// Oversized option data up to this length is read and thrown away so that the client can go
// on with another option; beyond it the connection is closed instead.
#define OPTION_SKIP_MAX (1024u * 1024u)
// Sector operations are issued in pieces of about this many bytes, so that a large request
// does not hold the export's lock against the firmware's main thread for long.
#define OP_PIECE_BYTES (64u * 1024u)
// Block size preferred by the export: the flash's erase page, written best as a whole.
#define PREFERRED_BLOCK_SIZE 4096u

// The export as this connection sees it.
struct export_view_t {
    uint64_t size;         // bytes, fixed for the connection
    uint32_t sector_size;  // bytes per sector
    uint16_t flags;        // transmission flags sent to the client
    bool absent;           // no medium when the client connected
};

struct session_t {
    nbd_connection_t *conn;
    const nbd_server_config_t *config;
    const nbd_export_ops_t *ops;
    void *ctx;
    bool fixed_newstyle;  // the client agreed to the fixed newstyle handshake
    bool no_zeroes;       // the client agreed to drop the 124 zero bytes after EXPORT_NAME
    export_view_t view;
    bool unsynced;        // writes reached the export since its last synchronise
    uint8_t *scratch;     // one sector, for the partial sectors of unaligned writes
};

// ---------------------------------------------------------------------------
// The export

static bool name_selects_export(const uint8_t *name, uint32_t len) {
    static const char export_name[] = NBD_SERVER_EXPORT_NAME;
    return len == 0 || (len == sizeof(export_name) - 1 && memcmp(name, export_name, len) == 0);
}

static bool is_power_of_two(uint32_t v) {
    return v != 0 && (v & (v - 1)) == 0;
}

// Asks the export for its status and geometry. Returns false (and logs) when the export
// reports a sector size it cannot be served with.
static bool open_view(session_t *s) {
    export_view_t *v = &s->view;
    int status = s->ops->status(s->ctx);
    if (status != NBD_MEDIUM_READY && status != NBD_MEDIUM_WRITE_PROTECTED) {
        // An empty drive: the unit is there, with nothing in it to read or write.
        v->absent = true;
        v->size = 0;
        v->sector_size = 512;
        v->flags = NBD_FLAG_HAS_FLAGS | NBD_FLAG_READ_ONLY | NBD_FLAG_SEND_FLUSH;
        return true;
    }
    uint32_t sector_size = s->ops->sector_size(s->ctx);
    if (!is_power_of_two(sector_size) || sector_size < 512 || sector_size > 65536) {
        nbd_logf(s->config, "nbd: export reports an unusable sector size %u", (unsigned)sector_size);
        return false;
    }
    v->absent = false;
    v->sector_size = sector_size;
    v->size = (uint64_t)s->ops->sector_count(s->ctx) * sector_size;
    v->flags = NBD_FLAG_HAS_FLAGS | NBD_FLAG_SEND_FLUSH | NBD_FLAG_SEND_FUA | NBD_FLAG_SEND_TRIM;
    if (status == NBD_MEDIUM_WRITE_PROTECTED) {
        v->flags |= NBD_FLAG_READ_ONLY;
    }
    return true;
}

// The reply error for a failed export operation.
static uint32_t reply_error_for(int rc) {
    switch (rc) {
        case -EPERM:
        case -EROFS:
            return NBD_EPERM;
        case -ENOSPC:
            return NBD_ENOSPC;
        case -ENOMEM:
            return NBD_ENOMEM;
        case -EINVAL:
            return NBD_EINVAL;
        default:
            return NBD_EIO;
    }
}

// Reads or writes sectors [first, first + count) through the export in pieces. Returns 0
// or the first failing operation's result.
static int transfer_sectors(session_t *s, uint8_t *buf, uint64_t first, uint64_t count, bool write) {
    uint32_t ss = s->view.sector_size;
    uint32_t piece = OP_PIECE_BYTES / ss > 0 ? OP_PIECE_BYTES / ss : 1;
    while (count > 0) {
        uint32_t n = count < piece ? (uint32_t)count : piece;
        int rc = write ? s->ops->write(s->ctx, buf, (uint32_t)first, n)
                       : s->ops->read(s->ctx, buf, (uint32_t)first, n);
        if (rc != 0) {
            return rc < 0 ? rc : -EIO;
        }
        buf += (size_t)n * ss;
        first += n;
        count -= n;
    }
    return 0;
}

static int sync_export(session_t *s) {
    int rc = s->ops->sync(s->ctx);
    if (rc == 0) {
        s->unsynced = false;
    }
    return rc;
}

// ---------------------------------------------------------------------------
// Handshake

static bool send_option_reply(session_t *s, uint32_t option, uint32_t type, const void *data,
                              uint32_t len) {
    uint8_t head[20];
    nbd_put64(head, NBD_MAGIC_OPTION_REPLY);
    nbd_put32(head + 8, option);
    nbd_put32(head + 12, type);
    nbd_put32(head + 16, len);
    return nbd_conn_write(s->conn, head, sizeof(head), len > 0) &&
           (len == 0 || nbd_conn_write(s->conn, data, len, false));
}

// An error reply carries a message for the person at the client.
static bool send_option_error(session_t *s, uint32_t option, uint32_t type, const char *message) {
    return send_option_reply(s, option, type, message, (uint32_t)strlen(message));
}

static bool send_info(session_t *s, uint32_t option, uint16_t info, const void *data, uint32_t len) {
    uint8_t item[2 + OPTION_DATA_MAX];
    if (len > OPTION_DATA_MAX) {
        len = OPTION_DATA_MAX;  // a description is for people: the first 4 KiB will do
    }
    nbd_put16(item, info);
    memcpy(item + 2, data, len);
    return send_option_reply(s, option, NBD_REP_INFO, item, 2 + len);
}

static bool send_info_export(session_t *s, uint32_t option) {
    uint8_t data[10];
    nbd_put64(data, s->view.size);
    nbd_put16(data + 8, s->view.flags);
    return send_info(s, option, NBD_INFO_EXPORT, data, sizeof(data));
}

static bool send_info_block_size(session_t *s, uint32_t option) {
    // Any alignment is served (unaligned requests by read-modify-write).
    uint32_t preferred = s->view.sector_size > PREFERRED_BLOCK_SIZE ? s->view.sector_size
                                                                    : PREFERRED_BLOCK_SIZE;
    uint8_t data[12];
    nbd_put32(data, 1);
    nbd_put32(data + 4, preferred);
    nbd_put32(data + 8, NBD_SERVER_MAX_REQUEST);
    return send_info(s, option, NBD_INFO_BLOCK_SIZE, data, sizeof(data));
}

// NBD_OPT_INFO and NBD_OPT_GO: name length, name, count of info requests, the requests.
// Sets *go when transmission is to start.
static bool handle_info_or_go(session_t *s, uint32_t option, const uint8_t *data, uint32_t len,
                              bool *go) {
    if (len < 6) {
        return send_option_error(s, option, NBD_REP_ERR_INVALID, "option data too short");
    }
    uint32_t name_len = nbd_get32(data);
    if (name_len > len - 6) {
        return send_option_error(s, option, NBD_REP_ERR_INVALID, "export name longer than the option");
    }
    const uint8_t *name = data + 4;
    uint32_t count = nbd_get16(data + 4 + name_len);
    const uint8_t *requests = data + 6 + name_len;
    if (6 + name_len + 2 * count != len) {
        return send_option_error(s, option, NBD_REP_ERR_INVALID, "information request count does not match the option length");
    }
    if (!name_selects_export(name, name_len)) {
        return send_option_error(s, option, NBD_REP_ERR_UNKNOWN, "no such export: the drive is \"" NBD_SERVER_EXPORT_NAME "\"");
    }
    if (!open_view(s)) {
        return send_option_error(s, option, NBD_REP_ERR_SHUTDOWN, "the drive is not usable");
    }
    if (!send_info_export(s, option)) {
        return false;
    }
    unsigned sent = 1u << NBD_INFO_EXPORT;
    for (uint32_t i = 0; i < count; i++) {
        uint16_t info = nbd_get16(requests + 2 * i);
        if (info > NBD_INFO_BLOCK_SIZE || (sent & (1u << info)) != 0) {
            continue;  // unknown items are ignored; each known one is sent once
        }
        sent |= 1u << info;
        bool ok = true;
        if (info == NBD_INFO_NAME) {
            ok = send_info(s, option, NBD_INFO_NAME, NBD_SERVER_EXPORT_NAME, sizeof(NBD_SERVER_EXPORT_NAME) - 1);
        } else if (info == NBD_INFO_DESCRIPTION) {
            const char *text = s->ops->description ? s->ops->description(s->ctx) : nullptr;
            if (text != nullptr) {
                ok = send_info(s, option, NBD_INFO_DESCRIPTION, text, (uint32_t)strlen(text));
            }
        } else if (info == NBD_INFO_BLOCK_SIZE) {
            ok = send_info_block_size(s, option);
        }
        if (!ok) {
            return false;
        }
    }
    if (!send_option_reply(s, option, NBD_REP_ACK, nullptr, 0)) {
        return false;
    }
    *go = option == NBD_OPT_GO;
    return true;
}

// NBD_OPT_EXPORT_NAME: no reply header; an unknown name can only be answered by closing.
static bool handle_export_name(session_t *s, const uint8_t *name, uint32_t len) {
    if (!name_selects_export(name, len)) {
        nbd_logf(s->config, "nbd: client asked for an unknown export");
        return false;
    }
    if (!open_view(s)) {
        return false;
    }
    uint8_t reply[8 + 2 + 124] = {};
    nbd_put64(reply, s->view.size);
    nbd_put16(reply + 8, s->view.flags);
    return nbd_conn_write(s->conn, reply, s->no_zeroes ? 10 : sizeof(reply), false);
}

static bool handle_list(session_t *s, uint32_t len) {
    if (len != 0) {
        return send_option_error(s, NBD_OPT_LIST, NBD_REP_ERR_INVALID, "LIST takes no data");
    }
    uint8_t entry[4 + sizeof(NBD_SERVER_EXPORT_NAME) - 1];
    nbd_put32(entry, sizeof(NBD_SERVER_EXPORT_NAME) - 1);
    memcpy(entry + 4, NBD_SERVER_EXPORT_NAME, sizeof(NBD_SERVER_EXPORT_NAME) - 1);
    return send_option_reply(s, NBD_OPT_LIST, NBD_REP_SERVER, entry, sizeof(entry)) &&
           send_option_reply(s, NBD_OPT_LIST, NBD_REP_ACK, nullptr, 0);
}

// Runs the handshake. Returns true when the client has selected the export and the
// transmission phase begins.
static bool handshake(session_t *s) {
    uint8_t greeting[18];
    nbd_put64(greeting, NBD_MAGIC_INIT);
    nbd_put64(greeting + 8, NBD_MAGIC_OPTION);
    nbd_put16(greeting + 16, NBD_FLAG_FIXED_NEWSTYLE | NBD_FLAG_NO_ZEROES);
    uint8_t client_flags[4];
    if (!nbd_conn_write(s->conn, greeting, sizeof(greeting), false) ||
        !nbd_conn_read(s->conn, client_flags, sizeof(client_flags), false)) {
        return false;
    }
    uint32_t flags = nbd_get32(client_flags);
    if ((flags & ~(NBD_FLAG_C_FIXED_NEWSTYLE | NBD_FLAG_C_NO_ZEROES)) != 0) {
        nbd_logf(s->config, "nbd: client sent unknown handshake flags 0x%x", (unsigned)flags);
        return false;
    }
    s->fixed_newstyle = (flags & NBD_FLAG_C_FIXED_NEWSTYLE) != 0;
    s->no_zeroes = (flags & NBD_FLAG_C_NO_ZEROES) != 0;

    uint8_t data[OPTION_DATA_MAX];
    for (;;) {
        uint8_t head[16];
        if (!nbd_conn_read(s->conn, head, sizeof(head), false)) {
            return false;
        }
        if (nbd_get64(head) != NBD_MAGIC_OPTION) {
            nbd_logf(s->config, "nbd: bad option magic");
            return false;
        }
        uint32_t option = nbd_get32(head + 8);
        uint32_t len = nbd_get32(head + 12);
        if (len > OPTION_DATA_MAX) {
            if (option == NBD_OPT_EXPORT_NAME || !s->fixed_newstyle || len > OPTION_SKIP_MAX) {
                nbd_logf(s->config, "nbd: option %u with %u bytes of data refused", (unsigned)option, (unsigned)len);
                return false;
            }
            if (!nbd_conn_skip(s->conn, len) ||
                !send_option_error(s, option, NBD_REP_ERR_INVALID, "option data too long")) {
                return false;
            }
            continue;
        }
        if (!nbd_conn_read(s->conn, data, len, false)) {
            return false;
        }
        bool go = false;
        bool ok;
        switch (option) {
            case NBD_OPT_EXPORT_NAME:
                return handle_export_name(s, data, len);
            case NBD_OPT_ABORT:
                send_option_reply(s, option, NBD_REP_ACK, nullptr, 0);  // the client may be gone
                return false;
            case NBD_OPT_LIST:
                ok = handle_list(s, len);
                break;
            case NBD_OPT_INFO:
            case NBD_OPT_GO:
                ok = handle_info_or_go(s, option, data, len, &go);
                break;
            default:
                // Without the fixed newstyle handshake a client cannot be told "unsupported".
                if (!s->fixed_newstyle) {
                    return false;
                }
                ok = send_option_error(s, option, NBD_REP_ERR_UNSUP, "option not supported");
                break;
        }
        if (!ok) {
            return false;
        }
        if (go) {
            return true;
        }
    }
}

// ---------------------------------------------------------------------------
// Transmission

static bool send_reply(session_t *s, const uint8_t *handle, uint32_t error, bool more) {
    uint8_t reply[NBD_SIMPLE_REPLY_SIZE];
    nbd_put32(reply, NBD_MAGIC_SIMPLE_REPLY);
    nbd_put32(reply + 4, error);
    memcpy(reply + 8, handle, 8);
    return nbd_conn_write(s->conn, reply, sizeof(reply), more);
}

static bool in_export(const session_t *s, uint64_t offset, uint32_t length) {
    return offset <= s->view.size && length <= s->view.size - offset;
}

// The sectors a byte range touches.
struct span_t {
    uint64_t first;   // first sector
    uint64_t count;   // number of sectors
    uint32_t head;    // bytes of the first sector before the range
};

static span_t span_of(const session_t *s, uint64_t offset, uint32_t length) {
    uint32_t ss = s->view.sector_size;
    span_t span;
    span.first = offset / ss;
    span.head = (uint32_t)(offset % ss);
    span.count = ((uint64_t)span.head + length + ss - 1) / ss;
    return span;
}

static bool do_read(session_t *s, const uint8_t *handle, uint16_t flags, uint64_t offset, uint32_t length) {
    if ((flags & ~NBD_CMD_FLAG_FUA) != 0 || length > NBD_SERVER_MAX_REQUEST || !in_export(s, offset, length)) {
        return send_reply(s, handle, NBD_EINVAL, false);
    }
    if (length == 0) {
        return send_reply(s, handle, 0, false);
    }
    span_t span = span_of(s, offset, length);
    uint8_t *buf = (uint8_t *)malloc((size_t)span.count * s->view.sector_size);
    if (buf == nullptr) {
        return send_reply(s, handle, NBD_ENOMEM, false);
    }
    int rc = transfer_sectors(s, buf, span.first, span.count, false);
    bool ok;
    if (rc != 0) {
        ok = send_reply(s, handle, reply_error_for(rc), false);
    } else {
        ok = send_reply(s, handle, 0, true) && nbd_conn_write(s->conn, buf + span.head, length, false);
    }
    free(buf);
    return ok;
}

// Reads the payload into a sector-aligned buffer and fills the partial sectors at either end
// from the export. Returns 0 with *out set, a negative errno for the reply, or 1 when the
// payload could not be read (the connection is finished).
static int gather_write(session_t *s, span_t span, uint32_t length, uint8_t **out) {
    uint32_t ss = s->view.sector_size;
    uint8_t *buf = (uint8_t *)malloc((size_t)span.count * ss);
    if (buf == nullptr) {
        return nbd_conn_skip(s->conn, length) ? -ENOMEM : 1;
    }
    if (!nbd_conn_read(s->conn, buf + span.head, length, false)) {
        free(buf);
        return 1;
    }
    uint32_t end = (uint32_t)(((uint64_t)span.head + length) % ss);  // bytes used of the last sector
    int rc = 0;
    if (span.head != 0) {
        rc = transfer_sectors(s, s->scratch, span.first, 1, false);
        if (rc == 0) {
            memcpy(buf, s->scratch, span.head);
            if (span.count == 1 && end != 0) {
                memcpy(buf + end, s->scratch + end, ss - end);
            }
        }
    }
    if (rc == 0 && end != 0 && (span.count > 1 || span.head == 0)) {
        uint8_t *last = buf + (size_t)(span.count - 1) * ss;
        rc = transfer_sectors(s, s->scratch, span.first + span.count - 1, 1, false);
        if (rc == 0) {
            memcpy(last + end, s->scratch + end, ss - end);
        }
    }
    if (rc != 0) {
        free(buf);
        return rc;
    }
    *out = buf;
    return 0;
}

static bool do_write(session_t *s, const uint8_t *handle, uint16_t flags, uint64_t offset, uint32_t length) {
    if (length > NBD_SERVER_MAX_REQUEST || !in_export(s, offset, length)) {
        // The payload that follows cannot be trusted, nor read without buffering it.
        nbd_logf(s->config, "nbd: write of %u bytes at %llu refused", (unsigned)length, (unsigned long long)offset);
        send_reply(s, handle, length > NBD_SERVER_MAX_REQUEST ? NBD_EINVAL : NBD_ENOSPC, false);
        return false;
    }
    uint32_t error = 0;
    int status = s->ops->status(s->ctx);
    if ((flags & ~NBD_CMD_FLAG_FUA) != 0) {
        error = NBD_EINVAL;
    } else if (status == NBD_MEDIUM_WRITE_PROTECTED) {
        error = NBD_EPERM;
    } else if (status != NBD_MEDIUM_READY || s->view.absent) {
        error = NBD_EIO;
    }
    if (error != 0) {
        return nbd_conn_skip(s->conn, length) && send_reply(s, handle, error, false);
    }
    if (length == 0) {
        return send_reply(s, handle, 0, false);
    }
    span_t span = span_of(s, offset, length);
    uint8_t *buf = nullptr;
    int rc = gather_write(s, span, length, &buf);
    if (rc == 1) {
        return false;
    }
    if (rc == 0) {
        rc = transfer_sectors(s, buf, span.first, span.count, true);
        free(buf);
        s->unsynced = true;  // even a failed write may have changed some sectors
        if (rc == 0 && (flags & NBD_CMD_FLAG_FUA) != 0) {
            rc = sync_export(s);
        }
    }
    return send_reply(s, handle, rc == 0 ? 0 : reply_error_for(rc), false);
}

static bool do_trim(session_t *s, const uint8_t *handle, uint16_t flags, uint64_t offset, uint32_t length) {
    uint32_t error = 0;
    if ((flags & ~NBD_CMD_FLAG_FUA) != 0 || !in_export(s, offset, length)) {
        error = NBD_EINVAL;
    } else {
        int status = s->ops->status(s->ctx);
        if (status == NBD_MEDIUM_WRITE_PROTECTED) {
            error = NBD_EPERM;
        } else if (status != NBD_MEDIUM_READY || s->view.absent) {
            error = NBD_EIO;
        }
    }
    // A trimmed range may keep its data (the flash does not discard), so a valid TRIM
    // succeeds without touching the export.
    return send_reply(s, handle, error, false);
}

static bool do_flush(session_t *s, const uint8_t *handle) {
    int rc = sync_export(s);
    return send_reply(s, handle, rc == 0 ? 0 : reply_error_for(rc), false);
}

static void transmission(session_t *s) {
    s->scratch = (uint8_t *)malloc(s->view.sector_size);
    if (s->scratch == nullptr) {
        nbd_logf(s->config, "nbd: no memory for a connection");
        return;
    }
    for (;;) {
        uint8_t req[NBD_REQUEST_HEADER_SIZE];
        if (!nbd_conn_read(s->conn, req, sizeof(req), true)) {
            break;
        }
        if (nbd_get32(req) != NBD_MAGIC_REQUEST) {
            nbd_logf(s->config, "nbd: bad request magic");
            break;
        }
        uint16_t flags = nbd_get16(req + 4);
        uint16_t type = nbd_get16(req + 6);
        const uint8_t *handle = req + 8;
        uint64_t offset = nbd_get64(req + 16);
        uint32_t length = nbd_get32(req + 24);
        bool ok;
        switch (type) {
            case NBD_CMD_READ:
                ok = do_read(s, handle, flags, offset, length);
                break;
            case NBD_CMD_WRITE:
                ok = do_write(s, handle, flags, offset, length);
                break;
            case NBD_CMD_DISC:
                s->conn->failure = "client disconnected";
                ok = false;
                break;
            case NBD_CMD_FLUSH:
                ok = do_flush(s, handle);
                break;
            case NBD_CMD_TRIM:
                ok = do_trim(s, handle, flags, offset, length);
                break;
            default:
                // Nothing else is offered, and only WRITE carries a payload, so the stream
                // stays in step.
                ok = send_reply(s, handle, NBD_EINVAL, false);
                break;
        }
        if (!ok) {
            break;
        }
    }
    if (s->unsynced) {
        sync_export(s);  // the host went away without synchronising: do it for it
    }
    free(s->scratch);
    s->scratch = nullptr;
}

void nbd_session_serve(nbd_connection_t *conn, const nbd_server_config_t *config) {
    session_t s = {};
    s.conn = conn;
    s.config = config;
    s.ops = config->ops;
    s.ctx = config->ctx;
    if (handshake(&s)) {
        nbd_logf(config, "nbd: client connected (%llu bytes%s)", (unsigned long long)s.view.size,
                 s.view.absent ? ", no medium" : (s.view.flags & NBD_FLAG_READ_ONLY) ? ", read-only" : "");
        transmission(&s);
    }
    nbd_logf(config, "nbd: connection ended: %s", conn->failure ? conn->failure : "handshake ended");
}
