// The memory reader: bytes from a buffer in memory (see py/reader.h).
//
// The state record holds the buffer bounds and the read position, beg <= cur <= end. The
// buffer itself is owned by the reader only when free_len is a real size (neither 0 nor
// KO_READER_NO_FREE), in which case close frees it.
#include "py/reader.h"

#include "py/malloc.h"

static ko_uint_t mem_readbyte(void *data) {
    ko_reader_mem_t *reader = (ko_reader_mem_t *)data;
    if (reader->cur < reader->end) {
        return *reader->cur++;
    }
    return KO_READER_EOF;
}

static void mem_close(void *data) {
    ko_reader_mem_t *reader = (ko_reader_mem_t *)data;
    if (reader->free_len != 0 && reader->free_len != KO_READER_NO_FREE) {
        m_free((char *)reader->beg);
    }
    m_free(reader);
}

void ko_reader_new_mem(ko_reader_t *reader, const uint8_t *buf, size_t len, size_t free_len) {
    ko_reader_mem_t *rm = m_new_obj(ko_reader_mem_t);
    rm->free_len = free_len;
    rm->beg = buf;
    rm->cur = buf;
    rm->end = buf + len;
    reader->data = rm;
    reader->readbyte = mem_readbyte;
    reader->close = mem_close;
}

size_t ko_reader_bom_length(const uint8_t *buf, size_t n) {
    return n >= 3 && buf[0] == 0xEF && buf[1] == 0xBB && buf[2] == 0xBF ? 3 : 0;
}
