// aesio.AES(key, mode=MODE_ECB, IV=None, counter=None, segment_size=8): rekey(key, IV=None),
// the mode property, encrypt_into(src, dest) and decrypt_into(src, dest).
//
// The source is copied into the destination and transformed there, so the two may be the same
// buffer. `counter` is kept as given and `segment_size` accepted; neither changes the modes.
#include <cstring>

#include "py/objtype.h"
#include "py/runtime.h"
#include "shared-bindings/aesio/aes.h"

// Returns a pointer into the key object's own buffer, not a copy, and stores the length through
// len. A wrong length raises ValueError, so the native layer is only handed 16, 24 or 32 bytes.
static const uint8_t *checked_key(ko_obj_t key, size_t *len) {
    ko_buffer_info_t bufinfo;
    ko_get_buffer_raise(key, &bufinfo, KO_BUFFER_READ);
    if (bufinfo.len != 16 && bufinfo.len != 24 && bufinfo.len != 32) {
        ko_raise_ValueError(KO_ERROR_TEXT("Key must be 16, 24, or 32 bytes long"));
    }
    *len = bufinfo.len;
    return (const uint8_t *)bufinfo.buf;
}

// The IV's 16 bytes, or NULL for None (zeros). Anything else that is not a buffer is refused
// rather than quietly replaced by zeros, which would weaken the encryption unnoticed.
static const uint8_t *checked_iv(ko_obj_t iv) {
    if (iv == ko_const_none) {
        return nullptr;
    }
    ko_buffer_info_t bufinfo;
    ko_get_buffer_raise(iv, &bufinfo, KO_BUFFER_READ);
    // The pointer goes on without a length, so this is the last place where a buffer that is not
    // exactly one block can be refused.
    ko_arg_validate_length(bufinfo.len, AES_BLOCK_LEN, KO_QSTR_IV);
    return (const uint8_t *)bufinfo.buf;
}

// The comparison is made on the full ko_int_t, before the cast to a byte. A number such as 256 +
// AES_MODE_CBC is therefore refused rather than cut down to a valid mode.
static uint8_t checked_mode(ko_int_t mode) {
    if (mode != AES_MODE_ECB && mode != AES_MODE_CBC && mode != AES_MODE_CTR) {
        ko_raise_NotImplementedError(KO_ERROR_TEXT("Requested AES mode is unsupported"));
    }
    return (uint8_t)mode;
}

// A method can be fetched from the type and called with some other object as self, so the cast to
// the record is made only after this type check.
static aesio_aes_obj_t *aes_self(ko_obj_t self_in) {
    return (aesio_aes_obj_t *)KO_OBJ_TO_PTR(ko_arg_validate_type(self_in, &aesio_aes_type, KO_QSTR_self));
}

static ko_obj_t aes_make_new(const ko_obj_type_t *type, size_t n_args, size_t n_kw, const ko_obj_t *args) {
    enum { ARG_key, ARG_mode, ARG_IV, ARG_counter, ARG_segment_size };
    // The entries must stay in the order of the enum above, because the parsed values are looked
    // up by its numbers.
    static const ko_arg_t allowed_args[] = {
        {KO_QSTR_key, KO_ARG_REQUIRED | KO_ARG_OBJ, {.u_obj = KO_OBJ_NULL}},
        {KO_QSTR_mode, KO_ARG_INT, {.u_int = AES_MODE_ECB}},
        {KO_QSTR_IV, KO_ARG_OBJ, {.u_rom_obj = KO_ROM_NONE}},
        {KO_QSTR_counter, KO_ARG_OBJ, {.u_rom_obj = KO_ROM_NONE}},
        {KO_QSTR_segment_size, KO_ARG_INT, {.u_int = 8}},
    };
    ko_arg_val_t vals[KO_ARRAY_SIZE(allowed_args)];
    ko_arg_parse_all_kw_array(n_args, n_kw, args, KO_ARRAY_SIZE(allowed_args), allowed_args, vals);
    size_t key_len;
    const uint8_t *key = checked_key(vals[ARG_key].u_obj, &key_len);
    uint8_t mode = checked_mode(vals[ARG_mode].u_int);
    const uint8_t *iv = checked_iv(vals[ARG_IV].u_obj);
    // The object is allocated only after the key, mode and IV have been accepted, so a bad
    // argument leaves no half-built object behind.
    aesio_aes_obj_t *self = ko_obj_malloc(aesio_aes_obj_t, type);
    self->counter = vals[ARG_counter].u_obj;
    common_hal_aesio_aes_construct(self, key, key_len, iv, mode);
    return KO_OBJ_FROM_PTR(self);
}

// Leaving out IV does not keep the old chaining block: the default None becomes NULL, which the
// native layer takes as zeros.
static ko_obj_t aes_rekey(size_t n_args, const ko_obj_t *args, ko_map_t *kw_args) {
    enum { ARG_key, ARG_IV };
    static const ko_arg_t allowed_args[] = {
        {KO_QSTR_key, KO_ARG_REQUIRED | KO_ARG_OBJ, {.u_obj = KO_OBJ_NULL}},
        {KO_QSTR_IV, KO_ARG_OBJ, {.u_rom_obj = KO_ROM_NONE}},
    };
    aesio_aes_obj_t *self = aes_self(args[0]);
    ko_arg_val_t vals[KO_ARRAY_SIZE(allowed_args)];
    // args[0] is self, so the parser gets the rest: for rekey(key), n_args is 2 and it sees one
    // positional argument.
    ko_arg_parse_all(n_args - 1, args + 1, kw_args, KO_ARRAY_SIZE(allowed_args), allowed_args, vals);
    size_t key_len;
    const uint8_t *key = checked_key(vals[ARG_key].u_obj, &key_len);
    // Both arguments are checked before the native call, so a bad IV leaves the old key in use.
    const uint8_t *iv = checked_iv(vals[ARG_IV].u_obj);
    common_hal_aesio_aes_rekey(self, key, key_len, iv);
    return ko_const_none;
}
KO_DEFINE_CONST_FUN_OBJ_KW(aes_rekey_obj, 2, aes_rekey);

static ko_obj_t aes_get_mode(ko_obj_t self_in) {
    return KO_OBJ_NEW_SMALL_INT(aes_self(self_in)->mode);
}
KO_DEFINE_CONST_FUN_OBJ_1(aes_get_mode_obj, aes_get_mode);

static ko_obj_t aes_set_mode(ko_obj_t self_in, ko_obj_t mode) {
    aesio_aes_obj_t *self = aes_self(self_in);
    // An unsupported number raises while the argument is being worked out, so the object keeps its
    // previous mode.
    common_hal_aesio_aes_set_mode(self, checked_mode(ko_obj_get_int(mode)));
    return ko_const_none;
}
KO_DEFINE_CONST_FUN_OBJ_2(aes_set_mode_obj, aes_set_mode);

// The three slots are getter, setter and deleter; None means there is no deleter.
static const ko_obj_property_t aes_mode_obj = {
    {&ko_type_property}, {(ko_obj_t)&aes_get_mode_obj, (ko_obj_t)&aes_set_mode_obj, ko_const_none}};

// Checks the buffers for the mode and copies src into dest; returns dest's bytes.
static ko_buffer_info_t prepare_into(aesio_aes_obj_t *self, ko_obj_t src, ko_obj_t dest) {
    // All the checks come before the copy, so a call that raises here leaves dest as it was.
    ko_buffer_info_t src_info;
    ko_buffer_info_t dest_info;
    ko_get_buffer_raise(src, &src_info, KO_BUFFER_READ);
    ko_get_buffer_raise(dest, &dest_info, KO_BUFFER_WRITE);
    if (src_info.len != dest_info.len) {
        ko_raise_ValueError(KO_ERROR_TEXT("Source and destination buffers must be the same length"));
    }
    // ECB takes exactly one block: 32 bytes are refused too, although they are a multiple of 16.
    if (self->mode == AES_MODE_ECB && src_info.len != AES_BLOCK_LEN) {
        ko_raise_ValueError(KO_ERROR_TEXT("ECB only operates on 16 bytes at a time"));
    }
    // CBC accepts 0, 16 or 48 bytes and refuses 20. CTR has no check of its own, so 5 bytes pass
    // as long as both buffers have that length.
    if (self->mode == AES_MODE_CBC && src_info.len % AES_BLOCK_LEN != 0) {
        ko_raise_ValueError(KO_ERROR_TEXT("CBC blocks must be multiples of 16 bytes"));
    }
    // memmove rather than memcpy, because src and dest may overlap or be the same buffer.
    memmove(dest_info.buf, src_info.buf, src_info.len);
    return dest_info;
}

// Both directions share this path, so they apply the same checks. The native call sees only dest,
// which by then holds the copied input and is overwritten with the result.
static void transform_into(ko_obj_t self_in, ko_obj_t src, ko_obj_t dest, bool encrypt) {
    aesio_aes_obj_t *self = aes_self(self_in);
    ko_buffer_info_t out = prepare_into(self, src, dest);
    if (encrypt) {
        common_hal_aesio_aes_encrypt(self, (uint8_t *)out.buf, out.len);
    } else {
        common_hal_aesio_aes_decrypt(self, (uint8_t *)out.buf, out.len);
    }
}

static ko_obj_t aes_encrypt_into(ko_obj_t self_in, ko_obj_t src, ko_obj_t dest) {
    transform_into(self_in, src, dest, true);
    return ko_const_none;
}
KO_DEFINE_CONST_FUN_OBJ_3(aes_encrypt_into_obj, aes_encrypt_into);

static ko_obj_t aes_decrypt_into(ko_obj_t self_in, ko_obj_t src, ko_obj_t dest) {
    transform_into(self_in, src, dest, false);
    return ko_const_none;
}
KO_DEFINE_CONST_FUN_OBJ_3(aes_decrypt_into_obj, aes_decrypt_into);

static const ko_rom_map_elem_t aes_locals_table[] = {
    {KO_ROM_QSTR(KO_QSTR_rekey), KO_ROM_PTR(&aes_rekey_obj)},
    {KO_ROM_QSTR(KO_QSTR_mode), KO_ROM_PTR(&aes_mode_obj)},
    {KO_ROM_QSTR(KO_QSTR_encrypt_into), KO_ROM_PTR(&aes_encrypt_into_obj)},
    {KO_ROM_QSTR(KO_QSTR_decrypt_into), KO_ROM_PTR(&aes_decrypt_into_obj)},
};
KO_DEFINE_CONST_DICT(aes_locals_dict, aes_locals_table);

KO_DEFINE_CONST_OBJ_TYPE(aesio_aes_type, KO_QSTR_AES, KO_TYPE_FLAG_SPECIAL_ACCESSORS,
                         make_new, aes_make_new,
                         locals_dict, (ko_obj_dict_t *)&aes_locals_dict);
