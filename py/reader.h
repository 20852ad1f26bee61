// Byte readers: the input abstraction of the lexer.
//
// A reader is a data pointer and two functions. readbyte returns the next byte (0..255)
// or KO_READER_EOF, and keeps returning KO_READER_EOF once the input is exhausted; close
// releases whatever the reader holds and is called exactly once. Readers allocate their
// state on the collected heap, so a reader that is dropped without close (after a raise)
// is reclaimed by the collector; only readers holding an outside resource (a file
// descriptor, an open file) must be closed.
#pragma once

#include <cstddef>
#include <cstdint>

#include "py/obj.h"

#define KO_READER_EOF ((ko_uint_t)(-1))

// free_len of a memory reader whose buffer lives in read-only or long-lived memory.
#define KO_READER_NO_FREE ((size_t)(-1))

struct ko_reader_t {
    void *data;
    ko_uint_t (*readbyte)(void *data);
    void (*close)(void *data);
};

// State of a memory reader: the buffer [beg, end), the read position, and how many bytes
// of the buffer the reader owns (0 or KO_READER_NO_FREE: none).
struct ko_reader_mem_t {
    size_t free_len;
    const uint8_t *beg;
    const uint8_t *cur;
    const uint8_t *end;
};

// The length of the UTF-8 byte order mark at the start of the `n` bytes at `buf` (3), or 0
// when they do not start with one. Source readers skip it, as Python does: some editors
// save sources with one.
size_t ko_reader_bom_length(const uint8_t *buf, size_t n);

// Fills `reader` with a reader over `len` bytes at `buf`. With free_len neither 0 nor
// KO_READER_NO_FREE, close frees `buf` (a heap block of that size). Allocates the state.
void ko_reader_new_mem(ko_reader_t *reader, const uint8_t *buf, size_t len, size_t free_len);

// Fills `reader` with a reader over the named file of the virtual file system; raises
// OSError if it cannot be opened. Provided by the file-system layer.
void ko_reader_new_file(ko_reader_t *reader, qstr filename);

// Fills `reader` with a buffered reader over an open host file descriptor (host programs
// only, ports/host). With close_fd the descriptor is closed by close. Allocates.
void ko_reader_new_file_from_fd(ko_reader_t *reader, int fd, bool close_fd);
