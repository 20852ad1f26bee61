// The errno module: the error numbers the system reports and their names.
//
// Both tables come from KO_ERRNO_LIST (py/errno_table.h) in its order: the module's globals
// hold the constants as small ints, and `errorcode` is a fixed, ordered dict from each number
// to its interned name. The dict's keys are ints, so it is not marked all-qstr and looks keys
// up by equality (errorcode[2.0] finds ENOENT, as in any dict).
#include "py/errno_table.h"
#include "py/map.h"

static const ko_rom_map_elem_t errorcode_table[] = {
#define ERRNO_CODE_ENTRY_(name, num, qst) {KO_ROM_INT(num), KO_ROM_QSTR(qst)},
    KO_ERRNO_LIST(ERRNO_CODE_ENTRY_)
#undef ERRNO_CODE_ENTRY_
};

static const ko_obj_dict_t errorcode_dict = {
    {&ko_type_dict},
    {0, 1, 1, KO_ARRAY_SIZE(errorcode_table), KO_ARRAY_SIZE(errorcode_table),
     (ko_map_elem_t *)(ko_rom_map_elem_t *)errorcode_table}};

static const ko_rom_map_elem_t ko_module_errno_globals_table[] = {
    {KO_ROM_QSTR(KO_QSTR___name__), KO_ROM_QSTR(KO_QSTR_errno)},
    {KO_ROM_QSTR(KO_QSTR_errorcode), KO_ROM_PTR(&errorcode_dict)},
#define ERRNO_CONST_ENTRY_(name, num, qst) {KO_ROM_QSTR(qst), KO_ROM_INT(num)},
    KO_ERRNO_LIST(ERRNO_CONST_ENTRY_)
#undef ERRNO_CONST_ENTRY_
};
KO_DEFINE_CONST_DICT(ko_module_errno_globals, ko_module_errno_globals_table);

KO_DEFINE_CONST_MODULE(ko_module_errno, &ko_module_errno_globals);
KO_REGISTER_EXTENSIBLE_MODULE(KO_QSTR_errno, ko_module_errno);
