// Runtime operations: the operations the interpreter loop, built-in functions and native
// modules use on objects (names, attributes, operators, calls, iteration, unpacking,
// imports). Errors are raised by non-local exit (py/nlr.h) and never returned.
#pragma once

#include "py/obj.h"
#include "py/map.h"
#include "py/state.h"
#include "py/exception.h"
#include "py/argcheck.h"
#include "py/hal.h"
#include "py/nlr.h"

// Result of resuming a generator-like object.
enum ko_vm_return_kind_t {
    KO_VM_RETURN_NORMAL = 0,
    KO_VM_RETURN_YIELD = 1,
    KO_VM_RETURN_EXCEPTION = 2,
};

// What a parsed source is (py/parse.h uses the same numbers).
enum ko_parse_input_kind_t {
    KO_PARSE_SINGLE_INPUT = 0,
    KO_PARSE_FILE_INPUT = 1,
    KO_PARSE_EVAL_INPUT = 2,
};

struct ko_lexer_t;

// Start-up: qstr pools, pre-built exceptions, sys.modules, __main__, sys.path, sys.argv.
void ko_init(void);
void ko_deinit(void);

// Pending exceptions (py/scheduler.cpp).
enum ko_handle_pending_behavior_t {
    KO_HANDLE_PENDING_CALLBACKS_ONLY = 0,
    KO_HANDLE_PENDING_CALLBACKS_AND_EXCEPTIONS = 1,
    KO_HANDLE_PENDING_CALLBACKS_AND_CLEAR_EXCEPTIONS = 2,
};
// The byte that the console's receive path turns into a KeyboardInterrupt (and discards the
// input queued before it), or -1 for none. The execution front end arms it (Ctrl-C, 3) only
// while compiled code runs.
extern volatile int ko_interrupt_char;
void ko_hal_set_interrupt_char(int c);
// Makes the pre-built KeyboardInterrupt pending (its traceback reset). Safe from any
// context; allocates nothing.
void ko_sched_keyboard_interrupt(void);
// Makes `exc` pending (a pre-built exception: nothing is allocated).
void ko_sched_exception(ko_obj_t exc);
// True while an exception is pending. Long native operations poll it and stop early,
// leaving the exception pending for the interpreter to raise.
bool ko_hal_is_interrupted(void);
// Takes the pending exception, if any: raises it (CALLBACKS_AND_EXCEPTIONS) or drops it
// (CALLBACKS_AND_CLEAR_EXCEPTIONS).
void ko_handle_pending_internal(ko_handle_pending_behavior_t behavior);
// Runs queued background work, then raises (raise_exc) or drops the pending exception.
static inline void ko_handle_pending(bool raise_exc) {
    background_callback_run_queued();
    if (KO_STATE_THREAD(ko_pending_exception) != KO_OBJ_NULL) {
        ko_handle_pending_internal(raise_exc ? KO_HANDLE_PENDING_CALLBACKS_AND_EXCEPTIONS
                                             : KO_HANDLE_PENDING_CALLBACKS_AND_CLEAR_EXCEPTIONS);
    }
}

// Current locals and globals.
static inline ko_obj_dict_t *ko_locals_get(void) { return KO_STATE_THREAD(dict_locals); }
static inline void ko_locals_set(ko_obj_dict_t *d) { KO_STATE_THREAD(dict_locals) = d; }
static inline ko_obj_dict_t *ko_globals_get(void) { return KO_STATE_THREAD(dict_globals); }
static inline void ko_globals_set(ko_obj_dict_t *d) { KO_STATE_THREAD(dict_globals) = d; }

// The dictionaries that were current before code ran with others (eval, exec, code objects),
// on the C stack of the caller. ko_restore_dicts_push saves the current pair in `saved`,
// makes `globals` and `locals` current and arms a non-local-exit callback that puts the saved
// pair back if a raise leaves; ko_restore_dicts_pop disarms it and puts them back itself.
struct ko_restore_dicts_t {
    nlr_jump_callback_node_t node;
    ko_obj_dict_t *globals;
    ko_obj_dict_t *locals;
};
void ko_restore_dicts_push(ko_restore_dicts_t *saved, ko_obj_dict_t *globals, ko_obj_dict_t *locals);
static inline void ko_restore_dicts_pop(void) { nlr_pop_jump_callback(true); }

ko_obj_t ko_load_name(qstr qst);
ko_obj_t ko_load_global(qstr qst);
ko_obj_t ko_load_build_class(void);
// A built-in name (the builtins override dict, then the builtins table), or KO_OBJ_NULL.
ko_obj_t ko_load_builtin(qstr qst);
// NameError "name '%q' isn't defined".
[[noreturn]] void ko_raise_name_error(qstr qst);
void ko_store_name(qstr qst, ko_obj_t obj);
void ko_store_global(qstr qst, ko_obj_t obj);
// Unbind a name from the locals or globals dict; NameError (as for a load) if it is not bound.
void ko_delete_name(qstr qst);
void ko_delete_global(qstr qst);

ko_obj_t ko_unary_op(ko_unary_op_t op, ko_obj_t arg);
ko_obj_t ko_binary_op(ko_binary_op_t op, ko_obj_t lhs, ko_obj_t rhs);
// A binary operator on two small ints; KO_OBJ_NULL for one they do not support. Allocates
// only for results outside the small-int range.
ko_obj_t ko_small_int_binary_op(ko_binary_op_t op, ko_obj_t lhs, ko_obj_t rhs);
// Special-method names (qstrs, 0 for none) by operator.
extern const uint16_t ko_unary_op_method_name[KO_UNARY_OP_NUM];
extern const uint16_t ko_binary_op_method_name[KO_BINARY_OP_NUM];

// Calls: args holds n_args positional values then n_kw (name, value) pairs.
ko_obj_t ko_call_function_0(ko_obj_t fun);
ko_obj_t ko_call_function_1(ko_obj_t fun, ko_obj_t arg);
ko_obj_t ko_call_function_2(ko_obj_t fun, ko_obj_t arg1, ko_obj_t arg2);
ko_obj_t ko_call_function_n_kw(ko_obj_t fun, size_t n_args, size_t n_kw, const ko_obj_t *args);
// args[0] the function, args[1] self or NULL, then the arguments.
ko_obj_t ko_call_method_n_kw(size_t n_args, size_t n_kw, const ko_obj_t *args);
// A temporary argument array of n_words for a call being assembled: on the Python stack when
// it leaves most of the stack's free room to the callee, else on the heap (*on_heap). Release
// it with ko_call_args_free after the call (a raise releases a Python-stack array itself).
#define KO_CALL_ARGS_PYSTACK_SHARE (4)  // an array may take this fraction of the free room
ko_obj_t *ko_call_args_alloc_slow(size_t n_words, bool *on_heap);
static KO_ALWAYSINLINE ko_obj_t *ko_call_args_alloc(size_t n_words, bool *on_heap) {
    uint8_t *cur = KO_STATE_THREAD(pystack_cur);
    size_t bytes = (n_words * sizeof(ko_obj_t) + 7) & ~(size_t)7;
    if (KO_LIKELY(bytes <= (size_t)(KO_STATE_THREAD(pystack_end) - cur) / KO_CALL_ARGS_PYSTACK_SHARE)) {
        *on_heap = false;
        KO_STATE_THREAD(pystack_cur) = cur + bytes;
        return (ko_obj_t *)cur;
    }
    return ko_call_args_alloc_slow(n_words, on_heap);
}
static KO_ALWAYSINLINE void ko_call_args_free(ko_obj_t *args, size_t n_words, bool on_heap) {
    (void)n_words;
    if (KO_LIKELY(!on_heap)) {
        KO_STATE_THREAD(pystack_cur) = (uint8_t *)args;  // the top allocation of the Python stack
    } else {
        m_free(args);
    }
}
// Star forms: the positional count in bits 0..7 of n_args_n_kw, keyword pairs in bits 8..15,
// and the star mask as the last word of args.
ko_obj_t ko_call_method_n_kw_var(bool have_self, size_t n_args_n_kw, const ko_obj_t *args);
// Calls meth with self prepended to the arguments (the frame of bound-method calls).
ko_obj_t ko_call_method_self_n_kw(ko_obj_t meth, ko_obj_t self, size_t n_args, size_t n_kw, const ko_obj_t *args);
// Calls fun(arg) and prints any exception to the console instead of raising.
ko_obj_t ko_call_function_1_protected(ko_obj_t fun, ko_obj_t arg);
ko_obj_t ko_call_function_2_protected(ko_obj_t fun, ko_obj_t arg1, ko_obj_t arg2);

// Unpacking: items are written in reverse order (first item ends on top of the stack).
void ko_unpack_sequence(ko_obj_t seq, size_t num, ko_obj_t *items);
void ko_unpack_ex(ko_obj_t seq, size_t num, ko_obj_t *items);

// map[key] = value for a dict display (STORE_MAP): a dict's store, or the subscript store of
// any other object (OrderedDict({...}) stores into what calling the name OrderedDict gave).
// Returns map.
ko_obj_t ko_store_map(ko_obj_t map, ko_obj_t key, ko_obj_t value);
ko_obj_t ko_load_attr(ko_obj_t base, qstr attr);
void ko_convert_member_lookup(ko_obj_t obj, const ko_obj_type_t *type, ko_obj_t member, ko_obj_t *dest);
// A native method fetched from `type` rather than an instance: calling it requires the first
// argument to be exactly of that type. Allocates.
ko_obj_t ko_obj_new_checked_fun(const ko_obj_type_t *type, ko_obj_t fun);
void ko_load_method(ko_obj_t base, qstr attr, ko_obj_t *dest);
void ko_load_method_maybe(ko_obj_t base, qstr attr, ko_obj_t *dest);
void ko_load_method_protected(ko_obj_t obj, qstr attr, ko_obj_t *dest, bool catch_all_exc);
// super().attr for a method call (py/objtype.cpp): on entry dest[0] is the class and
// dest[1] the object; on return dest[0] is the method and dest[1] its self (or NULL).
void ko_load_super_method(qstr attr, ko_obj_t *dest);
void ko_store_attr(ko_obj_t base, qstr attr, ko_obj_t val);

// Iteration: ko_iternext returns KO_OBJ_NULL at the end (a return value is left in
// stop_iteration_arg); ko_iternext_allow_raise lets a __next__'s StopIteration propagate.
ko_obj_t ko_getiter(ko_obj_t o, ko_obj_iter_buf_t *iter_buf);
// The "next" function of a type whose objects are their own iterators, or NULL.
ko_iternext_fun_t ko_type_get_iternext(const ko_obj_type_t *type);
ko_obj_t ko_iternext_allow_raise(ko_obj_t o);
ko_obj_t ko_iternext(ko_obj_t o);
ko_vm_return_kind_t ko_resume(ko_obj_t self_in, ko_obj_t send_value, ko_obj_t throw_value, ko_obj_t *ret_val);
// Resumes a generator or coroutine instance (py/objgenerator.cpp) with exactly one of
// send_value and throw_value (the other NULL).
ko_vm_return_kind_t ko_obj_gen_resume(ko_obj_t self_in, ko_obj_t send_value, ko_obj_t throw_value, ko_obj_t *ret_val);
static inline ko_obj_t ko_make_stop_iteration(ko_obj_t o) {
    KO_STATE_THREAD(stop_iteration_arg) = o;
    return KO_OBJ_NULL;
}

ko_obj_t ko_make_raise_obj(ko_obj_t o);

ko_obj_t ko_import_name(qstr name, ko_obj_t fromlist, ko_obj_t level);
// The built-in __import__(name, globals, locals, fromlist, level) (1 to 5 arguments).
ko_obj_t ko_builtin___import___default(size_t n_args, const ko_obj_t *args);
ko_obj_t ko_import_from(ko_obj_t module, qstr name);
// Loads a precompiled module from `reader` (closed in every case) into `context` and runs it
// with the context's globals as globals and locals (the previous ones are restored).
void ko_exec_kor_module(struct ko_reader_t *reader, ko_module_context_t *context);
void ko_import_all(ko_obj_t module);

// Parses, compiles and (when globals is given) runs a source with the given dictionaries
// current; restores the previous ones even if it raises.
ko_obj_t ko_parse_compile_execute(ko_lexer_t *lex, ko_parse_input_kind_t parse_input_kind, ko_obj_dict_t *globals,
                                  ko_obj_dict_t *locals);

// Built-in functions shared by several types.
KO_DECLARE_CONST_FUN_OBJ_1(ko_builtin_next_obj);
KO_DECLARE_CONST_FUN_OBJ_1(ko_builtin_iter_obj);
KO_DECLARE_CONST_FUN_OBJ_1(ko_builtin_abs_obj);
KO_DECLARE_CONST_FUN_OBJ_2(ko_op_contains_obj);
KO_DECLARE_CONST_FUN_OBJ_2(ko_op_getitem_obj);
KO_DECLARE_CONST_FUN_OBJ_3(ko_op_setitem_obj);
KO_DECLARE_CONST_FUN_OBJ_2(ko_op_delitem_obj);
KO_DECLARE_CONST_FUN_OBJ_VAR_BETWEEN(ko_builtin___import___obj);
KO_DECLARE_CONST_FUN_OBJ_VAR(ko_builtin___build_class___obj);
KO_DECLARE_CONST_FUN_OBJ_KW(ko_builtin_print_obj);
KO_DECLARE_CONST_FUN_OBJ_1(ko_builtin_repr_obj);
// Built-in functions implemented with their subsystems (compiler front end, line editor,
// file system, help text).
KO_DECLARE_CONST_FUN_OBJ_VAR_BETWEEN(ko_builtin_compile_obj);
KO_DECLARE_CONST_FUN_OBJ_VAR_BETWEEN(ko_builtin_eval_obj);
KO_DECLARE_CONST_FUN_OBJ_VAR_BETWEEN(ko_builtin_exec_obj);
KO_DECLARE_CONST_FUN_OBJ_VAR_BETWEEN(ko_builtin_help_obj);
KO_DECLARE_CONST_FUN_OBJ_VAR_BETWEEN(ko_builtin_input_obj);
KO_DECLARE_CONST_FUN_OBJ_KW(ko_builtin_open_obj);
