// The io module: file opening (the built-in open itself) and in-memory streams.
#include "py/map.h"
#include "py/obj.h"
#include "py/runtime.h"

static const ko_rom_map_elem_t ko_module_io_globals_table[] = {
    {KO_ROM_QSTR(KO_QSTR___name__), KO_ROM_QSTR(KO_QSTR_io)},
    {KO_ROM_QSTR(KO_QSTR_open), KO_ROM_PTR(&ko_builtin_open_obj)},
    {KO_ROM_QSTR(KO_QSTR_StringIO), KO_ROM_PTR(&ko_type_stringio)},
    {KO_ROM_QSTR(KO_QSTR_BytesIO), KO_ROM_PTR(&ko_type_bytesio)},
};
KO_DEFINE_CONST_DICT(ko_module_io_globals, ko_module_io_globals_table);

KO_DEFINE_CONST_MODULE(ko_module_io, &ko_module_io_globals);
KO_REGISTER_EXTENSIBLE_MODULE(KO_QSTR_io, ko_module_io);
