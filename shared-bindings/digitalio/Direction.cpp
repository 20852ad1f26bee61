// digitalio.Direction (shared-bindings/digitalio/Direction.h).
#include "shared-bindings/digitalio/Direction.h"

// Defines the two direction constants, their lookup table and the enumeration type that holds it.
// Each member names the type, and the type's dict points back at the members, which the header's
// extern declarations make possible.
FW_ENUM_MEMBER(digitalio_direction_type, digitalio_direction_input_obj, DIRECTION_INPUT, KO_QSTR_INPUT);
FW_ENUM_MEMBER(digitalio_direction_type, digitalio_direction_output_obj, DIRECTION_OUTPUT, KO_QSTR_OUTPUT);

static const ko_rom_map_elem_t digitalio_direction_locals_table[] = {
    {KO_ROM_QSTR(KO_QSTR_INPUT), KO_ROM_PTR(&digitalio_direction_input_obj)},
    {KO_ROM_QSTR(KO_QSTR_OUTPUT), KO_ROM_PTR(&digitalio_direction_output_obj)},
};
KO_DEFINE_CONST_DICT(digitalio_direction_locals_dict, digitalio_direction_locals_table);

FW_ENUM_TYPE(digitalio_direction_type, KO_QSTR_Direction, KO_QSTR_digitalio, &digitalio_direction_locals_dict);
