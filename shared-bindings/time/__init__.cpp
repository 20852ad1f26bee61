// The time module: monotonic(), sleep(), struct_time, localtime(), mktime(), time(),
// monotonic_ns().
//
// Calendar values are seconds since 1970 as unsigned 32-bit numbers (shared/timeutils). The
// board has no real-time clock: time() and localtime() without a value raise RuntimeError,
// and localtime() takes only values from 2000 on that fit a machine integer.
#include <cmath>

#include "py/objnamedtuple.h"
#include "py/objtuple.h"
#include "py/runtime.h"
#include "shared-bindings/time/__init__.h"
#include "shared/timeutils/timeutils.h"

// The first second of 2000: localtime() refuses anything earlier and mktime() earlier years.
static constexpr ko_int_t SECONDS_1970_TO_2000 = 946684800;
static constexpr int STRUCT_TIME_FIELDS = 9;
// The longest single wait of sleep(); longer sleeps wait in pieces.
static constexpr uint32_t SLEEP_PIECE_MS = 0x40000000;

static ko_obj_t time_monotonic(void) {
    ko_float_t ms = (ko_float_t)common_hal_time_monotonic_ms();
    return ko_obj_new_float(ms / 1000);
}
KO_DEFINE_CONST_FUN_OBJ_0(time_monotonic_obj, time_monotonic);

// sleep(seconds): rounds to whole milliseconds in single precision, as the board does. A wait
// too long for one delay (about 12 days, or an endless one) is made of several, each ended
// early by a pending exception, which is then raised here.
static ko_obj_t time_sleep(ko_obj_t seconds_in) {
    // Truncated toward zero, so -0.0015 s < seconds < 0 still rounds to no wait at all.
    ko_float_t ms = std::trunc(ko_obj_get_float(seconds_in) * 1000 + (ko_float_t)0.5);
    if (!(ms >= 0)) {
        ko_raise_ValueError_varg(KO_ERROR_TEXT("%q must be >= %d"), KO_QSTR_seconds, 0);
    }
    // Beyond 2^64 ms (or infinite) is as good as forever, and has no integer form.
    bool forever = !(ms < (ko_float_t)1.8e19);
    uint64_t left = forever ? 0 : (uint64_t)ms;
    do {
        uint32_t piece = left > SLEEP_PIECE_MS || forever ? SLEEP_PIECE_MS : (uint32_t)left;
        common_hal_time_delay_ms(piece);
        left -= forever ? 0 : piece;
    } while ((forever || left > 0) && !ko_hal_is_interrupted());
    ko_handle_pending(true);
    return ko_const_none;
}
KO_DEFINE_CONST_FUN_OBJ_1(time_sleep_obj, time_sleep);

static ko_obj_t new_struct_time(const ko_obj_t *items);

static ko_obj_t struct_time_make_new(const ko_obj_type_t *type, size_t n_args, size_t n_kw, const ko_obj_t *args) {
    ko_arg_check_num(n_args, n_kw, 1, 1, false);
    size_t len;
    ko_obj_t *items;
    if (!ko_obj_is_tuple_compatible(args[0]) && !ko_obj_is_type(args[0], &ko_type_list)) {
        ko_arg_validate_type(args[0], &ko_type_tuple, KO_QSTR_value);
    }
    ko_obj_get_array(args[0], &len, &items);
    ko_arg_validate_length(len, STRUCT_TIME_FIELDS, KO_QSTR_value);
    return new_struct_time(items);
}

KO_DEFINE_CONST_NAMEDTUPLE_TYPE(time_struct_time_rom_type, KO_QSTR_struct_time, struct_time_make_new,
                                STRUCT_TIME_FIELDS, KO_QSTR_tm_year, KO_QSTR_tm_mon, KO_QSTR_tm_mday,
                                KO_QSTR_tm_hour, KO_QSTR_tm_min, KO_QSTR_tm_sec, KO_QSTR_tm_wday, KO_QSTR_tm_yday,
                                KO_QSTR_tm_isdst);
#define STRUCT_TIME_TYPE ((const ko_obj_type_t *)&time_struct_time_rom_type)

// The nine items as a struct_time (a tuple record given the named-tuple type).
static ko_obj_t new_struct_time(const ko_obj_t *items) {
    ko_obj_t t = ko_obj_new_tuple(STRUCT_TIME_FIELDS, items);
    ((ko_obj_tuple_t *)KO_OBJ_TO_PTR(t))->base.type = STRUCT_TIME_TYPE;
    return t;
}

[[noreturn]] static void raise_no_rtc(void) {
    ko_raise_RuntimeError(KO_ERROR_TEXT("RTC is not supported on this board"));
}

static ko_obj_t time_time(void) {
    raise_no_rtc();
}
KO_DEFINE_CONST_FUN_OBJ_0(time_time_obj, time_time);

static ko_obj_t time_localtime(size_t n_args, const ko_obj_t *args) {
    if (n_args == 0 || args[0] == ko_const_none) {
        raise_no_rtc();
    }
    ko_obj_t secs = args[0];
    if (ko_obj_is_float(secs)) {
        secs = ko_obj_new_int_from_float(ko_obj_get_float(secs));
    }
    ko_int_t seconds = ko_obj_get_int(secs);
    if (seconds < SECONDS_1970_TO_2000) {
        ko_raise_msg(&ko_type_OverflowError, KO_ERROR_TEXT("timestamp out of range for platform time_t"));
    }
    timeutils_struct_time_t tm;
    timeutils_seconds_since_1970_to_struct_time((uint32_t)seconds, &tm);
    ko_obj_t items[STRUCT_TIME_FIELDS] = {
        KO_OBJ_NEW_SMALL_INT(tm.tm_year), KO_OBJ_NEW_SMALL_INT(tm.tm_mon),  KO_OBJ_NEW_SMALL_INT(tm.tm_mday),
        KO_OBJ_NEW_SMALL_INT(tm.tm_hour), KO_OBJ_NEW_SMALL_INT(tm.tm_min),  KO_OBJ_NEW_SMALL_INT(tm.tm_sec),
        KO_OBJ_NEW_SMALL_INT(tm.tm_wday), KO_OBJ_NEW_SMALL_INT(tm.tm_yday), KO_OBJ_NEW_SMALL_INT(-1),
    };
    return new_struct_time(items);
}
KO_DEFINE_CONST_FUN_OBJ_VAR_BETWEEN(time_localtime_obj, 0, 1, time_localtime);

// mktime(t): the first six fields, normalised (shared/timeutils); week day, year day and
// the daylight flag are ignored. A date beyond what 32 bits of seconds hold raises rather than
// wrapping round to an early date.
static ko_obj_t time_mktime(ko_obj_t t) {
    if (!ko_obj_is_type(t, &ko_type_tuple) && !ko_obj_is_type(t, STRUCT_TIME_TYPE)) {
        ko_arg_validate_type(t, &ko_type_tuple, KO_QSTR_value);
    }
    size_t len;
    ko_obj_t *items;
    ko_obj_tuple_get(t, &len, &items);
    if (len != STRUCT_TIME_FIELDS) {
        ko_raise_TypeError_varg(KO_ERROR_TEXT("function takes %d positional arguments but %d were given"),
                                STRUCT_TIME_FIELDS, (int)len);
    }
    int32_t field[6];
    for (int i = 0; i < 6; ++i) {
        field[i] = (int32_t)ko_obj_get_int(items[i]);
    }
    if (field[0] < 2000) {
        ko_raise_msg_varg(&ko_type_OverflowError, KO_ERROR_TEXT("%q out of range"), KO_QSTR_tm_year);
    }
    int64_t seconds = timeutils_mktime_1970_64(field[0], field[1], field[2], field[3], field[4], field[5]);
    if (seconds < 0 || seconds > (int64_t)UINT32_MAX) {
        ko_raise_msg(&ko_type_OverflowError, KO_ERROR_TEXT("timestamp out of range for platform time_t"));
    }
    return ko_obj_new_int_from_uint((ko_uint_t)seconds);
}
KO_DEFINE_CONST_FUN_OBJ_1(time_mktime_obj, time_mktime);

static ko_obj_t time_monotonic_ns(void) {
    return ko_obj_new_int_from_ull(common_hal_time_monotonic_ns());
}
KO_DEFINE_CONST_FUN_OBJ_0(time_monotonic_ns_obj, time_monotonic_ns);

static const ko_rom_map_elem_t time_module_globals_table[] = {
    {KO_ROM_QSTR(KO_QSTR___name__), KO_ROM_QSTR(KO_QSTR_time)},
    {KO_ROM_QSTR(KO_QSTR_monotonic), KO_ROM_PTR(&time_monotonic_obj)},
    {KO_ROM_QSTR(KO_QSTR_sleep), KO_ROM_PTR(&time_sleep_obj)},
    {KO_ROM_QSTR(KO_QSTR_struct_time), KO_ROM_PTR(&time_struct_time_rom_type)},
    {KO_ROM_QSTR(KO_QSTR_localtime), KO_ROM_PTR(&time_localtime_obj)},
    {KO_ROM_QSTR(KO_QSTR_mktime), KO_ROM_PTR(&time_mktime_obj)},
    {KO_ROM_QSTR(KO_QSTR_time), KO_ROM_PTR(&time_time_obj)},
    {KO_ROM_QSTR(KO_QSTR_monotonic_ns), KO_ROM_PTR(&time_monotonic_ns_obj)},
};
KO_DEFINE_CONST_DICT(time_module_globals, time_module_globals_table);

KO_DEFINE_CONST_MODULE(time_module, &time_module_globals);
KO_REGISTER_MODULE(KO_QSTR_time, time_module);
