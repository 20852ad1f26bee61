// The printf engine and padding (see py/print.h).
//
// Padding is written in chunks from constant runs (16 spaces, 16 zeros, or a zero pattern
// with digit-grouping separators) rather than byte by byte. Machine integers are converted
// into a small buffer on the C stack; compressed message formats are expanded on the C stack,
// so messages can be printed with the heap exhausted.
#include "py/print.h"

#include <cstring>

#include "py/hal.h"
#include "py/objint.h"
#include "py/formatfloat.h"
#include "py/exception.h"

static const char pad_spaces[] = "                ";
static const char pad_zeros[] = "0000000000000000";
static const char pad_zeros_underscore[] = "0000_";  // groups of four digits
static const char pad_zeros_comma[] = "000,";       // groups of three digits

// ---------------------------------------------------------------------------
// The console sink. A host process writes plain newlines; the board's console port
// turns them into carriage return + line feed in its cooked output.

static void plat_print_strn(void *env, const char *str, size_t len) {
    (void)env;
    ko_hal_stdout_tx_strn_cooked(str, len);
}

const ko_print_t ko_plat_print = {nullptr, plat_print_strn};
// ko_sys_stdout_print writes through the sys.stdout object (py/sys_stdio.cpp).

// ---------------------------------------------------------------------------
// Padding

int ko_print_str(const ko_print_t *print, const char *str) {
    size_t len = strlen(str);
    if (len) {
        print->print_strn(print->data, str, len);
    }
    return (int)len;
}

int ko_print_strn(const ko_print_t *print, const char *str, size_t len, unsigned flags, char fill, int width) {
    int left_pad = 0;
    int right_pad = 0;
    int pad = width - (int)len;
    int pad_size;
    int total_chars_printed = 0;
    const char *pad_chars;

    if (!fill || fill == ' ') {
        pad_chars = pad_spaces;
        pad_size = sizeof(pad_spaces) - 1;
    } else if (fill == '0' && ((flags >> PF_FLAG_SEP_POS) & 0xff) == 0) {
        pad_chars = pad_zeros;
        pad_size = sizeof(pad_zeros) - 1;
    } else if (fill == '0') {
        // Zero padding of grouped digits: the pattern carries the separators. It is entered
        // so that separators fall at the right places counted from the end of the number,
        // and a width that is a multiple of the period is widened so the result never
        // begins with a separator.
        if (((flags >> PF_FLAG_SEP_POS) & 0xff) == '_') {
            pad_chars = pad_zeros_underscore;
            pad_size = sizeof(pad_zeros_underscore) - 1;
        } else {
            pad_chars = pad_zeros_comma;
            pad_size = sizeof(pad_zeros_comma) - 1;
        }
        if (pad > 0 && width % pad_size == 0) {
            ++pad;
            ++width;
        }
    } else {
        // Any other fill character is written one byte at a time.
        pad_chars = &fill;
        pad_size = 1;
    }

    if (pad > 0) {
        if (flags & PF_FLAG_CENTER_ADJUST) {
            left_pad = pad / 2;
            right_pad = pad - left_pad;
        } else if (flags & PF_FLAG_LEFT_ADJUST) {
            right_pad = pad;
        } else {
            left_pad = pad;
        }
    }

    if (left_pad > 0) {
        int offset = 0;
        if (pad_chars == pad_zeros_underscore || pad_chars == pad_zeros_comma) {
            offset = pad_size - 1 - width % pad_size;
        }
        while (left_pad > 0) {
            int p = pad_size - offset;
            if (p > left_pad) {
                p = left_pad;
            }
            print->print_strn(print->data, pad_chars + offset, (size_t)p);
            left_pad -= p;
            total_chars_printed += p;
            offset = 0;
        }
    }
    if (len) {
        print->print_strn(print->data, str, len);
        total_chars_printed += (int)len;
    }
    while (right_pad > 0) {
        int p = right_pad < pad_size ? right_pad : pad_size;
        print->print_strn(print->data, pad_chars, (size_t)p);
        right_pad -= p;
        total_chars_printed += p;
    }
    return total_chars_printed;
}

// ---------------------------------------------------------------------------
// Machine integers for %d %u %x %X %p

// Writes the digits of x from the end of buf backwards; returns the first digit.
static char *format_uint(char *end, ko_uint_t x, unsigned base, char base_char) {
    char *b = end;
    if (x == 0) {
        *--b = '0';
        return b;
    }
    while (x != 0) {
        unsigned c = (unsigned)(x % base);
        x /= base;
        *--b = (char)(c < 10 ? '0' + c : base_char + c - 10);
    }
    return b;
}

static int print_int(const ko_print_t *print, ko_uint_t x, bool is_signed, unsigned base, char base_char,
                     unsigned flags, char fill, int width) {
    char sign = 0;
    if (is_signed && (ko_int_t)x < 0) {
        sign = '-';
        x = -x;
    } else if (flags & PF_FLAG_SHOW_SIGN) {
        sign = '+';
    } else if (flags & PF_FLAG_SPACE_SIGN) {
        sign = ' ';
    }

    char buf[16];
    char *end = buf + sizeof(buf);
    char *b = format_uint(end, x, base, base_char);
    int len = 0;
    if (sign) {
        if (flags & PF_FLAG_PAD_AFTER_SIGN) {
            // Zero padding goes between the sign and the digits.
            len += ko_print_strn(print, &sign, 1, flags, fill, 1);
            width--;
        } else {
            *--b = sign;
        }
    }
    len += ko_print_strn(print, b, (size_t)(end - b), flags, fill, width);
    return len;
}

// ---------------------------------------------------------------------------
// Ints of any size and floats

int ko_print_ko_int(const ko_print_t *print, ko_obj_t x, unsigned base, int base_char, int flags, char fill,
                    int width, int prec) {
    if (!ko_obj_is_int(x)) {
        // Bools and other int-convertible values print as small ints.
        x = KO_OBJ_NEW_SMALL_INT(ko_obj_get_int(x));
    }
    bool negative = KO_OBJ_IS_SMALL_INT(x) ? KO_OBJ_SMALL_INT_VALUE(x) < 0 : ko_obj_int_sign(x) < 0;

    // Sign (for non-negative numbers; the formatter writes "-") and base prefix.
    char prefix_buf[4];
    char *pfx = prefix_buf;
    if (!negative) {
        if (flags & PF_FLAG_SHOW_SIGN) {
            *pfx++ = '+';
        } else if (flags & PF_FLAG_SPACE_SIGN) {
            *pfx++ = ' ';
        }
    }
    size_t sign_len = (negative || pfx != prefix_buf) ? 1 : 0;
    if (flags & PF_FLAG_SHOW_PREFIX) {
        if (base == 2) {
            *pfx++ = '0';
            *pfx++ = (char)(base_char + 'b' - 'a');
        } else if (base == 8) {
            *pfx++ = '0';
            if (flags & PF_FLAG_SHOW_OCTAL_LETTER) {
                *pfx++ = (char)(base_char + 'o' - 'a');
            }
        } else if (base == 16) {
            *pfx++ = '0';
            *pfx++ = (char)(base_char + 'x' - 'a');
        }
    }
    *pfx = '\0';
    size_t prefix_len = (size_t)(pfx - prefix_buf) - (negative ? 0 : sign_len);

    // Zero fill without left or centre adjustment: the width becomes a minimum number of
    // digits, counted after the sign and prefix so the whole text is `width` wide.
    if (fill == '0' && !(flags & (PF_FLAG_LEFT_ADJUST | PF_FLAG_CENTER_ADJUST))) {
        int digits_width = width - (int)(sign_len + prefix_len);
        if (digits_width > prec) {
            prec = digits_width;
        }
        width = 0;
    }

    char stack_buf[sizeof(ko_int_t) * 4];
    char *buf = stack_buf;
    size_t buf_size = sizeof(stack_buf);
    size_t fmt_size = 0;
    char comma = (char)((flags >> PF_FLAG_SEP_POS) & 0xff);
    char *str = ko_obj_int_formatted(&buf, &buf_size, &fmt_size, x, (int)base, prefix_buf, (char)base_char, comma);

    int len = 0;
    if (prec > 1) {
        // Sign and prefix first, then the digits zero-padded to `prec` characters.
        size_t head = sign_len + prefix_len;
        if (head) {
            len += ko_print_strn(print, str, head, 0, ' ', 0);
        }
        len += ko_print_strn(print, str + head, fmt_size - head, flags & ~(unsigned)PF_FLAG_PAD_AFTER_SIGN, '0', prec);
    } else {
        if ((flags & PF_FLAG_PAD_AFTER_SIGN) && fill && (sign_len + prefix_len) > 0 && width > 0) {
            size_t head = sign_len + prefix_len;
            len += ko_print_strn(print, str, head, 0, ' ', 0);
            width -= (int)head;
            len += ko_print_strn(print, str + head, fmt_size - head, flags, fill, width);
        } else {
            len += ko_print_strn(print, str, fmt_size, flags, fill, width);
        }
    }

    if (buf != stack_buf) {
        m_free(buf);
    }
    return len;
}

int ko_print_float(const ko_print_t *print, ko_float_t f, char fmt, unsigned flags, char fill, int width, int prec) {
    char buf[40];
    char sign = '\0';
    if (flags & PF_FLAG_SHOW_SIGN) {
        sign = '+';
    } else if (flags & PF_FLAG_SPACE_SIGN) {
        sign = ' ';
    }

    int len = ko_format_float(f, buf, 33, fmt, prec, sign);
    if (len < 0) {
        len = 0;
    }
    char *s = buf;
    if ((flags & PF_FLAG_ALWAYS_DECIMAL) && strchr(buf, '.') == nullptr && strchr(buf, 'e') == nullptr &&
        strchr(buf, 'n') == nullptr) {
        buf[len++] = '.';
        buf[len++] = '0';
        buf[len] = '\0';
    }
    if (flags & PF_FLAG_ADD_PERCENT) {
        buf[len++] = '%';
        buf[len] = '\0';
    }

    // Zero padding goes after a sign or space.
    int total = 0;
    if ((flags & PF_FLAG_PAD_AFTER_SIGN) && len > 0 && *s < '0') {
        total += ko_print_strn(print, s, 1, flags, fill, 1);
        s++;
        len--;
        width--;
    }
    total += ko_print_strn(print, s, (size_t)len, flags, fill, width);
    return total;
}

// ---------------------------------------------------------------------------
// ko_printf

int ko_printf(const ko_print_t *print, const char *fmt, ...) {
    va_list ap;
    va_start(ap, fmt);
    int ret = ko_vprintf(print, fmt, ap);
    va_end(ap);
    return ret;
}

int ko_vprintf(const ko_print_t *print, const char *fmt, va_list args) {
    int chrs = 0;
    for (;;) {
        {
            const char *f = fmt;
            while (*f != '\0' && *f != '%') {
                ++f;
            }
            if (f > fmt) {
                print->print_strn(print->data, fmt, (size_t)(f - fmt));
                chrs += (int)(f - fmt);
                fmt = f;
            }
        }
        if (*fmt == '\0') {
            break;
        }
        ++fmt;  // the '%'

        unsigned flags = 0;
        char fill = ' ';
        for (;; ++fmt) {
            if (*fmt == '-') {
                flags |= PF_FLAG_LEFT_ADJUST;
            } else if (*fmt == '+') {
                flags |= PF_FLAG_SHOW_SIGN;
            } else if (*fmt == ' ') {
                flags |= PF_FLAG_SPACE_SIGN;
            } else if (*fmt == '0') {
                flags |= PF_FLAG_PAD_AFTER_SIGN;
                fill = '0';
            } else {
                break;
            }
        }

        int width = 0;
        for (; '0' <= *fmt && *fmt <= '9'; ++fmt) {
            width = width * 10 + *fmt - '0';
        }

        int prec = -1;
        if (*fmt == '.') {
            ++fmt;
            if (*fmt == '*') {
                ++fmt;
                prec = va_arg(args, int);
            } else {
                prec = 0;
                for (; '0' <= *fmt && *fmt <= '9'; ++fmt) {
                    prec = prec * 10 + *fmt - '0';
                }
            }
            if (prec < 0) {
                prec = 0;
            }
        }

        if (*fmt == 'l') {
            ++fmt;
        }

        if (*fmt == '\0') {
            break;
        }

        switch (*fmt) {
            case 'b':
                if (va_arg(args, int)) {
                    chrs += ko_print_strn(print, "true", 4, flags, fill, width);
                } else {
                    chrs += ko_print_strn(print, "false", 5, flags, fill, width);
                }
                break;
            case 'c': {
                char chr = (char)va_arg(args, int);
                chrs += ko_print_strn(print, &chr, 1, flags, fill, width);
                break;
            }
            case 'q': {
                qstr qst = va_arg(args, qstr);
                size_t len;
                const char *str = (const char *)qstr_data(qst, &len);
                if (prec >= 0 && (size_t)prec < len) {
                    len = (size_t)prec;
                }
                chrs += ko_print_strn(print, str, len, flags, fill, width);
                break;
            }
            case 'S': {
                ko_rom_error_text_t msg = va_arg(args, ko_rom_error_text_t);
                size_t need = KO_ALIGN_UP(decompress_length(msg), 8);
                char decompressed[need];
                decompress(msg, decompressed);
                size_t len = strlen(decompressed);
                if (prec >= 0 && (size_t)prec < len) {
                    len = (size_t)prec;
                }
                chrs += ko_print_strn(print, decompressed, len, flags, fill, width);
                break;
            }
            case 's': {
                const char *str = va_arg(args, const char *);
                if (str == nullptr) {
                    str = "(null)";
                }
                size_t len = strlen(str);
                if (prec >= 0 && (size_t)prec < len) {
                    len = (size_t)prec;
                }
                chrs += ko_print_strn(print, str, len, flags, fill, width);
                break;
            }
            case 'd':
                chrs += print_int(print, (ko_uint_t)va_arg(args, int), true, 10, 'a', flags, fill, width);
                break;
            case 'u':
                chrs += print_int(print, (ko_uint_t)va_arg(args, unsigned int), false, 10, 'a', flags, fill, width);
                break;
            case 'x':
                chrs += print_int(print, (ko_uint_t)va_arg(args, unsigned int), false, 16, 'a', flags, fill, width);
                break;
            case 'X':
                chrs += print_int(print, (ko_uint_t)va_arg(args, unsigned int), false, 16, 'A', flags, fill, width);
                break;
            case 'p':
            case 'P': {
                // "0x" and the address in hexadecimal, padded as a whole.
                char buf[16];
                char *end = buf + sizeof(buf);
                char *b = format_uint(end, (ko_uint_t)va_arg(args, void *), 16, *fmt == 'P' ? 'A' : 'a');
                *--b = 'x';
                *--b = '0';
                chrs += ko_print_strn(print, b, (size_t)(end - b), flags, fill, width);
                break;
            }
            case 'e':
            case 'E':
            case 'f':
            case 'F':
            case 'g':
            case 'G':
                chrs += ko_print_float(print, (ko_float_t)va_arg(args, double), *fmt, flags, fill, width, prec);
                break;
            case '%':
                print->print_strn(print->data, "%", 1);
                chrs += 1;
                break;
            default:
                // Formats are internal: an unknown directive is printed as is to make the
                // mistake visible.
                print->print_strn(print->data, fmt, 1);
                chrs += 1;
                break;
        }
        ++fmt;
    }
    return chrs;
}

int ko_cprintf(const ko_print_t *print, ko_rom_error_text_t compressed_fmt, ...) {
    va_list ap;
    va_start(ap, compressed_fmt);
    int ret = ko_vcprintf(print, compressed_fmt, ap);
    va_end(ap);
    return ret;
}

int ko_vcprintf(const ko_print_t *print, ko_rom_error_text_t compressed_fmt, va_list args) {
    size_t need = KO_ALIGN_UP(decompress_length(compressed_fmt), 8);
    char fmt[need];
    decompress(compressed_fmt, fmt);
    return ko_vprintf(print, fmt, args);
}
