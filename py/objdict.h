// Dictionaries, ordered dictionaries and dictionary views.
//
// A dict is {base, map} (py/map.h): `dict`, `OrderedDict` (the map is ordered: entries lie
// densely in insertion order) or, as the native part of an instance, either of them under a
// user subclass. A dict whose map is fixed lives in read-only memory (module globals, type
// locals) and refuses every change with TypeError. Iteration walks the live table one slot at
// a time, so a dict changed while it is iterated never makes an iterator read outside it.
#pragma once

#include "py/map.h"
#include "py/obj.h"

enum ko_dict_view_kind_t {
    KO_DICT_VIEW_ITEMS = 0,
    KO_DICT_VIEW_KEYS = 1,
    KO_DICT_VIEW_VALUES = 2,
};

struct ko_obj_dict_view_t {
    ko_obj_base_t base;  // ko_type_dict_view
    ko_obj_t dict;
    ko_dict_view_kind_t kind;
};

extern const ko_obj_type_t ko_type_dict_view;

// Initialises a dict record embedded in another structure, with room for n entries.
void ko_obj_dict_init(ko_obj_dict_t *dict, size_t n);
// Raises TypeError (no message) if the dict is read-only.
void ko_ensure_not_fixed(const ko_obj_dict_t *dict);
// The next live entry at or after slot *cur (advancing *cur past it), or NULL at the end.
ko_map_elem_t *ko_dict_iter_next(ko_obj_dict_t *dict, size_t *cur);
// dict.update(other): `other` is a dict, an object with keys() and __getitem__, or an iterable
// of pairs (ValueError "dict update sequence has wrong length" for any other item).
void ko_obj_dict_update_from(ko_obj_t self_in, ko_obj_t other);

// The slots of `dict`, shared with OrderedDict.
ko_obj_t ko_obj_dict_getiter(ko_obj_t self_in, ko_obj_iter_buf_t *iter_buf);
