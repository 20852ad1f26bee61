// The aesio module: the AES type, its mode numbers, the block size and the key sizes.
#include "py/runtime.h"
#include "shared-bindings/aesio/aes.h"

namespace {
// Spells out a tuple's header, length and items with a fixed array of three, so that the key_size
// tuple can be a constant.
struct rom_tuple3_t {
    ko_obj_base_t base;
    size_t len;
    ko_rom_obj_t items[3];
};
}  // namespace

// These are the lengths checked_key in aes.cpp accepts, so the two must change together.
static const rom_tuple3_t aesio_key_size_obj = {
    {&ko_type_tuple}, 3, {KO_ROM_INT(16), KO_ROM_INT(24), KO_ROM_INT(32)}};

// The mode entries use the same constants that checked_mode compares against.
static const ko_rom_map_elem_t aesio_module_globals_table[] = {
    {KO_ROM_QSTR(KO_QSTR___name__), KO_ROM_QSTR(KO_QSTR_aesio)},
    {KO_ROM_QSTR(KO_QSTR_AES), KO_ROM_PTR(&aesio_aes_type)},
    {KO_ROM_QSTR(KO_QSTR_MODE_ECB), KO_ROM_INT(AES_MODE_ECB)},
    {KO_ROM_QSTR(KO_QSTR_MODE_CBC), KO_ROM_INT(AES_MODE_CBC)},
    {KO_ROM_QSTR(KO_QSTR_MODE_CTR), KO_ROM_INT(AES_MODE_CTR)},
    {KO_ROM_QSTR(KO_QSTR_block_size), KO_ROM_INT(AES_BLOCK_LEN)},
    {KO_ROM_QSTR(KO_QSTR_key_size), KO_ROM_PTR(&aesio_key_size_obj)},
};
KO_DEFINE_CONST_DICT(aesio_module_globals, aesio_module_globals_table);

KO_DEFINE_CONST_MODULE(aesio_module, &aesio_module_globals);
KO_REGISTER_MODULE(KO_QSTR_aesio, aesio_module);
