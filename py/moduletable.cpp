// The built-in module tables of one program.
//
// The interpreter core is shared by the board firmware, korrin, kor-cross and the unit tests,
// but the modules differ: the board's hardware modules (board, digitalio, storage ...) exist
// only in the firmware. So this file is not part of the core library; each program compiles it
// against the moduledefs.generated.h that tools/gen_modules.py made from that program's sources.
#include "py/runtime.h"

#include "genhdr/moduledefs.generated.h"

#define KO_DECLARE_MODULE_(name, obj) extern const ko_obj_module_t obj;
KO_BUILTIN_MODULE_LIST(KO_DECLARE_MODULE_)
KO_EXTENSIBLE_MODULE_LIST(KO_DECLARE_MODULE_)
#undef KO_DECLARE_MODULE_

// Each table ends with a null entry that is not counted, so that an empty list still
// makes a valid array.
#define KO_MODULE_ENTRY_(name, obj) {KO_ROM_QSTR(name), KO_ROM_PTR(&obj)},
static const ko_rom_map_elem_t builtin_module_table[] = {
    KO_BUILTIN_MODULE_LIST(KO_MODULE_ENTRY_){KO_ROM_QSTR(KO_QSTRnull), KO_ROM_NONE},
};
static const ko_rom_map_elem_t extensible_module_table[] = {
    KO_EXTENSIBLE_MODULE_LIST(KO_MODULE_ENTRY_){KO_ROM_QSTR(KO_QSTRnull), KO_ROM_NONE},
};
#undef KO_MODULE_ENTRY_

static const ko_map_t builtin_module_map = {1, 1, 1, KO_ARRAY_SIZE(builtin_module_table) - 1,
                                            KO_ARRAY_SIZE(builtin_module_table) - 1,
                                            (ko_map_elem_t *)(ko_rom_map_elem_t *)builtin_module_table};
static const ko_map_t extensible_module_map = {1, 1, 1, KO_ARRAY_SIZE(extensible_module_table) - 1,
                                               KO_ARRAY_SIZE(extensible_module_table) - 1,
                                               (ko_map_elem_t *)(ko_rom_map_elem_t *)extensible_module_table};

const ko_map_t *ko_builtin_module_map(bool extensible) {
    return extensible ? &extensible_module_map : &builtin_module_map;
}
