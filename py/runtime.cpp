// Runtime operations: interpreter start-up, name lookup and binding, raising objects,
// the parse-compile-execute front end and the small built-in functions shared by types.
//
// The current local and global dictionaries live in the thread state; at module level they
// are the same dict. Name lookup falls back from the globals to the builtins override dict
// (created by the first store into `builtins`) and then to the read-only builtins table.
#include <cstring>

#include "py/exception.h"
#include "py/nlr.h"
#include "py/objlist.h"
#include "py/runtime.h"

#if __has_include("py/compile.h") && __has_include("py/parse.h")
#include "py/compile.h"
#include "py/lexer.h"
#include "py/parse.h"
#define KO_HAVE_COMPILER (1)
#endif

void ko_init(void) {
    qstr_init();
    KO_STATE_THREAD(ko_pending_exception) = KO_OBJ_NULL;
    KO_STATE_THREAD(stop_iteration_arg) = KO_OBJ_NULL;
    KO_STATE_THREAD(warnings_action) = KO_OBJ_NULL;  // every run starts with the default filter
    KO_STATE_VM(cwd) = KO_OBJ_NULL;  // "/" until os.chdir: an old text would be in a freed heap

    // The pre-built exceptions live in the VM state's roots: raising them never allocates,
    // and the traceback they collect while propagating stays alive.
    ko_init_exceptions();

    ko_obj_dict_init(&KO_STATE_VM(ko_loaded_modules_dict), 3);
    ko_obj_dict_init(&KO_STATE_VM(dict_main), 1);
    ko_obj_dict_store(KO_OBJ_FROM_PTR(&KO_STATE_VM(dict_main)), KO_OBJ_NEW_QSTR(KO_QSTR___name__),
                      KO_OBJ_NEW_QSTR(KO_QSTR___main__));
    ko_locals_set(&KO_STATE_VM(dict_main));
    ko_globals_set(&KO_STATE_VM(dict_main));

    KO_STATE_VM(ko_module_builtins_override_dict) = nullptr;

    ko_obj_t path = ko_obj_new_list(0, nullptr);
    ko_obj_list_append(path, KO_OBJ_NEW_QSTR(KO_QSTR_));
    KO_STATE_VM(sys_mutable)[0] = path;
    ko_obj_list_init(&KO_STATE_VM(ko_sys_argv_obj), 0);
}

void ko_deinit(void) {
    // Without an instance there is nothing to interrupt: an interrupt character that arrives
    // before the next ko_init is dropped (see ko_sched_keyboard_interrupt), not left pending.
    KO_STATE_VM(ko_kbd_exception) = nullptr;
    KO_STATE_THREAD(ko_pending_exception) = KO_OBJ_NULL;
}

// ---------------------------------------------------------------------------
// Names.

ko_obj_t ko_load_name(qstr qst) {
    ko_obj_dict_t *locals = ko_locals_get();
    if (locals != ko_globals_get()) {
        ko_map_elem_t *elem = ko_map_lookup(&locals->map, KO_OBJ_NEW_QSTR(qst), KO_MAP_LOOKUP);
        if (elem != nullptr) {
            return elem->value;
        }
    }
    return ko_load_global(qst);
}

ko_obj_t ko_load_builtin(qstr qst) {
    ko_obj_dict_t *override = KO_STATE_VM(ko_module_builtins_override_dict);
    if (override != nullptr) {
        ko_map_elem_t *elem = ko_map_lookup(&override->map, KO_OBJ_NEW_QSTR(qst), KO_MAP_LOOKUP);
        if (elem != nullptr) {
            return elem->value;
        }
    }
    ko_map_elem_t *elem =
        ko_map_lookup((ko_map_t *)&ko_module_builtins_globals.map, KO_OBJ_NEW_QSTR(qst), KO_MAP_LOOKUP);
    return elem != nullptr ? elem->value : KO_OBJ_NULL;
}

ko_obj_t ko_load_global(qstr qst) {
    ko_map_elem_t *elem = ko_map_lookup(&ko_globals_get()->map, KO_OBJ_NEW_QSTR(qst), KO_MAP_LOOKUP);
    if (elem != nullptr) {
        return elem->value;
    }
    ko_obj_t value = ko_load_builtin(qst);
    if (value == KO_OBJ_NULL) {
        ko_raise_name_error(qst);
    }
    return value;
}

void ko_raise_name_error(qstr qst) {
    ko_raise_msg_varg(&ko_type_NameError, KO_ERROR_TEXT("name '%q' isn't defined"), qst);
}

ko_obj_t ko_load_build_class(void) {
    ko_obj_dict_t *override = KO_STATE_VM(ko_module_builtins_override_dict);
    if (override != nullptr) {
        ko_map_elem_t *elem =
            ko_map_lookup(&override->map, KO_OBJ_NEW_QSTR(KO_QSTR___build_class__), KO_MAP_LOOKUP);
        if (elem != nullptr) {
            return elem->value;
        }
    }
    return KO_OBJ_FROM_PTR((void *)&ko_builtin___build_class___obj);
}

void ko_store_name(qstr qst, ko_obj_t obj) {
    ko_obj_dict_store(KO_OBJ_FROM_PTR(ko_locals_get()), KO_OBJ_NEW_QSTR(qst), obj);
}

// Deleting a name that is not bound is a NameError, as loading it is (not the dict's KeyError).
static void delete_from(ko_obj_dict_t *dict, qstr qst) {
    if (ko_map_lookup(&dict->map, KO_OBJ_NEW_QSTR(qst), KO_MAP_LOOKUP) == nullptr) {
        ko_raise_name_error(qst);
    }
    ko_obj_dict_delete(KO_OBJ_FROM_PTR(dict), KO_OBJ_NEW_QSTR(qst));
}

void ko_delete_name(qstr qst) {
    delete_from(ko_locals_get(), qst);
}

void ko_store_global(qstr qst, ko_obj_t obj) {
    ko_obj_dict_store(KO_OBJ_FROM_PTR(ko_globals_get()), KO_OBJ_NEW_QSTR(qst), obj);
}

void ko_delete_global(qstr qst) {
    delete_from(ko_globals_get(), qst);
}

ko_obj_t ko_store_map(ko_obj_t map, ko_obj_t key, ko_obj_t value) {
    if (KO_LIKELY(ko_obj_is_dict_or_ordereddict(map))) {
        ko_obj_dict_store(map, key, value);
    } else {
        // OrderedDict({...}) stores its items into whatever the name OrderedDict gave.
        ko_obj_subscr(map, key, value);
    }
    return map;
}

// ---------------------------------------------------------------------------
// Raising.

ko_obj_t ko_make_raise_obj(ko_obj_t o) {
    if (ko_obj_is_exception_type(o)) {
        return ko_call_function_n_kw(o, 0, 0, nullptr);
    }
    if (ko_obj_is_exception_instance(o)) {
        return o;
    }
    return ko_obj_new_exception_msg(&ko_type_TypeError, KO_ERROR_TEXT("exceptions must derive from BaseException"));
}

// ---------------------------------------------------------------------------
// Parse, compile, execute.

static void restore_dicts(void *ctx) {
    ko_restore_dicts_t *r = (ko_restore_dicts_t *)ctx;
    ko_globals_set(r->globals);
    ko_locals_set(r->locals);
}

void ko_restore_dicts_push(ko_restore_dicts_t *saved, ko_obj_dict_t *globals, ko_obj_dict_t *locals) {
    saved->globals = ko_globals_get();
    saved->locals = ko_locals_get();
    nlr_push_jump_callback(&saved->node, restore_dicts);
    ko_globals_set(globals);
    ko_locals_set(locals);
}

#ifdef KO_HAVE_COMPILER
ko_obj_t ko_parse_compile_execute(ko_lexer_t *lex, ko_parse_input_kind_t parse_input_kind, ko_obj_dict_t *globals,
                                  ko_obj_dict_t *locals) {
    ko_restore_dicts_t saved;
    if (globals != nullptr) {
        ko_restore_dicts_push(&saved, globals, locals);
    } else {
        ko_restore_dicts_push(&saved, ko_globals_get(), ko_locals_get());
    }
    qstr source_name = lex->source_name;
    ko_parse_tree_t parse_tree = ko_parse(lex, (ko_parse_input_kind_t)parse_input_kind);
    ko_obj_t module_fun = ko_compile(&parse_tree, source_name, parse_input_kind == KO_PARSE_SINGLE_INPUT);
    ko_obj_t ret = module_fun;
    if (globals != nullptr) {
        ret = ko_call_function_0(module_fun);
    }
    ko_restore_dicts_pop();
    return ret;
}
#endif

// ---------------------------------------------------------------------------
// __contains__ for the locals tables of types that answer containment in their binary_op.

static ko_obj_t op_contains(ko_obj_t lhs_in, ko_obj_t rhs_in) {
    const ko_obj_type_t *type = ko_obj_get_type(lhs_in);
    return KO_OBJ_TYPE_GET_SLOT(type, binary_op)(KO_BINARY_OP_CONTAINS, lhs_in, rhs_in);
}
KO_DEFINE_CONST_FUN_OBJ_2(ko_op_contains_obj, op_contains);
