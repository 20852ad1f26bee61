// The bytecode verifier (py/bcverify.h).
//
// A block is checked in three walks over its instructions:
// 1. decode every instruction, check its operands against the tables and the frame, mark the
//    instruction starts and note the local slots it uses, as plain locals and as cells;
// 2. check that every jump lands on an instruction start, and collect the jump targets;
// 3. follow every path with an abstract state, as the interpreter loop (py/vm.cpp) would run
//    it, and check each instruction against the state it can meet.
//
// The abstract state at an instruction is the value stack, one word_t per word (its kind and
// the payload that code addresses, pending-jump markers and iterator words carry), and the
// exception stack, one entry_t per SETUP_* block (its handler, the stack depth the handler
// starts from and whether it is a finally block). The interpreter decides that a handler has
// started when its address is not above the current instruction; the abstract entries hold
// the same addresses, so the verifier makes the same decision at each instruction.
//
// States are kept only at jump targets (every handler is one); straight-line code between them
// is walked with a scratch state. States at one target that agree on their shape (depth,
// exception stack, and every word that is not a plain object) are joined word by word, so a
// path that merges with another is walked again only when the join taught something new; a
// finally block is walked once for each kind of entry (normal end, exception, pending return,
// each pending jump), which the interpreter tells apart by the marker on the stack.
//
// The walk is bounded: a target keeps at most MAX_STATES_PER_TARGET shapes and the whole walk
// at most STEPS_PER_BYTE instructions per byte of code; a block beyond either is refused.
#include "py/bcverify.h"

#include <cstdlib>
#include <cstring>

#include "py/bc.h"
#include "py/malloc.h"
#include "py/obj.h"

#define MAX_STATES_PER_TARGET (64)
#define STEPS_PER_BYTE (64)

// ---------------------------------------------------------------------------
// Words and states.

// What a value-stack word holds. Kinds up to W_MARK_JUMP are objects (never NULL) and may be
// used as any object is; the last three are not objects and are only moved or dropped.
enum word_kind_t : uint8_t {
    W_OBJ,          // an object
    W_NONE,         // None (the marker of a finally block entered by falling into it)
    W_EXC,          // the exception a handler was entered with
    W_NONE_OR_EXC,  // what WITH_CLEANUP leaves: None, or the exception __exit__ did not suppress
    W_INT,          // a small int constant (the star mask of a *args/**kwargs call)
    W_QSTR,         // an interned-string constant (a keyword argument's name)
    W_CELL,         // a cell, from a slot that holds one (the cells a closure is made over)
    W_CELL_PARAM,   // a parameter never stored to (pc: its slot): a cell if the block is a closure
    W_BASE_EXC,     // the global BaseException (taken to be the built-in class)
    W_TRUE,         // the result of an exception match known to be true, or false
    W_FALSE,
    W_LIST,         // a list, dict or set BUILD_* made (STORE_MAP and STORE_COMP add to them)
    W_DICT,
    W_SET,
    W_MARK_RET,     // -1 above the return value: a return waits for a finally block
    W_MARK_JUMP,    // the remaining unwind count above a code address: a jump waits likewise
    W_NULLABLE,     // NULL or an object (the self of a method pair)
    W_NULL,         // NULL (LOAD_NULL)
    W_TARGET,       // a code address (pc: its offset), pushed by UNWIND_JUMP
    W_ITER,         // word aux (0..3) of an iterator kept on the stack by GET_ITER_STACK
};

struct word_t {
    uint32_t pc;  // W_TARGET, W_MARK_JUMP: the jump's target; W_ITER: the group's stack depth;
                  // W_CELL_PARAM: the slot
    uint8_t aux;  // W_MARK_JUMP: the remaining unwind count and for-loop bit; W_ITER: the word
    uint8_t kind;
    uint16_t pad;  // zero, so that words compare with memcmp
};
static_assert(sizeof(word_t) == 8, "a stack word of the abstract state is two words");

struct entry_t {
    uint32_t handler;  // offset of the handler
    uint16_t depth;    // the stack depth the handler starts from (plus its exception)
    uint8_t finally;   // a finally or with block (the interpreter's tag on val_sp)
    uint8_t pad;
};

static bool is_object(uint8_t kind) {
    return kind <= W_MARK_JUMP;
}

// Kinds that a join may change: objects other than markers, and null or maybe-null words.
static bool is_joinable(uint8_t kind) {
    return kind < W_MARK_RET || kind == W_NULLABLE || kind == W_NULL;
}

static word_t make_word(uint8_t kind, uint32_t pc = 0, uint8_t aux = 0) {
    word_t w = {pc, aux, kind, 0};
    return w;
}

// The join of two joinable kinds: the most precise kind both are.
static uint8_t join_kind(uint8_t a, uint8_t b) {
    if (a == b) {
        return a;
    }
    if (a == W_NULLABLE || b == W_NULLABLE || a == W_NULL || b == W_NULL) {
        return W_NULLABLE;
    }
    bool a_marker = a == W_NONE || a == W_EXC || a == W_NONE_OR_EXC;
    bool b_marker = b == W_NONE || b == W_EXC || b == W_NONE_OR_EXC;
    return a_marker && b_marker ? W_NONE_OR_EXC : W_OBJ;
}

// A stored state: a record in the arena, followed by its `depth` words and `n_exc` entries.
struct state_rec_t {
    uint32_t next_same_target;  // arena offset of the next state at the same target, or 0
    uint32_t next_work;         // arena offset of the next state waiting to be walked, or 0
    uint32_t pc;
    uint16_t depth;
    uint8_t n_exc;
    uint8_t queued;
};

// The scratch state the walk works on.
struct state_t {
    size_t depth;
    size_t n_exc;
    word_t *words;     // room + 4 words
    entry_t *entries;  // n_exc_stack entries
};

struct verifier_t {
    const uint8_t *ops;
    size_t len;
    size_t room;         // stack words below the local slots in use
    size_t n_exc_stack;  // exception-stack entries of the frame
    const uint8_t *cell_slot;  // bit per local slot: holds a cell
    const uint8_t *store_slot;  // bit per local slot: written or deleted as a plain local
    size_t n_pos_args;
    size_t n_arg_cells;  // leading parameters the block reads as cells (grows as the walk finds them)
    const qstr_short_t *qstr_table;  // the module's, to know the names LOAD_GLOBAL loads
    // The jump targets in increasing order, and the first stored state at each.
    uint32_t *targets;
    uint32_t *heads;
    size_t n_targets;
    // Stored states; offset 0 is never a record, so it means "none".
    uint8_t *arena;
    size_t arena_len;
    size_t arena_alloc;
    uint32_t work;       // states waiting to be walked (a stack)
    size_t steps_left;
    bool failed;
};

static bool bit(const uint8_t *bits, size_t i) {
    return (bits[i >> 3] >> (i & 7)) & 1;
}

static void set_bit(uint8_t *bits, size_t i) {
    bits[i >> 3] |= (uint8_t)(1 << (i & 7));
}

static state_rec_t *rec_at(verifier_t *v, uint32_t off) {
    return (state_rec_t *)(v->arena + off);
}

static word_t *rec_words(state_rec_t *r) {
    return (word_t *)(r + 1);
}

static entry_t *rec_entries(state_rec_t *r) {
    return (entry_t *)(rec_words(r) + r->depth);
}

// The index of `pc` among the targets, or n_targets.
static size_t target_index(const verifier_t *v, size_t pc) {
    size_t lo = 0, hi = v->n_targets;
    while (lo < hi) {
        size_t mid = (lo + hi) / 2;
        if (v->targets[mid] < pc) {
            lo = mid + 1;
        } else {
            hi = mid;
        }
    }
    return lo < v->n_targets && v->targets[lo] == pc ? lo : v->n_targets;
}

// True if the stored state has the shape of `s`: the same depth and exception stack, and the
// same words wherever a word is not joinable.
static bool same_shape(state_rec_t *r, const state_t *s) {
    if (r->depth != s->depth || r->n_exc != s->n_exc) {
        return false;
    }
    if (s->n_exc != 0 && memcmp(rec_entries(r), s->entries, s->n_exc * sizeof(entry_t)) != 0) {
        return false;
    }
    const word_t *w = rec_words(r);
    for (size_t i = 0; i < s->depth; ++i) {
        bool joinable = is_joinable(w[i].kind);
        if (joinable != is_joinable(s->words[i].kind) ||
            (!joinable && memcmp(&w[i], &s->words[i], sizeof(word_t)) != 0)) {
            return false;
        }
    }
    return true;
}

static void queue(verifier_t *v, uint32_t off) {
    state_rec_t *r = rec_at(v, off);
    if (!r->queued) {
        r->queued = 1;
        r->next_work = v->work;
        v->work = off;
    }
}

// Records that `s` can reach `pc` (a jump target): joins it into the stored state of the same
// shape, or stores it, and queues the stored state when it changed.
static void reach(verifier_t *v, size_t pc, const state_t *s) {
    size_t t = target_index(v, pc);
    if (t == v->n_targets) {
        v->failed = true;  // (pass 2 collected every target, so this is a broken invariant)
        return;
    }
    size_t n_same_target = 0;
    for (uint32_t off = v->heads[t]; off != 0; off = rec_at(v, off)->next_same_target) {
        state_rec_t *r = rec_at(v, off);
        if (same_shape(r, s)) {
            bool changed = false;
            word_t *w = rec_words(r);
            for (size_t i = 0; i < s->depth; ++i) {
                if (is_joinable(w[i].kind)) {
                    uint8_t k = join_kind(w[i].kind, s->words[i].kind);
                    if (k == W_CELL_PARAM && w[i].pc != s->words[i].pc) {
                        k = W_OBJ;  // two different parameters
                    }
                    changed |= k != w[i].kind;
                    w[i].kind = k;
                }
            }
            if (changed) {
                queue(v, off);
            }
            return;
        }
        ++n_same_target;
    }
    if (n_same_target >= MAX_STATES_PER_TARGET) {
        v->failed = true;
        return;
    }
    size_t size = sizeof(state_rec_t) + s->depth * sizeof(word_t) + s->n_exc * sizeof(entry_t);
    if (v->arena_len + size > v->arena_alloc) {
        size_t alloc = v->arena_alloc * 2 > v->arena_len + size ? v->arena_alloc * 2 : v->arena_len + size;
        if (alloc > UINT32_MAX) {
            v->failed = true;
            return;
        }
        v->arena = (uint8_t *)m_realloc(v->arena, alloc);
        v->arena_alloc = alloc;
    }
    uint32_t off = (uint32_t)v->arena_len;
    v->arena_len += size;
    state_rec_t *r = rec_at(v, off);
    r->next_same_target = v->heads[t];
    r->next_work = 0;
    r->pc = (uint32_t)pc;
    r->depth = (uint16_t)s->depth;
    r->n_exc = (uint8_t)s->n_exc;
    r->queued = 0;
    memcpy(rec_words(r), s->words, s->depth * sizeof(word_t));
    memcpy(rec_entries(r), s->entries, s->n_exc * sizeof(entry_t));
    v->heads[t] = off;
    queue(v, off);
}

// ---------------------------------------------------------------------------
// The abstract interpreter.

// A scratch state for a successor that differs from the current one: a copy made in `out`
// (whose arrays the caller provides).
static void copy_state(state_t *out, const state_t *s) {
    out->depth = s->depth;
    out->n_exc = s->n_exc;
    memcpy(out->words, s->words, s->depth * sizeof(word_t));
    memcpy(out->entries, s->entries, s->n_exc * sizeof(entry_t));
}

// True if `n` more words fit on the stack of `s`.
static bool fits(const verifier_t *v, const state_t *s, size_t n) {
    return s->depth + n <= v->room;
}

static word_t *top(state_t *s, size_t i) {
    return &s->words[s->depth - 1 - i];
}

static bool is_object_or_null(uint8_t kind) {
    return is_object(kind) || kind == W_NULLABLE || kind == W_NULL;
}

// True if the top four words hold an iterator for FOR_ITER: the four words GET_ITER_STACK
// made, or NULL and an iterator object above it (which a generator expression's code puts
// there itself); the last two words are then not read.
static bool iterator_on_top(state_t *s) {
    if (s->depth < 4) {
        return false;
    }
    if (top(s, 3)->kind == W_NULL) {
        return is_object(top(s, 2)->kind) && is_object_or_null(top(s, 1)->kind) &&
               is_object_or_null(top(s, 0)->kind);
    }
    for (size_t i = 0; i < 4; ++i) {
        const word_t *w = top(s, 3 - i);
        if (w->kind != W_ITER || w->aux != i || w->pc != s->depth - 4) {
            return false;
        }
    }
    return true;
}

// The successor of an exception raised at `pc` in state `s`: as the interpreter does, the
// entries whose handlers have started are left, and the innermost other one is entered with
// the stack cut back to its depth and the exception on top. `lowest` is the lowest stack word
// the instruction may have changed before raising: the handler's stack must lie below it.
static void raise_at(verifier_t *v, size_t pc, const state_t *s, size_t lowest, state_t *scratch) {
    size_t n = s->n_exc;
    while (n > 0 && s->entries[n - 1].handler <= pc) {
        --n;
    }
    if (n == 0) {
        return;  // the exception leaves the function
    }
    const entry_t *e = &s->entries[n - 1];
    if (e->depth > lowest || e->depth >= v->room) {
        v->failed = true;
        return;
    }
    scratch->depth = e->depth;
    scratch->n_exc = n;
    memcpy(scratch->words, s->words, e->depth * sizeof(word_t));
    memcpy(scratch->entries, s->entries, n * sizeof(entry_t));
    scratch->words[scratch->depth++] = make_word(W_EXC);
    reach(v, e->handler, scratch);
}

// A return from `pc` with the return value on top of `s`: each finally block not yet started
// is run first, with the value and the return marker at its depth; a running one is left with
// the value at its depth; except blocks are left. Changes `s`.
static void return_from(verifier_t *v, size_t pc, state_t *s) {
    if (s->depth == 0 || !is_object(top(s, 0)->kind)) {
        v->failed = true;
        return;
    }
    word_t value = *top(s, 0);
    while (s->n_exc > 0) {
        const entry_t *e = &s->entries[s->n_exc - 1];
        if (e->finally) {
            if ((size_t)e->depth + 1 > s->depth || (size_t)e->depth + 2 > v->room) {
                v->failed = true;
                return;
            }
            s->depth = e->depth;
            s->words[s->depth++] = value;
            if (e->handler > pc) {
                s->words[s->depth++] = make_word(W_MARK_RET);
                reach(v, e->handler, s);
                return;
            }
        }
        --s->n_exc;
    }
    // The function returns the value.
}

// A jump from `pc` whose target is on top of `s`, leaving `count` blocks (its low 7 bits; bit
// 7 drops a for loop's iterator at the end): each finally block not yet started is run first,
// with the remaining count above the target; a running one is left with only the target at
// its depth. Changes `s`.
static void unwind_from(verifier_t *v, size_t pc, state_t *s, uint8_t count, state_t *scratch) {
    if (s->depth == 0 || top(s, 0)->kind != W_TARGET) {
        v->failed = true;
        return;
    }
    word_t target = *top(s, 0);
    while ((count & 0x7f) != 0) {
        --count;
        if (s->n_exc == 0) {
            v->failed = true;
            return;
        }
        const entry_t *e = &s->entries[s->n_exc - 1];
        if (e->finally) {
            if (e->handler > pc) {
                if (!fits(v, s, 1)) {
                    v->failed = true;
                    return;
                }
                s->words[s->depth++] = make_word(W_MARK_JUMP, target.pc, count);
                reach(v, e->handler, s);
                return;
            }
            if ((size_t)e->depth + 1 > s->depth) {
                v->failed = true;
                return;
            }
            s->depth = e->depth;
            s->words[s->depth++] = target;
        }
        --s->n_exc;
    }
    --s->depth;  // the target
    if (count & KO_BC_UNWIND_FOR_LOOP) {
        if (!iterator_on_top(s)) {
            v->failed = true;
            return;
        }
        s->depth -= 4;
    }
    // The jump passes the pending check: an exception may be raised there, in the state after
    // the blocks it left.
    raise_at(v, pc, s, s->depth, scratch);
    reach(v, target.pc, s);
}

// Pops `n` words that must all be objects.
static bool pop_objects(state_t *s, size_t n) {
    if (s->depth < n) {
        return false;
    }
    for (size_t i = 0; i < n; ++i) {
        if (!is_object(top(s, i)->kind)) {
            return false;
        }
    }
    s->depth -= n;
    return true;
}

// The words a call reads below the top: the callee, `self` for a method, the positional values,
// the keyword (name, value) pairs and, with `star`, the star mask. Checks and pops them all.
static bool pop_call(state_t *s, size_t arg, bool method, bool star) {
    size_t n_pos = arg & 0xff, n_kw = (arg >> 8) & 0xff;
    if (arg > 0xffff) {
        return false;
    }
    size_t n = 1 + (method ? 1 : 0) + n_pos + 2 * n_kw + (star ? 1 : 0);
    if (s->depth < n) {
        return false;
    }
    word_t *w = &s->words[s->depth - n];
    if (!is_object(w[0].kind) || (method && !is_object_or_null(w[1].kind))) {
        return false;
    }
    w += 1 + (method ? 1 : 0);
    for (size_t i = 0; i < n_pos; ++i) {
        if (!is_object(w[i].kind)) {
            return false;
        }
    }
    w += n_pos;
    for (size_t i = 0; i < n_kw; ++i) {
        // A name is an interned string; with star, NULL instead marks a ** mapping.
        bool name_ok = w[2 * i].kind == W_QSTR || (star && w[2 * i].kind == W_NULL);
        if (!name_ok || !is_object(w[2 * i + 1].kind)) {
            return false;
        }
    }
    if (star && w[2 * n_kw].kind != W_INT) {
        return false;
    }
    s->depth -= n;
    return true;
}

// The opcode an instruction acts as: a _MULTI opcode (its operand in the opcode byte) is the
// opcode with the operand in the instruction, or the first of its range.
static uint8_t plain_opcode(uint8_t op) {
    if (op >= KO_BC_LOAD_CONST_SMALL_INT_MULTI && op < KO_BC_LOAD_FAST_MULTI) {
        return KO_BC_LOAD_CONST_SMALL_INT;
    }
    if (op >= KO_BC_LOAD_FAST_MULTI && op < KO_BC_LOAD_FAST_MULTI + KO_BC_LOAD_FAST_MULTI_NUM) {
        return KO_BC_LOAD_FAST_N;
    }
    if (op >= KO_BC_STORE_FAST_MULTI && op < KO_BC_STORE_FAST_MULTI + KO_BC_STORE_FAST_MULTI_NUM) {
        return KO_BC_STORE_FAST_N;
    }
    if (op >= KO_BC_UNARY_OP_MULTI && op < KO_BC_UNARY_OP_MULTI + KO_BC_UNARY_OP_MULTI_NUM) {
        return KO_BC_UNARY_OP_MULTI;
    }
    if (op >= KO_BC_BINARY_OP_MULTI && op < KO_BC_BINARY_OP_MULTI + KO_BC_BINARY_OP_MULTI_NUM) {
        return KO_BC_BINARY_OP_MULTI;
    }
    return op;
}

// Walks straight-line code from `pc` in state `s` (which it changes) until a path ends, jumps
// or reaches a jump target. `a` and `b` are scratch states for successors.
static void walk(verifier_t *v, size_t pc, state_t *s, state_t *a, state_t *b) {
    for (;;) {
        if (v->failed) {
            return;
        }
        if (v->steps_left == 0 || pc >= v->len) {
            v->failed = true;  // too much work, or a path runs off the end of the block
            return;
        }
        --v->steps_left;
        ko_bc_insn_t insn;
        ko_bc_decode_insn(v->ops + pc, v->ops + v->len, pc, &insn);  // (checked in pass 1)
        uint8_t op = insn.op;
        size_t next = pc + insn.size;
        size_t arg = (size_t)insn.arg;
        size_t depth_before = s->depth;
        bool ok = true;
        bool falls_through = true;
        bool pending_check = false;  // the instruction passes the pending check after its work

        // Any instruction may raise before it has done its work (a pending exception is checked
        // by jumps and calls; almost everything else may raise its own).
        copy_state(a, s);
        size_t lowest = depth_before;  // lowered below for instructions that read words

        op = plain_opcode(op);
        switch (op) {
            // ---- pushes of one word
            case KO_BC_LOAD_CONST_FALSE:
            case KO_BC_LOAD_CONST_TRUE:
            case KO_BC_LOAD_CONST_OBJ:
            case KO_BC_LOAD_NAME:
            case KO_BC_LOAD_BUILD_CLASS:
            case KO_BC_LOAD_CONST_NONE:
            case KO_BC_LOAD_CONST_SMALL_INT:
            case KO_BC_LOAD_CONST_STRING:
            case KO_BC_LOAD_NULL:
            case KO_BC_LOAD_DEREF:
            case KO_BC_MAKE_FUNCTION:
            case KO_BC_BUILD_MAP: {
                ok = fits(v, s, 1);
                uint8_t kind = op == KO_BC_LOAD_CONST_NONE          ? W_NONE
                               : op == KO_BC_LOAD_CONST_SMALL_INT ? W_INT
                               : op == KO_BC_LOAD_CONST_STRING    ? W_QSTR
                               : op == KO_BC_LOAD_NULL            ? W_NULL
                               : op == KO_BC_BUILD_MAP            ? W_DICT
                                                                  : W_OBJ;
                s->words[s->depth++] = make_word(kind);
                break;
            }
            case KO_BC_LOAD_GLOBAL:
                ok = fits(v, s, 1);
                s->words[s->depth++] =
                    make_word(v->qstr_table[arg] == KO_QSTR_BaseException ? W_BASE_EXC : W_OBJ);
                break;
            case KO_BC_LOAD_FAST_N:
                // A cell slot gives its cell; a parameter nothing stores to may hold one too (a
                // closure passing its own cells on to an inner closure).
                ok = fits(v, s, 1);
                if (bit(v->cell_slot, arg)) {
                    s->words[s->depth++] = make_word(W_CELL);
                } else if (arg < v->n_pos_args && !bit(v->store_slot, arg)) {
                    s->words[s->depth++] = make_word(W_CELL_PARAM, (uint32_t)arg);
                } else {
                    s->words[s->depth++] = make_word(W_OBJ);
                }
                break;

            // ---- pops
            case KO_BC_STORE_FAST_N:
            case KO_BC_STORE_DEREF:
            case KO_BC_STORE_NAME:
            case KO_BC_STORE_GLOBAL:
            case KO_BC_IMPORT_STAR:
                lowest = depth_before - (depth_before > 0);
                ok = pop_objects(s, 1);
                break;
            case KO_BC_POP_TOP:
                ok = s->depth >= 1;
                s->depth -= ok;
                lowest = s->depth;
                break;
            case KO_BC_DELETE_FAST:
            case KO_BC_DELETE_DEREF:
            case KO_BC_DELETE_NAME:
            case KO_BC_DELETE_GLOBAL:
                break;

            // ---- operations on the top words
            case KO_BC_LOAD_ATTR:
            case KO_BC_GET_ITER:
            case KO_BC_UNARY_OP_MULTI:
            case KO_BC_YIELD_VALUE:
                lowest = depth_before - (depth_before > 0);
                ok = pop_objects(s, 1);
                s->words[s->depth++] = make_word(W_OBJ);
                break;
            case KO_BC_BINARY_OP_MULTI:
                if (insn.arg == KO_BINARY_OP_EXCEPTION_MATCH && s->depth >= 2) {
                    // The finally code of async with tells a pending exception from a pending
                    // return or jump by matching its marker with BaseException: an exception
                    // matches it, the small int of a marker matches nothing.
                    uint8_t lhs = top(s, 1)->kind, rhs = top(s, 0)->kind;
                    uint8_t result = lhs == W_MARK_RET || lhs == W_MARK_JUMP   ? W_FALSE
                                     : lhs == W_EXC && rhs == W_BASE_EXC ? W_TRUE
                                                                         : W_OBJ;
                    lowest = depth_before - 2;
                    ok = pop_objects(s, 2);
                    s->words[s->depth++] = make_word(result);
                    break;
                }
                // fall through
            case KO_BC_LOAD_SUBSCR:
            case KO_BC_IMPORT_NAME:
            case KO_BC_YIELD_FROM:
                lowest = depth_before >= 2 ? depth_before - 2 : 0;
                ok = pop_objects(s, 2);
                s->words[s->depth++] = make_word(W_OBJ);
                break;
            case KO_BC_IMPORT_FROM:
                lowest = depth_before - (depth_before > 0);
                ok = s->depth >= 1 && is_object(top(s, 0)->kind) && fits(v, s, 1);
                s->words[s->depth++] = make_word(W_OBJ);
                break;
            case KO_BC_LOAD_METHOD:
                lowest = depth_before - (depth_before > 0);
                ok = pop_objects(s, 1) && fits(v, s, 2);
                s->words[s->depth++] = make_word(W_OBJ);
                s->words[s->depth++] = make_word(W_NULLABLE);
                break;
            case KO_BC_LOAD_SUPER_METHOD:
                // (super, class, self) -> (method, self or NULL)
                lowest = depth_before >= 3 ? depth_before - 3 : 0;
                ok = pop_objects(s, 3);
                s->words[s->depth++] = make_word(W_OBJ);
                s->words[s->depth++] = make_word(W_NULLABLE);
                break;
            case KO_BC_STORE_ATTR:
                // value (NULL deletes), object
                lowest = depth_before >= 2 ? depth_before - 2 : 0;
                ok = s->depth >= 2 && is_object_or_null(top(s, 1)->kind) && is_object(top(s, 0)->kind);
                s->depth -= ok ? 2 : 0;
                break;
            case KO_BC_STORE_SUBSCR:
                // value (NULL deletes), object, index
                lowest = depth_before >= 3 ? depth_before - 3 : 0;
                ok = s->depth >= 3 && is_object_or_null(top(s, 2)->kind) && is_object(top(s, 1)->kind) &&
                     is_object(top(s, 0)->kind);
                s->depth -= ok ? 3 : 0;
                break;
            case KO_BC_STORE_MAP:
                // dict (or anything: the store is checked), value, key
                lowest = depth_before >= 3 ? depth_before - 3 : 0;
                ok = s->depth >= 3 && is_object(top(s, 2)->kind) && pop_objects(s, 2);
                break;
            case KO_BC_STORE_COMP: {
                size_t kind = arg & 3, index = arg >> 2;
                size_t n_items = kind == KO_BC_STORE_COMP_DICT ? 2 : 1;
                uint8_t want = kind == KO_BC_STORE_COMP_LIST ? W_LIST : kind == KO_BC_STORE_COMP_DICT ? W_DICT : W_SET;
                ok = kind != 3 && index >= n_items && index < s->depth && top(s, index)->kind == want;
                lowest = ok ? s->depth - 1 - index : 0;
                ok = ok && pop_objects(s, n_items);
                break;
            }

            // ---- stack shuffles (they move any word; only objects and markers are copied)
            case KO_BC_DUP_TOP:
                ok = s->depth >= 1 && is_object(top(s, 0)->kind) && fits(v, s, 1);
                if (ok) {
                    s->words[s->depth] = s->words[s->depth - 1];
                    s->depth++;
                }
                break;
            case KO_BC_DUP_TOP_TWO:
                ok = s->depth >= 2 && is_object(top(s, 0)->kind) && is_object(top(s, 1)->kind) && fits(v, s, 2);
                if (ok) {
                    s->words[s->depth] = s->words[s->depth - 2];
                    s->words[s->depth + 1] = s->words[s->depth - 1];
                    s->depth += 2;
                }
                break;
            case KO_BC_ROT_TWO:
                ok = s->depth >= 2;
                if (ok) {
                    word_t t = *top(s, 0);
                    *top(s, 0) = *top(s, 1);
                    *top(s, 1) = t;
                }
                break;
            case KO_BC_ROT_THREE:
                ok = s->depth >= 3;
                if (ok) {
                    word_t t = *top(s, 0);
                    *top(s, 0) = *top(s, 1);
                    *top(s, 1) = *top(s, 2);
                    *top(s, 2) = t;
                }
                break;

            // ---- builders
            case KO_BC_BUILD_TUPLE:
            case KO_BC_BUILD_LIST:
            case KO_BC_BUILD_SET:
            case KO_BC_BUILD_SLICE:
                ok = arg <= s->depth && (arg != 0 || fits(v, s, 1));
                lowest = ok ? s->depth - arg : 0;
                ok = ok && pop_objects(s, arg);
                s->words[s->depth++] =
                    make_word(op == KO_BC_BUILD_LIST ? W_LIST : op == KO_BC_BUILD_SET ? W_SET : W_OBJ);
                break;
            case KO_BC_UNPACK_SEQUENCE:
                lowest = depth_before - (depth_before > 0);
                ok = pop_objects(s, 1) && fits(v, s, arg);
                for (size_t i = 0; ok && i < arg; ++i) {
                    s->words[s->depth++] = make_word(W_OBJ);
                }
                break;
            case KO_BC_UNPACK_EX: {
                size_t n = (arg & 0xff) + ((arg >> 8) & 0xff) + 1;
                lowest = depth_before - (depth_before > 0);
                ok = arg <= 0xffff && pop_objects(s, 1) && fits(v, s, n);
                for (size_t i = 0; ok && i < n; ++i) {
                    s->words[s->depth++] = make_word(W_OBJ);
                }
                break;
            }

            // ---- functions and calls
            case KO_BC_MAKE_FUNCTION_DEFARGS:
            case KO_BC_MAKE_CLOSURE:
            case KO_BC_MAKE_CLOSURE_DEFARGS: {
                size_t n_cells = op == KO_BC_MAKE_FUNCTION_DEFARGS ? 0 : insn.extra;
                size_t n_defaults = op == KO_BC_MAKE_CLOSURE ? 0 : 2;
                size_t n = n_defaults + n_cells;
                ok = n <= s->depth && (n != 0 || fits(v, s, 1));
                for (size_t i = 0; ok && i < n; ++i) {
                    const word_t *cw = top(s, i);
                    if (i >= n_cells) {
                        ok = is_object_or_null(cw->kind);
                    } else if (cw->kind == W_CELL_PARAM) {
                        // The parameter must then be a cell: the block is a closure over it.
                        if (cw->pc + 1 > v->n_arg_cells) {
                            v->n_arg_cells = cw->pc + 1;
                        }
                    } else {
                        ok = cw->kind == W_CELL;
                    }
                }
                lowest = ok ? s->depth - n : 0;
                s->depth -= ok ? n : 0;
                s->words[s->depth++] = make_word(W_OBJ);
                break;
            }
            case KO_BC_CALL_FUNCTION:
            case KO_BC_CALL_FUNCTION_VAR_KW:
            case KO_BC_CALL_METHOD:
            case KO_BC_CALL_METHOD_VAR_KW: {
                bool method = op == KO_BC_CALL_METHOD || op == KO_BC_CALL_METHOD_VAR_KW;
                bool star = op == KO_BC_CALL_FUNCTION_VAR_KW || op == KO_BC_CALL_METHOD_VAR_KW;
                ok = pop_call(s, arg, method, star);
                lowest = s->depth;
                s->words[s->depth++] = make_word(W_OBJ);
                pending_check = op == KO_BC_CALL_METHOD;
                break;
            }
            case KO_BC_RETURN_VALUE:
                return_from(v, pc, s);
                falls_through = false;
                lowest = depth_before - (depth_before > 0);
                break;

            // ---- jumps
            case KO_BC_JUMP:
                falls_through = false;
                pending_check = true;
                break;
            case KO_BC_POP_JUMP_IF_TRUE:
            case KO_BC_POP_JUMP_IF_FALSE: {
                lowest = depth_before - (depth_before > 0);
                uint8_t cond = s->depth >= 1 ? top(s, 0)->kind : (uint8_t)W_OBJ;
                ok = pop_objects(s, 1);
                pending_check = true;
                if (cond == W_TRUE || cond == W_FALSE) {
                    // A known condition: only one way is taken.
                    bool jumps = (cond == W_TRUE) == (op == KO_BC_POP_JUMP_IF_TRUE);
                    if (ok && !jumps) {
                        raise_at(v, pc, s, s->depth, b);
                        raise_at(v, pc, a, lowest, b);
                        pc = next;
                        if (target_index(v, pc) != v->n_targets) {
                            reach(v, pc, s);
                            return;
                        }
                        continue;
                    }
                    falls_through = false;
                }
                break;
            }
            case KO_BC_JUMP_IF_TRUE_OR_POP:
            case KO_BC_JUMP_IF_FALSE_OR_POP:
                // The jump keeps the value, the fall-through pops it.
                lowest = depth_before - (depth_before > 0);
                ok = s->depth >= 1 && is_object(top(s, 0)->kind);
                if (ok) {
                    raise_at(v, pc, s, s->depth, b);
                    reach(v, (size_t)insn.target, s);
                    s->depth -= 1;
                }
                pending_check = true;
                break;

            // ---- iteration
            case KO_BC_GET_ITER_STACK:
                // The object's word and three more hold the iterator.
                lowest = depth_before - (depth_before > 0);
                ok = s->depth >= 1 && is_object(top(s, 0)->kind) && fits(v, s, 3);
                if (ok) {
                    uint32_t group = (uint32_t)(s->depth - 1);
                    s->depth -= 1;
                    for (uint8_t i = 0; i < 4; ++i) {
                        s->words[s->depth++] = make_word(W_ITER, group, i);
                    }
                }
                break;
            case KO_BC_FOR_ITER: {
                ok = iterator_on_top(s) && fits(v, s, 1);
                if (ok) {
                    // The end of the iteration drops the iterator and jumps.
                    copy_state(b, s);
                    b->depth -= 4;
                    reach(v, (size_t)insn.target, b);
                    s->words[s->depth++] = make_word(W_OBJ);
                }
                break;
            }

            // ---- exception blocks
            case KO_BC_SETUP_EXCEPT:
            case KO_BC_SETUP_FINALLY:
            case KO_BC_SETUP_WITH: {
                ok = s->n_exc < v->n_exc_stack && (size_t)insn.target > pc;
                entry_t e = {(uint32_t)insn.target, (uint16_t)s->depth, (uint8_t)(op != KO_BC_SETUP_EXCEPT), 0};
                if (ok && op == KO_BC_SETUP_WITH) {
                    // object -> __exit__, its self, __enter__()'s result; __enter__ is looked up
                    // and called in the two words above.
                    lowest = s->depth - (s->depth > 0);
                    ok = s->depth >= 1 && is_object(top(s, 0)->kind) && fits(v, s, 3);
                    if (ok) {
                        *top(s, 0) = make_word(W_OBJ);
                        s->words[s->depth++] = make_word(W_NULLABLE);
                        e.depth = (uint16_t)s->depth;
                        s->words[s->depth++] = make_word(W_OBJ);
                    }
                }
                if (ok) {
                    s->entries[s->n_exc++] = e;
                }
                break;
            }
            case KO_BC_POP_EXCEPT_JUMP:
                ok = s->n_exc >= 1;
                s->n_exc -= ok;
                falls_through = false;
                pending_check = true;
                break;
            case KO_BC_WITH_CLEANUP: {
                // exit, self, then the marker: None, an exception, or a return value or jump
                // target below a small int. __exit__'s arguments take the words above the marker.
                ok = s->depth >= 3;
                uint8_t marker = ok ? top(s, 0)->kind : 0;
                bool two = marker == W_MARK_RET || marker == W_MARK_JUMP;
                size_t base = s->depth - 3 - (two ? 1 : 0);
                ok = ok && (two || marker == W_NONE || marker == W_EXC || marker == W_NONE_OR_EXC) &&
                     s->depth >= 3 + (two ? 1 : 0) && is_object(s->words[base].kind) &&
                     is_object_or_null(s->words[base + 1].kind) && base + 5 <= v->room;
                lowest = ok ? base : 0;
                if (ok) {
                    if (two) {
                        s->words[base] = s->words[base + 2];
                        s->words[base + 1] = s->words[base + 3];
                        s->depth = base + 2;
                    } else {
                        s->words[base] = make_word(marker == W_NONE ? W_NONE : W_NONE_OR_EXC);
                        s->depth = base + 1;
                    }
                }
                break;
            }
            case KO_BC_END_FINALLY: {
                // Leaves the block, then acts on its marker.
                ok = s->n_exc >= 1 && s->depth >= 1;
                if (!ok) {
                    break;
                }
                s->n_exc -= 1;
                word_t marker = *top(s, 0);
                lowest = s->depth - 1;
                if (marker.kind == W_EXC || marker.kind == W_NONE_OR_EXC) {
                    raise_at(v, pc, s, lowest, b);  // re-raised
                }
                if (marker.kind == W_NONE || marker.kind == W_NONE_OR_EXC) {
                    s->depth -= 1;
                } else if (marker.kind == W_MARK_RET) {
                    s->depth -= 1;
                    return_from(v, pc, s);
                    falls_through = false;
                } else if (marker.kind == W_MARK_JUMP) {
                    s->depth -= 1;
                    ok = s->depth >= 1 && top(s, 0)->kind == W_TARGET && top(s, 0)->pc == marker.pc &&
                         (marker.aux & 0x7f) <= s->n_exc;
                    if (ok) {
                        unwind_from(v, pc, s, marker.aux, b);
                    }
                    falls_through = false;
                } else {
                    ok = marker.kind == W_EXC;
                    falls_through = false;
                }
                // The exception the instruction itself may raise is the re-raise above.
                copy_state(a, s);
                a->n_exc = 0;
                break;
            }
            case KO_BC_UNWIND_JUMP:
                ok = (size_t)(insn.extra & 0x7f) <= s->n_exc && fits(v, s, 2);
                if (ok) {
                    s->words[s->depth++] = make_word(W_TARGET, (uint32_t)insn.target);
                    unwind_from(v, pc, s, insn.extra, b);
                }
                falls_through = false;
                break;

            // ---- raise
            case KO_BC_RAISE_LAST:
                falls_through = false;
                break;
            case KO_BC_RAISE_OBJ:
                lowest = depth_before - (depth_before > 0);
                ok = s->depth >= 1 && is_object(top(s, 0)->kind);
                falls_through = false;
                break;
            case KO_BC_RAISE_FROM:
                lowest = depth_before >= 2 ? depth_before - 2 : 0;
                ok = s->depth >= 2 && is_object(top(s, 0)->kind) && is_object(top(s, 1)->kind);
                falls_through = false;
                break;

            default:
                ok = false;  // every opcode is handled above
                break;
        }
        if (!ok || v->failed) {
            v->failed = true;
            return;
        }
        // The exception the instruction may raise, in the state it started from.
        raise_at(v, pc, a, lowest, b);
        if (pending_check) {
            raise_at(v, pc, s, s->depth, b);
        }
        if (ko_bc_is_jump(insn.op) && insn.op != KO_BC_UNWIND_JUMP && insn.op != KO_BC_JUMP_IF_TRUE_OR_POP &&
            insn.op != KO_BC_JUMP_IF_FALSE_OR_POP && insn.op != KO_BC_FOR_ITER && insn.op != KO_BC_SETUP_EXCEPT &&
            insn.op != KO_BC_SETUP_FINALLY && insn.op != KO_BC_SETUP_WITH) {
            reach(v, (size_t)insn.target, s);
        }
        if (!falls_through) {
            return;
        }
        pc = next;
        if (target_index(v, pc) != v->n_targets) {
            reach(v, pc, s);  // the code that follows is walked from the stored state
            return;
        }
    }
}

// ---------------------------------------------------------------------------
// The first two walks.

// What the first walk finds out about the block's slots.
struct slots_t {
    size_t n_used;         // local slots in use: 1 + the highest slot used, 0 if none
    size_t n_arg_cells;    // 1 + the highest parameter read as a cell (outside the cell list)
    uint8_t *cell_slot;    // bit per slot: in the cell list
    uint8_t *deref_slot;   // bit per slot: named by a *_DEREF
    uint8_t *store_slot;   // bit per slot: written or deleted by STORE_FAST or DELETE_FAST
};

static void use_slot(slots_t *sl, size_t slot) {
    if (slot + 1 > sl->n_used) {
        sl->n_used = slot + 1;
    }
}

// Walks the instructions once: decodes them, checks operands, marks instruction starts in
// `starts`, notes slot use in `sl` and counts jumps in *n_jumps.
static bool walk_operands(const uint8_t *ops, size_t len, const ko_bc_signature_t *sig, size_t n_qstr, size_t n_obj,
                          size_t n_children, uint8_t *starts, slots_t *sl, size_t *n_jumps) {
    size_t pos = 0;
    while (pos < len) {
        ko_bc_insn_t insn;
        if (!ko_bc_decode_insn(ops + pos, ops + len, pos, &insn)) {
            return false;
        }
        uint8_t op = insn.op;
        switch (ko_bc_arg_kind(op)) {
            case KO_BC_ARG_QSTR:
                if ((size_t)insn.arg >= n_qstr) {
                    return false;
                }
                break;
            case KO_BC_ARG_OBJ:
                if ((size_t)insn.arg >= n_obj) {
                    return false;
                }
                break;
            case KO_BC_ARG_CHILD:
            case KO_BC_ARG_CHILD_BYTE:
                if ((size_t)insn.arg >= n_children) {
                    return false;
                }
                break;
            case KO_BC_ARG_SINT:
                if (!KO_SMALL_INT_FITS(insn.arg)) {
                    return false;
                }
                break;
            case KO_BC_ARG_SLABEL:
            case KO_BC_ARG_SLABEL_BYTE:
            case KO_BC_ARG_ULABEL:
                ++*n_jumps;
                break;
            default:
                break;
        }
        if (op == KO_BC_BUILD_SLICE && insn.arg != 2 && insn.arg != 3) {
            return false;
        }
        size_t slot = (size_t)insn.arg;
        uint8_t plain = plain_opcode(op);
        bool fast_load = plain == KO_BC_LOAD_FAST_N;
        bool fast_store = plain == KO_BC_STORE_FAST_N || op == KO_BC_DELETE_FAST;
        bool deref = op == KO_BC_LOAD_DEREF || op == KO_BC_STORE_DEREF || op == KO_BC_DELETE_DEREF;
        if (fast_load || fast_store || deref) {
            if (slot >= sig->n_state) {
                return false;
            }
            use_slot(sl, slot);
            if (fast_store) {
                set_bit(sl->store_slot, slot);
            }
            if (deref) {
                set_bit(sl->deref_slot, slot);
            }
        }
        set_bit(starts, pos);
        pos += insn.size;
    }
    return true;
}

static int compare_targets(const void *a, const void *b) {
    uint32_t x = *(const uint32_t *)a, y = *(const uint32_t *)b;
    return x < y ? -1 : x > y;
}

// Collects the jump targets in increasing order into `targets` (n_jumps entries) and checks
// that each is an instruction start. Returns the number of distinct targets, or 0 if a target
// is out of place (a block with jumps always has at least one target).
static size_t collect_targets(const uint8_t *ops, size_t len, const uint8_t *starts, uint32_t *targets) {
    size_t n = 0;
    size_t pos = 0;
    while (pos < len) {
        ko_bc_insn_t insn;
        ko_bc_decode_insn(ops + pos, ops + len, pos, &insn);
        if (ko_bc_is_jump(insn.op)) {
            if (insn.target < 0 || (size_t)insn.target >= len || !bit(starts, (size_t)insn.target)) {
                return 0;
            }
            targets[n++] = (uint32_t)insn.target;
        }
        pos += insn.size;
    }
    // Sorted, then repeats dropped. The file is outside input: a sort whose worst case is
    // quadratic would let a crafted block with many jumps stall the loader.
    qsort(targets, n, sizeof(uint32_t), compare_targets);
    size_t m = 0;
    for (size_t i = 0; i < n; ++i) {
        if (m == 0 || targets[m - 1] != targets[i]) {
            targets[m++] = targets[i];
        }
    }
    return m;
}

// ---------------------------------------------------------------------------
// The whole check.

// Where the parts of a block are, checked against its length.
struct layout_t {
    ko_bc_signature_t sig;
    const uint8_t *cells;
    size_t n_cell;
    const uint8_t *ops;
    size_t ops_len;
};

static bool decode_layout(const uint8_t *code, size_t len, size_t n_qstr, layout_t *lay) {
    const uint8_t *p = code, *end = code + len;
    size_t n_info;
    if (!ko_bc_decode_signature_checked(&p, end, &lay->sig) ||
        !ko_bc_decode_size_checked(&p, end, &n_info, &lay->n_cell)) {
        return false;
    }
    const ko_bc_signature_t &sig = lay->sig;
    if (n_info > (size_t)(end - p) || lay->n_cell > (size_t)(end - p) - n_info || sig.n_state > 0xffff ||
        sig.n_exc_stack > 0xff) {
        return false;
    }
    // Arguments are bound into local slots, so they must all be inside the frame.
    size_t n_arg_slots = sig.n_pos_args + sig.n_kwonly_args + ((sig.scope_flags & SCOPE_FLAG_VARARGS) ? 1 : 0) +
                         ((sig.scope_flags & SCOPE_FLAG_VARKEYWORDS) ? 1 : 0);
    if (n_arg_slots > sig.n_state || sig.n_def_pos_args > sig.n_pos_args) {
        return false;
    }
    // Code info: the name, the parameter names, then the line-number table.
    const uint8_t *info_end = p + n_info;
    size_t q;
    for (size_t i = 0; i < 1 + sig.n_pos_args + sig.n_kwonly_args; ++i) {
        if (!ko_bc_decode_uint_checked(&p, info_end, &q) || q >= n_qstr) {
            return false;
        }
    }
    while (p < info_end) {
        if ((*p & 0x80) && p + 1 >= info_end) {
            return false;
        }
        p += (*p & 0x80) ? 2 : 1;
    }
    lay->cells = info_end;
    for (size_t i = 0; i < lay->n_cell; ++i) {
        if (lay->cells[i] >= sig.n_state) {
            return false;
        }
    }
    lay->ops = info_end + lay->n_cell;
    lay->ops_len = (size_t)(end - lay->ops);
    return lay->ops_len != 0 && lay->ops_len < UINT32_MAX;
}

// Decides which slots are cells and how many parameters are read as cells; false if a slot is
// both used as a cell and overwritten as a plain local, or read as a cell without being one.
static bool check_slots(const layout_t *lay, slots_t *sl) {
    const ko_bc_signature_t &sig = lay->sig;
    size_t n_arg_slots = sig.n_pos_args + sig.n_kwonly_args + ((sig.scope_flags & SCOPE_FLAG_VARARGS) ? 1 : 0) +
                         ((sig.scope_flags & SCOPE_FLAG_VARKEYWORDS) ? 1 : 0);
    if (n_arg_slots > sl->n_used) {
        sl->n_used = n_arg_slots;
    }
    for (size_t i = 0; i < lay->n_cell; ++i) {
        set_bit(sl->cell_slot, lay->cells[i]);
        use_slot(sl, lay->cells[i]);
    }
    sl->n_arg_cells = 0;
    for (size_t slot = 0; slot < sig.n_state; ++slot) {
        if (bit(sl->deref_slot, slot) && !bit(sl->cell_slot, slot)) {
            // Only a closure's leading positional parameters hold cells the block did not make.
            if (slot >= sig.n_pos_args) {
                return false;
            }
            sl->n_arg_cells = slot + 1;
        }
    }
    for (size_t slot = 0; slot < sig.n_state; ++slot) {
        if (slot < sl->n_arg_cells) {
            set_bit(sl->cell_slot, slot);
        }
        if (bit(sl->store_slot, slot) && bit(sl->cell_slot, slot)) {
            return false;
        }
    }
    return true;
}

// The slot bitmaps, the jump targets, the stored states and the scratch states, in a few
// heap blocks that are freed on every exit (a MemoryError frees them with the heap).
struct work_mem_t {
    uint8_t *bits;  // starts, then cell, deref and store bits per slot
    uint32_t *targets;
    uint32_t *heads;
    uint8_t *arena;
    word_t *words;
    entry_t *entries;
};

static void free_work(work_mem_t *w) {
    m_free(w->bits);
    m_free(w->targets);
    m_free(w->heads);
    m_free(w->arena);
    m_free(w->words);
    m_free(w->entries);
}

bool ko_raw_code_verify(const uint8_t *code, size_t len, const qstr_short_t *qstr_table, size_t n_qstr, size_t n_obj,
                        size_t n_children, size_t *n_arg_cells) {
    layout_t lay;
    if (!decode_layout(code, len, n_qstr, &lay)) {
        return false;
    }
    size_t n_state = lay.sig.n_state;
    size_t start_bytes = (lay.ops_len + 7) / 8, slot_bytes = (n_state + 7) / 8;
    work_mem_t w = {};
    w.bits = (uint8_t *)m_malloc_without_collect(start_bytes + 3 * slot_bytes);
    memset(w.bits, 0, start_bytes + 3 * slot_bytes);
    slots_t sl = {0, 0, w.bits + start_bytes, w.bits + start_bytes + slot_bytes, w.bits + start_bytes + 2 * slot_bytes};
    size_t n_jumps = 0;
    bool ok = walk_operands(lay.ops, lay.ops_len, &lay.sig, n_qstr, n_obj, n_children, w.bits, &sl, &n_jumps) &&
              check_slots(&lay, &sl);
    size_t n_targets = 0;
    if (ok && n_jumps != 0) {
        w.targets = (uint32_t *)m_malloc_without_collect(n_jumps * sizeof(uint32_t));
        n_targets = collect_targets(lay.ops, lay.ops_len, w.bits, w.targets);
        ok = n_targets != 0;
    }
    if (ok) {
        verifier_t v = {};
        v.ops = lay.ops;
        v.len = lay.ops_len;
        v.room = n_state - sl.n_used;
        v.n_exc_stack = lay.sig.n_exc_stack;
        v.cell_slot = sl.cell_slot;
        v.store_slot = sl.store_slot;
        v.n_pos_args = lay.sig.n_pos_args;
        v.n_arg_cells = sl.n_arg_cells;
        v.qstr_table = qstr_table;
        v.targets = w.targets;
        v.n_targets = n_targets;
        v.steps_left = STEPS_PER_BYTE * lay.ops_len;
        w.heads = (uint32_t *)m_malloc_without_collect((n_targets + 1) * sizeof(uint32_t));
        memset(w.heads, 0, (n_targets + 1) * sizeof(uint32_t));
        v.heads = w.heads;
        v.arena_alloc = 256;
        w.arena = v.arena = (uint8_t *)m_malloc_without_collect(v.arena_alloc);
        v.arena_len = 8;  // offset 0 means "none"
        // Three scratch states: the one being walked and two for successors.
        size_t n_words = v.room + 4, n_entries = v.n_exc_stack + 1;
        w.words = (word_t *)m_malloc_without_collect(3 * n_words * sizeof(word_t));
        w.entries = (entry_t *)m_malloc_without_collect(3 * n_entries * sizeof(entry_t));
        state_t s = {0, 0, w.words, w.entries};
        state_t a = {0, 0, w.words + n_words, w.entries + n_entries};
        state_t b = {0, 0, w.words + 2 * n_words, w.entries + 2 * n_entries};
        walk(&v, 0, &s, &a, &b);
        while (!v.failed && v.work != 0) {
            uint32_t off = v.work;
            state_rec_t *r = rec_at(&v, off);
            v.work = r->next_work;
            r->queued = 0;
            s.depth = r->depth;
            s.n_exc = r->n_exc;
            memcpy(s.words, rec_words(r), s.depth * sizeof(word_t));
            memcpy(s.entries, rec_entries(r), s.n_exc * sizeof(entry_t));
            walk(&v, r->pc, &s, &a, &b);
            w.arena = v.arena;  // (walk may have moved it)
        }
        w.arena = v.arena;
        ok = !v.failed;
        // Parameters passed on as cells are cells too: none of them may be stored to.
        for (size_t slot = sl.n_arg_cells; ok && slot < v.n_arg_cells; ++slot) {
            ok = !bit(sl.store_slot, slot);
        }
        sl.n_arg_cells = v.n_arg_cells;
    }
    free_work(&w);
    if (ok && n_arg_cells != nullptr) {
        *n_arg_cells = sl.n_arg_cells;
    }
    return ok;
}

bool ko_raw_code_verify_children(const uint8_t *code, size_t len, const size_t *child_arg_cells, size_t n_children) {
    layout_t lay;
    decode_layout(code, len, SIZE_MAX, &lay);  // (the block was verified)
    for (size_t pos = 0; pos < lay.ops_len;) {
        ko_bc_insn_t insn;
        ko_bc_decode_insn(lay.ops + pos, lay.ops + lay.ops_len, pos, &insn);
        pos += insn.size;
        size_t n_cells;
        switch (insn.op) {
            case KO_BC_MAKE_FUNCTION:
            case KO_BC_MAKE_FUNCTION_DEFARGS:
                n_cells = 0;
                break;
            case KO_BC_MAKE_CLOSURE:
            case KO_BC_MAKE_CLOSURE_DEFARGS:
                n_cells = insn.extra;
                break;
            default:
                continue;
        }
        if ((size_t)insn.arg >= n_children || child_arg_cells[insn.arg] > n_cells) {
            return false;
        }
    }
    return true;
}
