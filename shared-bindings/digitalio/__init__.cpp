// The digitalio module: DigitalInOut and its enumerations.
#include "py/runtime.h"
#include "shared-bindings/digitalio/DigitalInOut.h"
#include "shared-bindings/digitalio/Direction.h"
#include "shared-bindings/digitalio/DriveMode.h"
#include "shared-bindings/digitalio/Pull.h"

// Collects the four digitalio types in one constant globals dict, wraps that dict in a module
// object and registers it under the module's name. The types themselves are defined elsewhere; the
// table holds just their addresses, so exporting another type means adding its entry here.
static const ko_rom_map_elem_t digitalio_module_globals_table[] = {
    {KO_ROM_QSTR(KO_QSTR___name__), KO_ROM_QSTR(KO_QSTR_digitalio)},
    {KO_ROM_QSTR(KO_QSTR_DigitalInOut), KO_ROM_PTR(&digitalio_digitalinout_type)},
    {KO_ROM_QSTR(KO_QSTR_Direction), KO_ROM_PTR(&digitalio_direction_type)},
    {KO_ROM_QSTR(KO_QSTR_DriveMode), KO_ROM_PTR(&digitalio_drive_mode_type)},
    {KO_ROM_QSTR(KO_QSTR_Pull), KO_ROM_PTR(&digitalio_pull_type)},
};
KO_DEFINE_CONST_DICT(digitalio_module_globals, digitalio_module_globals_table);

KO_DEFINE_CONST_MODULE(digitalio_module, &digitalio_module_globals);
KO_REGISTER_MODULE(KO_QSTR_digitalio, digitalio_module);
