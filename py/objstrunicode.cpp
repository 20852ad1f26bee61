// The str type: character indexing, slicing, length and iteration over UTF-8 text.
//
// A str's bytes are always well-formed UTF-8 (py/objstr.h), so walking from a character
// start always lands on another character start or the end. Positions seen by Python count
// characters and are converted to byte pointers here:
// - A heap record keeps its character count (py/objstr.h), so len() is constant time and an
//   ASCII text (as many characters as bytes) converts without walking.
// - Other texts walk from the nearest known position: the start, the end, or a position
//   converted recently in the same text (position_cache below), so stepping through a long
//   text by find(x, pos), slices or indices costs the distance moved, not the offset.
// Single characters produced by indexing and iteration are interned, so s[i] and for loops
// over text never allocate a heap string.
#include "py/gc.h"
#include "py/objstr_internal.h"
#include "py/print.h"

// Texts shorter than this are walked from an end: a cache lookup would cost as much.
#define STR_CACHE_MIN_LEN (64)
#define STR_CACHE_ENTRIES (2)

// The heap str record behind self, if any: the only records whose count may be stored and
// whose bytes are known never to change (read-only and static records are left alone).
static ko_obj_str_t *heap_str_record(ko_obj_t self) {
    if (self == KO_OBJ_NULL || KO_OBJ_IS_QSTR(self) || !ko_obj_is_type(self, &ko_type_str)) {
        return nullptr;
    }
    ko_obj_str_t *o = (ko_obj_str_t *)KO_OBJ_TO_PTR(self);
    return gc_ptr_on_heap(o) ? o : nullptr;
}

size_t str_char_count(ko_obj_t self, const uint8_t *data, size_t len) {
    if (len < STR_CACHE_MIN_LEN) {
        return utf8_charlen(data, len);  // short: counting is cheaper than finding the record
    }
    ko_obj_str_t *o = heap_str_record(self);
    if (o != nullptr && o->data == data) {
        size_t stored = (o->hash >> KO_STR_CHARS_SHIFT) & KO_STR_CHARS_MASK;
        if (stored != 0) {
            return stored - 1;
        }
        size_t chars = utf8_charlen(data, len);
        str_set_char_count(o, chars);
        return chars;
    }
    return utf8_charlen(data, len);
}

// Recent conversions in non-ASCII texts: character `index` starts at byte `offset` of the
// text at `data`. The bytes of a live str never change and its data block is freed only by
// a sweep, so an entry is valid until the next sweep (`sweep`); the heap addresses are only
// compared, never followed, and keep nothing alive.
struct str_position_t {
    const uint8_t *data;
    size_t len;
    size_t sweep;
    size_t index;
    size_t offset;
};
static str_position_t position_cache[STR_CACHE_ENTRIES];
static size_t position_cache_next;

static str_position_t *cached_position(const uint8_t *data, size_t len) {
    size_t sweep = gc_sweep_count();
    for (str_position_t &p : position_cache) {
        if (p.data == data && p.len == len && p.sweep == sweep) {
            return &p;
        }
    }
    return nullptr;
}

static void remember_position(str_position_t *entry, const uint8_t *data, size_t len, size_t index, size_t offset) {
    if (entry == nullptr) {
        entry = &position_cache[position_cache_next];
        position_cache_next = (position_cache_next + 1) % STR_CACHE_ENTRIES;
        entry->data = data;
        entry->len = len;
        entry->sweep = gc_sweep_count();
    }
    entry->index = index;
    entry->offset = offset;
}

// The byte offset of character `target` (0 <= target <= chars) of a non-ASCII text, walking
// from the nearest of the start, the end and the cached position.
static size_t walk_to_char(const uint8_t *data, size_t len, size_t chars, size_t target, bool cacheable) {
    size_t from_index = 0;
    size_t from_offset = 0;
    size_t distance = target;
    if (chars - target < distance) {
        from_index = chars;
        from_offset = len;
        distance = chars - target;
    }
    str_position_t *entry = cacheable ? cached_position(data, len) : nullptr;
    if (entry != nullptr) {
        size_t d = entry->index > target ? entry->index - target : target - entry->index;
        if (d < distance) {
            from_index = entry->index;
            from_offset = entry->offset;
        }
    }
    const uint8_t *p = data + from_offset;
    const uint8_t *top = data + len;
    for (size_t i = from_index; i < target; ++i) {
        ++p;
        while (p < top && UTF8_IS_CONT(*p)) {
            ++p;
        }
    }
    for (size_t i = from_index; i > target; --i) {
        --p;
        while (p > data && UTF8_IS_CONT(*p)) {
            --p;
        }
    }
    if (cacheable) {
        remember_position(entry, data, len, target, (size_t)(p - data));
    }
    return (size_t)(p - data);
}

// True when conversions in these bytes of self are worth remembering and safe to: a long
// text of a heap record.
static inline bool position_cacheable(ko_obj_t self, const uint8_t *data, size_t len) {
    if (len < STR_CACHE_MIN_LEN) {
        return false;
    }
    const ko_obj_str_t *o = heap_str_record(self);
    return o != nullptr && o->data == data;
}

const uint8_t *str_index_to_ptr(const ko_obj_type_t *type, const uint8_t *self_data, size_t self_len,
                                ko_obj_t index, bool is_slice, ko_obj_t self) {
    if (type != &ko_type_str) {
        if (is_slice && ko_obj_is_type(index, &ko_type_int)) {
            // A big integer bound lies beyond either end.
            return ko_obj_int_sign(index) < 0 ? self_data : self_data + self_len;
        }
        return self_data + ko_get_index(type, self_len, index, is_slice);
    }
    ko_int_t i;
    if (KO_OBJ_IS_SMALL_INT(index)) {
        i = KO_OBJ_SMALL_INT_VALUE(index);
    } else if (ko_obj_is_bool(index)) {
        i = index == ko_const_true;
    } else if (ko_obj_is_int(index)) {
        // A big integer lies outside any text this heap can hold.
        if (!is_slice) {
            ko_raise_IndexError(KO_ERROR_TEXT("string index out of range"));
        }
        return ko_obj_int_sign(index) < 0 ? self_data : self_data + self_len;
    } else {
        ko_raise_TypeError_varg(KO_ERROR_TEXT("string indices must be integers, not %s"),
                                ko_obj_get_type_str(index));
    }
    size_t chars = str_char_count(self, self_data, self_len);
    if (i < 0) {
        i += (ko_int_t)chars;
        if (i < 0) {
            if (is_slice) {
                return self_data;
            }
            ko_raise_IndexError(KO_ERROR_TEXT("string index out of range"));
        }
    }
    if ((size_t)i >= chars) {
        if (is_slice) {
            return self_data + self_len;
        }
        ko_raise_IndexError(KO_ERROR_TEXT("string index out of range"));
    }
    if (chars == self_len) {
        return self_data + i;  // ASCII: one byte a character
    }
    return self_data + walk_to_char(self_data, self_len, chars, (size_t)i, position_cacheable(self, self_data, self_len));
}

size_t str_ptr_to_index(ko_obj_t self, const uint8_t *data, size_t len, const uint8_t *p) {
    size_t offset = (size_t)(p - data);
    if (len < STR_CACHE_MIN_LEN) {
        return utf8_charlen(data, offset);
    }
    size_t chars = str_char_count(self, data, len);
    if (chars == len) {
        return offset;
    }
    bool cacheable = position_cacheable(self, data, len);
    str_position_t *entry = cacheable ? cached_position(data, len) : nullptr;
    size_t index;
    if (entry != nullptr && (entry->offset > offset ? entry->offset - offset : offset - entry->offset) <
                                (offset < len - offset ? offset : len - offset)) {
        index = entry->offset <= offset ? entry->index + utf8_charlen(data + entry->offset, offset - entry->offset)
                                        : entry->index - utf8_charlen(data + offset, entry->offset - offset);
    } else if (offset <= len - offset) {
        index = utf8_charlen(data, offset);
    } else {
        index = chars - utf8_charlen(p, len - offset);
    }
    if (cacheable) {
        remember_position(entry, data, len, index, offset);
    }
    return index;
}

static ko_obj_t str_subscr(ko_obj_t self_in, ko_obj_t index, ko_obj_t value) {
    if (value != KO_OBJ_SENTINEL) {
        return KO_OBJ_NULL;  // strings are immutable; the runtime reports it
    }
    GET_STR_DATA_LEN(self_in, self_data, self_len);
    if (ko_obj_is_type(index, &ko_type_slice)) {
        const ko_obj_slice_t *slice = (const ko_obj_slice_t *)KO_OBJ_TO_PTR(index);
        if (slice->step != ko_const_none && !(KO_OBJ_IS_SMALL_INT(slice->step) &&
                                               KO_OBJ_SMALL_INT_VALUE(slice->step) == 1)) {
            ko_raise_NotImplementedError(KO_ERROR_TEXT("only slices with step=1 (aka None) are supported"));
        }
        const uint8_t *top = self_data + self_len;
        const uint8_t *pstart = self_data;
        const uint8_t *pstop = top;
        if (slice->start != ko_const_none) {
            pstart = str_index_to_ptr(&ko_type_str, self_data, self_len, slice->start, true, self_in);
        }
        if (slice->stop != ko_const_none) {
            pstop = str_index_to_ptr(&ko_type_str, self_data, self_len, slice->stop, true, self_in);
        }
        if (pstop <= pstart) {
            return KO_OBJ_NEW_QSTR(KO_QSTR_);
        }
        if (pstart == self_data && pstop == top) {
            return self_in;
        }
        return ko_obj_new_str_of_type(&ko_type_str, pstart, pstop - pstart);
    }
    const uint8_t *s = str_index_to_ptr(&ko_type_str, self_data, self_len, index, false, self_in);
    const uint8_t *e = utf8_next_char(s);
    const uint8_t *top = self_data + self_len;
    return str_new_char(s, (e > top ? top : e) - s);
}

static ko_obj_t str_unary_op(ko_unary_op_t op, ko_obj_t self_in) {
    GET_STR_DATA_LEN(self_in, str_data, str_len);
    switch (op) {
        case KO_UNARY_OP_BOOL:
            return ko_obj_new_bool(str_len != 0);
        case KO_UNARY_OP_LEN:
            return KO_OBJ_NEW_SMALL_INT(str_char_count(self_in, str_data, str_len));
        case KO_UNARY_OP_HASH:
            return KO_OBJ_NEW_SMALL_INT(ko_obj_str_get_hash(self_in));
        default:
            return KO_OBJ_NULL;
    }
}

static void str_print(const ko_print_t *print, ko_obj_t self_in, ko_print_kind_t kind) {
    GET_STR_DATA_LEN(self_in, str_data, str_len);
    switch (kind & ~PRINT_EXC_SUBCLASS) {
        case PRINT_REPR:
            ko_str_print_quoted(print, str_data, str_len, false);
            break;
        case PRINT_JSON:
            ko_str_print_json(print, str_data, str_len);
            break;
        default:
            print->print_strn(print->data, (const char *)str_data, str_len);
            break;
    }
}

// The str iterator: {base, next function, the string, byte offset of the next character}.
struct str_it_t {
    ko_obj_base_t base;
    ko_iternext_fun_t iternext;
    ko_obj_t str;
    size_t cur;
};

static ko_obj_t str_it_iternext(ko_obj_t self_in) {
    str_it_t *self = (str_it_t *)KO_OBJ_TO_PTR(self_in);
    GET_STR_DATA_LEN(self->str, str_data, str_len);
    if (self->cur >= str_len) {
        return KO_OBJ_NULL;
    }
    const uint8_t *s = str_data + self->cur;
    size_t n = 1;
    while (self->cur + n < str_len && UTF8_IS_CONT(s[n])) {
        ++n;
    }
    self->cur += n;
    return str_new_char(s, n);
}

static ko_obj_t str_getiter(ko_obj_t self_in, ko_obj_iter_buf_t *iter_buf) {
    str_it_t *o = ko_obj_polymorph_iter_new<str_it_t>(iter_buf, str_it_iternext);
    o->str = self_in;
    o->cur = 0;
    return KO_OBJ_FROM_PTR(o);
}

KO_DEFINE_CONST_OBJ_TYPE(ko_type_str, KO_QSTR_str, KO_TYPE_FLAG_PRINT_JSON | KO_TYPE_FLAG_SUBSCR_ALLOWS_STACK_SLICE,
                         make_new, ko_obj_str_make_new,
                         print, str_print,
                         unary_op, str_unary_op,
                         binary_op, ko_obj_str_binary_op,
                         subscr, str_subscr,
                         getiter, str_getiter,
                         buffer, ko_obj_str_get_buffer,
                         locals_dict, (ko_obj_dict_t *)&ko_obj_str_locals_dict);
