// Function objects and the frame (code state) of a running bytecode function.
//
// A bytecode function is {base, context, child_table, bytecode, extra_args[]}: extra_args
// holds the positional defaults in order and then, when the function has keyword-only
// defaults (SCOPE_FLAG_DEFKWARGS in its prelude), the dict of them.
//
// A frame is {fun_bc, ip, sp, n_state, exc_sp_idx, old_globals, state[n_state]} followed by
// the exception stack. Local slot i lives at state[n_state - 1 - i] (locals grow downward
// from the top); the value stack grows upward from state[0] and is empty when sp points one
// word below state. Frames of plain calls live on the Python stack; generators keep theirs
// inside their heap object.
#pragma once

#include "py/bc.h"
#include "py/obj.h"
#include "py/pystack.h"
#include "py/rawcode.h"
#include "py/runtime.h"

struct ko_obj_fun_bc_t {
    ko_obj_base_t base;
    ko_module_context_t *context;
    ko_raw_code_t *const *child_table;
    const uint8_t *bytecode;
    ko_obj_t extra_args[];
};

// One entry of a frame's exception stack. Bit 1 of val_sp tags finally and with blocks;
// prev_exc is NULL until the handler is entered, then the exception it handles.
struct ko_exc_stack_t {
    const uint8_t *handler;
    ko_obj_t *val_sp;
    ko_obj_t prev_exc;
};

struct ko_code_state_t {
    ko_obj_fun_bc_t *fun_bc;
    const uint8_t *ip;
    ko_obj_t *sp;
    uint16_t n_state;
    uint16_t exc_sp_idx;
    ko_obj_dict_t *old_globals;
    ko_obj_t state[];
};
static_assert(sizeof(ko_code_state_t) == 20, "the frame header is five words");
static_assert(sizeof(ko_exc_stack_t) == 12, "an exception-stack entry is three words");

static inline ko_exc_stack_t *ko_code_state_exc_stack(ko_code_state_t *cs) {
    return (ko_exc_stack_t *)(cs->state + cs->n_state);
}

// The bytes after the frame header: n_state state words and n_exc_stack exception-stack
// entries (a generator keeps them after its own header).
static inline size_t ko_code_state_body_bytes(size_t n_state, size_t n_exc_stack) {
    return n_state * sizeof(ko_obj_t) + n_exc_stack * sizeof(ko_exc_stack_t);
}
// The bytes of a whole frame.
static inline size_t ko_code_state_bytes(size_t n_state, size_t n_exc_stack) {
    return sizeof(ko_code_state_t) + ko_code_state_body_bytes(n_state, n_exc_stack);
}

// ---------------------------------------------------------------------------
// Functions.

extern const ko_obj_type_t ko_type_fun_bc;

// A bytecode function over `code`. def_args is NULL or a pair (positional-defaults tuple or
// NULL, keyword-defaults dict or NULL). Allocates; TypeError if a default has the wrong type.
ko_obj_t ko_obj_new_fun_bc(const ko_obj_t *def_args, const uint8_t *code, ko_module_context_t *context,
                           ko_raw_code_t *const *child_table);
// Binds a call's arguments into a frame whose fun_bc and n_state are set: clears the state,
// fills the locals, makes *args/**kwargs and cells, and points ip at the first instruction.
// args holds n_args positional values then n_kw (key, value) pairs. Raises TypeError for
// every argument mismatch; may allocate (*args, **kwargs, cells).
void ko_setup_code_state(ko_code_state_t *code_state, size_t n_args, size_t n_kw, const ko_obj_t *args);

// Decodes a signature prelude, returning the first byte after it; most functions have a
// one-byte prelude, which is decoded inline.
static KO_ALWAYSINLINE const uint8_t *ko_fun_decode_signature(const uint8_t *ip, ko_bc_signature_t *sig) {
    uint8_t z = *ip;
    if (KO_LIKELY(!(z & 0x80))) {
        sig->n_state = ((z >> 3) & 0xf) + 1;
        sig->n_exc_stack = (z >> 2) & 1;
        sig->scope_flags = 0;
        sig->n_pos_args = z & 3;
        sig->n_kwonly_args = 0;
        sig->n_def_pos_args = 0;
        return ip + 1;
    }
    return ko_bc_decode_signature(ip, sig);
}

// ko_setup_code_state with the signature already decoded; ip points just after the
// signature prelude (the fast path of calls).
void ko_setup_code_state_sig(ko_code_state_t *code_state, const ko_bc_signature_t *sig, const uint8_t *ip,
                             size_t n_args, size_t n_kw, const ko_obj_t *args);

// Takes a frame of n_bytes from the Python stack. Frames are what fills the Python stack, so
// one that does not fit means the calls nest too deeply: RuntimeError "maximum recursion
// depth exceeded", as when the machine stack runs out.
static KO_ALWAYSINLINE ko_code_state_t *ko_code_state_alloc(size_t n_bytes) {
    uint8_t *cur = KO_STATE_THREAD(pystack_cur);
    size_t rounded = KO_ALIGN_UP(n_bytes, KO_PYSTACK_ALIGN);
    if (KO_UNLIKELY(rounded > (size_t)(KO_STATE_THREAD(pystack_end) - cur))) {
        ko_raise_recursion_depth();
    }
    KO_STATE_THREAD(pystack_cur) = cur + rounded;
    return (ko_code_state_t *)cur;
}

// Binds the common call in line: exactly the positional parameters, no keywords, no
// *args, **kwargs or keyword-only parameters, no cells and a one-byte size prelude. Returns
// false, having done nothing, for any other call (then use ko_setup_code_state_sig).
static KO_ALWAYSINLINE bool ko_setup_code_state_simple(ko_code_state_t *code_state, const ko_bc_signature_t *sig,
                                                       const uint8_t *ip, size_t n_args, size_t n_kw,
                                                       const ko_obj_t *args) {
    uint8_t z = *ip;
    if (n_kw != 0 || n_args != sig->n_pos_args || sig->n_kwonly_args != 0 || (z & 0x81) != 0 ||
        (sig->scope_flags & (SCOPE_FLAG_VARARGS | SCOPE_FLAG_VARKEYWORDS | SCOPE_FLAG_DEFKWARGS)) != 0) {
        return false;
    }
    ko_obj_t *state = code_state->state;
    ko_obj_t *fastn = &state[code_state->n_state - 1];
    for (size_t i = 0; i < n_args; ++i) {
        fastn[-(ko_int_t)i] = args[i];
    }
    for (ko_obj_t *p = state, *top = fastn - n_args; p <= top; ++p) {
        *p = KO_OBJ_NULL;
    }
    code_state->sp = state - 1;
    code_state->exc_sp_idx = 0;
    code_state->ip = ip + 1 + ((z >> 1) & 0x3f);  // past the size prelude and the code info
    return true;
}

// Runs a frame until it returns, yields or lets an exception escape. inject_exc is NULL or
// an exception (instance or class) to raise at the current instruction of a suspended
// generator. The result is at code_state->sp (normal, yield) or in state[0] (exception).
ko_vm_return_kind_t ko_execute_bytecode(ko_code_state_t *code_state, ko_obj_t inject_exc);

// The attribute slot of bytecode functions: loads __name__ and __globals__. Shared with
// the generator- and coroutine-function types.
void ko_obj_fun_bc_attr(ko_obj_t self_in, qstr attr, ko_obj_t *dest);
