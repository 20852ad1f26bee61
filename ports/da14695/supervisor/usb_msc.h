// The internal drive as the disk of the USB mass-storage function: the disk-access operations
// registered under the name "FERNWICK", which the function calls on the USB thread.
//
// Status: no medium without the internal volume, write-protected while the write-protection
// rules keep the host from writing (the host then sees a read-only medium), else ready (the
// first ready answer claims the volume for the USB side, BDEV_LOCKED). Reads and writes go
// through the volume's FAT disk interface; a host write suspends auto-reload until the
// synchronise that follows it, which writes the flash cache back and, when the write reached
// the FAT or the data area, triggers auto-reload.
#pragma once

#include "ports/da14695/os/disk_access.h"

// Registers the operations with the disk-access layer: 0 or a negative OS_E* number.
int usb_msc_register_disk(void);
