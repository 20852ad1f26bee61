// The two text-formatting engines: the % operator and str.format.
//
// Both write into one vstr that the result (of the format's own type) takes over, through
// the printer helpers of py/print.h, so numbers are formatted without intermediate objects.
// Invariants:
// - A str result is always well-formed UTF-8: for str formats, precision cuts and padding
//   widths count characters (never cutting one), %c and {:c} write a code point as UTF-8,
//   and a result that received raw bytes (a bytes argument formatted as text) is checked.
// - str.format's automatic/manual argument numbering is one counter shared with the nested
//   fields of a format spec: > 0 automatic numbering used, -1 manual, 0 neither.
// - Nested specs recurse through the same engine after a C-stack check.
#include <climits>
#include <cstring>

#include "py/objstr_internal.h"
#include "py/print.h"
#include "py/stackctrl.h"

// ---------------------------------------------------------------------------
// Common pieces.

struct fmt_out_t {
    // Direct vstr_add_ calls and calls through print append to this one buffer, so the two can be
    // mixed freely and the text stays in order. print is tied to the vstr by fmt_out_init, so the
    // struct is passed by pointer and used where it was initialised.
    vstr_t vstr;
    ko_print_t print;
    bool is_bytes;     // byte-string format: lengths count bytes
    // Set by format_with_spec when a bytes object with a byte above 0x7f goes into a str; pure
    // ASCII bytes leave it false, which spares the result a validation pass.
    bool check_utf8;   // raw bytes went into a str result
};

// alloc is just the starting capacity. Each initialised output must end either in fmt_out_result,
// which gives the buffer away, or in vstr_clear, unless an exception leaves the function first.
static void fmt_out_init(fmt_out_t *out, size_t alloc, bool is_bytes) {
    vstr_init_print(&out->vstr, alloc, &out->print);
    out->is_bytes = is_bytes;
    out->check_utf8 = false;
}

// Hands the buffer to the new object, so the callers do not clear the vstr afterwards. The
// checking constructor is picked when raw bytes were copied in; other str results take the
// unchecked one.
static ko_obj_t fmt_out_result(fmt_out_t *out, const ko_obj_type_t *type) {
    if (type == &ko_type_str && out->check_utf8) {
        return ko_obj_new_str_from_vstr(&out->vstr);
    }
    return ko_obj_new_str_type_from_vstr(type, &out->vstr);
}

// Writes text cut to `prec` and padded to `width`. For str formats both count characters.
static void fmt_text(fmt_out_t *out, const uint8_t *data, size_t len, unsigned flags, char fill, int width,
                     int prec) {
    // A negative precision means no cut, here and in the character branch below.
    if (out->is_bytes) {
        if (prec >= 0 && (size_t)prec < len) {
            len = (size_t)prec;
        }
    } else {
        if (prec >= 0) {
            const uint8_t *p = data;
            const uint8_t *top = data + len;
            for (int i = 0; i < prec && p < top; ++i) {
                p = utf8_next_char(p);
            }
            // The clamp keeps the length inside the data should the last step land beyond its end.
            len = (p > top ? top : p) - data;
        }
        if (width > 0) {
            // Each continuation byte takes no column.
            size_t chars = utf8_charlen(data, len);
            // The printer pads by bytes, so the width grows by the number of continuation bytes.
            // For a two-byte character and width 3, len is 2 and chars is 1, the width becomes 4,
            // and two fill bytes give three columns. A sum that would not fit an int leaves the
            // width as it was.
            if ((size_t)width + (len - chars) <= INT_MAX) {
                width += (int)(len - chars);
            }
        }
    }
    ko_print_strn(&out->print, (const char *)data, len, flags, fill, width);
}

// The encoding of a %c / {:c} value: the low byte for byte formats, else the code point as
// UTF-8. Returns the byte count.
static size_t fmt_char_bytes(fmt_out_t *out, ko_obj_t arg, uint8_t *buf) {
    ko_int_t v = ko_obj_get_int(arg);
    if (out->is_bytes) {
        // The cast keeps the low 8 bits, so 0x141 is written as 0x41; the range check below
        // applies to text formats.
        buf[0] = (uint8_t)v;
        return 1;
    }
    // Tested on the full-width signed value, before the conversion to unichar could turn a
    // negative or very large number into something that looks valid.
    if (v < 0 || v > 0x10ffff) {
        ko_raise_OverflowError_varg(KO_ERROR_TEXT("%%c arg not in range(0x110000)"));
    }
    unichar c = (unichar)v;
    if (c < 0x80) {
        buf[0] = (uint8_t)c;
        return 1;
    }
    // Two bytes carry 5 + 6 bits: 0xe9 becomes c3 a9.
    if (c < 0x800) {
        buf[0] = (uint8_t)(0xc0 | (c >> 6));
        buf[1] = (uint8_t)(0x80 | (c & 0x3f));
        return 2;
    }
    // Three bytes carry 4 + 6 + 6 bits: 0x20ac becomes e2 82 ac.
    if (c < 0x10000) {
        buf[0] = (uint8_t)(0xe0 | (c >> 12));
        buf[1] = (uint8_t)(0x80 | ((c >> 6) & 0x3f));
        buf[2] = (uint8_t)(0x80 | (c & 0x3f));
        return 3;
    }
    // Four bytes carry 3 + 6 + 6 + 6 bits, enough for the limit checked above: 0x1f600 becomes f0
    // 9f 98 80.
    buf[0] = (uint8_t)(0xf0 | (c >> 18));
    buf[1] = (uint8_t)(0x80 | ((c >> 12) & 0x3f));
    buf[2] = (uint8_t)(0x80 | ((c >> 6) & 0x3f));
    buf[3] = (uint8_t)(0x80 | (c & 0x3f));
    return 4;
}

// Decimal digits at *s (saturating well below INT_MAX); false on overflow.
static bool parse_decimal(const uint8_t **s, const uint8_t *top, int *value) {
    // With no digit at *s this succeeds with value 0 and does not move, which is how the %
    // formatter reads an absent width. A caller that requires a digit must test for it first. On
    // failure neither *s nor *value is changed.
    int v = 0;
    const uint8_t *p = *s;
    for (; p < top && *p >= '0' && *p <= '9'; ++p) {
        // Tested before multiplying so that v * 10 + 9 cannot overflow. With a 32-bit int the
        // limit is 214748363, so 2147483639 is the largest number accepted.
        if (v > (INT_MAX - 9) / 10) {
            return false;
        }
        v = v * 10 + (*p - '0');
    }
    *s = p;
    *value = v;
    return true;
}

// An integer of the % formatter: the digits zero-padded to `prec`, then the whole number
// padded to `width` (the printer takes either a minimum digit count or a padded width).
static void fmt_int(fmt_out_t *out, ko_obj_t arg, unsigned base, char base_char, unsigned flags, char fill,
                    int width, int prec) {
    // One printer call is enough when no minimum digit count matters, when there is no width, or
    // when the fill is a zero. Otherwise the two paddings differ: "%6.3d" of 5 needs "005" first
    // and then three spaces before it.
    if (prec <= 1 || width == 0 || fill == '0') {
        ko_print_ko_int(&out->print, arg, base, base_char, (int)flags, fill, width, prec);
        return;
    }
    fmt_out_t tmp;
    // The text here is plain digits and sign and goes straight to the printers, so the is_bytes
    // value passed has no influence on the result.
    fmt_out_init(&tmp, 16, true);
    // Width 0 and the removed left-adjust flag leave this step to produce just sign, prefix and
    // digits; the left-adjust choice is applied by the next call, where the real width is known.
    ko_print_ko_int(&tmp.print, arg, base, base_char, (int)(flags & ~PF_FLAG_LEFT_ADJUST), ' ', 0, prec);
    ko_print_strn(&out->print, tmp.vstr.buf, tmp.vstr.len, flags & PF_FLAG_LEFT_ADJUST, ' ', width);
    // This buffer was copied from, not handed over, so it has to be released here.
    vstr_clear(&tmp.vstr);
}

[[noreturn]] static void raise_incomplete_format(void) {
    ko_raise_ValueError(KO_ERROR_TEXT("incomplete format"));
}

// ---------------------------------------------------------------------------
// The % operator.

ko_obj_t ko_obj_str_modulo_format(ko_obj_t pattern, size_t n_args, const ko_obj_t *args, ko_obj_t dict) {
    // The type of the pattern decides the type of the result and whether widths, precisions and %c
    // work on bytes or on characters.
    const ko_obj_type_t *type = ko_obj_get_type(pattern);
    bool is_bytes = type != &ko_type_str;
    GET_STR_DATA_LEN(pattern, str, len);
    const uint8_t *top = str + len;
    fmt_out_t out;
    // Whole blocks with room for short conversions: most results then fit as they are,
    // neither grown nor cut when the string takes the buffer over.
    fmt_out_init(&out, KO_ALIGN_UP(len + 8, KO_GC_BLOCK_BYTES), is_bytes);
    const ko_print_t *print = &out.print;
    // Index of the next unused positional argument. "*" widths and precisions and the converted
    // values all draw from it, and at the end it is compared with n_args to find leftovers.
    size_t arg_i = 0;

    for (const uint8_t *s = str; s < top; ++s) {
        if (*s != '%') {
            // Copies a stretch of literal text in one go. s stops on the last byte of the run, not
            // after it, because the loop's own ++s then moves to the "%" or to the end.
            const uint8_t *run = s;
            while (s + 1 < top && s[1] != '%') {
                ++s;
            }
            vstr_add_strn(&out.vstr, (const char *)run, s + 1 - run);
            continue;
        }
        // A "%" as the last byte has no conversion to introduce.
        if (++s >= top) {
            raise_incomplete_format();
        }
        if (*s == '%') {
            vstr_add_byte(&out.vstr, '%');
            continue;
        }

        ko_obj_t arg = KO_OBJ_NULL;
        if (*s == '(') {
            if (dict == KO_OBJ_NULL) {
                ko_raise_TypeError(KO_ERROR_TEXT("format needs a dict"));
            }
            const uint8_t *key = ++s;
            // The key runs to the first ")"; parentheses inside a key are not matched up.
            while (s < top && *s != ')') {
                ++s;
            }
            if (s >= top) {
                ko_raise_ValueError(KO_ERROR_TEXT("incomplete format key"));
            }
            // The key is built in the pattern's own kind, so a bytes pattern looks up bytes keys
            // and a str pattern str keys.
            ko_obj_t key_obj = is_bytes ? ko_obj_new_bytes(key, s - key) : ko_obj_new_str((const char *)key, s - key);
            arg = ko_obj_subscr(dict, key_obj, KO_OBJ_SENTINEL);
            arg_i = 1;  // the mapping counts as used
            ++s;
        }

        // Flags, in any order.
        unsigned flags = 0;
        char fill = ' ';
        bool alt = false;
        for (; s < top; ++s) {
            if (*s == '-') {
                flags |= PF_FLAG_LEFT_ADJUST;
            } else if (*s == '+') {
                flags |= PF_FLAG_SHOW_SIGN;
            } else if (*s == ' ') {
                flags |= PF_FLAG_SPACE_SIGN;
            } else if (*s == '0') {
                flags |= PF_FLAG_PAD_AFTER_SIGN;
                fill = '0';
            } else if (*s == '#') {
                alt = true;
            } else {
                break;
            }
        }
        // "-" wins over "0" whatever their order, which is why this is settled after the whole run
        // of flags has been read.
        if (flags & PF_FLAG_LEFT_ADJUST) {
            // Padding on the right is always with spaces.
            flags &= ~PF_FLAG_PAD_AFTER_SIGN;
            fill = ' ';
        }

        // Width and precision, each from digits or from the next argument.
        int width = 0;
        // -1 stands for no precision. It differs from 0, which cuts %s to nothing; a bare "."
        // gives 0 because parse_decimal accepts an empty number.
        int prec = -1;
        if (s < top && *s == '*') {
            if (arg_i >= n_args) {
                ko_raise_TypeError(KO_ERROR_TEXT("format string needs more arguments"));
            }
            // The width comes from the argument list ahead of the value: "%*d" with (5, 42) takes
            // 5 as the width and then prints 42 after three spaces.
            ko_int_t w = ko_obj_get_int(args[arg_i++]);
            // A negative width asks for left adjustment by its magnitude, so (-5, 42) gives 42
            // followed by three spaces.
            if (w < 0) {
                flags |= PF_FLAG_LEFT_ADJUST;
            }
            // The magnitude as unsigned: the most negative word has no positive counterpart.
            ko_uint_t magnitude = w < 0 ? (ko_uint_t)0 - (ko_uint_t)w : (ko_uint_t)w;
            // Larger magnitudes are clamped, since the printers take the width as an int.
            width = magnitude > INT_MAX ? INT_MAX : (int)magnitude;
            ++s;
        } else if (!parse_decimal(&s, top, &width)) {
            ko_raise_ValueError(KO_ERROR_TEXT("width too big"));
        }
        if (s < top && *s == '.') {
            ++s;
            if (s < top && *s == '*') {
                if (arg_i >= n_args) {
                    ko_raise_TypeError(KO_ERROR_TEXT("format string needs more arguments"));
                }
                ko_int_t p = ko_obj_get_int(args[arg_i++]);
                // A negative precision from an argument counts as 0, not as absent, and a large
                // one is clamped to fit an int.
                prec = p < 0 ? 0 : (p > INT_MAX ? INT_MAX : (int)p);
                ++s;
            } else if (!parse_decimal(&s, top, &prec)) {
                ko_raise_ValueError(KO_ERROR_TEXT("precision too big"));
            }
        }
        // The pattern ended after flags, width or precision, so there is no conversion letter to
        // read below.
        if (s >= top) {
            raise_incomplete_format();
        }
        // arg is already set when a "(key)" was given. A positional value is fetched here, after
        // both possible "*" arguments, because that is their order in the argument list.
        if (arg == KO_OBJ_NULL) {
            if (arg_i >= n_args) {
                ko_raise_TypeError(KO_ERROR_TEXT("format string needs more arguments"));
            }
            arg = args[arg_i++];
        }

        switch (*s) {
            case 'c': {
                uint8_t buf[4];
                size_t n;
                ko_obj_t native = str_native(arg);
                if (native != KO_OBJ_NULL) {
                    size_t l;
                    const uint8_t *d = (const uint8_t *)ko_obj_str_get_data_no_check(native, &l);
                    // One byte for byte formats, one character for text.
                    bool one = is_bytes ? l == 1 : (l > 0 && utf8_charlen(d, l) == 1);
                    // A text format also refuses a bytes object of one character, while a byte
                    // format takes either kind as long as it is one byte long.
                    if (!one || (!is_bytes && ko_obj_get_type(native) != &ko_type_str)) {
                        ko_raise_TypeError_varg(KO_ERROR_TEXT("%%c needs int or char"));
                    }
                    // The fill passed is a space even when the "0" flag was given; the same holds
                    // for %s and %r.
                    fmt_text(&out, d, l, flags, ' ', width, -1);
                    break;
                }
                if (!ko_obj_is_int(arg) && !ko_obj_is_bool(arg)) {
                    ko_raise_TypeError_varg(KO_ERROR_TEXT("%%c needs int or char"));
                }
                n = fmt_char_bytes(&out, arg, buf);
                fmt_text(&out, buf, n, flags, ' ', width, -1);
                break;
            }

            case 'd':
            case 'i':
            case 'u':
                // A float is turned into an integer object first, as fmt_int prints integers.
                if (ko_obj_is_float(arg)) {
                    arg = ko_obj_new_int_from_float(ko_obj_float_get(arg));
                }
                fmt_int(&out, arg, 10, 'a', flags, fill, width, prec);
                break;

            case 'o':
                // Octal needs a second flag beside the prefix flag, unlike hexadecimal below.
                fmt_int(&out, arg, 8, 'a', flags | (alt ? PF_FLAG_SHOW_PREFIX | PF_FLAG_SHOW_OCTAL_LETTER : 0), fill,
                        width, prec);
                break;

            case 'x':
            case 'X':
                // The base character sets the case of the digits above 9, so %X differs from %x in
                // this argument alone.
                fmt_int(&out, arg, 16, *s == 'x' ? 'a' : 'A', flags | (alt ? PF_FLAG_SHOW_PREFIX : 0), fill, width,
                        prec);
                break;

            case 'e':
            case 'E':
            case 'f':
            case 'F':
            case 'g':
            case 'G':
                ko_print_float(print, ko_obj_get_float(arg), (char)*s, flags, fill, width, prec);
                break;

            case 'r':
            case 's': {
                // Text as it is, and the raw bytes of a bytes-like argument in a byte format. An
                // instance of a str subclass goes through printing so that its __str__ is used.
                ko_obj_t native = str_native(arg);
                // native equals arg just for a plain str or bytes object. A bytes argument in a
                // text format fails this test too and is printed by the general path below, so its
                // raw bytes do not enter the str.
                if (*s == 's' && native == arg && (ko_obj_get_type(native) == &ko_type_str || is_bytes)) {
                    size_t l;
                    const uint8_t *d = (const uint8_t *)ko_obj_str_get_data_no_check(native, &l);
                    fmt_text(&out, d, l, flags, ' ', width, prec);
                    break;
                }
                ko_buffer_info_t raw;
                // Other objects that offer a readable buffer give their raw bytes to a byte
                // format; if no buffer is available, the object is printed like in a text format.
                if (*s == 's' && is_bytes && ko_get_buffer(arg, &raw, KO_BUFFER_READ)) {
                    fmt_text(&out, (const uint8_t *)raw.buf, raw.len, flags, ' ', width, prec);
                    break;
                }
                ko_print_kind_t kind = *s == 'r' ? PRINT_REPR : PRINT_STR;
                // Without width or precision the length of the text does not matter, so it is
                // printed straight into the result and the temporary buffer is avoided.
                if (width == 0 && prec < 0) {
                    ko_obj_print_helper(print, arg, kind);
                    break;
                }
                fmt_out_t tmp;
                // Cutting and padding need the finished text, so it is printed into a buffer of
                // its own first.
                fmt_out_init(&tmp, 16, is_bytes);
                ko_obj_print_helper(&tmp.print, arg, kind);
                fmt_text(&out, (const uint8_t *)tmp.vstr.buf, tmp.vstr.len, flags, ' ', width, prec);
                vstr_clear(&tmp.vstr);
                break;
            }

            default:
                // The index reported is a byte offset into the pattern, not a character count.
                ko_raise_ValueError_varg(KO_ERROR_TEXT("unsupported format character '%c' (0x%x) at index %d"), *s,
                                         *s, (int)(s - str));
        }
    }

    // Positional arguments must be used up exactly: "%d" with (1, 2) ends with arg_i 1 against 2
    // and is refused. With a mapping the test is skipped, so a pattern may use few of its keys or
    // none.
    if (dict == KO_OBJ_NULL && arg_i != n_args) {
        ko_raise_TypeError(KO_ERROR_TEXT("format string didn't convert all arguments"));
    }
    return fmt_out_result(&out, type);
}

// ---------------------------------------------------------------------------
// Format specs.

static bool is_align(uint8_t c) {
    return c == '<' || c == '>' || c == '=' || c == '^';
}

// Reads the parts strictly in their written order, each one optional. For ">08.3f" the align is
// ">", zero is set, the width is 8, the precision 3 and the type "f". The result holds plain
// values and no pointer into spec, so the caller may free the text afterwards.
bool ko_format_spec_parse(const char *spec, size_t len, ko_format_spec_t *out) {
    const uint8_t *s = (const uint8_t *)spec;
    const uint8_t *top = s + len;
    *out = ko_format_spec_t{0, 0, 0, false, false, 0, 0, -1, -1};
    // The pair is tried before a lone align character, so an align character can itself be the
    // fill: "<^5" centres with "<" as fill. The fill is a single byte.
    if (top - s >= 2 && is_align(s[1])) {
        out->fill = (char)s[0];
        out->align = (char)s[1];
        s += 2;
    } else if (s < top && is_align(*s)) {
        out->align = (char)*s++;
    }
    if (s < top && (*s == '+' || *s == '-' || *s == ' ')) {
        out->sign = (char)*s++;
    }
    if (s < top && *s == '#') {
        out->alternate = true;
        ++s;
    }
    // One leading zero is the flag and what follows is the width: "08" gives zero and width 8,
    // while "0" alone sets the flag and leaves the width at -1.
    if (s < top && *s == '0') {
        out->zero = true;
        ++s;
    }
    if (s < top && *s >= '0' && *s <= '9') {
        if (!parse_decimal(&s, top, &out->width)) {
            return false;
        }
    }
    if (s < top && (*s == ',' || *s == '_')) {
        out->grouping = (char)*s++;
    }
    if (s < top && *s == '.') {
        ++s;
        // The digit test is needed because parse_decimal would accept an empty number; here a "."
        // without digits is an error.
        if (s >= top || *s < '0' || *s > '9' || !parse_decimal(&s, top, &out->precision)) {
            return false;
        }
    }
    if (s < top && strchr("bcdeEfFgGnosxX%", *s) != nullptr) {
        out->type = (char)*s++;
    }
    // Text left over, such as a part out of order, makes the whole spec invalid.
    return s == top;
}

// ---------------------------------------------------------------------------
// str.format.

struct format_args_t {
    // Counts the arguments after the format string itself, so field 0 is the first of them.
    size_t n_pos;
    const ko_obj_t *pos;
    ko_map_t *kwargs;
    int arg_i;  // > 0 automatic numbering in use, -1 manual, 0 neither yet
};

[[noreturn]] static void raise_unknown_code(char code, ko_obj_t arg) {
    ko_raise_ValueError_varg(KO_ERROR_TEXT("unknown format code '%c' for object of type '%q'"), code,
                             (qstr)ko_obj_get_type(arg)->name);
}

// The argument a field name selects (see the file comment for the numbering rules).
static ko_obj_t format_select_arg(format_args_t *fa, const uint8_t *name, const uint8_t *name_end) {
    // An empty name takes the next positional argument. The counter is known not to be negative
    // once the manual case is refused, which makes the cast below sound.
    if (name == name_end) {
        if (fa->arg_i < 0) {
            ko_raise_ValueError(
                KO_ERROR_TEXT("can't switch from manual field specification to automatic field numbering"));
        }
        if ((size_t)fa->arg_i >= fa->n_pos) {
            ko_raise_IndexError_varg(KO_ERROR_TEXT("%q index out of range"), (qstr)KO_QSTR_tuple);
        }
        return fa->pos[fa->arg_i++];
    }
    const uint8_t *rest;
    ko_obj_t arg;
    if (*name >= '0' && *name <= '9') {
        // Tests for > 0, not >= 0: at 0 no automatic field has been used yet and manual numbering
        // may still begin.
        if (fa->arg_i > 0) {
            ko_raise_ValueError(
                KO_ERROR_TEXT("can't switch from automatic field numbering to manual field specification"));
        }
        size_t index = 0;
        bool too_big = false;
        for (rest = name; rest < name_end && *rest >= '0' && *rest <= '9'; ++rest) {
            // Stops the growth of the index before it can overflow: the largest value reached is
            // 0xffffff * 10 + 9. The scan still runs on, so that rest ends up after the last
            // digit.
            if (index > 0xffffff) {
                too_big = true;
            } else {
                index = index * 10 + (*rest - '0');
            }
        }
        if (too_big || index >= fa->n_pos) {
            ko_raise_IndexError_varg(KO_ERROR_TEXT("%q index out of range"), (qstr)KO_QSTR_tuple);
        }
        arg = fa->pos[index];
        // From here on empty names are refused. Keyword fields leave the counter alone and so can
        // be mixed with either numbering.
        fa->arg_i = -1;
    } else {
        // The keyword ends at a "." or "[", so that rest points at an attribute or index part if
        // there is one.
        for (rest = name; rest < name_end && *rest != '.' && *rest != '['; ++rest) {
        }
        // Keyword names are interned, so a name that is not interned cannot be a keyword.
        qstr q = qstr_find_strn((const char *)name, rest - name);
        ko_map_elem_t *elem = nullptr;
        if (q != KO_QSTRnull && fa->kwargs != nullptr) {
            elem = ko_map_lookup(fa->kwargs, KO_OBJ_NEW_QSTR(q), KO_MAP_LOOKUP);
        }
        // Covers an unknown name, a name that was never interned and a call without keyword
        // arguments.
        if (elem == nullptr) {
            ko_raise_type_arg(&ko_type_KeyError, ko_obj_new_str((const char *)name, rest - name));
        }
        arg = elem->value;
    }
    // Checked after the lookup, so a missing argument is reported in preference to an unsupported
    // suffix. Digits followed by other text, as in "0abc", end here as well.
    if (rest < name_end) {
        ko_raise_NotImplementedError(KO_ERROR_TEXT("attributes not supported"));
    }
    return arg;
}

// Declared early because the functions are mutually recursive: format_into calls format_field,
// which calls format_into again for fields nested in a spec.
static void format_into(fmt_out_t *out, const uint8_t *str, const uint8_t *top, format_args_t *fa);

// A float with its integer digits grouped in threes by `sep`: printed unpadded first, then
// the separators put in, then padded. Zero padding after the sign is grouped as well, as for
// integers, so "{:010,.2f}" gives 001,234.50.
static void fmt_float_grouped(fmt_out_t *out, ko_float_t f, char type, unsigned flags, char fill, int width,
                              int prec, char sep) {
    vstr_t plain;
    ko_print_t plain_print;
    vstr_init_print(&plain, 16, &plain_print);
    // Just the sign and percent flags go to the printer. Alignment and padding must wait until the
    // separators are in, since these change the length.
    unsigned keep = flags & (PF_FLAG_SHOW_SIGN | PF_FLAG_SPACE_SIGN | PF_FLAG_ADD_PERCENT);
    ko_print_float(&plain_print, f, type, keep, ' ', 0, prec);
    const char *p = plain.buf;
    const char *top = plain.buf + plain.len;
    // The sign is set apart because zeros, separators and an "=" fill belong after it.
    size_t sign = (p < top && (*p == '-' || *p == '+' || *p == ' ')) ? 1 : 0;
    size_t n_digits = 0;
    // Counts the digits before the point or exponent. Text such as "inf" has none, so it falls
    // entirely into rest and gets no separators.
    while (p + sign + n_digits < top && p[sign + n_digits] >= '0' && p[sign + n_digits] <= '9') {
        ++n_digits;
    }
    size_t rest = plain.len - sign - n_digits;
    bool zero_pad = (flags & PF_FLAG_PAD_AFTER_SIGN) && fill == '0';
    // Leading zeros that zero padding adds to the digits, grouped with them.
    size_t zeros = 0;
    if (zero_pad && n_digits > 0) {
        // Adds zeros until the grouped text reaches the width. For 1234.50 at width 10, four
        // digits, one separator and a rest of 3 make 8; two zeros bring it to 10. The result may
        // pass the width by one, as for 123 at width 4, which gives 0,123 and does not start with
        // a separator.
        while (width > 0 && sign + (n_digits + zeros) + (n_digits + zeros - 1) / 3 + rest < (size_t)width) {
            ++zeros;
        }
    }
    size_t all = n_digits + zeros;
    size_t grouped_len = sign + all + (all > 0 ? (all - 1) / 3 : 0) + rest;
    vstr_t g;
    vstr_init(&g, grouped_len + 1);
    vstr_add_strn(&g, p, sign);
    for (size_t i = 0; i < all; ++i) {
        // A separator goes before a digit when the number of digits still to write is a multiple
        // of three: with six digits that is at i = 3.
        if (i > 0 && (all - i) % 3 == 0) {
            vstr_add_byte(&g, (uint8_t)sep);
        }
        vstr_add_byte(&g, i < zeros ? '0' : (uint8_t)p[sign + i - zeros]);
    }
    vstr_add_strn(&g, p + sign + n_digits, rest);
    // p points into this buffer, so it can be released only after the rest has been copied.
    vstr_clear(&plain);
    if ((flags & PF_FLAG_PAD_AFTER_SIGN) && !zero_pad && width > 0 && g.len < (size_t)width) {
        // "=" alignment with another fill: the fill goes between the sign and the digits.
        ko_print_strn(&out->print, g.buf, sign, 0, ' ', 0);
        // For +1,234.5 at width 10 with fill "*" the sign is written first and the other 7 bytes
        // are padded to 9, giving +**1,234.5.
        ko_print_strn(&out->print, g.buf + sign, g.len - sign, 0, fill, width - (int)sign);
    } else {
        // Also reached after zero padding, where a text with digits already fills the width and is
        // written unchanged.
        ko_print_strn(&out->print, g.buf, g.len, flags & (PF_FLAG_LEFT_ADJUST | PF_FLAG_CENTER_ADJUST), fill, width);
    }
    vstr_clear(&g);
}

// Formats one argument with a parsed spec.
static void format_with_spec(fmt_out_t *out, ko_obj_t arg, const ko_format_spec_t *spec_in, bool as_text) {
    // Works on a copy, as the defaults below are filled in according to the argument's kind.
    ko_format_spec_t spec = *spec_in;
    bool is_int = !as_text && (ko_obj_is_int(arg) || ko_obj_is_bool(arg));
    bool is_float = !as_text && ko_obj_is_float(arg);
    bool numeric = is_int || is_float;
    // The "0" flag supplies just what the spec left open, so an explicit fill or align wins:
    // "{:<05}" of 7 gives 70000. Text gets the zero fill but not "=", which it would be refused
    // for further down: "{:05}" of ab gives ab000.
    if (spec.zero) {
        if (spec.align == 0 && numeric) {
            spec.align = '=';
        }
        if (spec.fill == 0) {
            spec.fill = '0';
        }
    }
    if (spec.fill == 0) {
        spec.fill = ' ';
    }
    // Numbers go to the right and text to the left by default. This must follow the zero handling,
    // which relies on align still being 0.
    if (spec.align == 0) {
        spec.align = numeric ? '>' : '<';
    }
    // "-" is accepted everywhere and sets no flag, since it asks for the default sign handling.
    if (spec.sign == '+' || spec.sign == ' ') {
        if (spec.type == 's' || (!numeric && spec.type == 0)) {
            ko_raise_ValueError(KO_ERROR_TEXT("sign not allowed in string format specifier"));
        }
        if (spec.type == 'c') {
            ko_raise_ValueError(KO_ERROR_TEXT("sign not allowed with integer format specifier 'c'"));
        }
    }

    // Digit grouping needs digits: "," only with decimal presentations, "_" also with the
    // binary, octal and hexadecimal ones (in groups of four); neither with text, "c" or "n".
    if (spec.grouping != 0) {
        char t = spec.type;
        // With no type letter the argument decides: a non-number is text and is reported as "s" in
        // the message.
        bool text = t == 's' || (!numeric && t == 0);
        if (text || t == 'c' || t == 'n' ||
            (spec.grouping == ',' && (t == 'b' || t == 'o' || t == 'x' || t == 'X'))) {
            ko_raise_ValueError_varg(KO_ERROR_TEXT("cannot specify '%c' with '%c'"), spec.grouping, text ? 's' : t);
        }
    }
    if (spec.alternate && spec.type == 'c') {
        ko_raise_ValueError(KO_ERROR_TEXT("alternate form (#) not allowed with integer format specifier 'c'"));
    }

    unsigned flags = 0;
    switch (spec.align) {
        case '<':
            flags |= PF_FLAG_LEFT_ADJUST;
            break;
        case '^':
            flags |= PF_FLAG_CENTER_ADJUST;
            break;
        case '=':
            flags |= PF_FLAG_PAD_AFTER_SIGN;
            break;
    }
    if (spec.sign == '+') {
        flags |= PF_FLAG_SHOW_SIGN;
    } else if (spec.sign == ' ') {
        flags |= PF_FLAG_SPACE_SIGN;
    }
    if (spec.alternate) {
        flags |= PF_FLAG_SHOW_PREFIX;
    }
    if (spec.grouping) {
        // The separator character itself travels in the upper flag bits, where the integer printer
        // finds it. The cast through uint8_t prevents sign extension into the other bits.
        flags |= (unsigned)(uint8_t)spec.grouping << PF_FLAG_SEP_POS;
    }
    // An absent width becomes 0, which the printers take as no padding.
    int width = spec.width < 0 ? 0 : spec.width;

    if (is_int) {
        unsigned base = 10;
        char base_char = 'a';
        switch (spec.type) {
            case 0:
            case 'd':
            case 'n':
                break;
            case 'b':
                base = 2;
                break;
            case 'o':
                base = 8;
                flags |= PF_FLAG_SHOW_OCTAL_LETTER;
                break;
            case 'x':
                base = 16;
                break;
            case 'X':
                base = 16;
                base_char = 'A';
                break;
            case 'c': {
                uint8_t buf[4];
                size_t n = fmt_char_bytes(out, arg, buf);
                // A character has no sign to pad after, so the "=" that a "0" flag gives a number
                // is dropped, and the fill goes to its left: "{:05c}" of 65 gives 0000A.
                fmt_text(out, buf, n, flags & ~PF_FLAG_PAD_AFTER_SIGN, spec.fill, width, -1);
                return;
            }
            case 'e':
            case 'E':
            case 'f':
            case 'F':
            case 'g':
            case 'G':
            case '%':
                // Leaves the switch with both is_int and is_float true; the float branch below
                // then converts the integer, so "{:.1f}" of 3 gives 3.0.
                is_float = true;
                break;
            default:
                raise_unknown_code(spec.type, arg);
        }
        if (!is_float) {
            // Comes after the switch because an integer shown with a float type may have a
            // precision.
            if (spec.precision >= 0) {
                ko_raise_ValueError(KO_ERROR_TEXT("precision not allowed in integer format specifier"));
            }
            // Digit count 0 asks for no minimum; grouping and prefix are conveyed by the flags.
            ko_print_ko_int(&out->print, arg, base, base_char, (int)flags, spec.fill, width, 0);
            return;
        }
    }

    if (is_float) {
        ko_float_t f = ko_obj_get_float(arg);
        char type = spec.type;
        switch (type) {
            case 0:
            case 'n':
                type = 'g';
                break;
            case '%':
                type = 'f';
                // The value is scaled here and the printer adds the sign: 0.25 with "{:.0%}"
                // becomes 25%.
                f *= 100.0f;
                flags |= PF_FLAG_ADD_PERCENT;
                break;
            case 'e':
            case 'E':
            case 'f':
            case 'F':
            case 'g':
            case 'G':
                break;
            default:
                raise_unknown_code(spec.type, arg);
        }
        // Grouped floats take their own route, where the separator is passed as an argument and
        // the flag bits holding it are masked out.
        if (spec.grouping != 0) {
            fmt_float_grouped(out, f, type, flags, spec.fill, width, spec.precision, spec.grouping);
            return;
        }
        ko_print_float(&out->print, f, type, flags, spec.fill, width, spec.precision);
        return;
    }

    // Text: str or bytes data.
    if (spec.align == '=') {
        ko_raise_ValueError(KO_ERROR_TEXT("'=' alignment not allowed in string format specifier"));
    }
    ko_obj_t native = str_native(arg);
    if (native == KO_OBJ_NULL) {
        ko_obj_str_bad_implicit_conversion(arg);
    }
    size_t len;
    const uint8_t *data = (const uint8_t *)ko_obj_str_get_data_no_check(native, &len);
    if (spec.type != 0 && spec.type != 's') {
        raise_unknown_code(spec.type, arg);
    }
    // The bytes of a bytes object are copied as they are into a str result, so one non-ASCII byte
    // is enough to ask for the check in fmt_out_result.
    if (!out->is_bytes && ko_obj_get_type(native) != &ko_type_str) {
        for (size_t i = 0; i < len; ++i) {
            if (UTF8_IS_NONASCII(data[i])) {
                out->check_utf8 = true;
                break;
            }
        }
    }
    fmt_text(out, data, len, flags, spec.fill, width, spec.precision);
}

// One replacement field: [name][!conversion][:spec] between s (after the "{") and the
// returned position (after the "}").
static const uint8_t *format_field(fmt_out_t *out, const uint8_t *s, const uint8_t *top, format_args_t *fa) {
    const uint8_t *name = s;
    while (s < top && *s != '!' && *s != ':' && *s != '}') {
        ++s;
    }
    const uint8_t *name_end = s;
    char conversion = 0;
    if (s < top && *s == '!') {
        ++s;
        // Other conversion letters, or a "!" at the end of the text, are refused.
        if (s < top && (*s == 'r' || *s == 's')) {
            conversion = (char)*s++;
        } else {
            ko_raise_ValueError(KO_ERROR_TEXT("bad conversion specifier"));
        }
    }
    const uint8_t *spec = nullptr;
    const uint8_t *spec_end = nullptr;
    if (s < top && *s == ':') {
        spec = ++s;
        // Nested fields are skipped by counting braces, so in "{:{}}" the first "}" closes the
        // inner field and the second, met at depth 0, ends the spec.
        for (int depth = 0; s < top; ++s) {
            if (*s == '{') {
                ++depth;
            } else if (*s == '}') {
                if (depth == 0) {
                    break;
                }
                --depth;
            }
        }
        spec_end = s;
        if (spec == spec_end) {
            spec = nullptr;  // "{:}" is "{}"
        }
    }
    if (s >= top) {
        ko_raise_ValueError_varg(KO_ERROR_TEXT("unmatched '%c' in format"), '{');
    }
    // Reached when text follows the conversion letter, as in "{!rx}".
    if (*s != '}') {
        ko_raise_ValueError(KO_ERROR_TEXT("expected ':' after format specifier"));
    }
    ++s;

    // The field's own argument is taken before those of nested fields, so "{:{}}" with (5, 3)
    // formats 5 at width 3. It also comes after the syntax checks, which therefore report first.
    ko_obj_t arg = format_select_arg(fa, name, name_end);

    if (spec == nullptr) {
        // A str without conversion is copied directly, with the same outcome as printing it.
        if (conversion == 0 && ko_obj_is_str(arg)) {
            size_t l;
            const char *d = ko_obj_str_get_data_no_check(arg, &l);
            vstr_add_strn(&out->vstr, d, l);
        } else {
            ko_obj_print_helper(&out->print, arg, conversion == 'r' ? PRINT_REPR : PRINT_STR);
        }
        return s;
    }

    // Only numbers and text take a spec; anything else is refused before the
    // spec is looked at.
    if (conversion == 0 && !ko_obj_is_int(arg) && !ko_obj_is_bool(arg) && !ko_obj_is_float(arg) &&
        str_native(arg) == KO_OBJ_NULL) {
        ko_obj_str_bad_implicit_conversion(arg);
    }

    // Expand fields inside the spec first, with the same argument counter.
    fmt_out_t spec_out;
    bool expanded = memchr(spec, '{', spec_end - spec) != nullptr;
    if (expanded) {
        // The depth of nesting is set by the format string, so the C stack is checked before the
        // recursion.
        KO_STACK_CHECK();
        fmt_out_init(&spec_out, 16, out->is_bytes);
        format_into(&spec_out, spec, spec_end, fa);
        // spec now points into spec_out, which must therefore stay allocated until parsing is
        // done. spec_out is initialised just when expanded is true, and the later vstr_clear tests
        // the same flag.
        spec = (const uint8_t *)spec_out.vstr.buf;
        spec_end = spec + spec_out.vstr.len;
    }
    ko_format_spec_t parsed;
    if (!ko_format_spec_parse((const char *)spec, spec_end - spec, &parsed)) {
        ko_raise_ValueError(KO_ERROR_TEXT("invalid format specifier"));
    }
    if (expanded) {
        vstr_clear(&spec_out.vstr);
    }

    if (conversion != 0) {
        // The argument is replaced by its text.
        fmt_out_t text;
        fmt_out_init(&text, 16, out->is_bytes);
        ko_obj_print_helper(&text.print, arg, conversion == 'r' ? PRINT_REPR : PRINT_STR);
        // The str takes the buffer over, so text needs no vstr_clear.
        ko_obj_t text_obj = ko_obj_new_str_from_utf8_vstr(&text.vstr);
        format_with_spec(out, text_obj, &parsed, true);
    } else {
        format_with_spec(out, arg, &parsed, false);
    }
    return s;
}

static void format_into(fmt_out_t *out, const uint8_t *str, const uint8_t *top, format_args_t *fa) {
    // The loop header has no step because each branch moves s itself: by two for a doubled brace,
    // to the end of a field, or past a literal run.
    for (const uint8_t *s = str; s < top;) {
        uint8_t c = *s;
        if (c == '{' || c == '}') {
            // Doubled braces are tested before anything else, so "{{}}" gives {} and is not taken
            // for a field.
            if (s + 1 < top && s[1] == c) {
                vstr_add_byte(&out->vstr, c);
                s += 2;
                continue;
            }
            if (c == '}') {
                ko_raise_ValueError_varg(KO_ERROR_TEXT("unmatched '%c' in format"), '}');
            }
            s = format_field(out, s + 1, top, fa);
            continue;
        }
        const uint8_t *run = s;
        while (s < top && *s != '{' && *s != '}') {
            ++s;
        }
        vstr_add_strn(&out->vstr, (const char *)run, s - run);
    }
}

// args[0] is the format string, so n_args must be at least 1 or the count of positional arguments
// would wrap around.
ko_obj_t ko_obj_str_format(size_t n_args, const ko_obj_t *args, ko_map_t *kwargs) {
    const ko_obj_type_t *type = str_self_type(args[0]);
    size_t len;
    const uint8_t *str = str_self_data(args[0], &len);
    // The counter starts at 0, leaving the choice between automatic and manual numbering to the
    // first field that needs one.
    format_args_t fa = {n_args - 1, args + 1, kwargs, 0};
    fmt_out_t out;
    fmt_out_init(&out, KO_ALIGN_UP(len + 8, KO_GC_BLOCK_BYTES), type != &ko_type_str);  // as for %
    format_into(&out, str, str + len, &fa);
    return fmt_out_result(&out, type);
}
