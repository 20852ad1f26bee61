// The iterators of lists and ranges, which the interpreter loop steps in line for `for`
// loops (the most common ones by far): their records and next functions.
//
// Both live in the caller's iteration buffer. A list iterator is a polymorphic iterator
// whose next function is ko_list_it_iternext; a range iterator is of type ko_type_range_it.
#pragma once

#include "py/obj.h"
#include "py/objlist.h"

struct ko_list_it_t {
    ko_obj_polymorph_iter_t it;
    ko_obj_list_t *list;
    size_t cur;
};

// The next item of a list iterator, or NULL at the end (items appended meanwhile are seen).
static inline ko_obj_t ko_list_it_next(ko_list_it_t *self) {
    if (self->cur < self->list->len) {
        return self->list->items[self->cur++];
    }
    return KO_OBJ_NULL;
}
ko_obj_t ko_list_it_iternext(ko_obj_t self_in);

struct ko_range_it_t {
    ko_obj_base_t base;
    ko_int_t cur;
    ko_int_t stop;
    ko_int_t step;
};
extern const ko_obj_type_t ko_type_range_it;

// The next value of a range iterator as a machine integer: true and *value, or false at
// the end. Once the next value would pass stop the iterator parks on stop, so the addition
// never overflows.
static inline bool ko_range_it_next(ko_range_it_t *o, ko_int_t *value) {
    ko_int_t cur = o->cur;
    ko_int_t step = o->step;
    if (step > 0 ? cur < o->stop : cur > o->stop) {
        ko_int_t next;
        if (__builtin_add_overflow(cur, step, &next) || (step > 0 ? next >= o->stop : next <= o->stop)) {
            next = o->stop;
        }
        o->cur = next;
        *value = cur;
        return true;
    }
    return false;
}
