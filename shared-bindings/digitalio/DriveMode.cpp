// digitalio.DriveMode (shared-bindings/digitalio/DriveMode.h).
#include "shared-bindings/digitalio/DriveMode.h"

// Ties the two drive modes to Python objects: each member pairs a C value with its name and type,
// and the type's dict lists the members under the same names, so a new mode needs both a member
// and a table entry.
FW_ENUM_MEMBER(digitalio_drive_mode_type, digitalio_drive_mode_push_pull_obj, DRIVE_MODE_PUSH_PULL, KO_QSTR_PUSH_PULL);
FW_ENUM_MEMBER(digitalio_drive_mode_type, digitalio_drive_mode_open_drain_obj, DRIVE_MODE_OPEN_DRAIN, KO_QSTR_OPEN_DRAIN);

static const ko_rom_map_elem_t digitalio_drive_mode_locals_table[] = {
    {KO_ROM_QSTR(KO_QSTR_PUSH_PULL), KO_ROM_PTR(&digitalio_drive_mode_push_pull_obj)},
    {KO_ROM_QSTR(KO_QSTR_OPEN_DRAIN), KO_ROM_PTR(&digitalio_drive_mode_open_drain_obj)},
};
KO_DEFINE_CONST_DICT(digitalio_drive_mode_locals_dict, digitalio_drive_mode_locals_table);

FW_ENUM_TYPE(digitalio_drive_mode_type, KO_QSTR_DriveMode, KO_QSTR_digitalio, &digitalio_drive_mode_locals_dict);
