// Encoders and checked decoders of the bytecode format (py/bc.h).
//
// The checked decoders are used on code that comes from outside the compiler (precompiled
// files) and by the disassembler: each takes the end of the data and never reads at or
// beyond it, and rejects values wider than 32 bits instead of wrapping.
#include "py/bc.h"

// ---------------------------------------------------------------------------
// Variable-length integers.

bool ko_bc_decode_uint_checked(const uint8_t **ip, const uint8_t *end, size_t *value) {
    // Turns instructions, preludes and line tables into bytes and back. The checked decoders work
    // on a local copy of the read pointer and store it, with the results, only on success, so a
    // caller can chain them over one buffer and stop at the first false. Decoding an instruction
    // builds on the integer decoders and the opcode table, which says what operand follows each
    // opcode. The prelude and line functions without an end check need data that is already known
    // to be well formed.
    const uint8_t *p = *ip;
    size_t v = 0;
    for (unsigned n = 0; n < KO_BC_VARINT_MAX; ++n) {
        if (p >= end) {
            return false;
        }
        uint8_t b = *p++;
        // The next shift pushes out the top 7 bits, so they must be zero. With 32-bit words, v
        // must be below 1 << 25 before a fifth byte is added.
        if (v >> (8 * sizeof(size_t) - 7)) {
            return false;  // would lose bits
        }
        // Groups arrive most significant first: 0x81 0x00 gives 1, then (1 << 7) | 0 = 128.
        v = (v << 7) | (b & 0x7f);
        if (!(b & 0x80)) {
            *ip = p;
            *value = v;
            return true;
        }
    }
    // KO_BC_VARINT_MAX bytes were read and the last one still asked for more.
    return false;
}

bool ko_bc_decode_sint_checked(const uint8_t **ip, const uint8_t *end, intptr_t *value) {
    const uint8_t *p = *ip;
    // Needed ahead of the loop because the sign is peeked from the first byte.
    if (p >= end) {
        return false;
    }
    // Starting from all ones extends a negative sign: the single byte 0x7f gives (-1 << 7) | 0x7f
    // = -1, while 0x3f gives 63.
    uintptr_t v = (*p & 0x40) ? (uintptr_t)-1 : 0;
    for (unsigned n = 0; n < KO_BC_VARINT_MAX; ++n) {
        if (p >= end) {
            return false;
        }
        uint8_t b = *p++;
        // The top 7 bits must still be copies of the sign, or the value does not fit a word.
        intptr_t top = (intptr_t)v >> (8 * sizeof(uintptr_t) - 7);
        if (top != 0 && top != -1) {
            return false;
        }
        v = (v << 7) | (b & 0x7f);
        if (!(b & 0x80)) {
            *ip = p;
            *value = (intptr_t)v;
            return true;
        }
    }
    return false;
}

// ---------------------------------------------------------------------------
// Instructions.

bool ko_bc_decode_insn(const uint8_t *ip, const uint8_t *end, size_t pos, ko_bc_insn_t *insn) {
    if (ip >= end) {
        return false;
    }
    const uint8_t *p = ip;
    uint8_t op = *p++;
    const ko_bc_opcode_info_t &info = ko_bc_opcodes.op[op];
    insn->op = op;
    // Cleared up front so that opcodes without an operand, jump or trailing byte leave zeros. A
    // false return can still leave insn partly written.
    insn->extra = 0;
    insn->arg = 0;
    insn->target = 0;
    switch (info.arg) {
        case KO_BC_ARG_INVALID:
            return false;
        case KO_BC_ARG_NONE:
            if (info.is_multi) {
                // Subtracted as signed because the base may lie inside the range: for small
                // integers, 0x70 - 0x80 = -16 and 0xaf - 0x80 = 47.
                insn->arg = (intptr_t)op - info.base;
            }
            break;
        case KO_BC_ARG_QSTR:
        case KO_BC_ARG_UINT:
        case KO_BC_ARG_OBJ:
        case KO_BC_ARG_CHILD:
        case KO_BC_ARG_CHILD_BYTE: {
            size_t v;
            if (!ko_bc_decode_uint_checked(&p, end, &v)) {
                return false;
            }
            insn->arg = (intptr_t)v;
            if (info.arg == KO_BC_ARG_CHILD_BYTE) {
                if (p >= end) {
                    return false;
                }
                insn->extra = *p++;
            }
            break;
        }
        case KO_BC_ARG_SINT:
            if (!ko_bc_decode_sint_checked(&p, end, &insn->arg)) {
                return false;
            }
            break;
        case KO_BC_ARG_SLABEL:
        case KO_BC_ARG_SLABEL_BYTE:
        case KO_BC_ARG_ULABEL: {
            // The label decoders below do no bounds checks, so one byte must be available, or two
            // when bit 7 of the first is set.
            if (p >= end || ((*p & 0x80) && p + 1 >= end)) {
                return false;
            }
            intptr_t off = info.arg == KO_BC_ARG_ULABEL ? (intptr_t)ko_bc_decode_ulabel(&p) : ko_bc_decode_slabel(&p);
            if (info.arg == KO_BC_ARG_SLABEL_BYTE) {
                if (p >= end) {
                    return false;
                }
                insn->extra = *p++;
            }
            insn->arg = off;
            // Computed after the trailing byte is consumed, because offsets count from the end of
            // the whole instruction. A two-byte JUMP at pos 10 with operand 0x3e has offset -2 and
            // target 10 + 2 - 2 = 10.
            insn->target = (intptr_t)(pos + (size_t)(p - ip)) + off;
            break;
        }
    }
    insn->size = (uint16_t)(p - ip);
    return true;
}

// ---------------------------------------------------------------------------
// Preludes.

size_t ko_bc_encode_signature(uint8_t *buf, const ko_bc_signature_t *sig) {
    // n_state must be at least 1, or the subtraction wraps around.
    size_t s = sig->n_state - 1, e = sig->n_exc_stack, f = sig->scope_flags & 0x1f;
    size_t a = sig->n_pos_args, k = sig->n_kwonly_args, d = sig->n_def_pos_args;
    uint8_t *p = buf;
    uint8_t z = (uint8_t)(((s & 0xf) << 3) | ((e & 1) << 2) | (a & 3));
    s >>= 4;
    e >>= 1;
    a >>= 2;
    // Each byte is held in z until it is known whether more bits remain, since that decides its
    // bit 7. With n_state 20 and the other fields zero, s is 19: the low 4 bits give 0x18, the
    // leftover 1 sets bit 7, and the output is 0x98 0x10.
    while (s | e | f | a | k | d) {
        *p++ = z | 0x80;
        z = (uint8_t)(((f & 1) << 6) | ((s & 3) << 4) | ((k & 1) << 3) | ((a & 1) << 2) | ((e & 1) << 1) | (d & 1));
        f >>= 1;
        s >>= 2;
        k >>= 1;
        a >>= 1;
        e >>= 1;
        d >>= 1;
    }
    *p++ = z;
    return (size_t)(p - buf);
}

size_t ko_bc_encode_size(uint8_t *buf, size_t n_info, size_t n_cell) {
    uint8_t *p = buf;
    // Runs at least once, so two zero sizes still take one byte. For n_info 70 and n_cell 1 it
    // writes 0x8d (low six bits 6, cell bit 1) and then 0x02.
    do {
        uint8_t z = (uint8_t)((n_cell & 1) | ((n_info & 0x3f) << 1));
        n_cell >>= 1;
        n_info >>= 6;
        if (n_cell | n_info) {
            z |= 0x80;
        }
        *p++ = z;
    } while (n_cell | n_info);
    return (size_t)(p - buf);
}

// The checked decoders accumulate in 64 bits over a bounded number of bytes, then insist on
// the ranges the frame layout can hold.
bool ko_bc_decode_signature_checked(const uint8_t **ip, const uint8_t *end, ko_bc_signature_t *sig) {
    const uint8_t *p = *ip;
    if (p >= end) {
        return false;
    }
    uint8_t z = *p++;
    uint64_t s = (z >> 3) & 0xf, e = (z >> 2) & 1, a = z & 3, f = 0, k = 0, d = 0;
    for (unsigned n = 0; z & 0x80; ++n) {
        // Stopping at 28 continuation bytes keeps the widest shift, 4 + 2 * 27 = 58, within 64
        // bits.
        if (p >= end || n >= 28) {
            return false;
        }
        z = *p++;
        f |= (uint64_t)((z >> 6) & 1) << n;
        s |= (uint64_t)((z >> 4) & 3) << (4 + 2 * n);
        k |= (uint64_t)((z >> 3) & 1) << n;
        a |= (uint64_t)((z >> 2) & 1) << (2 + n);
        e |= (uint64_t)((z >> 1) & 1) << (1 + n);
        d |= (uint64_t)(z & 1) << n;
    }
    // s is held one lower than the others because n_state is s + 1 and must itself stay within
    // 0xffff.
    if (s >= 0xffff || e > 0xffff || f > 0x1f || a > 0xffff || k > 0xffff || d > 0xffff) {
        return false;
    }
    sig->n_state = (size_t)s + 1;
    sig->n_exc_stack = (size_t)e;
    sig->scope_flags = (size_t)f;
    sig->n_pos_args = (size_t)a;
    sig->n_kwonly_args = (size_t)k;
    sig->n_def_pos_args = (size_t)d;
    *ip = p;
    return true;
}

bool ko_bc_decode_size_checked(const uint8_t **ip, const uint8_t *end, size_t *n_info, size_t *n_cell) {
    const uint8_t *p = *ip;
    uint64_t i = 0, c = 0;
    uint8_t z;
    unsigned n = 0;
    do {
        // Ten bytes shift by at most 6 * 9 = 54, which keeps the six-bit group inside 64 bits.
        if (p >= end || n >= 10) {
            return false;
        }
        z = *p++;
        c |= (uint64_t)(z & 1) << n;
        i |= (uint64_t)((z >> 1) & 0x3f) << (6 * n);
        ++n;
    } while (z & 0x80);
    if (i > 0xffffffffu || c > 255) {
        return false;
    }
    *n_info = (size_t)i;
    *n_cell = (size_t)c;
    *ip = p;
    return true;
}

void ko_bc_prelude_decode(const uint8_t *code, ko_bc_prelude_t *prelude) {
    const uint8_t *ip = ko_bc_decode_signature(code, &prelude->sig);
    ip = ko_bc_decode_size(ip, &prelude->n_info, &prelude->n_cell);
    prelude->code_info = ip;
    // Taken before ip moves on, because n_info counts from the name. With code_info at offset 4,
    // n_info 10 and n_cell 2, the cells start at 14 and the instructions at 16.
    const uint8_t *top = ip + prelude->n_info;
    prelude->name = ko_bc_decode_uint(&ip);
    prelude->arg_names = ip;
    // The names are decoded only to step over them, since their encoded lengths vary; the line
    // table begins right after the last.
    for (size_t i = prelude->sig.n_pos_args + prelude->sig.n_kwonly_args; i > 0; --i) {
        ko_bc_decode_uint(&ip);
    }
    prelude->line_info = ip;
    prelude->line_info_top = top;
    prelude->cells = top;
    prelude->opcodes = top + prelude->n_cell;
}

// ---------------------------------------------------------------------------
// The line-number table.

uint8_t *ko_bc_encode_line_entry(uint8_t *p, size_t b, size_t l) {
    // The caller must split larger steps, as the long form masks b to 4 bits and l to 11. For b 5
    // and l 300 (0x12c) it writes 0x95 0x2c.
    if (b <= 0x1f && l <= 3) {
        *p++ = (uint8_t)((l << 5) | b);
    } else {
        *p++ = (uint8_t)(0x80 | ((l >> 4) & 0x70) | (b & 0xf));
        *p++ = (uint8_t)(l & 0xff);
    }
    return p;
}

size_t ko_bc_get_source_line(const uint8_t *line_info, const uint8_t *line_info_top, size_t bc_offset) {
    size_t line = 1;
    const uint8_t *p = line_info;
    while (p < line_info_top) {
        size_t b, l;
        p = ko_bc_decode_line_entry(p, line_info_top, &b, &l);
        if (b > bc_offset) {
            break;
        }
        bc_offset -= b;
        line += l;
    }
    return line;
}
