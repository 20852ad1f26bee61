// Function objects: built-in (native) functions of fixed and variable arity, bytecode
// functions, and the binding of call arguments into a bytecode frame.
//
// Built-in functions are read-only records {base, fun} or {base, sig, fun}; the signature
// word is (min << 17) | (max << 1) | takes_kw. Keyword arguments reach a native function as
// a fixed map laid over the caller's (key, value) pairs, so no copy is made.
//
// A bytecode call allocates its frame on the Python stack (strictly nested: the frame is
// released before the call returns or raises, and a non-local exit releases it too), so a
// plain call allocates nothing collectable unless it needs *args, **kwargs or cells.
#include "py/objfun.h"

#include <cstring>

// Frames are a few words: clearing them in line beats a call to the C library's memset.
#pragma GCC optimize("no-tree-loop-distribute-patterns")

#include "py/nlr.h"
#include "py/objtuple.h"
#include "py/print.h"
#include "py/pystack.h"
#include "py/exception.h"
#include "py/stackctrl.h"


// ---------------------------------------------------------------------------
// Built-in functions.

static ko_obj_t fun_builtin_0_call(ko_obj_t self_in, size_t n_args, size_t n_kw, const ko_obj_t *args) {
    const ko_obj_fun_builtin_fixed_t *self = (const ko_obj_fun_builtin_fixed_t *)KO_OBJ_TO_PTR(self_in);
    // The arity is tested in line, so a correct call skips the checker; ko_arg_check_num_sig is
    // entered only on a mismatch, to report it.
    if (KO_UNLIKELY(n_args != 0 || n_kw != 0)) {
        ko_arg_check_num_sig(n_args, n_kw, KO_OBJ_FUN_MAKE_SIG(0, 0, false));
    }
    return self->fun._0();
}

static ko_obj_t fun_builtin_1_call(ko_obj_t self_in, size_t n_args, size_t n_kw, const ko_obj_t *args) {
    const ko_obj_fun_builtin_fixed_t *self = (const ko_obj_fun_builtin_fixed_t *)KO_OBJ_TO_PTR(self_in);
    // The checker has to raise on a mismatch: returning from it would let the call below read an
    // argument that was not given.
    if (KO_UNLIKELY(n_args != 1 || n_kw != 0)) {
        ko_arg_check_num_sig(n_args, n_kw, KO_OBJ_FUN_MAKE_SIG(1, 1, false));
    }
    return self->fun._1(args[0]);
}

static ko_obj_t fun_builtin_2_call(ko_obj_t self_in, size_t n_args, size_t n_kw, const ko_obj_t *args) {
    const ko_obj_fun_builtin_fixed_t *self = (const ko_obj_fun_builtin_fixed_t *)KO_OBJ_TO_PTR(self_in);
    if (KO_UNLIKELY(n_args != 2 || n_kw != 0)) {
        ko_arg_check_num_sig(n_args, n_kw, KO_OBJ_FUN_MAKE_SIG(2, 2, false));
    }
    return self->fun._2(args[0], args[1]);
}

static ko_obj_t fun_builtin_3_call(ko_obj_t self_in, size_t n_args, size_t n_kw, const ko_obj_t *args) {
    const ko_obj_fun_builtin_fixed_t *self = (const ko_obj_fun_builtin_fixed_t *)KO_OBJ_TO_PTR(self_in);
    if (KO_UNLIKELY(n_args != 3 || n_kw != 0)) {
        ko_arg_check_num_sig(n_args, n_kw, KO_OBJ_FUN_MAKE_SIG(3, 3, false));
    }
    return self->fun._3(args[0], args[1], args[2]);
}

static ko_obj_t fun_builtin_var_call(ko_obj_t self_in, size_t n_args, size_t n_kw, const ko_obj_t *args) {
    const ko_obj_fun_builtin_var_t *self = (const ko_obj_fun_builtin_var_t *)KO_OBJ_TO_PTR(self_in);
    // Unlike the fixed arities, the limits come from the record's own signature word, so the check
    // runs on every call.
    ko_arg_check_num_sig(n_args, n_kw, self->sig);
    // Bit 0 of the signature also says which member of the function union is valid, so it must
    // agree with the native function's real parameter list.
    if (self->sig & 1) {
        // The keyword pairs follow the positional values; wrap them without copying.
        ko_map_t kw_args;
        // n_kw counts pairs, not words. The map lives in this C frame and borrows the caller's
        // array, so the native function must not keep a pointer to it after returning.
        ko_map_init_fixed_table(&kw_args, n_kw, args + n_args);
        return self->fun.kw(n_args, args, &kw_args);
    }
    return self->fun.var(n_args, args);
}

// The native flag is what ko_obj_fun_get_name tests before it treats a record as a bytecode
// function.
#define KO_FUN_BUILTIN_FLAGS (KO_TYPE_FLAG_BINDS_SELF | KO_TYPE_FLAG_NATIVE_FUNCTION)
// One type per arity lets the call slot select the union member, so a fixed-arity record needs no
// signature word.
KO_DEFINE_CONST_OBJ_TYPE(ko_type_fun_builtin_0, KO_QSTR_function, KO_FUN_BUILTIN_FLAGS, call, fun_builtin_0_call);
KO_DEFINE_CONST_OBJ_TYPE(ko_type_fun_builtin_1, KO_QSTR_function, KO_FUN_BUILTIN_FLAGS, call, fun_builtin_1_call);
KO_DEFINE_CONST_OBJ_TYPE(ko_type_fun_builtin_2, KO_QSTR_function, KO_FUN_BUILTIN_FLAGS, call, fun_builtin_2_call);
KO_DEFINE_CONST_OBJ_TYPE(ko_type_fun_builtin_3, KO_QSTR_function, KO_FUN_BUILTIN_FLAGS, call, fun_builtin_3_call);
KO_DEFINE_CONST_OBJ_TYPE(ko_type_fun_builtin_var, KO_QSTR_function, KO_FUN_BUILTIN_FLAGS, call, fun_builtin_var_call);

// ---------------------------------------------------------------------------
// Bytecode functions.

static KO_ALWAYSINLINE const uint8_t *decode_size(const uint8_t *ip, size_t *n_info, size_t *n_cell) {
    // The short form packs both sizes into one byte: bit 0 is the cell count and bits 1 to 6 the
    // info length. 0x0b gives one cell and five info bytes. A set high bit selects the general
    // decoder.
    uint8_t z = *ip;
    if (KO_LIKELY(!(z & 0x80))) {
        *n_cell = z & 1;
        *n_info = (z >> 1) & 0x3f;
        return ip + 1;
    }
    return ko_bc_decode_size(ip, n_info, n_cell);
}

// The code info of a function: just after both preludes.
static const uint8_t *fun_bc_code_info(const ko_obj_fun_bc_t *fun) {
    // The decoded sizes are discarded; decoding is simply the way to find where the
    // variable-length preludes end.
    size_t n_state, n_exc_stack, n_info, n_cell;
    const uint8_t *ip = ko_bc_decode_state_size(fun->bytecode, &n_state, &n_exc_stack);
    return ko_bc_decode_size(ip, &n_info, &n_cell);
}

qstr ko_obj_fun_get_name(ko_const_obj_t fun_in) {
    const ko_obj_base_t *base = (const ko_obj_base_t *)fun_in;
    // A native record has no bytecode or context, so it must be turned away before the cast below.
    if (base->type->flags & KO_TYPE_FLAG_NATIVE_FUNCTION) {
        return KO_QSTR_;
    }
    const ko_obj_fun_bc_t *fun = (const ko_obj_fun_bc_t *)fun_in;
    const uint8_t *info = fun_bc_code_info(fun);
    // The first number in the code info is the index of the function's name in the module's qstr
    // table; the parameter names follow it.
    size_t idx = ko_bc_decode_uint(&info);
    return fun->context->constants.qstr_table[idx];
}

static void fun_bc_print(const ko_print_t *print, ko_obj_t o_in, ko_print_kind_t kind) {
    (void)kind;
    ko_printf(print, "<function %q at %p>", ko_obj_fun_get_name(o_in), KO_OBJ_TO_PTR(o_in));
}

// __name__ and __globals__ (shared with the generator-function types).
void ko_obj_fun_bc_attr(ko_obj_t self_in, qstr attr, ko_obj_t *dest) {
    // A null dest[0] on entry marks a load. A name matching neither attribute below leaves dest as
    // it was.
    if (dest[0] != KO_OBJ_NULL) {
        return;  // functions have no writable attributes
    }
    const ko_obj_fun_bc_t *self = (const ko_obj_fun_bc_t *)KO_OBJ_TO_PTR(self_in);
    if (attr == KO_QSTR___name__) {
        dest[0] = KO_OBJ_NEW_QSTR(ko_obj_fun_get_name(self_in));
    } else if (attr == KO_QSTR___globals__) {
        dest[0] = KO_OBJ_FROM_PTR(self->context->module.globals);
    }
}

// Decodes the signature, sizes and fills a frame, runs it under the function's own globals, then
// frees it and returns or raises. The binder may raise as well, before the globals have been
// switched.
static ko_obj_t fun_bc_call(ko_obj_t self_in, size_t n_args, size_t n_kw, const ko_obj_t *args) {
    // Python recursion nests C calls through here, so the depth is checked before a frame is
    // taken.
    KO_STACK_CHECK();
    ko_obj_fun_bc_t *self = (ko_obj_fun_bc_t *)KO_OBJ_TO_PTR(self_in);

    ko_bc_signature_t sig;
    const uint8_t *ip = ko_fun_decode_signature(self->bytecode, &sig);
    size_t frame_bytes = ko_code_state_bytes(sig.n_state, sig.n_exc_stack);
    ko_code_state_t *code_state = ko_code_state_alloc(frame_bytes);
    // The function and n_state must be set before binding, since the binder reads both from the
    // frame.
    code_state->fun_bc = self;
    code_state->n_state = (uint16_t)sig.n_state;
    // The simple binder is tried first; when it returns false, the full one starts again from the
    // same signature and arguments.
    if (!ko_setup_code_state_simple(code_state, &sig, ip, n_args, n_kw, args)) {
        ko_setup_code_state_sig(code_state, &sig, ip, n_args, n_kw, args);
    }

    // The caller's globals are kept in the frame. They can be restored straight after execution
    // because an exception comes back as a return kind, not as a jump past this code.
    code_state->old_globals = ko_globals_get();
    ko_globals_set(self->context->module.globals);
    ko_vm_return_kind_t kind = ko_execute_bytecode(code_state, KO_OBJ_NULL);
    ko_globals_set(code_state->old_globals);

    ko_obj_t result;
    if (KO_LIKELY(kind == KO_VM_RETURN_NORMAL)) {
        // The result sits on the frame's own stack, so it must be read before the frame is freed.
        result = *code_state->sp;
        ko_pystack_free(code_state);
        return result;
    }
    // On an exception the object is left in state[0], not at sp.
    if (kind == KO_VM_RETURN_EXCEPTION) {
        result = code_state->state[0];
    } else {
        // Only bytecode marked as a generator may yield.
        result = ko_obj_new_exception_msg(&ko_type_RuntimeError, KO_ERROR_TEXT("yield in a plain function"));
    }
    // The frame is released before raising, because nlr_raise does not return; result is already
    // held in a local.
    ko_pystack_free(code_state);
    nlr_raise(result);
}

KO_DEFINE_CONST_OBJ_TYPE(ko_type_fun_bc, KO_QSTR_function, KO_TYPE_FLAG_BINDS_SELF, call, fun_bc_call, print,
                         fun_bc_print, attr, ko_obj_fun_bc_attr);

// def_args is null or two slots: a tuple of positional defaults and a dict of keyword-only
// defaults, either of which may be null or None. They are stored in extra_args, positionals first.
// For def f(a, b=2, *, c=3) it holds 2 and then the dict {c: 3}.
ko_obj_t ko_obj_new_fun_bc(const ko_obj_t *def_args, const uint8_t *code, ko_module_context_t *context,
                           ko_raw_code_t *const *child_table) {
    size_t n_def_pos = 0;
    size_t n_extra = 0;
    ko_obj_tuple_t *def_pos = nullptr;
    ko_obj_t def_kw = KO_OBJ_NULL;
    if (def_args != nullptr) {
        if (def_args[0] != KO_OBJ_NULL && def_args[0] != ko_const_none) {
            if (!ko_obj_is_type(def_args[0], &ko_type_tuple)) {
                ko_raise_TypeError(KO_ERROR_TEXT("positional defaults must be a tuple"));
            }
            def_pos = (ko_obj_tuple_t *)KO_OBJ_TO_PTR(def_args[0]);
            n_def_pos = def_pos->len;
        }
        if (def_args[1] != KO_OBJ_NULL && def_args[1] != ko_const_none) {
            if (!ko_obj_is_type(def_args[1], &ko_type_dict)) {
                ko_raise_TypeError(KO_ERROR_TEXT("keyword defaults must be a dict"));
            }
            def_kw = def_args[1];
            n_extra = 1;
        }
    }
    // The defaults share one allocation with the function. Their number must match the counts and
    // flags in the bytecode signature, because the binder indexes extra_args by those.
    ko_obj_fun_bc_t *o = ko_obj_malloc_var(ko_obj_fun_bc_t, extra_args, ko_obj_t, n_def_pos + n_extra, &ko_type_fun_bc);
    o->context = context;
    o->child_table = child_table;
    o->bytecode = code;
    if (def_pos != nullptr) {
        // The positional defaults are copied out of the tuple, whereas the keyword dict below is
        // kept by reference.
        memcpy(o->extra_args, def_pos->items, n_def_pos * sizeof(ko_obj_t));
    }
    if (def_kw != KO_OBJ_NULL) {
        o->extra_args[n_def_pos] = def_kw;
    }
    return KO_OBJ_FROM_PTR(o);
}

ko_obj_t ko_make_function_from_proto_fun(const ko_raw_code_t *rc, const ko_module_context_t *context,
                                         const ko_obj_t *def_args) {
    // A function refers to its module's context, whose globals exec() may redirect.
    ko_obj_t fun = ko_obj_new_fun_bc(def_args, rc->fun_data, (ko_module_context_t *)context, rc->children);
    // The object is created as a plain function and then retagged, so the generator and coroutine
    // wrappers must use the same record layout. is_async is tested first and wins if both flags
    // are set.
    ko_obj_base_t *base = (ko_obj_base_t *)KO_OBJ_TO_PTR(fun);
    if (rc->is_async) {
        base->type = &ko_type_coro_wrap;
    } else if (rc->is_generator) {
        base->type = &ko_type_gen_wrap;
    }
    return fun;
}

// n_closed_over packs two things: the low eight bits count the captured cells, and bit 8 says that
// two default slots precede them in args. 0x102 means two defaults, then two cells.
ko_obj_t ko_make_closure_from_proto_fun(const ko_raw_code_t *rc, const ko_module_context_t *context,
                                        ko_uint_t n_closed_over, const ko_obj_t *args) {
    ko_obj_t fun;
    if (n_closed_over & 0x100) {
        fun = ko_make_function_from_proto_fun(rc, context, args);
        // Steps over the two default slots so that args points at the first cell for the closure.
        args += 2;
    } else {
        fun = ko_make_function_from_proto_fun(rc, context, nullptr);
    }
    return ko_obj_new_closure(fun, n_closed_over & 0xff, args);
}

// ---------------------------------------------------------------------------
// Argument binding.

[[noreturn]] static void raise_positional_count(size_t expected, size_t given) {
    ko_raise_TypeError_varg(KO_ERROR_TEXT("function takes %d positional arguments but %d were given"), (int)expected,
                            (int)given);
}

// The qstr of parameter `i` (positional, then keyword-only) from the code info.
static qstr param_name(const uint8_t *code_info, const qstr_short_t *qstr_table, size_t i) {
    // The name indices are variable-length numbers, so reaching parameter i means decoding every
    // one before it.
    const uint8_t *p = code_info;
    ko_bc_decode_uint(&p);  // the function's name
    for (; i > 0; --i) {
        ko_bc_decode_uint(&p);
    }
    return qstr_table[ko_bc_decode_uint(&p)];
}

// Entry for a frame whose fun_bc and n_state are already set. It decodes the signature and goes
// directly to the full binder.
void ko_setup_code_state(ko_code_state_t *code_state, size_t n_args, size_t n_kw, const ko_obj_t *args) {
    ko_bc_signature_t sig;
    const uint8_t *ip = ko_fun_decode_signature(code_state->fun_bc->bytecode, &sig);
    ko_setup_code_state_sig(code_state, &sig, ip, n_args, n_kw, args);
}

// Binds the arguments and leaves the frame ready to run. It needs fun_bc and n_state set and ip
// just past the signature. Locals fill the state array from the top down, while the value stack
// grows up from state[0].
void ko_setup_code_state_sig(ko_code_state_t *code_state, const ko_bc_signature_t *sig, const uint8_t *ip,
                             size_t n_args, size_t n_kw, const ko_obj_t *args) {
    ko_obj_fun_bc_t *self = code_state->fun_bc;
    size_t n_info, n_cell;
    ip = decode_size(ip, &n_info, &n_cell);
    const uint8_t *code_info = ip;

    size_t n_state = code_state->n_state;
    ko_obj_t *state = code_state->state;
    // One below the first slot means an empty stack: the first push lands in state[0].
    code_state->sp = state - 1;
    code_state->exc_sp_idx = 0;
    // With n_state of 6, local 0 is state[5] and local 1 is state[4].
    ko_obj_t *fastn = &state[n_state - 1];  // local i is fastn[-i]
    const size_t n_pos = sig->n_pos_args;
    const size_t n_kwonly = sig->n_kwonly_args;
    const size_t n_def = sig->n_def_pos_args;
    const size_t flags = sig->scope_flags;

    // The common call: exactly the positional parameters, nothing else to bind.
    if (KO_LIKELY(n_kw == 0 && n_args == n_pos && n_kwonly == 0 &&
                  (flags & (SCOPE_FLAG_VARARGS | SCOPE_FLAG_VARKEYWORDS | SCOPE_FLAG_DEFKWARGS)) == 0)) {
        for (size_t i = 0; i < n_args; ++i) {
            fastn[-(ko_int_t)i] = args[i];
        }
        // Only the slots below the arguments need clearing: with six slots and two arguments,
        // state[0] to state[3]. Locals not yet assigned must read as KO_OBJ_NULL.
        for (ko_obj_t *p = state, *top = fastn - n_args; p <= top; ++p) {
            *p = KO_OBJ_NULL;
        }
        ip = code_info + n_info;
        // After the info bytes comes one byte per cell, the number of the local to wrap. This has
        // to follow the argument copy, or the cell would capture an empty slot.
        for (size_t c = 0; c < n_cell; ++c) {
            size_t local_num = *ip++;
            fastn[-(ko_int_t)local_num] = ko_obj_new_cell(fastn[-(ko_int_t)local_num]);
        }
        code_state->ip = ip;
        return;
    }
    // Relies on KO_OBJ_NULL being all zero bits. From here on a null slot means "not bound yet",
    // which the duplicate, default and missing-argument tests depend on.
    memset(state, 0, n_state * sizeof(ko_obj_t));

    // *args, then **kwargs, follow the named parameters.
    ko_obj_t *var_pos_kw_args = &fastn[-(ko_int_t)(n_pos + n_kwonly)];

    // For def f(a, *r) called as f(1, 2, 3), n_pos is 1 and r becomes (2, 3). args then advances
    // by 2 and n_args drops to 1, so args + n_args still lands on the keyword pairs.
    if (n_args > n_pos) {
        if (!(flags & SCOPE_FLAG_VARARGS)) {
            raise_positional_count(n_pos, n_args);
        }
        *var_pos_kw_args-- = ko_obj_new_tuple(n_args - n_pos, args + n_pos);
        // Keyword pairs still follow all the given positional values.
        for (size_t i = 0; i < n_pos; ++i) {
            // These copies must come before args is advanced below, after which args[i] no longer
            // names positional i.
            fastn[-(ko_int_t)i] = args[i];
        }
        args += n_args - n_pos;  // so that args + n_pos addresses the keyword pairs
        n_args = n_pos;
    } else {
        // With no surplus, *args is the shared empty tuple. The pointer steps down here as in the
        // branch above, so **kwargs has the same slot either way.
        if (flags & SCOPE_FLAG_VARARGS) {
            *var_pos_kw_args-- = ko_const_empty_tuple;
        }
        // Defaults can be settled at once only when no keyword could still fill a gap; otherwise
        // that waits until the keywords are bound.
        if (n_kw == 0 && !(flags & SCOPE_FLAG_DEFKWARGS)) {
            // For def f(a, b, c=3), one argument fails because 1 + 1 < 3, and the message reports
            // 2 expected and 1 given.
            if (n_args + n_def < n_pos) {
                raise_positional_count(n_pos - n_def, n_args);
            }
            // Missing trailing positionals take their defaults.
            for (size_t i = n_args; i < n_pos; ++i) {
                // In the same example with two arguments, i is 2 and the index is 2 - (3 - 1), the
                // first stored default.
                fastn[-(ko_int_t)i] = self->extra_args[i - (n_pos - n_def)];
            }
        }
        for (size_t i = 0; i < n_args; ++i) {
            fastn[-(ko_int_t)i] = args[i];
        }
    }

    // Also entered without any keywords when keyword-only defaults exist, since they are looked up
    // by name below.
    if (n_kw != 0 || (flags & SCOPE_FLAG_DEFKWARGS)) {
        const qstr_short_t *qstr_table = self->context->constants.qstr_table;
        ko_obj_t dict = KO_OBJ_NULL;
        if (flags & SCOPE_FLAG_VARKEYWORDS) {
            dict = ko_obj_new_dict(n_kw);
            *var_pos_kw_args = dict;
        }
        const ko_obj_t *kw = args + n_args;
        for (size_t k = 0; k < n_kw; ++k) {
            ko_obj_t key = kw[2 * k];
            ko_obj_t value = kw[2 * k + 1];
            // The name list is decoded afresh for each keyword, so the cost grows with keywords
            // times parameters.
            const uint8_t *p = code_info;
            ko_bc_decode_uint(&p);  // the function's name
            bool matched = false;
            for (size_t j = 0; j < n_pos + n_kwonly; ++j) {
                qstr name = qstr_table[ko_bc_decode_uint(&p)];
                // Keys are compared as object words, not by content, so only an interned key can
                // match a parameter.
                if (key == KO_OBJ_NEW_QSTR(name)) {
                    // The slot was filled by a positional argument or an earlier keyword, as in
                    // f(1, a=2) for parameter a.
                    if (fastn[-(ko_int_t)j] != KO_OBJ_NULL) {
                        ko_raise_TypeError_varg(KO_ERROR_TEXT("function got multiple values for argument '%q'"),
                                                name);
                    }
                    fastn[-(ko_int_t)j] = value;
                    matched = true;
                    break;
                }
            }
            if (matched) {
                continue;
            }
            qstr key_q = KO_OBJ_IS_QSTR(key) ? KO_OBJ_QSTR_VALUE(key) : ko_obj_str_get_qstr(key);
            if (dict == KO_OBJ_NULL) {
                ko_raise_TypeError_varg(KO_ERROR_TEXT("unexpected keyword argument '%q'"), key_q);
            }
            // A newly added entry has a null value, so a value already present means that the same
            // key came twice.
            ko_map_elem_t *elem = ko_map_lookup(ko_obj_dict_get_map(dict), key, KO_MAP_LOOKUP_ADD_IF_NOT_FOUND);
            if (elem->value != KO_OBJ_NULL) {
                ko_raise_TypeError_varg(KO_ERROR_TEXT("function got multiple values for argument '%q'"), key_q);
            }
            elem->value = value;
        }

        // Defaults for the last n_def positional parameters, from the last one backwards.
        for (size_t i = 0; i < n_def; ++i) {
            // Only empty slots are filled, so given arguments win. With three positionals and one
            // default, i = 0 pairs local 2 with extra_args[0].
            ko_obj_t *slot = &fastn[-(ko_int_t)(n_pos - 1 - i)];
            if (*slot == KO_OBJ_NULL) {
                *slot = self->extra_args[n_def - 1 - i];
            }
        }
        // Runs after the defaults, so a null slot is now truly missing. The scan goes backwards:
        // if both parameters of f(a, b) are missing, the error names #1, a zero-based index.
        for (size_t i = n_pos; i > 0; --i) {
            if (fastn[-(ko_int_t)(i - 1)] == KO_OBJ_NULL) {
                ko_raise_TypeError_varg(KO_ERROR_TEXT("function missing required positional argument #%d"),
                                        (int)(i - 1));
            }
        }

        // The keyword defaults dict sits directly after the n_def positional defaults, where
        // ko_obj_new_fun_bc put it.
        ko_obj_t kw_defaults = (flags & SCOPE_FLAG_DEFKWARGS) ? self->extra_args[n_def] : KO_OBJ_NULL;
        // A keyword-only parameter takes the given value, then its entry in the defaults dict, and
        // otherwise raises. j counts on from the positionals, as param_name expects.
        for (size_t j = n_pos; j < n_pos + n_kwonly; ++j) {
            ko_obj_t *slot = &fastn[-(ko_int_t)j];
            if (*slot != KO_OBJ_NULL) {
                continue;
            }
            qstr name = param_name(code_info, qstr_table, j);
            if (kw_defaults != KO_OBJ_NULL) {
                ko_map_elem_t *elem =
                    ko_map_lookup(ko_obj_dict_get_map(kw_defaults), KO_OBJ_NEW_QSTR(name), KO_MAP_LOOKUP);
                if (elem != nullptr) {
                    *slot = elem->value;
                    continue;
                }
            }
            ko_raise_TypeError_varg(KO_ERROR_TEXT("function missing required keyword argument '%q'"), name);
        }
    } else {
        // With neither keywords nor keyword defaults, any keyword-only parameter is certain to be
        // missing.
        if (n_kwonly != 0) {
            ko_raise_TypeError(KO_ERROR_TEXT("function missing keyword-only argument"));
        }
        if (flags & SCOPE_FLAG_VARKEYWORDS) {
            *var_pos_kw_args = ko_obj_new_dict(0);
        }
    }

    // Cell variables: a captured parameter keeps its argument as the cell's first value.
    ip = code_info + n_info;
    // Cells are made last, once every argument and default is in place. A captured local that is
    // not a parameter starts as a cell holding null.
    for (size_t c = 0; c < n_cell; ++c) {
        size_t local_num = *ip++;
        fastn[-(ko_int_t)local_num] = ko_obj_new_cell(fastn[-(ko_int_t)local_num]);
    }
    // ip has moved past the cell list and now stands at the first instruction.
    code_state->ip = ip;
}
