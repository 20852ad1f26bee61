// The mass-storage function of the simulated USB device: its logical unit's disk served to
// the host computer as an NBD export on DIR/drive.sock (and on 127.0.0.1 with --nbd-port).
//
// The NBD server's thread plays the USB thread: it calls the disk's operations as the
// mass-storage class does, asking the status whenever the host refreshes the unit (at connect
// and before every write) and issuing a synchronise after every write command the host sends,
// besides the host's own flush requests. The export's description names the device identity
// and its functions.
#pragma once

#include "ports/da14695/os/usbd.h"

// Plugs the device in: starts serving the logical unit's disk (looked up by name on every
// request, so a disk registered later is found; none counts as no medium). Adopts listening
// sockets handed over by the previous image after a reset. `description` is kept as given.
// False (after logging why) when the server cannot start; the rest of the device works on.
bool host_msc_attach(const struct usbd_msc_lun *lun, const char *description);
// Unplugs it: ends the host's connection and stops serving. Nothing when not attached.
void host_msc_detach(void);
// Before the process stops or resets (see host_board.h): unplugs the drive, and on a reset
// keeps the listening sockets for the next image so the endpoint paths stay.
void host_msc_quiesce(bool resetting);
