// Loading and saving precompiled modules (py/persistentcode.h).
//
// The loader trusts nothing in the file: every byte is read through one function that raises
// ValueError at the end of the input, counts are never used to size an allocation up front
// (tables and buffers grow as their entries actually arrive, so a count larger than the file
// ends in "truncated .kor file" rather than a huge allocation), nesting of tuples and raw
// codes is bounded, and each code block is verified against the tables before it is accepted.
#include "py/persistentcode.h"

#include <cstring>

#include "py/exception.h"
#include "py/malloc.h"
#include "py/misc.h"
#include "py/nlr.h"
#include "py/objstr.h"
#include "py/objtuple.h"
#include "py/parsenum.h"
#include "py/unicode.h"

// Both recursive loaders start at depth 0 and refuse at this depth, so 64 levels are accepted and
// the 65th raises. This bounds the C stack used by a deeply nested file.
#define MAX_NESTING (64)  // tuples in tuples, raw codes in raw codes

// ---------------------------------------------------------------------------
// Verification of a code block.

// Walks the instructions once; with `starts` (one bit per byte) marks instruction starts in
// the first walk and checks jump targets against them in the second.
static bool verify_instructions(const uint8_t *ops, size_t len, const ko_bc_signature_t *sig, size_t n_qstr,
                                size_t n_obj, size_t n_children, uint8_t *starts, bool check_jumps) {
    size_t pos = 0;
    while (pos < len) {
        ko_bc_insn_t insn;
        // Decoding gets the end of the block as its limit, and pos so that relative jumps can be
        // turned into a target counted from the start of the instructions.
        if (!ko_bc_decode_insn(ops + pos, ops + len, pos, &insn)) {
            return false;
        }
        uint8_t op = insn.op;
        // First check: the argument against the table it indexes. The second switch below adds
        // limits that depend on the particular opcode, such as the frame size.
        switch (ko_bc_arg_kind(op)) {
            case KO_BC_ARG_QSTR:
                if ((size_t)insn.arg >= n_qstr) {
                    return false;
                }
                break;
            case KO_BC_ARG_OBJ:
                if ((size_t)insn.arg >= n_obj) {
                    return false;
                }
                break;
            case KO_BC_ARG_CHILD:
            case KO_BC_ARG_CHILD_BYTE:
                if ((size_t)insn.arg >= n_children) {
                    return false;
                }
                break;
            case KO_BC_ARG_SINT:
                // The header states only the small-int width the file was made for, so the actual
                // value is tested as well.
                if (!KO_SMALL_INT_FITS(insn.arg)) {
                    return false;
                }
                break;
            case KO_BC_ARG_SLABEL:
            case KO_BC_ARG_SLABEL_BYTE:
            case KO_BC_ARG_ULABEL:
                // The range tests must come before the bitmap lookup, which would otherwise read
                // outside starts. Target 13 is looked up as bit 5 of byte 1; a clear bit means the
                // jump lands in the middle of an instruction.
                if (check_jumps &&
                    (insn.target < 0 || (size_t)insn.target >= len || !((starts[insn.target >> 3] >> (insn.target & 7)) & 1))) {
                    return false;
                }
                break;
            default:
                break;
        }
        switch (op) {
            case KO_BC_LOAD_FAST_N:
            case KO_BC_STORE_FAST_N:
            case KO_BC_DELETE_FAST:
            case KO_BC_LOAD_DEREF:
            case KO_BC_STORE_DEREF:
            case KO_BC_DELETE_DEREF:
                // Local and cell variables are both reached through a slot of the frame, so the
                // argument must be below n_state.
                if ((size_t)insn.arg >= sig->n_state) {
                    return false;
                }
                break;
            case KO_BC_SETUP_WITH:
            case KO_BC_SETUP_EXCEPT:
            case KO_BC_SETUP_FINALLY:
                // These opcodes push an exception handler, which needs at least one entry reserved
                // by the signature.
                if (sig->n_exc_stack == 0) {
                    return false;
                }
                break;
            case KO_BC_UNWIND_JUMP:
                // The low seven bits count the handlers to unwind. Equality is allowed: a function
                // with two entries may unwind both.
                if ((size_t)(insn.extra & 0x7f) > sig->n_exc_stack) {
                    return false;
                }
                break;
            case KO_BC_BUILD_SLICE:
                if (insn.arg != 2 && insn.arg != 3) {
                    return false;
                }
                break;
            default:
                // Opcodes of the multi families have no case label of their own, so the two that
                // access local slots are recognised by their base and held to the same n_state
                // limit.
                if (ko_bc_opcodes.op[op].is_multi &&
                    (ko_bc_opcodes.op[op].base == KO_BC_LOAD_FAST_MULTI || ko_bc_opcodes.op[op].base == KO_BC_STORE_FAST_MULTI) &&
                    (size_t)insn.arg >= sig->n_state) {
                    return false;
                }
                break;
        }
        // Marks are made in the first walk only. A forward jump refers to an instruction not yet
        // reached, which is why targets wait for the second walk.
        if (!check_jumps) {
            starts[pos >> 3] |= (uint8_t)(1 << (pos & 7));
        }
        pos += insn.size;
        // Reached only by the last instruction, which must leave the block by returning, jumping
        // or raising.
        if (pos == len && op != KO_BC_RETURN_VALUE && op != KO_BC_JUMP && op != KO_BC_UNWIND_JUMP &&
            op != KO_BC_RAISE_LAST && op != KO_BC_RAISE_OBJ && op != KO_BC_RAISE_FROM) {
            return false;  // execution would run off the end of the block
        }
    }
    return true;
}

// Checks the block in the order it is laid out: signature, sizes, code info, cell slots,
// instructions. Each part is bounded before the next is located from it. Returns false instead of
// raising, leaving the error to the caller.
bool ko_raw_code_verify(const uint8_t *code, size_t len, size_t n_qstr, size_t n_obj, size_t n_children) {
    const uint8_t *p = code, *end = code + len;
    ko_bc_signature_t sig;
    size_t n_info, n_cell;
    if (!ko_bc_decode_signature_checked(&p, end, &sig) || !ko_bc_decode_size_checked(&p, end, &n_info, &n_cell)) {
        return false;
    }
    // Subtracting in two steps avoids the sum n_info + n_cell, which could wrap around. With 10
    // bytes left and n_info 6, n_cell may be at most 4.
    if (n_info > (size_t)(end - p) || n_cell > (size_t)(end - p) - n_info) {
        return false;
    }
    // Arguments are bound into local slots, so they must all be inside the frame.
    size_t n_arg_slots = sig.n_pos_args + sig.n_kwonly_args + ((sig.scope_flags & SCOPE_FLAG_VARARGS) ? 1 : 0) +
                         ((sig.scope_flags & SCOPE_FLAG_VARKEYWORDS) ? 1 : 0);
    // Two positional and one keyword-only argument plus a varargs slot need n_state of at least 4.
    // Defaults cannot outnumber the positional arguments they belong to.
    if (n_arg_slots > sig.n_state || sig.n_def_pos_args > sig.n_pos_args) {
        return false;
    }

    // Code info: the name, the parameter names, then the line-number table.
    const uint8_t *info_end = p + n_info;
    size_t v;
    // The 1 is the function name. All of these are indexes into the qstr table, and reading stops
    // at info_end so that a name cannot run into the cell list.
    for (size_t i = 0; i < 1 + sig.n_pos_args + sig.n_kwonly_args; ++i) {
        if (!ko_bc_decode_uint_checked(&p, info_end, &v) || v >= n_qstr) {
            return false;
        }
    }
    while (p < info_end) {
        // A line-table entry with the high bit set takes two bytes, otherwise one. An entry whose
        // second byte would lie past the code info is refused.
        if ((*p & 0x80) && p + 1 >= info_end) {
            return false;
        }
        p += (*p & 0x80) ? 2 : 1;
    }
    // Each byte after the code info names the local slot of one cell.
    for (size_t i = 0; i < n_cell; ++i) {
        if (info_end[i] >= sig.n_state) {
            return false;
        }
    }

    const uint8_t *ops = info_end + n_cell;
    size_t ops_len = (size_t)(end - ops);
    if (ops_len == 0) {
        return false;
    }
    // 32 bytes of bitmap cover 256 bytes of instructions without a heap allocation; 257 bytes need
    // 33 and go to the heap.
    uint8_t small[32];
    size_t n_bitmap = (ops_len + 7) / 8;
    uint8_t *starts = n_bitmap <= sizeof(small) ? small : m_new(uint8_t, n_bitmap);
    // The bits must start clear, because the first walk only ever sets them.
    memset(starts, 0, n_bitmap);
    // The jump walk runs only if the first walk succeeded, so the bitmap is complete when it is
    // consulted.
    bool ok = verify_instructions(ops, ops_len, &sig, n_qstr, n_obj, n_children, starts, false) &&
              verify_instructions(ops, ops_len, &sig, n_qstr, n_obj, n_children, starts, true);
    if (starts != small) {
        m_free(starts);
    }
    return ok;
}

// ---------------------------------------------------------------------------
// Loading.

struct load_ctx_t {
    nlr_jump_callback_node_t node;  // first: the callback receives its address
    ko_reader_t *reader;
    size_t n_qstr;
    size_t n_obj;
};

// Runs as the jump callback, so the functions below can raise from any depth without closing the
// reader themselves.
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
    // Compared before the cast to uint8_t; narrowing first could make the end marker look like an
    // ordinary byte.
    if (b == KO_READER_EOF) {
        ko_raise_ValueError(KO_ERROR_TEXT("truncated .kor file"));
    }
    return (uint8_t)b;
}

// Reads seven bits per byte, most significant group first, with the high bit set on all but the
// last byte: 0x81 0x05 gives 1 * 128 + 5 = 133.
static size_t read_uint(load_ctx_t *lc) {
    size_t v = 0;
    for (unsigned n = 0; n < KO_BC_VARINT_MAX; ++n) {
        uint8_t b = read_byte(lc);
        // If any of the top seven bits are in use, the next shift would lose them, so the value is
        // refused as too large.
        if (v >> (8 * sizeof(size_t) - 7)) {
            load_corrupt();
        }
        v = (v << 7) | (b & 0x7f);
        if (!(b & 0x80)) {
            return v;
        }
    }
    // KO_BC_VARINT_MAX bytes were read and the last still asked for another.
    load_corrupt();
}

// A growable byte buffer on the heap; `collect` makes it scanned for pointers.
struct load_buf_t {
    uint8_t *data;
    size_t len;
    size_t alloc;
};

// Doubles the capacity from 16 until the request fits: 16 bytes used plus 4 more gives 32. The
// contents move to a new block, so pointers into data do not survive a call. `collect` matters
// only when a block is allocated, so a buffer must be given the same value every time.
static void buf_reserve(load_buf_t *buf, size_t extra, bool collect) {
    if (buf->len + extra <= buf->alloc) {
        return;
    }
    size_t alloc = buf->alloc ? buf->alloc : 16;
    while (alloc < buf->len + extra) {
        // Stops before the doubling can overflow.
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
        // Reserving at most 256 bytes ahead keeps a false length cheap: 600 is read as 256, 256
        // and 88, and a short file raises in read_byte before much memory is taken.
        size_t chunk = len < 256 ? len : 256;
        buf_reserve(buf, chunk, false);
        for (size_t i = 0; i < chunk; ++i) {
            buf->data[buf->len++] = read_byte(lc);
        }
        len -= chunk;
    }
}

// Appends one word in scanned memory, so objects already loaded stay reachable while later ones
// are allocated. len still counts bytes, not words.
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

// The low bit of the first number selects the form. 7 means static qstr 3, with no text following;
// 10 means five bytes of text and a terminator. The static form must name an entry inside the pool
// other than 0.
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
    // Resetting the length keeps the allocation, so one scratch buffer serves string after string.
    text->len = 0;
    read_bytes(lc, text, len);
    read_byte(lc);  // terminator
    qstr q = qstr_from_strn((const char *)text->data, len);
    // ko_raw_code_load casts the result to qstr_short_t, so larger ids are refused here rather
    // than cut off in the table.
    if (q > 0xffff) {
        ko_raise_msg(&ko_type_MemoryError, KO_ERROR_TEXT("too many interned strings"));
    }
    return q;
}

// Reads a type byte and then the form it calls for. `text` is scratch space shared with the
// recursive calls; that works because a tuple keeps nothing in it while its items load.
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
                // Only str must be valid UTF-8; bytes accept any content.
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
            // Numbers are stored as decimal text without a terminator. Type 7 is an int, 8 a float
            // and 9 a complex, for which both complex flags are set. Malformed text raises
            // ValueError from the number parser, with no lexer to give a position.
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
            // The items are collected first because n is not yet backed by data; the tuple is
            // created only once all of them have arrived.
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

// Loads one code block and then, recursively, its children. The leading number packs three fields:
// bits 0 and 1 must be zero, bit 2 says that a child count follows the code, and the rest is the
// length. 84 means 10 bytes of code with children.
static ko_raw_code_t *load_raw_code(load_ctx_t *lc, size_t depth) {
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
    // The growing buffer may be almost twice too big, so the code moves to a block of its own
    // size, with at least one byte requested.
    uint8_t *block = (uint8_t *)m_malloc_without_collect(len ? len : 1);
    if (len) {
        memcpy(block, code.data, len);
    }
    buf_free(&code);

    size_t n_children = (k & 4) ? read_uint(lc) : 0;
    // Verified before the children are read: the instructions need only the count, and a child
    // that fails to load raises and abandons the parent too.
    if (!ko_raw_code_verify(block, len, lc->n_qstr, lc->n_obj, n_children)) {
        load_corrupt();
    }
    load_buf_t children = {};
    for (size_t i = 0; i < n_children; ++i) {
        buf_push_word(&children, (ko_obj_t)load_raw_code(lc, depth + 1));
    }
    ko_raw_code_t **child_table = nullptr;
    if (n_children > 0) {
        child_table = m_new(ko_raw_code_t *, n_children);
        memcpy(child_table, children.data, n_children * sizeof(ko_raw_code_t *));
        buf_free(&children);
    }

    ko_bc_signature_t sig;
    // The unchecked decoder is enough here because verification has already decoded this same
    // signature within bounds.
    ko_bc_decode_signature(block, &sig);
    ko_raw_code_t *rc = ko_emit_glue_new_raw_code();
    ko_emit_glue_assign_bytecode(rc, block, len, child_table, n_children, (uint16_t)sig.scope_flags);
    return rc;
}

void ko_raw_code_load(ko_reader_t *reader, ko_compiled_module_t *cm) {
    load_ctx_t lc;
    lc.reader = reader;
    lc.n_qstr = 0;
    lc.n_obj = 0;
    // Registered before the first read, so a failure in the header already closes the reader.
    nlr_push_jump_callback(&lc.node, load_close_reader);

    uint8_t header[4];
    for (int i = 0; i < 4; ++i) {
        header[i] = read_byte(&lc);
    }
    // Tested ahead of the general check, which would otherwise report this magic as merely
    // incompatible.
    if (header[0] == KO_PERSISTENT_FOREIGN_MAGIC) {
        ko_raise_ValueError(KO_ERROR_TEXT("Korrin .kor file; use Fernwick kor-cross"));
    }
    // The third byte holds the sub-version in its low two bits and the architecture above them.
    // The sub-version is compared only when the architecture is non-zero.
    uint8_t sub_version = header[2] & 3;
    uint8_t arch = header[2] >> 2;
    if (header[0] != KO_PERSISTENT_MAGIC || header[1] != KO_PERSISTENT_VERSION || (arch != 0 && sub_version != 3) ||
        header[3] > KO_PERSISTENT_SMALL_INT_BITS) {
        load_incompatible();
    }
    // Any architecture bit other than 0x10 means native code. A third byte of 0x07 (architecture
    // 1) gets this message, while 0x43 (architecture 0x10 alone) falls to the next test.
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
    // The padding aligns the object table that follows. With two-byte entries and eight-byte
    // words, three qstrs take 6 bytes and round up to 8.
    size_t qstr_bytes = KO_ALIGN_UP(n_qstr * sizeof(qstr_short_t), sizeof(ko_obj_t));
    // Allocated as scanned memory because the second half holds object references. The extra byte
    // keeps the size non-zero when both tables are empty.
    uint8_t *tables = (uint8_t *)m_malloc(qstr_bytes + n_obj * sizeof(ko_obj_t) + 1);
    if (n_qstr) {
        memcpy(tables, qstrs.data, n_qstr * sizeof(qstr_short_t));
    }
    if (n_obj) {
        memcpy(tables + qstr_bytes, objs.data, n_obj * sizeof(ko_obj_t));
    }
    buf_free(&qstrs);
    buf_free(&objs);
    // Both pointers share one allocation, so the object table cannot be freed or resized
    // separately.
    cm->context->constants.qstr_table = (qstr_short_t *)tables;
    cm->context->constants.obj_table = (ko_obj_t *)(tables + qstr_bytes);
    cm->n_qstr = n_qstr;
    cm->n_obj = n_obj;

    // Set before any code is loaded, because load_raw_code checks every table index against these
    // counts; left at 0 they would reject the first name.
    lc.n_qstr = n_qstr;
    lc.n_obj = n_obj;
    cm->rc = load_raw_code(&lc, 0);
    buf_free(&text);

    // lc lives in this stack frame, so the callback must be unlinked before returning.
    nlr_pop_jump_callback(true);
}

void ko_raw_code_load_file(qstr filename, ko_compiled_module_t *cm) {
    ko_reader_t reader;
    ko_reader_new_file(&reader, filename);
    // The reader can live on the stack because loading finishes with it before the call returns.
    ko_raw_code_load(&reader, cm);
}

void ko_raw_code_load_mem(const uint8_t *buf, size_t len, ko_compiled_module_t *cm) {
    ko_reader_t reader;
    // KO_READER_NO_FREE leaves buf with the caller, who must keep it readable until loading ends.
    ko_reader_new_mem(&reader, buf, len, KO_READER_NO_FREE);
    ko_raw_code_load(&reader, cm);
}
