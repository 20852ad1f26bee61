// Lists: a growable array of object words. Slots from len to alloc - 1 are always NULL so
// that the collector never keeps a dropped item alive; the list owns its item array.
#pragma once

#include "py/obj.h"

struct ko_obj_list_t {
    ko_obj_base_t base;
    size_t alloc;
    size_t len;
    ko_obj_t *items;
};

void ko_obj_list_init(ko_obj_list_t *o, size_t n);
