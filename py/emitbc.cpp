// The bytecode emitter (py/emit.h).
//
// State of one pass over one scope: two write positions, one for the code-info half of the
// block (preludes, code info, cell list: code_info_offset) and one for the instructions
// (bytecode_offset). Before the emit pass writers only advance the positions; in the emit pass
// they write into code_base, the code info from its start and the instructions from
// code_info_size (the size recorded by the previous pass). A write that would pass the
// reserved size goes to dummy_data and the pass is rerun with the new sizes.
//
// Jumps: in the stack-size pass every jump takes its long form. From the code-size pass on a
// jump takes its short form when its target fits in the previous pass's layout; the one-bit
// memory jump_long records which form each jump took, and `shift` (how many bytes earlier the
// current point lies than in the previous pass) turns a current position into a previous one.
// Decisions only ever change from long to short, so sizes shrink until they are stable, and in
// a stable pass every recorded label offset is exact.
#include "py/emit.h"

#include <cstring>

#include "py/exception.h"
#include "py/lexer.h"
#include "py/malloc.h"

// Writes one scope's code block by replaying the same sequence of emitter calls in several passes.
// Each instruction function accounts its stack effect, encodes into a small local buffer and
// copies that to an address from the write-position helpers, which is either inside the block or
// scratch space. Jumps go through one routine that consults the label offsets and the jump bitmap
// left by the previous pass. Starting a pass resets the positions but keeps the sizes, counts and
// labels measured before. Ending one allocates the block, asks for a rerun, or hands the finished
// block to the raw code, which then owns it.
#define LABEL_UNSET ((size_t)-1)
#define DUMMY_SIZE (8)

// One emitter serves all scopes of a module in turn. Fields fall into two groups: those reset when
// a pass starts (positions, depth, error flags, jump_index, shift) and those that carry a result
// into the next pass (sizes, n_info, n_cell, label_offsets, jump_long).
struct emit_t {
    uint8_t dummy_data[DUMMY_SIZE];  // target of writes that are not kept
    uint8_t pass;
    bool suppress;  // after an instruction that never falls through, until the next label
    // The current depth. The maximum is kept in the scope's own stack_size, which outlives the
    // pass.
    int stack_size;
    ko_emit_common_t *emit_common;
    scope_t *scope;

    size_t last_source_line_offset;
    size_t last_source_line;

    size_t max_num_labels;
    // While a pass runs, labels already placed hold offsets of this pass and labels still ahead
    // hold those of the previous one.
    size_t *label_offsets;

    size_t code_info_offset;
    size_t code_info_size;
    size_t bytecode_offset;
    size_t bytecode_size;
    // Owned here from the end of the code-size pass until the emit pass succeeds, then given to
    // the raw code and set to null.
    uint8_t *code_base;
    bool overflow;  // a jump did not fit 15 bits
    // n_info and n_cell are counted at the end of a pass and written into the size prelude of the
    // next one.
    size_t n_info;
    size_t n_cell;

    size_t code_base_alloc;  // bytes reserved at code_base
    size_t code_info_start;  // offset of the code info (after the two preludes)
    size_t n_info_written;   // the n_info this pass's size prelude carries
    bool internal_error;     // a consistency check failed

    uint8_t *jump_long;  // bit per jump of the scope: long form in the previous pass
    size_t jump_long_alloc;
    // The number of the next jump in this scope. Jumps are matched between passes by this number
    // alone, so each pass must meet the same jumps in the same order.
    size_t jump_index;
    size_t shift;
};

// Consistency checks hold for every program the compiler accepts; a failure is reported as a
// RuntimeError at the end of the pass instead of producing a bad block.
#define EMIT_CHECK(emit, cond)              \
    do {                                    \
        if (!(cond)) {                      \
            (emit)->internal_error = true; \
        }                                   \
    } while (0)

// ---------------------------------------------------------------------------
// Lifecycle.

emit_t *emit_bc_new(ko_emit_common_t *common) {
    // Zeroed memory matters: the jump table starts as null with size 0, which makes the first
    // recorded jump allocate it.
    emit_t *emit = m_new0(emit_t, 1);
    emit->emit_common = common;
    return emit;
}

void emit_bc_set_max_num_labels(emit_t *emit, size_t max_num_labels) {
    // Must run before the first stack-size pass, which fills the table. It does not release an
    // earlier table, so it is meant to be called once per emitter.
    emit->max_num_labels = max_num_labels;
    emit->label_offsets = m_new(size_t, max_num_labels ? max_num_labels : 1);
}

void emit_bc_free(emit_t *emit) {
    m_free(emit->label_offsets);
    m_free(emit->jump_long);
    m_free(emit);
}

// ---------------------------------------------------------------------------
// Writers.

static uint8_t *emit_get_cur_to_write_code_info(emit_t *emit, size_t n) {
    // The position advances even when the bytes go to scratch space. That is how the early passes
    // measure the size, and how an emit pass that outgrows the block still learns the size it
    // needs.
    size_t at = emit->code_info_offset;
    emit->code_info_offset += n;
    if (emit->pass < KO_PASS_EMIT || at + n > emit->code_info_size) {
        return emit->dummy_data;
    }
    return emit->code_base + at;
}

static void emit_write_code_info_byte(emit_t *emit, uint8_t b) {
    *emit_get_cur_to_write_code_info(emit, 1) = b;
}

static void emit_write_code_info_bytes(emit_t *emit, const uint8_t *data, size_t n) {
    while (n > 0) {
        // Scratch space holds DUMMY_SIZE bytes, so longer data goes in pieces, and each piece gets
        // its own destination: 20 bytes are written as 8, 8 and 4.
        size_t chunk = n < DUMMY_SIZE ? n : DUMMY_SIZE;
        memcpy(emit_get_cur_to_write_code_info(emit, chunk), data, chunk);
        data += chunk;
        n -= chunk;
    }
}

static void emit_write_code_info_uint(emit_t *emit, size_t v) {
    uint8_t buf[KO_BC_VARINT_MAX];
    uint8_t *end = ko_bc_encode_uint(buf, v);
    emit_write_code_info_bytes(emit, buf, (size_t)(end - buf));
}

static void emit_write_code_info_qstr(emit_t *emit, qstr qst) {
    // Stores the index in the module's table instead of the qstr. An existing entry keeps its
    // index, so a name encodes to the same length in later passes.
    emit_write_code_info_uint(emit, ko_emit_common_use_qstr(emit->emit_common, qst));
}

static uint8_t *emit_get_cur_to_write_bytecode(emit_t *emit, size_t n) {
    // Unreachable instructions take no space, and the position stays where it is. Their stack
    // effects are still accounted, because the callers adjust the depth before asking for an
    // address.
    if (emit->suppress) {
        return emit->dummy_data;
    }
    size_t at = emit->bytecode_offset;
    emit->bytecode_offset += n;
    // The test includes the end of the write, so an instruction that would straddle the reserved
    // size goes to scratch space as a whole.
    if (emit->pass < KO_PASS_EMIT || at + n > emit->bytecode_size) {
        return emit->dummy_data;
    }
    return emit->code_base + emit->code_info_size + at;
}

static void emit_adjust_stack(emit_t *emit, int delta) {
    // The frame is not measured in the scope pass, so the depth stays 0 there.
    if (emit->pass == KO_PASS_SCOPE) {
        return;
    }
    emit->stack_size += delta;
    // A negative depth means an instruction's effect was accounted wrongly. It is only recorded
    // here and raised when the pass ends.
    EMIT_CHECK(emit, emit->stack_size >= 0);
    if (emit->stack_size > emit->scope->stack_size) {
        // Clamped so that the cast cannot turn a very deep stack into a small number.
        emit->scope->stack_size = (uint16_t)(emit->stack_size < 0xffff ? emit->stack_size : 0xffff);
    }
}

// Makes sure the frame has `extra` words above the current depth without changing it.
static void emit_reserve_stack(emit_t *emit, int extra) {
    if (emit->pass == KO_PASS_SCOPE) {
        return;
    }
    // Used where an instruction needs working room at run time that its net effect does not show.
    // Only the maximum moves, so the depth still balances.
    int need = emit->stack_size + extra;
    if (need > emit->scope->stack_size) {
        emit->scope->stack_size = (uint16_t)(need < 0xffff ? need : 0xffff);
    }
}

static void emit_write_op(emit_t *emit, int stack_adj, uint8_t op) {
    emit_adjust_stack(emit, stack_adj);
    *emit_get_cur_to_write_bytecode(emit, 1) = op;
}

// An opcode with its stack effect from the opcode table.
static void emit_write_op_fixed(emit_t *emit, uint8_t op) {
    // Suitable only for opcodes whose effect does not depend on the operand. The others compute
    // theirs with ko_bc_stack_effect.
    emit_write_op(emit, ko_bc_opcodes.op[op].stack, op);
}

static void emit_write_op_uint(emit_t *emit, int stack_adj, uint8_t op, size_t arg) {
    emit_adjust_stack(emit, stack_adj);
    // Encoded locally first, because the length is known only afterwards and the position must
    // advance by exactly that many bytes.
    uint8_t buf[1 + KO_BC_VARINT_MAX];
    buf[0] = op;
    uint8_t *end = ko_bc_encode_uint(buf + 1, arg);
    size_t n = (size_t)(end - buf);
    memcpy(emit_get_cur_to_write_bytecode(emit, n), buf, n);
}

static void emit_write_op_sint(emit_t *emit, int stack_adj, uint8_t op, ko_int_t arg) {
    emit_adjust_stack(emit, stack_adj);
    uint8_t buf[1 + KO_BC_VARINT_MAX];
    buf[0] = op;
    uint8_t *end = ko_bc_encode_sint(buf + 1, arg);
    size_t n = (size_t)(end - buf);
    memcpy(emit_get_cur_to_write_bytecode(emit, n), buf, n);
}

static void emit_write_op_qstr(emit_t *emit, uint8_t op, qstr qst) {
    // The scope pass uses index 0 and leaves the table alone, so entries are first added by the
    // later passes, when kinds of names are settled.
    size_t index = emit->pass == KO_PASS_SCOPE ? 0 : ko_emit_common_use_qstr(emit->emit_common, qst);
    emit_write_op_uint(emit, ko_bc_opcodes.op[op].stack, op, index);
}

static void emit_write_op_obj(emit_t *emit, int stack_adj, uint8_t op, ko_obj_t obj) {
    size_t index = emit->pass == KO_PASS_SCOPE ? 0 : ko_emit_common_use_const_obj(emit->emit_common, obj);
    emit_write_op_uint(emit, stack_adj, op, index);
}

// Enters `rc` in the current scope's child table and returns its index.
static size_t emit_use_child(emit_t *emit, ko_raw_code_t *rc) {
    ko_emit_common_t *common = emit->emit_common;
    // Counted even for unreachable code, so that a child has the same index in each pass. Starting
    // a pass does not reset ct_cur_child; the code driving the passes must have it back at 0.
    size_t index = common->ct_cur_child++;
    // The child table exists from the code-size pass on; before that only the count matters.
    if (emit->pass >= KO_PASS_CODE_SIZE) {
        EMIT_CHECK(emit, index < common->children_alloc);
        if (index < common->children_alloc) {
            common->children[index] = rc;
        }
    }
    return index;
}

static bool emit_jump_was_long(emit_t *emit, size_t j) {
    // One bit per jump: jump 10 is bit 2 of byte 1. A jump beyond the table counts as long, which
    // is the form assumed for anything not yet recorded.
    return j < 8 * emit->jump_long_alloc ? (emit->jump_long[j >> 3] >> (j & 7)) & 1 : true;
}

static void emit_record_jump(emit_t *emit, size_t j, bool is_long) {
    if (j >= 8 * emit->jump_long_alloc) {
        // The first allocation is 16 bytes, enough for 128 jumps. The inner loop covers a jump
        // number that doubling once would not reach.
        size_t alloc = emit->jump_long_alloc * 2 + 16;
        while (j >= 8 * alloc) {
            alloc *= 2;
        }
        emit->jump_long = m_renew(uint8_t, emit->jump_long, alloc);
        // New bits are set to long, matching the answer given for jumps outside the table.
        memset(emit->jump_long + emit->jump_long_alloc, 0xff, alloc - emit->jump_long_alloc);
        emit->jump_long_alloc = alloc;
    }
    if (is_long) {
        emit->jump_long[j >> 3] |= (uint8_t)(1 << (j & 7));
    } else {
        emit->jump_long[j >> 3] &= (uint8_t)~(1 << (j & 7));
    }
}

// A jump instruction: opcode, label operand (signed or unsigned) and, for UNWIND_JUMP, one
// trailing byte.
static void emit_write_jump(emit_t *emit, int stack_adj, uint8_t op, size_t label, bool has_extra, uint8_t extra) {
    emit_adjust_stack(emit, stack_adj);
    // An unreachable jump takes no number and no space. Reachability follows from the order of
    // calls, so the numbering stays the same in later passes.
    if (emit->suppress || emit->pass == KO_PASS_SCOPE) {
        return;
    }
    bool is_signed = ko_bc_arg_kind(op) != KO_BC_ARG_ULABEL;
    size_t n_extra = has_extra ? 1 : 0;
    size_t start = emit->bytecode_offset;
    bool is_long = true;
    intptr_t rel = 0;
    if (emit->pass >= KO_PASS_CODE_SIZE) {
        EMIT_CHECK(emit, label < emit->max_num_labels && emit->label_offsets[label] != LABEL_UNSET);
        // A missing label is already flagged as an internal error. Falling back to the jump's own
        // start keeps the arithmetic defined until the pass ends and raises it.
        size_t target = label < emit->max_num_labels ? emit->label_offsets[label] : start;
        if (target == LABEL_UNSET) {
            target = start;
        }
        size_t j = emit->jump_index++;
        // Opcode, 1 or 2 label bytes and the optional trailing byte: a long UNWIND_JUMP takes 1 +
        // 2 + 1 = 4 bytes.
        size_t prev_size = 1 + (emit_jump_was_long(emit, j) ? 2 : 1) + n_extra;
        // A label still ahead holds its previous offset, which is past this jump, while one
        // already placed holds a current offset at or before start. The comparison therefore
        // separates forward jumps from backward ones although the two kinds of offset come from
        // different layouts.
        if (target > start) {
            // Forward: decide on the previous pass's layout, where this jump ended at
            // start + shift + prev_size and the target was `target`.
            size_t gap = target - (start + emit->shift + prev_size);
            // The subtraction is unsigned and would wrap if the target lay before the jump's end,
            // so such a gap counts as 0.
            if (target < start + emit->shift + prev_size) {
                gap = 0;
            }
            // Code between the jump and its target can only shrink, so a gap that fits in the
            // previous layout still fits in this one. With start 10, shift 3, a previous size of 3
            // and target 40, the gap is 40 - 16 = 24.
            is_long = gap > (size_t)(is_signed ? KO_BC_JUMP_SHORT_SIGNED_MAX : KO_BC_JUMP_SHORT_UNSIGNED_MAX);
        } else {
            if (!is_signed) {
                emit->overflow = true;  // an unsigned jump can only go forward
            }
            // The target was placed in this pass, so the distance is exact. It is measured from
            // the end of the short form: from start 150 back to target 100 it is 100 - 152 = -52.
            intptr_t rel_short = (intptr_t)target - (intptr_t)(start + 2 + n_extra);
            is_long = rel_short < KO_BC_JUMP_SHORT_SIGNED_MIN;
        }
        // A jump never goes back from short to long (that is what keeps offsets shrinking).
        EMIT_CHECK(emit, !is_long || emit_jump_was_long(emit, j));
        // Recorded only after the check above has read the previous form, since both use the same
        // bit.
        emit_record_jump(emit, j, is_long);
        size_t cur_size = 1 + (is_long ? 2 : 1) + n_extra;
        // Grows by 1 when a jump turns from long to short and otherwise stays. Labels placed later
        // are compared with it.
        emit->shift += prev_size - cur_size;
        // Distances count from the end of the instruction, trailing byte included.
        rel = (intptr_t)target - (intptr_t)(start + cur_size);
    } else {
        emit_record_jump(emit, emit->jump_index++, true);
    }

    // Signed distances are stored with a bias so that the operand is never negative: a short
    // distance of -52 becomes -52 + 64 = 12, and 24 becomes 88.
    uint8_t buf[4];
    uint8_t *p = buf;
    *p++ = op;
    if (is_long) {
        intptr_t biased = rel + (is_signed ? KO_BC_JUMP_LONG_BIAS : 0);
        if (biased < 0 || biased > KO_BC_JUMP_LONG_MAX) {
            // Earlier passes see distances that may still shrink, so a jump that is too far counts
            // as an overflow only in the emit pass. The operand is replaced by 0, which keeps the
            // instruction's size.
            if (emit->pass == KO_PASS_EMIT) {
                emit->overflow = true;
            }
            biased = 0;
        }
        p = ko_bc_encode_label_long(p, (size_t)biased);
    } else {
        // In an unstable pass a forward offset may still be out of range; the pass reruns.
        intptr_t v = is_signed ? rel + 0x40 : rel;
        *p++ = (uint8_t)(v & 0x7f);
    }
    if (has_extra) {
        *p++ = extra;
    }
    size_t n = (size_t)(p - buf);
    memcpy(emit_get_cur_to_write_bytecode(emit, n), buf, n);
}

// ---------------------------------------------------------------------------
// Passes.

void ko_emit_bc_start_pass(emit_t *emit, pass_kind_t pass, scope_t *scope) {
    // The sizes, n_info, n_cell and the label and jump tables are deliberately left alone: they
    // are the previous pass's results, and this pass depends on them.
    emit->pass = pass;
    emit->scope = scope;
    emit->suppress = false;
    emit->stack_size = 0;
    emit->overflow = false;
    emit->internal_error = false;
    emit->last_source_line_offset = 0;
    emit->last_source_line = 1;
    emit->code_info_offset = 0;
    emit->bytecode_offset = 0;
    emit->jump_index = 0;
    emit->shift = 0;
    if (pass == KO_PASS_SCOPE) {
        return;
    }
    if (pass == KO_PASS_STACK_SIZE) {
        // The offsets still belong to the scope compiled before. Clearing them once per scope lets
        // the later passes detect a label that was never placed.
        for (size_t i = 0; i < emit->max_num_labels; ++i) {
            emit->label_offsets[i] = LABEL_UNSET;
        }
    }

    // Signature prelude.
    ko_bc_signature_t sig;
    // The maximum stack depth comes from the previous pass, so the value is still provisional in
    // the stack-size pass. The signature's length may change with it, which the size checks at the
    // end of the pass take into account.
    size_t n_state = (size_t)scope->num_locals + scope->stack_size;
    // A frame has at least one word, even with no locals and an empty stack.
    sig.n_state = n_state ? n_state : 1;
    sig.n_exc_stack = scope->exc_stack_size;
    sig.scope_flags = scope->scope_flags & SCOPE_FLAG_PRELUDE_MASK;
    sig.n_pos_args = scope->num_pos_args;
    sig.n_kwonly_args = scope->num_kwonly_args;
    sig.n_def_pos_args = scope->num_def_pos_args;
    uint8_t buf[KO_BC_SIG_MAX_BYTES];
    emit_write_code_info_bytes(emit, buf, ko_bc_encode_signature(buf, &sig));

    // Size prelude, from the previous pass's counts.
    if (pass >= KO_PASS_CODE_SIZE) {
        emit_write_code_info_bytes(emit, buf, ko_bc_encode_size(buf, emit->n_info, emit->n_cell));
        // Kept so that the end of the pass can tell whether the number already written was right.
        emit->n_info_written = emit->n_info;
    }

    // Code info: the name, then one name per positional and keyword-only parameter in slot
    // order (free variables occupy the first slots and are named "*").
    emit->code_info_start = emit->code_info_offset;
    emit_write_code_info_qstr(emit, scope->simple_name);
    size_t n_params = (size_t)scope->num_pos_args + scope->num_kwonly_args;
    // The identifier table is not in slot order, so each slot is searched for. A slot without a
    // parameter entry keeps the "*" name, which keeps the names aligned with the slots.
    for (size_t slot = 0; slot < n_params; ++slot) {
        qstr qst = KO_QSTR__star_;
        for (size_t i = 0; i < scope->id_info_len; ++i) {
            const id_info_t *id = &scope->id_info[i];
            if ((id->flags & ID_FLAG_IS_PARAM) && id->local_num == slot) {
                qst = id->qst;
                break;
            }
        }
        emit_write_code_info_qstr(emit, qst);
    }
}

bool ko_emit_bc_end_pass(emit_t *emit) {
    if (emit->pass == KO_PASS_SCOPE) {
        return true;
    }
    scope_t *scope = emit->scope;
    // Every path must leave the stack as it found it. Like the other checks this sets a flag, and
    // the raise follows below.
    EMIT_CHECK(emit, emit->stack_size == 0);
    if (emit->internal_error) {
        ko_raise_msg(&ko_type_RuntimeError, KO_ERROR_TEXT("internal compiler error"));
    }
    if ((size_t)scope->num_locals + scope->stack_size > 0xffff) {
        ko_raise_msg(&ko_type_SyntaxError, KO_ERROR_TEXT("too many local variables"));
    }

    // Taken before the cell list is written, because the cells are counted separately in n_cell.
    emit->n_info = emit->code_info_offset - emit->code_info_start;

    // The cell list: the slot of each cell, in identifier order.
    size_t n_cell = 0;
    for (size_t i = 0; i < scope->id_info_len; ++i) {
        const id_info_t *id = &scope->id_info[i];
        if (id->kind == ID_INFO_KIND_CELL) {
            // The list belongs to the code-info half of the block, so code_info_size includes it
            // and the instructions start right after it.
            emit_write_code_info_byte(emit, (uint8_t)id->local_num);
            ++n_cell;
        }
    }
    // This is the count the size prelude of this pass was written with; it is saved before the new
    // one replaces it.
    size_t n_cell_written = emit->n_cell;
    emit->n_cell = n_cell;

    if (emit->pass == KO_PASS_CODE_SIZE) {
        emit->code_info_size = emit->code_info_offset;
        emit->bytecode_size = emit->bytecode_offset;
        // Later passes seldom need more than this, and the reserved size is kept separately from
        // the sizes in use, so a smaller rerun can reuse the block.
        emit->code_base_alloc = emit->code_info_size + emit->bytecode_size;
        emit->code_base = (uint8_t *)m_malloc_without_collect(emit->code_base_alloc);
    } else if (emit->pass == KO_PASS_EMIT) {
        // Equal totals are not enough: if n_info or n_cell changed, the size prelude holds a wrong
        // number even though its length is the same. When one more jump becomes short, 200
        // instruction bytes turn into 199 and the pass runs again.
        if (emit->code_info_offset != emit->code_info_size || emit->bytecode_offset != emit->bytecode_size ||
            emit->n_info != emit->n_info_written || n_cell != n_cell_written) {
            emit->code_info_size = emit->code_info_offset;
            emit->bytecode_size = emit->bytecode_offset;
            size_t need = emit->code_info_size + emit->bytecode_size;
            // The old bytes are not copied, since the next pass writes the whole block anew. The
            // pointer is cleared before the allocation so that a failure there does not leave it
            // pointing at freed memory.
            if (need > emit->code_base_alloc) {
                m_free(emit->code_base);
                emit->code_base = nullptr;
                emit->code_base = (uint8_t *)m_malloc_without_collect(need);
                emit->code_base_alloc = need;
            }
            return false;
        }
        // Examined only once the layout is stable, because the flag may have been set by a
        // distance that a further pass would shorten.
        if (emit->overflow) {
            ko_raise_msg(&ko_type_RuntimeError, KO_ERROR_TEXT("bytecode overflow"));
        }
        ko_emit_common_t *common = emit->emit_common;
        // Ownership of the block moves to the raw code. The number of children is the count
        // reached in this pass.
        ko_emit_glue_assign_bytecode(scope->raw_code, emit->code_base, emit->code_info_size + emit->bytecode_size,
                                     common->children, common->ct_cur_child, scope->scope_flags);
        // Forgetting the block keeps the next scope from writing into one that now belongs to a
        // raw code.
        emit->code_base = nullptr;
        emit->code_base_alloc = 0;
    }
    return true;
}

void ko_emit_bc_adjust_stack_size(emit_t *emit, int delta) {
    emit_adjust_stack(emit, delta);
}

void ko_emit_bc_set_source_line(emit_t *emit, size_t source_line) {
    if (emit->pass == KO_PASS_SCOPE || source_line <= emit->last_source_line) {
        return;
    }
    // Both differences count from the last recorded point, so several lines that produced no code
    // collapse into one step.
    size_t bytes_to_skip = emit->bytecode_offset - emit->last_source_line_offset;
    size_t lines_to_skip = source_line - emit->last_source_line;
    while (bytes_to_skip > 0 || lines_to_skip > 0) {
        size_t b, l;
        // Small entries hold up to 31 bytes and 3 lines, large ones up to 15 bytes and 2047 lines.
        // Up to 6 lines fit in two small entries, so the large form is used only above that, and
        // only when the bytes left fit in it.
        if (lines_to_skip <= 6 || bytes_to_skip > 0xf) {
            b = bytes_to_skip < 0x1f ? bytes_to_skip : 0x1f;
            // While more than 31 bytes remain, the line does not advance, so those bytes stay with
            // the old line. A step of 40 bytes and 2 lines gives the entries (31, 0) and (9, 2);
            // one of 20 bytes and 10 lines gives (20, 3) and (0, 7).
            l = bytes_to_skip > 0x1f ? 0 : (lines_to_skip < 3 ? lines_to_skip : 3);
        } else {
            b = bytes_to_skip;
            l = lines_to_skip < 0x7ff ? lines_to_skip : 0x7ff;
        }
        uint8_t buf[KO_BC_LINE_ENTRY_MAX];
        emit_write_code_info_bytes(emit, buf, (size_t)(ko_bc_encode_line_entry(buf, b, l) - buf));
        bytes_to_skip -= b;
        lines_to_skip -= l;
    }
    emit->last_source_line_offset = emit->bytecode_offset;
    emit->last_source_line = source_line;
}

void ko_emit_bc_label_assign(emit_t *emit, size_t label) {
    if (emit->pass == KO_PASS_SCOPE) {
        return;
    }
    // Some jump may lead here, so the code counts as reachable again.
    emit->suppress = false;
    EMIT_CHECK(emit, label < emit->max_num_labels);
    if (label >= emit->max_num_labels) {
        return;
    }
    // Updated in place: jumps back to this label then use its new offset, while jumps met before
    // this point have used the old one.
    size_t *offset = &emit->label_offsets[label];
    if (emit->pass == KO_PASS_STACK_SIZE) {
        *offset = emit->bytecode_offset;
    } else {
        // Code only shrinks; the difference is exactly the shift the jumps accumulated.
        EMIT_CHECK(emit, emit->bytecode_offset <= *offset);
        EMIT_CHECK(emit, *offset - emit->bytecode_offset == emit->shift);
        *offset = emit->bytecode_offset;
    }
}

// ---------------------------------------------------------------------------
// Loads and stores.

void ko_emit_bc_load_const_tok(emit_t *emit, size_t tok) {
    if (tok == KO_TOKEN_ELLIPSIS) {
        // Ellipsis has no opcode of its own and goes through the object table.
        emit_write_op_obj(emit, 1, KO_BC_LOAD_CONST_OBJ, ko_const_ellipsis);
    } else {
        // Relies on the opcodes for False, None and True following one another in the same order
        // as their tokens.
        emit_write_op(emit, 1, (uint8_t)(KO_BC_LOAD_CONST_FALSE + (tok - KO_TOKEN_KW_FALSE)));
    }
}

void ko_emit_bc_load_const_small_int(emit_t *emit, ko_int_t arg) {
    // Values in this range are part of the opcode byte, so the instruction is a single byte. The
    // base is the opcode for 0, and negative values lie below it.
    if (arg >= KO_BC_LOAD_CONST_SMALL_INT_MULTI_MIN && arg <= KO_BC_LOAD_CONST_SMALL_INT_MULTI_MAX) {
        emit_write_op(emit, 1, (uint8_t)(KO_BC_LOAD_CONST_SMALL_INT_MULTI_BASE + arg));
    } else {
        emit_write_op_sint(emit, 1, KO_BC_LOAD_CONST_SMALL_INT, arg);
    }
}

void ko_emit_bc_load_const_str(emit_t *emit, qstr qst) {
    emit_write_op_qstr(emit, KO_BC_LOAD_CONST_STRING, qst);
}

void ko_emit_bc_load_const_obj(emit_t *emit, ko_obj_t obj) {
    emit_write_op_obj(emit, 1, KO_BC_LOAD_CONST_OBJ, obj);
}

void ko_emit_bc_load_null(emit_t *emit) {
    emit_write_op_fixed(emit, KO_BC_LOAD_NULL);
}

void ko_emit_bc_load_local(emit_t *emit, qstr qst, size_t local_num, int kind) {
    (void)qst;
    if (kind == KO_EMIT_LOCAL_FAST) {
        // The first slots have one-byte opcodes with the slot added to the base; higher ones need
        // an operand.
        if (local_num < KO_BC_LOAD_FAST_MULTI_NUM) {
            emit_write_op(emit, 1, (uint8_t)(KO_BC_LOAD_FAST_MULTI + local_num));
        } else {
            emit_write_op_uint(emit, 1, KO_BC_LOAD_FAST_N, local_num);
        }
    } else {
        // The slot holds a cell, and the opcode works on the cell's content.
        emit_write_op_uint(emit, 1, KO_BC_LOAD_DEREF, local_num);
    }
}

void ko_emit_bc_load_global(emit_t *emit, qstr qst, int kind) {
    emit_write_op_qstr(emit, kind == KO_EMIT_GLOBAL_NAME ? KO_BC_LOAD_NAME : KO_BC_LOAD_GLOBAL, qst);
}

void ko_emit_bc_load_method(emit_t *emit, qstr qst, bool is_super) {
    emit_write_op_qstr(emit, is_super ? KO_BC_LOAD_SUPER_METHOD : KO_BC_LOAD_METHOD, qst);
}

void ko_emit_bc_load_build_class(emit_t *emit) {
    emit_write_op_fixed(emit, KO_BC_LOAD_BUILD_CLASS);
}

void ko_emit_bc_store_local(emit_t *emit, qstr qst, size_t local_num, int kind) {
    (void)qst;
    if (kind == KO_EMIT_LOCAL_FAST) {
        if (local_num < KO_BC_STORE_FAST_MULTI_NUM) {
            emit_write_op(emit, -1, (uint8_t)(KO_BC_STORE_FAST_MULTI + local_num));
        } else {
            emit_write_op_uint(emit, -1, KO_BC_STORE_FAST_N, local_num);
        }
    } else {
        emit_write_op_uint(emit, -1, KO_BC_STORE_DEREF, local_num);
    }
}

void ko_emit_bc_store_global(emit_t *emit, qstr qst, int kind) {
    emit_write_op_qstr(emit, kind == KO_EMIT_GLOBAL_NAME ? KO_BC_STORE_NAME : KO_BC_STORE_GLOBAL, qst);
}

void ko_emit_bc_delete_local(emit_t *emit, qstr qst, size_t local_num, int kind) {
    (void)qst;
    // Deleting touches the slot only, so the stack depth does not change.
    emit_write_op_uint(emit, 0, kind == KO_EMIT_LOCAL_FAST ? KO_BC_DELETE_FAST : KO_BC_DELETE_DEREF, local_num);
}

void ko_emit_bc_delete_global(emit_t *emit, qstr qst, int kind) {
    emit_write_op_qstr(emit, kind == KO_EMIT_GLOBAL_NAME ? KO_BC_DELETE_NAME : KO_BC_DELETE_GLOBAL, qst);
}

void ko_emit_bc_attr(emit_t *emit, qstr qst, int kind) {
    if (kind == KO_EMIT_ATTR_LOAD) {
        emit_write_op_qstr(emit, KO_BC_LOAD_ATTR, qst);
    } else {
        if (kind == KO_EMIT_ATTR_DELETE) {
            // Storing null deletes.
            emit_write_op_fixed(emit, KO_BC_LOAD_NULL);
            // Storing expects the value below the object, but null was pushed above it; the swap
            // puts the two in order.
            emit_write_op_fixed(emit, KO_BC_ROT_TWO);
        }
        emit_write_op_qstr(emit, KO_BC_STORE_ATTR, qst);
    }
}

void ko_emit_bc_subscr(emit_t *emit, int kind) {
    if (kind == KO_EMIT_SUBSCR_LOAD) {
        emit_write_op_fixed(emit, KO_BC_LOAD_SUBSCR);
    } else {
        if (kind == KO_EMIT_SUBSCR_DELETE) {
            emit_write_op_fixed(emit, KO_BC_LOAD_NULL);
            // Moves null below the object and the index, which is where a store expects its value.
            emit_write_op_fixed(emit, KO_BC_ROT_THREE);
        }
        emit_write_op_fixed(emit, KO_BC_STORE_SUBSCR);
    }
}

void ko_emit_bc_import(emit_t *emit, qstr qst, int kind) {
    if (kind == KO_EMIT_IMPORT_NAME) {
        emit_write_op_qstr(emit, KO_BC_IMPORT_NAME, qst);
    } else if (kind == KO_EMIT_IMPORT_FROM) {
        emit_write_op_qstr(emit, KO_BC_IMPORT_FROM, qst);
    } else {
        emit_write_op_fixed(emit, KO_BC_IMPORT_STAR);
    }
}

// ---------------------------------------------------------------------------
// Stack.

void ko_emit_bc_dup_top(emit_t *emit) {
    emit_write_op_fixed(emit, KO_BC_DUP_TOP);
}

void ko_emit_bc_dup_top_two(emit_t *emit) {
    emit_write_op_fixed(emit, KO_BC_DUP_TOP_TWO);
}

void ko_emit_bc_pop_top(emit_t *emit) {
    emit_write_op_fixed(emit, KO_BC_POP_TOP);
}

void ko_emit_bc_rot_two(emit_t *emit) {
    emit_write_op_fixed(emit, KO_BC_ROT_TWO);
}

void ko_emit_bc_rot_three(emit_t *emit) {
    emit_write_op_fixed(emit, KO_BC_ROT_THREE);
}

// ---------------------------------------------------------------------------
// Flow.

void ko_emit_bc_jump(emit_t *emit, size_t label) {
    emit_write_jump(emit, 0, KO_BC_JUMP, label, false, 0);
    // Set after the jump is written, since the flag would otherwise drop the jump itself.
    emit->suppress = true;
}

void ko_emit_bc_pop_jump_if(emit_t *emit, bool cond, size_t label) {
    emit_write_jump(emit, -1, cond ? KO_BC_POP_JUMP_IF_TRUE : KO_BC_POP_JUMP_IF_FALSE, label, false, 0);
}

void ko_emit_bc_jump_if_or_pop(emit_t *emit, bool cond, size_t label) {
    // The depth accounted is that of the fall-through path, where the condition is popped. At the
    // label the condition is still on the stack.
    emit_write_jump(emit, -1, cond ? KO_BC_JUMP_IF_TRUE_OR_POP : KO_BC_JUMP_IF_FALSE_OR_POP, label, false, 0);
}

void ko_emit_bc_unwind_jump(emit_t *emit, size_t label, size_t except_depth) {
    bool from_for = (label & KO_EMIT_BREAK_FROM_FOR) != 0;
    // The flag shares the word with the label number, so labels must stay below 0x8000, and the
    // bit must be removed before the label table is consulted.
    label &= ~(size_t)KO_EMIT_BREAK_FROM_FOR;
    if (except_depth == 0) {
        if (from_for) {
            // Drop the iterator's 4 slots here; the code after this point (reached only by
            // other paths) still has them.
            for (int i = 0; i < 4; ++i) {
                emit_write_op_fixed(emit, KO_BC_POP_TOP);
            }
            ko_emit_bc_jump(emit, label);
            // The jump has made the following code unreachable, but its depth is still accounted,
            // and there the iterator is present. Without this the depth would be 4 too low.
            emit_adjust_stack(emit, 4);
        } else {
            ko_emit_bc_jump(emit, label);
        }
    } else {
        // Working room for the unwinding, which the net effect of 0 does not show.
        emit_reserve_stack(emit, 2);
        // A depth of 2 out of a for loop gives 2 plus the loop bit. The depth has 7 bits, so it
        // must not exceed 127.
        uint8_t extra = (uint8_t)((except_depth & 0x7f) | (from_for ? KO_BC_UNWIND_FOR_LOOP : 0));
        emit_write_jump(emit, 0, KO_BC_UNWIND_JUMP, label, true, extra);
        emit->suppress = true;
    }
}

void ko_emit_bc_setup_block(emit_t *emit, size_t label, int kind) {
    uint8_t op = kind == KO_EMIT_SETUP_BLOCK_WITH     ? KO_BC_SETUP_WITH
                 : kind == KO_EMIT_SETUP_BLOCK_EXCEPT ? KO_BC_SETUP_EXCEPT
                                                      : KO_BC_SETUP_FINALLY;
    emit_write_jump(emit, ko_bc_opcodes.op[op].stack, op, label, false, 0);
}

void ko_emit_bc_with_cleanup(emit_t *emit, size_t label) {
    emit_write_op_fixed(emit, KO_BC_LOAD_CONST_NONE);
    // Both ways meet here: the normal end falls through with None on top, and the handler enters
    // through the label.
    ko_emit_bc_label_assign(emit, label);
    emit_reserve_stack(emit, KO_BC_WITH_CLEANUP_ROOM);
    emit_write_op_fixed(emit, KO_BC_WITH_CLEANUP);
    // Comes on top of the opcode's own effect and removes the words the with block kept on the
    // stack.
    emit_adjust_stack(emit, -4);
}

void ko_emit_bc_async_with_setup_finally(emit_t *emit, size_t label_aexit_no_exc, size_t label_finally,
                                         size_t label_ret_unwind_jump) {
    emit_write_op_fixed(emit, KO_BC_LOAD_CONST_NONE);
    // Puts the None marker below the word that was on top, before the normal path leaves for its
    // own exit code.
    emit_write_op_fixed(emit, KO_BC_ROT_TWO);
    ko_emit_bc_jump(emit, label_aexit_no_exc);
    ko_emit_bc_label_assign(emit, label_finally);
    // The match consumes the copy, so the marker itself is still there for whichever branch
    // follows.
    emit_write_op_fixed(emit, KO_BC_DUP_TOP);
    emit_write_op_qstr(emit, KO_BC_LOAD_GLOBAL, KO_QSTR_BaseException);
    ko_emit_bc_binary_op(emit, KO_BINARY_OP_EXCEPTION_MATCH);
    ko_emit_bc_pop_jump_if(emit, false, label_ret_unwind_jump);
}

void ko_emit_bc_end_finally(emit_t *emit) {
    emit_write_op_fixed(emit, KO_BC_END_FINALLY);
}

void ko_emit_bc_get_iter(emit_t *emit, bool use_stack) {
    emit_write_op_fixed(emit, use_stack ? KO_BC_GET_ITER_STACK : KO_BC_GET_ITER);
}

void ko_emit_bc_for_iter(emit_t *emit, size_t label) {
    // The depth accounted is that of the loop body, which starts with the next item on top. At the
    // label there is no item.
    emit_write_jump(emit, 1, KO_BC_FOR_ITER, label, false, 0);
}

void ko_emit_bc_for_iter_end(emit_t *emit) {
    emit_adjust_stack(emit, -4);
}

void ko_emit_bc_pop_except_jump(emit_t *emit, size_t label) {
    emit_write_jump(emit, 0, KO_BC_POP_EXCEPT_JUMP, label, false, 0);
    emit->suppress = true;
}

void ko_emit_bc_start_except_handler(emit_t *emit) {
    // This adds 4 words and the end removes 3, so the two do not cancel. The code between them has
    // to account for the fourth, or the check for depth 0 fails.
    emit_adjust_stack(emit, 4);
}

void ko_emit_bc_end_except_handler(emit_t *emit) {
    emit_adjust_stack(emit, -3);
}

// ---------------------------------------------------------------------------
// Operators and builders.

void ko_emit_bc_unary_op(emit_t *emit, ko_unary_op_t op) {
    // The operator number is added to the base opcode, so the opcodes must follow the order of the
    // enumeration.
    emit_write_op(emit, 0, (uint8_t)((int)KO_BC_UNARY_OP_MULTI + (int)op));
}

void ko_emit_bc_binary_op(emit_t *emit, ko_binary_op_t op) {
    bool invert = false;
    if (op == KO_BINARY_OP_NOT_IN) {
        invert = true;
        op = KO_BINARY_OP_IN;
    } else if (op == KO_BINARY_OP_IS_NOT) {
        invert = true;
        op = KO_BINARY_OP_IS;
    }
    // The inverted operators have no opcode of their own: "a not in b" becomes IN followed by NOT,
    // two bytes in all.
    emit_write_op(emit, -1, (uint8_t)((int)KO_BC_BINARY_OP_MULTI + (int)op));
    if (invert) {
        emit_write_op(emit, 0, (uint8_t)((int)KO_BC_UNARY_OP_MULTI + (int)KO_UNARY_OP_NOT));
    }
}

void ko_emit_bc_build(emit_t *emit, size_t n_args, int kind) {
    // Indexed by the KO_EMIT_BUILD_* value, so the order must match those constants.
    static const uint8_t ops[] = {KO_BC_BUILD_TUPLE, KO_BC_BUILD_LIST, KO_BC_BUILD_MAP, KO_BC_BUILD_SET,
                                  KO_BC_BUILD_SLICE};
    uint8_t op = ops[kind];
    // The effect depends on the count: a list of 3 items replaces three words with one, which is
    // -2.
    emit_write_op_uint(emit, ko_bc_stack_effect(op, n_args), op, n_args);
}

void ko_emit_bc_store_map(emit_t *emit) {
    emit_write_op_fixed(emit, KO_BC_STORE_MAP);
}

void ko_emit_bc_store_comp(emit_t *emit, scope_kind_t kind, size_t collection_stack_index) {
    size_t t;
    if (kind == SCOPE_LIST_COMP) {
        t = KO_BC_STORE_COMP_LIST;
    } else if (kind == SCOPE_DICT_COMP) {
        t = KO_BC_STORE_COMP_DICT;
        collection_stack_index += 1;  // the key and the value are both on top
    } else {
        t = KO_BC_STORE_COMP_SET;
    }
    // The kind takes the low 2 bits. A dict comprehension given index 3 stores 4 because of the
    // adjustment above, and with kind 1 the operand is 4 * 4 + 1 = 17.
    size_t arg = (collection_stack_index << 2) | t;
    emit_write_op_uint(emit, ko_bc_stack_effect(KO_BC_STORE_COMP, arg), KO_BC_STORE_COMP, arg);
}

void ko_emit_bc_unpack_sequence(emit_t *emit, size_t n_args) {
    emit_write_op_uint(emit, ko_bc_stack_effect(KO_BC_UNPACK_SEQUENCE, n_args), KO_BC_UNPACK_SEQUENCE, n_args);
}

void ko_emit_bc_unpack_ex(emit_t *emit, size_t n_left, size_t n_right) {
    // For "a, *b, c, d = x" the counts are 1 and 2 and the operand is 0x201. The left count must
    // fit 8 bits, or it would run into the right one.
    size_t arg = n_left | (n_right << 8);
    emit_write_op_uint(emit, ko_bc_stack_effect(KO_BC_UNPACK_EX, arg), KO_BC_UNPACK_EX, arg);
}

// ---------------------------------------------------------------------------
// Functions.

void ko_emit_bc_make_function(emit_t *emit, scope_t *scope, size_t n_pos_defaults, size_t n_kw_defaults) {
    // One nonzero count is enough to choose the form that takes defaults from the stack.
    uint8_t op = (n_pos_defaults == 0 && n_kw_defaults == 0) ? KO_BC_MAKE_FUNCTION : KO_BC_MAKE_FUNCTION_DEFARGS;
    emit_write_op_uint(emit, ko_bc_opcodes.op[op].stack, op, emit_use_child(emit, scope->raw_code));
}

void ko_emit_bc_make_closure(emit_t *emit, scope_t *scope, size_t n_closed_over, size_t n_pos_defaults,
                             size_t n_kw_defaults) {
    uint8_t op = (n_pos_defaults == 0 && n_kw_defaults == 0) ? KO_BC_MAKE_CLOSURE : KO_BC_MAKE_CLOSURE_DEFARGS;
    // The cells are taken from the stack, so the effect depends on how many there are.
    emit_adjust_stack(emit, ko_bc_stack_effect(op, n_closed_over));
    uint8_t buf[2 + KO_BC_VARINT_MAX];
    buf[0] = op;
    // The child index varies in length and the cell count after it is a single plain byte, so the
    // instruction is assembled by hand.
    uint8_t *p = ko_bc_encode_uint(buf + 1, emit_use_child(emit, scope->raw_code));
    *p++ = (uint8_t)n_closed_over;
    size_t n = (size_t)(p - buf);
    memcpy(emit_get_cur_to_write_bytecode(emit, n), buf, n);
}

static void emit_bc_call_function_method_helper(emit_t *emit, uint8_t op, size_t n_positional, size_t n_keyword) {
    // The positional count is in the low byte and the keyword pairs are above it: 3 positional and
    // 2 keyword arguments give 0x203. The stack effect is computed from the same packed value.
    size_t arg = n_positional | (n_keyword << 8);
    emit_write_op_uint(emit, ko_bc_stack_effect(op, arg), op, arg);
}

void ko_emit_bc_call_function(emit_t *emit, size_t n_positional, size_t n_keyword, bool var_kw) {
    emit_bc_call_function_method_helper(emit, var_kw ? KO_BC_CALL_FUNCTION_VAR_KW : KO_BC_CALL_FUNCTION,
                                        n_positional, n_keyword);
}

void ko_emit_bc_call_method(emit_t *emit, size_t n_positional, size_t n_keyword, bool var_kw) {
    emit_bc_call_function_method_helper(emit, var_kw ? KO_BC_CALL_METHOD_VAR_KW : KO_BC_CALL_METHOD, n_positional,
                                        n_keyword);
}

void ko_emit_bc_return_value(emit_t *emit) {
    emit_write_op_fixed(emit, KO_BC_RETURN_VALUE);
    emit->suppress = true;
}

void ko_emit_bc_raise_varargs(emit_t *emit, size_t n_args) {
    static const uint8_t ops[] = {KO_BC_RAISE_LAST, KO_BC_RAISE_OBJ, KO_BC_RAISE_FROM};
    // Indexed by the argument count, which must be 0, 1 or 2.
    emit_write_op_fixed(emit, ops[n_args]);
    emit->suppress = true;
}

void ko_emit_bc_yield(emit_t *emit, int kind) {
    // Set outside the pass and reachability checks, so a yield after a return still makes the
    // function a generator, and the flag is known before the first pass that writes a prelude.
    emit->scope->scope_flags |= SCOPE_FLAG_GENERATOR;
    emit_write_op_fixed(emit, kind == KO_EMIT_YIELD_VALUE ? KO_BC_YIELD_VALUE : KO_BC_YIELD_FROM);
}
