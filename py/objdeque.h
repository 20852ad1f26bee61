// collections.deque: a double-ended queue in a ring of object words.
//
// The ring has alloc slots; items lie from i_get up to (not including) i_put, wrapping at
// alloc, so the deque is empty when i_get == i_put and holds at most alloc - 1 items.
// Slots outside the items are NULL, so that the collector keeps nothing dropped.
// A deque made with a maxlen has alloc = maxlen + 1 for its whole life; bit 0 of `flags`
// then makes a store into a full deque raise instead of dropping the item at the other
// end. A deque made without one has KO_DEQUE_FLAG_GROWS set: a store into a full ring
// moves the items into a ring twice the size (laid out from slot 0) and nothing is dropped.
#pragma once

#include "py/obj.h"

struct ko_obj_deque_t {
    ko_obj_base_t base;
    size_t alloc;
    size_t i_get;
    size_t i_put;
    ko_obj_t *items;
    uint32_t flags;
};

#define KO_DEQUE_FLAG_FULL_RAISES (1)
#define KO_DEQUE_FLAG_GROWS (0x80000000u)

// Add an item at the right or left end; IndexError "full" when full and the flag is set,
// MemoryError (with the deque unchanged) when a growing ring cannot grow. Both return None.
ko_obj_t ko_obj_deque_append(ko_obj_t self_in, ko_obj_t arg);
ko_obj_t ko_obj_deque_appendleft(ko_obj_t self_in, ko_obj_t arg);
// Appends every item of an iterable. Returns None.
ko_obj_t ko_obj_deque_extend(ko_obj_t self_in, ko_obj_t arg_in);
