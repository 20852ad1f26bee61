// The USB device stack: one device context with its identity and string descriptors, one
// full-speed configuration, and class instances registered by name:
//   "cdc_acm_0", "cdc_acm_1"  serial functions; each is also a UART device
//                             ("cdc_acm_uart0", "cdc_acm_uart1", see uart.h)
//   "msc_0"                   the mass-storage function, serving the disk registered under
//                             the name of its logical unit (disk_access.h)
// The stack runs on a thread of its own; the message callback and the disk operations are
// called there. Functions return 0 or a negative OS_E* number.
#pragma once

#include <cstdint>

#include "ports/da14695/os/device.h"
#include "ports/da14695/os/os_errno.h"

enum usbd_speed : uint8_t {
    USBD_SPEED_FS,
    USBD_SPEED_HS,
};

enum usbd_desc_kind : uint8_t {
    USBD_DESC_LANG,
    USBD_DESC_MANUFACTURER,
    USBD_DESC_PRODUCT,
    USBD_DESC_SERIAL_NUMBER,
};

struct usbd_desc_node {
    usbd_desc_kind kind;
    uint16_t lang_id;  // USBD_DESC_LANG only
    const char *text;  // string descriptors
    struct usbd_desc_node *next;  // the context's list
};

#define USBD_DESC_LANG_DEFINE(name) static struct usbd_desc_node name = {USBD_DESC_LANG, 0x0409, nullptr, nullptr}
#define USBD_DESC_MANUFACTURER_DEFINE(name, str) \
    static struct usbd_desc_node name = {USBD_DESC_MANUFACTURER, 0, str, nullptr}
#define USBD_DESC_PRODUCT_DEFINE(name, str) static struct usbd_desc_node name = {USBD_DESC_PRODUCT, 0, str, nullptr}
#define USBD_DESC_SERIAL_NUMBER_DEFINE(name, str) \
    static struct usbd_desc_node name = {USBD_DESC_SERIAL_NUMBER, 0, str, nullptr}

// Configuration attributes.
#define USB_SCD_SELF_POWERED (1u << 6)
#define USB_SCD_REMOTE_WAKEUP (1u << 5)
#define USB_SCD_RESERVED (1u << 7)  // always set

struct usbd_config_node {
    uint8_t value;       // bConfigurationValue, given when added
    uint8_t attributes;  // USB_SCD_*
    uint8_t max_power;   // units of 2 mA
};

#define USBD_CONFIGURATION_DEFINE(name, attrib, power) \
    static struct usbd_config_node name = {0, (uint8_t)(USB_SCD_RESERVED | (attrib)), (power)}

enum usbd_msg_type : uint8_t {
    USBD_MSG_VBUS_READY,
    USBD_MSG_VBUS_REMOVED,
    USBD_MSG_RESUME,
    USBD_MSG_SUSPEND,
    USBD_MSG_RESET,
    USBD_MSG_CONFIGURATION,
    USBD_MSG_CDC_ACM_CONTROL_LINE_STATE,
    USBD_MSG_UDC_ERROR,
    USBD_MSG_STACK_ERROR,
};

struct usbd_context;

struct usbd_msg {
    usbd_msg_type type;
    int status;
    const struct device *dev;
};

typedef void (*usbd_msg_cb_t)(struct usbd_context *ctx, const struct usbd_msg *msg);

#define USBD_MAX_CLASSES 4

struct usbd_context {
    uint16_t vid;
    uint16_t pid;
    uint16_t bcd_device;
    uint8_t code_triple[3];  // class, subclass, protocol
    bool self_powered;
    bool initialized;
    bool enabled;
    usbd_msg_cb_t msg_cb;
    struct usbd_desc_node *descriptors;
    struct usbd_config_node *fs_config;
    const char *classes[USBD_MAX_CLASSES];  // registered instances, in order
    uint8_t n_classes;
};

// The device context; identity fixed at build time (release number 0x0100 until set).
#define USBD_DEVICE_DEFINE(name, vid, pid) \
    static struct usbd_context name = {(vid), (pid), 0x0100, {0, 0, 0}, false, false, false, nullptr, nullptr, nullptr, {}, 0}

// Adds a string descriptor (-OS_EALREADY if one of its kind is there; -OS_EBUSY after init).
int usbd_add_descriptor(struct usbd_context *ctx, struct usbd_desc_node *node);
// Adds the configuration for a speed (only full speed is supported: -OS_ENOTSUP otherwise).
int usbd_add_configuration(struct usbd_context *ctx, usbd_speed speed, struct usbd_config_node *cfg);
// Registers a class instance in configuration `cfg` (the value given, 1): -OS_ENOENT for a
// name the board lacks, -OS_EALREADY if registered, -OS_EBUSY after init.
int usbd_register_class(struct usbd_context *ctx, const char *name, usbd_speed speed, uint8_t cfg);
int usbd_device_set_code_triple(struct usbd_context *ctx, usbd_speed speed, uint8_t base_class, uint8_t subclass,
                                uint8_t protocol);
int usbd_device_set_bcd_device(struct usbd_context *ctx, uint16_t bcd);
int usbd_self_powered(struct usbd_context *ctx, bool self_powered);
int usbd_msg_register_cb(struct usbd_context *ctx, usbd_msg_cb_t cb);
// Builds the descriptors and prepares the controller; the class instances are fixed from now.
int usbd_init(struct usbd_context *ctx);
// Connects the device to the bus (the host enumerates it) / disconnects it.
int usbd_enable(struct usbd_context *ctx);
int usbd_disable(struct usbd_context *ctx);
// True if the controller reports VBUS (then VBUS messages arrive and the device is enabled
// when VBUS is present).
bool usbd_can_detect_vbus(struct usbd_context *ctx);

// The mass-storage function's logical unit: the disk it serves and its SCSI identity.
struct usbd_msc_lun {
    const char *disk;
    const char *vendor;
    const char *product;
    const char *revision;
};

// Declares the logical unit of "msc_0" (before usbd_init): 0 or -OS_EBUSY.
int usbd_msc_set_lun(struct usbd_context *ctx, const struct usbd_msc_lun *lun);
