// The json module: Python values to JSON text and back.
//
// Output is the object printer in its JSON kind: lists, tuples and dicts read their separators
// from the ko_print_ext_t sink, so dumps and dump only set the sink up.
//
// Input is a lenient parser that does not recurse: the containers being filled are kept on a
// Python list, so nesting depth costs heap, never C stack. It reads one byte at a time with
// one byte of look-ahead (json_stream_t.cur, 0 at the end of input), from one of three sources:
// the bytes of a buffer (loads), a stream's read operation, or a Python readinto method for
// objects without the stream protocol. Commas and colons are skipped wherever they appear, and
// either closing bracket closes either kind of container. Everything malformed raises
// ValueError "syntax error in JSON"; number texts the number parsers refuse raise their errors.
#include <cmath>
#include <cstring>

#include "py/objlist.h"
#include "py/objstr.h"
#include "py/parsenum.h"
#include "py/print.h"
#include "py/runtime.h"
#include "py/stream.h"
#include "py/unicode.h"
#include "py/vstr.h"

// ---------------------------------------------------------------------------
// Dumping.

enum json_dump_mode_t {
    JSON_DUMP_TO_STR = 1,
    JSON_DUMP_TO_STREAM = 2,
};

// dumps(obj, *, separators=None) and dump(obj, stream, *, separators=None).
static ko_obj_t json_dump_helper(size_t n_args, const ko_obj_t *pos_args, ko_map_t *kw_args, json_dump_mode_t mode) {
    enum { ARG_separators };
    static const ko_arg_t allowed[] = {
        {KO_QSTR_separators, KO_ARG_KW_ONLY | KO_ARG_OBJ, {.u_rom_obj = KO_ROM_NONE}},
    };
    size_t n_pos = mode == JSON_DUMP_TO_STR ? 1 : 2;
    ko_arg_val_t vals[KO_ARRAY_SIZE(allowed)];
    ko_arg_parse_all(n_args - n_pos, pos_args + n_pos, kw_args, KO_ARRAY_SIZE(allowed), allowed, vals);

    ko_print_ext_t print_ext;
    print_ext.item_separator = ", ";
    print_ext.key_separator = ": ";
    if (vals[ARG_separators].u_obj != ko_const_none) {
        ko_obj_t *items;
        ko_obj_get_array_fixed_n(vals[ARG_separators].u_obj, 2, &items);
        print_ext.item_separator = ko_obj_str_get_str(items[0]);
        print_ext.key_separator = ko_obj_str_get_str(items[1]);
    }
    if (mode == JSON_DUMP_TO_STREAM) {
        ko_get_stream_raise(pos_args[1], KO_STREAM_OP_WRITE);
        print_ext.base.data = KO_OBJ_TO_PTR(pos_args[1]);
        print_ext.base.print_strn = ko_stream_write_adaptor;
        ko_obj_print_helper(&print_ext.base, pos_args[0], PRINT_JSON);
        return ko_const_none;
    }
    vstr_t vstr;
    vstr_init_print(&vstr, 8, &print_ext.base);
    ko_obj_print_helper(&print_ext.base, pos_args[0], PRINT_JSON);
    return ko_obj_new_str_from_vstr(&vstr);
}

static ko_obj_t json_dumps(size_t n_args, const ko_obj_t *pos_args, ko_map_t *kw_args) {
    ko_arg_check_num(n_args, 0, 1, 1, false);
    return json_dump_helper(n_args, pos_args, kw_args, JSON_DUMP_TO_STR);
}
KO_DEFINE_CONST_FUN_OBJ_KW(json_dumps_obj, 1, json_dumps);

static ko_obj_t json_dump(size_t n_args, const ko_obj_t *pos_args, ko_map_t *kw_args) {
    ko_arg_check_num(n_args, 0, 2, 2, false);
    return json_dump_helper(n_args, pos_args, kw_args, JSON_DUMP_TO_STREAM);
}
KO_DEFINE_CONST_FUN_OBJ_KW(json_dump_obj, 2, json_dump);

// ---------------------------------------------------------------------------
// The byte source.

#define JSON_READINTO_BUF_SIZE (64)

struct json_stream_t {
    ko_obj_t stream_obj;
    ko_uint_t (*read)(ko_obj_t obj, void *buf, ko_uint_t size, int *errcode);  // NULL: not a stream
    int errcode;
    uint8_t cur;  // the look-ahead byte, 0 at the end of input
    // An in-memory buffer (loads): the next byte and the end.
    const uint8_t *mem;
    const uint8_t *mem_end;
    // The readinto source: the bound method (two words), its 64-byte bytearray, the bytes it
    // filled and the position of the next one.
    ko_obj_t readinto[2];
    ko_obj_t py_buf;
    size_t py_fill;
    size_t py_pos;
};

// Refills the readinto buffer: false at the end of input. None from readinto means no data
// now, which a parser that must block cannot use: it raises OSError EAGAIN.
static bool json_python_readinto(json_stream_t *s) {
    ko_obj_t args[3] = {s->readinto[0], s->readinto[1], s->py_buf};
    ko_obj_t res = ko_call_method_n_kw(1, 0, args);
    if (res == ko_const_none) {
        s->errcode = EAGAIN;
        ko_raise_OSError(EAGAIN);
    }
    ko_int_t n = ko_obj_get_int(res);
    if (n <= 0) {
        return false;
    }
    s->py_fill = (size_t)n < JSON_READINTO_BUF_SIZE ? (size_t)n : JSON_READINTO_BUF_SIZE;
    s->py_pos = 0;
    return true;
}

// Advances the look-ahead to the next byte of input and returns it (0 at the end).
static uint8_t json_stream_next(json_stream_t *s) {
    if (s->mem != nullptr) {
        s->cur = s->mem < s->mem_end ? *s->mem++ : 0;
        return s->cur;
    }
    if (s->read != nullptr) {
        uint8_t c;
        ko_uint_t n = s->read(s->stream_obj, &c, 1, &s->errcode);
        if (n == KO_STREAM_ERROR) {
            ko_raise_OSError(s->errcode);
        }
        s->cur = n == 0 ? 0 : c;
        return s->cur;
    }
    if (s->py_pos >= s->py_fill && !json_python_readinto(s)) {
        s->cur = 0;
        return 0;
    }
    ko_buffer_info_t bufinfo;
    ko_get_buffer_raise(s->py_buf, &bufinfo, KO_BUFFER_READ);
    s->cur = ((const uint8_t *)bufinfo.buf)[s->py_pos++];
    return s->cur;
}

static void json_stream_init_mem(json_stream_t *s, const void *buf, size_t len) {
    memset(s, 0, sizeof(*s));
    s->mem = (const uint8_t *)buf;
    s->mem_end = s->mem + len;
}

static void json_stream_init_obj(json_stream_t *s, ko_obj_t obj) {
    memset(s, 0, sizeof(*s));
    s->stream_obj = obj;
    const ko_stream_p_t *stream_p = ko_get_stream(obj);
    if (stream_p != nullptr) {
        s->read = ko_get_stream_raise(obj, KO_STREAM_OP_READ)->read;
        return;
    }
    ko_load_method(obj, KO_QSTR_readinto, s->readinto);
    ko_obj_t size = KO_OBJ_NEW_SMALL_INT(JSON_READINTO_BUF_SIZE);
    s->py_buf = ko_call_function_n_kw(KO_OBJ_FROM_PTR(&ko_type_bytearray), 1, 0, &size);
}

// ---------------------------------------------------------------------------
// Parsing.

[[noreturn]] static void raise_syntax_error(void) {
    ko_raise_ValueError(KO_ERROR_TEXT("syntax error in JSON"));
}

// Consumes the rest of a keyword whose first letter was taken.
static void expect_word(json_stream_t *s, const char *rest) {
    for (; *rest != '\0'; ++rest) {
        if (s->cur != (uint8_t)*rest) {
            raise_syntax_error();
        }
        json_stream_next(s);
    }
}

// Four hexadecimal digits of a \u escape.
static unichar read_hex4(json_stream_t *s) {
    unichar v = 0;
    for (int i = 0; i < 4; ++i) {
        uint8_t c = s->cur;
        if (!unichar_isxdigit(c)) {
            raise_syntax_error();
        }
        v = (v << 4) | unichar_xdigit_value(c);
        json_stream_next(s);
    }
    return v;
}

// The rest of a \u escape (after the 'u'). A UTF-16 surrogate pair is one character; a lone
// surrogate has no UTF-8 form and is refused rather than stored as broken text.
static unichar read_unicode_escape(json_stream_t *s) {
    unichar v = read_hex4(s);
    if (v >= 0xdc00 && v <= 0xdfff) {
        raise_syntax_error();
    }
    if (v >= 0xd800 && v <= 0xdbff) {
        if (s->cur != '\\' || json_stream_next(s) != 'u') {
            raise_syntax_error();
        }
        json_stream_next(s);
        unichar lo = read_hex4(s);
        if (lo < 0xdc00 || lo > 0xdfff) {
            raise_syntax_error();
        }
        v = 0x10000 + ((v - 0xd800) << 10) + (lo - 0xdc00);
    }
    return v;
}

// A string whose opening quote was taken, ending after its closing quote.
static ko_obj_t parse_string(json_stream_t *s, vstr_t *vstr) {
    vstr_reset(vstr);
    for (;;) {
        uint8_t c = s->cur;
        if (c == 0) {
            raise_syntax_error();
        }
        json_stream_next(s);
        if (c == '"') {
            break;
        }
        if (c != '\\') {
            vstr_add_byte(vstr, c);
            continue;
        }
        c = s->cur;
        json_stream_next(s);
        switch (c) {
            case 'b':
                c = '\b';
                break;
            case 'f':
                c = '\f';
                break;
            case 'n':
                c = '\n';
                break;
            case 'r':
                c = '\r';
                break;
            case 't':
                c = '\t';
                break;
            case 'u':
                vstr_add_char(vstr, read_unicode_escape(s));
                continue;
            case 0:
                raise_syntax_error();
            default:
                break;  // '"', '\\', '/' and any other byte stand for themselves
        }
        vstr_add_byte(vstr, c);
    }
    return ko_obj_new_str(vstr->buf, vstr->len);  // UnicodeError for bytes that are not UTF-8
}

static bool is_number_byte(uint8_t c) {
    return unichar_isdigit(c) || c == '.' || c == 'e' || c == 'E' || c == '+' || c == '-';
}

// A number whose first byte (a '-' or a digit) was taken.
static ko_obj_t parse_number(json_stream_t *s, vstr_t *vstr, uint8_t first) {
    if (first == '-' && s->cur == 'I') {
        json_stream_next(s);
        expect_word(s, "nfinity");
        return ko_obj_new_float(-INFINITY);
    }
    vstr_reset(vstr);
    vstr_add_byte(vstr, first);
    bool is_float = false;
    while (is_number_byte(s->cur)) {
        uint8_t c = s->cur;
        is_float |= c == '.' || c == 'e' || c == 'E';
        vstr_add_byte(vstr, c);
        json_stream_next(s);
    }
    if (is_float) {
        return ko_parse_num_decimal(vstr->buf, vstr->len, false, false, nullptr);
    }
    return ko_parse_num_integer(vstr->buf, vstr->len, 10, nullptr);
}

// Parses one value. With return_first it returns as soon as the value is complete (the
// look-ahead byte after it is consumed); otherwise only whitespace may follow it.
static ko_obj_t json_load(json_stream_t *s, bool return_first) {
    vstr_t vstr;
    vstr_init(&vstr, 8);
    ko_obj_t stack = KO_OBJ_NULL;      // outer containers, made when the first nests
    ko_obj_t current = KO_OBJ_NULL;    // the container being filled
    bool current_is_list = false;
    ko_obj_t pending_key = KO_OBJ_NULL;
    ko_obj_t result = KO_OBJ_NULL;
    json_stream_next(s);
    while (result == KO_OBJ_NULL) {
        uint8_t c = s->cur;
        if (c == 0) {
            raise_syntax_error();  // the input ended inside the value
        }
        json_stream_next(s);
        ko_obj_t value;
        bool opens = false;
        switch (c) {
            case ' ':
            case '\t':
            case '\n':
            case '\r':
            case ',':
            case ':':
                continue;
            case 'n':
                expect_word(s, "ull");
                value = ko_const_none;
                break;
            case 't':
                expect_word(s, "rue");
                value = ko_const_true;
                break;
            case 'f':
                expect_word(s, "alse");
                value = ko_const_false;
                break;
            // The spellings dumps gives floats that JSON cannot write.
            case 'N':
                expect_word(s, "aN");
                value = ko_obj_new_float(NAN);
                break;
            case 'I':
                expect_word(s, "nfinity");
                value = ko_obj_new_float(INFINITY);
                break;
            case '"':
                value = parse_string(s, &vstr);
                break;
            case '[':
                value = ko_obj_new_list(0, nullptr);
                opens = true;
                break;
            case '{':
                value = ko_obj_new_dict(0);
                opens = true;
                break;
            case ']':
            case '}': {
                if (current == KO_OBJ_NULL || pending_key != KO_OBJ_NULL) {
                    raise_syntax_error();  // nothing open, or a key without its value
                }
                size_t depth = 0;
                ko_obj_t *outer = nullptr;
                if (stack != KO_OBJ_NULL) {
                    ko_obj_list_get(stack, &depth, &outer);
                }
                if (depth == 0) {
                    result = current;
                    continue;
                }
                current = ko_obj_list_pop(stack, depth - 1);
                current_is_list = ko_obj_is_type(current, &ko_type_list);
                continue;
            }
            default:
                if (c == '-' || unichar_isdigit(c)) {
                    value = parse_number(s, &vstr, c);
                    break;
                }
                raise_syntax_error();
        }
        // Place the value in the current container.
        if (current == KO_OBJ_NULL) {
            if (!opens) {
                result = value;
                continue;
            }
        } else if (current_is_list) {
            ko_obj_list_append(current, value);
        } else if (pending_key == KO_OBJ_NULL) {
            if (opens) {
                raise_syntax_error();  // a container as a key
            }
            pending_key = value;
        } else {
            ko_obj_dict_store(current, pending_key, value);
            pending_key = KO_OBJ_NULL;
        }
        if (opens) {
            if (current != KO_OBJ_NULL) {
                if (stack == KO_OBJ_NULL) {
                    stack = ko_obj_new_list(0, nullptr);
                }
                ko_obj_list_append(stack, current);
            }
            current = value;
            current_is_list = c == '[';
        }
    }
    vstr_clear(&vstr);
    if (!return_first) {
        while (unichar_isspace(s->cur)) {
            json_stream_next(s);
        }
        if (s->cur != 0) {
            raise_syntax_error();
        }
    }
    return result;
}

static ko_obj_t json_load_fn(ko_obj_t stream_in) {
    json_stream_t s;
    json_stream_init_obj(&s, stream_in);
    return json_load(&s, true);
}
KO_DEFINE_CONST_FUN_OBJ_1(json_load_obj, json_load_fn);

static ko_obj_t json_loads(ko_obj_t text_in) {
    ko_buffer_info_t bufinfo;
    ko_get_buffer_raise(text_in, &bufinfo, KO_BUFFER_READ);
    json_stream_t s;
    json_stream_init_mem(&s, bufinfo.buf, bufinfo.len);
    return json_load(&s, false);
}
KO_DEFINE_CONST_FUN_OBJ_1(json_loads_obj, json_loads);

static const ko_rom_map_elem_t json_module_globals_table[] = {
    {KO_ROM_QSTR(KO_QSTR___name__), KO_ROM_QSTR(KO_QSTR_json)},
    {KO_ROM_QSTR(KO_QSTR_dump), KO_ROM_PTR(&json_dump_obj)},
    {KO_ROM_QSTR(KO_QSTR_dumps), KO_ROM_PTR(&json_dumps_obj)},
    {KO_ROM_QSTR(KO_QSTR_load), KO_ROM_PTR(&json_load_obj)},
    {KO_ROM_QSTR(KO_QSTR_loads), KO_ROM_PTR(&json_loads_obj)},
};
KO_DEFINE_CONST_DICT(json_module_globals, json_module_globals_table);

KO_DEFINE_CONST_MODULE(json_module, &json_module_globals);
KO_REGISTER_EXTENSIBLE_MODULE(KO_QSTR_json, json_module);
