// Module objects and the built-in module tables.
//
// A module is {base, globals}; modules made from source or precompiled files are the larger
// ko_module_context_t with the tables their bytecode indexes. Built-in modules are read-only
// records over fixed globals maps; stores into `builtins` go to a separate override dict
// that name lookup consults first. The two built-in module maps are fixed, ordered, all-qstr
// maps generated from the KO_REGISTER_MODULE markers and searched linearly; they live in
// py/moduletable.cpp, which each program compiles over its own list of modules.
#include "py/objstr.h"
#include "py/print.h"
#include "py/runtime.h"


static void module_print(const ko_print_t *print, ko_obj_t self_in, ko_print_kind_t kind) {
    (void)kind;
    ko_obj_module_t *self = (ko_obj_module_t *)KO_OBJ_TO_PTR(self_in);
    ko_map_t *globals = &self->globals->map;
    const char *name = "";
    ko_map_elem_t *elem = ko_map_lookup(globals, KO_OBJ_NEW_QSTR(KO_QSTR___name__), KO_MAP_LOOKUP);
    if (elem != nullptr && ko_obj_is_str(elem->value)) {
        name = ko_obj_str_get_str(elem->value);
    }
    elem = ko_map_lookup(globals, KO_OBJ_NEW_QSTR(KO_QSTR___file__), KO_MAP_LOOKUP);
    if (elem != nullptr && ko_obj_is_str(elem->value)) {
        ko_printf(print, "<module '%s' from '%s'>", name, ko_obj_str_get_str(elem->value));
    } else {
        ko_printf(print, "<module '%s'>", name);
    }
}

// The `sys` module keeps its mutable attributes outside its read-only globals.
static bool module_is_sys(ko_obj_module_t *self) {
    ko_map_elem_t *elem = ko_map_lookup(&self->globals->map, KO_OBJ_NEW_QSTR(KO_QSTR___name__), KO_MAP_LOOKUP);
    return elem != nullptr && elem->value == KO_OBJ_NEW_QSTR(KO_QSTR_sys);
}

static void module_attr(ko_obj_t self_in, qstr attr, ko_obj_t *dest) {
    ko_obj_module_t *self = (ko_obj_module_t *)KO_OBJ_TO_PTR(self_in);
    ko_map_t *globals = &self->globals->map;
    if (dest[0] == KO_OBJ_NULL) {
        ko_map_elem_t *elem = ko_map_lookup(globals, KO_OBJ_NEW_QSTR(attr), KO_MAP_LOOKUP);
        if (elem != nullptr) {
            dest[0] = elem->value;
            return;
        }
        if (attr == KO_QSTR___dict__) {
            dest[0] = KO_OBJ_FROM_PTR(self->globals);
            return;
        }
        if (attr != KO_QSTR___getattr__) {
            elem = ko_map_lookup(globals, KO_OBJ_NEW_QSTR(KO_QSTR___getattr__), KO_MAP_LOOKUP);
            if (elem != nullptr) {
                dest[0] = ko_call_function_1(elem->value, KO_OBJ_NEW_QSTR(attr));
                return;
            }
        }
        if (globals->is_fixed && module_is_sys(self)) {
            ko_module_sys_attr(self_in, attr, dest);
        }
        return;
    }

    // Store (dest[1] is the value) or delete (dest[1] is NULL).
    if (globals->is_fixed) {
        if (self == &ko_module_builtins) {
            ko_obj_dict_t *override = KO_STATE_VM(ko_module_builtins_override_dict);
            if (override == nullptr) {
                override = (ko_obj_dict_t *)KO_OBJ_TO_PTR(ko_obj_new_dict(1));
                KO_STATE_VM(ko_module_builtins_override_dict) = override;
            }
            if (dest[1] == KO_OBJ_NULL) {
                ko_obj_dict_delete(KO_OBJ_FROM_PTR(override), KO_OBJ_NEW_QSTR(attr));
            } else {
                ko_obj_dict_store(KO_OBJ_FROM_PTR(override), KO_OBJ_NEW_QSTR(attr), dest[1]);
            }
            dest[0] = KO_OBJ_NULL;
        } else if (module_is_sys(self)) {
            ko_module_sys_attr(self_in, attr, dest);
        }
        return;  // dest[0] still SENTINEL: the caller raises AttributeError
    }
    if (dest[1] == KO_OBJ_NULL) {
        ko_obj_dict_delete(KO_OBJ_FROM_PTR(self->globals), KO_OBJ_NEW_QSTR(attr));
    } else {
        ko_obj_dict_store(KO_OBJ_FROM_PTR(self->globals), KO_OBJ_NEW_QSTR(attr), dest[1]);
    }
    dest[0] = KO_OBJ_NULL;
}

KO_DEFINE_CONST_OBJ_TYPE(ko_type_module, KO_QSTR_module, KO_TYPE_FLAG_NONE, print, module_print, attr, module_attr);

ko_obj_t ko_obj_new_module(qstr module_name) {
    ko_obj_t loaded = KO_OBJ_FROM_PTR(&KO_STATE_VM(ko_loaded_modules_dict));
    ko_map_elem_t *elem = ko_map_lookup(ko_obj_dict_get_map(loaded), KO_OBJ_NEW_QSTR(module_name), KO_MAP_LOOKUP);
    if (elem != nullptr) {
        return elem->value;
    }
    ko_module_context_t *o = ko_obj_malloc(ko_module_context_t, &ko_type_module);
    ko_obj_t globals = ko_obj_new_dict(1);
    o->module.globals = (ko_obj_dict_t *)KO_OBJ_TO_PTR(globals);
    ko_obj_dict_store(globals, KO_OBJ_NEW_QSTR(KO_QSTR___name__), KO_OBJ_NEW_QSTR(module_name));
    ko_obj_dict_store(loaded, KO_OBJ_NEW_QSTR(module_name), KO_OBJ_FROM_PTR(o));
    return KO_OBJ_FROM_PTR(o);
}

void ko_module_generic_attr(qstr attr, ko_obj_t *dest, const uint16_t *keys, ko_obj_t *values) {
    for (size_t i = 0; keys[i] != 0; ++i) {
        if (keys[i] != attr) {
            continue;
        }
        if (dest[0] == KO_OBJ_NULL) {
            dest[0] = values[i];  // NULL (deleted): not found
        } else if (dest[1] != KO_OBJ_NULL || values[i] != KO_OBJ_NULL) {
            // A store, or the delete of a value that is there (a second delete is refused).
            values[i] = dest[1];
            dest[0] = KO_OBJ_NULL;
        }
        return;
    }
}

// ---------------------------------------------------------------------------
// The __main__ module: its globals are the interpreter state's dict_main.

extern const ko_obj_module_t ko_module___main__;
const ko_obj_module_t ko_module___main__ = {{&ko_type_module}, &ko_state_ctx.vm.dict_main};
KO_REGISTER_MODULE(KO_QSTR___main__, ko_module___main__);


ko_obj_t ko_module_get_builtin(qstr module_name, bool extensible) {
    ko_map_t *map = (ko_map_t *)ko_builtin_module_map(extensible);
    ko_map_elem_t *elem = ko_map_lookup(map, KO_OBJ_NEW_QSTR(module_name), KO_MAP_LOOKUP);
    if (elem == nullptr) {
        if (!extensible && module_name == KO_QSTR_usys) {
            return ko_module_get_builtin(KO_QSTR_sys, false);
        }
        return KO_OBJ_NULL;
    }
    ko_obj_t module = elem->value;
    // A module with an __init__ runs it on every import, so it must tolerate repeated calls.
    ko_map_t *globals = &ko_obj_module_get_globals(module)->map;
    ko_map_elem_t *init = ko_map_lookup(globals, KO_OBJ_NEW_QSTR(KO_QSTR___init__), KO_MAP_LOOKUP);
    if (init != nullptr) {
        ko_call_function_0(init->value);
    }
    return module;
}
