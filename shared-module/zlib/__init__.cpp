// zlib.decompress over the decompressor of lib/inflate.
//
// The decompressor keeps the whole output in one growing heap block (its back-references
// read from it). The block starts at the input size rounded up to 16 bytes and grows by half
// its size, at least 256 bytes, whenever it fills, so several megabytes cost a few dozen
// copies rather than one per 256 bytes; when the heap cannot give that much, it grows by
// 256 bytes only, so the largest output that fits in the heap still decompresses. At the end
// the block is cut to the output and handed to the bytearray.
#include "shared-bindings/zlib/__init__.h"

#include "lib/inflate/inflate.h"
#include "py/misc.h"
#include "py/objarray.h"
#include "py/runtime.h"

static constexpr size_t GROW_MIN = 256;

// The output block enlarged for more output; raises MemoryError when even the smallest step
// does not fit.
static uint8_t *grow_output(uint8_t *buf, size_t *size) {
    size_t step = *size / 2;
    if (step > GROW_MIN && *size <= SIZE_MAX - step) {
        uint8_t *bigger = (uint8_t *)m_realloc_maybe(buf, *size + step, true);
        if (bigger != nullptr) {
            *size += step;
            return bigger;
        }
    }
    if (*size > SIZE_MAX - GROW_MIN) {
        m_malloc_fail(SIZE_MAX);
    }
    buf = (uint8_t *)m_realloc(buf, *size + GROW_MIN);
    *size += GROW_MIN;
    return buf;
}

int common_hal_zlib_decompress(const void *data, size_t len, ko_int_t wbits, ko_obj_t *result) {
    // Scanned: it points to the output block, which must survive collections.
    inflate_t *d = (inflate_t *)m_malloc(sizeof(inflate_t));
    inflate_init(d, data, len);
    int status = 0;
    if (wbits >= 16) {
        status = inflate_gzip_header(d);
    } else if (wbits >= 0) {
        status = inflate_zlib_header(d);
    }
    if (status < 0) {
        m_free(d);
        return status;
    }
    size_t size = len <= SIZE_MAX - 15 ? KO_ALIGN_UP(len, 16) : len;
    if (size == 0) {
        size = 16;
    }
    uint8_t *buf = (uint8_t *)m_malloc_without_collect(size);
    inflate_set_output(d, buf, 0, size);
    while ((status = inflate_run(d)) == INFLATE_OUTPUT_FULL) {
        size_t used = inflate_output_len(d);
        buf = grow_output(buf, &size);
        inflate_set_output(d, buf, used, size);
    }
    size_t out_len = inflate_output_len(d);
    m_free(d);
    if (status < 0) {
        m_free(buf);
        return status;
    }
    if (out_len == 0) {
        m_free(buf);
        *result = ko_obj_new_bytearray(0, nullptr);
        return 0;
    }
    if (out_len < size) {
        // Shrinking in place always succeeds.
        uint8_t *cut = (uint8_t *)m_realloc_maybe(buf, out_len, false);
        if (cut != nullptr) {
            buf = cut;
        }
    }
    *result = ko_obj_new_bytearray_by_ref(out_len, buf);
    return 0;
}
