// The struct module: the Python face of shared-module/struct (argument checks, buffers and
// offsets). Formats and their errors are described in shared-bindings/struct/__init__.h.
#include "shared-bindings/struct/__init__.h"

#include <cstring>

#include "py/runtime.h"
#include "py/vstr.h"

// Turns Python calls into a format plus a start and an end pointer for the native layer, which
// walks the format and converts the values. pack sizes its own buffer with calcsize, while the
// other packing and unpacking calls work directly in the caller's buffer. The end pointer marks
// the end of the buffer, not of the record, so the native layer can tell whether the record fits.
// Offsets go through record_start before they are added to a pointer.
static ko_obj_t struct_calcsize(ko_obj_t fmt_in) {
    return ko_obj_new_int_from_uint(shared_modules_struct_calcsize(fmt_in));
}
KO_DEFINE_CONST_FUN_OBJ_1(struct_calcsize_obj, struct_calcsize);

static ko_obj_t struct_pack(size_t n_args, const ko_obj_t *args) {
    // Also rejects a bad format before anything is allocated. The order prefix changes the size:
    // "<bhi" takes 1 + 2 + 4 = 7 bytes, "@bhi" takes 8, because h is aligned to offset 2.
    size_t size = shared_modules_struct_calcsize(args[0]);
    vstr_t vstr;
    vstr_init_len(&vstr, size);
    uint8_t *p = (uint8_t *)vstr.buf;
    // Cleared first so that a byte the packing leaves alone, such as an alignment gap, reads as 0
    // and not as old heap contents.
    memset(p, 0, size);
    // args[0] is the format, so the values start at args[1]; the minimum of one argument set below
    // keeps n_args - 1 from wrapping.
    shared_modules_struct_pack_into(args[0], p, p + size, n_args - 1, &args[1]);
    return ko_obj_new_bytes_from_vstr(&vstr);
}
KO_DEFINE_CONST_FUN_OBJ_VAR(struct_pack_obj, 1, struct_pack);

// The start of a record `offset` bytes into a buffer of `len` bytes; a negative offset counts
// from the end. An offset still before the start raises RuntimeError "Buffer too small"; one
// past the end raises the error a too short buffer gives (packing and unpacking word it apart).
static size_t record_start(ko_int_t offset, size_t len, bool unpacking) {
    // For a 10-byte buffer, -4 becomes 6, while -12 becomes -2 and raises.
    if (offset < 0) {
        offset += (ko_int_t)len;
        if (offset < 0) {
            ko_raise_RuntimeError(KO_ERROR_TEXT("Buffer too small"));
        }
    }
    // An offset equal to len is let through: a record of size 0 fits there, and a larger one is
    // refused by the native layer. The cast is sound because offset is no longer negative.
    if ((size_t)offset > len) {
        if (unpacking) {
            ko_raise_RuntimeError(KO_ERROR_TEXT("buffer too small"));
        }
        ko_raise_RuntimeError(KO_ERROR_TEXT("Buffer too small"));
    }
    return (size_t)offset;
}

static ko_obj_t struct_pack_into(size_t n_args, const ko_obj_t *args) {
    ko_buffer_info_t bufinfo;
    // Asking for write access makes a read-only object such as bytes raise before any packing
    // starts.
    ko_get_buffer_raise(args[1], &bufinfo, KO_BUFFER_WRITE);
    uint8_t *start = (uint8_t *)bufinfo.buf;
    uint8_t *end = start + bufinfo.len;
    size_t offset = record_start(ko_obj_get_int(args[2]), bufinfo.len, false);
    // Format, buffer and offset come first, so the values start at args[3]. If a value fails,
    // those packed before it stay in the caller's buffer.
    shared_modules_struct_pack_into(args[0], start + offset, end, n_args - 3, &args[3]);
    return ko_const_none;
}
KO_DEFINE_CONST_FUN_OBJ_VAR(struct_pack_into_obj, 3, struct_pack_into);

static ko_obj_t struct_unpack(ko_obj_t fmt_in, ko_obj_t buffer_in) {
    ko_buffer_info_t bufinfo;
    ko_get_buffer_raise(buffer_in, &bufinfo, KO_BUFFER_READ);
    uint8_t *start = (uint8_t *)bufinfo.buf;
    // True demands that the buffer be exactly one record long.
    return shared_modules_struct_unpack_from(fmt_in, start, start + bufinfo.len, true);
}
KO_DEFINE_CONST_FUN_OBJ_2(struct_unpack_obj, struct_unpack);

static ko_obj_t struct_unpack_from(size_t n_args, const ko_obj_t *pos_args, ko_map_t *kw_args) {
    enum { ARG_format, ARG_buffer, ARG_offset };
    static const ko_arg_t allowed[] = {
        {KO_QSTR_format, KO_ARG_REQUIRED | KO_ARG_OBJ, {.u_obj = KO_OBJ_NULL}},
        {KO_QSTR_buffer, KO_ARG_REQUIRED | KO_ARG_OBJ, {.u_obj = KO_OBJ_NULL}},
        {KO_QSTR_offset, KO_ARG_INT, {.u_int = 0}},
    };
    ko_arg_val_t vals[KO_ARRAY_SIZE(allowed)];
    ko_arg_parse_all(n_args, pos_args, kw_args, KO_ARRAY_SIZE(allowed), allowed, vals);
    ko_buffer_info_t bufinfo;
    ko_get_buffer_raise(vals[ARG_buffer].u_obj, &bufinfo, KO_BUFFER_READ);
    uint8_t *start = (uint8_t *)bufinfo.buf;
    uint8_t *end = start + bufinfo.len;
    size_t offset = record_start(vals[ARG_offset].u_int, bufinfo.len, true);
    // False permits bytes after the record, so a program can step through many records: with "<H"
    // and offset 2 it reads bytes 2 and 3 and ignores the rest.
    return shared_modules_struct_unpack_from(vals[ARG_format].u_obj, start + offset, end, false);
}
KO_DEFINE_CONST_FUN_OBJ_KW(struct_unpack_from_obj, 0, struct_unpack_from);

static const ko_rom_map_elem_t struct_module_globals_table[] = {
    {KO_ROM_QSTR(KO_QSTR___name__), KO_ROM_QSTR(KO_QSTR_struct)},
    {KO_ROM_QSTR(KO_QSTR_calcsize), KO_ROM_PTR(&struct_calcsize_obj)},
    {KO_ROM_QSTR(KO_QSTR_pack), KO_ROM_PTR(&struct_pack_obj)},
    {KO_ROM_QSTR(KO_QSTR_pack_into), KO_ROM_PTR(&struct_pack_into_obj)},
    {KO_ROM_QSTR(KO_QSTR_unpack), KO_ROM_PTR(&struct_unpack_obj)},
    {KO_ROM_QSTR(KO_QSTR_unpack_from), KO_ROM_PTR(&struct_unpack_from_obj)},
};
KO_DEFINE_CONST_DICT(struct_module_globals, struct_module_globals_table);

KO_DEFINE_CONST_MODULE(struct_module, &struct_module_globals);
KO_REGISTER_MODULE(KO_QSTR_struct, struct_module);
