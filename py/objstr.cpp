// str and bytes: constructors, accessors, printing, operators and the bytes type.
//
// Both types share the ko_obj_str_t record (py/objstr.h). Invariants kept here:
// - A str made from bytes or from a vstr is first looked up in the qstr pools; an interned
//   equal text comes back as the interned value and nothing is allocated.
// - Record data lives in its own heap block allocated without the collect flag (it holds no
//   pointers) and starts at that block's first byte, so records may share data safely.
// - Results are built in one vstr whose buffer the result takes over: no second copy.
// The str-only parts (character indexing, slicing and iteration of UTF-8 text) are in
// py/objstrunicode.cpp, the methods in py/objstr_methods.cpp and the formatting engines in
// py/objstr_format.cpp.
#include <cstring>

#include "py/gc.h"
#include "py/objstr_internal.h"
#include "py/objtuple.h"
#include "py/print.h"

// The empty bytes value (the hash of no bytes is 5).
const ko_obj_str_t ko_const_empty_bytes_obj = {{&ko_type_bytes}, 5, 0, (const uint8_t *)""};

// ---------------------------------------------------------------------------
// Constructors.

// A zeroed data block of len + 1 bytes (the last one the terminating NUL).
static uint8_t *str_data_alloc(size_t len) {
    // The bound is tested before the extra byte is added: with len equal to SIZE_MAX, len + 1
    // would wrap to 0 and the block would be far too small for its contents.
    if (len >= (SIZE_MAX >> 1)) {
        m_malloc_fail(len);
    }
    // Callers rely on the block arriving zeroed: copying len bytes into it leaves the last byte as
    // the terminator, and ko_obj_new_bytes_of_zeros writes nothing at all.
    return (uint8_t *)m_malloc_without_collect(len + 1);
}

// Texts too long to be interned are hashed only when a hash is asked for (0 = not yet):
// strings built up piece by piece are rarely used as keys, and hashing each would cost as
// much as copying it.
static inline size_t str_hash_at_creation(const uint8_t *data, size_t len) {
    return len > QSTR_MAX_LEN ? 0 : qstr_compute_hash(data, len);
}

// Builds a record around data that already exists, without copying it. The data must stay
// unchanged for as long as the record lives, be followed by a NUL, and match the hash given, where
// 0 stands for not computed yet.
static ko_obj_str_t *str_record(const ko_obj_type_t *type, const uint8_t *data, size_t len, size_t hash) {
    ko_obj_str_t *o = ko_obj_malloc(ko_obj_str_t, type);
    o->hash = hash;
    o->len = len;
    o->data = data;
    return o;
}

// A str or bytes copy of len bytes at data (not NULL) whose hash at creation is known
// already (0: not computed yet).
static ko_obj_t str_copy_hashed(const ko_obj_type_t *type, const uint8_t *data, size_t len, size_t hash) {
    uint8_t *buf = str_data_alloc(len);
    memcpy(buf, data, len);
    if (hash == 0) {
        hash = str_hash_at_creation(buf, len);
    }
    return KO_OBJ_FROM_PTR(str_record(type, buf, len, hash));
}

ko_obj_t ko_obj_new_str_copy(const ko_obj_type_t *type, const uint8_t *data, size_t len) {
    if (data != nullptr && len == 0 && type == &ko_type_bytes) {
        return ko_const_empty_bytes;
    }
    if (data != nullptr) {
        return str_copy_hashed(type, data, len, 0);
    }
    uint8_t *buf = str_data_alloc(len);
    return KO_OBJ_FROM_PTR(str_record(type, buf, len, 0));
}

// The interned value of a text if it is interned already, else KO_OBJ_NULL. *hash receives
// the text's hash when it was computed for the search (0 otherwise).
static ko_obj_t str_find_interned(const char *data, size_t len, size_t *hash = nullptr) {
    if (hash != nullptr) {
        *hash = 0;
    }
    if (len > QSTR_MAX_LEN || !qstr_may_be_interned(data, len)) {
        return KO_OBJ_NULL;  // too long, or of a shape no interned string has
    }
    size_t h = qstr_compute_hash((const uint8_t *)data, len);
    if (hash != nullptr) {
        *hash = h;
    }
    qstr q = qstr_find_strn_hashed(data, len, h);
    return q == KO_QSTRnull ? KO_OBJ_NULL : KO_OBJ_NEW_QSTR(q);
}

[[noreturn]] static void raise_unicode_error(void) {
    nlr_raise(ko_obj_new_exception(&ko_type_UnicodeError));
}

ko_obj_t ko_obj_new_str(const char *data, size_t len) {
    if (!utf8_check((const uint8_t *)data, len)) {
        raise_unicode_error();
    }
    size_t hash;
    ko_obj_t interned = str_find_interned(data, len, &hash);
    if (interned != KO_OBJ_NULL) {
        return interned;
    }
    return str_copy_hashed(&ko_type_str, (const uint8_t *)data, len, hash);
}

ko_obj_t ko_obj_new_str_from_cstr(const char *str) {
    return ko_obj_new_str(str, strlen(str));
}

// Interns the text even when it is new, so the result is always a qstr value. The bytes are not
// checked as UTF-8 here.
ko_obj_t ko_obj_new_str_via_qstr(const char *data, size_t len) {
    return KO_OBJ_NEW_QSTR(qstr_from_strn(data, len));
}

ko_obj_t ko_obj_new_str_of_type(const ko_obj_type_t *type, const uint8_t *data, size_t len) {
    if (type == &ko_type_str) {
        size_t hash;
        ko_obj_t interned = str_find_interned((const char *)data, len, &hash);
        if (interned != KO_OBJ_NULL) {
            return interned;
        }
        return str_copy_hashed(type, data, len, hash);
    }
    if (type == &ko_type_bytearray) {
        return ko_obj_new_bytearray(len, data);
    }
    return ko_obj_new_str_copy(&ko_type_bytes, data, len);
}

ko_obj_t ko_obj_new_str_type_from_vstr(const ko_obj_type_t *type, vstr_t *vstr) {
    if (type == &ko_type_bytearray) {
        if (vstr->fixed_buf) {
            return ko_obj_new_bytearray(vstr->len, vstr->buf);
        }
        ko_obj_t ba = ko_obj_new_bytearray_by_ref(vstr->len, vstr->buf);
        vstr->buf = nullptr;
        vstr->alloc = 0;
        vstr->len = 0;
        return ba;
    }
    if (type != &ko_type_str) {
        type = &ko_type_bytes;
        if (vstr->len == 0) {
            vstr_clear(vstr);
            return ko_const_empty_bytes;
        }
    }
    size_t hash = 0;
    if (type == &ko_type_str) {
        ko_obj_t interned = str_find_interned(vstr->buf, vstr->len, &hash);
        if (interned != KO_OBJ_NULL) {
            vstr_clear(vstr);
            return interned;
        }
    }
    if (vstr->fixed_buf) {
        // The caller's buffer cannot be taken over: copy it.
        return ko_obj_new_str_copy(type, (const uint8_t *)vstr->buf, vstr->len);
    }
    uint8_t *data;
    if (KO_ALIGN_UP(vstr->alloc, KO_GC_BLOCK_BYTES) == KO_ALIGN_UP(vstr->len + 1, KO_GC_BLOCK_BYTES)) {
        data = (uint8_t *)vstr->buf;  // shrinking would free no block
    } else {
        data = (uint8_t *)m_renew(char, vstr->buf, vstr->len + 1);
    }
    data[vstr->len] = '\0';
    size_t len = vstr->len;
    vstr->buf = nullptr;
    vstr->alloc = 0;
    vstr->len = 0;
    if (hash == 0) {
        hash = str_hash_at_creation(data, len);
    }
    return KO_OBJ_FROM_PTR(str_record(type, data, len, hash));
}

ko_obj_t ko_obj_new_str_from_vstr(vstr_t *vstr) {
    if (!utf8_check((const uint8_t *)vstr->buf, vstr->len)) {
        // The buffer is released before raising, since control does not come back here to do it.
        vstr_clear(vstr);
        raise_unicode_error();
    }
    return ko_obj_new_str_type_from_vstr(&ko_type_str, vstr);
}

// For callers whose text is valid UTF-8 by construction, such as printed output; it saves the pass
// over the text that ko_obj_new_str_from_vstr makes.
ko_obj_t ko_obj_new_str_from_utf8_vstr(vstr_t *vstr) {
    return ko_obj_new_str_type_from_vstr(&ko_type_str, vstr);
}

ko_obj_t ko_obj_new_bytes_from_vstr(vstr_t *vstr) {
    return ko_obj_new_str_type_from_vstr(&ko_type_bytes, vstr);
}

ko_obj_t ko_obj_new_bytes(const uint8_t *data, size_t len) {
    return ko_obj_new_str_copy(&ko_type_bytes, data, len);
}

ko_obj_t ko_obj_new_bytes_of_zeros(size_t len) {
    if (len == 0) {
        return ko_const_empty_bytes;
    }
    uint8_t *buf = str_data_alloc(len);  // already zeroed
    return KO_OBJ_FROM_PTR(str_record(&ko_type_bytes, buf, len, qstr_compute_hash(buf, len)));
}

// The empty str and bytes values are shared, but a bytearray can be changed in place, so each call
// must return a new one.
ko_obj_t str_empty_of_type(const ko_obj_type_t *type) {
    if (type == &ko_type_str) {
        return KO_OBJ_NEW_QSTR(KO_QSTR_);
    }
    if (type == &ko_type_bytearray) {
        return ko_obj_new_bytearray(0, nullptr);
    }
    return ko_const_empty_bytes;
}

// Interned one-character strings, remembered per ASCII byte. The cache holds qstr numbers,
// which are not heap pointers; since the pools are reset between runs, an entry is only used
// after checking that it still names the one-byte string it was made for.
static uint16_t ascii_char_qstr[128];

// The last pool counts the strings of all the pools before it, so this sum is one past the highest
// number in use. If earlier pools hold 500 strings and the last one 20, the valid numbers are
// those below 520.
static bool qstr_is_valid(qstr q) {
    const qstr_pool_t *pool = KO_STATE_VM(last_pool);
    return q < pool->total_prev_len + pool->len;
}

// Gives one character, passed as its UTF-8 bytes, as an interned string. ASCII characters go
// through the cache and skip the pool search on a hit; longer sequences are interned on each call.
ko_obj_t str_new_char(const uint8_t *data, size_t len) {
    if (len == 1 && data[0] < 128) {
        qstr q = ascii_char_qstr[data[0]];
        // 0 marks an unused entry. The range test must come before qstr_data, because a number
        // left from an earlier run may lie beyond the current pools.
        if (q != 0 && qstr_is_valid(q)) {
            size_t qlen;
            const uint8_t *qdata = qstr_data(q, &qlen);
            // A number that is in range may by now name a different string, so the text itself is
            // compared before the entry is believed.
            if (qlen == 1 && qdata[0] == data[0]) {
                return KO_OBJ_NEW_QSTR(q);
            }
        }
        q = qstr_from_strn((const char *)data, 1);
        // A number that does not fit 16 bits is stored as 0 rather than cut off; that character
        // then simply goes through the pool search each time.
        ascii_char_qstr[data[0]] = q <= UINT16_MAX ? (uint16_t)q : 0;
        return KO_OBJ_NEW_QSTR(q);
    }
    return KO_OBJ_NEW_QSTR(qstr_from_strn((const char *)data, len));
}

// ---------------------------------------------------------------------------
// Accessors.

[[noreturn]] void ko_obj_str_bad_implicit_conversion(ko_obj_t self_in) {
    const ko_obj_type_t *type = ko_obj_get_type(self_in);
    // The message names the opposite type for a str and str for everything else: an int gives
    // "can't convert 'int' object to str implicitly", a str ends in "to bytes implicitly".
    ko_raise_TypeError_varg(KO_ERROR_TEXT("can't convert '%q' object to %q implicitly"), (qstr)type->name,
                            type->name == KO_QSTR_str ? KO_QSTR_bytes : KO_QSTR_str);
}

// Precondition: self_in is a qstr value or points to a str or bytes record. Nothing is tested, so
// any other object would be read as if it had the record's layout. The pointer refers to the
// value's own data, not to a copy.
const char *ko_obj_str_get_data_no_check(ko_obj_t self_in, size_t *len) {
    if (KO_OBJ_IS_QSTR(self_in)) {
        return (const char *)qstr_data(KO_OBJ_QSTR_VALUE(self_in), len);
    }
    const ko_obj_str_t *s = (const ko_obj_str_t *)KO_OBJ_TO_PTR(self_in);
    *len = s->len;
    return (const char *)s->data;
}

// The checked form of ko_obj_str_get_data_no_check. It accepts str and bytes values and raises
// TypeError for others; instances of user subclasses have to go through str_native first.
const char *ko_obj_str_get_data(ko_obj_t self_in, size_t *len) {
    if (!str_is_str_or_bytes(self_in)) {
        ko_obj_str_bad_implicit_conversion(self_in);
    }
    return ko_obj_str_get_data_no_check(self_in, len);
}

const char *ko_obj_str_get_str(ko_obj_t self_in) {
    size_t len;
    // Every interned string and every record's data is followed by a NUL, except a text of a
    // growable buffer that a longer text has been appended to: a copy is terminated.
    const char *data = ko_obj_str_get_data(self_in, &len);
    if (data[len] != '\0') {
        data = (const char *)((const ko_obj_str_t *)KO_OBJ_TO_PTR(
                                  ko_obj_new_str_copy(&ko_type_bytes, (const uint8_t *)data, len)))->data;
    }
    return data;
}

// Interns the text of a str record on demand. Bytes are refused although they share the layout,
// because a qstr value is a str and the type would be lost.
qstr ko_obj_str_get_qstr(ko_obj_t self_in) {
    if (KO_OBJ_IS_QSTR(self_in)) {
        return KO_OBJ_QSTR_VALUE(self_in);
    }
    if (ko_obj_is_type(self_in, &ko_type_str)) {
        const ko_obj_str_t *s = (const ko_obj_str_t *)KO_OBJ_TO_PTR(self_in);
        return qstr_from_strn((const char *)s->data, s->len);
    }
    ko_obj_str_bad_implicit_conversion(self_in);
}

ko_obj_t ko_obj_str_intern(ko_obj_t str) {
    return KO_OBJ_NEW_QSTR(ko_obj_str_get_qstr(str));
}

size_t ko_obj_str_get_hash(ko_obj_t self_in) {
    if (KO_OBJ_IS_QSTR(self_in)) {
        return qstr_hash(KO_OBJ_QSTR_VALUE(self_in));
    }
    ko_obj_str_t *s = (ko_obj_str_t *)KO_OBJ_TO_PTR(self_in);
    if (str_record_hash(s) != 0) {
        return str_record_hash(s);
    }
    size_t hash = qstr_compute_hash(s->data, s->len);
    if (gc_ptr_on_heap(s)) {
        s->hash |= hash;  // records in read-only memory keep 0
    }
    return hash;
}

bool ko_obj_str_equal(ko_obj_t s1, ko_obj_t s2) {
    if (KO_OBJ_IS_QSTR(s1) && KO_OBJ_IS_QSTR(s2)) {
        return s1 == s2;
    }
    size_t h1 = KO_OBJ_IS_QSTR(s1) ? qstr_hash(KO_OBJ_QSTR_VALUE(s1)) : str_record_hash((ko_obj_str_t *)KO_OBJ_TO_PTR(s1));
    size_t h2 = KO_OBJ_IS_QSTR(s2) ? qstr_hash(KO_OBJ_QSTR_VALUE(s2)) : str_record_hash((ko_obj_str_t *)KO_OBJ_TO_PTR(s2));
    if (h1 != 0 && h2 != 0 && h1 != h2) {
        return false;
    }
    GET_STR_DATA_LEN(s1, d1, l1);
    GET_STR_DATA_LEN(s2, d2, l2);
    if (l1 != l2) {
        return false;
    }
    // Texts of one length whose hashes are not both known (long texts) differ most often
    // in their last byte: test it before the call.
    return l1 == 0 || (d1[l1 - 1] == d2[l1 - 1] && memcmp(d1, d2, l1 - 1) == 0);
}

// ---------------------------------------------------------------------------
// Helpers of the method family (py/objstr_internal.h).

ko_obj_t str_native_general(ko_obj_t self_in) {
    if (str_is_str_or_bytes(self_in)) {
        return self_in;
    }
    ko_obj_t native = ko_obj_subclass_native(self_in, &ko_type_str);
    if (native == KO_OBJ_NULL) {
        native = ko_obj_subclass_native(self_in, &ko_type_bytes);
    }
    if (native != KO_OBJ_NULL && str_is_str_or_bytes(native)) {
        return native;
    }
    return KO_OBJ_NULL;
}

const uint8_t *str_self_data_general(ko_obj_t self_in, size_t *len) {
    ko_obj_t native = str_native(self_in);
    if (native != KO_OBJ_NULL) {
        return (const uint8_t *)ko_obj_str_get_data_no_check(native, len);
    }
    ko_buffer_info_t bufinfo;
    ko_get_buffer_raise(self_in, &bufinfo, KO_BUFFER_READ);
    *len = bufinfo.len;
    return (const uint8_t *)bufinfo.buf;
}

// Gives the built-in type that a method's result should have. For an instance of a user subclass
// this is the type of its native value, so methods called on a str subclass produce plain str
// results.
const ko_obj_type_t *str_self_type(ko_obj_t self_in) {
    ko_obj_t native = str_native(self_in);
    if (native != KO_OBJ_NULL) {
        return ko_obj_get_type(native);
    }
    // An instance of a user subclass of bytearray gives its bytes through the buffer and
    // its results as bytearrays.
    if (ko_obj_subclass_native(self_in, &ko_type_bytearray) != KO_OBJ_NULL) {
        return &ko_type_bytearray;
    }
    return ko_obj_get_type(self_in);
}

// bytes and bytearray are one kind for the argument checks of the methods.
static const ko_obj_type_t *str_kind(const ko_obj_type_t *type) {
    // Mapping bytearray to bytes lets a bytes method take a bytearray argument and the other way
    // round, while str still matches only str.
    return type == &ko_type_bytearray ? &ko_type_bytes : type;
}

const uint8_t *str_arg_data(const ko_obj_type_t *self_type, ko_obj_t arg, size_t *len) {
    // The kinds are compared before any data is fetched. Bytes offer a readable buffer, so without
    // this test a str method would accept them as text.
    if (str_kind(str_self_type(arg)) != str_kind(self_type)) {
        ko_obj_str_bad_implicit_conversion(arg);
    }
    return str_self_data(arg, len);
}

// ---------------------------------------------------------------------------
// Printing.

static const char hex_digits[] = "0123456789abcdef";

// Writes the escape with the high digit first. For c = 0x1b and two digits the shifts are 4 and 0,
// which gives 1 and b, so the output is \x1b.
static void print_hex_escape(const ko_print_t *print, char kind, unichar c, int digits) {
    // Ten bytes hold the longest form, a backslash, the kind and eight digits. No terminator is
    // needed because the length is passed along.
    char buf[10];
    buf[0] = '\\';
    buf[1] = kind;
    for (int i = 0; i < digits; ++i) {
        buf[2 + i] = hex_digits[(c >> (4 * (digits - 1 - i))) & 0xf];
    }
    print->print_strn(print->data, buf, 2 + digits);
}

// The escape a character needs in a repr, or 0 when it is written as it is.
static int repr_escape(unichar c, char quote, bool is_bytes) {
    // This test has to precede the printable range, which contains the backslash and both quotes.
    // Only the quote chosen as delimiter is escaped. The result 1 stands for a backslash and one
    // character.
    if (c == (unichar)quote || c == '\\' || c == '\n' || c == '\r' || c == '\t') {
        return 1;
    }
    if (c >= 0x20 && c < 0x7f) {
        return 0;
    }
    // In bytes, everything outside printable ASCII is written as \x and two digits. In a str, two
    // digits are enough as well, since the characters selected here end at 0xad.
    if (is_bytes || c < 0x20 || (c >= 0x7f && c <= 0xa0) || c == 0xad) {
        return 'x';
    }
    if ((c >= 0x2000 && c <= 0x200f) || c == 0x2028 || c == 0x2029 || c == 0xffff) {
        return 'u';
    }
    if (c == 0x1ffff) {
        return 'U';
    }
    return 0;
}

void ko_str_print_quoted(const ko_print_t *print, const uint8_t *str_data, size_t str_len, bool is_bytes) {
    // Double quotes only when the text has a single quote and no double quote.
    bool has_single_quote = memchr(str_data, '\'', str_len) != nullptr;
    // The text it's is printed in double quotes without escapes. If it also contains a double
    // quote, single quotes delimit it and the apostrophe is escaped.
    bool has_double_quote = memchr(str_data, '"', str_len) != nullptr;
    char quote = (has_single_quote && !has_double_quote) ? '"' : '\'';
    print->print_strn(print->data, &quote, 1);
    const uint8_t *top = str_data + str_len;
    const uint8_t *run = str_data;  // start of the bytes written unchanged
    for (const uint8_t *s = str_data; s < top;) {
        const uint8_t *next;
        unichar c;
        // Each element of bytes is a character of its own, so values from 0x80 up must not be
        // decoded as UTF-8 there.
        if (is_bytes || *s < 0x80) {
            c = *s;
            next = s + 1;
        } else {
            c = utf8_get_char(s);
            next = utf8_next_char(s);
            // Keeps the cursor within the text when the last sequence claims more bytes than are
            // left; the final run length is computed from these pointers.
            if (next > top) {
                next = top;
            }
        }
        int esc = repr_escape(c, quote, is_bytes);
        if (esc != 0) {
            // The unchanged bytes before the escape go out in one call. For a\nb the calls are the
            // run a, the escape and, after the loop, the run b.
            if (s > run) {
                print->print_strn(print->data, (const char *)run, s - run);
            }
            switch (esc) {
                case 'x':
                    print_hex_escape(print, 'x', c, 2);
                    break;
                case 'u':
                    print_hex_escape(print, 'u', c, 4);
                    break;
                case 'U':
                    print_hex_escape(print, 'U', c, 8);
                    break;
                default: {
                    // The delimiter and the backslash are written as themselves after the
                    // backslash; the three control characters below are replaced by their letters.
                    char buf[2] = {'\\', (char)c};
                    if (c == '\n') {
                        buf[1] = 'n';
                    } else if (c == '\r') {
                        buf[1] = 'r';
                    } else if (c == '\t') {
                        buf[1] = 't';
                    }
                    print->print_strn(print->data, buf, 2);
                    break;
                }
            }
            // The next run begins behind the escaped character, so its raw bytes are not written a
            // second time.
            run = next;
        }
        s = next;
    }
    if (top > run) {
        print->print_strn(print->data, (const char *)run, top - run);
    }
    print->print_strn(print->data, &quote, 1);
}

// Works byte by byte without decoding: every byte of a multi-byte UTF-8 sequence is 0x80 or
// higher, so it can't be mistaken for a quote, a backslash or a control character and passes
// through unchanged.
void ko_str_print_json(const ko_print_t *print, const uint8_t *str_data, size_t str_len) {
    print->print_strn(print->data, "\"", 1);
    const uint8_t *top = str_data + str_len;
    const uint8_t *run = str_data;
    for (const uint8_t *s = str_data; s < top; ++s) {
        uint8_t c = *s;
        if (c != '"' && c != '\\' && c >= 0x20) {
            continue;
        }
        if (s > run) {
            print->print_strn(print->data, (const char *)run, s - run);
        }
        run = s + 1;
        char buf[2] = {'\\', (char)c};
        if (c == '\n') {
            buf[1] = 'n';
        } else if (c == '\r') {
            buf[1] = 'r';
        } else if (c == '\t') {
            buf[1] = 't';
        } else if (c < 0x20) {
            print_hex_escape(print, 'u', c, 4);
            continue;
        }
        print->print_strn(print->data, buf, 2);
    }
    if (top > run) {
        print->print_strn(print->data, (const char *)run, top - run);
    }
    print->print_strn(print->data, "\"", 1);
}

static void bytes_print(const ko_print_t *print, ko_obj_t self_in, ko_print_kind_t kind) {
    GET_STR_DATA_LEN(self_in, str_data, str_len);
    // The PRINT_EXC_SUBCLASS flag can be combined with the kind, so it is masked out before the
    // comparison; otherwise a raw print carrying it would come out quoted.
    if ((kind & ~PRINT_EXC_SUBCLASS) == PRINT_RAW) {
        print->print_strn(print->data, (const char *)str_data, str_len);
        return;
    }
    print->print_strn(print->data, "b", 1);
    ko_str_print_quoted(print, str_data, str_len, true);
}

// ---------------------------------------------------------------------------
// Constructors seen from Python: str(...) and bytes(...).

ko_obj_t ko_obj_str_make_new(const ko_obj_type_t *type_in, size_t n_args, size_t n_kw, const ko_obj_t *args) {
    if (n_kw != 0) {
        ko_arg_error_unimpl_kw();
    }
    ko_arg_check_num(n_args, n_kw, 0, 3, false);
    if (n_args == 0) {
        return KO_OBJ_NEW_QSTR(KO_QSTR_);
    }
    if (n_args == 1) {
        if (ko_obj_is_str(args[0])) {
            return args[0];
        }
        if (KO_OBJ_IS_SMALL_INT(args[0])) {
            // The digits of a small int fit a stack buffer: no growable buffer to make and
            // shrink for what is one of the most common conversions.
            char buf[sizeof(ko_int_t) * 3 + 2];
            char *p = buf + sizeof(buf);
            ko_int_t v = KO_OBJ_SMALL_INT_VALUE(args[0]);
            ko_uint_t u = v < 0 ? (ko_uint_t)0 - (ko_uint_t)v : (ko_uint_t)v;
            do {
                *--p = (char)('0' + u % 10);
                u /= 10;
            } while (u != 0);
            if (v < 0) {
                *--p = '-';
            }
            return ko_obj_new_str_of_type(&ko_type_str, (const uint8_t *)p, (size_t)(buf + sizeof(buf) - p));
        }
        vstr_t vstr;
        ko_print_t print;
        vstr_init_print(&vstr, 16, &print);
        ko_obj_print_helper(&print, args[0], PRINT_STR);
        return ko_obj_new_str_from_utf8_vstr(&vstr);
    }
    // str(b, encoding[, errors]): the encoding and errors are not examined.
    if (ko_obj_is_type(args[0], &ko_type_bytes)) {
        const ko_obj_str_t *b = (const ko_obj_str_t *)KO_OBJ_TO_PTR(args[0]);
        if (!utf8_check(b->data, b->len)) {
            raise_unicode_error();
        }
        ko_obj_t interned = str_find_interned((const char *)b->data, b->len);
        if (interned != KO_OBJ_NULL) {
            return interned;
        }
        // Share the bytes and their hash.
        return KO_OBJ_FROM_PTR(str_record(&ko_type_str, b->data, b->len, str_record_hash(b)));
    }
    ko_buffer_info_t bufinfo;
    ko_get_buffer_raise(args[0], &bufinfo, KO_BUFFER_READ);
    return ko_obj_new_str((const char *)bufinfo.buf, bufinfo.len);
}

ko_obj_t ko_obj_bytes_make_new(const ko_obj_type_t *type_in, size_t n_args, size_t n_kw, const ko_obj_t *args) {
    ko_arg_check_num(n_args, n_kw, 0, 3, false);
    if (n_args == 0) {
        return ko_const_empty_bytes;
    }
    ko_obj_t arg = args[0];
    if (ko_obj_is_str(arg)) {
        // An encoding has to be given, but it is not examined: the result holds the string's UTF-8
        // bytes whatever it says.
        if (n_args < 2) {
            ko_raise_TypeError(KO_ERROR_TEXT("string argument without an encoding"));
        }
        // Share the string's bytes and hash.
        size_t len;
        const uint8_t *data = (const uint8_t *)ko_obj_str_get_data_no_check(arg, &len);
        if (len == 0) {
            return ko_const_empty_bytes;
        }
        // Both types hash the same bytes with the same function, so the string's hash is valid for
        // the bytes record too.
        return KO_OBJ_FROM_PTR(str_record(&ko_type_bytes, data, len, ko_obj_str_get_hash(arg)));
    }
    if (n_args > 1) {
        ko_raise_TypeError(KO_ERROR_TEXT("wrong number of arguments"));
    }
    if (ko_obj_is_type(arg, &ko_type_bytes)) {
        // Bytes are immutable, so the argument itself serves as the result.
        return arg;
    }
    // Numbers are handled before the buffer and iteration paths: bytes(3) is three zero bytes, not
    // a byte with the value 3, and bytes(True) is one zero byte.
    if (KO_OBJ_IS_SMALL_INT(arg) || ko_obj_is_bool(arg) || ko_obj_is_int(arg)) {
        // A count of zero bytes; one too large for a machine word raises OverflowError.
        ko_int_t n = ko_obj_get_int(arg);
        if (n < 0) {
            nlr_raise(ko_obj_new_exception(&ko_type_ValueError));
        }
        return ko_obj_new_bytes_of_zeros((size_t)n);
    }
    ko_obj_t dest[2];
    // A __bytes__ method takes precedence over the buffer and iteration paths, and its result is
    // returned without a type check.
    ko_load_method_maybe(arg, KO_QSTR___bytes__, dest);
    if (dest[0] != KO_OBJ_NULL) {
        return ko_call_method_n_kw(0, 0, dest);
    }
    ko_buffer_info_t bufinfo;
    if (ko_get_buffer(arg, &bufinfo, KO_BUFFER_READ)) {
        return ko_obj_new_bytes((const uint8_t *)bufinfo.buf, bufinfo.len);
    }
    // An iterable of ints 0..255.
    ko_obj_t len_in = ko_obj_len_maybe(arg);
    vstr_t vstr;
    // The length, when the object has one, only sizes the first allocation. The number of bytes in
    // the result comes from the iteration itself.
    vstr_init(&vstr, len_in == KO_OBJ_NULL ? 16 : (size_t)KO_OBJ_SMALL_INT_VALUE(len_in));
    ko_obj_iter_buf_t iter_buf;
    ko_obj_t iterable = ko_getiter(arg, &iter_buf);
    ko_obj_t item;
    while ((item = ko_iternext(iterable)) != KO_OBJ_NULL) {
        ko_int_t v = ko_obj_get_int(item);
        // Checked before the cast, which would otherwise turn 256 into 0 without notice.
        if (v < 0 || v > 255) {
            ko_raise_ValueError(KO_ERROR_TEXT("bytes value out of range"));
        }
        vstr_add_byte(&vstr, (uint8_t)v);
    }
    return ko_obj_new_bytes_from_vstr(&vstr);
}

// ---------------------------------------------------------------------------
// Operators.

// rhs as the same kind of string as lhs_type (str, or bytes including user subclasses), or
// NULL.
static ko_obj_t str_same_type_operand(const ko_obj_type_t *lhs_type, ko_obj_t rhs_in) {
    ko_obj_t rhs = str_native(rhs_in);
    // The native value's type must match exactly, so a str operand is not accepted for bytes, nor
    // bytes for str.
    if (rhs != KO_OBJ_NULL && ko_obj_get_type(rhs) == lhs_type) {
        return rhs;
    }
    return KO_OBJ_NULL;
}

// The bytes of the right operand of a bytes operation: another bytes value or any readable
// buffer. False when it has neither.
static bool bytes_operand(ko_obj_t rhs_in, const uint8_t **data, size_t *len) {
    ko_obj_t rhs = str_same_type_operand(&ko_type_bytes, rhs_in);
    if (rhs != KO_OBJ_NULL) {
        *data = (const uint8_t *)ko_obj_str_get_data_no_check(rhs, len);
        return true;
    }
    ko_buffer_info_t bufinfo;
    if (ko_get_buffer(rhs_in, &bufinfo, KO_BUFFER_READ)) {
        *data = (const uint8_t *)bufinfo.buf;
        *len = bufinfo.len;
        return true;
    }
    return false;
}

// The operands of a % format: a tuple's items, or one argument (which, when it is exactly a
// dict, also serves as the mapping).
static ko_obj_t str_modulo(ko_obj_t lhs_in, ko_obj_t rhs_in) {
    // Starts out with the right operand as the only argument, which is what "%d" % 5 needs. A
    // tuple replaces this with its own items, so (1, 2) supplies two arguments.
    ko_obj_t *items = &rhs_in;
    size_t n = 1;
    ko_obj_t dict = KO_OBJ_NULL;
    if (ko_obj_is_tuple_compatible(rhs_in)) {
        ko_obj_tuple_get(rhs_in, &n, &items);
    } else if (ko_obj_is_type(rhs_in, &ko_type_dict)) {
        // The dict also stays in place as the single argument, so a plain %s can print it whole
        // while named fields look their values up in it.
        dict = rhs_in;
    } else {
        ko_obj_t tuple = ko_obj_subclass_native(rhs_in, &ko_type_tuple);
        // An instance of a user subclass of tuple spreads its items like a plain tuple; other
        // objects keep the single-argument form.
        if (tuple != KO_OBJ_NULL) {
            ko_obj_tuple_get(tuple, &n, &items);
        }
    }
    return ko_obj_str_modulo_format(lhs_in, n, items, dict);
}

// The length written in the last four bytes of a growable text buffer of cap bytes.
static inline uint32_t *growable_used(uint8_t *data, size_t cap) {
    return (uint32_t *)(void *)(data + cap - sizeof(uint32_t));
}

// lhs + rhs for str operands whose result is too long to be interned (py/objstr.h): in place
// at the end of lhs's growable buffer when lhs's text ends the buffer's text and the room is
// there, else in a new buffer with room for as much again.
static ko_obj_t str_concat_growable(ko_obj_t lhs_in, const uint8_t *lhs_data, size_t lhs_len,
                                    const uint8_t *rhs_data, size_t rhs_len) {
    size_t len = lhs_len + rhs_len;
    ko_obj_str_t *lhs = nullptr;
    if (!KO_OBJ_IS_QSTR(lhs_in) && ko_obj_is_type(lhs_in, &ko_type_str)) {
        lhs = (ko_obj_str_t *)KO_OBJ_TO_PTR(lhs_in);
    }
    size_t lhs_chars = 0;
    if (lhs != nullptr) {
        lhs_chars = (lhs->hash >> KO_STR_CHARS_SHIFT) & KO_STR_CHARS_MASK;  // 1 + count, or 0
    }
    uint8_t *data = nullptr;
    if (lhs != nullptr && (lhs->hash & KO_STR_FLAG_GROWABLE)) {
        uint8_t *buf = (uint8_t *)lhs->data;
        size_t cap = gc_nbytes(buf);
        if (cap >= len + 1 + sizeof(uint32_t) && *growable_used(buf, cap) == lhs_len) {
            data = buf;
            memcpy(data + lhs_len, rhs_data, rhs_len);
            data[len] = '\0';
            *growable_used(data, cap) = (uint32_t)len;
        }
    }
    if (data == nullptr) {
        if (len > UINT32_MAX - 64 || len + len / 2 < len) {
            m_malloc_fail(SIZE_MAX);
        }
        size_t cap = KO_ALIGN_UP(len + len / 2 + 1 + sizeof(uint32_t), KO_GC_BLOCK_BYTES);
        data = (uint8_t *)m_malloc_without_collect(cap);  // zeroed: the NUL is there
        cap = gc_nbytes(data);
        memcpy(data, lhs_data, lhs_len);
        memcpy(data + lhs_len, rhs_data, rhs_len);
        *growable_used(data, cap) = (uint32_t)len;
    }
    ko_obj_str_t *o = str_record(&ko_type_str, data, len, KO_STR_FLAG_GROWABLE);
    if (lhs_chars != 0) {
        str_set_char_count(o, lhs_chars - 1 + utf8_charlen(rhs_data, rhs_len));
    }
    return KO_OBJ_FROM_PTR(o);
}

ko_obj_t ko_obj_str_binary_op(ko_binary_op_t op, ko_obj_t lhs_in, ko_obj_t rhs_in) {
    if (op == KO_BINARY_OP_MODULO || op == KO_BINARY_OP_INPLACE_MODULO) {
        return str_modulo(lhs_in, rhs_in);
    }
    const ko_obj_type_t *lhs_type = ko_obj_get_type(lhs_in);
    bool is_bytes = lhs_type != &ko_type_str;
    GET_STR_DATA_LEN(lhs_in, lhs_data, lhs_len);

    if (op == KO_BINARY_OP_MULTIPLY || op == KO_BINARY_OP_INPLACE_MULTIPLY || op == KO_BINARY_OP_REVERSE_MULTIPLY) {
        ko_int_t n;
        if (ko_obj_is_float(rhs_in) || !ko_obj_get_int_maybe(rhs_in, &n)) {
            return KO_OBJ_NULL;
        }
        if (n <= 0 || lhs_len == 0) {
            return str_empty_of_type(lhs_type);
        }
        if (n == 1) {
            return lhs_in;
        }
        vstr_t vstr;
        vstr_init_len(&vstr, ko_seq_multiply_len(lhs_len, (size_t)n));
        ko_seq_multiply(lhs_data, 1, lhs_len, (size_t)n, vstr.buf);
        return ko_obj_new_str_type_from_vstr(lhs_type, &vstr);
    }

    // Every other operation needs the right operand's bytes: a string of the same type, or
    // for bytes any readable buffer.
    const uint8_t *rhs_data;
    size_t rhs_len;
    ko_obj_t rhs = str_same_type_operand(lhs_type, rhs_in);
    if (rhs != KO_OBJ_NULL) {
        rhs_data = (const uint8_t *)ko_obj_str_get_data_no_check(rhs, &rhs_len);
    } else if (!is_bytes) {
        if (op == KO_BINARY_OP_CONTAINS) {
            ko_obj_str_bad_implicit_conversion(rhs_in);
        }
        return KO_OBJ_NULL;
    } else if (!bytes_operand(rhs_in, &rhs_data, &rhs_len)) {
        return KO_OBJ_NULL;
    }

    switch (op) {
        case KO_BINARY_OP_ADD:
        case KO_BINARY_OP_INPLACE_ADD: {
            if (rhs_len == 0) {
                return lhs_in;
            }
            if (lhs_len == 0 && rhs != KO_OBJ_NULL) {
                return rhs;
            }
            if (lhs_len + rhs_len < lhs_len) {
                m_malloc_fail(SIZE_MAX);
            }
            if (!is_bytes && lhs_len + rhs_len > QSTR_MAX_LEN) {
                // Too long to be interned: appended into a growable buffer (py/objstr.h).
                return str_concat_growable(lhs_in, lhs_data, lhs_len, rhs_data, rhs_len);
            }
            vstr_t vstr;
            vstr_init_len(&vstr, lhs_len + rhs_len);
            memcpy(vstr.buf, lhs_data, lhs_len);
            memcpy(vstr.buf + lhs_len, rhs_data, rhs_len);
            return ko_obj_new_str_type_from_vstr(lhs_type, &vstr);
        }
        case KO_BINARY_OP_CONTAINS:
            return ko_obj_new_bool(find_subbytes(lhs_data, lhs_len, rhs_data, rhs_len, 1) != nullptr);
        case KO_BINARY_OP_EQUAL:
            if (rhs != KO_OBJ_NULL) {
                return ko_obj_new_bool(ko_obj_str_equal(lhs_in, rhs));
            }
            return ko_obj_new_bool(lhs_len == rhs_len && memcmp(lhs_data, rhs_data, lhs_len) == 0);
        case KO_BINARY_OP_LESS:
        case KO_BINARY_OP_LESS_EQUAL:
        case KO_BINARY_OP_MORE:
        case KO_BINARY_OP_MORE_EQUAL:
            return ko_obj_new_bool(ko_seq_cmp_bytes(op, lhs_data, lhs_len, rhs_data, rhs_len));
        default:
            return KO_OBJ_NULL;
    }
}

// Finds the first occurrence when direction is positive and the last one otherwise, returning a
// pointer into haystack or null. In "banana", "an" is found at offset 1 forwards and at offset 3
// backwards.
const uint8_t *find_subbytes(const uint8_t *haystack, size_t hlen, const uint8_t *needle, size_t nlen,
                             int direction) {
    if (hlen < nlen) {
        return nullptr;
    }
    if (nlen == 0) {
        // An empty needle matches at the end where the search starts, so a backward search gives
        // the position just past the last byte. Returning here also ensures that needle[0] exists
        // and that nlen - 1 does not wrap.
        return direction > 0 ? haystack : haystack + hlen;
    }
    // The last offset at which the needle still fits. For "nan" in "banana" it is 3, and
    // comparisons starting there end exactly at the haystack's end.
    size_t last = hlen - nlen;
    uint8_t first = needle[0];
    if (direction > 0) {
        const uint8_t *p = haystack;
        const uint8_t *top = haystack + last;
        while (p <= top) {
            // memchr jumps to the next possible start. The range includes top, hence the + 1; for
            // "nan" in "banana" the first call covers offsets 0 to 3 and stops at 2.
            p = (const uint8_t *)memchr(p, first, top - p + 1);
            if (p == nullptr) {
                return nullptr;
            }
            if (memcmp(p + 1, needle + 1, nlen - 1) == 0) {
                return p;
            }
            ++p;
        }
        return nullptr;
    }
    // The index is tested before it is decremented, so the body runs for last down to 0 and the
    // unsigned counter does not wrap within it.
    for (size_t i = last + 1; i-- > 0;) {
        if (haystack[i] == first && memcmp(haystack + i + 1, needle + 1, nlen - 1) == 0) {
            return haystack + i;
        }
    }
    return nullptr;
}

// ---------------------------------------------------------------------------
// Slots common to both types, and the bytes type.

ko_int_t ko_obj_str_get_buffer(ko_obj_t self_in, ko_buffer_info_t *bufinfo, ko_uint_t flags) {
    // Strings are immutable and their data may be shared between records, so a request for write
    // access is refused with a nonzero result.
    if (flags & KO_BUFFER_WRITE) {
        return 1;
    }
    GET_STR_DATA_LEN(self_in, str_data, str_len);
    // The const is cast away only to fit the buffer structure; whoever receives it must not write
    // through the pointer.
    bufinfo->buf = (void *)str_data;
    bufinfo->len = str_len;
    bufinfo->typecode = 'B';
    return 0;
}

static ko_obj_t bytes_unary_op(ko_unary_op_t op, ko_obj_t self_in) {
    // Only str values come as qstrs, so a bytes object can be read as a record without the qstr
    // test.
    const ko_obj_str_t *self = (const ko_obj_str_t *)KO_OBJ_TO_PTR(self_in);
    switch (op) {
        case KO_UNARY_OP_BOOL:
            return ko_obj_new_bool(self->len != 0);
        case KO_UNARY_OP_LEN:
            return KO_OBJ_NEW_SMALL_INT(self->len);
        case KO_UNARY_OP_HASH:
            return KO_OBJ_NEW_SMALL_INT(ko_obj_str_get_hash(self_in));
        default:
            return KO_OBJ_NULL;
    }
}

static ko_obj_t bytes_subscr(ko_obj_t self_in, ko_obj_t index, ko_obj_t value) {
    // The sentinel marks a read. Storing and deleting arrive with other values and are not
    // supported, since bytes are immutable.
    if (value != KO_OBJ_SENTINEL) {
        return KO_OBJ_NULL;
    }
    const ko_obj_str_t *self = (const ko_obj_str_t *)KO_OBJ_TO_PTR(self_in);
    if (ko_obj_is_type(index, &ko_type_slice)) {
        ko_bound_slice_t slice;
        if (!ko_seq_get_fast_slice_indexes(self->len, index, &slice)) {
            ko_raise_NotImplementedError(KO_ERROR_TEXT("only slices with step=1 (aka None) are supported"));
        }
        // A slice is copied into its own block: pointing into the middle would break the rule that
        // record data starts at the first byte of its block. An empty slice becomes the shared
        // empty value.
        return ko_obj_new_bytes(self->data + slice.start, slice.stop - slice.start);
    }
    size_t i = ko_get_index(&ko_type_bytes, self->len, index, false);
    // Indexing gives the byte as an integer, not as bytes of length one: b"abc"[1] is 98.
    return KO_OBJ_NEW_SMALL_INT(self->data[i]);
}

// The bytes iterator: {base, next function, the bytes object, index}.
struct bytes_it_t {
    ko_obj_base_t base;
    ko_iternext_fun_t iternext;
    // Holds the object rather than a bare data pointer, so the bytes stay reachable while the
    // iteration runs.
    ko_obj_t bytes;
    size_t cur;
};

static ko_obj_t bytes_it_iternext(ko_obj_t self_in) {
    bytes_it_t *self = (bytes_it_t *)KO_OBJ_TO_PTR(self_in);
    const ko_obj_str_t *b = (const ko_obj_str_t *)KO_OBJ_TO_PTR(self->bytes);
    // At the end cur stays equal to the length, so further calls keep returning KO_OBJ_NULL.
    if (self->cur < b->len) {
        return KO_OBJ_NEW_SMALL_INT(b->data[self->cur++]);
    }
    return KO_OBJ_NULL;
}

static ko_obj_t bytes_getiter(ko_obj_t self_in, ko_obj_iter_buf_t *iter_buf) {
    bytes_it_t *o = ko_obj_polymorph_iter_new<bytes_it_t>(iter_buf, bytes_it_iternext);
    o->bytes = self_in;
    o->cur = 0;
    return KO_OBJ_FROM_PTR(o);
}

KO_DEFINE_CONST_OBJ_TYPE(ko_type_bytes, KO_QSTR_bytes, KO_TYPE_FLAG_SUBSCR_ALLOWS_STACK_SLICE,
                         make_new, ko_obj_bytes_make_new,
                         print, bytes_print,
                         unary_op, bytes_unary_op,
                         binary_op, ko_obj_str_binary_op,
                         subscr, bytes_subscr,
                         getiter, bytes_getiter,
                         buffer, ko_obj_str_get_buffer,
                         locals_dict, (ko_obj_dict_t *)&ko_obj_bytes_locals_dict);
