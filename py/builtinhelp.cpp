// help(): the welcome text, the list of built-in modules, and the members of an object.
//
// The module list is printed in four columns filled column by column, each name padded to
// the next multiple of 18 characters; member lists follow the order of the object's table.
#include "py/objlist.h"
#include "py/print.h"
#include "py/runtime.h"
#include "py/version.h"

#define HELP_COLUMNS (4)
#define HELP_COLUMN_WIDTH (18)

static void help_welcome(void) {
    ko_cprintf(&ko_sys_stdout_print, KO_ERROR_TEXT("Welcome to Tenrec Fernwick %s!\n"), KO_FIRMWARE_VERSION);
    ko_cprintf(&ko_sys_stdout_print, KO_ERROR_TEXT("\nSee the Fernwick web site for guides, libraries and project news.\n"));
    ko_cprintf(&ko_sys_stdout_print, KO_ERROR_TEXT("\nTo list built-in modules type `help(\"modules\")`.\n"));
}

// Appends the keys of the filled slots only. A map's table has `alloc` slots and some can be
// empty, so the loop tests each slot instead of counting entries.
static void add_module_names(ko_obj_t list, const ko_map_t *map) {
    for (size_t i = 0; i < map->alloc; ++i) {
        if (ko_map_slot_is_filled(map, i)) {
            ko_obj_list_append(list, map->table[i].key);
        }
    }
}

static void help_modules(void) {
    ko_obj_t list = ko_obj_new_list(0, nullptr);
    add_module_names(list, ko_builtin_module_map(false));
    add_module_names(list, ko_builtin_module_map(true));
    ko_map_t no_kw;
    ko_map_init_fixed_table(&no_kw, 0, nullptr);
    // The names come from two maps in table order, so they are merged into one list and sorted as
    // a whole. The sort takes a keyword map like a Python-level call, and an empty one asks for
    // the default order.
    ko_obj_list_sort(1, &list, &no_kw);

    size_t n;
    ko_obj_t *items;
    ko_obj_list_get(list, &n, &items);
    // Rounded up so that the columns hold every name: 10 names give (10 + 3) / 4 = 3 rows, and row
    // 0 shows items 0, 3, 6 and 9, row 1 items 1, 4 and 7. With no names there are no rows, so the
    // step of the inner loop is never 0.
    size_t rows = (n + HELP_COLUMNS - 1) / HELP_COLUMNS;
    for (size_t row = 0; row < rows; ++row) {
        int col = 0;
        for (size_t i = row; i < n; i += rows) {
            if (col > 0) {
                // At least one space, then up to the next column boundary.
                do {
                    // The space comes before the test, so a name that ends exactly on a boundary
                    // still gets a gap: after an 18-character name `col` goes from 18 to 36, while
                    // after a 5-character name it stops at 18.
                    ko_print_str(&ko_sys_stdout_print, " ");
                    ++col;
                } while (col % HELP_COLUMN_WIDTH != 0);
            }
            size_t len;
            const char *name = ko_obj_str_get_data(items[i], &len);
            ko_print_strn(&ko_sys_stdout_print, name, len, 0, ' ', 0);
            col += (int)len;
        }
        ko_print_str(&ko_sys_stdout_print, "\n");
    }
    ko_hal_stdout_tx_str("Plus any modules on the filesystem\n");
}

static void help_object(ko_obj_t obj) {
    ko_print_str(&ko_sys_stdout_print, "object ");
    ko_obj_print(obj, PRINT_STR);
    ko_printf(&ko_sys_stdout_print, " is of type %q\n", (qstr)ko_obj_get_type(obj)->name);

    const ko_map_t *map = nullptr;
    // A module lists its globals. For a type object the type's own members are listed, and for
    // other objects those of their type, so an instance's own attributes are not shown.
    if (ko_obj_is_type(obj, &ko_type_module)) {
        map = &ko_obj_module_get_globals(obj)->map;
    } else {
        const ko_obj_type_t *type =
            ko_obj_is_type(obj, &ko_type_type) ? (const ko_obj_type_t *)KO_OBJ_TO_PTR(obj) : ko_obj_get_type(obj);
        if (KO_OBJ_TYPE_HAS_SLOT(type, locals_dict)) {
            map = &KO_OBJ_TYPE_GET_SLOT(type, locals_dict)->map;
        }
    }
    // A type without a locals dictionary has no members to list, and the line with the type name
    // is then the whole answer.
    if (map == nullptr) {
        return;
    }
    for (size_t i = 0; i < map->alloc; ++i) {
        if (ko_map_slot_is_filled(map, i)) {
            ko_print_str(&ko_sys_stdout_print, "  ");
            ko_obj_print(map->table[i].key, PRINT_STR);
            ko_print_str(&ko_sys_stdout_print, " -- ");
            ko_obj_print(map->table[i].value, PRINT_STR);
            ko_print_str(&ko_sys_stdout_print, "\n");
        }
    }
}

static ko_obj_t builtin_help(size_t n_args, const ko_obj_t *args) {
    if (n_args == 0) {
        help_welcome();
    } else if (args[0] == KO_OBJ_NEW_QSTR(KO_QSTR_modules)) {
        help_modules();
    } else {
        help_object(args[0]);
    }
    return ko_const_none;
}
KO_DEFINE_CONST_FUN_OBJ_VAR_BETWEEN(ko_builtin_help_obj, 0, 1, builtin_help);
