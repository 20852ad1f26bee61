// hashlib's Hash type: update(data), digest(), digest_size. Objects are made by hashlib.new.
#include "shared-bindings/hashlib/Hash.h"

#include "py/objstr.h"
#include "py/objtype.h"
#include "py/runtime.h"

// Exposes a running digest to Python by checking arguments, calling the native hash functions and
// turning a false result into RuntimeError. Updates change the record held in the object; digest
// reads it without ending it, so calls to the two may be mixed freely.
[[noreturn]] static void raise_hash_failed(void) {
    ko_raise_RuntimeError(KO_ERROR_TEXT("hash operation failed"));
}

// The type check comes before the cast, because a method fetched from the type can be called with
// any object as its first argument.
static hashlib_hash_obj_t *hash_self(ko_obj_t self_in) {
    return (hashlib_hash_obj_t *)KO_OBJ_TO_PTR(ko_arg_validate_type(self_in, &hashlib_hash_type, KO_QSTR_self));
}

static ko_obj_t hash_update(ko_obj_t self_in, ko_obj_t data) {
    hashlib_hash_obj_t *self = hash_self(self_in);
    ko_buffer_info_t bufinfo;
    ko_get_buffer_raise(data, &bufinfo, KO_BUFFER_READ);
    if (!common_hal_hashlib_hash_update(self, (const uint8_t *)bufinfo.buf, bufinfo.len)) {
        raise_hash_failed();
    }
    return ko_const_none;
}
KO_DEFINE_CONST_FUN_OBJ_2(hash_update_obj, hash_update);

static ko_obj_t hash_digest(ko_obj_t self_in) {
    hashlib_hash_obj_t *self = hash_self(self_in);
    size_t size = common_hal_hashlib_hash_get_digest_size(self);
    uint8_t out[PSA_HASH_MAX_SIZE];
    // The size is tested first, so the native call never gets a length larger than the stack
    // buffer. For SHA-1, 20 of its bytes are filled and returned.
    if (size > sizeof(out) || !common_hal_hashlib_hash_digest(self, out, size)) {
        raise_hash_failed();
    }
    return ko_obj_new_bytes(out, size);
}
KO_DEFINE_CONST_FUN_OBJ_1(hash_digest_obj, hash_digest);

static ko_obj_t hash_get_digest_size(ko_obj_t self_in) {
    return KO_OBJ_NEW_SMALL_INT(common_hal_hashlib_hash_get_digest_size(hash_self(self_in)));
}
KO_DEFINE_CONST_FUN_OBJ_1(hash_get_digest_size_obj, hash_get_digest_size);

// With None in the other two slots, the property has a getter alone.
static const ko_obj_property_t hash_digest_size_obj = {
    {&ko_type_property}, {(ko_obj_t)&hash_get_digest_size_obj, ko_const_none, ko_const_none}};

static const ko_rom_map_elem_t hash_locals_table[] = {
    {KO_ROM_QSTR(KO_QSTR_digest), KO_ROM_PTR(&hash_digest_obj)},
    {KO_ROM_QSTR(KO_QSTR_digest_size), KO_ROM_PTR(&hash_digest_size_obj)},
    {KO_ROM_QSTR(KO_QSTR_update), KO_ROM_PTR(&hash_update_obj)},
};
KO_DEFINE_CONST_DICT(hash_locals_dict, hash_locals_table);

KO_DEFINE_CONST_OBJ_TYPE(hashlib_hash_type, KO_QSTR_Hash, KO_TYPE_FLAG_SPECIAL_ACCESSORS,
                         locals_dict, (ko_obj_dict_t *)&hash_locals_dict);
