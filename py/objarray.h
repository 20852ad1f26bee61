// Arrays, bytearray and memoryview: one record, three types.
//
// ko_obj_array_t {base, typecode:8, free:24, len, items}:
// - array and bytearray: `typecode` is the element code (bytearray: BYTEARRAY_TYPECODE) in
//   bits 0..6; bit 7 (KO_ARRAY_EXPORTED) is set once a memoryview has been made over the
//   items. `items` is an unscanned heap block of at least (len + free) items, owned by the
//   object, or memory the object was handed by reference (not on the heap, never freed).
//   `free` may understate the spare capacity (it is capped at 24 bits); it never overstates it.
// - memoryview: bits 0..6 of `typecode` are the element code, bit 7 (KO_MEMVIEW_WRITABLE)
//   marks a writable view; `free` is the view's start offset in items; `items` is the start
//   of the viewed buffer (a heap block head keeps the block alive), which the view does not own.
// A block a memoryview may point into is never freed or shrunk by its array: growth that
// must move such an exported block copies it and leaves the old one to the collector, so a
// view never reads or writes memory that has been handed out again.
#pragma once

#include "py/binary.h"
#include "py/obj.h"

struct ko_obj_array_t {
    ko_obj_base_t base;
    size_t typecode : 8;
    size_t free : 24;
    size_t len;  // in items
    void *items;
};
static_assert(sizeof(ko_obj_array_t) == 4 * sizeof(void *), "the array record is four words");

#define KO_ARRAY_CODE_MASK (0x7f)
#define KO_ARRAY_EXPORTED (0x80)
#define KO_MEMVIEW_WRITABLE (0x80)
#define KO_MEMVIEW_OFFSET_MAX (0xffffff)
#define KO_ARRAY_FREE_MAX (0xffffff)

// A new array of `typecode` with n zeroed items. MemoryError when n items are too many.
ko_obj_array_t *array_new(char typecode, size_t n);

// bytearray constructors: a copy of n bytes (items may be NULL for zeros), n zero bytes, and
// one over n bytes of memory the caller hands over (not copied; the heap need not own it).
ko_obj_t ko_obj_new_bytearray(size_t n, const void *items);
ko_obj_t ko_obj_new_bytearray_of_zeros(size_t n);
ko_obj_t ko_obj_new_bytearray_by_ref(size_t n, void *items);
// A writable memoryview of nitems elements of `typecode` at items (not owned).
ko_obj_t ko_obj_new_memoryview(char typecode, size_t nitems, void *items);

// array.append / extend, for array and bytearray (self must be one). Both return None; they
// raise MemoryError with the object unchanged when it cannot grow.
ko_obj_t ko_obj_array_append(ko_obj_t self_in, ko_obj_t arg);
ko_obj_t ko_obj_array_extend(ko_obj_t self_in, ko_obj_t arg_in);

// The element code of an array, bytearray or memoryview.
static inline char ko_obj_array_typecode(const ko_obj_array_t *o) {
    return (char)(o->typecode & KO_ARRAY_CODE_MASK);
}
