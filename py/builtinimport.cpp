// The built-in __import__: resolves a dotted module name level by level. This version finds
// already loaded modules and the built-in module tables; loading source and precompiled
// files from the file system plugs in at the marked point.
#include <cstring>

#include "py/exception.h"
#include "py/objlist.h"
#include "py/runtime.h"

// The module for one level of a dotted name: `full` is the name so far, `component` its last
// part, `parent` the previous level's module (NULL at the top).
static ko_obj_t import_level(qstr full, qstr component, ko_obj_t parent) {
    // sys.path may have been deleted (NULL) or rebound to anything: then it is empty.
    ko_obj_t path = KO_STATE_VM(sys_mutable)[0];
    size_t path_len = 0;
    ko_obj_t *path_items;
    if (path != KO_OBJ_NULL && ko_obj_is_type(path, &ko_type_list)) {
        ko_obj_list_get(path, &path_len, &path_items);
    }
    if (path_len != 0) {
        ko_map_elem_t *elem = ko_map_lookup(&KO_STATE_VM(ko_loaded_modules_dict).map, KO_OBJ_NEW_QSTR(full),
                                            KO_MAP_LOOKUP);
        if (elem != nullptr) {
            // None in sys.modules blocks the import (the way to make a module unimportable).
            if (elem->value == ko_const_none) {
                ko_raise_msg_varg(&ko_type_ImportError, KO_ERROR_TEXT("import of %q halted; None in sys.modules"), full);
            }
            return elem->value;
        }
    }
    if (parent == KO_OBJ_NULL) {
        ko_obj_t module = ko_module_get_builtin(full, false);
        if (module == KO_OBJ_NULL) {
            // (Modules on the file system, along sys.path, are found here.)
            module = ko_module_get_builtin(full, true);
        }
        if (module != KO_OBJ_NULL) {
            return module;
        }
    } else {
        // A submodule of a built-in module is an entry of its read-only globals.
        ko_map_t *globals = &ko_obj_module_get_globals(parent)->map;
        if (globals->is_fixed) {
            ko_map_elem_t *elem = ko_map_lookup(globals, KO_OBJ_NEW_QSTR(component), KO_MAP_LOOKUP);
            if (elem != nullptr && ko_obj_is_type(elem->value, &ko_type_module)) {
                return elem->value;
            }
        }
    }
    ko_raise_msg_varg(&ko_type_ImportError, KO_ERROR_TEXT("no module named '%q'"), full);
}

ko_obj_t ko_builtin___import___default(size_t n_args, const ko_obj_t *args) {
    ko_obj_t fromlist = n_args >= 4 ? args[3] : ko_const_none;
    ko_int_t level = 0;
    if (n_args >= 5) {
        level = ko_obj_get_int(args[4]);
        if (level < 0) {
            ko_raise_msg(&ko_type_ValueError, nullptr);
        }
    }
    size_t name_len;
    const char *name = ko_obj_str_get_data(args[0], &name_len);
    if (level > 0) {
        ko_raise_msg(&ko_type_ImportError, KO_ERROR_TEXT("can't perform relative import"));
    }
    if (name_len == 0) {
        ko_raise_msg(&ko_type_ValueError, nullptr);
    }

    ko_obj_t top = KO_OBJ_NULL;
    ko_obj_t module = KO_OBJ_NULL;
    size_t start = 0;
    for (size_t i = 0; i <= name_len; ++i) {
        if (i < name_len && name[i] != '.') {
            continue;
        }
        qstr full = qstr_from_strn(name, i);
        qstr component = qstr_from_strn(name + start, i - start);
        module = import_level(full, component, module);
        if (top == KO_OBJ_NULL) {
            top = module;
        }
        start = i + 1;
    }
    return fromlist == ko_const_none ? top : module;
}
KO_DEFINE_CONST_FUN_OBJ_VAR_BETWEEN(ko_builtin___import___obj, 1, 5, ko_builtin___import___default);
