// Standard streams of the bare interpreter programs (see ports/host/host_hal.cpp).
#pragma once

#include <cstddef>

// Writes buffered standard output now.
void host_stdout_flush(void);
// Writes to standard error after flushing standard output.
void host_stderr_write(const char *str, size_t len);
