// The value word and the type protocol.
//
// Every Python value is one 32-bit word, ko_obj_t. The low bits say what the word is:
//   xxxx...xxx1  small integer: value << 1 | 1 (31-bit signed)
//   xxxx...xx00  pointer to a record whose first word is its type (ko_obj_base_t)
//   0000 0000 0qqq ... qqqq 0110  interned string: qstr << 4 | 0x6 (qstr < 2^19)
//   0000 0000 0nnn ... nnnn 1110  immediate object: None (n=0), False (n=1), True (n=3)
//   anything else ending in 10  single-precision float, bits + 0x80800000 (low 2 bits dropped)
// The float encoding moves every non-NaN value out of the range whose top nine bits are zero,
// where strings and immediates live; all NaNs fold to one canonical quiet NaN word.
//
// This header owns the encoding: every encode, decode and tag test of ko_obj_t lives here.
// Each encoder has a macro form usable in static initialisers (read-only tables).
#pragma once

#include <cstdarg>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <initializer_list>

#include "py/errtext.h"
#include "py/malloc.h"
#include "py/misc.h"
#include "py/qstr.h"

typedef void *ko_obj_t;
typedef const void *ko_const_obj_t;
typedef ko_const_obj_t ko_rom_obj_t;  // a word in a read-only table

typedef intptr_t ko_int_t;   // machine integer, the width of a word
typedef uintptr_t ko_uint_t;
typedef float ko_float_t;    // the board's floats are single precision

static_assert(sizeof(ko_obj_t) == 4, "the value word is 32 bits; build with -m32");

struct ko_obj_type_t;
struct ko_print_t;
struct ko_map_t;
struct ko_obj_dict_t;

// ---------------------------------------------------------------------------
// Reserved words and the encodings.

#define KO_OBJ_NULL ((ko_obj_t)0)      // no value: not found, unsupported, end of iteration
#define KO_OBJ_SENTINEL ((ko_obj_t)4)  // a marker: load in subscr, store/delete in attr

#define KO_OBJ_WORD(o) ((ko_uint_t)(o))

#define KO_SMALL_INT_MIN ((ko_int_t)(-((ko_int_t)1 << 30)))
#define KO_SMALL_INT_MAX ((ko_int_t)(((ko_int_t)1 << 30) - 1))
#define KO_SMALL_INT_FITS(n) ((((n) ^ ((n) << 1)) & ((ko_uint_t)1 << 31)) == 0)

#define KO_OBJ_IS_SMALL_INT(o) ((KO_OBJ_WORD(o) & 1) != 0)
#define KO_OBJ_SMALL_INT_VALUE(o) (((ko_int_t)(o)) >> 1)
#define KO_OBJ_NEW_SMALL_INT(v) ((ko_obj_t)((((ko_uint_t)(v)) << 1) | 1))

#define KO_OBJ_IS_QSTR(o) ((KO_OBJ_WORD(o) & 0xff80000f) == 0x6)
#define KO_OBJ_QSTR_VALUE(o) (KO_OBJ_WORD(o) >> 4)
#define KO_OBJ_NEW_QSTR(q) ((ko_obj_t)((((ko_uint_t)(q)) << 4) | 0x6))

#define KO_OBJ_IS_IMMEDIATE_OBJ(o) ((KO_OBJ_WORD(o) & 0xff80000f) == 0xe)
#define KO_OBJ_IMMEDIATE_OBJ_VALUE(o) (KO_OBJ_WORD(o) >> 4)
#define KO_OBJ_NEW_IMMEDIATE_OBJ(n) ((ko_obj_t)((((ko_uint_t)(n)) << 4) | 0xe))

#define KO_OBJ_IS_OBJ(o) ((KO_OBJ_WORD(o) & 3) == 0)
#define KO_OBJ_IS_FLOAT(o) ((KO_OBJ_WORD(o) & 3) == 2 && (KO_OBJ_WORD(o) & 0xff800007) != 0x6)

#define KO_OBJ_TO_PTR(o) ((void *)(o))
#define KO_OBJ_FROM_PTR(p) ((ko_obj_t)(p))

#define ko_const_none KO_OBJ_NEW_IMMEDIATE_OBJ(0)
#define ko_const_false KO_OBJ_NEW_IMMEDIATE_OBJ(1)
#define ko_const_true KO_OBJ_NEW_IMMEDIATE_OBJ(3)

// Floats: encode and decode. NaN of any sign or payload becomes the word 0x00400002.
#define KO_FLOAT_NAN_WORD ((ko_uint_t)0x00400002)

constexpr ko_uint_t ko_float_bits_to_word(uint32_t bits) {
    return ((bits & 0x7f800000) == 0x7f800000 && (bits & 0x007fffff) != 0)
               ? KO_FLOAT_NAN_WORD
               : (ko_uint_t)(((bits & ~(uint32_t)3) | 2) + 0x80800000u);
}
constexpr uint32_t ko_float_word_to_bits(ko_uint_t word) {
    uint32_t u = (uint32_t)(word - 0x80800000u) & ~(uint32_t)3;
    return u | ((u >> 2) & 3);
}
static inline ko_obj_t ko_obj_new_float(ko_float_t f) {
    uint32_t bits;
    memcpy(&bits, &f, sizeof(bits));
    return (ko_obj_t)ko_float_bits_to_word(bits);
}
static inline ko_float_t ko_obj_float_get(ko_const_obj_t o) {
    uint32_t bits = ko_float_word_to_bits((ko_uint_t)o);
    ko_float_t f;
    memcpy(&f, &bits, sizeof(f));
    return f;
}
// A float constant for a read-only table, from its IEEE bit pattern.
#define KO_ROM_FLOAT_BITS(bits) ((ko_rom_obj_t)ko_float_bits_to_word(bits))

// Words for read-only tables.
#define KO_ROM_NONE ((ko_rom_obj_t)ko_const_none)
#define KO_ROM_FALSE ((ko_rom_obj_t)ko_const_false)
#define KO_ROM_TRUE ((ko_rom_obj_t)ko_const_true)
#define KO_ROM_INT(v) ((ko_rom_obj_t)KO_OBJ_NEW_SMALL_INT(v))
#define KO_ROM_QSTR(q) ((ko_rom_obj_t)KO_OBJ_NEW_QSTR(q))
#define KO_ROM_PTR(p) ((ko_rom_obj_t)(p))

static inline ko_obj_t ko_obj_new_bool(ko_int_t x) { return x ? ko_const_true : ko_const_false; }
static inline bool ko_obj_is_small_int(ko_const_obj_t o) { return KO_OBJ_IS_SMALL_INT(o); }
static inline bool ko_obj_is_qstr(ko_const_obj_t o) { return KO_OBJ_IS_QSTR(o); }
static inline bool ko_obj_is_obj(ko_const_obj_t o) { return KO_OBJ_IS_OBJ(o); }
static inline bool ko_obj_is_float(ko_const_obj_t o) { return KO_OBJ_IS_FLOAT(o); }

// ---------------------------------------------------------------------------
// Object header, print kinds and operation codes.

struct ko_obj_base_t {
    const ko_obj_type_t *type;
};

enum ko_print_kind_t {
    PRINT_STR = 0,
    PRINT_REPR = 1,
    PRINT_EXC = 2,
    PRINT_JSON = 3,
    PRINT_RAW = 4,
    PRINT_EXC_SUBCLASS = 0x80,
};

enum ko_unary_op_t {
    KO_UNARY_OP_POSITIVE = 0,
    KO_UNARY_OP_NEGATIVE = 1,
    KO_UNARY_OP_INVERT = 2,
    KO_UNARY_OP_NOT = 3,
    KO_UNARY_OP_BOOL = 4,
    KO_UNARY_OP_LEN = 5,
    KO_UNARY_OP_HASH = 6,
    KO_UNARY_OP_ABS = 7,
    KO_UNARY_OP_INT_MAYBE = 8,
    KO_UNARY_OP_FLOAT_MAYBE = 9,
    KO_UNARY_OP_COMPLEX_MAYBE = 10,
    KO_UNARY_OP_SIZEOF = 11,
    KO_UNARY_OP_NUM = 12,
};

// Binary operators; the arithmetic ones in three runs (see ko_binary_op_plain below).
enum ko_binary_op_t {
    KO_BINARY_OP_LESS = 0,
    KO_BINARY_OP_MORE = 1,
    KO_BINARY_OP_EQUAL = 2,
    KO_BINARY_OP_LESS_EQUAL = 3,
    KO_BINARY_OP_MORE_EQUAL = 4,
    KO_BINARY_OP_NOT_EQUAL = 5,
    KO_BINARY_OP_IN = 6,
    KO_BINARY_OP_IS = 7,
    KO_BINARY_OP_EXCEPTION_MATCH = 8,

    KO_BINARY_OP_INPLACE_OR = 9,
    KO_BINARY_OP_INPLACE_XOR = 10,
    KO_BINARY_OP_INPLACE_AND = 11,
    KO_BINARY_OP_INPLACE_LSHIFT = 12,
    KO_BINARY_OP_INPLACE_RSHIFT = 13,
    KO_BINARY_OP_INPLACE_ADD = 14,
    KO_BINARY_OP_INPLACE_SUBTRACT = 15,
    KO_BINARY_OP_INPLACE_MULTIPLY = 16,
    KO_BINARY_OP_INPLACE_MAT_MULTIPLY = 17,
    KO_BINARY_OP_INPLACE_FLOOR_DIVIDE = 18,
    KO_BINARY_OP_INPLACE_TRUE_DIVIDE = 19,
    KO_BINARY_OP_INPLACE_MODULO = 20,
    KO_BINARY_OP_INPLACE_POWER = 21,

    KO_BINARY_OP_OR = 22,
    KO_BINARY_OP_XOR = 23,
    KO_BINARY_OP_AND = 24,
    KO_BINARY_OP_LSHIFT = 25,
    KO_BINARY_OP_RSHIFT = 26,
    KO_BINARY_OP_ADD = 27,
    KO_BINARY_OP_SUBTRACT = 28,
    KO_BINARY_OP_MULTIPLY = 29,
    KO_BINARY_OP_MAT_MULTIPLY = 30,
    KO_BINARY_OP_FLOOR_DIVIDE = 31,
    KO_BINARY_OP_TRUE_DIVIDE = 32,
    KO_BINARY_OP_MODULO = 33,
    KO_BINARY_OP_POWER = 34,

    KO_BINARY_OP_DIVMOD = 35,
    KO_BINARY_OP_CONTAINS = 36,

    KO_BINARY_OP_REVERSE_OR = 37,
    KO_BINARY_OP_REVERSE_XOR = 38,
    KO_BINARY_OP_REVERSE_AND = 39,
    KO_BINARY_OP_REVERSE_LSHIFT = 40,
    KO_BINARY_OP_REVERSE_RSHIFT = 41,
    KO_BINARY_OP_REVERSE_ADD = 42,
    KO_BINARY_OP_REVERSE_SUBTRACT = 43,
    KO_BINARY_OP_REVERSE_MULTIPLY = 44,
    KO_BINARY_OP_REVERSE_MAT_MULTIPLY = 45,
    KO_BINARY_OP_REVERSE_FLOOR_DIVIDE = 46,
    KO_BINARY_OP_REVERSE_TRUE_DIVIDE = 47,
    KO_BINARY_OP_REVERSE_MODULO = 48,
    KO_BINARY_OP_REVERSE_POWER = 49,

    KO_BINARY_OP_NOT_IN = 50,
    KO_BINARY_OP_IS_NOT = 51,
    KO_BINARY_OP_NUM = 52,
};

// The arithmetic operators come in three runs of the same order: in-place (INPLACE_OR ..
// INPLACE_POWER), plain (OR .. POWER) and reflected (REVERSE_OR .. REVERSE_POWER: the
// operation `other op self` asked of self). These move an operator between the runs.
static_assert(KO_BINARY_OP_OR - KO_BINARY_OP_INPLACE_OR == 13 && KO_BINARY_OP_POWER - KO_BINARY_OP_INPLACE_POWER == 13 &&
                  KO_BINARY_OP_REVERSE_OR - KO_BINARY_OP_OR == 15 &&
                  KO_BINARY_OP_REVERSE_POWER - KO_BINARY_OP_POWER == 15,
              "the in-place, plain and reflected operators are three runs in the same order");

static inline bool ko_binary_op_is_inplace(ko_binary_op_t op) {
    return op >= KO_BINARY_OP_INPLACE_OR && op <= KO_BINARY_OP_INPLACE_POWER;
}
static inline bool ko_binary_op_is_reflected(ko_binary_op_t op) {
    return op >= KO_BINARY_OP_REVERSE_OR && op <= KO_BINARY_OP_REVERSE_POWER;
}
// The plain operator of an in-place or reflected one; any other operator is returned as is.
static inline ko_binary_op_t ko_binary_op_plain(ko_binary_op_t op) {
    if (ko_binary_op_is_inplace(op)) {
        return (ko_binary_op_t)(op + (KO_BINARY_OP_OR - KO_BINARY_OP_INPLACE_OR));
    }
    if (ko_binary_op_is_reflected(op)) {
        return (ko_binary_op_t)(op - (KO_BINARY_OP_REVERSE_OR - KO_BINARY_OP_OR));
    }
    return op;
}
// The reflected operator of a plain one (OR .. POWER).
static inline ko_binary_op_t ko_binary_op_reflected(ko_binary_op_t op) {
    return (ko_binary_op_t)(op + (KO_BINARY_OP_REVERSE_OR - KO_BINARY_OP_OR));
}

// ---------------------------------------------------------------------------
// Type objects.

// Iteration buffer: a caller-provided four-word record that small iterators may live in.
struct ko_obj_iter_buf_t {
    ko_obj_base_t base;
    ko_obj_t buf[3];
};

// Raw byte access (the buffer protocol). typecode is an array typecode ('B' for bytes).
struct ko_buffer_info_t {
    void *buf;
    size_t len;
    int typecode;
};
#define KO_BUFFER_READ (1)
#define KO_BUFFER_WRITE (2)
#define KO_BUFFER_RW (KO_BUFFER_READ | KO_BUFFER_WRITE)
#define KO_BUFFER_RAISE_IF_UNSUPPORTED (4)

typedef ko_obj_t (*ko_make_new_fun_t)(const ko_obj_type_t *type, size_t n_args, size_t n_kw, const ko_obj_t *args);
typedef void (*ko_print_fun_t)(const ko_print_t *print, ko_obj_t o, ko_print_kind_t kind);
typedef ko_obj_t (*ko_call_fun_t)(ko_obj_t fun, size_t n_args, size_t n_kw, const ko_obj_t *args);
typedef ko_obj_t (*ko_unary_op_fun_t)(ko_unary_op_t op, ko_obj_t o);
typedef ko_obj_t (*ko_binary_op_fun_t)(ko_binary_op_t op, ko_obj_t lhs, ko_obj_t rhs);
typedef void (*ko_attr_fun_t)(ko_obj_t self_in, qstr attr, ko_obj_t *dest);
typedef ko_obj_t (*ko_subscr_fun_t)(ko_obj_t self_in, ko_obj_t index, ko_obj_t value);
typedef ko_obj_t (*ko_getiter_fun_t)(ko_obj_t self_in, ko_obj_iter_buf_t *iter_buf);
typedef ko_obj_t (*ko_iternext_fun_t)(ko_obj_t self_in);
typedef ko_int_t (*ko_buffer_fun_t)(ko_obj_t obj, ko_buffer_info_t *bufinfo, ko_uint_t flags);

// The polymorphic iterator: an iterator record that carries its own next function, followed
// by the owner's state. Lists, tuples, sets and deques build theirs in the caller's iteration
// buffer (at most three words after the header). The variant with a finaliser is allocated
// with the finaliser bit; the collector (or an explicit __del__) calls `finaliser`.
struct ko_obj_polymorph_iter_t {
    ko_obj_base_t base;  // ko_type_polymorph_iter
    ko_obj_t (*iternext)(ko_obj_t self_in);
};
struct ko_obj_polymorph_iter_with_finaliser_t {
    ko_obj_base_t base;  // ko_type_polymorph_iter_with_finaliser
    ko_obj_t (*iternext)(ko_obj_t self_in);
    ko_obj_t (*finaliser)(ko_obj_t self_in);
};

// The iter slot of a type with KO_TYPE_FLAG_ITER_IS_CUSTOM points to one of these.
struct ko_getiter_iternext_custom_t {
    ko_getiter_fun_t getiter;
    ko_iternext_fun_t iternext;
};

// One slot word. The member read is always the one the slot was defined with.
union ko_type_slot_t {
    ko_make_new_fun_t make_new;
    ko_print_fun_t print;
    ko_call_fun_t call;
    ko_unary_op_fun_t unary_op;
    ko_binary_op_fun_t binary_op;
    ko_attr_fun_t attr;
    ko_subscr_fun_t subscr;
    ko_getiter_fun_t getiter;                          // iter slot, no iteration flags
    ko_iternext_fun_t iternext;                        // iter slot, KO_TYPE_FLAG_ITER_IS_ITERNEXT
    const ko_getiter_iternext_custom_t *iter_custom;   // iter slot, KO_TYPE_FLAG_ITER_IS_CUSTOM
    ko_buffer_fun_t buffer;
    const void *protocol;
    const void *parent;                                // a type, or a tuple of types
    ko_obj_dict_t *locals_dict;
    const void *ptr;
};

// Slot numbers, in the order of the index bytes.
enum ko_type_slot_id_t {
    KO_SLOT_make_new = 0,
    KO_SLOT_print,
    KO_SLOT_call,
    KO_SLOT_unary_op,
    KO_SLOT_binary_op,
    KO_SLOT_attr,
    KO_SLOT_subscr,
    KO_SLOT_iter,
    KO_SLOT_buffer,
    KO_SLOT_protocol,
    KO_SLOT_parent,
    KO_SLOT_locals_dict,
    KO_SLOT_NUM,
};

#define KO_TYPE_FLAG_NONE (0x0000)
#define KO_TYPE_FLAG_HAS_SUBCLASS (0x0001)
#define KO_TYPE_FLAG_SPECIAL_ACCESSORS (0x0002)
#define KO_TYPE_FLAG_EQ_NOT_REFLEXIVE (0x0004)
#define KO_TYPE_FLAG_EQ_ANY_TYPE (0x0008)
#define KO_TYPE_FLAG_EQ_HAS_NE (0x0010)
#define KO_TYPE_FLAG_BINDS_SELF (0x0020)
#define KO_TYPE_FLAG_NATIVE_FUNCTION (0x0040)
#define KO_TYPE_FLAG_ITER_IS_ITERNEXT (0x0080)
#define KO_TYPE_FLAG_ITER_IS_CUSTOM (0x0100)
#define KO_TYPE_FLAG_ITER_IS_STREAM (KO_TYPE_FLAG_ITER_IS_ITERNEXT | KO_TYPE_FLAG_ITER_IS_CUSTOM)
#define KO_TYPE_FLAG_INSTANCE_TYPE (0x0200)
#define KO_TYPE_FLAG_SUBSCR_ALLOWS_STACK_SLICE (0x0400)
#define KO_TYPE_FLAG_PRINT_JSON (0x0800)

// A type object. `slots` holds only the slots that are present; slot S is present when
// slot_index_S is non-zero and is then slots[slot_index_S - 1].
#define KO_OBJ_TYPE_HEADER          \
    ko_obj_base_t base; /* `type` */ \
    uint16_t flags;                 \
    uint16_t name; /* qstr */       \
    uint8_t slot_index_make_new;    \
    uint8_t slot_index_print;       \
    uint8_t slot_index_call;        \
    uint8_t slot_index_unary_op;    \
    uint8_t slot_index_binary_op;   \
    uint8_t slot_index_attr;        \
    uint8_t slot_index_subscr;      \
    uint8_t slot_index_iter;        \
    uint8_t slot_index_buffer;      \
    uint8_t slot_index_protocol;    \
    uint8_t slot_index_parent;      \
    uint8_t slot_index_locals_dict

struct ko_obj_type_t {
    KO_OBJ_TYPE_HEADER;
    ko_type_slot_t slots[];
};

// A type with room for every slot: user classes, allocated on the heap and used through a
// ko_obj_type_t pointer.
struct ko_obj_full_type_t {
    KO_OBJ_TYPE_HEADER;
    ko_type_slot_t slots[KO_SLOT_NUM];
};
static_assert(sizeof(ko_obj_type_t) == 20, "type header is 20 bytes");
static_assert(offsetof(ko_obj_full_type_t, slots) == offsetof(ko_obj_type_t, slots), "same header");

#define KO_OBJ_TYPE_HAS_SLOT(t, f) ((t)->slot_index_##f != 0)
#define KO_OBJ_TYPE_GET_SLOT(t, f) ((t)->slots[(t)->slot_index_##f - 1].f)
#define KO_OBJ_TYPE_GET_SLOT_OR_NULL(t, f) (KO_OBJ_TYPE_HAS_SLOT(t, f) ? KO_OBJ_TYPE_GET_SLOT(t, f) : nullptr)
// The iter slot has three shapes; these read it as each of them.
#define KO_OBJ_TYPE_GET_ITER_SLOT(t, member) ((t)->slots[(t)->slot_index_iter - 1].member)
#define KO_OBJ_TYPE_SET_SLOT(t, f, v, pos) ((t)->slot_index_##f = (pos) + 1, (t)->slots[pos].f = (v))

// 1-based position of slot `id` in a list of slot ids, 0 if absent.
constexpr uint8_t ko_type_slot_pos(int id, std::initializer_list<int> ids) {
    uint8_t pos = 1;
    for (int i : ids) {
        if (i == id) {
            return pos;
        }
        ++pos;
    }
    return 0;
}

// Slot-name spellings accepted by KO_DEFINE_CONST_OBJ_TYPE: the iter slot is written as
// getiter, iternext or iter_custom according to the type's iteration flags.
#define KO_SLOT_ID_make_new KO_SLOT_make_new
#define KO_SLOT_ID_print KO_SLOT_print
#define KO_SLOT_ID_call KO_SLOT_call
#define KO_SLOT_ID_unary_op KO_SLOT_unary_op
#define KO_SLOT_ID_binary_op KO_SLOT_binary_op
#define KO_SLOT_ID_attr KO_SLOT_attr
#define KO_SLOT_ID_subscr KO_SLOT_subscr
#define KO_SLOT_ID_getiter KO_SLOT_iter
#define KO_SLOT_ID_iternext KO_SLOT_iter
#define KO_SLOT_ID_iter_custom KO_SLOT_iter
#define KO_SLOT_ID_buffer KO_SLOT_buffer
#define KO_SLOT_ID_protocol KO_SLOT_protocol
#define KO_SLOT_ID_parent KO_SLOT_parent
#define KO_SLOT_ID_locals_dict KO_SLOT_locals_dict

#define KO_TYPE_PAIRS_0(M, ...)
#define KO_TYPE_PAIRS_1(M, s, f) M(s, f)
#define KO_TYPE_PAIRS_2(M, s, f, ...) M(s, f), KO_TYPE_PAIRS_1(M, __VA_ARGS__)
#define KO_TYPE_PAIRS_3(M, s, f, ...) M(s, f), KO_TYPE_PAIRS_2(M, __VA_ARGS__)
#define KO_TYPE_PAIRS_4(M, s, f, ...) M(s, f), KO_TYPE_PAIRS_3(M, __VA_ARGS__)
#define KO_TYPE_PAIRS_5(M, s, f, ...) M(s, f), KO_TYPE_PAIRS_4(M, __VA_ARGS__)
#define KO_TYPE_PAIRS_6(M, s, f, ...) M(s, f), KO_TYPE_PAIRS_5(M, __VA_ARGS__)
#define KO_TYPE_PAIRS_7(M, s, f, ...) M(s, f), KO_TYPE_PAIRS_6(M, __VA_ARGS__)
#define KO_TYPE_PAIRS_8(M, s, f, ...) M(s, f), KO_TYPE_PAIRS_7(M, __VA_ARGS__)
#define KO_TYPE_PAIRS_9(M, s, f, ...) M(s, f), KO_TYPE_PAIRS_8(M, __VA_ARGS__)
#define KO_TYPE_PAIRS_10(M, s, f, ...) M(s, f), KO_TYPE_PAIRS_9(M, __VA_ARGS__)
#define KO_TYPE_PAIRS_11(M, s, f, ...) M(s, f), KO_TYPE_PAIRS_10(M, __VA_ARGS__)
#define KO_TYPE_PAIRS_12(M, s, f, ...) M(s, f), KO_TYPE_PAIRS_11(M, __VA_ARGS__)
#define KO_TYPE_NPAIRS_(_a, _b, _c, _d, _e, _f, _g, _h, _i, _j, _k, _l, _m, _n, _o, _p, _q, _r, _s, _t, _u, _v, _w, _x, N, ...) N
#define KO_TYPE_NPAIRS(...) \
    KO_TYPE_NPAIRS_(__VA_ARGS__ __VA_OPT__(, ) 12, x, 11, x, 10, x, 9, x, 8, x, 7, x, 6, x, 5, x, 4, x, 3, x, 2, x, 1, x, 0)
#define KO_TYPE_CAT_(a, b) a##b
#define KO_TYPE_CAT(a, b) KO_TYPE_CAT_(a, b)
#define KO_TYPE_FOR_PAIRS(M, ...) KO_TYPE_CAT(KO_TYPE_PAIRS_, KO_TYPE_NPAIRS(__VA_ARGS__))(M __VA_OPT__(, ) __VA_ARGS__)
#define KO_TYPE_SLOT_ID_(s, f) KO_SLOT_ID_##s
#define KO_TYPE_SLOT_INIT_(s, f) {.s = (f)}
#define KO_TYPE_IDX_(id, ...) ko_type_slot_pos(id, {__VA_ARGS__})
#define KO_TYPE_INDEX_BYTES(...)                                                                   \
    KO_TYPE_IDX_(KO_SLOT_make_new, __VA_ARGS__), KO_TYPE_IDX_(KO_SLOT_print, __VA_ARGS__),         \
        KO_TYPE_IDX_(KO_SLOT_call, __VA_ARGS__), KO_TYPE_IDX_(KO_SLOT_unary_op, __VA_ARGS__),      \
        KO_TYPE_IDX_(KO_SLOT_binary_op, __VA_ARGS__), KO_TYPE_IDX_(KO_SLOT_attr, __VA_ARGS__),     \
        KO_TYPE_IDX_(KO_SLOT_subscr, __VA_ARGS__), KO_TYPE_IDX_(KO_SLOT_iter, __VA_ARGS__),        \
        KO_TYPE_IDX_(KO_SLOT_buffer, __VA_ARGS__), KO_TYPE_IDX_(KO_SLOT_protocol, __VA_ARGS__),    \
        KO_TYPE_IDX_(KO_SLOT_parent, __VA_ARGS__), KO_TYPE_IDX_(KO_SLOT_locals_dict, __VA_ARGS__)

// Defines a read-only type object:
//   KO_DEFINE_CONST_OBJ_TYPE(ko_type_list, KO_QSTR_list, KO_TYPE_FLAG_NONE,
//       make_new, list_make_new, print, list_print, ..., locals_dict, &list_locals_dict);
// Slots are (name, value) pairs in any order; only the ones given take room.
#define KO_DEFINE_CONST_OBJ_TYPE(_name, _qst, _flags, ...)                           \
    extern const ko_obj_type_t _name;                                                \
    const ko_obj_type_t _name = {                                                    \
        {&ko_type_type}, (uint16_t)(_flags), (uint16_t)(_qst),                       \
        KO_TYPE_INDEX_BYTES(KO_TYPE_FOR_PAIRS(KO_TYPE_SLOT_ID_, __VA_ARGS__)),       \
        {KO_TYPE_FOR_PAIRS(KO_TYPE_SLOT_INIT_, __VA_ARGS__)}}

// ---------------------------------------------------------------------------
// Protocols. Every protocol record begins with the qstr naming it (0 for streams).

struct ko_obj_protocol_t {
    uint16_t name;
};

// ---------------------------------------------------------------------------
// Built-in function objects (the call conventions are in py/runtime.h).

typedef ko_obj_t (*ko_fun_0_t)(void);
typedef ko_obj_t (*ko_fun_1_t)(ko_obj_t);
typedef ko_obj_t (*ko_fun_2_t)(ko_obj_t, ko_obj_t);
typedef ko_obj_t (*ko_fun_3_t)(ko_obj_t, ko_obj_t, ko_obj_t);
typedef ko_obj_t (*ko_fun_var_t)(size_t n, const ko_obj_t *args);
// Keyword arguments arrive as a fixed map over the caller's (name, value) pairs.
typedef ko_obj_t (*ko_fun_kw_t)(size_t n, const ko_obj_t *args, ko_map_t *kw_args);

struct ko_obj_fun_builtin_fixed_t {
    ko_obj_base_t base;
    union {
        ko_fun_0_t _0;
        ko_fun_1_t _1;
        ko_fun_2_t _2;
        ko_fun_3_t _3;
    } fun;
};

struct ko_obj_fun_builtin_var_t {
    ko_obj_base_t base;
    uint32_t sig;  // (min << 17) | (max << 1) | takes_kw
    union {
        ko_fun_var_t var;
        ko_fun_kw_t kw;
    } fun;
};

#define KO_OBJ_FUN_ARGS_MAX (0xffff)
#define KO_OBJ_FUN_MAKE_SIG(n_args_min, n_args_max, takes_kw) \
    ((uint32_t)((((uint32_t)(n_args_min)) << 17) | (((uint32_t)(n_args_max)) << 1) | ((takes_kw) ? 1 : 0)))

extern const ko_obj_type_t ko_type_fun_builtin_0;
extern const ko_obj_type_t ko_type_fun_builtin_1;
extern const ko_obj_type_t ko_type_fun_builtin_2;
extern const ko_obj_type_t ko_type_fun_builtin_3;
extern const ko_obj_type_t ko_type_fun_builtin_var;

#define KO_DECLARE_CONST_FUN_OBJ_0(obj_name) extern const ko_obj_fun_builtin_fixed_t obj_name
#define KO_DECLARE_CONST_FUN_OBJ_1(obj_name) extern const ko_obj_fun_builtin_fixed_t obj_name
#define KO_DECLARE_CONST_FUN_OBJ_2(obj_name) extern const ko_obj_fun_builtin_fixed_t obj_name
#define KO_DECLARE_CONST_FUN_OBJ_3(obj_name) extern const ko_obj_fun_builtin_fixed_t obj_name
#define KO_DECLARE_CONST_FUN_OBJ_VAR(obj_name) extern const ko_obj_fun_builtin_var_t obj_name
#define KO_DECLARE_CONST_FUN_OBJ_VAR_BETWEEN(obj_name) extern const ko_obj_fun_builtin_var_t obj_name
#define KO_DECLARE_CONST_FUN_OBJ_KW(obj_name) extern const ko_obj_fun_builtin_var_t obj_name

#define KO_DEFINE_CONST_FUN_OBJ_0(obj_name, fun_name) \
    const ko_obj_fun_builtin_fixed_t obj_name = {{&ko_type_fun_builtin_0}, {._0 = fun_name}}
#define KO_DEFINE_CONST_FUN_OBJ_1(obj_name, fun_name) \
    const ko_obj_fun_builtin_fixed_t obj_name = {{&ko_type_fun_builtin_1}, {._1 = fun_name}}
#define KO_DEFINE_CONST_FUN_OBJ_2(obj_name, fun_name) \
    const ko_obj_fun_builtin_fixed_t obj_name = {{&ko_type_fun_builtin_2}, {._2 = fun_name}}
#define KO_DEFINE_CONST_FUN_OBJ_3(obj_name, fun_name) \
    const ko_obj_fun_builtin_fixed_t obj_name = {{&ko_type_fun_builtin_3}, {._3 = fun_name}}
#define KO_DEFINE_CONST_FUN_OBJ_VAR(obj_name, n_args_min, fun_name) \
    const ko_obj_fun_builtin_var_t obj_name = {                     \
        {&ko_type_fun_builtin_var}, KO_OBJ_FUN_MAKE_SIG(n_args_min, KO_OBJ_FUN_ARGS_MAX, false), {.var = fun_name}}
#define KO_DEFINE_CONST_FUN_OBJ_VAR_BETWEEN(obj_name, n_args_min, n_args_max, fun_name) \
    const ko_obj_fun_builtin_var_t obj_name = {                                         \
        {&ko_type_fun_builtin_var}, KO_OBJ_FUN_MAKE_SIG(n_args_min, n_args_max, false), {.var = fun_name}}
#define KO_DEFINE_CONST_FUN_OBJ_KW(obj_name, n_args_min, fun_name) \
    const ko_obj_fun_builtin_var_t obj_name = {                    \
        {&ko_type_fun_builtin_var}, KO_OBJ_FUN_MAKE_SIG(n_args_min, KO_OBJ_FUN_ARGS_MAX, true), {.kw = fun_name}}

// Read-only staticmethod and classmethod objects (the record is declared with the other
// shared constructors below), for class methods in locals tables (int.from_bytes ...).
struct ko_rom_obj_static_class_method_t;
#define KO_DEFINE_CONST_STATICMETHOD_OBJ(obj_name, fun_name) \
    const ko_rom_obj_static_class_method_t obj_name = {{&ko_type_staticmethod}, (ko_rom_obj_t)(fun_name)}
#define KO_DEFINE_CONST_CLASSMETHOD_OBJ(obj_name, fun_name) \
    const ko_rom_obj_static_class_method_t obj_name = {{&ko_type_classmethod}, (ko_rom_obj_t)(fun_name)}

// ---------------------------------------------------------------------------
// Modules.

struct ko_obj_module_t {
    ko_obj_base_t base;
    ko_obj_dict_t *globals;
};

// The tables a module's bytecode refers to by index.
struct ko_module_constants_t {
    qstr_short_t *qstr_table;
    ko_obj_t *obj_table;
};

// A module made from source or a precompiled file.
struct ko_module_context_t {
    ko_obj_module_t module;
    ko_module_constants_t constants;
};

static inline ko_obj_dict_t *ko_obj_module_get_globals(ko_obj_t module) {
    return ((ko_obj_module_t *)KO_OBJ_TO_PTR(module))->globals;
}

// Marks a built-in module for the generated module table (tools/gen_modules.py reads these).
#define KO_REGISTER_MODULE(module_name, obj_module) static_assert(true, "")
#define KO_REGISTER_EXTENSIBLE_MODULE(module_name, obj_module) static_assert(true, "")

// A read-only module object over a read-only globals dict.
#define KO_DEFINE_CONST_MODULE(obj_name, globals_dict) \
    extern const ko_obj_module_t obj_name;             \
    const ko_obj_module_t obj_name = {{&ko_type_module}, (ko_obj_dict_t *)(globals_dict)}

// Returns the module called `module_name` (a new one with `__name__` set, or the one
// already in sys.modules). Allocates.
ko_obj_t ko_obj_new_module(qstr module_name);
// Finds a built-in module (the extensible table if `extensible`), running its `__init__`
// if it has one; KO_OBJ_NULL if there is none.
ko_obj_t ko_module_get_builtin(qstr module_name, bool extensible);
// Loads, stores or deletes (dest[1] NULL) one of a module's few mutable attributes, whose
// values are the slots of `values` in the order of `keys` (ending with 0); a NULL slot is a
// deleted attribute. Leaves dest[0] untouched for a name not in `keys` or a refused delete.
void ko_module_generic_attr(qstr attr, ko_obj_t *dest, const uint16_t *keys, ko_obj_t *values);
// The delegation hook of modules whose fixed globals have mutable attributes (sys).
void ko_module_sys_attr(ko_obj_t self_in, qstr attr, ko_obj_t *dest);

// ---------------------------------------------------------------------------
// Built-in types (each is defined with its implementation).

extern const ko_obj_type_t ko_type_type;
extern const ko_obj_type_t ko_type_object;
extern const ko_obj_type_t ko_type_NoneType;
extern const ko_obj_type_t ko_type_bool;
extern const ko_obj_type_t ko_type_int;
extern const ko_obj_type_t ko_type_str;
extern const ko_obj_type_t ko_type_bytes;
extern const ko_obj_type_t ko_type_bytearray;
extern const ko_obj_type_t ko_type_memoryview;
extern const ko_obj_type_t ko_type_float;
extern const ko_obj_type_t ko_type_complex;
extern const ko_obj_type_t ko_type_tuple;
extern const ko_obj_type_t ko_type_list;
extern const ko_obj_type_t ko_type_map;  // the `map` iterator
extern const ko_obj_type_t ko_type_enumerate;
extern const ko_obj_type_t ko_type_filter;
extern const ko_obj_type_t ko_type_deque;
extern const ko_obj_type_t ko_type_dict;
extern const ko_obj_type_t ko_type_ordereddict;
extern const ko_obj_type_t ko_type_range;
extern const ko_obj_type_t ko_type_set;
extern const ko_obj_type_t ko_type_frozenset;
extern const ko_obj_type_t ko_type_slice;
extern const ko_obj_type_t ko_type_zip;
extern const ko_obj_type_t ko_type_array;
extern const ko_obj_type_t ko_type_super;
extern const ko_obj_type_t ko_type_gen_wrap;
extern const ko_obj_type_t ko_type_coro_wrap;
extern const ko_obj_type_t ko_type_gen_instance;
extern const ko_obj_type_t ko_type_coro_instance;
extern const ko_obj_type_t ko_type_fun_bc;
extern const ko_obj_type_t ko_type_module;
extern const ko_obj_type_t ko_type_staticmethod;
extern const ko_obj_type_t ko_type_classmethod;
extern const ko_obj_type_t ko_type_bound_meth;
extern const ko_obj_type_t ko_type_property;
extern const ko_obj_type_t ko_type_stringio;
extern const ko_obj_type_t ko_type_bytesio;
extern const ko_obj_type_t ko_type_reversed;
extern const ko_obj_type_t ko_type_polymorph_iter;
extern const ko_obj_type_t ko_type_polymorph_iter_with_finaliser;

// The record of a new iterator of `type`, T, in `iter_buf` (a for loop's stack words) or, when
// the caller gives none, in a new heap buffer: its type is set, the rest is the caller's to
// fill. Allocates only without iter_buf.
template <typename T>
static inline T *ko_obj_iter_new(ko_obj_iter_buf_t *iter_buf, const ko_obj_type_t *type) {
    static_assert(sizeof(T) <= sizeof(ko_obj_iter_buf_t), "an iterator fits an iteration buffer");
    if (iter_buf == nullptr) {
        iter_buf = m_new_obj(ko_obj_iter_buf_t);
    }
    iter_buf->base.type = type;
    return (T *)iter_buf;
}
// The same for an iterator of the polymorphic type, whose record starts with its next function.
template <typename T>
static inline T *ko_obj_polymorph_iter_new(ko_obj_iter_buf_t *iter_buf, ko_obj_t (*iternext)(ko_obj_t self_in)) {
    T *o = ko_obj_iter_new<T>(iter_buf, &ko_type_polymorph_iter);
    ((ko_obj_polymorph_iter_t *)o)->iternext = iternext;
    return o;
}
extern const ko_obj_type_t ko_type_singleton;  // Ellipsis and NotImplemented
extern const ko_obj_type_t ko_type_closure;
extern const ko_obj_type_t ko_type_cell;
extern const ko_obj_type_t ko_type_checked_fun;
extern const ko_obj_type_t ko_type_traceback;

// Exception types (the hierarchy is in py/exception.h).
extern const ko_obj_type_t ko_type_BaseException;
extern const ko_obj_type_t ko_type_SystemExit;
extern const ko_obj_type_t ko_type_KeyboardInterrupt;
extern const ko_obj_type_t ko_type_ReloadException;
extern const ko_obj_type_t ko_type_GeneratorExit;
extern const ko_obj_type_t ko_type_Exception;
extern const ko_obj_type_t ko_type_StopIteration;
extern const ko_obj_type_t ko_type_StopAsyncIteration;
extern const ko_obj_type_t ko_type_ArithmeticError;
extern const ko_obj_type_t ko_type_OverflowError;
extern const ko_obj_type_t ko_type_ZeroDivisionError;
extern const ko_obj_type_t ko_type_AssertionError;
extern const ko_obj_type_t ko_type_AttributeError;
extern const ko_obj_type_t ko_type_EOFError;
extern const ko_obj_type_t ko_type_ImportError;
extern const ko_obj_type_t ko_type_MemoryError;
extern const ko_obj_type_t ko_type_NameError;
extern const ko_obj_type_t ko_type_TypeError;
extern const ko_obj_type_t ko_type_LookupError;
extern const ko_obj_type_t ko_type_IndexError;
extern const ko_obj_type_t ko_type_KeyError;
extern const ko_obj_type_t ko_type_OSError;
extern const ko_obj_type_t ko_type_ConnectionError;
extern const ko_obj_type_t ko_type_BrokenPipeError;
extern const ko_obj_type_t ko_type_TimeoutError;
extern const ko_obj_type_t ko_type_RuntimeError;
extern const ko_obj_type_t ko_type_NotImplementedError;
extern const ko_obj_type_t ko_type_SyntaxError;
extern const ko_obj_type_t ko_type_IndentationError;
extern const ko_obj_type_t ko_type_ValueError;
extern const ko_obj_type_t ko_type_UnicodeError;
extern const ko_obj_type_t ko_type_Warning;
extern const ko_obj_type_t ko_type_FutureWarning;

// Constant objects in read-only memory.
struct ko_obj_tuple_t;
struct ko_obj_str_t;
struct ko_obj_singleton_t {
    ko_obj_base_t base;
    qstr name;
};
extern const ko_obj_tuple_t ko_const_empty_tuple_obj;
extern const ko_obj_str_t ko_const_empty_bytes_obj;
extern const ko_obj_dict_t ko_const_empty_dict_obj;
extern const ko_obj_singleton_t ko_const_ellipsis_obj;
extern const ko_obj_singleton_t ko_const_notimplemented_obj;
extern const ko_obj_module_t ko_module_builtins;
extern const ko_obj_dict_t ko_module_builtins_globals;

#define ko_const_empty_tuple (KO_OBJ_FROM_PTR((void *)&ko_const_empty_tuple_obj))
#define ko_const_empty_bytes (KO_OBJ_FROM_PTR((void *)&ko_const_empty_bytes_obj))
#define ko_const_notimplemented (KO_OBJ_FROM_PTR((void *)&ko_const_notimplemented_obj))
#define ko_const_ellipsis (KO_OBJ_FROM_PTR((void *)&ko_const_ellipsis_obj))

// ---------------------------------------------------------------------------
// Type inspection.

extern const ko_obj_type_t *const ko_obj_immediate_types[4];

// The type of any value: at most three bit tests and one table read, no memory access for
// small ints, interned strings and immediates.
static inline const ko_obj_type_t *ko_obj_get_type(ko_const_obj_t o) {
    ko_uint_t w = KO_OBJ_WORD(o);
    if (w & 1) {
        return &ko_type_int;
    }
    if ((w & 3) == 0) {
        return ((const ko_obj_base_t *)o)->type;
    }
    if ((w & 0xff800007) == 0x6) {
        return ko_obj_immediate_types[(w >> 3) & 3];
    }
    return &ko_type_float;
}

#define ko_obj_is_type(o, t) (KO_OBJ_IS_OBJ(o) && (((const ko_obj_base_t *)KO_OBJ_TO_PTR(o))->type == (t)))
#define ko_obj_is_str(o) (KO_OBJ_IS_QSTR(o) || ko_obj_is_type(o, &ko_type_str))
#define ko_obj_is_bool(o) ((o) == ko_const_false || (o) == ko_const_true)
#define ko_obj_is_int(o) (KO_OBJ_IS_SMALL_INT(o) || ko_obj_is_type(o, &ko_type_int))
// Tuples and the types that share the tuple iterator (named tuples, attribute tuples).
#define ko_obj_is_tuple_compatible(o)                 \
    (KO_OBJ_TYPE_HAS_SLOT(ko_obj_get_type(o), iter) && \
     KO_OBJ_TYPE_GET_ITER_SLOT(ko_obj_get_type(o), getiter) == ko_obj_tuple_getiter)
#define ko_obj_is_dict_or_ordereddict(o) \
    (KO_OBJ_IS_OBJ(o) && KO_OBJ_TYPE_GET_SLOT_OR_NULL(((ko_obj_base_t *)KO_OBJ_TO_PTR(o))->type, make_new) == ko_obj_dict_make_new)
#define ko_obj_is_fun(o) \
    (KO_OBJ_IS_OBJ(o) && (((ko_obj_base_t *)KO_OBJ_TO_PTR(o))->type->name == KO_QSTR_function))
#define ko_obj_is_native_type(type) (((type)->flags & KO_TYPE_FLAG_INSTANCE_TYPE) == 0)

// The type name as a C string.
const char *ko_obj_get_type_str(ko_const_obj_t o);
// True if the object can be called (for instances: only if the class defines __call__).
bool ko_obj_is_callable(ko_obj_t o);
// id(): the word itself for non-pointers, the address for pointers. May allocate a big int.
ko_obj_t ko_obj_id(ko_obj_t o);
ko_obj_t ko_identity(ko_obj_t self);
KO_DECLARE_CONST_FUN_OBJ_1(ko_identity_obj);

// Allocation of objects (raising MemoryError on failure); the memory is zeroed and the
// header set.
void *ko_obj_malloc_helper(size_t num_bytes, const ko_obj_type_t *type);
void *ko_obj_malloc_with_finaliser_helper(size_t num_bytes, const ko_obj_type_t *type);
#define ko_obj_malloc(struct_type, obj_type) ((struct_type *)ko_obj_malloc_helper(sizeof(struct_type), obj_type))
#define ko_obj_malloc_var(struct_type, var_field, var_type, var_num, obj_type) \
    ((struct_type *)ko_obj_malloc_helper(offsetof(struct_type, var_field) + sizeof(var_type) * (var_num), obj_type))
#define ko_obj_malloc_with_finaliser(struct_type, obj_type) \
    ((struct_type *)ko_obj_malloc_with_finaliser_helper(sizeof(struct_type), obj_type))

// ---------------------------------------------------------------------------
// Generic operations.

// Printing: checks the C stack, runs pending background work and prints nothing while a
// keyboard interrupt is pending. NULL prints "(nil)".
void ko_obj_print_helper(const ko_print_t *print, ko_obj_t o, ko_print_kind_t kind);
// Prints to the standard-output sink.
void ko_obj_print(ko_obj_t o, ko_print_kind_t kind);

bool ko_obj_is_true(ko_obj_t arg);
// Returns True/False for op EQUAL or NOT_EQUAL.
ko_obj_t ko_obj_equal_not_equal(ko_binary_op_t op, ko_obj_t o1, ko_obj_t o2);
bool ko_obj_equal(ko_obj_t o1, ko_obj_t o2);

// Length as a small int, or KO_OBJ_NULL if the object has none; ko_obj_len raises instead.
ko_obj_t ko_obj_len_maybe(ko_obj_t o_in);
ko_obj_t ko_obj_len(ko_obj_t o_in);
// value KO_OBJ_SENTINEL loads, KO_OBJ_NULL deletes, anything else stores.
ko_obj_t ko_obj_subscr(ko_obj_t base, ko_obj_t index, ko_obj_t val);
// Normalises an index (or a slice bound, clamped to 0..len) for a sequence of `type`.
size_t ko_get_index(const ko_obj_type_t *type, size_t len, ko_obj_t index, bool is_slice);
// An iterator over len()/o[i], built in the caller's iteration buffer.
ko_obj_t ko_obj_generic_subscript_getiter(ko_obj_t obj, ko_obj_iter_buf_t *iter_buf);

ko_int_t ko_obj_get_int(ko_const_obj_t arg);
bool ko_obj_get_int_maybe(ko_const_obj_t arg, ko_int_t *value);
ko_int_t ko_obj_get_int_truncated(ko_const_obj_t arg);
ko_float_t ko_obj_get_float(ko_obj_t self_in);
bool ko_obj_get_float_maybe(ko_obj_t arg, ko_float_t *value);
void ko_obj_get_complex(ko_obj_t self_in, ko_float_t *real, ko_float_t *imag);
bool ko_obj_get_complex_maybe(ko_obj_t self_in, ko_float_t *real, ko_float_t *imag);
// The items of a tuple (or tuple-like type) or of a list; TypeError otherwise.
void ko_obj_get_array(ko_obj_t o, size_t *len, ko_obj_t **items);
void ko_obj_get_array_fixed_n(ko_obj_t o, size_t len, ko_obj_t **items);

// Raw bytes of an object; flags KO_BUFFER_READ/WRITE, KO_BUFFER_RAISE_IF_UNSUPPORTED.
bool ko_get_buffer(ko_obj_t obj, ko_buffer_info_t *bufinfo, ko_uint_t flags);
void ko_get_buffer_raise(ko_obj_t obj, ko_buffer_info_t *bufinfo, ko_uint_t flags);

// The protocol record of the object's type if its name matches, else NULL.
const void *ko_proto_get(uint16_t name, ko_const_obj_t obj);
const void *ko_proto_get_or_throw(uint16_t name, ko_const_obj_t obj);

// ---------------------------------------------------------------------------
// Constructors and accessors of the core types used across the interpreter. Each is
// implemented with its type; these declarations are the shared contract.

// int (py/objint.cpp): a small int when it fits, else a big int.
ko_obj_t ko_obj_new_int(ko_int_t value);
ko_obj_t ko_obj_new_int_from_uint(ko_uint_t value);
ko_obj_t ko_obj_new_int_from_ll(long long val);
ko_obj_t ko_obj_new_int_from_ull(unsigned long long val);
ko_obj_t ko_obj_new_int_from_float(ko_float_t val);
ko_obj_t ko_obj_new_int_from_str_len(const char **str, size_t len, bool neg, unsigned int base);
ko_int_t ko_obj_int_get_truncated(ko_const_obj_t self_in);
ko_int_t ko_obj_int_get_checked(ko_const_obj_t self_in);
int ko_obj_int_sign(ko_obj_t self_in);
ko_obj_t ko_obj_int_binary_op(ko_binary_op_t op, ko_obj_t lhs_in, ko_obj_t rhs_in);
ko_obj_t ko_obj_int_binary_op_extra_cases(ko_binary_op_t op, ko_obj_t lhs_in, ko_obj_t rhs_in);

// float and complex (py/objfloat.cpp, py/objcomplex.cpp).
ko_obj_t ko_obj_float_binary_op(ko_binary_op_t op, ko_float_t lhs_val, ko_obj_t rhs);
// True, with its value in *value, for a number that takes part in float arithmetic (bool, int
// or float); false for anything else.
bool ko_obj_float_operand(ko_obj_t o, ko_float_t *value);
ko_obj_t ko_obj_new_complex(ko_float_t real, ko_float_t imag);
void ko_obj_complex_get(ko_obj_t self_in, ko_float_t *real, ko_float_t *imag);
ko_obj_t ko_obj_complex_binary_op(ko_binary_op_t op, ko_float_t lhs_real, ko_float_t lhs_imag, ko_obj_t rhs_in);

// str and bytes (py/objstr.cpp). Strings equal to an interned string come back interned.
ko_obj_t ko_obj_new_str(const char *data, size_t len);
ko_obj_t ko_obj_new_str_via_qstr(const char *data, size_t len);
ko_obj_t ko_obj_new_str_from_vstr(struct vstr_t *vstr);
ko_obj_t ko_obj_new_str_from_cstr(const char *str);
ko_obj_t ko_obj_new_bytes(const uint8_t *data, size_t len);
ko_obj_t ko_obj_new_bytes_from_vstr(struct vstr_t *vstr);
bool ko_obj_str_equal(ko_obj_t s1, ko_obj_t s2);
qstr ko_obj_str_get_qstr(ko_obj_t self_in);  // interns the string if needed
const char *ko_obj_str_get_str(ko_obj_t self_in);  // NUL-terminated
const char *ko_obj_str_get_data(ko_obj_t self_in, size_t *len);
ko_obj_t ko_obj_str_intern(ko_obj_t str);
size_t ko_obj_str_get_hash(ko_obj_t self_in);

// tuple and list (py/objtuple.cpp, py/objlist.cpp). `items` may be NULL for a zeroed tuple.
ko_obj_t ko_obj_new_tuple(size_t n, const ko_obj_t *items);
void ko_obj_tuple_get(ko_obj_t self_in, size_t *len, ko_obj_t **items);
ko_obj_t ko_obj_tuple_getiter(ko_obj_t o_in, ko_obj_iter_buf_t *iter_buf);
ko_obj_t ko_obj_new_list(size_t n, ko_obj_t *items);
ko_obj_t ko_obj_list_append(ko_obj_t self_in, ko_obj_t arg);
void ko_obj_list_get(ko_obj_t self_in, size_t *len, ko_obj_t **items);
void ko_obj_list_set_len(ko_obj_t self_in, size_t len);
void ko_obj_list_store(ko_obj_t self_in, ko_obj_t index, ko_obj_t value);

// dict (py/objdict.cpp).
ko_obj_t ko_obj_new_dict(size_t n_args);
void ko_obj_dict_init(ko_obj_dict_t *dict, size_t n_args);
size_t ko_obj_dict_len(ko_obj_t self_in);
ko_obj_t ko_obj_dict_get(ko_obj_t self_in, ko_obj_t index);
ko_obj_t ko_obj_dict_store(ko_obj_t self_in, ko_obj_t key, ko_obj_t value);
ko_obj_t ko_obj_dict_delete(ko_obj_t self_in, ko_obj_t key);
ko_obj_t ko_obj_dict_copy(ko_obj_t self_in);
ko_obj_t ko_obj_dict_make_new(const ko_obj_type_t *type, size_t n_args, size_t n_kw, const ko_obj_t *args);
ko_map_t *ko_obj_dict_get_map(ko_obj_t self_in);

// set (py/objset.cpp).
ko_obj_t ko_obj_new_set(size_t n_args, ko_obj_t *items);
void ko_obj_set_store(ko_obj_t self_in, ko_obj_t item);

// slice (py/objslice.cpp).
ko_obj_t ko_obj_new_slice(ko_obj_t start, ko_obj_t stop, ko_obj_t step);

// cells and bound methods (py/objcell.cpp, py/objboundmeth.cpp).
ko_obj_t ko_obj_new_cell(ko_obj_t obj);
ko_obj_t ko_obj_cell_get(ko_obj_t self_in);
void ko_obj_cell_set(ko_obj_t self_in, ko_obj_t obj);
ko_obj_t ko_obj_new_bound_meth(ko_obj_t meth, ko_obj_t self);

// staticmethod and classmethod wrappers (py/objtype.cpp). The read-only form lets a locals
// table hold a class method (dict.fromkeys).
struct ko_obj_static_class_method_t {
    ko_obj_base_t base;
    ko_obj_t fun;
};
struct ko_rom_obj_static_class_method_t {
    ko_obj_base_t base;
    ko_rom_obj_t fun;
};

// Classes (py/objtype.cpp). The native part of `obj` for a native type: obj itself if its type
// is exactly native_type, the native sub-object of an instance of a user subclass, else NULL.
ko_obj_t ko_obj_cast_to_native_base(ko_obj_t obj, const ko_obj_type_t *native_type);
// True if `object` is `classinfo` or a type derived from it (classinfo a type).
bool ko_obj_is_subclass_fast(ko_const_obj_t object, ko_const_obj_t classinfo);
// Raises NotImplementedError if native_obj is still the placeholder of a native part that
// super().__init__() has not built yet.
void ko_obj_assert_native_inited(ko_obj_t native_obj);

// For an instance of a user class derived from native_type, its built native part; NULL for
// any other object (including plain native objects, which callers test for first).
static inline ko_obj_t ko_obj_subclass_native(ko_obj_t obj, const ko_obj_type_t *native_type) {
    if (!KO_OBJ_IS_OBJ(obj) || (((ko_obj_base_t *)KO_OBJ_TO_PTR(obj))->type->flags & KO_TYPE_FLAG_INSTANCE_TYPE) == 0) {
        return KO_OBJ_NULL;
    }
    ko_obj_t native_obj = ko_obj_cast_to_native_base(obj, native_type);
    if (native_obj != KO_OBJ_NULL) {
        ko_obj_assert_native_inited(native_obj);
    }
    return native_obj;
}

// functions (py/objfun.cpp).
qstr ko_obj_fun_get_name(ko_const_obj_t fun);

// Declarations used across the runtime whose implementations live with their types.
// int (py/objint.cpp): a big int as a float.
ko_float_t ko_obj_int_as_float_impl(ko_obj_t self_in);
// User-class instances (py/objtype.cpp): the call slot of every user class, and whether the
// instance's class defines __call__.
ko_obj_t ko_obj_instance_call(ko_obj_t self_in, size_t n_args, size_t n_kw, const ko_obj_t *args);
bool ko_obj_instance_is_callable(ko_obj_t self_in);
// Closures (py/objclosure.cpp): copies the n_closed_over captured words.
ko_obj_t ko_obj_new_closure(ko_obj_t fun, size_t n_closed_over, const ko_obj_t *closed);
// The built-in (or, if `extensible`, the extensible) module map, for listing the modules.
const ko_map_t *ko_builtin_module_map(bool extensible);
// Classes (py/objtype.cpp). A new user class; TypeError for unacceptable bases or dict.
ko_obj_t ko_obj_new_type(qstr name, ko_obj_t bases_tuple, ko_obj_t locals_dict);
// True if `object` is `classinfo` or a type derived from it (classinfo a type).
bool ko_obj_is_subclass_fast(ko_const_obj_t object, ko_const_obj_t classinfo);
// True/False: classinfo a type or a tuple of types; TypeError otherwise.
ko_obj_t ko_obj_is_subclass(ko_obj_t object, ko_obj_t classinfo);
// property (py/objproperty.cpp): the getter, setter and deleter words (n_proxy = 3).
const ko_obj_t *ko_obj_property_get(ko_obj_t self_in, size_t *n_proxy);
// Streams (py/stream.cpp): the next line of a stream, or KO_OBJ_NULL at its end.
ko_obj_t ko_stream_unbuffered_iter(ko_obj_t self);
// The index-based iterator over an object's __getitem__ (py/objgetitemiter.cpp), built in
// iter_buf; method_and_self is the loaded (method, self) pair.
ko_obj_t ko_obj_new_getitem_iter(ko_obj_t *method_and_self, ko_obj_iter_buf_t *iter_buf);
// User-class instances: the iter slot (accepts a NULL iteration buffer).
ko_obj_t ko_obj_instance_getiter(ko_obj_t self_in, ko_obj_iter_buf_t *iter_buf);
