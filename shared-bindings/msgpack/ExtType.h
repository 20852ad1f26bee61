// msgpack.ExtType: an extension value of the MessagePack format, a type code and its bytes.
#pragma once

#include "py/obj.h"

struct mod_msgpack_extype_obj_t {
    ko_obj_base_t base;  // mod_msgpack_exttype_type
    int32_t code;        // 0 to 127 when set from Python; unpacking may give any signed byte
    ko_obj_t data;       // any object; packing it needs a readable buffer
};

extern const ko_obj_type_t mod_msgpack_exttype_type;

// A new ExtType with the code and data as given (no range check: unpacked codes may be
// negative). Allocates.
ko_obj_t mod_msgpack_exttype_new(int32_t code, ko_obj_t data);
