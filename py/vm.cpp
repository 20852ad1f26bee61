// The bytecode interpreter loop.
//
// One call runs one frame (py/objfun.h) until it returns, yields or lets an exception
// escape. Calls to bytecode functions made by the frame run in the same loop: the callee's
// frame is allocated on the Python stack and becomes the current frame while its caller
// waits in a small array of this call's (deeper nesting goes through the normal call path).
// Invariants of the working state:
// - ip and sp live in registers; before each instruction its address is stored in the
//   frame's ip, so exception handling, tracebacks and suspension see the instruction being
//   executed (a waiting caller's ip names its call instruction, its sp the slot that
//   receives the result). sp is written back to the frame only where handling needs it.
// - Local slot i is fastn[-i]; the value stack grows upward from state[0].
// - exc_sp points at the top entry of the current frame's exception stack (below it when
//   empty); a waiting caller keeps its depth in exc_sp_idx. cur_cs, exc_sp and the callers
//   array are volatile because they change after the non-local-exit frame is pushed and are
//   read after a jump returns to it.
// - An entry stays on the exception stack while its handler runs; a handler has started
//   when its address is not above the current instruction. Bit 1 of val_sp tags finally
//   and with blocks.
// - The finally protocol: the top of the value stack when a finally (or with) handler runs
//   is None (normal completion), an exception (re-raised at its end), -1 above a return
//   value (a pending return) or an unwind count n >= 0 above a jump target (a pending jump).
// - While a handler runs, the Python stack ends at its frame: a non-local exit may have
//   reset it lower, and handling sets it back.
//
// Dispatch is one indexed jump through a 256-entry table of label addresses; the hottest
// binary operators have their own entries with small-int (and float) fast paths, and name,
// method and instance-attribute lookups go through small caches of map slot positions.
#include <cstring>

// Keep one dispatch jump per handler: merging the handlers' identical tails (cross-jumping)
// or hoisting their table loads (global CSE) would funnel many opcodes through a few shared
// indirect jumps, which predict badly. Frames are a few words: clear them in line rather
// than through memset.
#pragma GCC optimize("no-crossjumping", "no-gcse", "no-tree-loop-distribute-patterns", "no-tree-vectorize")

#include "py/bc.h"
#include "py/exception.h"
#include "py/hal.h"
#include "py/iter_inline.h"
#include "py/nlr.h"
#include "py/objfun.h"
#include "py/objlist.h"
#include "py/objtuple.h"
#include "py/objtype.h"
#include "py/pystack.h"
#include "py/rawcode.h"
#include "py/runtime.h"
#include "py/sequence.h"
#include "py/stackctrl.h"

// ---------------------------------------------------------------------------
// Map-slot caches for name lookups: the position where a name was last found, indexed by
// the address of the instruction that looked it up. A position is only trusted after the
// slot's key is checked, so a stale or shared entry merely costs a normal lookup.

#define VM_CACHE_BITS (8)
#define VM_CACHE_SIZE (1 << VM_CACHE_BITS)
static uint16_t vm_globals_cache[VM_CACHE_SIZE];
// Methods found in a base class: the instance's class, the class that defines the method and
// its map slot, valid while ko_class_version is unchanged (and the slot still holds the
// name). Indexed like the others but smaller: fewer instructions call inherited methods.
#define VM_INHERITED_CACHE_SIZE (128)
struct vm_inherited_t {
    const ko_obj_type_t *type;
    const ko_obj_type_t *owner;
    ko_map_t *map;
    uint32_t version;
    uint16_t slot;
};
static vm_inherited_t vm_inherited_cache[VM_INHERITED_CACHE_SIZE];
static uint16_t vm_builtins_cache[VM_CACHE_SIZE];
static uint16_t vm_methods_cache[VM_CACHE_SIZE];
static uint16_t vm_members_cache[VM_CACHE_SIZE];

// Instances of user classes without special accessors (no properties, descriptors,
// __setattr__ or __delattr__) keep their attributes in their member map, which a load
// consults first and a store writes directly.
static KO_ALWAYSINLINE ko_map_t *plain_instance_members(ko_obj_t obj) {
    if (!KO_OBJ_IS_OBJ(obj)) {
        return nullptr;
    }
    const ko_obj_type_t *type = ((ko_obj_base_t *)KO_OBJ_TO_PTR(obj))->type;
    if ((type->flags & (KO_TYPE_FLAG_INSTANCE_TYPE | KO_TYPE_FLAG_SPECIAL_ACCESSORS)) != KO_TYPE_FLAG_INSTANCE_TYPE) {
        return nullptr;
    }
    return &((ko_obj_instance_t *)KO_OBJ_TO_PTR(obj))->members;
}

// Whether an instance's member map holds `key` (an interned string). Member maps are small:
// comparing the words of their few slots is cheaper than hashing.
static KO_ALWAYSINLINE bool members_have(ko_map_t *members, ko_obj_t key) {
    if (members->used == 0) {
        return false;
    }
    if (members->alloc < 16 && members->all_keys_are_qstrs) {
        for (size_t i = 0; i < members->alloc; ++i) {
            if (members->table[i].key == key) {
                return true;
            }
        }
        return false;
    }
    return ko_map_lookup(members, key, KO_MAP_LOOKUP) != nullptr;
}

// Truth of a condition: booleans, None and small ints without a call.
static KO_ALWAYSINLINE bool truth(ko_obj_t o) {
    if (o == ko_const_true) {
        return true;
    }
    if (o == ko_const_false || o == ko_const_none) {
        return false;
    }
    if (KO_OBJ_IS_SMALL_INT(o)) {
        return o != KO_OBJ_NEW_SMALL_INT(0);
    }
    return ko_obj_is_true(o);
}

static KO_ALWAYSINLINE size_t cache_index(const uint8_t *ip) {
    return ((uintptr_t)ip ^ ((uintptr_t)ip >> VM_CACHE_BITS)) & (VM_CACHE_SIZE - 1);
}

// The index for a lookup whose answer depends on the object's class as well: a call site
// that sees instances of several classes keeps one entry for each.
static KO_ALWAYSINLINE size_t cache_index_typed(const uint8_t *ip, const void *type) {
    return ((uintptr_t)ip ^ ((uintptr_t)ip >> VM_CACHE_BITS) ^ ((uintptr_t)type >> 5)) & (VM_CACHE_SIZE - 1);
}

// The value of `key` in `map`, or NULL; remembers the slot in *slot.
static KO_ALWAYSINLINE ko_obj_t map_get_cached(ko_map_t *map, ko_obj_t key, uint16_t *slot) {
    size_t pos = *slot;
    if (KO_LIKELY(pos < map->alloc && map->table[pos].key == key)) {
        return map->table[pos].value;
    }
    ko_map_elem_t *elem = ko_map_lookup(map, key, KO_MAP_LOOKUP);
    if (elem == nullptr) {
        return KO_OBJ_NULL;
    }
    *slot = (uint16_t)(elem - map->table);
    return elem->value;
}

// The entry of the inherited-member cache for an instance of `type` at a call site.
static KO_ALWAYSINLINE vm_inherited_t *inherited_entry(const ko_obj_type_t *type, size_t idx) {
    return &vm_inherited_cache[(idx ^ ((uintptr_t)type >> 5)) & (VM_INHERITED_CACHE_SIZE - 1)];
}

// The member the entry remembers for `key` on instances of `type`, with the class defining
// it in *owner, or NULL if the entry is not for them (or stale).
static KO_ALWAYSINLINE ko_obj_t inherited_hit(const vm_inherited_t *e, const ko_obj_type_t *type, ko_obj_t key,
                                             const ko_obj_type_t **owner) {
    if (e->type == type && e->version == ko_class_version && e->slot < e->map->alloc &&
        e->map->table[e->slot].key == key) {
        *owner = e->owner;
        return e->map->table[e->slot].value;
    }
    return KO_OBJ_NULL;
}

// The member an instance of `type` finds under `key` among its classes (its own class first,
// which the caller has tried), with the class defining it in *owner; remembered in the
// entry. NULL when the full lookup must answer.
static KO_NOINLINE ko_obj_t inherited_member_fill(vm_inherited_t *e, const ko_obj_type_t *type, qstr qst,
                                                 const ko_obj_type_t **owner) {
    ko_map_elem_t *elem;
    if (!ko_obj_class_find_member(type, qst, owner, &elem)) {
        return KO_OBJ_NULL;
    }
    ko_map_t *map = &KO_OBJ_TYPE_GET_SLOT(*owner, locals_dict)->map;
    e->type = type;
    e->owner = *owner;
    e->map = map;
    e->version = ko_class_version;
    e->slot = (uint16_t)(elem - map->table);
    return elem->value;
}

static KO_NOINLINE ko_obj_t load_builtin_cached(qstr qst, size_t idx) {
    ko_obj_t key = KO_OBJ_NEW_QSTR(qst);
    ko_obj_dict_t *override = KO_STATE_VM(ko_module_builtins_override_dict);
    if (override != nullptr) {
        ko_map_elem_t *elem = ko_map_lookup(&override->map, key, KO_MAP_LOOKUP);
        if (elem != nullptr) {
            return elem->value;
        }
    }
    ko_obj_t value = map_get_cached((ko_map_t *)&ko_module_builtins_globals.map, key, &vm_builtins_cache[idx]);
    if (value == KO_OBJ_NULL) {
        ko_raise_name_error(qst);
    }
    return value;
}

// Names found missing from a globals map (built-ins, mostly): the name, the map and the
// count of keys added to any map at the time, valid while that count is unchanged (py/map.h).
#define VM_ABSENT_CACHE_SIZE (128)
struct vm_absent_t {
    const ko_map_t *map;
    uint32_t insertions;
    qstr name;
};
static vm_absent_t vm_globals_absent[VM_ABSENT_CACHE_SIZE];

static KO_ALWAYSINLINE ko_obj_t load_global_cached(qstr qst, const uint8_t *insn) {
    size_t idx = cache_index(insn);
    ko_map_t *globals = &ko_globals_get()->map;
    ko_obj_t key = KO_OBJ_NEW_QSTR(qst);
    uint16_t *slot = &vm_globals_cache[idx];
    size_t pos = *slot;
    if (KO_LIKELY(pos < globals->alloc && globals->table[pos].key == key)) {
        return globals->table[pos].value;
    }
    // A built-in name misses in the globals first: remember that it did, and skip the search
    // until some map gains a key.
    vm_absent_t *absent = &vm_globals_absent[idx & (VM_ABSENT_CACHE_SIZE - 1)];
    if (absent->map != globals || absent->insertions != ko_map_key_insertions || absent->name != qst) {
        ko_map_elem_t *elem = ko_map_lookup(globals, key, KO_MAP_LOOKUP);
        if (elem != nullptr) {
            *slot = (uint16_t)(elem - globals->table);
            return elem->value;
        }
        absent->map = globals;
        absent->insertions = ko_map_key_insertions;
        absent->name = qst;
    }
    return load_builtin_cached(qst, idx);
}

// Stores into a dict through the cache when the name is already there.
static KO_ALWAYSINLINE void store_cached(ko_obj_dict_t *dict, qstr qst, ko_obj_t value, const uint8_t *insn) {
    ko_map_t *map = &dict->map;
    ko_obj_t key = KO_OBJ_NEW_QSTR(qst);
    uint16_t *slot = &vm_globals_cache[cache_index(insn)];
    size_t pos = *slot;
    if (KO_LIKELY(pos < map->alloc && map->table[pos].key == key && !map->is_fixed)) {
        map->table[pos].value = value;
        return;
    }
    ko_obj_dict_store(KO_OBJ_FROM_PTR(dict), key, value);
    ko_map_elem_t *elem = ko_map_lookup(map, key, KO_MAP_LOOKUP);
    if (elem != nullptr) {
        *slot = (uint16_t)(elem - map->table);
    }
}

// ---------------------------------------------------------------------------
// Exception helpers.

[[noreturn]] static KO_NOINLINE void raise_unbound_local(void) {
    ko_raise_msg(&ko_type_NameError, KO_ERROR_TEXT("local variable referenced before assignment"));
}

// Records `ctx` as the __context__ of `exc` unless it is the same object, keeping the
// chain free of cycles: if exc already appears in ctx's chain, the chain is cut there.
static void set_context(ko_obj_t exc, ko_obj_t ctx) {
    if (ctx == KO_OBJ_NULL || ctx == exc) {
        return;
    }
    ko_obj_exception_t *native = ko_obj_exception_get_native(exc);
    if (native == nullptr) {
        return;
    }
    ko_obj_t o = ctx;
    for (int depth = 0; depth < 1000; ++depth) {
        ko_obj_exception_t *n = ko_obj_exception_get_native(o);
        if (n == nullptr || n->context == nullptr) {
            break;
        }
        if (KO_OBJ_FROM_PTR(n->context) == exc) {
            n->context = nullptr;
            break;
        }
        o = KO_OBJ_FROM_PTR(n->context);
    }
    native->context = (ko_obj_exception_t *)KO_OBJ_TO_PTR(ctx);
}

static bool has_context(ko_obj_t exc) {
    ko_obj_exception_t *native = ko_obj_exception_get_native(exc);
    return native != nullptr && native->context != nullptr;
}

// The exception being handled nearest to the top of the exception stack, or NULL.
static ko_obj_t active_exception(ko_exc_stack_t *exc_sp, ko_exc_stack_t *exc_stack) {
    for (; exc_sp >= exc_stack; --exc_sp) {
        if (exc_sp->prev_exc != KO_OBJ_NULL) {
            return exc_sp->prev_exc;
        }
    }
    return KO_OBJ_NULL;
}

// Adds a traceback entry for the instruction the frame is executing.
static void add_traceback(ko_code_state_t *code_state, ko_obj_t exc) {
    const ko_obj_fun_bc_t *fun = code_state->fun_bc;
    ko_bc_prelude_t prelude;
    ko_bc_prelude_decode(fun->bytecode, &prelude);
    const qstr_short_t *qstr_table = fun->context->constants.qstr_table;
    size_t offset = (size_t)(code_state->ip - prelude.opcodes);
    size_t line = ko_bc_get_source_line(prelude.line_info, prelude.line_info_top, offset);
    ko_obj_exception_add_traceback(exc, qstr_table[0], line, qstr_table[prelude.name]);
}

#define EXC_TAG_FINALLY ((uintptr_t)2)
#define EXC_IS_FINALLY(e) (((uintptr_t)(e)->val_sp & EXC_TAG_FINALLY) != 0)
#define EXC_VAL_SP(e) ((ko_obj_t *)((uintptr_t)(e)->val_sp & ~(uintptr_t)3))

// ---------------------------------------------------------------------------
// Frames of bytecode calls made from the loop run in the same loop: each is allocated on the
// Python stack like any call's frame, and the calling frames wait in a small array of the
// loop's own (calls nested deeper than that go through the normal call path).

#define VM_MAX_NESTED_FRAMES (48)

// Leaves a called frame: restores the caller's globals and releases the frame.
static KO_ALWAYSINLINE void pop_frame(ko_code_state_t *code_state) {
    ko_globals_set(code_state->old_globals);
    ko_pystack_free(code_state);
}

// The Python-stack top while `code_state` is the innermost frame: the entry frame's top is
// where the stack was when the loop was entered; a called frame ends the stack.
static uint8_t *frame_top(ko_code_state_t *code_state, ko_code_state_t *entry_cs, uint8_t *entry_pystack) {
    if (code_state == entry_cs) {
        return entry_pystack;
    }
    size_t n_state, n_exc_stack;
    ko_bc_decode_state_size(code_state->fun_bc->bytecode, &n_state, &n_exc_stack);
    size_t frame_bytes = ko_code_state_bytes(n_state, n_exc_stack);
    return (uint8_t *)code_state + KO_ALIGN_UP(frame_bytes, KO_PYSTACK_ALIGN);
}

// A call of a native function of a fixed or variable positional signature, made without
// the generic call path when the arguments fit it (no keywords): the common method calls on
// built-in objects (list.append, dict.get, str.split ...). Returns KO_OBJ_NULL (nothing
// called) for any other callee or argument shape.
static KO_ALWAYSINLINE ko_obj_t call_native_direct(ko_obj_t fun, size_t n_args, const ko_obj_t *args, bool *called) {
    *called = false;
    if (!KO_OBJ_IS_OBJ(fun)) {
        return KO_OBJ_NULL;
    }
    const ko_obj_type_t *type = ((const ko_obj_base_t *)KO_OBJ_TO_PTR(fun))->type;
    const ko_obj_fun_builtin_fixed_t *fixed = (const ko_obj_fun_builtin_fixed_t *)KO_OBJ_TO_PTR(fun);
    if (type == &ko_type_fun_builtin_1 && n_args == 1) {
        *called = true;
        return fixed->fun._1(args[0]);
    }
    if (type == &ko_type_fun_builtin_2 && n_args == 2) {
        *called = true;
        return fixed->fun._2(args[0], args[1]);
    }
    if (type == &ko_type_fun_builtin_var) {
        const ko_obj_fun_builtin_var_t *var = (const ko_obj_fun_builtin_var_t *)KO_OBJ_TO_PTR(fun);
        uint32_t sig = var->sig;
        if (!(sig & 1) && n_args >= (sig >> 17) && n_args <= ((sig >> 1) & 0xffff)) {
            *called = true;
            return var->fun.var(n_args, args);
        }
        return KO_OBJ_NULL;
    }
    if (type == &ko_type_fun_builtin_3 && n_args == 3) {
        *called = true;
        return fixed->fun._3(args[0], args[1], args[2]);
    }
    if (type == &ko_type_fun_builtin_0 && n_args == 0) {
        *called = true;
        return fixed->fun._0();
    }
    return KO_OBJ_NULL;
}

// ---------------------------------------------------------------------------
// The dispatch table: generated from the opcode list (py/bc.h), with the hottest binary
// operators given their own entries.

#define VM_BINOP(op) (0xd7 + KO_BINARY_OP_##op)
#define VM_SEL_HOT_(n)                                                                           \
    ((n) == VM_BINOP(ADD) || (n) == VM_BINOP(INPLACE_ADD))                 ? &&entry_binary_add        \
    : ((n) == VM_BINOP(SUBTRACT) || (n) == VM_BINOP(INPLACE_SUBTRACT))     ? &&entry_binary_subtract   \
    : ((n) == VM_BINOP(MULTIPLY) || (n) == VM_BINOP(INPLACE_MULTIPLY))     ? &&entry_binary_multiply   \
    : ((n) == VM_BINOP(MODULO) || (n) == VM_BINOP(INPLACE_MODULO))         ? &&entry_binary_modulo     \
    : ((n) == VM_BINOP(FLOOR_DIVIDE) || (n) == VM_BINOP(INPLACE_FLOOR_DIVIDE)) ? &&entry_binary_floor_divide \
    : ((n) == VM_BINOP(LESS))                                              ? &&entry_binary_less       \
    : ((n) == VM_BINOP(MORE))                                              ? &&entry_binary_more       \
    : ((n) == VM_BINOP(LESS_EQUAL))                                        ? &&entry_binary_less_equal \
    : ((n) == VM_BINOP(MORE_EQUAL))                                        ? &&entry_binary_more_equal \
    : ((n) == VM_BINOP(EQUAL))                                             ? &&entry_binary_equal      \
    : ((n) == VM_BINOP(NOT_EQUAL))                                         ? &&entry_binary_not_equal  \
    : ((n) == VM_BINOP(IS))                                                ? &&entry_binary_is         \
                                                                           :
#define VM_ENTRY_(n, L, D) \
    (VM_SEL_HOT_(n) KO_BC_OPCODE_LIST_CTX(KO_BC_DISPATCH_SEL_OP_, KO_BC_DISPATCH_SEL_RANGE_, n, L) D),
#define VM_R4_(L, D, b) \
    VM_ENTRY_((b) + 0, L, D) VM_ENTRY_((b) + 1, L, D) VM_ENTRY_((b) + 2, L, D) VM_ENTRY_((b) + 3, L, D)
#define VM_R16_(L, D, b) VM_R4_(L, D, (b) + 0) VM_R4_(L, D, (b) + 4) VM_R4_(L, D, (b) + 8) VM_R4_(L, D, (b) + 12)
#define VM_R64_(L, D, b) \
    VM_R16_(L, D, (b) + 0) VM_R16_(L, D, (b) + 16) VM_R16_(L, D, (b) + 32) VM_R16_(L, D, (b) + 48)
#define VM_DISPATCH_TABLE(L, D) VM_R64_(L, D, 0) VM_R64_(L, D, 64) VM_R64_(L, D, 128) VM_R64_(L, D, 192)
#define VM_LABEL(name) &&entry_##name

// ---------------------------------------------------------------------------

ko_vm_return_kind_t ko_execute_bytecode(ko_code_state_t *entry_cs, ko_obj_t inject_exc_in) {
    static const void *const entry_table[256] = {VM_DISPATCH_TABLE(VM_LABEL, &&entry_invalid)};

    // The frame being run: entry_cs, or a frame of a bytecode function it called (frames of
    // such calls run in this same loop; their callers wait in `callers`, see call_bytecode).
    ko_code_state_t *volatile cur_cs = entry_cs;
    ko_code_state_t *volatile callers[VM_MAX_NESTED_FRAMES];
    volatile size_t n_callers = 0;
    ko_exc_stack_t *volatile exc_sp = ko_code_state_exc_stack(entry_cs) - 1 + entry_cs->exc_sp_idx;
    volatile ko_obj_t inject_exc = inject_exc_in;
    uint8_t *const entry_pystack = KO_STATE_THREAD(pystack_cur);

    for (;;) {
        nlr_buf_t nlr;
        if (nlr_push(&nlr) == 0) {
            ko_code_state_t *code_state;
            ko_obj_t *fastn;
            ko_exc_stack_t *exc_stack;
            const ko_obj_fun_bc_t *fun;
            const qstr_short_t *qstr_table;
            const uint8_t *ip;
            ko_obj_t *sp;
            uint8_t op;
            ko_obj_t exc_to_raise;
            size_t unwind_count;
            size_t call_n_args;
            size_t call_n_kw;
            const ko_obj_t *call_args;

// Makes cur_cs the frame the loop works on (its exc_sp must already be set).
#define LOAD_FRAME()                                                \
    do {                                                            \
        code_state = cur_cs;                                        \
        fastn = &code_state->state[code_state->n_state - 1];        \
        exc_stack = ko_code_state_exc_stack(code_state);            \
        fun = code_state->fun_bc;                                   \
        qstr_table = fun->context->constants.qstr_table;            \
        ip = code_state->ip;                                        \
        sp = code_state->sp;                                        \
    } while (0)
            LOAD_FRAME();

#define PUSH(v) (*++sp = (v))
#define POP() (*sp--)
#define TOP() (*sp)
#define SET_TOP(v) (*sp = (v))
#define DECODE_UINT size_t unum = ko_bc_decode_uint(&ip)
#define DECODE_QSTR qstr qst = qstr_table[ko_bc_decode_uint(&ip)]
#define DECODE_SLABEL intptr_t slab = ko_bc_decode_slabel(&ip)
#define DECODE_ULABEL size_t ulab = ko_bc_decode_ulabel(&ip)
#define DISPATCH()             \
    do {                       \
        code_state->ip = ip;   \
        op = *ip++;            \
        goto *entry_table[op]; \
    } while (0)
// Runs background work and raises a pending exception; the frame's ip still names the
// jump or call that passed the check, which is where a traceback points.
#define PENDING_CHECK()                                                             \
    do {                                                                            \
        background_callback_run_queued();                                           \
        if (KO_UNLIKELY(KO_STATE_THREAD(ko_pending_exception) != KO_OBJ_NULL)) {    \
            ko_handle_pending_internal(KO_HANDLE_PENDING_CALLBACKS_AND_EXCEPTIONS); \
        }                                                                           \
    } while (0)
#define DISPATCH_WITH_PENDING() \
    do {                        \
        PENDING_CHECK();        \
        DISPATCH();             \
    } while (0)
#define RAISE(o)              \
    do {                      \
        exc_to_raise = (o);   \
        goto raise_from_loop; \
    } while (0)

            // A suspended generator resumed with an exception raises it at its current
            // instruction (YIELD_FROM throws it into the delegate instead).
            if (inject_exc != KO_OBJ_NULL && *ip != KO_BC_YIELD_FROM) {
                ko_obj_t exc = inject_exc;
                inject_exc = KO_OBJ_NULL;
                RAISE(ko_make_raise_obj(exc));
            }

            DISPATCH();

        // ---- constants
        entry_LOAD_CONST_FALSE:
            PUSH(ko_const_false);
            DISPATCH();
        entry_LOAD_CONST_NONE:
            PUSH(ko_const_none);
            DISPATCH();
        entry_LOAD_CONST_TRUE:
            PUSH(ko_const_true);
            DISPATCH();
        entry_LOAD_CONST_SMALL_INT: {
            intptr_t v = ko_bc_decode_sint(&ip);
            PUSH(KO_OBJ_NEW_SMALL_INT(v));
            DISPATCH();
        }
        entry_LOAD_CONST_SMALL_INT_MULTI:
            PUSH(KO_OBJ_NEW_SMALL_INT((ko_int_t)op - KO_BC_LOAD_CONST_SMALL_INT_MULTI_BASE));
            DISPATCH();
        entry_LOAD_CONST_STRING: {
            DECODE_QSTR;
            PUSH(KO_OBJ_NEW_QSTR(qst));
            DISPATCH();
        }
        entry_LOAD_CONST_OBJ: {
            DECODE_UINT;
            PUSH(fun->context->constants.obj_table[unum]);
            DISPATCH();
        }
        entry_LOAD_NULL:
            PUSH(KO_OBJ_NULL);
            DISPATCH();

        // ---- locals and cells
        entry_LOAD_FAST_MULTI: {
            ko_obj_t v = fastn[-(ko_int_t)(op - KO_BC_LOAD_FAST_MULTI)];
            if (KO_UNLIKELY(v == KO_OBJ_NULL)) {
                raise_unbound_local();
            }
            PUSH(v);
            DISPATCH();
        }
        entry_LOAD_FAST_N: {
            DECODE_UINT;
            ko_obj_t v = fastn[-(ko_int_t)unum];
            if (KO_UNLIKELY(v == KO_OBJ_NULL)) {
                raise_unbound_local();
            }
            PUSH(v);
            DISPATCH();
        }
        entry_STORE_FAST_MULTI:
            fastn[-(ko_int_t)(op - KO_BC_STORE_FAST_MULTI)] = POP();
            DISPATCH();
        entry_STORE_FAST_N: {
            DECODE_UINT;
            fastn[-(ko_int_t)unum] = POP();
            DISPATCH();
        }
        entry_DELETE_FAST: {
            DECODE_UINT;
            if (fastn[-(ko_int_t)unum] == KO_OBJ_NULL) {
                raise_unbound_local();
            }
            fastn[-(ko_int_t)unum] = KO_OBJ_NULL;
            DISPATCH();
        }
        entry_LOAD_DEREF: {
            DECODE_UINT;
            ko_obj_t v = ko_obj_cell_get(fastn[-(ko_int_t)unum]);
            if (v == KO_OBJ_NULL) {
                raise_unbound_local();
            }
            PUSH(v);
            DISPATCH();
        }
        entry_STORE_DEREF: {
            DECODE_UINT;
            ko_obj_cell_set(fastn[-(ko_int_t)unum], POP());
            DISPATCH();
        }
        entry_DELETE_DEREF: {
            DECODE_UINT;
            ko_obj_t cell = fastn[-(ko_int_t)unum];
            if (ko_obj_cell_get(cell) == KO_OBJ_NULL) {
                raise_unbound_local();
            }
            ko_obj_cell_set(cell, KO_OBJ_NULL);
            DISPATCH();
        }

        // ---- names
        entry_LOAD_NAME: {
            const uint8_t *insn = ip - 1;
            DECODE_QSTR;
            if (ko_locals_get() == ko_globals_get()) {
                PUSH(load_global_cached(qst, insn));
            } else {
                PUSH(ko_load_name(qst));
            }
            DISPATCH();
        }
        entry_LOAD_GLOBAL: {
            const uint8_t *insn = ip - 1;
            DECODE_QSTR;
            PUSH(load_global_cached(qst, insn));
            DISPATCH();
        }
        entry_STORE_NAME: {
            const uint8_t *insn = ip - 1;
            DECODE_QSTR;
            store_cached(ko_locals_get(), qst, POP(), insn);
            DISPATCH();
        }
        entry_STORE_GLOBAL: {
            const uint8_t *insn = ip - 1;
            DECODE_QSTR;
            store_cached(ko_globals_get(), qst, POP(), insn);
            DISPATCH();
        }
        entry_DELETE_NAME: {
            DECODE_QSTR;
            ko_delete_name(qst);
            DISPATCH();
        }
        entry_DELETE_GLOBAL: {
            DECODE_QSTR;
            ko_delete_global(qst);
            DISPATCH();
        }

        // ---- attributes
        entry_LOAD_ATTR: {
            const uint8_t *insn = ip - 1;
            DECODE_QSTR;
            ko_map_t *members = plain_instance_members(TOP());
            if (members != nullptr) {
                size_t idx = cache_index_typed(insn, ((ko_obj_base_t *)KO_OBJ_TO_PTR(TOP()))->type);
                ko_obj_t v = map_get_cached(members, KO_OBJ_NEW_QSTR(qst), &vm_members_cache[idx]);
                if (v != KO_OBJ_NULL) {
                    SET_TOP(v);
                    DISPATCH();
                }
            }
            SET_TOP(ko_load_attr(TOP(), qst));
            DISPATCH();
        }
        entry_LOAD_METHOD: {
            const uint8_t *insn = ip - 1;
            DECODE_QSTR;
            ko_obj_t obj = TOP();
            const ko_obj_type_t *type = ko_obj_get_type(obj);
            // A native type without an attr slot answers from its read-only locals table alone,
            // where positions never change: the position found last time is tried first.
            if (!KO_OBJ_TYPE_HAS_SLOT(type, attr) && KO_OBJ_TYPE_HAS_SLOT(type, locals_dict) &&
                qst != KO_QSTR___class__ && qst != KO_QSTR___next__) {
                ko_map_t *locals = &KO_OBJ_TYPE_GET_SLOT(type, locals_dict)->map;
                if (locals->is_fixed) {
                    ko_obj_t member = map_get_cached(locals, KO_OBJ_NEW_QSTR(qst), &vm_methods_cache[cache_index_typed(insn, type)]);
                    // The common answer, a function that takes the object as its first
                    // argument, is bound here without the general conversion's call.
                    if (member != KO_OBJ_NULL && KO_OBJ_IS_OBJ(member) &&
                        (((ko_obj_base_t *)KO_OBJ_TO_PTR(member))->type->flags & KO_TYPE_FLAG_BINDS_SELF) &&
                        !(type->flags & KO_TYPE_FLAG_INSTANCE_TYPE)) {
                        sp[0] = member;
                        sp[1] = obj;
                        sp += 1;
                        DISPATCH();
                    }
                    if (member != KO_OBJ_NULL && !ko_obj_is_type(member, &ko_type_property)) {
                        sp[1] = KO_OBJ_NULL;
                        ko_convert_member_lookup(obj, type, member, sp);
                        sp += 1;
                        DISPATCH();
                    }
                }
            }
            // A method defined in the instance's own class (and not shadowed by an instance
            // attribute) is the answer of the whole lookup.
            ko_map_t *members = plain_instance_members(obj);
            if (members != nullptr && KO_OBJ_TYPE_HAS_SLOT(type, locals_dict) && qst != KO_QSTR___class__ &&
                qst != KO_QSTR___dict__) {
                ko_obj_t key = KO_OBJ_NEW_QSTR(qst);
                if (!members_have(members, key)) {
                    ko_map_t *locals = &KO_OBJ_TYPE_GET_SLOT(type, locals_dict)->map;
                    uint16_t *slot = &vm_methods_cache[cache_index_typed(insn, type)];
                    const ko_obj_type_t *owner = type;
                    ko_obj_t member = KO_OBJ_NULL;
                    if (*slot < locals->alloc && locals->table[*slot].key == key) {
                        member = locals->table[*slot].value;  // defined in the class itself
                    } else {
                        // A method of a base class, found through the cache of inherited
                        // members when the hierarchy is all user classes, without first
                        // searching the instance's own class again.
                        vm_inherited_t *e = inherited_entry(type, cache_index(insn));
                        member = inherited_hit(e, type, key, &owner);
                        if (member == KO_OBJ_NULL) {
                            member = map_get_cached(locals, key, slot);
                            if (member == KO_OBJ_NULL) {
                                member = inherited_member_fill(e, type, qst, &owner);
                            }
                        }
                    }
                    // A Python function (the common case) binds the instance here; a native
                    // function stored in a class stays a plain attribute (the conversion).
                    if (member != KO_OBJ_NULL && KO_OBJ_IS_OBJ(member) &&
                        (((ko_obj_base_t *)KO_OBJ_TO_PTR(member))->type->flags &
                         (KO_TYPE_FLAG_BINDS_SELF | KO_TYPE_FLAG_NATIVE_FUNCTION)) == KO_TYPE_FLAG_BINDS_SELF) {
                        sp[0] = member;
                        sp[1] = obj;
                        sp += 1;
                        DISPATCH();
                    }
                    if (member != KO_OBJ_NULL && !ko_obj_is_type(member, &ko_type_property)) {
                        sp[1] = KO_OBJ_NULL;
                        ko_convert_member_lookup(obj, owner, member, sp);
                        sp += 1;
                        DISPATCH();
                    }
                }
            }
            ko_load_method(obj, qst, sp);
            sp += 1;
            DISPATCH();
        }
        entry_LOAD_SUPER_METHOD: {
            // (super, class, self) -> (method, self)
            DECODE_QSTR;
            ko_load_super_method(qst, sp - 1);
            sp[-2] = sp[-1];
            sp[-1] = sp[0];
            sp -= 1;
            DISPATCH();
        }
        entry_STORE_ATTR: {
            const uint8_t *insn = ip - 1;
            DECODE_QSTR;
            // object on top, value below (a NULL value deletes)
            ko_map_t *members = plain_instance_members(sp[0]);
            if (members != nullptr && sp[-1] != KO_OBJ_NULL) {
                uint16_t *slot = &vm_members_cache[cache_index_typed(insn, ((ko_obj_base_t *)KO_OBJ_TO_PTR(sp[0]))->type)];
                size_t pos = *slot;
                ko_obj_t key = KO_OBJ_NEW_QSTR(qst);
                if (pos < members->alloc && members->table[pos].key == key) {
                    members->table[pos].value = sp[-1];
                    sp -= 2;
                    DISPATCH();
                }
                ko_store_attr(sp[0], qst, sp[-1]);
                // Remember where the attribute lives now for the next store from here.
                if (members->alloc <= UINT16_MAX) {
                    ko_map_elem_t *e = ko_map_lookup(members, key, KO_MAP_LOOKUP);
                    if (e != nullptr) {
                        *slot = (uint16_t)(e - members->table);
                    }
                }
                sp -= 2;
                DISPATCH();
            }
            ko_store_attr(sp[0], qst, sp[-1]);
            sp -= 2;
            DISPATCH();
        }
        entry_LOAD_BUILD_CLASS:
            PUSH(ko_load_build_class());
            DISPATCH();

        // ---- subscripts
        entry_LOAD_SUBSCR: {
            ko_obj_t index = POP();
            ko_obj_t base = TOP();
            if (KO_OBJ_IS_SMALL_INT(index) && KO_OBJ_IS_OBJ(base)) {
                const ko_obj_type_t *t = ((ko_obj_base_t *)KO_OBJ_TO_PTR(base))->type;
                ko_int_t i = KO_OBJ_SMALL_INT_VALUE(index);
                if (t == &ko_type_list) {
                    ko_obj_list_t *l = (ko_obj_list_t *)KO_OBJ_TO_PTR(base);
                    if (i < 0) {
                        i += (ko_int_t)l->len;
                    }
                    if ((ko_uint_t)i < l->len) {
                        SET_TOP(l->items[i]);
                        DISPATCH();
                    }
                } else if (t == &ko_type_tuple) {
                    ko_obj_tuple_t *tu = (ko_obj_tuple_t *)KO_OBJ_TO_PTR(base);
                    if (i < 0) {
                        i += (ko_int_t)tu->len;
                    }
                    if ((ko_uint_t)i < tu->len) {
                        SET_TOP(tu->items[i]);
                        DISPATCH();
                    }
                }
            }
            SET_TOP(ko_obj_subscr(base, index, KO_OBJ_SENTINEL));
            DISPATCH();
        }
        entry_STORE_SUBSCR: {
            // value, object, index (top); a NULL value deletes
            ko_obj_t index = sp[0];
            ko_obj_t base = sp[-1];
            if (KO_OBJ_IS_SMALL_INT(index) && sp[-2] != KO_OBJ_NULL && ko_obj_is_type(base, &ko_type_list)) {
                ko_obj_list_t *l = (ko_obj_list_t *)KO_OBJ_TO_PTR(base);
                ko_int_t i = KO_OBJ_SMALL_INT_VALUE(index);
                if (i < 0) {
                    i += (ko_int_t)l->len;
                }
                if ((ko_uint_t)i < l->len) {
                    l->items[i] = sp[-2];
                    sp -= 3;
                    DISPATCH();
                }
            }
            ko_obj_subscr(base, index, sp[-2]);
            sp -= 3;
            DISPATCH();
        }

        // ---- stack
        entry_DUP_TOP:
            sp[1] = sp[0];
            sp += 1;
            DISPATCH();
        entry_DUP_TOP_TWO:
            sp[1] = sp[-1];
            sp[2] = sp[0];
            sp += 2;
            DISPATCH();
        entry_POP_TOP:
            sp -= 1;
            DISPATCH();
        entry_ROT_TWO: {
            ko_obj_t t = sp[0];
            sp[0] = sp[-1];
            sp[-1] = t;
            DISPATCH();
        }
        entry_ROT_THREE: {
            ko_obj_t t = sp[0];
            sp[0] = sp[-1];
            sp[-1] = sp[-2];
            sp[-2] = t;
            DISPATCH();
        }

        // ---- jumps (each passes the pending check)
        entry_JUMP: {
            DECODE_SLABEL;
            ip += slab;
            DISPATCH_WITH_PENDING();
        }
        entry_POP_JUMP_IF_TRUE: {
            DECODE_SLABEL;
            ko_obj_t cond = POP();
            if (truth(cond)) {
                ip += slab;
            }
            DISPATCH_WITH_PENDING();
        }
        entry_POP_JUMP_IF_FALSE: {
            DECODE_SLABEL;
            ko_obj_t cond = POP();
            if (!truth(cond)) {
                ip += slab;
            }
            DISPATCH_WITH_PENDING();
        }
        entry_JUMP_IF_TRUE_OR_POP: {
            DECODE_ULABEL;
            if (truth(TOP())) {
                ip += ulab;
            } else {
                sp -= 1;
            }
            DISPATCH_WITH_PENDING();
        }
        entry_JUMP_IF_FALSE_OR_POP: {
            DECODE_ULABEL;
            if (!truth(TOP())) {
                ip += ulab;
            } else {
                sp -= 1;
            }
            DISPATCH_WITH_PENDING();
        }

        // ---- builders
        entry_BUILD_TUPLE: {
            DECODE_UINT;
            sp -= unum;
            ko_obj_t built = ko_obj_new_tuple(unum, sp + 1);
            PUSH(built);
            DISPATCH();
        }
        entry_BUILD_LIST: {
            DECODE_UINT;
            sp -= unum;
            ko_obj_t built = ko_obj_new_list(unum, sp + 1);
            PUSH(built);
            DISPATCH();
        }
        entry_BUILD_MAP: {
            DECODE_UINT;
            PUSH(ko_obj_new_dict(unum));
            DISPATCH();
        }
        entry_BUILD_SET: {
            DECODE_UINT;
            sp -= unum;
            ko_obj_t built = ko_obj_new_set(unum, sp + 1);
            PUSH(built);
            DISPATCH();
        }
        entry_STORE_MAP: {
            // dict, value, key (top)
            sp -= 2;
            ko_store_map(sp[0], sp[2], sp[1]);
            DISPATCH();
        }
        entry_STORE_COMP: {
            DECODE_UINT;
            ko_obj_t collection = sp[-(ko_int_t)(unum >> 2)];
            switch (unum & 3) {
                case KO_BC_STORE_COMP_LIST:
                    ko_obj_list_append(collection, sp[0]);
                    sp -= 1;
                    break;
                case KO_BC_STORE_COMP_DICT:
                    ko_obj_dict_store(collection, sp[0], sp[-1]);
                    sp -= 2;
                    break;
                default:
                    ko_obj_set_store(collection, sp[0]);
                    sp -= 1;
                    break;
            }
            DISPATCH();
        }
        entry_BUILD_SLICE: {
            DECODE_UINT;
            ko_obj_t step = ko_const_none;
            if (unum == 3) {
                step = POP();
            }
            ko_obj_t stop = POP();
            ko_obj_t start = TOP();
            uint8_t next = *ip;
            if (next == KO_BC_LOAD_SUBSCR || next == KO_BC_STORE_SUBSCR) {
                // The object being subscripted is just below the slice's start.
                ko_obj_t base = sp[-1];
                if (ko_obj_get_type(base)->flags & KO_TYPE_FLAG_SUBSCR_ALLOWS_STACK_SLICE) {
                    ko_obj_slice_t slice = {{&ko_type_slice}, start, stop, step};
                    code_state->ip = ip;  // the subscript is now the instruction being executed
                    ip += 1;
                    if (next == KO_BC_LOAD_SUBSCR) {
                        sp -= 1;
                        SET_TOP(ko_obj_subscr(base, KO_OBJ_FROM_PTR(&slice), KO_OBJ_SENTINEL));
                    } else {
                        ko_obj_subscr(base, KO_OBJ_FROM_PTR(&slice), sp[-2]);
                        sp -= 3;
                    }
                    DISPATCH();
                }
            }
            SET_TOP(ko_obj_new_slice(start, stop, step));
            DISPATCH();
        }
        entry_UNPACK_SEQUENCE: {
            DECODE_UINT;
            ko_unpack_sequence(sp[0], unum, sp);
            sp += unum - 1;
            DISPATCH();
        }
        entry_UNPACK_EX: {
            DECODE_UINT;
            ko_unpack_ex(sp[0], unum, sp);
            sp += (unum & 0xff) + ((unum >> 8) & 0xff);
            DISPATCH();
        }

        // ---- functions and calls
        entry_MAKE_FUNCTION: {
            DECODE_UINT;
            PUSH(ko_make_function_from_proto_fun(fun->child_table[unum], fun->context, nullptr));
            DISPATCH();
        }
        entry_MAKE_FUNCTION_DEFARGS: {
            DECODE_UINT;
            sp -= 1;
            SET_TOP(ko_make_function_from_proto_fun(fun->child_table[unum], fun->context, sp));
            DISPATCH();
        }
        entry_MAKE_CLOSURE: {
            DECODE_UINT;
            size_t n_closed = *ip++;
            sp -= n_closed - 1;
            SET_TOP(ko_make_closure_from_proto_fun(fun->child_table[unum], fun->context, n_closed, sp));
            DISPATCH();
        }
        entry_MAKE_CLOSURE_DEFARGS: {
            DECODE_UINT;
            size_t n_closed = *ip++;
            sp -= 2 + n_closed - 1;
            SET_TOP(ko_make_closure_from_proto_fun(fun->child_table[unum], fun->context, 0x100 | n_closed, sp));
            DISPATCH();
        }
        entry_CALL_FUNCTION: {
            DECODE_UINT;
            // function, positional values, keyword pairs
            sp -= (unum & 0xff) + ((unum >> 7) & 0x1fe);
            if (ko_obj_is_type(*sp, &ko_type_fun_bc)) {
                call_n_args = unum & 0xff;
                call_n_kw = (unum >> 8) & 0xff;
                call_args = sp + 1;
                goto call_bytecode;
            }
            if ((unum >> 8) == 0) {
                bool called;
                ko_obj_t r = call_native_direct(*sp, unum & 0xff, sp + 1, &called);
                if (called) {
                    SET_TOP(r);
                    DISPATCH();
                }
            }
            SET_TOP(ko_call_function_n_kw(*sp, unum & 0xff, (unum >> 8) & 0xff, sp + 1));
            DISPATCH();
        }
        entry_CALL_FUNCTION_VAR_KW: {
            DECODE_UINT;
            // function, positional values, keyword pairs, star mask
            sp -= (unum & 0xff) + ((unum >> 7) & 0x1fe) + 1;
            SET_TOP(ko_call_method_n_kw_var(false, unum, sp));
            DISPATCH();
        }
        entry_CALL_METHOD: {
            DECODE_UINT;
            // method, self or NULL, positional values, keyword pairs
            sp -= (unum & 0xff) + ((unum >> 7) & 0x1fe) + 1;
            if (ko_obj_is_type(*sp, &ko_type_fun_bc)) {
                call_n_kw = (unum >> 8) & 0xff;
                if (sp[1] == KO_OBJ_NULL) {
                    call_n_args = unum & 0xff;
                    call_args = sp + 2;
                } else {
                    call_n_args = (unum & 0xff) + 1;
                    call_args = sp + 1;
                }
                goto call_bytecode;
            }
            if ((unum >> 8) == 0) {
                bool called;
                bool has_self = sp[1] != KO_OBJ_NULL;
                ko_obj_t r = call_native_direct(*sp, (unum & 0xff) + has_self, sp + 2 - has_self, &called);
                if (called) {
                    SET_TOP(r);
                    DISPATCH_WITH_PENDING();
                }
            }
            SET_TOP(ko_call_method_n_kw(unum & 0xff, (unum >> 8) & 0xff, sp));
            DISPATCH_WITH_PENDING();
        }
        entry_CALL_METHOD_VAR_KW: {
            DECODE_UINT;
            sp -= (unum & 0xff) + ((unum >> 7) & 0x1fe) + 2;
            SET_TOP(ko_call_method_n_kw_var(true, unum, sp));
            DISPATCH();
        }

        // A call of a bytecode function runs its frame in this loop: the caller's sp is left
        // at the slot that receives the result and its ip at the call instruction.
        call_bytecode: {
            if (KO_UNLIKELY(n_callers == VM_MAX_NESTED_FRAMES)) {
                SET_TOP(ko_call_function_n_kw(*sp, call_n_args, call_n_kw, call_args));
                if (*code_state->ip == KO_BC_CALL_METHOD) {
                    DISPATCH_WITH_PENDING();
                }
                DISPATCH();
            }
            ko_obj_fun_bc_t *callee = (ko_obj_fun_bc_t *)KO_OBJ_TO_PTR(*sp);
            ko_bc_signature_t sig;
            const uint8_t *after_sig = ko_fun_decode_signature(callee->bytecode, &sig);
            size_t frame_bytes = ko_code_state_bytes(sig.n_state, sig.n_exc_stack);
            ko_code_state_t *new_cs = ko_code_state_alloc(frame_bytes);
            new_cs->fun_bc = callee;
            new_cs->n_state = (uint16_t)sig.n_state;
            code_state->sp = sp;
            code_state->exc_sp_idx = (uint16_t)(exc_sp - exc_stack + 1);
            // Binding errors are raised in the caller, whose frame is still the current one.
            if (!ko_setup_code_state_simple(new_cs, &sig, after_sig, call_n_args, call_n_kw, call_args)) {
                ko_setup_code_state_sig(new_cs, &sig, after_sig, call_n_args, call_n_kw, call_args);
            }
            new_cs->old_globals = ko_globals_get();
            ko_globals_set(callee->context->module.globals);
            callers[n_callers] = code_state;
            n_callers = n_callers + 1;
            cur_cs = new_cs;
            exc_sp = ko_code_state_exc_stack(new_cs) - 1;
            LOAD_FRAME();
            DISPATCH();
        }

        // ---- iteration
        entry_GET_ITER:
            SET_TOP(ko_getiter(TOP(), nullptr));
            DISPATCH();
        entry_GET_ITER_STACK: {
            ko_obj_t obj = TOP();
            ko_obj_iter_buf_t *iter_buf = (ko_obj_iter_buf_t *)sp;
            sp += 3;
            ko_obj_t iter = ko_getiter(obj, iter_buf);
            if (iter != KO_OBJ_FROM_PTR(iter_buf)) {
                // A heap iterator (or the object itself): slot 0 NULL marks it.
                sp[-3] = KO_OBJ_NULL;
                sp[-2] = iter;
            }
            DISPATCH();
        }
        entry_FOR_ITER: {
            DECODE_ULABEL;
            code_state->sp = sp;
            ko_obj_t iter = sp[-3] == KO_OBJ_NULL ? sp[-2] : KO_OBJ_FROM_PTR(&sp[-3]);
            const ko_obj_type_t *type = ko_obj_get_type(iter);
            ko_obj_t value;
            // Ranges and lists, the common loops, are stepped here.
            if (type == &ko_type_range_it) {
                ko_int_t i;
                if (ko_range_it_next((ko_range_it_t *)KO_OBJ_TO_PTR(iter), &i)) {
                    PUSH(KO_SMALL_INT_FITS(i) ? KO_OBJ_NEW_SMALL_INT(i) : ko_obj_new_int(i));
                } else {
                    sp -= 4;
                    ip += ulab;
                }
                DISPATCH();
            }
            if (type == &ko_type_polymorph_iter &&
                ((ko_obj_polymorph_iter_t *)KO_OBJ_TO_PTR(iter))->iternext == ko_list_it_iternext) {
                value = ko_list_it_next((ko_list_it_t *)KO_OBJ_TO_PTR(iter));
            } else if ((type->flags & KO_TYPE_FLAG_ITER_IS_STREAM) == KO_TYPE_FLAG_ITER_IS_ITERNEXT) {
                KO_STATE_THREAD(stop_iteration_arg) = KO_OBJ_NULL;
                value = KO_OBJ_TYPE_GET_ITER_SLOT(type, iternext)(iter);
            } else {
                value = ko_iternext_allow_raise(iter);
            }
            if (value == KO_OBJ_NULL) {
                sp -= 4;
                ip += ulab;
            } else {
                PUSH(value);
            }
            DISPATCH();
        }

        // ---- operators
        entry_UNARY_OP_MULTI: {
            ko_unary_op_t uop = (ko_unary_op_t)(op - KO_BC_UNARY_OP_MULTI);
            ko_obj_t arg = TOP();
            if (uop == KO_UNARY_OP_NOT) {
                SET_TOP(ko_obj_new_bool(!truth(arg)));
            } else if (uop == KO_UNARY_OP_NEGATIVE && KO_OBJ_IS_SMALL_INT(arg) &&
                       arg != KO_OBJ_NEW_SMALL_INT(KO_SMALL_INT_MIN)) {
                SET_TOP(KO_OBJ_NEW_SMALL_INT(-KO_OBJ_SMALL_INT_VALUE(arg)));
            } else {
                SET_TOP(ko_unary_op(uop, arg));
            }
            DISPATCH();
        }
        entry_BINARY_OP_MULTI: {
            ko_binary_op_t bop = (ko_binary_op_t)(op - KO_BC_BINARY_OP_MULTI);
            ko_obj_t rhs = POP();
            ko_obj_t lhs = TOP();
            if (KO_OBJ_IS_SMALL_INT(lhs) && KO_OBJ_IS_SMALL_INT(rhs)) {
                ko_obj_t r = ko_small_int_binary_op(bop, lhs, rhs);
                if (r != KO_OBJ_NULL) {
                    SET_TOP(r);
                    DISPATCH();
                }
            }
            SET_TOP(ko_binary_op(bop, lhs, rhs));
            DISPATCH();
        }
        entry_binary_add: {
            ko_obj_t rhs = POP();
            ko_obj_t lhs = TOP();
            ko_int_t r;
            // (2a + 1) - 1 + (2b + 1) = 2(a + b) + 1, overflowing exactly when a + b does.
            if (KO_OBJ_IS_SMALL_INT(lhs) && KO_OBJ_IS_SMALL_INT(rhs) &&
                !__builtin_add_overflow((ko_int_t)lhs - 1, (ko_int_t)rhs, &r)) {
                SET_TOP((ko_obj_t)r);
            } else if (KO_OBJ_IS_FLOAT(lhs) && KO_OBJ_IS_FLOAT(rhs)) {
                SET_TOP(ko_obj_new_float(ko_obj_float_get(lhs) + ko_obj_float_get(rhs)));
            } else {
                SET_TOP(ko_binary_op((ko_binary_op_t)(op - KO_BC_BINARY_OP_MULTI), lhs, rhs));
            }
            DISPATCH();
        }
        entry_binary_subtract: {
            ko_obj_t rhs = POP();
            ko_obj_t lhs = TOP();
            ko_int_t r;
            if (KO_OBJ_IS_SMALL_INT(lhs) && KO_OBJ_IS_SMALL_INT(rhs) &&
                !__builtin_sub_overflow((ko_int_t)lhs, (ko_int_t)rhs - 1, &r)) {
                SET_TOP((ko_obj_t)r);
            } else if (KO_OBJ_IS_FLOAT(lhs) && KO_OBJ_IS_FLOAT(rhs)) {
                SET_TOP(ko_obj_new_float(ko_obj_float_get(lhs) - ko_obj_float_get(rhs)));
            } else {
                SET_TOP(ko_binary_op((ko_binary_op_t)(op - KO_BC_BINARY_OP_MULTI), lhs, rhs));
            }
            DISPATCH();
        }
        entry_binary_multiply: {
            ko_obj_t rhs = POP();
            ko_obj_t lhs = TOP();
            ko_int_t r;
            if (KO_OBJ_IS_SMALL_INT(lhs) && KO_OBJ_IS_SMALL_INT(rhs) &&
                !__builtin_mul_overflow(KO_OBJ_SMALL_INT_VALUE(lhs), KO_OBJ_SMALL_INT_VALUE(rhs), &r) &&
                KO_SMALL_INT_FITS(r)) {
                SET_TOP(KO_OBJ_NEW_SMALL_INT(r));
            } else if (KO_OBJ_IS_FLOAT(lhs) && KO_OBJ_IS_FLOAT(rhs)) {
                SET_TOP(ko_obj_new_float(ko_obj_float_get(lhs) * ko_obj_float_get(rhs)));
            } else {
                SET_TOP(ko_binary_op((ko_binary_op_t)(op - KO_BC_BINARY_OP_MULTI), lhs, rhs));
            }
            DISPATCH();
        }
        entry_binary_modulo: {
            ko_obj_t rhs = POP();
            ko_obj_t lhs = TOP();
            // Floor semantics: the remainder takes the divisor's sign.
            if (KO_OBJ_IS_SMALL_INT(lhs) && KO_OBJ_IS_SMALL_INT(rhs) && rhs != KO_OBJ_NEW_SMALL_INT(0)) {
                ko_int_t l = KO_OBJ_SMALL_INT_VALUE(lhs);
                ko_int_t r = KO_OBJ_SMALL_INT_VALUE(rhs);
                ko_int_t m = l % r;
                if (m != 0 && ((m ^ r) < 0)) {
                    m += r;
                }
                SET_TOP(KO_OBJ_NEW_SMALL_INT(m));
            } else {
                SET_TOP(ko_binary_op((ko_binary_op_t)(op - KO_BC_BINARY_OP_MULTI), lhs, rhs));
            }
            DISPATCH();
        }
        entry_binary_floor_divide: {
            ko_obj_t rhs = POP();
            ko_obj_t lhs = TOP();
            if (KO_OBJ_IS_SMALL_INT(lhs) && KO_OBJ_IS_SMALL_INT(rhs) && rhs != KO_OBJ_NEW_SMALL_INT(0) &&
                rhs != KO_OBJ_NEW_SMALL_INT(-1)) {
                ko_int_t l = KO_OBJ_SMALL_INT_VALUE(lhs);
                ko_int_t r = KO_OBJ_SMALL_INT_VALUE(rhs);
                ko_int_t q = l / r;
                if ((l % r != 0) && ((l ^ r) < 0)) {
                    --q;
                }
                SET_TOP(KO_OBJ_NEW_SMALL_INT(q));
            } else {
                SET_TOP(ko_binary_op((ko_binary_op_t)(op - KO_BC_BINARY_OP_MULTI), lhs, rhs));
            }
            DISPATCH();
        }
#define VM_COMPARE(label, c_op, bop)                                                    \
    label : {                                                                           \
        ko_obj_t rhs = POP();                                                           \
        ko_obj_t lhs = TOP();                                                           \
        if (KO_OBJ_IS_SMALL_INT(lhs) && KO_OBJ_IS_SMALL_INT(rhs)) {                     \
            SET_TOP(ko_obj_new_bool((ko_int_t)lhs c_op(ko_int_t) rhs));                 \
        } else if (KO_OBJ_IS_FLOAT(lhs) && KO_OBJ_IS_FLOAT(rhs)) {                      \
            SET_TOP(ko_obj_new_bool(ko_obj_float_get(lhs) c_op ko_obj_float_get(rhs))); \
        } else {                                                                        \
            SET_TOP(ko_binary_op(bop, lhs, rhs));                                       \
        }                                                                               \
        DISPATCH();                                                                     \
    }
            VM_COMPARE(entry_binary_less, <, KO_BINARY_OP_LESS)
            VM_COMPARE(entry_binary_more, >, KO_BINARY_OP_MORE)
            VM_COMPARE(entry_binary_less_equal, <=, KO_BINARY_OP_LESS_EQUAL)
            VM_COMPARE(entry_binary_more_equal, >=, KO_BINARY_OP_MORE_EQUAL)
        entry_binary_equal: {
            ko_obj_t rhs = POP();
            ko_obj_t lhs = TOP();
            // Small ints and interned strings are equal exactly when their words are.
            if ((KO_OBJ_IS_SMALL_INT(lhs) && KO_OBJ_IS_SMALL_INT(rhs)) || (KO_OBJ_IS_QSTR(lhs) && KO_OBJ_IS_QSTR(rhs))) {
                SET_TOP(ko_obj_new_bool(lhs == rhs));
            } else {
                SET_TOP(ko_obj_equal_not_equal(KO_BINARY_OP_EQUAL, lhs, rhs));
            }
            DISPATCH();
        }
        entry_binary_not_equal: {
            ko_obj_t rhs = POP();
            ko_obj_t lhs = TOP();
            if ((KO_OBJ_IS_SMALL_INT(lhs) && KO_OBJ_IS_SMALL_INT(rhs)) || (KO_OBJ_IS_QSTR(lhs) && KO_OBJ_IS_QSTR(rhs))) {
                SET_TOP(ko_obj_new_bool(lhs != rhs));
            } else {
                SET_TOP(ko_obj_equal_not_equal(KO_BINARY_OP_NOT_EQUAL, lhs, rhs));
            }
            DISPATCH();
        }

        entry_binary_is: {
            ko_obj_t rhs = POP();
            SET_TOP(ko_obj_new_bool(TOP() == rhs));
            DISPATCH();
        }

        // ---- imports
        entry_IMPORT_NAME: {
            DECODE_QSTR;
            ko_obj_t fromlist = POP();
            SET_TOP(ko_import_name(qst, fromlist, TOP()));
            DISPATCH();
        }
        entry_IMPORT_FROM: {
            DECODE_QSTR;
            ko_obj_t v = ko_import_from(TOP(), qst);
            PUSH(v);
            DISPATCH();
        }
        entry_IMPORT_STAR:
            ko_import_all(POP());
            DISPATCH();

        // ---- exception blocks
        entry_SETUP_EXCEPT:
        entry_SETUP_FINALLY: {
            DECODE_ULABEL;
            ko_exc_stack_t *e = exc_sp + 1;
            e->handler = ip + ulab;
            e->val_sp = (ko_obj_t *)((uintptr_t)sp | (op == KO_BC_SETUP_FINALLY ? EXC_TAG_FINALLY : 0));
            e->prev_exc = KO_OBJ_NULL;
            exc_sp = e;
            DISPATCH();
        }
        entry_SETUP_WITH: {
            DECODE_ULABEL;
            ko_obj_t obj = TOP();
            ko_load_method(obj, KO_QSTR___exit__, sp);
            ko_load_method(obj, KO_QSTR___enter__, sp + 2);
            ko_obj_t ret = ko_call_method_n_kw(0, 0, sp + 2);
            sp += 1;  // the exit pair's self
            ko_exc_stack_t *e = exc_sp + 1;
            e->handler = ip + ulab;
            e->val_sp = (ko_obj_t *)((uintptr_t)sp | EXC_TAG_FINALLY);
            e->prev_exc = KO_OBJ_NULL;
            exc_sp = e;
            PUSH(ret);
            DISPATCH();
        }
        entry_WITH_CLEANUP: {
            ko_obj_t marker = TOP();
            if (marker == ko_const_none) {
                // exit, self, None
                ko_obj_t *base = sp - 2;
                base[3] = ko_const_none;
                base[4] = ko_const_none;
                ko_call_method_n_kw(3, 0, base);
                base[0] = ko_const_none;
                sp = base;
            } else if (KO_OBJ_IS_SMALL_INT(marker)) {
                // exit, self, return value or jump target, marker
                ko_obj_t *base = sp - 3;
                ko_obj_t value = base[2];
                base[2] = ko_const_none;
                base[3] = ko_const_none;
                base[4] = ko_const_none;
                ko_call_method_n_kw(3, 0, base);
                base[0] = value;
                base[1] = marker;
                sp = base + 1;
            } else {
                // exit, self, exception: a true result from __exit__ suppresses it
                ko_obj_t *base = sp - 2;
                ko_obj_t exc = base[2];
                base[2] = KO_OBJ_FROM_PTR((void *)ko_obj_get_type(exc));
                base[3] = exc;
                base[4] = ko_const_none;
                ko_obj_t ret = ko_call_method_n_kw(3, 0, base);
                base[0] = ko_obj_is_true(ret) ? ko_const_none : exc;
                sp = base;
            }
            DISPATCH();
        }
        entry_END_FINALLY: {
            exc_sp = exc_sp - 1;
            ko_obj_t marker = TOP();
            if (marker == ko_const_none) {
                sp -= 1;
                DISPATCH();
            }
            if (KO_OBJ_IS_SMALL_INT(marker)) {
                ko_int_t n = KO_OBJ_SMALL_INT_VALUE(marker);
                sp -= 1;
                if (n < 0) {
                    goto return_unwind;  // the return value is on top
                }
                unwind_count = (size_t)n;
                goto unwind_jump;  // the jump target is on top
            }
            RAISE(marker);
        }
        entry_POP_EXCEPT_JUMP: {
            DECODE_ULABEL;
            exc_sp = exc_sp - 1;
            ip += ulab;
            DISPATCH_WITH_PENDING();
        }

        // ---- unwinding jumps (break/continue out of finally, with and except blocks)
        entry_UNWIND_JUMP: {
            DECODE_SLABEL;
            unwind_count = *ip++;
            PUSH(KO_OBJ_FROM_PTR((void *)(ip + slab)));
            goto unwind_jump;
        }
        unwind_jump:
            while ((unwind_count & 0x7f) != 0) {
                unwind_count -= 1;
                ko_exc_stack_t *e = exc_sp;
                if (EXC_IS_FINALLY(e)) {
                    if (e->handler > code_state->ip) {
                        // Run the finally (or with exit) code; END_FINALLY resumes here.
                        PUSH(KO_OBJ_NEW_SMALL_INT(unwind_count));
                        ip = e->handler;
                        DISPATCH();
                    }
                    // A jump out of a running finally body drops its marker.
                    ko_obj_t target = TOP();
                    sp = EXC_VAL_SP(e);
                    PUSH(target);
                }
                exc_sp = e - 1;
            }
            ip = (const uint8_t *)KO_OBJ_TO_PTR(POP());
            if (unwind_count & KO_BC_UNWIND_FOR_LOOP) {
                sp -= 4;  // the for loop's iterator
            }
            DISPATCH_WITH_PENDING();

        // ---- return
        entry_RETURN_VALUE:
        return_unwind:
            while (exc_sp >= exc_stack) {
                ko_exc_stack_t *e = exc_sp;
                if (EXC_IS_FINALLY(e)) {
                    ko_obj_t ret = TOP();
                    ko_obj_t *finally_sp = EXC_VAL_SP(e);
                    if (e->handler > code_state->ip) {
                        // Divert through the finally code; END_FINALLY continues the return.
                        finally_sp[1] = ret;
                        finally_sp[2] = KO_OBJ_NEW_SMALL_INT(-1);
                        sp = finally_sp + 2;
                        ip = e->handler;
                        DISPATCH();
                    }
                    // A return from a running finally body cancels its pending marker.
                    finally_sp[1] = ret;
                    sp = finally_sp + 1;
                }
                exc_sp = e - 1;
            }
            if (code_state == entry_cs) {
                nlr_pop();
                code_state->sp = sp;
                background_callback_run_queued();
                return KO_VM_RETURN_NORMAL;
            }
            {
                // Back to the caller: the result replaces the function in its stack and it
                // continues after its call instruction.
                ko_obj_t ret = TOP();
                ko_globals_set(code_state->old_globals);
                ko_pystack_free_inline(code_state);  // the frame is the top of the stack
                n_callers = n_callers - 1;
                cur_cs = callers[n_callers];
                LOAD_FRAME();
                exc_sp = exc_stack - 1 + code_state->exc_sp_idx;
                *sp = ret;
                op = *ip++;
                ko_bc_decode_uint(&ip);
                background_callback_run_queued();
                if (op == KO_BC_CALL_METHOD) {
                    PENDING_CHECK();
                }
                DISPATCH();
            }

        // ---- raise
        entry_RAISE_LAST: {
            ko_obj_t active = active_exception(exc_sp, exc_stack);
            if (active == KO_OBJ_NULL) {
                // Not a re-raise: this one gets a traceback entry like any new exception.
                exc_to_raise = ko_obj_new_exception_msg(&ko_type_RuntimeError,
                                                        KO_ERROR_TEXT("no active exception to reraise"));
                nlr_pop();
                nlr.ret_val = exc_to_raise;
                add_traceback(code_state, exc_to_raise);
                goto exception_handler_after_traceback;
            }
            RAISE(active);
        }
        entry_RAISE_OBJ: {
            ko_obj_t exc = ko_make_raise_obj(POP());
            set_context(exc, active_exception(exc_sp, exc_stack));
            RAISE(exc);
        }
        entry_RAISE_FROM: {
            ko_obj_t cause = POP();
            ko_obj_t exc = ko_make_raise_obj(POP());
            set_context(exc, active_exception(exc_sp, exc_stack));
            if (cause != ko_const_none && ko_obj_is_exception_type(cause)) {
                cause = ko_make_raise_obj(cause);
            }
            ko_store_attr(exc, KO_QSTR___cause__, cause);
            RAISE(exc);
        }

        // ---- generators
        entry_YIELD_VALUE:
            if (code_state != entry_cs) {
                RAISE(ko_obj_new_exception_msg(&ko_type_RuntimeError, KO_ERROR_TEXT("yield in a plain function")));
            }
            nlr_pop();
            code_state->ip = ip;
            code_state->sp = sp;
            code_state->exc_sp_idx = (uint16_t)(exc_sp - exc_stack + 1);
            return KO_VM_RETURN_YIELD;
        entry_YIELD_FROM: {
            if (code_state != entry_cs) {
                RAISE(ko_obj_new_exception_msg(&ko_type_RuntimeError, KO_ERROR_TEXT("yield in a plain function")));
            }
            ko_obj_t send_value = POP();  // sp now at the delegate
            code_state->sp = sp;
            ko_obj_t throw_value = KO_OBJ_NULL;
            if (inject_exc != KO_OBJ_NULL) {
                throw_value = inject_exc;
                inject_exc = KO_OBJ_NULL;
                send_value = KO_OBJ_NULL;
            }
            ko_obj_t ret_value;
            ko_vm_return_kind_t kind = ko_resume(TOP(), send_value, throw_value, &ret_value);
            if (kind == KO_VM_RETURN_YIELD) {
                // Resumption repeats this instruction with the sent value on top.
                nlr_pop();
                PUSH(ret_value);
                code_state->ip = ip - 1;
                code_state->sp = sp;
                code_state->exc_sp_idx = (uint16_t)(exc_sp - exc_stack + 1);
                return KO_VM_RETURN_YIELD;
            }
            if (kind == KO_VM_RETURN_NORMAL) {
                SET_TOP(ret_value);
                if (throw_value != KO_OBJ_NULL && ko_obj_exception_match(throw_value, &ko_type_GeneratorExit)) {
                    RAISE(ko_make_raise_obj(throw_value));
                }
                DISPATCH();
            }
            RAISE(ret_value);
        }

        // ---- bytes that are not opcodes: returned at once, past any handler
        entry_invalid: {
            ko_obj_t exc = ko_obj_new_exception_msg(&ko_type_NotImplementedError, KO_ERROR_TEXT("opcode"));
            if (code_state == entry_cs) {
                nlr_pop();
                code_state->state[0] = exc;
                return KO_VM_RETURN_EXCEPTION;
            }
            // The frame ends at once; its caller receives the exception at its call.
            nlr_pop();
            nlr.ret_val = exc;
            pop_frame(code_state);
            n_callers = n_callers - 1;
            cur_cs = callers[n_callers];
            exc_sp = ko_code_state_exc_stack(cur_cs) - 1 + cur_cs->exc_sp_idx;
            add_traceback(cur_cs, exc);
            goto exception_handler_after_traceback;
        }

        raise_from_loop:
            // Raises from inside the loop reach the handling below without a jump.
            nlr_pop();
            nlr.ret_val = exc_to_raise;
            goto exception_handler;
        } else {
        exception_handler:
            ko_obj_t exc;
            const uint8_t *ip;
            ko_code_state_t *code_state;
            exc = KO_OBJ_FROM_PTR(nlr.ret_val);
            code_state = cur_cs;
            ip = code_state->ip;
            // A jump restores the Python-stack top of the loop's own nlr_push, which lies
            // below the frames of calls made since; the frame must be in the scanned part
            // again before the traceback (or anything else) allocates.
            KO_STATE_THREAD(pystack_cur) = frame_top(code_state, entry_cs, entry_pystack);

            // A StopIteration ends a for loop or a delegation at the instruction that asked.
            if ((*ip == KO_BC_FOR_ITER || *ip == KO_BC_YIELD_FROM) &&
                ko_obj_exception_match(exc, &ko_type_StopIteration)) {
                if (*ip == KO_BC_FOR_ITER) {
                    const uint8_t *p = ip + 1;
                    size_t ulab = ko_bc_decode_ulabel(&p);
                    code_state->ip = p + ulab;
                    code_state->sp -= 4;
                } else {
                    *code_state->sp = ko_obj_exception_get_value(exc);
                    code_state->ip = ip + 1;
                }
                continue;
            }

            // Re-raises keep the traceback they have.
            if (*ip != KO_BC_END_FINALLY && *ip != KO_BC_RAISE_LAST) {
                add_traceback(code_state, exc);
            }

        exception_handler_after_traceback:
            exc = KO_OBJ_FROM_PTR(nlr.ret_val);
            for (;;) {
                code_state = cur_cs;
                ip = code_state->ip;
                ko_exc_stack_t *exc_stack = ko_code_state_exc_stack(code_state);

                // Handlers already running are left; the exception they were handling
                // becomes the context of the new one.
                ko_obj_t handled = KO_OBJ_NULL;
                ko_exc_stack_t *e = exc_sp;
                while (e >= exc_stack && e->handler <= ip) {
                    if (handled == KO_OBJ_NULL) {
                        handled = e->prev_exc;
                    }
                    --e;
                }
                if (handled == KO_OBJ_NULL && e >= exc_stack) {
                    handled = active_exception(e, exc_stack);
                }
                if (handled != KO_OBJ_NULL && !has_context(exc)) {
                    set_context(exc, handled);
                }
                exc_sp = e;

                if (e >= exc_stack) {
                    // Run the handler, with the frame back on top of the Python stack.
                    KO_STATE_THREAD(pystack_cur) = frame_top(code_state, entry_cs, entry_pystack);
                    code_state->ip = e->handler;
                    ko_obj_t *sp = EXC_VAL_SP(e);
                    e->prev_exc = exc;
                    *++sp = exc;
                    code_state->sp = sp;
                    break;
                }
                if (code_state == entry_cs) {
                    KO_STATE_THREAD(pystack_cur) = entry_pystack;
                    code_state->state[0] = exc;
                    code_state->exc_sp_idx = 0;
                    return KO_VM_RETURN_EXCEPTION;
                }
                // The exception leaves a called frame: it is raised at the caller's call.
                pop_frame(code_state);
                n_callers = n_callers - 1;
                cur_cs = callers[n_callers];
                exc_sp = ko_code_state_exc_stack(cur_cs) - 1 + cur_cs->exc_sp_idx;
                add_traceback(cur_cs, exc);
            }
        }
    }
}
