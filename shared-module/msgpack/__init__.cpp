// The MessagePack codec (shared-bindings/msgpack/__init__.h).
//
// Every transfer goes through stream_transfer, which turns a stream error into OSError, a
// transfer that moves nothing into EOFError and a partial read into ValueError "short read".
// Multi-byte numbers are big-endian. Packing picks the smallest family for each value, always
// a signed one for integers (128 is written D1 00 80). Unpacking never trusts a length field:
// byte and text strings grow in chunks as their bytes arrive, and arrays and maps as their
// elements are read, so a corrupted length costs at most what the stream really holds. Both
// directions recurse once per nesting level behind the C-stack check.
#include "shared-bindings/msgpack/__init__.h"

#include <cstring>

#include "py/nlr.h"
#include "py/objdict.h"
#include "py/objint.h"
#include "py/objlist.h"
#include "py/objstr.h"
#include "py/runtime.h"
#include "py/stackctrl.h"
#include "py/stream.h"
#include "py/vstr.h"
#include "shared-bindings/msgpack/ExtType.h"

// The most bytes of a byte or text string read in one transfer.
#define MSGPACK_CHUNK (256)

struct msgpack_stream_t {
    ko_obj_t stream_obj;
    bool writing;
    int errcode;
};

static void stream_transfer(msgpack_stream_t *s, void *buf, size_t size) {
    if (size == 0) {
        return;  // an empty string or payload moves nothing, and that is no end of file
    }
    ko_uint_t n = ko_stream_rw(s->stream_obj, buf, size, &s->errcode,
                               s->writing ? KO_STREAM_RW_WRITE : KO_STREAM_RW_READ);
    if (s->errcode != 0) {
        ko_raise_OSError(s->errcode);
    }
    if (n == 0) {
        nlr_raise(ko_obj_new_exception(&ko_type_EOFError));
    }
    if (n < size) {
        if (s->writing) {
            nlr_raise(ko_obj_new_exception(&ko_type_EOFError));  // the stream stopped taking bytes
        }
        ko_raise_ValueError(KO_ERROR_TEXT("short read"));
    }
}

// ---------------------------------------------------------------------------
// Packing.

// A format byte followed by a big-endian number of `size` bytes (0, 1, 2, 4 or 8).
static void write_head(msgpack_stream_t *s, uint8_t code, uint64_t value, size_t size) {
    uint8_t buf[9];
    buf[0] = code;
    for (size_t i = 0; i < size; ++i) {
        buf[size - i] = (uint8_t)(value >> (8 * i));
    }
    stream_transfer(s, buf, size + 1);
}

// The header of a family with 8-, 16- and 32-bit lengths whose first code is `code8`.
static void write_size(msgpack_stream_t *s, uint8_t code8, size_t len) {
    if (len < 256) {
        write_head(s, code8, len, 1);
    } else if (len < 65536) {
        write_head(s, code8 + 1, len, 2);
    } else {
        write_head(s, code8 + 2, len, 4);
    }
}

// A fix family (count in the low bits of `fix`, up to fix_max) or the 16- and 32-bit forms.
static void write_count(msgpack_stream_t *s, uint8_t fix, size_t fix_max, uint8_t code16, size_t n) {
    if (n <= fix_max) {
        write_head(s, (uint8_t)(fix | n), 0, 0);
    } else if (n < 65536) {
        write_head(s, code16, n, 2);
    } else {
        write_head(s, code16 + 1, n, 4);
    }
}

static void pack_int(msgpack_stream_t *s, long long v) {
    if (v >= -31 && v <= 127) {
        write_head(s, (uint8_t)v, 0, 0);
    } else if (v >= -128 && v <= 127) {
        write_head(s, 0xd0, (uint64_t)v, 1);
    } else if (v >= -32768 && v <= 32767) {
        write_head(s, 0xd1, (uint64_t)v, 2);
    } else if (v >= INT32_MIN && v <= INT32_MAX) {
        write_head(s, 0xd2, (uint64_t)v, 4);
    } else {
        write_head(s, 0xd3, (uint64_t)v, 8);
    }
}

// A big int: int32 or int64 when it fits them, uint64 for the top half of that range. False
// for a value beyond 64 bits, which has no MessagePack form.
static bool pack_big_int(msgpack_stream_t *s, ko_obj_t obj) {
    uint8_t buf[8];
    bool negative = ko_obj_int_sign(obj) < 0;
    size_t bits = ko_obj_int_bit_length_impl(obj);
    if (bits > 64 || (negative && !ko_obj_int_to_bytes_impl(obj, true, 8, buf))) {
        return false;
    }
    ko_obj_int_to_bytes_impl(obj, true, 8, buf);
    uint64_t u = 0;
    for (size_t i = 0; i < 8; ++i) {
        u = (u << 8) | buf[i];
    }
    if (!negative && bits == 64) {
        write_head(s, 0xcf, u, 8);
    } else {
        pack_int(s, (long long)u);
    }
    return true;
}

static void pack(msgpack_stream_t *s, ko_obj_t obj, ko_obj_t default_) {
    KO_STACK_CHECK();
    if (KO_OBJ_IS_SMALL_INT(obj)) {
        pack_int(s, KO_OBJ_SMALL_INT_VALUE(obj));
        return;
    }
    if (ko_obj_is_str(obj)) {
        size_t len;
        const char *data = ko_obj_str_get_data(obj, &len);
        if (len <= 31) {
            write_head(s, (uint8_t)(0xa0 | len), 0, 0);
        } else {
            write_size(s, 0xd9, len);
        }
        stream_transfer(s, (void *)data, len);
        return;
    }
    if (ko_obj_is_type(obj, &mod_msgpack_exttype_type)) {
        const mod_msgpack_extype_obj_t *ext = (const mod_msgpack_extype_obj_t *)KO_OBJ_TO_PTR(obj);
        ko_buffer_info_t bufinfo;
        ko_get_buffer_raise(ext->data, &bufinfo, KO_BUFFER_READ);
        size_t len = bufinfo.len;
        switch (len) {
            case 1:
                write_head(s, 0xd4, 0, 0);
                break;
            case 2:
                write_head(s, 0xd5, 0, 0);
                break;
            case 4:
                write_head(s, 0xd6, 0, 0);
                break;
            case 8:
                write_head(s, 0xd7, 0, 0);
                break;
            case 16:
                write_head(s, 0xd8, 0, 0);
                break;
            default:
                write_size(s, 0xc7, len);
                break;
        }
        uint8_t code = (uint8_t)ext->code;
        stream_transfer(s, &code, 1);
        stream_transfer(s, bufinfo.buf, len);
        return;
    }
    if (ko_obj_is_tuple_compatible(obj) || ko_obj_is_type(obj, &ko_type_list)) {
        size_t len;
        ko_obj_t *items;
        ko_obj_get_array(obj, &len, &items);
        write_count(s, 0x90, 15, 0xdc, len);
        // Index each time: a default function may change the list while it is packed.
        for (size_t i = 0; i < len; ++i) {
            ko_obj_get_array(obj, &len, &items);
            if (i >= len) {
                break;
            }
            pack(s, items[i], default_);
        }
        return;
    }
    if (ko_obj_is_float(obj)) {
        ko_float_t f = ko_obj_float_get(obj);
        uint32_t bits;
        memcpy(&bits, &f, sizeof(bits));
        write_head(s, 0xca, bits, 4);
        return;
    }
    if (ko_obj_is_dict_or_ordereddict(obj)) {
        ko_obj_dict_t *dict = (ko_obj_dict_t *)KO_OBJ_TO_PTR(obj);
        write_count(s, 0x80, 15, 0xde, ko_obj_dict_len(obj));
        size_t cur = 0;
        ko_map_elem_t *elem;
        while ((elem = ko_dict_iter_next(dict, &cur)) != nullptr) {
            pack(s, elem->key, default_);
            pack(s, elem->value, default_);
        }
        return;
    }
    if (obj == ko_const_none) {
        write_head(s, 0xc0, 0, 0);
        return;
    }
    if (obj == ko_const_false || obj == ko_const_true) {
        write_head(s, obj == ko_const_true ? 0xc3 : 0xc2, 0, 0);
        return;
    }
    if (ko_obj_is_type(obj, &ko_type_int) && pack_big_int(s, obj)) {
        return;
    }
    ko_buffer_info_t bufinfo;
    if (ko_get_buffer(obj, &bufinfo, KO_BUFFER_READ)) {
        write_size(s, 0xc4, bufinfo.len);
        stream_transfer(s, bufinfo.buf, bufinfo.len);
        return;
    }
    if (default_ == KO_OBJ_NULL) {
        ko_raise_ValueError(KO_ERROR_TEXT("no default packer"));
    }
    pack(s, ko_call_function_1(default_, obj), KO_OBJ_NULL);
}

void common_hal_msgpack_pack(ko_obj_t obj, ko_obj_t stream, ko_obj_t default_) {
    ko_get_stream_raise(stream, KO_STREAM_OP_WRITE);
    msgpack_stream_t s = {stream, true, 0};
    pack(&s, obj, default_);
}

// ---------------------------------------------------------------------------
// Unpacking.

// A big-endian unsigned number of `size` bytes (1, 2, 4 or 8).
static uint64_t read_uint(msgpack_stream_t *s, size_t size) {
    uint8_t buf[8];
    stream_transfer(s, buf, size);
    uint64_t v = 0;
    for (size_t i = 0; i < size; ++i) {
        v = (v << 8) | buf[i];
    }
    return v;
}

// `len` bytes, read in chunks into a buffer that grows only by what has arrived.
static void read_bytes(msgpack_stream_t *s, vstr_t *vstr, size_t len) {
    vstr_init(vstr, len < MSGPACK_CHUNK ? len + 1 : MSGPACK_CHUNK);
    while (len > 0) {
        size_t n = len < MSGPACK_CHUNK ? len : MSGPACK_CHUNK;
        char *dest = vstr_add_len(vstr, n);
        stream_transfer(s, dest, n);
        len -= n;
    }
}

static ko_obj_t read_str(msgpack_stream_t *s, size_t len) {
    if (len <= 31) {
        char buf[31];
        stream_transfer(s, buf, len);
        return ko_obj_new_str(buf, len);
    }
    vstr_t vstr;
    read_bytes(s, &vstr, len);
    return ko_obj_new_str_from_vstr(&vstr);
}

static ko_obj_t read_bin(msgpack_stream_t *s, size_t len) {
    vstr_t vstr;
    read_bytes(s, &vstr, len);
    return ko_obj_new_bytes_from_vstr(&vstr);
}

static ko_obj_t unpack(msgpack_stream_t *s, ko_obj_t ext_hook, bool use_list);

static ko_obj_t read_array(msgpack_stream_t *s, size_t n, ko_obj_t ext_hook, bool use_list) {
    ko_obj_t list = ko_obj_new_list(0, nullptr);
    for (size_t i = 0; i < n; ++i) {
        ko_obj_list_append(list, unpack(s, ext_hook, use_list));
    }
    if (use_list) {
        return list;
    }
    size_t len;
    ko_obj_t *items;
    ko_obj_list_get(list, &len, &items);
    return ko_obj_new_tuple(len, items);
}

static ko_obj_t read_map(msgpack_stream_t *s, size_t n, ko_obj_t ext_hook, bool use_list) {
    ko_obj_t dict = ko_obj_new_dict(n < 16 ? n : 16);
    for (size_t i = 0; i < n; ++i) {
        ko_obj_t key = unpack(s, ext_hook, use_list);
        ko_obj_t value = unpack(s, ext_hook, use_list);
        ko_obj_dict_store(dict, key, value);
    }
    return dict;
}

static ko_obj_t read_ext(msgpack_stream_t *s, size_t len, ko_obj_t ext_hook) {
    int8_t code = (int8_t)read_uint(s, 1);
    ko_obj_t data = read_bin(s, len);
    if (ext_hook != KO_OBJ_NULL) {
        return ko_call_function_2(ext_hook, KO_OBJ_NEW_SMALL_INT(code), data);
    }
    return mod_msgpack_exttype_new(code, data);
}

static ko_obj_t unpack(msgpack_stream_t *s, ko_obj_t ext_hook, bool use_list) {
    KO_STACK_CHECK();
    uint8_t b = (uint8_t)read_uint(s, 1);
    if (b <= 0x7f || b >= 0xe0) {
        return KO_OBJ_NEW_SMALL_INT((int8_t)b);
    }
    if (b <= 0x8f) {
        return read_map(s, b & 0x0f, ext_hook, use_list);
    }
    if (b <= 0x9f) {
        return read_array(s, b & 0x0f, ext_hook, use_list);
    }
    if (b <= 0xbf) {
        return read_str(s, b & 0x1f);
    }
    switch (b) {
        case 0xc0:
            return ko_const_none;
        case 0xc2:
            return ko_const_false;
        case 0xc3:
            return ko_const_true;
        case 0xc4:
        case 0xc5:
        case 0xc6:
            return read_bin(s, (size_t)read_uint(s, (size_t)1 << (b - 0xc4)));
        case 0xc7:
        case 0xc8:
        case 0xc9:
            return read_ext(s, (size_t)read_uint(s, (size_t)1 << (b - 0xc7)), ext_hook);
        case 0xca: {
            uint32_t bits = (uint32_t)read_uint(s, 4);
            ko_float_t f;
            memcpy(&f, &bits, sizeof(f));
            return ko_obj_new_float(f);
        }
        case 0xcb: {
            uint64_t bits = read_uint(s, 8);
            double d;
            memcpy(&d, &bits, sizeof(d));
            return ko_obj_new_float((ko_float_t)d);
        }
        case 0xcc:
        case 0xcd:
        case 0xce:
        case 0xcf:
            return ko_obj_new_int_from_ull(read_uint(s, (size_t)1 << (b - 0xcc)));
        case 0xd0:
            return ko_obj_new_int((int8_t)read_uint(s, 1));
        case 0xd1:
            return ko_obj_new_int((int16_t)read_uint(s, 2));
        case 0xd2:
            return ko_obj_new_int((int32_t)read_uint(s, 4));
        case 0xd3:
            return ko_obj_new_int_from_ll((long long)read_uint(s, 8));
        case 0xd4:
        case 0xd5:
        case 0xd6:
        case 0xd7:
        case 0xd8:
            return read_ext(s, (size_t)1 << (b - 0xd4), ext_hook);
        case 0xd9:
        case 0xda:
        case 0xdb:
            return read_str(s, (size_t)read_uint(s, (size_t)1 << (b - 0xd9)));
        case 0xdc:
        case 0xdd:
            return read_array(s, (size_t)read_uint(s, b == 0xdc ? 2 : 4), ext_hook, use_list);
        case 0xde:
        case 0xdf:
            return read_map(s, (size_t)read_uint(s, b == 0xde ? 2 : 4), ext_hook, use_list);
        default:  // 0xc1, never used by the format
            ko_raise_ValueError(KO_ERROR_TEXT("Invalid format"));
    }
}

ko_obj_t common_hal_msgpack_unpack(ko_obj_t stream, ko_obj_t ext_hook, bool use_list) {
    ko_get_stream_raise(stream, KO_STREAM_OP_READ);
    msgpack_stream_t s = {stream, false, 0};
    return unpack(&s, ext_hook, use_list);
}
