// The mass-storage function as an NBD export (see host_msc.h).
//
// The export's operations translate the NBD server's sector requests into the disk-access
// operations of the logical unit's disk, as the USB mass-storage class does with SCSI
// commands. One difference is the host's own: a USB host's write command is always followed
// by the class's synchronise, whereas an NBD client may write for a long time before it
// flushes; so every export write is completed by a synchronise here, and a flush asks for one
// more. The disk is looked up by name on each call: it may be registered after the device is
// plugged in, and until it is the unit reports no medium.
#include "ports/da14695/os/host/host_msc.h"

#include <pthread.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "ports/da14695/os/disk_access.h"
#include "ports/da14695/os/host/host_board.h"
#include "ports/da14695/os/host/nbd_server.h"
#include "ports/da14695/os/system.h"

static pthread_mutex_t msc_lock = PTHREAD_MUTEX_INITIALIZER;  // the fields below
static nbd_server_t *server;
static const char *attached_description;
// Listening sockets kept from a stop with keep_listeners, for the next image (a reset).
static int kept_unix_fd = -1;
static int kept_tcp_fd = -1;

static struct disk_info *lun_disk(void *ctx) {
    const struct usbd_msc_lun *lun = (const struct usbd_msc_lun *)ctx;
    return disk_access_find(lun->disk);
}

// ---------------------------------------------------------------------------
// The export's operations (on the server thread, the simulation's USB thread)

static int export_status(void *ctx) {
    struct disk_info *disk = lun_disk(ctx);
    if (disk == nullptr || disk->ops->status == nullptr) {
        return NBD_MEDIUM_ABSENT;
    }
    return disk->ops->status(disk);
}

static uint32_t disk_query(void *ctx, uint8_t cmd, uint32_t fallback) {
    struct disk_info *disk = lun_disk(ctx);
    uint32_t value = 0;
    if (disk == nullptr || disk->ops->ioctl == nullptr || disk->ops->ioctl(disk, cmd, &value) != 0) {
        return fallback;
    }
    return value;
}

static uint32_t export_sector_count(void *ctx) {
    return disk_query(ctx, DISK_IOCTL_GET_SECTOR_COUNT, 0);
}

static uint32_t export_sector_size(void *ctx) {
    return disk_query(ctx, DISK_IOCTL_GET_SECTOR_SIZE, 512);
}

static int export_sync(void *ctx) {
    struct disk_info *disk = lun_disk(ctx);
    if (disk == nullptr || disk->ops->ioctl == nullptr) {
        return -EIO;
    }
    return disk->ops->ioctl(disk, DISK_IOCTL_CTRL_SYNC, nullptr) == 0 ? 0 : -EIO;
}

static int export_read(void *ctx, uint8_t *dest, uint32_t first_sector, uint32_t count) {
    struct disk_info *disk = lun_disk(ctx);
    if (disk == nullptr || disk->ops->read == nullptr) {
        return -EIO;
    }
    return disk->ops->read(disk, dest, first_sector, count) == 0 ? 0 : -EIO;
}

// One write command: the sectors, then the class's synchronise.
static int export_write(void *ctx, const uint8_t *src, uint32_t first_sector, uint32_t count) {
    struct disk_info *disk = lun_disk(ctx);
    if (disk == nullptr || disk->ops->write == nullptr) {
        return -EIO;
    }
    int rc = disk->ops->write(disk, src, first_sector, count);
    int sync_rc = export_sync(ctx);
    if (rc == -OS_EROFS || rc == -OS_EPERM) {
        return -EPERM;
    }
    return rc == 0 && sync_rc == 0 ? 0 : -EIO;
}

static const char *export_description(void *ctx) {
    (void)ctx;
    return attached_description;
}

static const nbd_export_ops_t msc_export_ops = {
    export_status, export_sector_count, export_sector_size, export_read, export_write, export_sync,
    export_description,
};

static void log_line(void *log_ctx, const char *line) {
    (void)log_ctx;
    printk("%s\n", line);
}

// ---------------------------------------------------------------------------
// Plugging in and out

static void handover_listeners(void) {
    if (kept_unix_fd >= 0) {
        host_handover_keep_fd("nbdunix", kept_unix_fd);
    }
    if (kept_tcp_fd >= 0) {
        host_handover_keep_fd("nbdtcp", kept_tcp_fd);
    }
}

// Takes the listening sockets the previous image handed over, once (msc_lock held).
static void adopt_handover(void) {
    static bool adopted;
    if (adopted) {
        return;
    }
    adopted = true;
    kept_unix_fd = host_handover_take_fd("nbdunix");
    kept_tcp_fd = host_handover_take_fd("nbdtcp");
    host_handover_add_hook(handover_listeners);
}

bool host_msc_attach(const struct usbd_msc_lun *lun, const char *description) {
    pthread_mutex_lock(&msc_lock);
    if (server != nullptr) {
        pthread_mutex_unlock(&msc_lock);
        return true;
    }
    adopt_handover();
    char sock[512];
    nbd_server_config_t config = {};
    config.socket_path = host_state_path("drive.sock", sock, sizeof(sock));
    config.tcp_port = host_board.nbd_port > 0 ? host_board.nbd_port : -1;
    config.unix_listen_fd = kept_unix_fd;
    config.tcp_listen_fd = kept_tcp_fd;
    kept_unix_fd = kept_tcp_fd = -1;  // the server's from now on, even if it fails
    config.ops = &msc_export_ops;
    config.ctx = (void *)lun;
    config.log = log_line;
    attached_description = description;
    int rc = nbd_server_start(&config, &server);
    int port = rc == 0 ? nbd_server_tcp_port(server) : -1;
    pthread_mutex_unlock(&msc_lock);
    if (rc != 0) {
        printk("usb: the drive cannot be served at %s: %s\n", sock, strerror(-rc));
        return false;
    }
    if (port >= 0) {
        printk("usb: drive served at %s and on 127.0.0.1:%d\n", sock, port);
    } else {
        printk("usb: drive served at %s\n", sock);
    }
    return true;
}

// Stops the server (msc_lock held); with keep_listeners its sockets stay open for later.
static void stop_locked(bool keep_listeners) {
    if (server == nullptr) {
        return;
    }
    if (keep_listeners) {
        kept_unix_fd = nbd_server_unix_listen_fd(server);
        kept_tcp_fd = nbd_server_tcp_listen_fd(server);
    }
    nbd_server_stop(server, keep_listeners);
    server = nullptr;
}

void host_msc_detach(void) {
    pthread_mutex_lock(&msc_lock);
    // The endpoint keeps its path while unplugged: a host's tool waits to be served again.
    stop_locked(true);
    pthread_mutex_unlock(&msc_lock);
}

void host_msc_quiesce(bool resetting) {
    pthread_mutex_lock(&msc_lock);
    adopt_handover();  // sockets this image never served are still passed on, or closed
    stop_locked(resetting);
    if (!resetting && (kept_unix_fd >= 0 || kept_tcp_fd >= 0)) {
        // Stopping for good while unplugged: the endpoint goes with the board.
        char sock[512];
        if (kept_unix_fd >= 0) {
            close(kept_unix_fd);
            unlink(host_state_path("drive.sock", sock, sizeof(sock)));
        }
        if (kept_tcp_fd >= 0) {
            close(kept_tcp_fd);
        }
        kept_unix_fd = kept_tcp_fd = -1;
    }
    pthread_mutex_unlock(&msc_lock);
}
