// The USB serial functions' objects (see ports/da14695/common-hal/usb_cdc/Serial.h).
#include "ports/da14695/common-hal/usb_cdc/Serial.h"

#include "shared-bindings/usb_cdc/Serial.h"

// Reuses the UART setup on the caller's object unchanged, since usb_cdc_serial_obj_t is a typedef
// of busio_uart_obj_t.
void common_hal_usb_cdc_serial_construct_from_device(usb_cdc_serial_obj_t *self, const struct device *device,
                                                     uint16_t buffer_size, uint8_t *buffer) {
    common_hal_busio_uart_construct_from_device(self, device, buffer_size, buffer);
    // Set last, so this type stands whatever the UART setup stored there.
    self->base.type = &usb_cdc_serial_type;
}
