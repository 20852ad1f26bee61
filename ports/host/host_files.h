// The file systems and search path of korrin's programs (ports/host/host_files.cpp).
#pragma once

#include "py/reader.h"

// Mounts the drive image (or, when null, the host's file system) and sets sys.path for a
// program read from `script` (null for -c). Returns null, or a message when the drive
// cannot be mounted. Call after ko_init; allocates.
const char *host_files_start(const char *drive, const char *script);
// Forgets the mounts (their records go with the heap).
void host_files_stop(void);
// Runs a precompiled program (the reader is closed) as the __main__ module.
void host_exec_kor_main(ko_reader_t *reader);
