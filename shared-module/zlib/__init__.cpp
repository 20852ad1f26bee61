// zlib.decompress over the decompressor of lib/inflate.
//
// The decompressor keeps the whole output in one growing heap block (its back-references
// read from it). The block starts at the input size rounded up to 16 bytes and grows by half
// its size, at least 256 bytes, whenever it fills, so several megabytes cost a few dozen
// copies rather than one per 256 bytes; when the heap cannot give that much, it grows by 256
// bytes. Growing a block that cannot stay in place needs the old and the new block at once;
// when even the small step fails, the output is measured instead (the stream decoded again
// with a 32 KB window and nothing kept) and then decompressed into a block of exactly that
// size, so the largest output that fits in the heap on its own still decompresses. At the end
// the block is cut to the output and handed to the bytearray.
#include "shared-bindings/zlib/__init__.h"

#include "lib/inflate/inflate.h"
#include "py/misc.h"
#include "py/objarray.h"
#include "py/runtime.h"

static constexpr size_t GROW_MIN = 256;
static constexpr size_t WINDOW_SIZE = 32768;  // the longest reach of a back-reference

// Prepares d for the stream with the wrapper wbits selects; 0 or a header error.
static int start(inflate_t *d, const void *data, size_t len, ko_int_t wbits) {
    inflate_init(d, data, len);
    if (wbits >= 16) {
        return inflate_gzip_header(d);
    }
    if (wbits >= 0) {
        return inflate_zlib_header(d);
    }
    return 0;
}

// The output block enlarged for more output, or NULL (the block unchanged) when the heap has
// no room even for the smallest step.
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
        return nullptr;
    }
    uint8_t *bigger = (uint8_t *)m_realloc_maybe(buf, *size + GROW_MIN, true);
    if (bigger != nullptr) {
        *size += GROW_MIN;
    }
    return bigger;
}

// Measures the output, then decompresses again into a new block of exactly that size, which
// replaces *buf (freed first) in *buf and *size. The old block serves as the window when it
// is large enough. Returns the final status; raises MemoryError when even the exact block
// does not fit.
static int decompress_measured(inflate_t *d, const void *data, size_t len, ko_int_t wbits, uint8_t **buf,
                               size_t *size) {
    uint8_t *window = *buf;
    if (*size < WINDOW_SIZE) {
        window = (uint8_t *)m_malloc_without_collect(WINDOW_SIZE);
    }
    start(d, data, len, wbits);  // the header was read before: it is good
    inflate_set_window(d, window, WINDOW_SIZE);
    int status = inflate_run(d);
    if (window != *buf) {
        m_free(window);
    }
    if (status < 0) {
        return status;
    }
    size_t out_len = inflate_measured_len(d);
    m_free(*buf);
    *buf = nullptr;
    *size = out_len;
    *buf = (uint8_t *)m_malloc_without_collect(out_len != 0 ? out_len : 1);
    start(d, data, len, wbits);
    inflate_set_output(d, *buf, 0, out_len);
    return inflate_run(d);
}

int common_hal_zlib_decompress(const void *data, size_t len, ko_int_t wbits, ko_obj_t *result) {
    // Scanned: it points to the output block, which must survive collections.
    inflate_t *d = (inflate_t *)m_malloc(sizeof(inflate_t));
    int status = start(d, data, len, wbits);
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
        uint8_t *bigger = grow_output(buf, &size);
        if (bigger == nullptr) {
            status = decompress_measured(d, data, len, wbits, &buf, &size);
            break;
        }
        buf = bigger;
        inflate_set_output(d, buf, used, size);
    }
    size_t out_len = inflate_output_len(d);
    m_free(d);
    if (status != INFLATE_DONE) {
        m_free(buf);
        return status < 0 ? status : INFLATE_DATA_ERROR;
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
