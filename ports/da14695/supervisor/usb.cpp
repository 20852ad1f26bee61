// Starting the USB device and the serial functions' switches (see supervisor/usb.h).
#include "supervisor/usb.h"

#include "ports/da14695/common-hal/usb_cdc/Serial.h"
#include "ports/da14695/os/device.h"
#include "ports/da14695/os/system.h"
#include "ports/da14695/os/usbd.h"
#include "ports/da14695/supervisor/usb_msc.h"
#include "py/port_heap.h"
#include "shared-bindings/usb_cdc/__init__.h"

#define USB_VID 0x1209
#define USB_PID 0x000C
#define USB_BCD_DEVICE 0x0404
#define SERIAL_RX_BUFFER_SIZE 128

// The switches say which serial functions are wanted; usb_init reads them while it builds the
// device, so a later change neither adds nor removes a class. The made flags below record which
// serial objects really came up, which needs the switch on and both the device and the buffer
// obtained.
static bool usb_cdc_console_is_enabled = true;
static bool usb_cdc_data_is_enabled = false;
static bool console_made;
static bool data_made;

static usb_cdc_serial_obj_t usb_cdc_console_obj;
static usb_cdc_serial_obj_t usb_cdc_data_obj;

// Static definitions only: usb_init joins them to the context one by one, and until then they have
// no effect on the bus.
USBD_DEVICE_DEFINE(fernwick_usbd, USB_VID, USB_PID);
USBD_DESC_LANG_DEFINE(fernwick_lang);
USBD_DESC_MANUFACTURER_DEFINE(fernwick_mfr, "Renesas Electronics Corporation");
USBD_DESC_PRODUCT_DEFINE(fernwick_product, "DA14695 Development Kit USB");
USBD_CONFIGURATION_DEFINE(fernwick_fs_config, 0, 100);
static const struct usbd_msc_lun fernwick_lun = {"FERNWICK", "Zephyr", "FlashDisk", "0.00"};

void usb_cdc_set_defaults(void) {
    usb_cdc_console_is_enabled = true;
    usb_cdc_data_is_enabled = false;
}

void usb_set_defaults(void) {
    usb_cdc_set_defaults();
}

bool usb_cdc_console_enabled(void) {
    return usb_cdc_console_is_enabled;
}

bool usb_cdc_data_enabled(void) {
    return usb_cdc_data_is_enabled;
}

// Only stores the two choices, so it cannot fail and the result is true whatever the arguments. To
// shape the device it has to run before usb_init.
bool common_hal_usb_cdc_enable(bool console, bool data) {
    usb_cdc_console_is_enabled = console;
    usb_cdc_data_is_enabled = data;
    return true;
}

bool common_hal_usb_cdc_disable(void) {
    return common_hal_usb_cdc_enable(false, false);
}

// Null unless the switch is on and usb_init made the object, so turning the console off afterwards
// hides it from the next caller at once, although the object still exists.
busio_uart_obj_t *usb_cdc_serial_get_console(void) {
    return usb_cdc_console_is_enabled && console_made ? &usb_cdc_console_obj : nullptr;
}

busio_uart_obj_t *usb_cdc_serial_get_data(void) {
    return data_made ? &usb_cdc_data_obj : nullptr;
}

bool usb_connected(void) {
    return false;
}

void usb_disconnect(void) {}

void usb_setup_with_vm(void) {}

// A serial object on a function's UART with a receive buffer from the outer heap (never
// freed: the functions live until power-off). False when there is no memory or device.
static bool make_serial(usb_cdc_serial_obj_t *self, const char *device_name) {
    const struct device *dev = device_get_binding(device_name);
    uint8_t *buffer = (uint8_t *)port_malloc(SERIAL_RX_BUFFER_SIZE, true);
    // The two lookups fail independently: with the device missing, the buffer may already be
    // allocated and has to be given back here.
    if (dev == nullptr || buffer == nullptr) {
        port_free(buffer);
        return false;
    }
    common_hal_usb_cdc_serial_construct_from_device(self, dev, SERIAL_RX_BUFFER_SIZE, buffer);
    return true;
}

// Follows the cable on controllers that can sense VBUS: power arriving enables the device, power
// going away disables it. Without sensing it does nothing, because usb_init has then enabled the
// device itself. The type is tested first in each condition, so other messages call neither
// function; a failure is only logged.
static void usb_msg_cb(struct usbd_context *ctx, const struct usbd_msg *msg) {
    if (!usbd_can_detect_vbus(ctx)) {
        return;
    }
    if (msg->type == USBD_MSG_VBUS_READY && usbd_enable(ctx) != 0) {
        LOG_ERR("Failed to enable device support");
    } else if (msg->type == USBD_MSG_VBUS_REMOVED && usbd_disable(ctx) != 0) {
        LOG_ERR("Failed to disable device support");
    }
}

// Builds the device in dependency order: descriptors, serial objects, disk, configuration,
// classes, callback, then usbd_init, and enabling last. The stack takes its descriptors and
// classes before initialisation, so new ones belong above usbd_init. A failing step logs and
// returns without undoing the earlier ones; serial objects already made stay published, but the
// device is not enabled.
void usb_init(void) {
    struct usbd_context *ctx = &fernwick_usbd;
    int err;
    printk("Initializing USB\n");
    printk("Adding language descriptor\n");
    // Languages go in ahead of the strings, as USB reserves string index 0 for the language table.
    if ((err = usbd_add_descriptor(ctx, &fernwick_lang)) != 0) {
        LOG_ERR("Failed to initialize language descriptor (%d)", err);
        return;
    }
    if ((err = usbd_add_descriptor(ctx, &fernwick_mfr)) != 0) {
        LOG_ERR("Failed to initialize manufacturer descriptor (%d)", err);
        return;
    }
    if ((err = usbd_add_descriptor(ctx, &fernwick_product)) != 0) {
        LOG_ERR("Failed to initialize product descriptor (%d)", err);
        return;
    }
    usbd_device_set_bcd_device(ctx, USB_BCD_DEVICE);
    // The switch is tested first, so a disabled function costs no buffer. Python code sees None
    // for a function that is disabled or could not be made.
    console_made = usb_cdc_console_is_enabled && make_serial(&usb_cdc_console_obj, "cdc_acm_uart0");
    usb_cdc_set_console(console_made ? KO_OBJ_FROM_PTR(&usb_cdc_console_obj) : ko_const_none);
    data_made = usb_cdc_data_is_enabled && make_serial(&usb_cdc_data_obj, "cdc_acm_uart1");
    usb_cdc_set_data(data_made ? KO_OBJ_FROM_PTR(&usb_cdc_data_obj) : ko_const_none);
    if ((err = usb_msc_register_disk()) != 0) {
        printk("Failed to register disk access %d\n", err);
        return;
    }
    usbd_msc_set_lun(ctx, &fernwick_lun);
    printk("Adding Full-Speed configuration\n");
    if ((err = usbd_add_configuration(ctx, USBD_SPEED_FS, &fernwick_fs_config)) != 0) {
        LOG_ERR("Failed to add Full-Speed configuration");
        return;
    }
    if (usb_cdc_console_is_enabled) {
        printk("Registering Full-Speed cdc_acm class\n");
        // The last argument is the number of the configuration added above, which must exist
        // before a class can join it.
        if (usbd_register_class(ctx, "cdc_acm_0", USBD_SPEED_FS, 1) != 0) {
            printk("Failed to add register classes\n");
            return;
        }
    }
    if (usb_cdc_data_is_enabled) {
        printk("Registering Full-Speed cdc_acm class\n");
        if (usbd_register_class(ctx, "cdc_acm_1", USBD_SPEED_FS, 1) != 0) {
            printk("Failed to add register classes\n");
            return;
        }
    }
    if ((err = usbd_register_class(ctx, "msc_0", USBD_SPEED_FS, 1)) != 0) {
        printk("Failed to add register MSC class %d\n", err);
        return;
    }
    usbd_device_set_code_triple(ctx, USBD_SPEED_FS, 0xEF, 0x02, 0x01);
    printk("Setting self powered\n");
    usbd_self_powered(ctx, false);
    printk("Registering callback\n");
    // Registered before usbd_init so that a VBUS message arriving as soon as the stack runs
    // already finds its handler.
    if (usbd_msg_register_cb(ctx, usb_msg_cb) != 0) {
        LOG_ERR("Failed to register message callback");
        return;
    }
    printk("usbd_init\n");
    if (usbd_init(ctx) != 0) {
        LOG_ERR("Failed to initialize device support");
        return;
    }
    printk("USB initialized\n");
    // With VBUS sensing, enabling is left to usb_msg_cb when power is reported. Otherwise no such
    // message will start the device, so it is enabled right here.
    if (usbd_can_detect_vbus(ctx)) {
        return;
    }
    if (usbd_enable(ctx) != 0) {
        LOG_ERR("Failed to enable device support");
        return;
    }
    printk("usbd enabled\n");
}
