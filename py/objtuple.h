// Tuples: an immutable array of (2 + len) words in one heap block. Code that builds a tuple
// allocates it with NULL items and fills them before handing it out. Every empty tuple is
// the read-only ko_const_empty_tuple_obj.
#pragma once

#include "py/obj.h"

struct ko_obj_tuple_t {
    ko_obj_base_t base;
    size_t len;
    ko_obj_t items[];
};
