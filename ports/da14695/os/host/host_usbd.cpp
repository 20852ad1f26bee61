// The USB device stack of the simulation. The serial functions are PTYs (host_uart.cpp);
// enabling the device "enumerates" them: their endpoint links appear and output flows. The
// mass-storage function serves its logical unit's disk as an NBD export (host_msc.cpp) while
// the device is enabled. There is no VBUS detection: the device is attached as soon as it is
// enabled. At init the device's identity and functions are written to the platform log and
// kept as the export's description, which is what a host's device listing would show.
#include <pthread.h>

#include <cstdio>
#include <cstring>

#include "ports/da14695/os/disk_access.h"
#include "ports/da14695/os/host/host_msc.h"
#include "ports/da14695/os/host/host_uart.h"
#include "ports/da14695/os/system.h"
#include "ports/da14695/os/usbd.h"

// The class instances the board's device tree declares, with their interface strings.
struct known_class_t {
    const char *name;
    const char *interface;  // NULL for none
};
// Only these names can be registered. An entry's name goes into the context's class list, so later
// lookups of a registered class succeed.
static const known_class_t known_classes[] = {
    {"cdc_acm_0", "Fernwick Console"},
    {"cdc_acm_1", "Fernwick Data"},
    {"msc_0", nullptr},
};
// Points at the caller's structure, which must outlive the device. There is one for the whole
// stack, not one per context.
static const struct usbd_msc_lun *msc_lun;
static char identity[512];  // built by usbd_init

static const known_class_t *known_class(const char *name) {
    for (const known_class_t &k : known_classes) {
        if (strcmp(k.name, name) == 0) {
            return &k;
        }
    }
    return nullptr;
}

static bool has_class(const struct usbd_context *ctx, const char *name) {
    for (uint8_t i = 0; i < ctx->n_classes; ++i) {
        if (strcmp(ctx->classes[i], name) == 0) {
            return true;
        }
    }
    return false;
}

// At most one node of a kind can be in the list, since usbd_add_descriptor refuses a second, so
// the first match is the answer. Null means the kind was never added.
static const char *descriptor_text(const struct usbd_context *ctx, usbd_desc_kind kind) {
    for (const struct usbd_desc_node *n = ctx->descriptors; n != nullptr; n = n->next) {
        if (n->kind == kind) {
            return n->text;
        }
    }
    return nullptr;
}

// "MANUFACTURER PRODUCT (USB VID:PID, release, class triple): FUNCTION, ..." into identity.
static void build_identity(const struct usbd_context *ctx) {
    const char *mfr = descriptor_text(ctx, USBD_DESC_MANUFACTURER);
    const char *product = descriptor_text(ctx, USBD_DESC_PRODUCT);
    const char *serial = descriptor_text(ctx, USBD_DESC_SERIAL_NUMBER);
    size_t len = 0;
    // Appends at len, which grows by the untruncated length. If 500 bytes are used and a
    // 30-character piece follows, 11 characters fit, len becomes 530 and further pieces are
    // skipped. The text is then cut short but still terminated.
    auto add = [&len](const char *fmt, auto... args) {
        if (len < sizeof(identity)) {
            int n = snprintf(identity + len, sizeof(identity) - len, fmt, args...);
            len += n > 0 ? (size_t)n : 0;
        }
    };
    // The release is binary-coded decimal, so it prints in hex: 0x0213 gives "2.13".
    add("%s %s (USB %04x:%04x, release %x.%02x, class %02x/%02x/%02x, serial number %s): ",
        mfr != nullptr ? mfr : "?", product != nullptr ? product : "?", ctx->vid, ctx->pid,
        ctx->bcd_device >> 8, ctx->bcd_device & 0xFF, ctx->code_triple[0], ctx->code_triple[1],
        ctx->code_triple[2], serial != nullptr ? serial : "none");
    for (uint8_t i = 0; i < ctx->n_classes; ++i) {
        const known_class_t *k = known_class(ctx->classes[i]);
        // k needs no null check: usbd_register_class stores only names that come from the table.
        add("%s%s", i > 0 ? ", " : "", k->name);
        if (k->interface != nullptr) {
            add(" \"%s\"", k->interface);
        }
        if (strcmp(k->name, "msc_0") == 0 && msc_lun != nullptr) {
            add(" (disk %s, %s %s %s)", msc_lun->disk, msc_lun->vendor, msc_lun->product, msc_lun->revision);
        }
    }
}

// Links the caller's node into the context without copying, so the node must stay alive and belong
// to one context only. A second node of the same kind is refused even if its text differs.
int usbd_add_descriptor(struct usbd_context *ctx, struct usbd_desc_node *node) {
    if (ctx->initialized) {
        return -OS_EBUSY;
    }
    for (struct usbd_desc_node *n = ctx->descriptors; n != nullptr; n = n->next) {
        if (n == node || n->kind == node->kind) {
            return -OS_EALREADY;
        }
    }
    // Pushing at the head reverses the order of adding, which is harmless because lookup goes by
    // kind.
    node->next = ctx->descriptors;
    ctx->descriptors = node;
    return 0;
}

// Accepts a single full-speed configuration. It has to be added before any class, as
// usbd_register_class checks against it.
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
    // The number is assigned here, so classes must be registered with cfg 1.
    cfg->value = 1;
    ctx->fs_config = cfg;
    return 0;
}

// Every check that can refuse the class runs before host_cdc_register, which may create a PTY, so
// a refused class leaves none behind.
int usbd_register_class(struct usbd_context *ctx, const char *name, usbd_speed speed, uint8_t cfg) {
    if (ctx->initialized) {
        return -OS_EBUSY;
    }
    if (speed != USBD_SPEED_FS || ctx->fs_config == nullptr || cfg != ctx->fs_config->value) {
        return -OS_EINVAL;
    }
    const known_class_t *known = known_class(name);
    if (known == nullptr) {
        return -OS_ENOENT;
    }
    if (has_class(ctx, name)) {
        return -OS_EALREADY;
    }
    if (ctx->n_classes >= USBD_MAX_CLASSES) {
        return -OS_ENOSPC;
    }
    // The digit after the prefix is the instance: "cdc_acm_1" gives '1' - '0' = 1. The table
    // lookup above has already limited it to 0 or 1.
    if (strncmp(name, "cdc_acm_", 8) == 0 && !host_cdc_register(name[8] - '0')) {
        return -OS_EIO;
    }
    // Keeps the table's string rather than the caller's, whose buffer may be reused after the
    // call.
    ctx->classes[ctx->n_classes++] = known->name;
    return 0;
}

int usbd_device_set_code_triple(struct usbd_context *ctx, usbd_speed speed, uint8_t base_class, uint8_t subclass,
                                uint8_t protocol) {
    if (speed != USBD_SPEED_FS) {
        return -OS_ENOTSUP;
    }
    // These three bytes are only reported in the identity text, so they must be set before
    // usbd_init to show up there.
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

// Closes the set-up phase. Descriptors, configuration, classes and the storage unit must all be in
// place, since their setters return -OS_EBUSY from here on.
int usbd_init(struct usbd_context *ctx) {
    if (ctx->initialized) {
        return -OS_EALREADY;
    }
    if (ctx->fs_config == nullptr) {
        return -OS_EINVAL;
    }
    ctx->initialized = true;
    // Built once here, then reused by each usbd_enable as the export's description.
    build_identity(ctx);
    printk("usb: device %s\n", identity);
    // The mass-storage class prepares its unit's disk when the stack starts.
    struct disk_info *disk = msc_lun != nullptr && has_class(ctx, "msc_0") ? disk_access_find(msc_lun->disk) : nullptr;
    // The disk is looked up by name, so it must be registered before this call to be prepared. A
    // missing disk, or one without an init operation, does not make usbd_init fail.
    if (disk != nullptr && disk->ops->init != nullptr) {
        disk->ops->init(disk);
    }
    return 0;
}

// Needs usbd_init first, and can be called again after usbd_disable without another init.
int usbd_enable(struct usbd_context *ctx) {
    if (!ctx->initialized) {
        return -OS_EPERM;
    }
    if (ctx->enabled) {
        return -OS_EALREADY;
    }
    ctx->enabled = true;
    // -1 selects both serial functions; host_cdc_set_exported still exports only those that were
    // registered.
    host_cdc_set_exported(-1, true);
    if (msc_lun != nullptr && has_class(ctx, "msc_0")) {
        host_msc_attach(msc_lun, identity);
    }
    return 0;
}

int usbd_disable(struct usbd_context *ctx) {
    if (!ctx->enabled) {
        return -OS_EALREADY;
    }
    // Only enabled is cleared; initialized stays set, so the set-up remains frozen while the
    // device is detached.
    ctx->enabled = false;
    host_cdc_set_exported(-1, false);
    host_msc_detach();
    return 0;
}

bool usbd_can_detect_vbus(struct usbd_context *ctx) {
    (void)ctx;
    return false;
}

// ---------------------------------------------------------------------------
// Disk registry

static pthread_mutex_t disks_lock = PTHREAD_MUTEX_INITIALIZER;
// Head of a list threaded through the disks' own next fields; disks_lock guards the head and those
// links.
static struct disk_info *disks;

// Links the caller's structure itself, so it and its name must stay valid until unregistered.
// Names are unique, which makes disk_access_find unambiguous.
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
    // p points at the link leading to the current entry, so removing the first disk needs no
    // special case: the same assignment updates either the head or the previous entry's next.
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

// The lock covers only the search. The result points at the registered structure, so its owner
// must keep it alive while a caller uses it. Null if no disk has that name.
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
