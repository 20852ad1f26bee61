// The sys module: the run-time environment, the standard streams, the module table and the
// module search path.
//
// Its globals are a fixed, ordered table in read-only memory. The values that belong to one
// run (argv, modules) are records inside the interpreter state that the table points at; the
// only name a program may rebind or delete, path, is not in the table: its value lives in
// the state slot sys_mutable[0] and is reached through ko_module_sys_attr, which the module
// type calls for names the table lacks. A NULL slot means the attribute was deleted.
#include "py/exception.h"
#include "py/map.h"
#include "py/nlr.h"
#include "py/objint.h"
#include "py/objnamedtuple.h"
#include "py/objstr.h"
#include "py/objtuple.h"
#include "py/state.h"
#include "py/sys_stdio.h"
#include "py/version.h"

// ---------------------------------------------------------------------------
// sys.version: "3.4.0; Fernwick <firmware version> on <build date as YYYY-MM-DD>", built at
// compile time from the compiler's date so the text sits in read-only memory.

namespace {

constexpr char version_prefix[] = "3.4.0; Fernwick " KO_FIRMWARE_VERSION " on ";
constexpr size_t version_len = sizeof(version_prefix) - 1 + 10;

struct version_text_t {
    char text[version_len + 1];
};

constexpr version_text_t make_version_text() {
    version_text_t v = {};
    size_t i = 0;
    for (; version_prefix[i] != 0; ++i) {
        v.text[i] = version_prefix[i];
    }
    constexpr ko_build_date_t date = ko_make_build_date(__DATE__);
    for (size_t k = 0; date.text[k] != 0; ++k) {
        v.text[i++] = date.text[k];
    }
    v.text[i] = 0;
    return v;
}

constexpr version_text_t version_text = make_version_text();

}  // namespace

static const ko_obj_str_t sys_version_obj = {{&ko_type_str}, 0, version_len, (const uint8_t *)version_text.text};

// sys.version_info and sys.implementation.
struct rom_tuple3_t {
    ko_obj_base_t base;
    size_t len;
    ko_rom_obj_t items[3];
};
struct rom_tuple4_t {
    ko_obj_base_t base;
    size_t len;
    ko_rom_obj_t items[4];
};

static const rom_tuple3_t sys_version_info_obj = {
    {&ko_type_tuple}, 3, {KO_ROM_INT(3), KO_ROM_INT(4), KO_ROM_INT(0)}};

static const rom_tuple4_t sys_impl_version_obj = {
    {&ko_type_tuple},
    4,
    {KO_ROM_INT(KO_FIRMWARE_VERSION_MAJOR), KO_ROM_INT(KO_FIRMWARE_VERSION_MINOR),
     KO_ROM_INT(KO_FIRMWARE_VERSION_MICRO), KO_ROM_QSTR(KO_QSTR_)}};

KO_DEFINE_STR_OBJ(sys_impl_machine_obj, "DA14695 Development Kit USB with da14695");

// The precompiled-file format version in the low byte, its sub-version above it.
#define SYS_KOR_VERSION (6)
#define SYS_KOR_SUB_VERSION (3)

static const qstr_short_t sys_impl_fields[] = {KO_QSTR_name, KO_QSTR_version, KO_QSTR__machine, KO_QSTR__kor};
static KO_DEFINE_ATTRTUPLE(sys_implementation_obj, sys_impl_fields, 4, KO_ROM_QSTR(KO_QSTR_fernwick),
                           KO_ROM_PTR(&sys_impl_version_obj), KO_ROM_PTR(&sys_impl_machine_obj),
                           KO_ROM_INT(SYS_KOR_VERSION | (SYS_KOR_SUB_VERSION << 8)));

// sys.maxsize, 2**31 - 1: one past the small-int range, so a constant big int over two
// fixed digits (fixed digits are never grown or freed; ints are never changed in place).
static const mpz_dig_t sys_maxsize_dig[2] = {0xffff, 0x7fff};
static const ko_obj_int_t sys_maxsize_obj = {{&ko_type_int}, {0, 1, 2, 2, (mpz_dig_t *)sys_maxsize_dig}};

// ---------------------------------------------------------------------------
// sys.exit([arg])

static ko_obj_t sys_exit(size_t n_args, const ko_obj_t *args) {
    nlr_raise(ko_obj_new_exception_args(&ko_type_SystemExit, n_args, args));
}
KO_DEFINE_CONST_FUN_OBJ_VAR_BETWEEN(sys_exit_obj, 0, 1, sys_exit);

// ---------------------------------------------------------------------------
// The mutable attributes.

// The names whose values live in sys_mutable, in slot order, ending with 0.
static const uint16_t sys_mutable_keys[] = {KO_QSTR_path, 0};
static_assert(KO_ARRAY_SIZE(sys_mutable_keys) - 1 == KO_ARRAY_SIZE(ko_state_ctx.vm.sys_mutable),
              "one state slot per mutable name");

void ko_module_sys_attr(ko_obj_t self_in, qstr attr, ko_obj_t *dest) {
    (void)self_in;
    ko_module_generic_attr(attr, dest, sys_mutable_keys, KO_STATE_VM(sys_mutable));
}

// ---------------------------------------------------------------------------
// The module.

static const ko_rom_map_elem_t ko_module_sys_globals_table[] = {
    {KO_ROM_QSTR(KO_QSTR___name__), KO_ROM_QSTR(KO_QSTR_sys)},
    {KO_ROM_QSTR(KO_QSTR_argv), KO_ROM_PTR(&ko_state_ctx.vm.ko_sys_argv_obj)},
    {KO_ROM_QSTR(KO_QSTR_version), KO_ROM_PTR(&sys_version_obj)},
    {KO_ROM_QSTR(KO_QSTR_version_info), KO_ROM_PTR(&sys_version_info_obj)},
    {KO_ROM_QSTR(KO_QSTR_implementation), KO_ROM_PTR(&sys_implementation_obj)},
    {KO_ROM_QSTR(KO_QSTR_platform), KO_ROM_QSTR(KO_QSTR_Zephyr)},
    {KO_ROM_QSTR(KO_QSTR_byteorder), KO_ROM_QSTR(KO_QSTR_little)},
    {KO_ROM_QSTR(KO_QSTR_maxsize), KO_ROM_PTR(&sys_maxsize_obj)},
    {KO_ROM_QSTR(KO_QSTR_exit), KO_ROM_PTR(&sys_exit_obj)},
    {KO_ROM_QSTR(KO_QSTR_stdin), KO_ROM_PTR(&ko_sys_stdin_obj)},
    {KO_ROM_QSTR(KO_QSTR_stdout), KO_ROM_PTR(&ko_sys_stdout_obj)},
    {KO_ROM_QSTR(KO_QSTR_stderr), KO_ROM_PTR(&ko_sys_stderr_obj)},
    {KO_ROM_QSTR(KO_QSTR_modules), KO_ROM_PTR(&ko_state_ctx.vm.ko_loaded_modules_dict)},
};
KO_DEFINE_CONST_DICT(ko_module_sys_globals, ko_module_sys_globals_table);

KO_DEFINE_CONST_MODULE(ko_module_sys, &ko_module_sys_globals);
KO_REGISTER_MODULE(KO_QSTR_sys, ko_module_sys);
