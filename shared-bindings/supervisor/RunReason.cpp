// supervisor.RunReason: why the current program runs.
#include "py/argcheck.h"
#include "shared-bindings/supervisor/__init__.h"
#include "supervisor/reload.h"

// Gives the supervisor's RUN_REASON_ codes Python objects that appear as attributes of the enum
// type. The lookup at the end goes the other way, from a code to its object, and serves the
// run_reason property in Runtime.cpp. A further reason needs both a member definition and an entry
// in the locals table, or programs cannot name it.
FW_ENUM_MEMBER(supervisor_run_reason_type, run_reason_startup_obj, RUN_REASON_STARTUP, KO_QSTR_STARTUP);
FW_ENUM_MEMBER(supervisor_run_reason_type, run_reason_auto_reload_obj, RUN_REASON_AUTO_RELOAD, KO_QSTR_AUTO_RELOAD);
FW_ENUM_MEMBER(supervisor_run_reason_type, run_reason_supervisor_reload_obj, RUN_REASON_SUPERVISOR_RELOAD,
               KO_QSTR_SUPERVISOR_RELOAD);
FW_ENUM_MEMBER(supervisor_run_reason_type, run_reason_repl_reload_obj, RUN_REASON_REPL_RELOAD, KO_QSTR_REPL_RELOAD);

static const ko_rom_map_elem_t run_reason_locals_table[] = {
    {KO_ROM_QSTR(KO_QSTR_STARTUP), KO_ROM_PTR(&run_reason_startup_obj)},
    {KO_ROM_QSTR(KO_QSTR_AUTO_RELOAD), KO_ROM_PTR(&run_reason_auto_reload_obj)},
    {KO_ROM_QSTR(KO_QSTR_SUPERVISOR_RELOAD), KO_ROM_PTR(&run_reason_supervisor_reload_obj)},
    {KO_ROM_QSTR(KO_QSTR_REPL_RELOAD), KO_ROM_PTR(&run_reason_repl_reload_obj)},
};
KO_DEFINE_CONST_DICT(run_reason_locals_dict, run_reason_locals_table);

FW_ENUM_TYPE(supervisor_run_reason_type, KO_QSTR_RunReason, KO_QSTR_supervisor, &run_reason_locals_dict);

ko_obj_t supervisor_run_reason_member(int reason) {
    return fw_enum_find(&supervisor_run_reason_type, reason);
}
