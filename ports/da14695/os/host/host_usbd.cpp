// The USB device stack of the simulation. The serial functions are PTYs (host_uart.cpp);
// enabling the device "enumerates" them: their endpoint links appear and output flows.
// The mass-storage function keeps its logical unit and serves the registered disk; this
// host exports nothing for it yet. There is no VBUS detection: the device is attached as
// soon as it is enabled.
#include <pthread.h>

#include <cstring>

#include "ports/da14695/os/disk_access.h"
#include "ports/da14695/os/host/host_uart.h"
#include "ports/da14695/os/system.h"
#include "ports/da14695/os/usbd.h"

static const char *const known_classes[] = {"cdc_acm_0", "cdc_acm_1", "msc_0"};
static const struct usbd_msc_lun *msc_lun;

int usbd_add_descriptor(struct usbd_context *ctx, struct usbd_desc_node *node) {
    if (ctx->initialized) {
        return -OS_EBUSY;
    }
    for (struct usbd_desc_node *n = ctx->descriptors; n != nullptr; n = n->next) {
        if (n == node || n->kind == node->kind) {
            return -OS_EALREADY;
        }
    }
    node->next = ctx->descriptors;
    ctx->descriptors = node;
    return 0;
}

int usbd_add_configuration(struct usbd_context *ctx, usbd_speed speed, struct usbd_config_node *cfg) {
    if (ctx->initialized) {
        return -OS_EBUSY;
    }
    if (speed != USBD_SPEED_FS) {
        return -OS_ENOTSUP;
    }
    if (ctx->fs_config != nullptr) {
        return -OS_EALREADY;
    }
    cfg->value = 1;
    ctx->fs_config = cfg;
    return 0;
}

int usbd_register_class(struct usbd_context *ctx, const char *name, usbd_speed speed, uint8_t cfg) {
    if (ctx->initialized) {
        return -OS_EBUSY;
    }
    if (speed != USBD_SPEED_FS || ctx->fs_config == nullptr || cfg != ctx->fs_config->value) {
        return -OS_EINVAL;
    }
    const char *known = nullptr;
    for (const char *k : known_classes) {
        if (strcmp(k, name) == 0) {
            known = k;
        }
    }
    if (known == nullptr) {
        return -OS_ENOENT;
    }
    for (uint8_t i = 0; i < ctx->n_classes; ++i) {
        if (strcmp(ctx->classes[i], name) == 0) {
            return -OS_EALREADY;
        }
    }
    if (ctx->n_classes >= USBD_MAX_CLASSES) {
        return -OS_ENOSPC;
    }
    if (strncmp(name, "cdc_acm_", 8) == 0 && !host_cdc_register(name[8] - '0')) {
        return -OS_EIO;
    }
    ctx->classes[ctx->n_classes++] = known;
    return 0;
}

int usbd_device_set_code_triple(struct usbd_context *ctx, usbd_speed speed, uint8_t base_class, uint8_t subclass,
                                uint8_t protocol) {
    if (speed != USBD_SPEED_FS) {
        return -OS_ENOTSUP;
    }
    ctx->code_triple[0] = base_class;
    ctx->code_triple[1] = subclass;
    ctx->code_triple[2] = protocol;
    return 0;
}

int usbd_device_set_bcd_device(struct usbd_context *ctx, uint16_t bcd) {
    ctx->bcd_device = bcd;
    return 0;
}

int usbd_self_powered(struct usbd_context *ctx, bool self_powered) {
    ctx->self_powered = self_powered;
    return 0;
}

int usbd_msg_register_cb(struct usbd_context *ctx, usbd_msg_cb_t cb) {
    ctx->msg_cb = cb;
    return 0;
}

int usbd_msc_set_lun(struct usbd_context *ctx, const struct usbd_msc_lun *lun) {
    if (ctx->initialized) {
        return -OS_EBUSY;
    }
    msc_lun = lun;
    return 0;
}

int usbd_init(struct usbd_context *ctx) {
    if (ctx->initialized) {
        return -OS_EALREADY;
    }
    if (ctx->fs_config == nullptr) {
        return -OS_EINVAL;
    }
    ctx->initialized = true;
    return 0;
}

int usbd_enable(struct usbd_context *ctx) {
    if (!ctx->initialized) {
        return -OS_EPERM;
    }
    if (ctx->enabled) {
        return -OS_EALREADY;
    }
    ctx->enabled = true;
    host_cdc_set_exported(-1, true);
    return 0;
}

int usbd_disable(struct usbd_context *ctx) {
    if (!ctx->enabled) {
        return -OS_EALREADY;
    }
    ctx->enabled = false;
    host_cdc_set_exported(-1, false);
    return 0;
}

bool usbd_can_detect_vbus(struct usbd_context *ctx) {
    (void)ctx;
    return false;
}

// ---------------------------------------------------------------------------
// Disk registry

static pthread_mutex_t disks_lock = PTHREAD_MUTEX_INITIALIZER;
static struct disk_info *disks;

int disk_access_register(struct disk_info *disk) {
    if (disk == nullptr || disk->name == nullptr || disk->ops == nullptr) {
        return -OS_EINVAL;
    }
    pthread_mutex_lock(&disks_lock);
    int result = 0;
    for (struct disk_info *d = disks; d != nullptr; d = d->next) {
        if (d == disk || strcmp(d->name, disk->name) == 0) {
            result = -OS_EALREADY;
        }
    }
    if (result == 0) {
        disk->next = disks;
        disks = disk;
    }
    pthread_mutex_unlock(&disks_lock);
    return result;
}

int disk_access_unregister(struct disk_info *disk) {
    pthread_mutex_lock(&disks_lock);
    int result = -OS_EINVAL;
    for (struct disk_info **p = &disks; *p != nullptr; p = &(*p)->next) {
        if (*p == disk) {
            *p = disk->next;
            disk->next = nullptr;
            result = 0;
            break;
        }
    }
    pthread_mutex_unlock(&disks_lock);
    return result;
}

struct disk_info *disk_access_find(const char *name) {
    pthread_mutex_lock(&disks_lock);
    struct disk_info *found = nullptr;
    for (struct disk_info *d = disks; d != nullptr && found == nullptr; d = d->next) {
        if (strcmp(d->name, name) == 0) {
            found = d;
        }
    }
    pthread_mutex_unlock(&disks_lock);
    return found;
}
