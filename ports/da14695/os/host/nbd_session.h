// One client connection of the drive's NBD server, from greeting to disconnect (private to
// the server: nbd_server.cpp accepts, nbd_session.cpp talks).
#pragma once

#include "ports/da14695/os/host/nbd_connection.h"
#include "ports/da14695/os/host/nbd_server.h"

// Runs the handshake and, if the client selects the export, the transmission phase, until
// the client disconnects, breaks the protocol, times out or the server stops. Frees all it
// allocated; the caller closes the socket.
void nbd_session_serve(nbd_connection_t *conn, const nbd_server_config_t *config);

// Formats one line for the configured log (nothing when there is none).
void nbd_logf(const nbd_server_config_t *config, const char *fmt, ...)
    __attribute__((format(printf, 2, 3)));
