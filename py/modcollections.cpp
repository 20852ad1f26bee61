// The collections module: deque, namedtuple and OrderedDict.
#include "py/map.h"
#include "py/objnamedtuple.h"

// Binds each public name of the module to an existing object in a constant table, which is wrapped
// as a dict, then as a module registered by name.
static const ko_rom_map_elem_t ko_module_collections_globals_table[] = {
    {KO_ROM_QSTR(KO_QSTR___name__), KO_ROM_QSTR(KO_QSTR_collections)},
    {KO_ROM_QSTR(KO_QSTR_deque), KO_ROM_PTR(&ko_type_deque)},
    {KO_ROM_QSTR(KO_QSTR_namedtuple), KO_ROM_PTR(&ko_namedtuple_obj)},
    {KO_ROM_QSTR(KO_QSTR_OrderedDict), KO_ROM_PTR(&ko_type_ordereddict)},
};
// Takes the table without a count, so adding a row needs no change here.
KO_DEFINE_CONST_DICT(ko_module_collections_globals, ko_module_collections_globals_table);

KO_DEFINE_CONST_MODULE(ko_module_collections, &ko_module_collections_globals);
KO_REGISTER_EXTENSIBLE_MODULE(KO_QSTR_collections, ko_module_collections);
