// User classes and their instances (py/objtype.cpp).
//
// An instance keeps its attributes in `members` (names are interned strings) and, when its
// class derives from a native type, exactly one native sub-object in subobj[0], which holds
// the "native part not built yet" marker until the native constructor has run.
#pragma once

#include "py/map.h"
#include "py/obj.h"

struct ko_obj_instance_t {
    ko_obj_base_t base;
    ko_map_t members;
    ko_obj_t subobj[];
};

// A fresh instance of the user class `cls`; *native_base receives the class's native base
// (NULL if none). Allocates.
ko_obj_t ko_obj_new_instance(const ko_obj_type_t *cls, const ko_obj_type_t **native_base);
