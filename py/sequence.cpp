// Shared sequence helpers: slice bounds, slice extraction, repetition, lexicographic
// comparison and searching. The bounds conventions are described in py/sequence.h.
#include "py/sequence.h"

#include "py/objlist.h"
#include "py/runtime.h"
#include "py/stackctrl.h"

// ---------------------------------------------------------------------------
// Slice bounds.

// A slice part as a machine integer. Big integers clamp to the small-int range, which is
// far beyond any in-memory length, so a[:10**20] means "to the end" as it does in Python.
static ko_int_t slice_part_int(ko_obj_t o) {
    ko_int_t v;
    if (KO_OBJ_IS_SMALL_INT(o)) {
        return KO_OBJ_SMALL_INT_VALUE(o);
    }
    // Only the sign of a big integer is read, so its magnitude never has to fit a machine word.
    if (ko_obj_is_type(o, &ko_type_int)) {
        return ko_obj_int_sign(o) < 0 ? KO_SMALL_INT_MIN : KO_SMALL_INT_MAX;
    }
    // Any other object goes through the general conversion, whose result can be a full word;
    // clamping keeps it in the range that slice_part_plain can box as a small int.
    v = ko_obj_get_int(o);
    if (v > KO_SMALL_INT_MAX) {
        v = KO_SMALL_INT_MAX;
    } else if (v < KO_SMALL_INT_MIN) {
        v = KO_SMALL_INT_MIN;
    }
    return v;
}

// A bound made relative to the end when negative and clamped to lo..hi.
static ko_int_t slice_bound(ko_obj_t o, ko_int_t length, ko_int_t lo, ko_int_t hi) {
    ko_int_t v = slice_part_int(o);
    // With length 5, -2 becomes 3, while -9 becomes -4 and is then clamped to lo: 0 for a forward
    // slice, -1 for a backward one.
    if (v < 0) {
        v += length;
    }
    return v < lo ? lo : v > hi ? hi : v;
}

static bool slice_part_is_plain(ko_obj_t o) {
    return o == ko_const_none || KO_OBJ_IS_SMALL_INT(o);
}

static ko_obj_t slice_part_plain(ko_obj_t o) {
    return slice_part_is_plain(o) ? o : KO_OBJ_NEW_SMALL_INT(slice_part_int(o));
}

// The result may point at tmp, so tmp has to live as long as the returned object is used. The
// original slice is left unmodified.
ko_obj_t ko_obj_slice_plain(ko_obj_t slice, ko_obj_slice_t *tmp) {
    const ko_obj_slice_t *self = (const ko_obj_slice_t *)KO_OBJ_TO_PTR(slice);
    if (slice_part_is_plain(self->start) && slice_part_is_plain(self->stop) && slice_part_is_plain(self->step)) {
        return slice;
    }
    tmp->base.type = &ko_type_slice;
    tmp->start = slice_part_plain(self->start);
    tmp->stop = slice_part_plain(self->stop);
    tmp->step = slice_part_plain(self->step);
    return KO_OBJ_FROM_PTR(tmp);
}

void ko_obj_slice_indices(ko_obj_t slice, ko_int_t length, ko_bound_slice_t *result) {
    const ko_obj_slice_t *self = (const ko_obj_slice_t *)KO_OBJ_TO_PTR(slice);
    ko_int_t step = 1;
    if (self->step != ko_const_none) {
        // The step is converted first: its sign selects the clamping range, and a zero step raises
        // before start or stop is converted.
        step = slice_part_int(self->step);
        if (step == 0) {
            ko_raise_ValueError_varg(KO_ERROR_TEXT("%q step cannot be zero"), KO_QSTR_slice);
        }
    }
    if (step > 0) {
        result->start = self->start == ko_const_none ? 0 : slice_bound(self->start, length, 0, length);
        result->stop = self->stop == ko_const_none ? length : slice_bound(self->stop, length, 0, length);
    } else {
        // Here -1 means "before the first item", so a[::-1] on length 5 gives 4, -1, -1. A stop
        // written as -1 still means the last item (4); it takes -6 or lower to reach the -1 bound.
        result->start = self->start == ko_const_none ? length - 1 : slice_bound(self->start, length, -1, length - 1);
        result->stop = self->stop == ko_const_none ? -1 : slice_bound(self->stop, length, -1, length - 1);
    }
    result->step = step;
}

bool ko_seq_get_fast_slice_indexes(ko_uint_t len, ko_obj_t slice, ko_bound_slice_t *indexes) {
    ko_obj_slice_indices(slice, (ko_int_t)len, indexes);
    if (indexes->step < 0) {
        // stop now names the last item taken rather than the one past it
        indexes->stop += 1;
        // Backward bounds are inclusive, so start == stop would take one item; an empty slice
        // needs stop one above start. On length 5, a[1:3:-1] has stop 3, then 4, and ends as start
        // 1, stop 2.
        if (indexes->start < indexes->stop) {
            indexes->stop = indexes->start + 1;
        }
    } else if (indexes->start > indexes->stop) {
        // Crossed bounds collapse onto start: a[4:2] becomes 4, 4, so stop - start is never
        // negative.
        indexes->stop = indexes->start;
    }
    return indexes->step == 1;
}

size_t ko_seq_slice_len(const ko_bound_slice_t *indexes) {
    ko_int_t start = indexes->start, stop = indexes->stop, step = indexes->step;
    // Both divisions count a partial last step as an item. Bounds 0, 5, 2 give 4 / 2 + 1 = 3 items
    // (0, 2, 4); backward bounds 4, 0, -2 also give 3 (4, 2, 0).
    if (step > 0) {
        return start < stop ? (size_t)((stop - start - 1) / step + 1) : 0;
    }
    return start >= stop ? (size_t)((start - stop) / -step + 1) : 0;
}

// The bounds must come from ko_seq_get_fast_slice_indexes. Those of ko_obj_slice_indices have an
// exclusive backward stop: 4, -1, -1 would count 6 items and read seq[-1].
ko_obj_t ko_seq_extract_slice(const ko_obj_t *seq, const ko_bound_slice_t *indexes) {
    size_t n = ko_seq_slice_len(indexes);
    ko_obj_t list = ko_obj_new_list(n, nullptr);
    ko_obj_t *dest = ((ko_obj_list_t *)KO_OBJ_TO_PTR(list))->items;
    ko_int_t i = indexes->start;
    // Counting with k instead of testing i against stop lets one loop serve both directions.
    for (size_t k = 0; k < n; ++k, i += indexes->step) {
        dest[k] = seq[i];
    }
    return list;
}

// ---------------------------------------------------------------------------
// Repetition.

size_t ko_seq_multiply_len(size_t item_count, size_t times) {
    ko_int_t product;
    // The product is checked as a signed word, so a result that only fits unsigned raises too.
    if (__builtin_mul_overflow((ko_int_t)item_count, (ko_int_t)times, &product)) {
        ko_raise_msg(&ko_type_OverflowError, KO_ERROR_TEXT("small int overflow"));
    }
    return (size_t)product;
}

void ko_seq_multiply(const void *items, size_t item_size, size_t len, size_t times, void *dest) {
    size_t block = item_size * len;
    uint8_t *d = (uint8_t *)dest;
    // An empty block leaves dest untouched, however large times is. Otherwise dest needs room for
    // block * times bytes and must not overlap items, as memcpy requires.
    if (block == 0) {
        return;
    }
    for (size_t i = 0; i < times; ++i) {
        memcpy(d, items, block);
        d += block;
    }
}

// ---------------------------------------------------------------------------
// Comparison.

bool ko_seq_cmp_bytes(ko_uint_t op, const uint8_t *data1, size_t len1, const uint8_t *data2, size_t len2) {
    if (op == KO_BINARY_OP_EQUAL && len1 != len2) {
        return false;
    }
    // a < b is evaluated as b > a, which leaves only MORE, MORE_EQUAL and EQUAL to handle below.
    if (op == KO_BINARY_OP_LESS || op == KO_BINARY_OP_LESS_EQUAL) {
        const uint8_t *d = data1;
        data1 = data2;
        data2 = d;
        size_t l = len1;
        len1 = len2;
        len2 = l;
        op = op == KO_BINARY_OP_LESS ? KO_BINARY_OP_MORE : KO_BINARY_OP_MORE_EQUAL;
    }
    size_t common = len1 < len2 ? len1 : len2;
    int res = common != 0 ? memcmp(data1, data2, common) : 0;
    if (op == KO_BINARY_OP_EQUAL) {
        return res == 0;
    }
    if (res != 0) {
        return res > 0;
    }
    // When one operand is a prefix of the other, the longer one is greater: "ab" < "abc" is
    // swapped, matches over 2 bytes, and 3 > 2 gives true.
    if (len1 != len2) {
        return len1 > len2;
    }
    return op == KO_BINARY_OP_MORE_EQUAL;
}

bool ko_seq_cmp_objs(ko_uint_t op, const ko_obj_t *items1, size_t len1, const ko_obj_t *items2, size_t len2) {
    KO_STACK_CHECK();  // nested sequences compare recursively
    if (op == KO_BINARY_OP_EQUAL && len1 != len2) {
        return false;
    }
    if (op == KO_BINARY_OP_LESS || op == KO_BINARY_OP_LESS_EQUAL) {
        const ko_obj_t *t = items1;
        items1 = items2;
        items2 = t;
        size_t l = len1;
        len1 = len2;
        len2 = l;
        op = op == KO_BINARY_OP_LESS ? KO_BINARY_OP_MORE : KO_BINARY_OP_MORE_EQUAL;
    }
    size_t common = len1 < len2 ? len1 : len2;
    for (size_t i = 0; i < common; ++i) {
        // The first unequal pair decides the ordering and later items are not looked at. [1, 9] <
        // [2, 0] is swapped, so the answer is that of 2 > 1.
        if (!ko_seq_item_equal(items1[i], items2[i])) {
            if (op == KO_BINARY_OP_EQUAL) {
                return false;
            }
            return ko_binary_op((ko_binary_op_t)op, items1[i], items2[i]) == ko_const_true;
        }
    }
    if (len1 != len2) {
        return len1 > len2;
    }
    // Every item matched and the lengths agree, so EQUAL and MORE_EQUAL both hold; unlike the byte
    // form, EQUAL has not returned earlier.
    return op != KO_BINARY_OP_MORE;
}

// ---------------------------------------------------------------------------
// Search.

size_t ko_seq_search_bound(const ko_obj_type_t *type, size_t len, ko_obj_t bound) {
    if (ko_obj_is_type(bound, &ko_type_int)) {
        return ko_obj_int_sign(bound) < 0 ? 0 : len;  // beyond any length
    }
    return ko_get_index(type, len, bound, true);
}

ko_obj_t ko_seq_index_obj(const ko_obj_t *items, size_t len, size_t n_args, const ko_obj_t *args) {
    const ko_obj_type_t *type = ko_obj_get_type(args[0]);
    size_t start = 0, stop = len;
    // n_args counts the sequence itself, so 3 means a start was given and 4 a stop as well.
    if (n_args >= 3) {
        start = ko_seq_search_bound(type, len, args[2]);
        if (n_args >= 4) {
            stop = ko_seq_search_bound(type, len, args[3]);
        }
    }
    // A start at or past stop skips the loop and ends in the ValueError. The index returned counts
    // from the beginning of the sequence, not from start.
    for (size_t i = start; i < stop; ++i) {
        if (ko_seq_item_equal(items[i], args[1])) {
            return KO_OBJ_NEW_SMALL_INT(i);
        }
    }
    ko_raise_ValueError(KO_ERROR_TEXT("object not in sequence"));
}

ko_obj_t ko_seq_count_obj(const ko_obj_t *items, size_t len, ko_obj_t value) {
    size_t n = 0;
    for (size_t i = 0; i < len; ++i) {
        if (ko_seq_item_equal(items[i], value)) {
            ++n;
        }
    }
    return KO_OBJ_NEW_SMALL_INT(n);
}
