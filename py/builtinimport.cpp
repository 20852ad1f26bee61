// The built-in __import__: resolves a dotted module name level by level, from the loaded
// modules, the built-in module tables and the file system along sys.path.
//
// A candidate module path is built in a fixed 96-byte buffer (a longer one raises
// RuntimeError): the sys.path entry or the parent package's __path__, "/", the component,
// and then ".py", ".kor" or "/__init__.py" while looking. A module is registered in
// sys.modules before its code runs (so circular imports see the partly made module) and is
// removed again if its code raises, so that a later import runs it afresh.
#include <cstring>

#include "extmod/vfs.h"
#include "py/exception.h"
#include "py/gc.h"
#include "py/lexer.h"
#include "py/nlr.h"
#include "py/korfile.h"
#include "py/objlist.h"
#include "py/objstr.h"
#include "py/runtime.h"

#define IMPORT_PATH_MAX (96)

struct import_path_t {
    char buf[IMPORT_PATH_MAX];
    size_t len;
};

static void path_append(import_path_t *p, const char *s, size_t n) {
    if (p->len + n >= IMPORT_PATH_MAX) {
        ko_raise_msg(&ko_type_RuntimeError, nullptr);
    }
    memcpy(p->buf + p->len, s, n);
    p->len += n;
    p->buf[p->len] = 0;
}

static void path_truncate(import_path_t *p, size_t len) {
    p->len = len;
    p->buf[len] = 0;
}

// True if path + suffix names an existing file (the suffix is kept when it does).
static bool file_with_suffix(import_path_t *p, const char *suffix) {
    size_t keep = p->len;
    path_append(p, suffix, strlen(suffix));
    if (ko_vfs_import_stat(p->buf) == KO_IMPORT_STAT_FILE) {
        return true;
    }
    path_truncate(p, keep);
    return false;
}

// Whether the path (without extension) is a module: DIR for a package, FILE for a source
// or precompiled file (whose extension is then appended), else NO_EXIST. A package with
// __init__ wins over a same-named file, a file over a directory without __init__, and a
// source file over a precompiled one.
static ko_import_stat_t stat_module(import_path_t *p) {
    ko_import_stat_t st = ko_vfs_import_stat(p->buf);
    if (st == KO_IMPORT_STAT_DIR) {
        size_t keep = p->len;
        bool has_init = file_with_suffix(p, "/__init__.py") || file_with_suffix(p, "/__init__.kor");
        path_truncate(p, keep);
        if (has_init) {
            return KO_IMPORT_STAT_DIR;
        }
        if (file_with_suffix(p, ".py") || file_with_suffix(p, ".kor")) {
            return KO_IMPORT_STAT_FILE;
        }
        return KO_IMPORT_STAT_DIR;
    }
    if (file_with_suffix(p, ".py") || file_with_suffix(p, ".kor")) {
        return KO_IMPORT_STAT_FILE;
    }
    return KO_IMPORT_STAT_NO_EXIST;
}

// ---------------------------------------------------------------------------
// Running module code.

// Puts back the globals and locals that were current before a precompiled module ran.
struct kor_dicts_t {
    nlr_jump_callback_node_t node;
    ko_obj_dict_t *locals;
    ko_obj_dict_t *globals;
};

static void kor_restore_dicts(void *ctx) {
    kor_dicts_t *d = (kor_dicts_t *)ctx;
    ko_locals_set(d->locals);
    ko_globals_set(d->globals);
}

void ko_exec_kor_module(ko_reader_t *reader, ko_module_context_t *context) {
    ko_compiled_module_t cm;
    cm.context = context;
    ko_raw_code_load(reader, &cm);
    kor_dicts_t d;
    d.locals = ko_locals_get();
    d.globals = ko_globals_get();
    nlr_push_jump_callback(&d.node, kor_restore_dicts);
    ko_globals_set(context->module.globals);
    ko_locals_set(context->module.globals);
    ko_obj_t fun = ko_make_function_from_proto_fun(cm.rc, context, nullptr);
    ko_call_function_0(fun);
    nlr_pop_jump_callback(true);
}

static bool is_kor_path(const import_path_t *p) {
    return p->len >= 4 && memcmp(p->buf + p->len - 4, ".kor", 4) == 0;
}

// Executes the file at `p` as the code of `module`.
static void do_load(ko_obj_t module, const import_path_t *p) {
    qstr file = qstr_from_strn(p->buf, p->len);
    ko_obj_dict_t *globals = ko_obj_module_get_globals(module);
    if (is_kor_path(p)) {
        ko_reader_t reader;
        ko_reader_new_file(&reader, file);
        ko_obj_dict_store(KO_OBJ_FROM_PTR(globals), KO_OBJ_NEW_QSTR(KO_QSTR___file__), KO_OBJ_NEW_QSTR(file));
        ko_exec_kor_module(&reader, (ko_module_context_t *)KO_OBJ_TO_PTR(module));
        return;
    }
    ko_lexer_t *lex = ko_lexer_new_from_file(file);
    ko_obj_dict_store(KO_OBJ_FROM_PTR(globals), KO_OBJ_NEW_QSTR(KO_QSTR___file__), KO_OBJ_NEW_QSTR(lex->source_name));
    ko_parse_compile_execute(lex, KO_PARSE_FILE_INPUT, globals, globals);
}

// Takes a module that failed to load out of sys.modules again.
struct unregister_t {
    nlr_jump_callback_node_t node;
    qstr name;
};

static void unregister_module(void *ctx) {
    unregister_t *u = (unregister_t *)ctx;
    ko_map_lookup(&KO_STATE_VM(ko_loaded_modules_dict).map, KO_OBJ_NEW_QSTR(u->name), KO_MAP_LOOKUP_REMOVE_IF_FOUND);
}

// Makes, registers and runs the module `full` found at `p` (st: DIR or FILE).
static ko_obj_t load_module(qstr full, qstr component, ko_obj_t parent, import_path_t *p, ko_import_stat_t st) {
    ko_obj_t module = ko_obj_new_module(full);
    unregister_t u;
    u.name = full;
    nlr_push_jump_callback(&u.node, unregister_module);
    if (st == KO_IMPORT_STAT_DIR) {
        ko_obj_dict_store(KO_OBJ_FROM_PTR(ko_obj_module_get_globals(module)), KO_OBJ_NEW_QSTR(KO_QSTR___path__),
                          ko_obj_new_str(p->buf, p->len));
        if (file_with_suffix(p, "/__init__.py") || file_with_suffix(p, "/__init__.kor")) {
            do_load(module, p);
        }
    } else {
        do_load(module, p);
    }
    gc_collect();
    if (parent != KO_OBJ_NULL) {
        ko_store_attr(parent, component, module);
    }
    nlr_pop_jump_callback(false);
    return module;
}

// ---------------------------------------------------------------------------
// Resolving names.

// The module for one level of a dotted name: `full` is the name so far, `component` its last
// part, `parent` the previous level's module (NULL at the top).
static ko_obj_t import_level(qstr full, qstr component, ko_obj_t parent) {
    // sys.path may have been deleted (NULL) or rebound to anything: then it is empty.
    ko_obj_t path = KO_STATE_VM(sys_mutable)[0];
    size_t path_len = 0;
    ko_obj_t *path_items = nullptr;
    if (path != KO_OBJ_NULL && ko_obj_is_type(path, &ko_type_list)) {
        ko_obj_list_get(path, &path_len, &path_items);
    }
    if (path_len != 0) {
        ko_map_elem_t *elem =
            ko_map_lookup(&KO_STATE_VM(ko_loaded_modules_dict).map, KO_OBJ_NEW_QSTR(full), KO_MAP_LOOKUP);
        if (elem != nullptr) {
            // None in sys.modules blocks the import (the way to make a module unimportable).
            if (elem->value == ko_const_none) {
                ko_raise_msg_varg(&ko_type_ImportError, KO_ERROR_TEXT("import of %q halted; None in sys.modules"), full);
            }
            return elem->value;
        }
    }
    size_t comp_len = qstr_len(component);
    const char *comp = qstr_str(component);
    import_path_t p;
    if (parent == KO_OBJ_NULL) {
        ko_obj_t module = ko_module_get_builtin(full, false);
        if (module != KO_OBJ_NULL) {
            return module;
        }
        for (size_t i = 0; i < path_len; ++i) {
            if (!ko_obj_is_str(path_items[i])) {
                continue;
            }
            size_t n;
            const char *entry = ko_obj_str_get_data(path_items[i], &n);
            path_truncate(&p, 0);
            path_append(&p, entry, n);
            if (n != 0) {
                path_append(&p, "/", 1);
            }
            path_append(&p, comp, comp_len);
            ko_import_stat_t st = stat_module(&p);
            if (st != KO_IMPORT_STAT_NO_EXIST) {
                return load_module(full, component, parent, &p, st);
            }
        }
        module = ko_module_get_builtin(full, true);
        if (module != KO_OBJ_NULL) {
            return module;
        }
    } else {
        ko_map_t *globals = &ko_obj_module_get_globals(parent)->map;
        ko_map_elem_t *elem = ko_map_lookup(globals, KO_OBJ_NEW_QSTR(component), KO_MAP_LOOKUP);
        if (globals->is_fixed && elem != nullptr && ko_obj_is_type(elem->value, &ko_type_module)) {
            return elem->value;  // a submodule of a built-in module
        }
        elem = ko_map_lookup(globals, KO_OBJ_NEW_QSTR(KO_QSTR___path__), KO_MAP_LOOKUP);
        if (elem != nullptr && ko_obj_is_str(elem->value)) {
            size_t n;
            const char *dir = ko_obj_str_get_data(elem->value, &n);
            path_truncate(&p, 0);
            path_append(&p, dir, n);
            path_append(&p, "/", 1);
            path_append(&p, comp, comp_len);
            ko_import_stat_t st = stat_module(&p);
            if (st != KO_IMPORT_STAT_NO_EXIST) {
                return load_module(full, component, parent, &p, st);
            }
        }
    }
    ko_raise_msg_varg(&ko_type_ImportError, KO_ERROR_TEXT("no module named '%q'"), full);
}

// The absolute name of a relative import: `level` components up from the importing module
// (a package counts as its own first level), then `name`.
static qstr resolve_relative(const char *name, size_t name_len, ko_int_t level, ko_obj_t globals_in) {
    ko_obj_dict_t *globals = ko_globals_get();
    if (globals_in != ko_const_none) {
        if (!ko_obj_is_type(globals_in, &ko_type_dict)) {
            ko_raise_msg(&ko_type_TypeError, nullptr);
        }
        globals = (ko_obj_dict_t *)KO_OBJ_TO_PTR(globals_in);
    }
    ko_map_elem_t *elem = ko_map_lookup(&globals->map, KO_OBJ_NEW_QSTR(KO_QSTR___name__), KO_MAP_LOOKUP);
    if (elem == nullptr || !ko_obj_is_str(elem->value)) {
        ko_raise_msg(&ko_type_ImportError, KO_ERROR_TEXT("can't perform relative import"));
    }
    size_t base_len;
    const char *base = ko_obj_str_get_data(elem->value, &base_len);
    if (ko_map_lookup(&globals->map, KO_OBJ_NEW_QSTR(KO_QSTR___path__), KO_MAP_LOOKUP) != nullptr) {
        --level;
    }
    size_t end = base_len;
    for (; level > 0; --level) {
        while (end > 0 && base[end - 1] != '.') {
            --end;
        }
        if (end == 0) {
            ko_raise_msg(&ko_type_ImportError, KO_ERROR_TEXT("can't perform relative import"));
        }
        --end;  // drop the "."
    }
    vstr_t full;
    vstr_init(&full, end + 1 + name_len);
    vstr_add_strn(&full, base, end);
    if (name_len != 0) {
        if (end != 0) {
            vstr_add_byte(&full, '.');
        }
        vstr_add_strn(&full, name, name_len);
    }
    qstr q = qstr_from_strn(vstr_str(&full), vstr_len(&full));
    vstr_clear(&full);
    return q;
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
    if (!ko_obj_is_str(args[0])) {
        ko_raise_TypeError_varg(KO_ERROR_TEXT("%q must be of type %q, not %q"), (qstr)KO_QSTR_name,
                                (qstr)KO_QSTR_str, (qstr)ko_obj_get_type(args[0])->name);
    }
    size_t name_len;
    const char *name = ko_obj_str_get_data(args[0], &name_len);
    qstr full_q = KO_QSTR_;
    if (level > 0) {
        full_q = resolve_relative(name, name_len, level, n_args >= 2 ? args[1] : ko_const_none);
        name = qstr_str(full_q);
        name_len = qstr_len(full_q);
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
