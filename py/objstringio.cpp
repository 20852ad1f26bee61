// io.StringIO and io.BytesIO: streams over a growable buffer in memory.
//
// Invariants of ko_obj_stringio_t:
// - vstr holds the contents (len bytes); it is NULL once the stream is closed, and every
//   operation but close then raises ValueError.
// - While ref_obj is set, vstr is a fixed buffer over the bytes of that immutable str or
//   bytes object (made by the constructor, so reading allocates nothing); the first write
//   copies them into a private heap buffer and clears ref_obj.
// - pos may lie beyond len; a write there fills the gap with zero bytes.
// StringIO is a text stream (reads give str), BytesIO a binary one; both share the code.
#include <cstring>

#include "py/objstr.h"
#include "py/objstringio.h"
#include "py/print.h"
#include "py/runtime.h"
#include "py/stream.h"
#include "py/vstr.h"

static ko_obj_stringio_t *stringio_get(ko_obj_t self_in) {
    ko_obj_stringio_t *self = (ko_obj_stringio_t *)KO_OBJ_TO_PTR(self_in);
    if (self->vstr == nullptr) {
        ko_raise_ValueError(KO_ERROR_TEXT("I/O operation on closed file"));
    }
    return self;
}

// Gives the stream its own heap copy of shared contents before they change.
static void stringio_unshare(ko_obj_stringio_t *self) {
    if (self->ref_obj == KO_OBJ_NULL) {
        return;
    }
    vstr_t *v = self->vstr;
    size_t len = v->len;
    char *buf = (char *)m_malloc_without_collect(len + 1);
    memcpy(buf, v->buf, len);
    v->buf = buf;
    v->alloc = len + 1;
    v->fixed_buf = false;
    self->ref_obj = KO_OBJ_NULL;
}

static ko_uint_t stringio_read(ko_obj_t self_in, void *buf, ko_uint_t size, int *errcode) {
    ko_obj_stringio_t *self = stringio_get(self_in);
    vstr_t *v = self->vstr;
    if (self->pos >= v->len) {
        return 0;
    }
    ko_uint_t remaining = v->len - self->pos;
    if (size > remaining) {
        size = remaining;
    }
    memcpy(buf, v->buf + self->pos, size);
    self->pos += size;
    return size;
}

static ko_uint_t stringio_write(ko_obj_t self_in, const void *buf, ko_uint_t size, int *errcode) {
    ko_obj_stringio_t *self = stringio_get(self_in);
    stringio_unshare(self);
    vstr_t *v = self->vstr;
    ko_uint_t new_pos = self->pos + size;
    if (new_pos < size) {
        *errcode = EFBIG;
        return KO_STREAM_ERROR;
    }
    if (new_pos > v->alloc) {
        // Grow by at least half again, so that many small writes stay linear.
        size_t want = v->alloc + v->alloc / 2;
        if (want < new_pos) {
            want = new_pos;
        }
        vstr_extend(v, want - v->alloc);
    }
    if (self->pos > v->len) {
        memset(v->buf + v->len, 0, self->pos - v->len);
    }
    memcpy(v->buf + self->pos, buf, size);
    self->pos = new_pos;
    if (new_pos > v->len) {
        v->len = new_pos;
    }
    return size;
}

static ko_uint_t stringio_ioctl(ko_obj_t self_in, ko_uint_t request, uintptr_t arg, int *errcode) {
    ko_obj_stringio_t *self = (ko_obj_stringio_t *)KO_OBJ_TO_PTR(self_in);
    if (request == KO_STREAM_CLOSE) {
        // Closing twice is allowed (a with-block may close a stream closed inside it).
        if (self->vstr != nullptr) {
            vstr_free(self->vstr);
            self->vstr = nullptr;
        }
        self->ref_obj = KO_OBJ_NULL;
        return 0;
    }
    stringio_get(self_in);
    switch (request) {
        case KO_STREAM_SEEK: {
            ko_stream_seek_t *s = (ko_stream_seek_t *)arg;
            ko_uint_t ref = 0;
            if (s->whence == 1) {
                ref = self->pos;
            } else if (s->whence == 2) {
                ref = self->vstr->len;
            } else if (s->whence != 0) {
                *errcode = EINVAL;
                return KO_STREAM_ERROR;
            }
            ko_uint_t new_pos = ref + (ko_uint_t)s->offset;
            if (s->offset < 0) {
                if (new_pos > ref) {
                    new_pos = 0;  // before the start: clamp
                }
            } else if (new_pos < ref) {
                *errcode = EINVAL;  // beyond the largest position
                return KO_STREAM_ERROR;
            }
            self->pos = new_pos;
            s->offset = (ko_off_t)new_pos;
            return 0;
        }
        case KO_STREAM_FLUSH:
            return 0;
        default:
            *errcode = EINVAL;
            return KO_STREAM_ERROR;
    }
}

static void stringio_print(const ko_print_t *print, ko_obj_t self_in, ko_print_kind_t kind) {
    ko_printf(print, "<io.%q 0x%x>", (qstr)ko_obj_get_type(self_in)->name, (unsigned)(uintptr_t)self_in);
}

static ko_obj_t stringio_getvalue(ko_obj_t self_in) {
    ko_obj_stringio_t *self = stringio_get(self_in);
    bool text = ko_obj_get_type(self_in) == &ko_type_stringio;
    if (self->ref_obj != KO_OBJ_NULL && ko_obj_is_str(self->ref_obj) == text) {
        return self->ref_obj;  // unchanged since it was made: the same immutable value
    }
    const uint8_t *data = (const uint8_t *)self->vstr->buf;
    size_t len = self->vstr->len;
    if (text) {
        return ko_obj_new_str((const char *)data, len);
    }
    return ko_obj_new_bytes(data, len);
}
KO_DEFINE_CONST_FUN_OBJ_1(stringio_getvalue_obj, stringio_getvalue);

static ko_obj_t stringio_make_new(const ko_obj_type_t *type, size_t n_args, size_t n_kw, const ko_obj_t *args) {
    ko_arg_check_num(n_args, n_kw, 0, 1, false);
    ko_obj_stringio_t *o = ko_obj_malloc(ko_obj_stringio_t, type);
    size_t alloc = 16;
    ko_obj_t init = n_args > 0 ? args[0] : ko_const_none;
    if (KO_OBJ_IS_SMALL_INT(init)) {
        ko_int_t n = KO_OBJ_SMALL_INT_VALUE(init);
        alloc = n < 0 ? 0 : (size_t)n;
        init = ko_const_none;
    }
    if (ko_obj_is_str(init) || ko_obj_is_type(init, &ko_type_bytes)) {
        // Share the immutable value's bytes until the first write.
        size_t len;
        const char *data = ko_obj_str_get_data_no_check(init, &len);
        o->vstr = m_new_obj(vstr_t);
        vstr_init_fixed_buf(o->vstr, len, (char *)data);
        o->vstr->len = len;
        o->ref_obj = init;
        return KO_OBJ_FROM_PTR(o);
    }
    o->vstr = vstr_new(alloc);
    if (init != ko_const_none) {
        ko_buffer_info_t bufinfo;
        ko_get_buffer_raise(init, &bufinfo, KO_BUFFER_READ);
        int errcode;
        stringio_write(KO_OBJ_FROM_PTR(o), bufinfo.buf, bufinfo.len, &errcode);
        o->pos = 0;
    }
    return KO_OBJ_FROM_PTR(o);
}

static const ko_rom_map_elem_t stringio_locals_table[] = {
    {KO_ROM_QSTR(KO_QSTR_read), KO_ROM_PTR(&ko_stream_read_obj)},
    {KO_ROM_QSTR(KO_QSTR_readinto), KO_ROM_PTR(&ko_stream_readinto_obj)},
    {KO_ROM_QSTR(KO_QSTR_readline), KO_ROM_PTR(&ko_stream_unbuffered_readline_obj)},
    {KO_ROM_QSTR(KO_QSTR_readlines), KO_ROM_PTR(&ko_stream_unbuffered_readlines_obj)},
    {KO_ROM_QSTR(KO_QSTR_write), KO_ROM_PTR(&ko_stream_write_obj)},
    {KO_ROM_QSTR(KO_QSTR_seek), KO_ROM_PTR(&ko_stream_seek_obj)},
    {KO_ROM_QSTR(KO_QSTR_tell), KO_ROM_PTR(&ko_stream_tell_obj)},
    {KO_ROM_QSTR(KO_QSTR_flush), KO_ROM_PTR(&ko_stream_flush_obj)},
    {KO_ROM_QSTR(KO_QSTR_close), KO_ROM_PTR(&ko_stream_close_obj)},
    {KO_ROM_QSTR(KO_QSTR_getvalue), KO_ROM_PTR(&stringio_getvalue_obj)},
    {KO_ROM_QSTR(KO_QSTR___enter__), KO_ROM_PTR(&ko_identity_obj)},
    {KO_ROM_QSTR(KO_QSTR___exit__), KO_ROM_PTR(&ko_stream___exit___obj)},
};
KO_DEFINE_CONST_DICT(stringio_locals_dict, stringio_locals_table);

static const ko_stream_p_t stringio_stream_p = {
    0, stringio_read, stringio_write, stringio_ioctl, true, false, false, false,
};

static const ko_stream_p_t bytesio_stream_p = {
    0, stringio_read, stringio_write, stringio_ioctl, false, false, false, false,
};

KO_DEFINE_CONST_OBJ_TYPE(ko_type_stringio, KO_QSTR_StringIO, KO_TYPE_FLAG_ITER_IS_STREAM,
                         make_new, stringio_make_new,
                         print, stringio_print,
                         protocol, &stringio_stream_p,
                         locals_dict, (ko_obj_dict_t *)&stringio_locals_dict);

KO_DEFINE_CONST_OBJ_TYPE(ko_type_bytesio, KO_QSTR_BytesIO, KO_TYPE_FLAG_ITER_IS_STREAM,
                         make_new, stringio_make_new,
                         print, stringio_print,
                         protocol, &bytesio_stream_p,
                         locals_dict, (ko_obj_dict_t *)&stringio_locals_dict);
