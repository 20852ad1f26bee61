// The .kor loader: reading precompiled modules (py/korfile.h).
//
// The loader trusts nothing in the file: every byte is read through one function that raises
// ValueError at the end of the input, counts are never used to size an allocation up front
// (tables and buffers grow as their entries actually arrive, so a count larger than the file
// ends in "truncated .kor file" rather than a huge allocation), nesting of tuples and raw
// codes is bounded, and each code block is verified (py/bcverify.h) before it is accepted.
#include "py/korfile.h"

#include <cstring>

#include "py/bcverify.h"
#include "py/exception.h"
#include "py/malloc.h"
#include "py/misc.h"
#include "py/nlr.h"
#include "py/objstr.h"
#include "py/objtuple.h"
#include "py/parsenum.h"
#include "py/unicode.h"

#define MAX_NESTING (64)  // tuples in tuples, raw codes in raw codes

// ---------------------------------------------------------------------------
// Loading.

struct load_ctx_t {
    nlr_jump_callback_node_t node;  // first: the callback receives its address
    ko_reader_t *reader;
    const qstr_short_t *qstr_table;
    size_t n_qstr;
    size_t n_obj;
};

static void load_close_reader(void *ctx) {
    load_ctx_t *lc = (load_ctx_t *)ctx;
    lc->reader->close(lc->reader->data);
}

[[noreturn]] static void load_corrupt(void) {
    ko_raise_ValueError(KO_ERROR_TEXT("corrupt .kor file"));
}

[[noreturn]] static void load_incompatible(void) {
    ko_raise_ValueError(KO_ERROR_TEXT("incompatible .kor file"));
}

static uint8_t read_byte(load_ctx_t *lc) {
    ko_uint_t b = lc->reader->readbyte(lc->reader->data);
    if (b == KO_READER_EOF) {
        ko_raise_ValueError(KO_ERROR_TEXT("truncated .kor file"));
    }
    return (uint8_t)b;
}

static size_t read_uint(load_ctx_t *lc) {
    size_t v = 0;
    for (unsigned n = 0; n < KO_BC_VARINT_MAX; ++n) {
        uint8_t b = read_byte(lc);
        if (v >> (8 * sizeof(size_t) - 7)) {
            load_corrupt();
        }
        v = (v << 7) | (b & 0x7f);
        if (!(b & 0x80)) {
            return v;
        }
    }
    load_corrupt();
}

// A growable byte buffer on the heap; `collect` makes it scanned for pointers.
struct load_buf_t {
    uint8_t *data;
    size_t len;
    size_t alloc;
};

static void buf_reserve(load_buf_t *buf, size_t extra, bool collect) {
    if (buf->len + extra <= buf->alloc) {
        return;
    }
    size_t alloc = buf->alloc ? buf->alloc : 16;
    while (alloc < buf->len + extra) {
        if (alloc > ((size_t)-1) / 2) {
            m_malloc_fail(buf->len + extra);
        }
        alloc *= 2;
    }
    uint8_t *data = (uint8_t *)(collect ? m_malloc(alloc) : m_malloc_without_collect(alloc));
    if (buf->len) {
        memcpy(data, buf->data, buf->len);
    }
    if (buf->data) {
        m_free(buf->data);
    }
    buf->data = data;
    buf->alloc = alloc;
}

// Reads `len` bytes into `buf` (growing it as they arrive).
static void read_bytes(load_ctx_t *lc, load_buf_t *buf, size_t len) {
    while (len > 0) {
        size_t chunk = len < 256 ? len : 256;
        buf_reserve(buf, chunk, false);
        for (size_t i = 0; i < chunk; ++i) {
            buf->data[buf->len++] = read_byte(lc);
        }
        len -= chunk;
    }
}

static void buf_push_word(load_buf_t *buf, ko_obj_t word) {
    buf_reserve(buf, sizeof(word), true);
    memcpy(buf->data + buf->len, &word, sizeof(word));
    buf->len += sizeof(word);
}

static void buf_free(load_buf_t *buf) {
    if (buf->data) {
        m_free(buf->data);
    }
    buf->data = nullptr;
    buf->len = buf->alloc = 0;
}

static qstr load_qstr(load_ctx_t *lc, load_buf_t *text) {
    size_t v = read_uint(lc);
    if (v & 1) {
        size_t q = v >> 1;
        if (q == 0 || q >= KO_QSTR_STATIC_POOL_LEN) {
            load_corrupt();
        }
        return q;
    }
    size_t len = v >> 1;
    if (len > QSTR_MAX_LEN) {
        load_corrupt();
    }
    text->len = 0;
    read_bytes(lc, text, len);
    read_byte(lc);  // terminator
    qstr q = qstr_from_strn((const char *)text->data, len);
    if (q > 0xffff) {
        ko_raise_msg(&ko_type_MemoryError, KO_ERROR_TEXT("too many interned strings"));
    }
    return q;
}

static ko_obj_t load_obj(load_ctx_t *lc, load_buf_t *text, size_t depth) {
    uint8_t type = read_byte(lc);
    switch (type) {
        case 1:
            return ko_const_none;
        case 2:
            return ko_const_false;
        case 3:
            return ko_const_true;
        case 4:
            return ko_const_ellipsis;
        case 5:
        case 6: {
            size_t len = read_uint(lc);
            text->len = 0;
            read_bytes(lc, text, len);
            read_byte(lc);  // terminator
            if (type == 5) {
                if (!utf8_check(text->data, len)) {
                    load_corrupt();
                }
                return ko_obj_new_str((const char *)text->data, len);
            }
            return len == 0 ? ko_const_empty_bytes : ko_obj_new_bytes(text->data, len);
        }
        case 7:
        case 8:
        case 9: {
            size_t len = read_uint(lc);
            text->len = 0;
            read_bytes(lc, text, len);
            if (len == 0) {
                load_corrupt();
            }
            if (type == 7) {
                return ko_parse_num_integer((const char *)text->data, len, 10, nullptr);
            }
            return ko_parse_num_decimal((const char *)text->data, len, type == 9, type == 9, nullptr);
        }
        case 10: {
            if (depth >= MAX_NESTING) {
                load_corrupt();
            }
            size_t n = read_uint(lc);
            if (n == 0) {
                return ko_const_empty_tuple;
            }
            load_buf_t items = {};
            for (size_t i = 0; i < n; ++i) {
                buf_push_word(&items, load_obj(lc, text, depth + 1));
            }
            ko_obj_t tuple = ko_obj_new_tuple(n, (const ko_obj_t *)items.data);
            buf_free(&items);
            return tuple;
        }
        default:
            load_corrupt();
    }
}

// Loads one raw code and its children, each block verified before it is accepted (and each
// child's making checked against what it reads as cells). *n_arg_cells receives the leading
// parameters the block reads as cells.
static ko_raw_code_t *load_raw_code(load_ctx_t *lc, size_t depth, size_t *n_arg_cells) {
    if (depth >= MAX_NESTING) {
        load_corrupt();
    }
    size_t k = read_uint(lc);
    if ((k & 3) != 0) {
        load_incompatible();
    }
    size_t len = k >> 3;
    load_buf_t code = {};
    read_bytes(lc, &code, len);
    uint8_t *block = (uint8_t *)m_malloc_without_collect(len ? len : 1);
    if (len) {
        memcpy(block, code.data, len);
    }
    buf_free(&code);

    size_t n_children = (k & 4) ? read_uint(lc) : 0;
    if (!ko_raw_code_verify(block, len, lc->qstr_table, lc->n_qstr, lc->n_obj, n_children, n_arg_cells)) {
        load_corrupt();
    }
    load_buf_t children = {}, child_cells = {};
    for (size_t i = 0; i < n_children; ++i) {
        size_t cells;
        buf_push_word(&children, (ko_obj_t)load_raw_code(lc, depth + 1, &cells));
        buf_reserve(&child_cells, sizeof(cells), false);
        memcpy(child_cells.data + child_cells.len, &cells, sizeof(cells));
        child_cells.len += sizeof(cells);
    }
    if (!ko_raw_code_verify_children(block, len, (const size_t *)child_cells.data, n_children)) {
        load_corrupt();
    }
    buf_free(&child_cells);
    ko_raw_code_t **child_table = nullptr;
    if (n_children > 0) {
        child_table = m_new(ko_raw_code_t *, n_children);
        memcpy(child_table, children.data, n_children * sizeof(ko_raw_code_t *));
        buf_free(&children);
    }

    ko_bc_signature_t sig;
    ko_bc_decode_signature(block, &sig);
    ko_raw_code_t *rc = ko_emit_glue_new_raw_code();
    ko_emit_glue_assign_bytecode(rc, block, len, child_table, n_children, (uint16_t)sig.scope_flags);
    return rc;
}

void ko_raw_code_load(ko_reader_t *reader, ko_compiled_module_t *cm) {
    load_ctx_t lc;
    lc.reader = reader;
    lc.qstr_table = nullptr;
    lc.n_qstr = 0;
    lc.n_obj = 0;
    nlr_push_jump_callback(&lc.node, load_close_reader);

    uint8_t header[4];
    for (int i = 0; i < 4; ++i) {
        header[i] = read_byte(&lc);
    }
    if (header[0] == KO_PERSISTENT_FOREIGN_MAGIC) {
        ko_raise_ValueError(KO_ERROR_TEXT("Korrin .kor file; use Fernwick kor-cross"));
    }
    uint8_t sub_version = header[2] & 3;
    uint8_t arch = header[2] >> 2;
    if (header[0] != KO_PERSISTENT_MAGIC || header[1] != KO_PERSISTENT_VERSION || (arch != 0 && sub_version != 3) ||
        header[3] > KO_PERSISTENT_SMALL_INT_BITS) {
        load_incompatible();
    }
    if (arch & ~0x10) {
        ko_raise_ValueError(KO_ERROR_TEXT("native code in .kor unsupported"));
    }
    if (arch & 0x10) {
        load_incompatible();
    }

    size_t n_qstr = read_uint(&lc);
    size_t n_obj = read_uint(&lc);

    // The tables grow as entries arrive, then move into one block: the qstr table rounded up
    // to whole words, followed by the object table.
    load_buf_t text = {}, qstrs = {}, objs = {};
    for (size_t i = 0; i < n_qstr; ++i) {
        qstr_short_t q = (qstr_short_t)load_qstr(&lc, &text);
        buf_reserve(&qstrs, sizeof(q), false);
        memcpy(qstrs.data + qstrs.len, &q, sizeof(q));
        qstrs.len += sizeof(q);
    }
    for (size_t i = 0; i < n_obj; ++i) {
        buf_push_word(&objs, load_obj(&lc, &text, 0));
    }
    size_t qstr_bytes = KO_ALIGN_UP(n_qstr * sizeof(qstr_short_t), sizeof(ko_obj_t));
    uint8_t *tables = (uint8_t *)m_malloc(qstr_bytes + n_obj * sizeof(ko_obj_t) + 1);
    if (n_qstr) {
        memcpy(tables, qstrs.data, n_qstr * sizeof(qstr_short_t));
    }
    if (n_obj) {
        memcpy(tables + qstr_bytes, objs.data, n_obj * sizeof(ko_obj_t));
    }
    buf_free(&qstrs);
    buf_free(&objs);
    cm->context->constants.qstr_table = (qstr_short_t *)tables;
    cm->context->constants.obj_table = (ko_obj_t *)(tables + qstr_bytes);
    cm->n_qstr = n_qstr;
    cm->n_obj = n_obj;

    lc.qstr_table = cm->context->constants.qstr_table;
    lc.n_qstr = n_qstr;
    lc.n_obj = n_obj;
    // The module's code runs as a plain function: it reads no parameters as cells.
    size_t n_arg_cells;
    cm->rc = load_raw_code(&lc, 0, &n_arg_cells);
    if (n_arg_cells != 0) {
        load_corrupt();
    }
    buf_free(&text);

    nlr_pop_jump_callback(true);
}

void ko_raw_code_load_file(qstr filename, ko_compiled_module_t *cm) {
    ko_reader_t reader;
    ko_reader_new_file(&reader, filename);
    ko_raw_code_load(&reader, cm);
}

void ko_raw_code_load_mem(const uint8_t *buf, size_t len, ko_compiled_module_t *cm) {
    ko_reader_t reader;
    ko_reader_new_mem(&reader, buf, len, KO_READER_NO_FREE);
    ko_raw_code_load(&reader, cm);
}
