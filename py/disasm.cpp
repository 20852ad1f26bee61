// The disassembler (py/disasm.h).
//
// Listing of a module: its qstr table, its constant objects, then each raw code depth first:
//   code <name>: <n> bytes[, generator][, async]
//     prelude 11 06: n_state 3, n_exc_stack 0, flags 0x00, pos 1, kwonly 0, defaults 0
//     code info: 3 bytes; params: a; line table: 20
//     cells: 1 4
//         2     0  b0            LOAD_FAST 0
// Each instruction line shows its source line (from the line table), its offset from the
// first instruction, its first four bytes ('+' when there are more) and the decoded operand.
#include "py/disasm.h"

#include "py/bc.h"
#include "py/obj.h"

// Turns a compiled module into text by walking its blocks with the checked decoders and printing
// as it goes. The module printer lists the shared qstr and object tables, then hands the top raw
// code to the block printer, which decodes the preludes, names, line table and cells in their
// stored order, then the instructions, and calls itself for the children. Operands that index a
// table are looked up in the same module-wide tables at any depth, and an index out of range
// prints as a numbered placeholder. The state is a read position that moves forward through the
// block.
static const char *const binary_op_names[] = {
    "LESS", "MORE", "EQUAL", "LESS_EQUAL", "MORE_EQUAL", "NOT_EQUAL", "IN", "IS", "EXCEPTION_MATCH",
    "INPLACE_OR", "INPLACE_XOR", "INPLACE_AND", "INPLACE_LSHIFT", "INPLACE_RSHIFT", "INPLACE_ADD",
    "INPLACE_SUBTRACT", "INPLACE_MULTIPLY", "INPLACE_MAT_MULTIPLY", "INPLACE_FLOOR_DIVIDE", "INPLACE_TRUE_DIVIDE",
    "INPLACE_MODULO", "INPLACE_POWER", "OR", "XOR", "AND", "LSHIFT", "RSHIFT", "ADD", "SUBTRACT", "MULTIPLY",
    "MAT_MULTIPLY", "FLOOR_DIVIDE", "TRUE_DIVIDE", "MODULO", "POWER",
};
// This catches a missing or extra name but not a wrong order. The order must follow the operator
// numbering, because the opcode's offset from KO_BC_BINARY_OP_MULTI is the index. There are no
// entries for "not in" and "is not", which the emitter writes as IN or IS followed by NOT.
static_assert(KO_ARRAY_SIZE(binary_op_names) == KO_BC_BINARY_OP_MULTI_NUM, "one name per binary opcode");

// Indexed by the offset from KO_BC_UNARY_OP_MULTI, so the order must follow the unary operator
// numbering.
static const char *const unary_op_names[] = {"POSITIVE", "NEGATIVE", "INVERT", "NOT"};

// Operands hold positions in the module's qstr table, not qstr values, so the table turns them
// back into names.
static void print_qstr_index(const ko_print_t *print, const ko_compiled_module_t *cm, size_t index) {
    if (index < cm->n_qstr) {
        ko_printf(print, "%q", (qstr)cm->context->constants.qstr_table[index]);
    } else {
        ko_printf(print, "<qstr #%u?>", (unsigned)index);
    }
}

// The name of a child raw code (the first code-info entry of its block).
static void print_child_name(const ko_print_t *print, const ko_compiled_module_t *cm, const ko_raw_code_t *rc,
                             size_t index) {
    // The index comes from the bytecode, so it is checked against the child table, and a slot
    // without a block gets the placeholder too.
    if (index >= rc->n_children || rc->children[index] == nullptr || rc->children[index]->fun_data == nullptr) {
        ko_printf(print, "<child #%u?>", (unsigned)index);
        return;
    }
    const ko_raw_code_t *child = rc->children[index];
    const uint8_t *p = child->fun_data, *end = p + child->fun_data_len;
    ko_bc_signature_t sig;
    size_t n_info, n_cell, name;
    // The name has no fixed offset: both preludes vary in length and must be decoded first to
    // reach it. The && chain stops at the first failure, so name is read only when all three
    // decoders succeeded.
    if (ko_bc_decode_signature_checked(&p, end, &sig) && ko_bc_decode_size_checked(&p, end, &n_info, &n_cell) &&
        ko_bc_decode_uint_checked(&p, end, &name)) {
        print_qstr_index(print, cm, name);
    } else {
        ko_printf(print, "<child #%u?>", (unsigned)index);
    }
}

static void print_operand(const ko_print_t *print, const ko_compiled_module_t *cm, const ko_raw_code_t *rc,
                          const ko_bc_insn_t *insn) {
    uint8_t op = insn->op;
    const ko_bc_opcode_info_t &info = ko_bc_opcodes.op[op];
    // In a multi opcode the operand is part of the opcode byte itself, and arg is the offset or
    // value the decoder took from it. What is neither a binary nor a unary operator prints as a
    // plain number, such as a small int or a local slot.
    if (info.is_multi) {
        if (info.base == KO_BC_BINARY_OP_MULTI) {
            ko_printf(print, " %s", binary_op_names[insn->arg]);
        } else if (info.base == KO_BC_UNARY_OP_MULTI) {
            ko_printf(print, " %s", unary_op_names[insn->arg]);
        } else {
            ko_printf(print, " %d", (int)insn->arg);
        }
        return;
    }
    switch (info.arg) {
        case KO_BC_ARG_QSTR:
            ko_print_str(print, " ");
            print_qstr_index(print, cm, (size_t)insn->arg);
            break;
        case KO_BC_ARG_OBJ:
            ko_print_str(print, " ");
            if ((size_t)insn->arg < cm->n_obj) {
                // Printed as repr, so a string constant shows its quotes and can be told from a
                // name.
                ko_obj_print_helper(print, cm->context->constants.obj_table[insn->arg], PRINT_REPR);
            } else {
                ko_printf(print, "<obj #%u?>", (unsigned)insn->arg);
            }
            break;
        case KO_BC_ARG_CHILD:
        case KO_BC_ARG_CHILD_BYTE:
            ko_print_str(print, " ");
            print_child_name(print, cm, rc, (size_t)insn->arg);
            // Closures carry one more byte after the child index: the number of cells they take
            // from the stack.
            if (info.arg == KO_BC_ARG_CHILD_BYTE) {
                ko_printf(print, " cells %u", (unsigned)insn->extra);
            }
            break;
        case KO_BC_ARG_SINT:
            ko_printf(print, " %d", (int)insn->arg);
            break;
        case KO_BC_ARG_SLABEL:
        case KO_BC_ARG_ULABEL:
            // Jump operands are stored relative, but the target printed here is comparable with
            // the offset column of the listing.
            ko_printf(print, " -> %d", (int)insn->target);
            break;
        case KO_BC_ARG_SLABEL_BYTE:
            // The trailing byte holds the number of handler blocks to leave in its low 7 bits and
            // the for-loop mark beside them. Leaving 2 blocks out of a for loop prints "unwind 2
            // for".
            ko_printf(print, " -> %d unwind %u%s", (int)insn->target, (unsigned)(insn->extra & 0x7f),
                      (insn->extra & KO_BC_UNWIND_FOR_LOOP) ? " for" : "");
            break;
        case KO_BC_ARG_UINT:
            switch (op) {
                case KO_BC_CALL_FUNCTION:
                case KO_BC_CALL_FUNCTION_VAR_KW:
                case KO_BC_CALL_METHOD:
                case KO_BC_CALL_METHOD_VAR_KW:
                    // Both counts share one operand, positional in the low byte and keyword in the
                    // next. A call with 2 positional and 1 keyword argument has the operand 258
                    // (0x102) and prints "pos 2 kw 1".
                    ko_printf(print, " pos %u kw %u", (unsigned)(insn->arg & 0xff), (unsigned)((insn->arg >> 8) & 0xff));
                    break;
                case KO_BC_UNPACK_EX:
                    ko_printf(print, " left %u right %u", (unsigned)(insn->arg & 0xff),
                              (unsigned)((insn->arg >> 8) & 0xff));
                    break;
                case KO_BC_STORE_COMP: {
                    // The low 2 bits select the collection kind and the rest is its stack index:
                    // operand 17 is 4 * 4 + 1 and prints "dict at 4". The fourth entry keeps the
                    // lookup in range for every 2-bit value.
                    static const char *const kinds[] = {"list", "dict", "set", "?"};
                    ko_printf(print, " %s at %u", kinds[insn->arg & 3], (unsigned)(insn->arg >> 2));
                    break;
                }
                default:
                    ko_printf(print, " %u", (unsigned)insn->arg);
                    break;
            }
            break;
        default:
            break;
    }
}

void ko_bytecode_print_raw_code(const ko_print_t *print, const ko_compiled_module_t *cm, const ko_raw_code_t *rc) {
    const uint8_t *code = rc->fun_data, *end = code + rc->fun_data_len;
    const uint8_t *p = code;
    ko_bc_signature_t sig;
    size_t n_info, n_cell, name;
    // The order of the tests matters: n_info is checked against the remaining bytes first, so that
    // the subtraction in the test of n_cell cannot wrap. After this, info_end and ops both lie
    // within the block.
    if (!ko_bc_decode_signature_checked(&p, end, &sig) || !ko_bc_decode_size_checked(&p, end, &n_info, &n_cell) ||
        n_info > (size_t)(end - p) || n_cell > (size_t)(end - p) - n_info) {
        ko_printf(print, "code <bad prelude>: %u bytes\n", (unsigned)rc->fun_data_len);
        return;
    }
    const uint8_t *info = p, *info_end = p + n_info;
    // The cell list, one byte per cell, sits between the code info and the first instruction.
    const uint8_t *ops = info_end + n_cell;
    ko_print_str(print, "code ");
    if (ko_bc_decode_uint_checked(&p, info_end, &name)) {
        print_qstr_index(print, cm, name);
    }
    ko_printf(print, ": %u bytes%s%s\n", (unsigned)rc->fun_data_len, rc->is_generator ? ", generator" : "",
              rc->is_async ? ", async" : "");
    ko_print_str(print, "  prelude");
    // info points just past both preludes, so this dumps the raw bytes of the two together.
    for (const uint8_t *q = code; q < info; ++q) {
        ko_printf(print, " %02x", *q);
    }
    ko_printf(print, ": n_state %u, n_exc_stack %u, flags 0x%02x, pos %u, kwonly %u, defaults %u\n",
              (unsigned)sig.n_state, (unsigned)sig.n_exc_stack, (unsigned)sig.scope_flags, (unsigned)sig.n_pos_args,
              (unsigned)sig.n_kwonly_args, (unsigned)sig.n_def_pos_args);
    ko_printf(print, "  code info: %u bytes; params:", (unsigned)n_info);
    // Names are stored for positional parameters first, then keyword-only ones. Decoding continues
    // from p, which the block's name has already moved forward.
    size_t n_params = sig.n_pos_args + sig.n_kwonly_args;
    for (size_t i = 0; i < n_params; ++i) {
        size_t q;
        if (!ko_bc_decode_uint_checked(&p, info_end, &q)) {
            break;
        }
        ko_print_str(print, " ");
        print_qstr_index(print, cm, q);
    }
    // The line table has no length of its own: it is whatever the names leave of the code info.
    const uint8_t *line_info = p;
    ko_print_str(print, "; line table:");
    if (line_info == info_end) {
        ko_print_str(print, " -");
    }
    for (const uint8_t *q = line_info; q < info_end; ++q) {
        ko_printf(print, " %02x", *q);
    }
    ko_print_str(print, "\n");
    if (n_cell > 0) {
        ko_print_str(print, "  cells:");
        for (size_t i = 0; i < n_cell; ++i) {
            ko_printf(print, " %u", (unsigned)info_end[i]);
        }
        ko_print_str(print, "\n");
    }

    size_t ops_len = (size_t)(end - ops);
    for (size_t pos = 0; pos < ops_len;) {
        ko_bc_insn_t insn;
        if (!ko_bc_decode_insn(ops + pos, end, pos, &insn)) {
            // Without a decoded size the start of the next instruction is unknown, so the listing
            // of this block stops here. The children are still printed.
            ko_printf(print, "  %5s %5u  %02x            <bad instruction>\n", "", (unsigned)pos, ops[pos]);
            break;
        }
        size_t line = ko_bc_get_source_line(line_info, info_end, pos);
        char hex[16];
        size_t h = 0;
        // At most 4 bytes of 3 characters each, plus the terminator, take 13 of the 16 characters
        // in hex.
        for (size_t i = 0; i < insn.size && i < 4; ++i) {
            static const char digits[] = "0123456789abcdef";
            hex[h++] = digits[ops[pos + i] >> 4];
            hex[h++] = digits[ops[pos + i] & 15];
            hex[h++] = ' ';
        }
        if (insn.size > 4) {
            // Replaces the trailing space of the last byte, so the column keeps its width.
            hex[h - 1] = '+';  // more bytes follow
        }
        hex[h] = 0;
        ko_printf(print, "  %5u %5u  %-13s %s", (unsigned)line, (unsigned)pos, hex, ko_bc_opcodes.op[insn.op].name);
        print_operand(print, cm, rc, &insn);
        ko_print_str(print, "\n");
        pos += insn.size;
    }
    for (size_t i = 0; i < rc->n_children; ++i) {
        // Empty child slots are skipped, since the recursive call reads fun_data without a check.
        if (rc->children[i] != nullptr && rc->children[i]->fun_data != nullptr) {
            ko_bytecode_print_raw_code(print, cm, rc->children[i]);
        }
    }
}

void ko_bytecode_print_module(const ko_print_t *print, const ko_compiled_module_t *cm) {
    ko_print_str(print, "qstrs:");
    for (size_t i = 0; i < cm->n_qstr; ++i) {
        ko_print_str(print, " ");
        print_qstr_index(print, cm, i);
    }
    ko_print_str(print, "\n");
    // A module without constant objects gets no "objects:" line, while the "qstrs:" line is
    // printed even when the table is empty.
    if (cm->n_obj > 0) {
        ko_print_str(print, "objects:");
        for (size_t i = 0; i < cm->n_obj; ++i) {
            ko_print_str(print, " ");
            ko_obj_print_helper(print, cm->context->constants.obj_table[i], PRINT_REPR);
        }
        ko_print_str(print, "\n");
    }
    ko_bytecode_print_raw_code(print, cm, cm->rc);
}
