// The generic stream operations and the Python methods every stream type shares.
//
// Everything here goes through the protocol record of the object's type (py/stream.h), so
// it works on files, serial ports and in-memory streams alike. Invariants:
// - Stream errors come back as KO_STREAM_ERROR plus an error number and become OSError at
//   the Python boundary; EAGAIN with nothing transferred becomes None (or an empty result
//   for serial ports), EAGAIN after some data is a short but successful transfer.
// - Text streams return str: their bytes are checked to be UTF-8 when the str is made.
// - readline reads one byte per protocol call, so it never consumes beyond the line end of
//   an unbuffered stream.
#include "py/stream.h"

#include "py/objstr.h"
#include "py/exception.h"
#include "py/unicode.h"
#include "py/vstr.h"

#define READALL_CHUNK (256)

const ko_stream_p_t *ko_get_stream(ko_const_obj_t obj) {
    return (const ko_stream_p_t *)ko_proto_get(0, obj);
}

const ko_stream_p_t *ko_get_stream_raise(ko_obj_t obj, int flags) {
    const ko_stream_p_t *stream_p = ko_get_stream(obj);
    if (stream_p == nullptr || ((flags & KO_STREAM_OP_READ) && stream_p->read == nullptr) ||
        ((flags & KO_STREAM_OP_WRITE) && stream_p->write == nullptr) ||
        ((flags & KO_STREAM_OP_IOCTL) && stream_p->ioctl == nullptr)) {
        ko_raise_OSError_msg(KO_ERROR_TEXT("stream operation not supported"));
    }
    return stream_p;
}

ko_uint_t ko_stream_rw(ko_obj_t stream, void *buf_in, ko_uint_t size, int *errcode, uint8_t flags) {
    const ko_stream_p_t *stream_p = ko_get_stream(stream);
    uint8_t *buf = (uint8_t *)buf_in;
    *errcode = 0;
    ko_uint_t done = 0;
    while (size > 0) {
        ko_uint_t out = (flags & KO_STREAM_RW_WRITE) ? stream_p->write(stream, buf, size, errcode)
                                                     : stream_p->read(stream, buf, size, errcode);
        if (out == 0) {
            return done;  // end of file
        }
        if (out == KO_STREAM_ERROR) {
            if (ko_is_nonblocking_error(*errcode) && done != 0) {
                *errcode = 0;
            }
            return done;
        }
        if (flags & KO_STREAM_RW_ONCE) {
            return out;
        }
        done += out;
        buf += out;
        size -= out;
    }
    return done;
}

ko_obj_t ko_stream_write(ko_obj_t self_in, const void *buf, size_t len, uint8_t flags) {
    ko_get_stream_raise(self_in, KO_STREAM_OP_WRITE);
    int errcode;
    ko_uint_t out = ko_stream_rw(self_in, (void *)buf, len, &errcode, flags | KO_STREAM_RW_WRITE);
    if (errcode != 0) {
        if (ko_is_nonblocking_error(errcode)) {
            return ko_const_none;
        }
        ko_raise_OSError(errcode);
    }
    return ko_obj_new_int_from_uint(out);
}

void ko_stream_write_adaptor(void *self, const char *buf, size_t len) {
    ko_stream_write(KO_OBJ_FROM_PTR(self), buf, len, KO_STREAM_RW_WRITE);
}

ko_off_t ko_stream_seek(ko_obj_t stream, ko_off_t offset, int whence, int *errcode) {
    const ko_stream_p_t *stream_p = ko_get_stream_raise(stream, KO_STREAM_OP_IOCTL);
    ko_stream_seek_t seek_s;
    seek_s.offset = offset;
    seek_s.whence = whence;
    *errcode = 0;
    ko_uint_t res = stream_p->ioctl(stream, KO_STREAM_SEEK, (uintptr_t)&seek_s, errcode);
    if (res == KO_STREAM_ERROR) {
        return -1;
    }
    return seek_s.offset;
}

static void stream_ioctl_raise(ko_obj_t stream, ko_uint_t request) {
    const ko_stream_p_t *stream_p = ko_get_stream_raise(stream, KO_STREAM_OP_IOCTL);
    int errcode = 0;
    if (stream_p->ioctl(stream, request, 0, &errcode) == KO_STREAM_ERROR) {
        ko_raise_OSError(errcode);
    }
}

void ko_stream_flush(ko_obj_t stream) {
    stream_ioctl_raise(stream, KO_STREAM_FLUSH);
}

void ko_stream_close(ko_obj_t stream) {
    stream_ioctl_raise(stream, KO_STREAM_CLOSE);
}

// ---------------------------------------------------------------------------
// Results.

// The "no data at the moment" result: None, or an empty value for serial ports.
static ko_obj_t stream_no_data(const ko_stream_p_t *stream_p, ko_obj_t empty) {
    return stream_p->pyserial_dont_return_none_compatibility ? empty : ko_const_none;
}

static ko_obj_t stream_empty(const ko_stream_p_t *stream_p) {
    return stream_p->is_text ? KO_OBJ_NEW_QSTR(KO_QSTR_) : ko_const_empty_bytes;
}

// The bytes read, as str for text streams (checked to be UTF-8) or bytes.
static ko_obj_t stream_result(const ko_stream_p_t *stream_p, vstr_t *vstr) {
    if (stream_p->is_text) {
        return ko_obj_new_str_from_vstr(vstr);
    }
    return ko_obj_new_bytes_from_vstr(vstr);
}

// ---------------------------------------------------------------------------
// read, readinto.

// A read into the last `asked` bytes of vstr failed with errcode: drop those bytes. Raises
// OSError unless the stream merely has nothing ready; then true (vstr freed) if nothing at
// all was read, false to return what was.
static bool read_failed(vstr_t *vstr, size_t asked, int errcode) {
    vstr_cut_tail_bytes(vstr, asked);
    if (!ko_is_nonblocking_error(errcode)) {
        ko_raise_OSError(errcode);
    }
    if (vstr->len == 0) {
        vstr_clear(vstr);
        return true;
    }
    return false;
}

static ko_obj_t stream_readall(ko_obj_t self_in, const ko_stream_p_t *stream_p) {
    vstr_t vstr;
    vstr_init(&vstr, READALL_CHUNK);
    for (;;) {
        char *p = vstr_add_len(&vstr, READALL_CHUNK);
        int errcode = 0;
        ko_uint_t out = stream_p->read(self_in, p, READALL_CHUNK, &errcode);
        if (out == KO_STREAM_ERROR) {
            if (read_failed(&vstr, READALL_CHUNK, errcode)) {
                return stream_no_data(stream_p, stream_empty(stream_p));
            }
            break;
        }
        vstr_cut_tail_bytes(&vstr, READALL_CHUNK - out);
        if (out == 0) {
            break;
        }
    }
    return stream_result(stream_p, &vstr);
}

// The byte count of the UTF-8 character whose lead byte is b (5 for a byte that cannot
// start a character, so that the reader asks for more bytes and moves on).
static size_t utf8_lead_len(uint8_t b) {
    if (b < 0x80) {
        return 1;
    }
    if ((b & 0xe0) == 0xc0) {
        return 2;
    }
    if ((b & 0xf0) == 0xe0) {
        return 3;
    }
    if ((b & 0xf8) == 0xf0) {
        return 4;
    }
    return 5;
}

static ko_obj_t stream_read(size_t n_args, const ko_obj_t *args) {
    const ko_stream_p_t *stream_p = ko_get_stream_raise(args[0], KO_STREAM_OP_READ);
    ko_int_t sz = -1;
    if (n_args > 1 && args[1] != ko_const_none) {
        sz = ko_obj_get_int(args[1]);
    }
    if (sz < 0) {
        if (!stream_p->pyserial_read_compatibility) {
            return stream_readall(args[0], stream_p);
        }
        sz = 1;
    }
    if (sz == 0) {
        return stream_empty(stream_p);
    }

    vstr_t vstr;
    vstr_init(&vstr, (size_t)sz);
    if (!stream_p->is_text) {
        char *p = vstr_add_len(&vstr, (size_t)sz);
        int errcode;
        ko_uint_t out = ko_stream_rw(args[0], p, (ko_uint_t)sz, &errcode, KO_STREAM_RW_READ);
        if (errcode != 0) {
            vstr_clear(&vstr);
            if (ko_is_nonblocking_error(errcode)) {
                return stream_no_data(stream_p, ko_const_empty_bytes);
            }
            ko_raise_OSError(errcode);
        }
        vstr_cut_tail_bytes(&vstr, (size_t)sz - out);
        return stream_result(stream_p, &vstr);
    }

    // A text stream counts characters: read the bytes of `wanted` characters, then as many
    // more as the last partial character lacks plus one per character still wanted.
    size_t wanted = (size_t)sz;
    size_t more = wanted;
    size_t scanned = 0;  // bytes already counted as whole characters
    while (more > 0) {
        char *p = vstr_add_len(&vstr, more);
        int errcode;
        ko_uint_t out = ko_stream_rw(args[0], p, more, &errcode, KO_STREAM_RW_READ);
        if (errcode != 0) {
            if (read_failed(&vstr, more, errcode)) {
                return stream_no_data(stream_p, stream_empty(stream_p));
            }
            break;
        }
        vstr_cut_tail_bytes(&vstr, more - out);
        if (out < more) {
            break;  // end of file
        }
        more = 0;
        while (scanned < vstr.len) {
            size_t n = utf8_lead_len((uint8_t)vstr.buf[scanned]);
            if (scanned + n > vstr.len) {
                more = scanned + n - vstr.len + (wanted - 1);
                break;
            }
            scanned += n;
            if (--wanted == 0) {
                break;
            }
        }
        if (more == 0 && wanted > 0 && scanned >= vstr.len) {
            more = wanted;
        }
    }
    return stream_result(stream_p, &vstr);
}
KO_DEFINE_CONST_FUN_OBJ_VAR_BETWEEN(ko_stream_read_obj, 1, 2, stream_read);

static ko_obj_t stream_readinto(size_t n_args, const ko_obj_t *args) {
    const ko_stream_p_t *stream_p = ko_get_stream_raise(args[0], KO_STREAM_OP_READ);
    ko_buffer_info_t bufinfo;
    ko_get_buffer_raise(args[1], &bufinfo, KO_BUFFER_WRITE);
    size_t len = bufinfo.len;
    if (n_args > 2) {
        ko_int_t n = ko_obj_get_int(args[2]);
        if (n < 0) {
            n = 0;
        }
        if ((size_t)n < len) {
            len = (size_t)n;
        }
    }
    int errcode;
    uint8_t flags = stream_p->pyserial_readinto_compatibility ? KO_STREAM_RW_ONCE : 0;
    ko_uint_t out = ko_stream_rw(args[0], bufinfo.buf, len, &errcode, KO_STREAM_RW_READ | flags);
    if (errcode != 0) {
        if (ko_is_nonblocking_error(errcode)) {
            return stream_no_data(stream_p, KO_OBJ_NEW_SMALL_INT(0));
        }
        ko_raise_OSError(errcode);
    }
    return ko_obj_new_int_from_uint(out);
}
KO_DEFINE_CONST_FUN_OBJ_VAR_BETWEEN(ko_stream_readinto_obj, 2, 3, stream_readinto);

// ---------------------------------------------------------------------------
// readline, readlines, iteration.

static ko_obj_t stream_readline(size_t n_args, const ko_obj_t *args) {
    const ko_stream_p_t *stream_p = ko_get_stream_raise(args[0], KO_STREAM_OP_READ);
    ko_int_t max_size = -1;
    if (n_args > 1 && args[1] != ko_const_none) {
        max_size = ko_obj_get_int(args[1]);
    }
    vstr_t vstr;
    vstr_init(&vstr, max_size < 0 || max_size > 16 ? 16 : (size_t)max_size);
    // The size limit counts characters on a text stream: a character whose lead byte has
    // been read is always completed, so the line never ends inside one.
    size_t count = 0;
    size_t pending = 0;  // continuation bytes still due for the current character
    while (max_size < 0 || count < (size_t)max_size || pending > 0) {
        char *p = vstr_add_len(&vstr, 1);
        int errcode = 0;
        ko_uint_t out = stream_p->read(args[0], p, 1, &errcode);
        if (out == KO_STREAM_ERROR) {
            vstr_cut_tail_bytes(&vstr, 1);
            if (ko_is_nonblocking_error(errcode)) {
                if (vstr.len == 0) {
                    vstr_clear(&vstr);
                    return stream_no_data(stream_p, stream_empty(stream_p));
                }
                break;
            }
            ko_raise_OSError(errcode);
        }
        if (out == 0) {
            vstr_cut_tail_bytes(&vstr, 1);
            break;
        }
        uint8_t b = (uint8_t)*p;
        if (stream_p->is_text && pending > 0 && UTF8_IS_CONT(b)) {
            --pending;
        } else {
            ++count;
            size_t n = stream_p->is_text ? utf8_lead_len(b) : 1;
            pending = n <= 4 ? n - 1 : 0;
        }
        if (b == '\n') {
            break;
        }
    }
    return stream_result(stream_p, &vstr);
}
KO_DEFINE_CONST_FUN_OBJ_VAR_BETWEEN(ko_stream_unbuffered_readline_obj, 1, 2, stream_readline);

static ko_obj_t stream_readlines(ko_obj_t self) {
    ko_obj_t lines = ko_obj_new_list(0, nullptr);
    for (;;) {
        ko_obj_t line = stream_readline(1, &self);
        if (!ko_obj_is_true(line)) {
            break;
        }
        ko_obj_list_append(lines, line);
    }
    return lines;
}
KO_DEFINE_CONST_FUN_OBJ_1(ko_stream_unbuffered_readlines_obj, stream_readlines);

ko_obj_t ko_stream_unbuffered_iter(ko_obj_t self) {
    ko_obj_t line = stream_readline(1, &self);
    if (ko_obj_is_true(line)) {
        return line;
    }
    return KO_OBJ_NULL;
}

// ---------------------------------------------------------------------------
// write, seek, tell, flush, close.

// write(buf[, max_len]) or write(buf, off, max_len).
static ko_obj_t stream_write_method(size_t n_args, const ko_obj_t *args) {
    ko_buffer_info_t bufinfo;
    ko_get_buffer_raise(args[1], &bufinfo, KO_BUFFER_READ);
    size_t off = 0;
    size_t max_len = bufinfo.len;
    if (n_args == 3) {
        ko_int_t n = ko_obj_get_int(args[2]);
        max_len = n < 0 ? 0 : (size_t)n;
    } else if (n_args == 4) {
        ko_int_t o = ko_obj_get_int(args[2]);
        off = o < 0 ? 0 : ((size_t)o > bufinfo.len ? bufinfo.len : (size_t)o);
        ko_int_t n = ko_obj_get_int(args[3]);
        max_len = n < 0 ? 0 : (size_t)n;
    }
    size_t len = bufinfo.len - off;
    if (max_len < len) {
        len = max_len;
    }
    return ko_stream_write(args[0], (const uint8_t *)bufinfo.buf + off, len, KO_STREAM_RW_WRITE);
}
KO_DEFINE_CONST_FUN_OBJ_VAR_BETWEEN(ko_stream_write_obj, 2, 4, stream_write_method);

static ko_obj_t stream_seek(size_t n_args, const ko_obj_t *args) {
    ko_off_t offset = ko_obj_get_int(args[1]);
    int whence = 0;
    if (n_args > 2) {
        whence = (int)ko_obj_get_int(args[2]);
    }
    if (whence == 0 && offset < 0) {
        ko_raise_OSError(EINVAL);
    }
    int errcode;
    ko_off_t pos = ko_stream_seek(args[0], offset, whence, &errcode);
    if (pos < 0 && errcode != 0) {
        ko_raise_OSError(errcode);
    }
    return ko_obj_new_int_from_uint((ko_uint_t)pos);
}
KO_DEFINE_CONST_FUN_OBJ_VAR_BETWEEN(ko_stream_seek_obj, 2, 3, stream_seek);

static ko_obj_t stream_tell(ko_obj_t self) {
    ko_obj_t args[3] = {self, KO_OBJ_NEW_SMALL_INT(0), KO_OBJ_NEW_SMALL_INT(1)};
    return stream_seek(3, args);
}
KO_DEFINE_CONST_FUN_OBJ_1(ko_stream_tell_obj, stream_tell);

static ko_obj_t stream_flush(ko_obj_t self) {
    ko_stream_flush(self);
    return ko_const_none;
}
KO_DEFINE_CONST_FUN_OBJ_1(ko_stream_flush_obj, stream_flush);

static ko_obj_t stream_close(ko_obj_t self) {
    ko_stream_close(self);
    return ko_const_none;
}
KO_DEFINE_CONST_FUN_OBJ_1(ko_stream_close_obj, stream_close);

static ko_obj_t stream___exit__(size_t n_args, const ko_obj_t *args) {
    return stream_close(args[0]);
}
KO_DEFINE_CONST_FUN_OBJ_VAR_BETWEEN(ko_stream___exit___obj, 4, 4, stream___exit__);
