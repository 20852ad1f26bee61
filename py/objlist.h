// Lists: a growable array of object words. Slots from len to alloc - 1 are always NULL so
// that the collector never keeps a dropped item alive; the list owns its item array, whose
// capacity is at least 4 once set from scratch. While a sort runs, the array is detached
// (items NULL, len and alloc 0) so that code called by the sort cannot move it.
#pragma once

#include "py/obj.h"

struct ko_obj_list_t {
    ko_obj_base_t base;
    size_t alloc;
    size_t len;
    ko_obj_t *items;
};

// Initialises a list record embedded in another structure: capacity max(n, 4), length n,
// n NULL items. Allocates the item array (MemoryError).
void ko_obj_list_init(ko_obj_list_t *o, size_t n);
// Inserts `item` before `position` (0..len). Allocates when the array is full.
void ko_obj_list_insert(ko_obj_t self_in, size_t position, ko_obj_t item);
// Removes and returns the item at `position` (a valid index); IndexError "pop from empty list"
// when the list is empty. May shrink the item array.
ko_obj_t ko_obj_list_pop(ko_obj_t self_in, size_t position);
// Removes the first item equal to `value`; ValueError "object not in sequence" if none.
void ko_obj_list_remove(ko_obj_t self_in, ko_obj_t value);
// Empties the list and resets its capacity to 4.
void ko_obj_list_clear(ko_obj_t self_in);
// Appends every item of `iterable` (a list is copied in one block). Returns None.
ko_obj_t ko_obj_list_extend(ko_obj_t self_in, ko_obj_t iterable);
// list.sort(*, key=None, reverse=False): args[0] is the list. Returns None.
ko_obj_t ko_obj_list_sort(size_t n_args, const ko_obj_t *args, ko_map_t *kw_args);

// The slots of `list`, for types that embed a list.
ko_obj_t ko_obj_list_make_new(const ko_obj_type_t *type, size_t n_args, size_t n_kw, const ko_obj_t *args);
ko_obj_t ko_obj_list_getiter(ko_obj_t o_in, ko_obj_iter_buf_t *iter_buf);
