// In-memory streams io.StringIO and io.BytesIO (the record is shared by both types).
#pragma once

#include "py/obj.h"

struct vstr_t;

struct ko_obj_stringio_t {
    ko_obj_base_t base;
    vstr_t *vstr;      // the contents; NULL once closed
    ko_uint_t pos;     // may lie beyond the contents
    ko_obj_t ref_obj;  // the str or bytes whose memory the contents still share, or NULL
};
