// The usb_cdc module: which USB serial functions the host sees (chosen in boot.py, before USB
// starts) and the serial objects of the functions that exist.
#pragma once

#include "py/obj.h"

// Sets usb_cdc.console and usb_cdc.data: the serial objects built at USB start, or None.
// Both stay None until USB starts. The values must not live on the collected heap: the
// module's globals outlive every interpreter instance.
void usb_cdc_set_console(ko_obj_t serial);
void usb_cdc_set_data(ko_obj_t serial);
