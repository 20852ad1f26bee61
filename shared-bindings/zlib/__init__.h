// The zlib module: decompression of DEFLATE data with a zlib, gzip or no wrapper.
#pragma once

#include <cstddef>

#include "py/obj.h"

// Decompresses the len bytes at data: a gzip stream when wbits >= 16, a zlib stream when
// 0 <= wbits <= 15, raw DEFLATE blocks when wbits < 0. Returns 0 with a new bytearray of the
// output in *result, or the decompressor's negative error code (lib/inflate/inflate.h) for
// bad data. Raises MemoryError when the output does not fit the heap.
int common_hal_zlib_decompress(const void *data, size_t len, ko_int_t wbits, ko_obj_t *result);
