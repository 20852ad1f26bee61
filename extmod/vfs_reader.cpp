// The byte reader over a file of the virtual file system, for the lexer and the .kor loader.
//
// The record holds the open stream, the buffer bytes that follow it, and the fill state:
// buf[pos..len) are still to be returned; a fill shorter than the buffer marks the end.
#include <cstring>

#include "extmod/vfs.h"
#include "py/exception.h"
#include "py/runtime.h"
#include "py/stream.h"

struct ko_reader_vfs_t {
    ko_obj_t file;
    uint8_t bufpos;
    uint8_t buflen;
    uint8_t bufsize;
    uint8_t buf[];
};

static ko_uint_t vfs_readbyte(void *data) {
    ko_reader_vfs_t *r = (ko_reader_vfs_t *)data;
    if (r->bufpos >= r->buflen) {
        if (r->buflen < r->bufsize) {
            return KO_READER_EOF;
        }
        int errcode;
        ko_uint_t n = ko_stream_rw(r->file, r->buf, r->bufsize, &errcode, KO_STREAM_RW_READ);
        if (errcode != 0 || n == 0) {
            r->buflen = 0;
            r->bufsize = 1;  // stays at the end
            r->bufpos = 0;
            return KO_READER_EOF;
        }
        r->buflen = (uint8_t)n;
        r->bufpos = 0;
    }
    return r->buf[r->bufpos++];
}

static void vfs_close(void *data) {
    ko_reader_vfs_t *r = (ko_reader_vfs_t *)data;
    ko_stream_close(r->file);
    m_free(r);
}

void ko_reader_new_file(ko_reader_t *reader, qstr filename) {
    ko_obj_t args[2] = {KO_OBJ_NEW_QSTR(filename), KO_OBJ_NEW_QSTR(KO_QSTR_rb)};
    ko_obj_t file = ko_vfs_open(2, args, nullptr);
    const ko_stream_p_t *stream_p = ko_get_stream_raise(file, KO_STREAM_OP_READ | KO_STREAM_OP_IOCTL);
    int errcode = 0;
    ko_uint_t size = stream_p->ioctl(file, KO_STREAM_GET_BUFFER_SIZE, 0, &errcode);
    if (size == KO_STREAM_ERROR || size == 0) {
        size = 25;
    } else if (size < 9) {
        size = 9;
    } else if (size > 255) {
        size = 255;
    }
    ko_reader_vfs_t *r = (ko_reader_vfs_t *)m_malloc(sizeof(ko_reader_vfs_t) + size);
    r->file = file;
    r->bufsize = (uint8_t)size;
    r->bufpos = 0;
    ko_uint_t n = ko_stream_rw(file, r->buf, size, &errcode, KO_STREAM_RW_READ);
    if (errcode != 0) {
        ko_stream_close(file);
        ko_raise_OSError(errcode);
    }
    r->buflen = (uint8_t)n;
    // A source saved with a UTF-8 byte order mark (as some editors on Windows do) starts
    // after it, as Python reads it. A .kor file begins with its magic byte instead.
    r->bufpos = (uint8_t)ko_reader_bom_length(r->buf, n);
    reader->data = r;
    reader->readbyte = vfs_readbyte;
    reader->close = vfs_close;
}
