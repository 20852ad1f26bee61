// Output sinks and the printf engine.
//
// All text output goes through a ko_print_t: an opaque data pointer and a function that
// writes bytes. ko_printf knows the interpreter's own directives: %q (an interned string),
// %S (a compressed message text), %b (a boolean as true/false).
#pragma once

#include <cstdarg>
#include <cstddef>

#include "py/obj.h"

typedef void (*ko_print_strn_t)(void *data, const char *str, size_t len);

struct ko_print_t {
    void *data;
    ko_print_strn_t print_strn;
};

// A sink with the separators used when printing containers as JSON.
struct ko_print_ext_t {
    ko_print_t base;
    const char *item_separator;
    const char *key_separator;
};

// Printer flags for ko_print_strn, ko_print_ko_int and ko_print_float.
#define PF_FLAG_LEFT_ADJUST (0x001)
#define PF_FLAG_SHOW_SIGN (0x002)
#define PF_FLAG_SPACE_SIGN (0x004)
#define PF_FLAG_SHOW_PREFIX (0x008)
#define PF_FLAG_PAD_AFTER_SIGN (0x010)
#define PF_FLAG_CENTER_ADJUST (0x020)
#define PF_FLAG_ADD_PERCENT (0x040)
#define PF_FLAG_SHOW_OCTAL_LETTER (0x080)
#define PF_FLAG_ALWAYS_DECIMAL (0x100)
#define PF_FLAG_SEP_POS (9)  // bits 9 to 16: the digit-grouping character

// The console sink (newlines converted for the terminal) and the sys.stdout sink.
extern const ko_print_t ko_plat_print;
extern const ko_print_t ko_sys_stdout_print;

// Each returns the number of bytes written.
int ko_print_str(const ko_print_t *print, const char *str);
int ko_print_strn(const ko_print_t *print, const char *str, size_t len, unsigned flags, char fill, int width);
int ko_print_float(const ko_print_t *print, ko_float_t f, char fmt, unsigned flags, char fill, int width, int prec);
int ko_print_ko_int(const ko_print_t *print, ko_obj_t x, unsigned base, int base_char, int flags, char fill, int width,
                    int prec);
int ko_printf(const ko_print_t *print, const char *fmt, ...);
int ko_vprintf(const ko_print_t *print, const char *fmt, va_list args);
// As ko_printf with a compressed message as the format, expanded on the C stack.
int ko_cprintf(const ko_print_t *print, ko_rom_error_text_t compressed_fmt, ...);
int ko_vcprintf(const ko_print_t *print, ko_rom_error_text_t compressed_fmt, va_list args);
