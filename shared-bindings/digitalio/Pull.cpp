// digitalio.Pull (shared-bindings/digitalio/Pull.h).
#include "shared-bindings/digitalio/Pull.h"

// Defines Python objects for the two pulls and the type listing them. PULL_NONE gets no member,
// since Python code writes None for it, so conversions must handle None separately.
FW_ENUM_MEMBER(digitalio_pull_type, digitalio_pull_up_obj, PULL_UP, KO_QSTR_UP);
FW_ENUM_MEMBER(digitalio_pull_type, digitalio_pull_down_obj, PULL_DOWN, KO_QSTR_DOWN);

static const ko_rom_map_elem_t digitalio_pull_locals_table[] = {
    {KO_ROM_QSTR(KO_QSTR_UP), KO_ROM_PTR(&digitalio_pull_up_obj)},
    {KO_ROM_QSTR(KO_QSTR_DOWN), KO_ROM_PTR(&digitalio_pull_down_obj)},
};
KO_DEFINE_CONST_DICT(digitalio_pull_locals_dict, digitalio_pull_locals_table);

FW_ENUM_TYPE(digitalio_pull_type, KO_QSTR_Pull, KO_QSTR_digitalio, &digitalio_pull_locals_dict);
