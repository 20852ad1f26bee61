// The gc module: control of the collector (py/gc.h).
//
// The automatic-collection flag lives in the memory state; with it clear, an allocation that
// finds no room grows the heap or fails without collecting first. Explicit collections work
// either way.
#include "py/gc.h"
#include "py/map.h"
#include "py/exception.h"
#include "py/state.h"

static ko_obj_t gc_collect_fn(void) {
    gc_collect();
    return ko_const_none;
}
KO_DEFINE_CONST_FUN_OBJ_0(gc_collect_obj, gc_collect_fn);

static ko_obj_t gc_disable(void) {
    KO_STATE_MEM(gc_auto_collect_enabled) = 0;
    return ko_const_none;
}
KO_DEFINE_CONST_FUN_OBJ_0(gc_disable_obj, gc_disable);

static ko_obj_t gc_enable(void) {
    KO_STATE_MEM(gc_auto_collect_enabled) = 1;
    return ko_const_none;
}
KO_DEFINE_CONST_FUN_OBJ_0(gc_enable_obj, gc_enable);

static ko_obj_t gc_isenabled(void) {
    return ko_obj_new_bool(KO_STATE_MEM(gc_auto_collect_enabled));
}
KO_DEFINE_CONST_FUN_OBJ_0(gc_isenabled_obj, gc_isenabled);

// Free bytes: those in the heap's areas plus what the heap could still grow by.
static ko_obj_t gc_mem_free(void) {
    gc_info_t info;
    gc_info(&info);
    return ko_obj_new_int_from_uint(info.free + info.max_new_split);
}
KO_DEFINE_CONST_FUN_OBJ_0(gc_mem_free_obj, gc_mem_free);

static ko_obj_t gc_mem_alloc(void) {
    gc_info_t info;
    gc_info(&info);
    return ko_obj_new_int_from_uint(info.used);
}
KO_DEFINE_CONST_FUN_OBJ_0(gc_mem_alloc_obj, gc_mem_alloc);

static const ko_rom_map_elem_t ko_module_gc_globals_table[] = {
    {KO_ROM_QSTR(KO_QSTR___name__), KO_ROM_QSTR(KO_QSTR_gc)},
    {KO_ROM_QSTR(KO_QSTR_collect), KO_ROM_PTR(&gc_collect_obj)},
    {KO_ROM_QSTR(KO_QSTR_disable), KO_ROM_PTR(&gc_disable_obj)},
    {KO_ROM_QSTR(KO_QSTR_enable), KO_ROM_PTR(&gc_enable_obj)},
    {KO_ROM_QSTR(KO_QSTR_isenabled), KO_ROM_PTR(&gc_isenabled_obj)},
    {KO_ROM_QSTR(KO_QSTR_mem_free), KO_ROM_PTR(&gc_mem_free_obj)},
    {KO_ROM_QSTR(KO_QSTR_mem_alloc), KO_ROM_PTR(&gc_mem_alloc_obj)},
};
KO_DEFINE_CONST_DICT(ko_module_gc_globals, ko_module_gc_globals_table);

KO_DEFINE_CONST_MODULE(ko_module_gc, &ko_module_gc_globals);
KO_REGISTER_MODULE(KO_QSTR_gc, ko_module_gc);
