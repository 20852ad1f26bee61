// Shared sequence helpers and slice objects.
//
// A slice object holds three arbitrary objects (None for an absent part). Normalising it
// against a sequence length gives a ko_bound_slice_t of machine integers:
// - ko_obj_slice_indices: the bounds as Python's slice.indices gives them: for step > 0,
//   0 <= start, stop <= len; for step < 0, -1 <= start, stop <= len - 1.
// - ko_seq_get_fast_slice_indexes: the same, then adjusted so that the items taken are
//   start, start + step, ... while start < stop (step > 0) or start >= stop (step < 0), and
//   an empty slice has start == stop.
// Lists, tuples, strings, bytes and arrays share the comparison, repetition and search code.
#pragma once

#include "py/obj.h"

struct ko_obj_slice_t {
    ko_obj_base_t base;
    ko_obj_t start;
    ko_obj_t stop;
    ko_obj_t step;
};

struct ko_bound_slice_t {
    ko_int_t start;
    ko_int_t stop;
    ko_int_t step;
};

// Normalises `slice` against `length` (see above). ValueError "slice step cannot be zero";
// TypeError when a bound is not an integer. Integers too big for a word are clamped.
void ko_obj_slice_indices(ko_obj_t slice, ko_int_t length, ko_bound_slice_t *result);
// The three stored objects of a slice.
void ko_obj_slice_get(ko_obj_t slice, ko_obj_t *start, ko_obj_t *stop, ko_obj_t *step);
// A slice whose parts are all None or small ints: `slice` itself when it already is one,
// else *tmp filled with the converted parts. Converting may run Python code (__int__), so
// mutable sequences call this before they read their length.
ko_obj_t ko_obj_slice_plain(ko_obj_t slice, ko_obj_slice_t *tmp);

// Fast bounds (see above); returns true when the step is 1.
bool ko_seq_get_fast_slice_indexes(ko_uint_t len, ko_obj_t slice, ko_bound_slice_t *indexes);
// The number of items a fast-bounds slice takes.
size_t ko_seq_slice_len(const ko_bound_slice_t *indexes);
// A new list of the items a fast-bounds slice takes. Allocates.
ko_obj_t ko_seq_extract_slice(const ko_obj_t *seq, const ko_bound_slice_t *indexes);

// item_count * times; OverflowError "small int overflow" when it does not fit a signed word.
size_t ko_seq_multiply_len(size_t item_count, size_t times);
// Copies the block of len items of item_size bytes `times` times back to back into dest.
void ko_seq_multiply(const void *items, size_t item_size, size_t len, size_t times, void *dest);

// Item equality as containers use it: the same object is equal to itself before any __eq__
// is asked, so a list holding a NaN equals itself and finds it.
static inline bool ko_seq_item_equal(ko_obj_t a, ko_obj_t b) {
    return a == b || ko_obj_equal(a, b);
}

// Lexicographic comparison; op is LESS, MORE, EQUAL, LESS_EQUAL or MORE_EQUAL. The object
// form calls == and the operator on items, so it may run Python code and raise.
bool ko_seq_cmp_bytes(ko_uint_t op, const uint8_t *data1, size_t len1, const uint8_t *data2, size_t len2);
bool ko_seq_cmp_objs(ko_uint_t op, const ko_obj_t *items1, size_t len1, const ko_obj_t *items2, size_t len2);

// A start or stop argument of index() normalised against len as a slice bound; integers
// beyond a word clamp to 0 or len as they do in slices.
size_t ko_seq_search_bound(const ko_obj_type_t *type, size_t len, ko_obj_t bound);
// seq.index(value[, start[, stop]]): args[0] is the sequence, args[1] the value. Returns
// a small int; ValueError "object not in sequence" when absent.
ko_obj_t ko_seq_index_obj(const ko_obj_t *items, size_t len, size_t n_args, const ko_obj_t *args);
// The number of items equal to value, as a small int.
ko_obj_t ko_seq_count_obj(const ko_obj_t *items, size_t len, ko_obj_t value);
