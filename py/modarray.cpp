// The array module: the array type (py/objarray.cpp).
#include "py/map.h"
#include "py/obj.h"

// Exposes the array type to programs as the read-only module `array`: the table becomes a constant
// dict, the dict the module's globals, and the module is then registered under its name.
static const ko_rom_map_elem_t ko_module_array_globals_table[] = {
    {KO_ROM_QSTR(KO_QSTR___name__), KO_ROM_QSTR(KO_QSTR_array)},
    {KO_ROM_QSTR(KO_QSTR_array), KO_ROM_PTR(&ko_type_array)},
};
KO_DEFINE_CONST_DICT(ko_module_array_globals, ko_module_array_globals_table);

KO_DEFINE_CONST_MODULE(ko_module_array, &ko_module_array_globals);
KO_REGISTER_EXTENSIBLE_MODULE(KO_QSTR_array, ko_module_array);
