// The bytecode format: opcodes, operand encodings, the two preludes and the line table.
//
// A code block (a function's fun_data) is laid out as
//   signature prelude   n_state-1, exc_stack_size, scope flags, argument counts (packed bits)
//   size prelude        size of the code info, number of cells
//   code info           name (qstr index), one qstr index per parameter, line-number table
//   cell list           one byte per cell: its local slot
//   instructions
// Every multi-byte operand is one of a few variable-length encodings:
//   uint   7-bit groups, most significant first, bit 7 set on all but the last byte
//   sint   the same over the two's complement value; bit 6 of the first group is the sign
//   slabel signed jump: 1 byte (bit 7 clear, offset b - 0x40) or 2 bytes (15 bits - 0x4000)
//   ulabel forward jump: 1 byte (0..127) or 2 bytes (15 bits)
// Jump offsets are relative to the end of the whole instruction. qstr operands index the
// module's qstr table, obj operands its object table, child operands the function's table of
// child raw codes.
//
// KO_BC_OPCODE_LIST is the one list of opcodes. Everything else (the enum, operand kinds,
// stack effects, printed names, instruction sizes and the interpreter's 256-entry dispatch
// table) is generated from it.
#pragma once

#include <cstddef>
#include <cstdint>

#include "py/misc.h"

// ---------------------------------------------------------------------------
// Operand kinds and stack effects.

enum ko_bc_arg_kind_t : uint8_t {
    KO_BC_ARG_INVALID = 0,  // not an opcode
    KO_BC_ARG_NONE,         // no operand (also the _MULTI ranges: the operand is in the opcode)
    KO_BC_ARG_QSTR,         // uint index into the qstr table
    KO_BC_ARG_UINT,         // uint
    KO_BC_ARG_SINT,         // sint
    KO_BC_ARG_OBJ,          // uint index into the object table
    KO_BC_ARG_CHILD,        // uint index into the child table
    KO_BC_ARG_CHILD_BYTE,   // child index, then one raw byte (cells captured)
    KO_BC_ARG_SLABEL,       // signed jump
    KO_BC_ARG_SLABEL_BYTE,  // signed jump, then one raw byte (unwind count | for-loop flag)
    KO_BC_ARG_ULABEL,       // unsigned (forward) jump
};

// Marks a stack effect that depends on the operand (see ko_bc_stack_effect).
#define KO_BC_STACK_VAR (-128)

// The opcode list. OP(name, opcode, operand kind, stack effect, printed name) is one opcode;
// RANGE(name, first, last, base, stack effect, printed name) is a range of single-byte
// opcodes whose implicit operand is (opcode - base). Stack effects are the net changes the
// emitter accounts (WITH_CLEANUP: +2 here, then the emitter subtracts 4).
// KO_BC_OPCODE_LIST(OP, RANGE) is the list itself; KO_BC_OPCODE_LIST_CTX passes two extra
// leading arguments to every OP and RANGE (used to generate the dispatch table).
#define KO_BC_OPCODE_LIST(OP, RANGE) KO_BC_OPCODE_LIST_CTX(KO_BC_CALL_OP_, KO_BC_CALL_RANGE_, OP, RANGE)
#define KO_BC_CALL_OP_(OP, RANGE, name, code, arg, stack, text) OP(name, code, arg, stack, text)
#define KO_BC_CALL_RANGE_(OP, RANGE, name, first, last, base, stack, text) \
    RANGE(name, first, last, base, stack, text)
#define KO_BC_OPCODE_LIST_CTX(OP, RANGE, c1, c2)                                                   \
    OP(c1, c2, LOAD_CONST_STRING, 0x10, QSTR, +1, "LOAD_CONST_STRING")                             \
    OP(c1, c2, LOAD_NAME, 0x11, QSTR, +1, "LOAD_NAME")                                             \
    OP(c1, c2, LOAD_GLOBAL, 0x12, QSTR, +1, "LOAD_GLOBAL")                                         \
    OP(c1, c2, LOAD_ATTR, 0x13, QSTR, 0, "LOAD_ATTR")                                              \
    OP(c1, c2, LOAD_METHOD, 0x14, QSTR, +1, "LOAD_METHOD")                                         \
    OP(c1, c2, LOAD_SUPER_METHOD, 0x15, QSTR, -1, "LOAD_SUPER_METHOD")                             \
    OP(c1, c2, STORE_NAME, 0x16, QSTR, -1, "STORE_NAME")                                           \
    OP(c1, c2, STORE_GLOBAL, 0x17, QSTR, -1, "STORE_GLOBAL")                                       \
    OP(c1, c2, STORE_ATTR, 0x18, QSTR, -2, "STORE_ATTR")                                           \
    OP(c1, c2, DELETE_NAME, 0x19, QSTR, 0, "DELETE_NAME")                                          \
    OP(c1, c2, DELETE_GLOBAL, 0x1a, QSTR, 0, "DELETE_GLOBAL")                                      \
    OP(c1, c2, IMPORT_NAME, 0x1b, QSTR, -1, "IMPORT_NAME")                                         \
    OP(c1, c2, IMPORT_FROM, 0x1c, QSTR, +1, "IMPORT_FROM")                                         \
    OP(c1, c2, MAKE_CLOSURE, 0x20, CHILD_BYTE, KO_BC_STACK_VAR, "MAKE_CLOSURE")                    \
    OP(c1, c2, MAKE_CLOSURE_DEFARGS, 0x21, CHILD_BYTE, KO_BC_STACK_VAR, "MAKE_CLOSURE_DEFARGS")    \
    OP(c1, c2, LOAD_CONST_SMALL_INT, 0x22, SINT, +1, "LOAD_CONST_SMALL_INT")                       \
    OP(c1, c2, LOAD_CONST_OBJ, 0x23, OBJ, +1, "LOAD_CONST_OBJ")                                    \
    OP(c1, c2, LOAD_FAST_N, 0x24, UINT, +1, "LOAD_FAST_N")                                         \
    OP(c1, c2, LOAD_DEREF, 0x25, UINT, +1, "LOAD_DEREF")                                           \
    OP(c1, c2, STORE_FAST_N, 0x26, UINT, -1, "STORE_FAST_N")                                       \
    OP(c1, c2, STORE_DEREF, 0x27, UINT, -1, "STORE_DEREF")                                         \
    OP(c1, c2, DELETE_FAST, 0x28, UINT, 0, "DELETE_FAST")                                          \
    OP(c1, c2, DELETE_DEREF, 0x29, UINT, 0, "DELETE_DEREF")                                        \
    OP(c1, c2, BUILD_TUPLE, 0x2a, UINT, KO_BC_STACK_VAR, "BUILD_TUPLE")                            \
    OP(c1, c2, BUILD_LIST, 0x2b, UINT, KO_BC_STACK_VAR, "BUILD_LIST")                              \
    OP(c1, c2, BUILD_MAP, 0x2c, UINT, +1, "BUILD_MAP")                                             \
    OP(c1, c2, BUILD_SET, 0x2d, UINT, KO_BC_STACK_VAR, "BUILD_SET")                                \
    OP(c1, c2, BUILD_SLICE, 0x2e, UINT, KO_BC_STACK_VAR, "BUILD_SLICE")                            \
    OP(c1, c2, STORE_COMP, 0x2f, UINT, KO_BC_STACK_VAR, "STORE_COMP")                              \
    OP(c1, c2, UNPACK_SEQUENCE, 0x30, UINT, KO_BC_STACK_VAR, "UNPACK_SEQUENCE")                    \
    OP(c1, c2, UNPACK_EX, 0x31, UINT, KO_BC_STACK_VAR, "UNPACK_EX")                                \
    OP(c1, c2, MAKE_FUNCTION, 0x32, CHILD, +1, "MAKE_FUNCTION")                                    \
    OP(c1, c2, MAKE_FUNCTION_DEFARGS, 0x33, CHILD, -1, "MAKE_FUNCTION_DEFARGS")                    \
    OP(c1, c2, CALL_FUNCTION, 0x34, UINT, KO_BC_STACK_VAR, "CALL_FUNCTION")                        \
    OP(c1, c2, CALL_FUNCTION_VAR_KW, 0x35, UINT, KO_BC_STACK_VAR, "CALL_FUNCTION_VAR_KW")          \
    OP(c1, c2, CALL_METHOD, 0x36, UINT, KO_BC_STACK_VAR, "CALL_METHOD")                            \
    OP(c1, c2, CALL_METHOD_VAR_KW, 0x37, UINT, KO_BC_STACK_VAR, "CALL_METHOD_VAR_KW")              \
    OP(c1, c2, UNWIND_JUMP, 0x40, SLABEL_BYTE, 0, "UNWIND_JUMP")                                   \
    OP(c1, c2, JUMP, 0x42, SLABEL, 0, "JUMP")                                                      \
    OP(c1, c2, POP_JUMP_IF_TRUE, 0x43, SLABEL, -1, "POP_JUMP_IF_TRUE")                             \
    OP(c1, c2, POP_JUMP_IF_FALSE, 0x44, SLABEL, -1, "POP_JUMP_IF_FALSE")                           \
    OP(c1, c2, JUMP_IF_TRUE_OR_POP, 0x45, ULABEL, -1, "JUMP_IF_TRUE_OR_POP")                       \
    OP(c1, c2, JUMP_IF_FALSE_OR_POP, 0x46, ULABEL, -1, "JUMP_IF_FALSE_OR_POP")                     \
    OP(c1, c2, SETUP_WITH, 0x47, ULABEL, +2, "SETUP_WITH")                                         \
    OP(c1, c2, SETUP_EXCEPT, 0x48, ULABEL, 0, "SETUP_EXCEPT")                                      \
    OP(c1, c2, SETUP_FINALLY, 0x49, ULABEL, 0, "SETUP_FINALLY")                                    \
    OP(c1, c2, POP_EXCEPT_JUMP, 0x4a, ULABEL, 0, "POP_EXCEPT_JUMP")                                \
    OP(c1, c2, FOR_ITER, 0x4b, ULABEL, +1, "FOR_ITER")                                             \
    OP(c1, c2, LOAD_CONST_FALSE, 0x50, NONE, +1, "LOAD_CONST_FALSE")                               \
    OP(c1, c2, LOAD_CONST_NONE, 0x51, NONE, +1, "LOAD_CONST_NONE")                                 \
    OP(c1, c2, LOAD_CONST_TRUE, 0x52, NONE, +1, "LOAD_CONST_TRUE")                                 \
    OP(c1, c2, LOAD_NULL, 0x53, NONE, +1, "LOAD_NULL")                                             \
    OP(c1, c2, LOAD_BUILD_CLASS, 0x54, NONE, +1, "LOAD_BUILD_CLASS")                               \
    OP(c1, c2, LOAD_SUBSCR, 0x55, NONE, -1, "LOAD_SUBSCR")                                         \
    OP(c1, c2, STORE_SUBSCR, 0x56, NONE, -3, "STORE_SUBSCR")                                       \
    OP(c1, c2, DUP_TOP, 0x57, NONE, +1, "DUP_TOP")                                                 \
    OP(c1, c2, DUP_TOP_TWO, 0x58, NONE, +2, "DUP_TOP_TWO")                                         \
    OP(c1, c2, POP_TOP, 0x59, NONE, -1, "POP_TOP")                                                 \
    OP(c1, c2, ROT_TWO, 0x5a, NONE, 0, "ROT_TWO")                                                  \
    OP(c1, c2, ROT_THREE, 0x5b, NONE, 0, "ROT_THREE")                                              \
    OP(c1, c2, WITH_CLEANUP, 0x5c, NONE, +2, "WITH_CLEANUP")                                       \
    OP(c1, c2, END_FINALLY, 0x5d, NONE, -1, "END_FINALLY")                                         \
    OP(c1, c2, GET_ITER, 0x5e, NONE, 0, "GET_ITER")                                                \
    OP(c1, c2, GET_ITER_STACK, 0x5f, NONE, +3, "GET_ITER_STACK")                                   \
    OP(c1, c2, STORE_MAP, 0x62, NONE, -2, "STORE_MAP")                                             \
    OP(c1, c2, RETURN_VALUE, 0x63, NONE, -1, "RETURN_VALUE")                                       \
    OP(c1, c2, RAISE_LAST, 0x64, NONE, 0, "RAISE_LAST")                                            \
    OP(c1, c2, RAISE_OBJ, 0x65, NONE, -1, "RAISE_OBJ")                                             \
    OP(c1, c2, RAISE_FROM, 0x66, NONE, -2, "RAISE_FROM")                                           \
    OP(c1, c2, YIELD_VALUE, 0x67, NONE, 0, "YIELD_VALUE")                                          \
    OP(c1, c2, YIELD_FROM, 0x68, NONE, -1, "YIELD_FROM")                                           \
    OP(c1, c2, IMPORT_STAR, 0x69, NONE, -1, "IMPORT_STAR")                                         \
    RANGE(c1, c2, LOAD_CONST_SMALL_INT_MULTI, 0x70, 0xaf, 0x80, +1, "LOAD_CONST_SMALL_INT")        \
    RANGE(c1, c2, LOAD_FAST_MULTI, 0xb0, 0xbf, 0xb0, +1, "LOAD_FAST")                              \
    RANGE(c1, c2, STORE_FAST_MULTI, 0xc0, 0xcf, 0xc0, -1, "STORE_FAST")                            \
    RANGE(c1, c2, UNARY_OP_MULTI, 0xd0, 0xd3, 0xd0, 0, "UNARY_OP")                                 \
    RANGE(c1, c2, BINARY_OP_MULTI, 0xd7, 0xf9, 0xd7, -1, "BINARY_OP")

// The opcodes: KO_BC_<name> is the opcode (the first of its range for _MULTI forms).
enum ko_bc_opcode_t : uint8_t {
#define KO_BC_ENUM_OP_(name, code, arg, stack, text) KO_BC_##name = code,
#define KO_BC_ENUM_RANGE_(name, first, last, base, stack, text) KO_BC_##name = first,
    KO_BC_OPCODE_LIST(KO_BC_ENUM_OP_, KO_BC_ENUM_RANGE_)
#undef KO_BC_ENUM_OP_
#undef KO_BC_ENUM_RANGE_
};

// Bases and sizes of the _MULTI ranges.
#define KO_BC_LOAD_CONST_SMALL_INT_MULTI_BASE (0x80)
#define KO_BC_LOAD_CONST_SMALL_INT_MULTI_MIN (-16)
#define KO_BC_LOAD_CONST_SMALL_INT_MULTI_MAX (47)
#define KO_BC_LOAD_FAST_MULTI_NUM (16)
#define KO_BC_STORE_FAST_MULTI_NUM (16)
#define KO_BC_UNARY_OP_MULTI_NUM (4)
#define KO_BC_BINARY_OP_MULTI_NUM (35)

// Extra bit carried by an UNWIND_JUMP's trailing byte: the target is the exit of a for loop
// whose 4 iterator slots must also be dropped.
#define KO_BC_UNWIND_FOR_LOOP (0x80)

// Room the emitter guarantees in a frame's value stack (n_state counts it), beyond the depth
// it accounts at each point, so that the interpreter may use it without checks:
// - at a finally handler (the label of SETUP_FINALLY): the pending marker may be two words
//   (a return value and -1, or a jump target and the unwind count);
// - at WITH_CLEANUP: KO_BC_WITH_CLEANUP_ROOM words above the depth accounted at its label
//   (which counts one marker word), enough to keep a two-word marker and call
//   __exit__(method, self, type, value, traceback) above it;
// - at UNWIND_JUMP: two words (the target and the unwind count) above the current depth.
#define KO_BC_WITH_CLEANUP_ROOM (6)

// Kinds of STORE_COMP's collection (low 2 bits of its operand).
#define KO_BC_STORE_COMP_LIST (0)
#define KO_BC_STORE_COMP_DICT (1)
#define KO_BC_STORE_COMP_SET (2)

// ---------------------------------------------------------------------------
// Per-opcode table, indexed by the opcode byte (a constant, in read-only memory).

struct ko_bc_opcode_info_t {
    ko_bc_arg_kind_t arg;  // KO_BC_ARG_INVALID for bytes that are not opcodes
    int8_t stack;          // net stack effect, or KO_BC_STACK_VAR
    uint8_t base;          // _MULTI ranges: the opcode whose implicit operand is 0
    uint8_t is_multi;      // 1 for the _MULTI ranges
    const char *name;      // printed name, nullptr for bytes that are not opcodes
};

struct ko_bc_opcode_table_t {
    ko_bc_opcode_info_t op[256];
};

constexpr ko_bc_opcode_table_t ko_bc_make_opcode_table() {
    ko_bc_opcode_table_t t{};
#define KO_BC_TABLE_OP_(name, code, arg, stack, text) t.op[code] = {KO_BC_ARG_##arg, (int8_t)(stack), 0, 0, text};
#define KO_BC_TABLE_RANGE_(name, first, last, base, stack, text) \
    for (int i = (first); i <= (last); ++i) {                     \
        t.op[i] = {KO_BC_ARG_NONE, (int8_t)(stack), (base), 1, text}; \
    }
    KO_BC_OPCODE_LIST(KO_BC_TABLE_OP_, KO_BC_TABLE_RANGE_)
#undef KO_BC_TABLE_OP_
#undef KO_BC_TABLE_RANGE_
    return t;
}

inline constexpr ko_bc_opcode_table_t ko_bc_opcodes = ko_bc_make_opcode_table();

constexpr ko_bc_arg_kind_t ko_bc_arg_kind(uint8_t op) { return ko_bc_opcodes.op[op].arg; }
constexpr bool ko_bc_is_opcode(uint8_t op) { return ko_bc_opcodes.op[op].arg != KO_BC_ARG_INVALID; }
constexpr bool ko_bc_is_jump(uint8_t op) {
    ko_bc_arg_kind_t k = ko_bc_opcodes.op[op].arg;
    return k == KO_BC_ARG_SLABEL || k == KO_BC_ARG_SLABEL_BYTE || k == KO_BC_ARG_ULABEL;
}

// The net stack effect of an opcode with its (decoded) operand; for opcodes of fixed effect
// the operand is ignored.
constexpr int ko_bc_stack_effect(uint8_t op, size_t arg) {
    switch (op) {
        case KO_BC_MAKE_CLOSURE:
            return 1 - (int)arg;  // arg: cells captured
        case KO_BC_MAKE_CLOSURE_DEFARGS:
            return -1 - (int)arg;
        case KO_BC_BUILD_TUPLE:
        case KO_BC_BUILD_LIST:
        case KO_BC_BUILD_SET:
        case KO_BC_BUILD_SLICE:
            return 1 - (int)arg;
        case KO_BC_STORE_COMP:
            return (arg & 3) == KO_BC_STORE_COMP_DICT ? -2 : -1;
        case KO_BC_UNPACK_SEQUENCE:
            return (int)arg - 1;
        case KO_BC_UNPACK_EX:
            return (int)(arg & 0xff) + (int)((arg >> 8) & 0xff);
        case KO_BC_CALL_FUNCTION:
            return -(int)(arg & 0xff) - 2 * (int)((arg >> 8) & 0xff);
        case KO_BC_CALL_FUNCTION_VAR_KW:
        case KO_BC_CALL_METHOD:
            return -1 - (int)(arg & 0xff) - 2 * (int)((arg >> 8) & 0xff);
        case KO_BC_CALL_METHOD_VAR_KW:
            return -2 - (int)(arg & 0xff) - 2 * (int)((arg >> 8) & 0xff);
        default:
            return ko_bc_opcodes.op[op].stack;
    }
}

// ---------------------------------------------------------------------------
// Variable-length integers. Encoders write into a buffer of at least KO_BC_VARINT_MAX bytes
// and return the end; decoders advance *ip. The unchecked decoders are for code the compiler
// produced or the loader verified; the _checked forms never read at or beyond `end` and
// return false for truncated or over-long input.

#define KO_BC_VARINT_MAX (5)  // 32 bits in 7-bit groups

static inline size_t ko_bc_uint_size(size_t v) {
    size_t n = 1;
    while (v >>= 7) {
        ++n;
    }
    return n;
}

static inline uint8_t *ko_bc_encode_uint(uint8_t *p, size_t v) {
    size_t n = ko_bc_uint_size(v);
    for (size_t i = n; i-- > 0;) {
        p[i] = (uint8_t)((v & 0x7f) | (i + 1 < n ? 0x80 : 0));
        v >>= 7;
    }
    return p + n;
}

static inline size_t ko_bc_decode_uint(const uint8_t **ip) {
    const uint8_t *p = *ip;
    if (KO_LIKELY(!(*p & 0x80))) {
        *ip = p + 1;  // most operands are below 128
        return *p;
    }
    size_t v = 0;
    uint8_t b;
    do {
        b = *p++;
        v = (v << 7) | (b & 0x7f);
    } while (b & 0x80);
    *ip = p;
    return v;
}

// Signed: the fewest 7-bit groups whose first group's bit 6 is the sign.
static inline size_t ko_bc_sint_size(intptr_t v) {
    size_t n = 1;
    while (!((v >> 6) == 0 || (v >> 6) == -1)) {
        v >>= 7;
        ++n;
    }
    return n;
}

static inline uint8_t *ko_bc_encode_sint(uint8_t *p, intptr_t v) {
    size_t n = ko_bc_sint_size(v);
    for (size_t i = n; i-- > 0;) {
        p[i] = (uint8_t)((v & 0x7f) | (i + 1 < n ? 0x80 : 0));
        v >>= 7;
    }
    return p + n;
}

static inline intptr_t ko_bc_decode_sint(const uint8_t **ip) {
    const uint8_t *p = *ip;
    uintptr_t v = (*p & 0x40) ? (uintptr_t)-1 : 0;
    uint8_t b;
    do {
        b = *p++;
        v = (v << 7) | (b & 0x7f);
    } while (b & 0x80);
    *ip = p;
    return (intptr_t)v;
}

bool ko_bc_decode_uint_checked(const uint8_t **ip, const uint8_t *end, size_t *value);
bool ko_bc_decode_sint_checked(const uint8_t **ip, const uint8_t *end, intptr_t *value);

// ---------------------------------------------------------------------------
// Jump operands: the offset from the end of the instruction. The long forms hold 15 bits.

#define KO_BC_JUMP_SHORT_SIGNED_MIN (-0x40)
#define KO_BC_JUMP_SHORT_SIGNED_MAX (0x3f)
#define KO_BC_JUMP_SHORT_UNSIGNED_MAX (0x7f)
#define KO_BC_JUMP_LONG_BIAS (0x4000)  // added to signed offsets in the long form
#define KO_BC_JUMP_LONG_MAX (0x7fff)

static inline intptr_t ko_bc_decode_slabel(const uint8_t **ip) {
    const uint8_t *p = *ip;
    intptr_t v = p[0];
    if (v & 0x80) {
        v = ((v & 0x7f) | ((intptr_t)p[1] << 7)) - KO_BC_JUMP_LONG_BIAS;
        *ip = p + 2;
    } else {
        v -= 0x40;
        *ip = p + 1;
    }
    return v;
}

static inline size_t ko_bc_decode_ulabel(const uint8_t **ip) {
    const uint8_t *p = *ip;
    size_t v = p[0];
    if (v & 0x80) {
        v = (v & 0x7f) | ((size_t)p[1] << 7);
        *ip = p + 2;
    } else {
        *ip = p + 1;
    }
    return v;
}

// Writes the long (2-byte) form of a jump offset: `biased` is the offset for unsigned jumps
// and the offset + 0x4000 for signed ones, 0 to 0x7fff.
static inline uint8_t *ko_bc_encode_label_long(uint8_t *p, size_t biased) {
    p[0] = (uint8_t)(0x80 | (biased & 0x7f));
    p[1] = (uint8_t)(biased >> 7);
    return p + 2;
}

// ---------------------------------------------------------------------------
// Instructions.

// A decoded instruction. `arg` is the operand (a table index, slot, count, value or the
// implicit operand of a _MULTI opcode); `target` is the absolute offset of a jump's target
// relative to the start of the instructions; `extra` the trailing byte of MAKE_CLOSURE* and
// UNWIND_JUMP.
struct ko_bc_insn_t {
    uint8_t op;
    uint8_t extra;
    uint16_t size;
    intptr_t arg;
    intptr_t target;
};

// Decodes the instruction at `ip` (offset `pos` from the first instruction) without reading
// at or beyond `end`. Returns false for a byte that is not an opcode or a truncated or
// over-long operand.
bool ko_bc_decode_insn(const uint8_t *ip, const uint8_t *end, size_t pos, ko_bc_insn_t *insn);

// ---------------------------------------------------------------------------
// Preludes.

// Scope flags. The low five bits travel in the signature prelude (F) and tell function
// set-up and raw codes what kind of function a code block is.
#define SCOPE_FLAG_GENERATOR (0x01)    // contains yield (or is async)
#define SCOPE_FLAG_VARKEYWORDS (0x02)  // has **name
#define SCOPE_FLAG_VARARGS (0x04)      // has *name
#define SCOPE_FLAG_DEFKWARGS (0x08)    // has keyword-only defaults
#define SCOPE_FLAG_ASYNC (0x10)        // an async def
#define SCOPE_FLAG_PRELUDE_MASK (0x1f)

// The values the signature prelude carries. n_state is the full count (the prelude stores
// n_state - 1).
struct ko_bc_signature_t {
    size_t n_state;
    size_t n_exc_stack;
    size_t scope_flags;  // low 5 bits of the scope's flags
    size_t n_pos_args;
    size_t n_kwonly_args;
    size_t n_def_pos_args;
};

#define KO_BC_SIG_MAX_BYTES (32)   // enough for 32-bit counts
#define KO_BC_SIZE_MAX_BYTES (16)  // enough for a 32-bit size and 255 cells

// A left shift that drops bits shifted past the word instead of being undefined (prelude
// fields of small values still carry zero bits in their late bytes).
static inline size_t ko_bc_shl_(size_t v, unsigned shift) { return shift < 8 * sizeof(size_t) ? v << shift : 0; }

// Decodes only n_state and n_exc_stack (the frame size), the fast path of a call.
static inline const uint8_t *ko_bc_decode_state_size(const uint8_t *ip, size_t *n_state, size_t *n_exc_stack) {
    uint8_t z = *ip++;
    size_t s = (z >> 3) & 0xf;
    size_t e = (z >> 2) & 1;
    for (unsigned n = 0; z & 0x80; ++n) {
        z = *ip++;
        s |= ko_bc_shl_((z >> 4) & 3, 4 + 2 * n);
        e |= ko_bc_shl_((z >> 1) & 1, 1 + n);
    }
    *n_state = s + 1;
    *n_exc_stack = e;
    return ip;
}

// Decodes the whole signature prelude; returns the first byte after it.
static inline const uint8_t *ko_bc_decode_signature(const uint8_t *ip, ko_bc_signature_t *sig) {
    uint8_t z = *ip++;
    size_t s = (z >> 3) & 0xf, e = (z >> 2) & 1, a = z & 3, f = 0, k = 0, d = 0;
    for (unsigned n = 0; z & 0x80; ++n) {
        z = *ip++;
        f |= ko_bc_shl_((z >> 6) & 1, n);
        s |= ko_bc_shl_((z >> 4) & 3, 4 + 2 * n);
        k |= ko_bc_shl_((z >> 3) & 1, n);
        a |= ko_bc_shl_((z >> 2) & 1, 2 + n);
        e |= ko_bc_shl_((z >> 1) & 1, 1 + n);
        d |= ko_bc_shl_(z & 1, n);
    }
    sig->n_state = s + 1;
    sig->n_exc_stack = e;
    sig->scope_flags = f;
    sig->n_pos_args = a;
    sig->n_kwonly_args = k;
    sig->n_def_pos_args = d;
    return ip;
}

// Decodes the size prelude: the size of the code info and the number of cells.
static inline const uint8_t *ko_bc_decode_size(const uint8_t *ip, size_t *n_info, size_t *n_cell) {
    size_t i = 0, c = 0;
    uint8_t z;
    unsigned n = 0;
    do {
        z = *ip++;
        c |= ko_bc_shl_(z & 1, n);
        i |= ko_bc_shl_((z >> 1) & 0x3f, 6 * n);
        ++n;
    } while (z & 0x80);
    *n_info = i;
    *n_cell = c;
    return ip;
}

#define KO_BC_PRELUDE_SIG_DECODE(ip, sig) ((ip) = ko_bc_decode_signature((ip), &(sig)))
#define KO_BC_PRELUDE_SIZE_DECODE(ip, n_info, n_cell) ((ip) = ko_bc_decode_size((ip), &(n_info), &(n_cell)))

// Encoders of the two preludes; each writes into `buf` (KO_BC_SIG_MAX_BYTES or
// KO_BC_SIZE_MAX_BYTES bytes) and returns the number of bytes written.
size_t ko_bc_encode_signature(uint8_t *buf, const ko_bc_signature_t *sig);
size_t ko_bc_encode_size(uint8_t *buf, size_t n_info, size_t n_cell);

// Checked forms for code read from outside (precompiled files): false if the prelude runs
// to `end` or holds a count wider than 32 bits.
bool ko_bc_decode_signature_checked(const uint8_t **ip, const uint8_t *end, ko_bc_signature_t *sig);
bool ko_bc_decode_size_checked(const uint8_t **ip, const uint8_t *end, size_t *n_info, size_t *n_cell);

// Where the parts of a code block are.
struct ko_bc_prelude_t {
    ko_bc_signature_t sig;
    size_t n_info;
    size_t n_cell;
    const uint8_t *code_info;      // the name, then the parameter names, then the line table
    size_t name;                   // qstr-table index of the function's name
    const uint8_t *arg_names;      // n_pos_args + n_kwonly_args uint qstr-table indexes
    const uint8_t *line_info;      // the line-number table ...
    const uint8_t *line_info_top;  // ... up to here (= the cell list)
    const uint8_t *cells;          // n_cell local slot numbers
    const uint8_t *opcodes;        // the first instruction
};

// Decodes the layout of a code block the compiler produced or the loader verified.
void ko_bc_prelude_decode(const uint8_t *code, ko_bc_prelude_t *prelude);

// ---------------------------------------------------------------------------
// The line-number table: entries (b, l) that advance the bytecode offset by b and the line by
// l, starting at offset 0 and line 1.
//   0LLBBBBB            b 0..31, l 0..3
//   1LLLBBBB LLLLLLLL   b 0..15, l 0..2047 (high 3 bits in the first byte)

#define KO_BC_LINE_ENTRY_MAX (2)

// Decodes one entry at p (p < top); returns the next entry. Never reads at or beyond top.
static inline const uint8_t *ko_bc_decode_line_entry(const uint8_t *p, const uint8_t *top, size_t *b, size_t *l) {
    uint8_t z = *p++;
    if (z & 0x80) {
        *b = z & 0xf;
        *l = ((size_t)(z & 0x70) << 4) | (p < top ? *p++ : 0);
    } else {
        *b = z & 0x1f;
        *l = z >> 5;
    }
    return p;
}

// Writes one entry for (b, l) (b at most 31, l at most 3; or b at most 15, l at most 2047)
// and returns the end.
uint8_t *ko_bc_encode_line_entry(uint8_t *p, size_t b, size_t l);

// The source line of the instruction `bc_offset` bytes after the first instruction.
size_t ko_bc_get_source_line(const uint8_t *line_info, const uint8_t *line_info_top, size_t bc_offset);

// ---------------------------------------------------------------------------
// The interpreter's dispatch table. KO_BC_DISPATCH_TABLE(LABEL, DEFAULT) expands to the 256
// initialisers of a table indexed by opcode byte: LABEL(name) for each opcode (the same
// entry for a whole _MULTI range) and DEFAULT for every byte that is not an opcode:
//
//     #define ENTRY(name) &&entry_##name
//     static const void *const dispatch[256] = { KO_BC_DISPATCH_TABLE(ENTRY, &&entry_invalid) };
//
// Each entry is a constant expression, so the table needs no start-up code.

#define KO_BC_DISPATCH_SEL_OP_(n, L, name, code, arg, stack, text) ((n) == (code)) ? L(name):
#define KO_BC_DISPATCH_SEL_RANGE_(n, L, name, first, last, base, stack, text) \
    ((n) >= (first) && (n) <= (last)) ? L(name):
#define KO_BC_DISPATCH_ENTRY_(n, L, D) \
    (KO_BC_OPCODE_LIST_CTX(KO_BC_DISPATCH_SEL_OP_, KO_BC_DISPATCH_SEL_RANGE_, n, L) D),
#define KO_BC_R4_(L, D, b) KO_BC_DISPATCH_ENTRY_((b) + 0, L, D) KO_BC_DISPATCH_ENTRY_((b) + 1, L, D) \
    KO_BC_DISPATCH_ENTRY_((b) + 2, L, D) KO_BC_DISPATCH_ENTRY_((b) + 3, L, D)
#define KO_BC_R16_(L, D, b) \
    KO_BC_R4_(L, D, (b) + 0) KO_BC_R4_(L, D, (b) + 4) KO_BC_R4_(L, D, (b) + 8) KO_BC_R4_(L, D, (b) + 12)
#define KO_BC_R64_(L, D, b) \
    KO_BC_R16_(L, D, (b) + 0) KO_BC_R16_(L, D, (b) + 16) KO_BC_R16_(L, D, (b) + 32) KO_BC_R16_(L, D, (b) + 48)
#define KO_BC_DISPATCH_TABLE(L, D) \
    KO_BC_R64_(L, D, 0) KO_BC_R64_(L, D, 64) KO_BC_R64_(L, D, 128) KO_BC_R64_(L, D, 192)
