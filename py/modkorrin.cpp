// The korrin module (interpreter-control helpers) and the placeholder __future__ module.
//
// korrin.const returns its argument, so source written for compile-time constants runs
// unchanged. __future__ offers only `annotations` (True): annotations are never evaluated
// here, so `from __future__ import annotations` has nothing to change.
#include "py/map.h"
#include "py/obj.h"

static const ko_rom_map_elem_t ko_module_korrin_globals_table[] = {
    {KO_ROM_QSTR(KO_QSTR___name__), KO_ROM_QSTR(KO_QSTR_korrin)},
    {KO_ROM_QSTR(KO_QSTR_const), KO_ROM_PTR(&ko_identity_obj)},
};
KO_DEFINE_CONST_DICT(ko_module_korrin_globals, ko_module_korrin_globals_table);

KO_DEFINE_CONST_MODULE(ko_module_korrin, &ko_module_korrin_globals);
KO_REGISTER_MODULE(KO_QSTR_korrin, ko_module_korrin);

static const ko_rom_map_elem_t ko_module___future___globals_table[] = {
    {KO_ROM_QSTR(KO_QSTR___name__), KO_ROM_QSTR(KO_QSTR___future__)},
    {KO_ROM_QSTR(KO_QSTR_annotations), KO_ROM_TRUE},
};
KO_DEFINE_CONST_DICT(ko_module___future___globals, ko_module___future___globals_table);

KO_DEFINE_CONST_MODULE(ko_module___future__, &ko_module___future___globals);
KO_REGISTER_MODULE(KO_QSTR___future__, ko_module___future__);
