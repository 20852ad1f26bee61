// Generators and coroutines.
//
// Calling a generator (or coroutine) function makes one heap object that holds the whole
// frame: {base, pend_exc, code_state} with the state words and the exception stack inline,
// so a suspended generator costs exactly one allocation and resuming it allocates nothing.
//
// Invariants of an instance:
// - code_state.ip is NULL exactly when the generator has finished; it never runs again.
// - pend_exc is NULL while the frame runs (the re-entry guard), None when suspended with
//   nothing pending, any other object an exception to throw in at the next resume.
// - Before the first resume sp is one word below state (an empty value stack); at a yield
//   the yielded value is on top, so sp >= state tells a started frame.
// - The frame's fun_bc keeps the function (and so its bytecode and module) alive.
#include <cstring>

#include "py/exception.h"
#include "py/nlr.h"
#include "py/objfun.h"
#include "py/objstr.h"
#include "py/print.h"
#include "py/runtime.h"
#include "py/stackctrl.h"

struct ko_obj_gen_instance_t {
    ko_obj_base_t base;
    ko_obj_t pend_exc;
    ko_code_state_t code_state;  // last member: its state words follow in the same block
};
static_assert(offsetof(ko_obj_gen_instance_t, code_state) == 2 * sizeof(ko_obj_t), "the frame follows two words");
static_assert(sizeof(ko_obj_gen_instance_t) == 7 * sizeof(ko_obj_t), "a frameless generator is seven words");

// ---------------------------------------------------------------------------
// Generator and coroutine functions: calling one binds the arguments into a new instance.

static ko_obj_t gen_wrap_call_common(ko_obj_t self_in, size_t n_args, size_t n_kw, const ko_obj_t *args,
                                     const ko_obj_type_t *instance_type) {
    ko_obj_fun_bc_t *fun = (ko_obj_fun_bc_t *)KO_OBJ_TO_PTR(self_in);
    size_t n_state, n_exc_stack;
    ko_bc_decode_state_size(fun->bytecode, &n_state, &n_exc_stack);
    size_t n_bytes = sizeof(ko_obj_gen_instance_t) + ko_code_state_body_bytes(n_state, n_exc_stack);
    ko_obj_gen_instance_t *o = (ko_obj_gen_instance_t *)ko_obj_malloc_helper(n_bytes, instance_type);
    o->pend_exc = ko_const_none;
    o->code_state.fun_bc = fun;
    o->code_state.n_state = (uint16_t)n_state;
    // Argument errors are raised here by the call, not by the first next().
    ko_setup_code_state(&o->code_state, n_args, n_kw, args);
    return KO_OBJ_FROM_PTR(o);
}

static ko_obj_t gen_wrap_call(ko_obj_t self_in, size_t n_args, size_t n_kw, const ko_obj_t *args) {
    return gen_wrap_call_common(self_in, n_args, n_kw, args, &ko_type_gen_instance);
}

static ko_obj_t coro_wrap_call(ko_obj_t self_in, size_t n_args, size_t n_kw, const ko_obj_t *args) {
    return gen_wrap_call_common(self_in, n_args, n_kw, args, &ko_type_coro_instance);
}

// The functions print as functions do, so a generator function is recognisable as one.
static void gen_wrap_print(const ko_print_t *print, ko_obj_t self_in, ko_print_kind_t kind) {
    (void)kind;
    ko_printf(print, "<function %q at %p>", ko_obj_fun_get_name(self_in), KO_OBJ_TO_PTR(self_in));
}

KO_DEFINE_CONST_OBJ_TYPE(ko_type_gen_wrap, KO_QSTR_generator, KO_TYPE_FLAG_BINDS_SELF, call, gen_wrap_call, print,
                         gen_wrap_print, attr, ko_obj_fun_bc_attr);
KO_DEFINE_CONST_OBJ_TYPE(ko_type_coro_wrap, KO_QSTR_coroutine, KO_TYPE_FLAG_BINDS_SELF, call, coro_wrap_call, print,
                         gen_wrap_print, attr, ko_obj_fun_bc_attr);

// ---------------------------------------------------------------------------
// Resuming.

ko_vm_return_kind_t ko_obj_gen_resume(ko_obj_t self_in, ko_obj_t send_value, ko_obj_t throw_value,
                                      ko_obj_t *ret_val) {
    KO_STACK_CHECK();
    ko_obj_gen_instance_t *self = (ko_obj_gen_instance_t *)KO_OBJ_TO_PTR(self_in);
    ko_code_state_t *cs = &self->code_state;
    if (cs->ip == nullptr) {
        // A finished generator behaves as `raise StopIteration(None)` forever.
        *ret_val = ko_const_none;
        return KO_VM_RETURN_NORMAL;
    }
    if (self->pend_exc == KO_OBJ_NULL) {
        ko_raise_ValueError(KO_ERROR_TEXT("generator already executing"));
    }
    if (self->pend_exc != ko_const_none) {
        throw_value = self->pend_exc;
    }
    if (send_value == KO_OBJ_NULL) {
        send_value = ko_const_none;
    }
    if (cs->sp < cs->state) {
        // Not started: there is no suspended yield to receive a value.
        if (send_value != ko_const_none) {
            ko_raise_TypeError(KO_ERROR_TEXT("can't send non-None value to a just-started generator"));
        }
    } else {
        *cs->sp = send_value;
    }

    cs->old_globals = ko_globals_get();
    ko_globals_set(cs->fun_bc->context->module.globals);
    self->pend_exc = KO_OBJ_NULL;
    // The loop catches everything raised inside the frame, so the flag and globals below are
    // always restored.
    ko_vm_return_kind_t kind = ko_execute_bytecode(cs, throw_value);
    self->pend_exc = ko_const_none;
    ko_globals_set(cs->old_globals);

    switch (kind) {
        case KO_VM_RETURN_YIELD:
            *ret_val = *cs->sp;
            *cs->sp = ko_const_none;
            break;
        case KO_VM_RETURN_NORMAL:
            cs->ip = nullptr;
            *ret_val = *cs->sp;
            break;
        default: {
            cs->ip = nullptr;
            ko_obj_t exc = cs->state[0];
            if (ko_obj_exception_match(exc, &ko_type_StopIteration)) {
                exc = ko_obj_new_exception_msg(&ko_type_RuntimeError, KO_ERROR_TEXT("generator raised StopIteration"));
            }
            *ret_val = exc;
            break;
        }
    }
    if (cs->ip == nullptr) {
        // A finished frame keeps nothing alive but its function: clear the state words and
        // the exception stack after them.
        size_t n_state, n_exc_stack;
        ko_bc_decode_state_size(cs->fun_bc->bytecode, &n_state, &n_exc_stack);
        memset(cs->state, 0, ko_code_state_body_bytes(n_state, n_exc_stack));
        cs->sp = cs->state - 1;
        cs->exc_sp_idx = 0;
        cs->old_globals = nullptr;
    }
    return kind;
}

// Resumes and turns the outcome into a value or a raise. At the end of the generator,
// send/throw raise StopIteration; plain iteration returns the end marker with the value in
// stop_iteration_arg.
static ko_obj_t gen_resume_and_raise(ko_obj_t self_in, ko_obj_t send_value, ko_obj_t throw_value,
                                     bool raise_stop_iteration) {
    ko_obj_t ret;
    switch (ko_obj_gen_resume(self_in, send_value, throw_value, &ret)) {
        case KO_VM_RETURN_YIELD:
            return ret;
        case KO_VM_RETURN_NORMAL: {
            ko_obj_t value = ret == ko_const_none ? KO_OBJ_NULL : ret;
            if (raise_stop_iteration) {
                ko_raise_StopIteration(value);
            }
            return ko_make_stop_iteration(value);
        }
        default:
            nlr_raise(ret);
    }
}

static ko_obj_t gen_instance_iternext(ko_obj_t self_in) {
    return gen_resume_and_raise(self_in, ko_const_none, KO_OBJ_NULL, false);
}

// ---------------------------------------------------------------------------
// Methods.

static ko_obj_t gen_instance_send(ko_obj_t self_in, ko_obj_t send_value) {
    return gen_resume_and_raise(self_in, send_value, KO_OBJ_NULL, true);
}
KO_DEFINE_CONST_FUN_OBJ_2(gen_instance_send_obj, gen_instance_send);

// throw(type[, value[, traceback]]): an exception instance, or a class with an optional value
// that becomes the exception: an instance of the class is used as it is, a tuple gives the
// arguments, anything else is the one argument (throw(T, "msg") raises T("msg")). The
// traceback is ignored. What is not an exception is refused before the generator runs.
static ko_obj_t gen_instance_throw(size_t n_args, const ko_obj_t *args) {
    ko_obj_t exc = args[1];
    ko_obj_t value = n_args > 2 ? args[2] : ko_const_none;
    if (ko_obj_is_exception_type(exc)) {
        if (value != ko_const_none) {
            const ko_obj_type_t *type = (const ko_obj_type_t *)KO_OBJ_TO_PTR(exc);
            if (ko_obj_is_exception_instance(value) && ko_obj_exception_match(value, type)) {
                exc = value;
            } else if (ko_obj_is_type(value, &ko_type_tuple)) {
                size_t len;
                ko_obj_t *items;
                ko_obj_tuple_get(value, &len, &items);
                exc = ko_call_function_n_kw(exc, len, 0, items);
            } else {
                exc = ko_call_function_1(exc, value);
            }
        }
    } else if (!ko_obj_is_exception_instance(exc)) {
        ko_raise_TypeError(KO_ERROR_TEXT("exceptions must derive from BaseException"));
    } else if (value != ko_const_none) {
        ko_raise_TypeError(KO_ERROR_TEXT("instance exception may not have a separate value"));
    }
    exc = ko_make_raise_obj(exc);
    ko_obj_gen_instance_t *self = (ko_obj_gen_instance_t *)KO_OBJ_TO_PTR(args[0]);
    if (self->code_state.ip == nullptr) {
        // A finished generator has no frame to receive the exception: it comes straight
        // back, rather than being lost in a StopIteration.
        nlr_raise(exc);
    }
    return gen_resume_and_raise(args[0], ko_const_none, exc, true);
}
KO_DEFINE_CONST_FUN_OBJ_VAR_BETWEEN(gen_instance_throw_obj, 2, 4, gen_instance_throw);

// close(): throws the one static GeneratorExit in, so closing needs no heap memory.
static ko_obj_t gen_instance_close(ko_obj_t self_in) {
    ko_obj_exception_t *exit_exc = &KO_STATE_VM(ko_static_GeneratorExit_obj);
    ko_obj_exception_initialize0(exit_exc, &ko_type_GeneratorExit);
    ko_obj_t ret;
    switch (ko_obj_gen_resume(self_in, ko_const_none, KO_OBJ_FROM_PTR(exit_exc), &ret)) {
        case KO_VM_RETURN_YIELD:
            ko_raise_RuntimeError(KO_ERROR_TEXT("generator ignored GeneratorExit"));
        case KO_VM_RETURN_EXCEPTION:
            if (ko_obj_exception_match(ret, &ko_type_GeneratorExit)) {
                return ko_const_none;
            }
            nlr_raise(ret);
        default:
            return ko_const_none;
    }
}
KO_DEFINE_CONST_FUN_OBJ_1(gen_instance_close_obj, gen_instance_close);

// pend_throw(exc): arranges for exc to be thrown in at the next resume, whatever that resume
// passes; returns what was pending before (None for nothing). None cancels.
static ko_obj_t gen_instance_pend_throw(ko_obj_t self_in, ko_obj_t exc_in) {
    ko_obj_gen_instance_t *self = (ko_obj_gen_instance_t *)KO_OBJ_TO_PTR(self_in);
    if (self->pend_exc == KO_OBJ_NULL) {
        ko_raise_ValueError(KO_ERROR_TEXT("generator already executing"));
    }
    ko_obj_t prev = self->pend_exc;
    self->pend_exc = exc_in;
    return prev;
}
KO_DEFINE_CONST_FUN_OBJ_2(gen_instance_pend_throw_obj, gen_instance_pend_throw);

static void gen_instance_print(const ko_print_t *print, ko_obj_t self_in, ko_print_kind_t kind) {
    (void)kind;
    ko_obj_gen_instance_t *self = (ko_obj_gen_instance_t *)KO_OBJ_TO_PTR(self_in);
    const char *fmt = ko_obj_is_type(self_in, &ko_type_coro_instance) ? "<coroutine object '%q' at %p>"
                                                                      : "<generator object '%q' at %p>";
    ko_printf(print, fmt, ko_obj_fun_get_name(KO_OBJ_FROM_PTR(self->code_state.fun_bc)), self);
}

static const ko_rom_map_elem_t gen_instance_locals_table[] = {
    {KO_ROM_QSTR(KO_QSTR_close), KO_ROM_PTR(&gen_instance_close_obj)},
    {KO_ROM_QSTR(KO_QSTR_send), KO_ROM_PTR(&gen_instance_send_obj)},
    {KO_ROM_QSTR(KO_QSTR_throw), KO_ROM_PTR(&gen_instance_throw_obj)},
    {KO_ROM_QSTR(KO_QSTR_pend_throw), KO_ROM_PTR(&gen_instance_pend_throw_obj)},
};
KO_DEFINE_CONST_DICT(gen_instance_locals_dict, gen_instance_locals_table);

KO_DEFINE_CONST_OBJ_TYPE(ko_type_gen_instance, KO_QSTR_generator, KO_TYPE_FLAG_ITER_IS_ITERNEXT, print,
                         gen_instance_print, iternext, gen_instance_iternext, locals_dict, (ko_obj_dict_t *)&gen_instance_locals_dict);

// Coroutines: the generator methods, and __await__, which returns the coroutine itself.
static const ko_rom_map_elem_t coro_instance_locals_table[] = {
    {KO_ROM_QSTR(KO_QSTR_close), KO_ROM_PTR(&gen_instance_close_obj)},
    {KO_ROM_QSTR(KO_QSTR_send), KO_ROM_PTR(&gen_instance_send_obj)},
    {KO_ROM_QSTR(KO_QSTR_throw), KO_ROM_PTR(&gen_instance_throw_obj)},
    {KO_ROM_QSTR(KO_QSTR_pend_throw), KO_ROM_PTR(&gen_instance_pend_throw_obj)},
    {KO_ROM_QSTR(KO_QSTR___await__), KO_ROM_PTR(&ko_identity_obj)},
};
KO_DEFINE_CONST_DICT(coro_instance_locals_dict, coro_instance_locals_table);

KO_DEFINE_CONST_OBJ_TYPE(ko_type_coro_instance, KO_QSTR_coroutine, KO_TYPE_FLAG_ITER_IS_ITERNEXT, print,
                         gen_instance_print, iternext, gen_instance_iternext, locals_dict, (ko_obj_dict_t *)&coro_instance_locals_dict);
