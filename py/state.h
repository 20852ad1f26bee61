// The interpreter's global state: one record with a thread part, a VM part and a memory
// part. The collector scans the words from thread.dict_locals up to vm.qstr_last_chunk as
// roots, then the four words from vm.vfs_mount_table (which include the open qstr chunk),
// so every field in that range must be an object or heap pointer (or a harmless integer).
#pragma once

#include <csetjmp>
#include <cstddef>
#include <cstdint>

#include "py/obj.h"
#include "py/exception.h"
#include "py/map.h"
#include "py/qstr.h"
#include "py/objlist.h"
#include "py/objstr.h"

#define KO_GC_STACK_SIZE (64)
#define KO_GC_RUN_HINTS (81)  // run-length classes: 2 to 32 blocks, then steps of 1.25x
#define KO_GC_BLOCK_BYTES (16)

struct nlr_buf_t;
struct nlr_jump_callback_node_t;
struct ko_obj_exception_t;
struct ko_obj_traceback_t;
struct ko_vfs_mount_t;

// One heap area: its allocation, finaliser and collect tables and its pool of blocks.
struct ko_state_mem_area_t {
    ko_state_mem_area_t *next;
    uint8_t *gc_alloc_table_start;
    size_t gc_alloc_table_byte_len;
    uint8_t *gc_finaliser_table_start;
    uint8_t *gc_collect_table_start;
    uint8_t *gc_pool_start;
    uint8_t *gc_pool_end;
    size_t gc_last_free_atb_index;
    size_t gc_last_used_block;
    // Search hints for runs of free blocks, per run-length class k (see py/gc.cpp):
    // gc_run_hint[k]: no run of at least the class's length starts before this ATB byte
    // (non-decreasing in k); the last search of class k, for gc_run_last_n[k] blocks, showed
    // that no run of that many starts before ATB byte gc_run_last_pos[k].
    uint32_t gc_run_hint[KO_GC_RUN_HINTS];
    uint32_t gc_run_last_n[KO_GC_RUN_HINTS];
    uint32_t gc_run_last_pos[KO_GC_RUN_HINTS];
    // Bounds on the hints above, so that a free need not visit them all: every gc_run_hint
    // and gc_run_last_pos is at most gc_run_hint_top, and those of classes at or above
    // gc_run_hint_classes are 0.
    uint32_t gc_run_hint_top;
    uint32_t gc_run_hint_classes;
};

struct ko_state_mem_t {
    ko_state_mem_area_t area;  // the first area
    int gc_stack_overflow;
    size_t gc_block_stack[KO_GC_STACK_SIZE];
    ko_state_mem_area_t *gc_area_stack[KO_GC_STACK_SIZE];
    uint16_t gc_auto_collect_enabled;
    ko_state_mem_area_t *gc_last_free_area;
};

struct ko_state_thread_t {
    // Machine-stack limits (py/stackctrl.h).
    char *stack_top;
    size_t stack_limit;
    // The Python stack (py/pystack.h).
    uint8_t *pystack_start;
    uint8_t *pystack_end;
    uint8_t *pystack_cur;
    uint16_t gc_lock_depth;

    // ---- roots start here ----
    ko_obj_dict_t *dict_locals;
    ko_obj_dict_t *dict_globals;
    nlr_buf_t *nlr_top;
    nlr_jump_callback_node_t *nlr_jump_callback_top;
    volatile ko_obj_t ko_pending_exception;
    ko_obj_t stop_iteration_arg;
    ko_obj_t warnings_action;
};

struct ko_state_vm_t {
    // Pre-built exceptions: raising must work with the heap exhausted. The pointers are set
    // by ko_init_exceptions to the records below, which sit inside the roots so that the
    // arguments and traceback data they refer to stay alive.
    ko_obj_exception_t *ko_emergency_exception_obj;
    ko_obj_traceback_t *ko_emergency_traceback_obj;
    ko_obj_exception_t *ko_kbd_exception;
    ko_obj_exception_t *ko_reload_exception;
    ko_obj_exception_t emergency_exception_storage;
    ko_obj_traceback_t emergency_traceback_storage;
    ko_obj_exception_t kbd_exception_storage;
    ko_obj_exception_t reload_exception_storage;
    // The GeneratorExit that close() throws into a generator, reinitialised before each use.
    ko_obj_exception_t ko_static_GeneratorExit_obj;

    ko_obj_dict_t ko_loaded_modules_dict;  // sys.modules
    ko_obj_dict_t dict_main;               // the __main__ module's globals
    ko_obj_dict_t *ko_module_builtins_override_dict;
    ko_obj_t sys_mutable[1];  // sys.path
    ko_obj_list_t ko_sys_argv_obj;  // sys.argv (the record itself: sys's fixed globals point at it)
    ko_obj_t cwd;             // current working directory (a str)
    const char *readline_hist[8];  // the line editor's history, newest first (shared/readline)
    ko_obj_t traceback_data;  // last traceback text kept for the supervisor, when any

    uint16_t *qstr_index;  // the run-time strings by a full hash (see qstr.cpp), or NULL
    const qstr_pool_t *last_pool;
    ko_vfs_mount_t *vfs_cur;
    ko_vfs_mount_t *vfs_mount_table;
    // ---- roots end here (the four words from vfs_mount_table are scanned separately) ----
    char *qstr_last_chunk;
    size_t qstr_last_alloc;
    size_t qstr_last_used;
    size_t qstr_index_alloc;  // slots of qstr_index, a power of two
    size_t qstr_index_used;

    // The message of an exception made while the heap cannot hold one (it is locked during
    // a collection, or full): a one-item tuple and a str over a static buffer. Reused like
    // the emergency exception record; they never point into the heap, so they are no roots.
    struct {
        ko_obj_base_t base;
        size_t len;
        ko_obj_t items[1];
    } emergency_args;
    ko_obj_str_t emergency_message;
    char emergency_message_buf[96];

    // One bit per (hash, length mod 8) of every string interned in a run-time pool: a clear
    // bit proves a text is not in those pools, so most searches skip their linear scan.
    uint8_t qstr_runtime_filter[256];
};

struct ko_state_ctx_t {
    ko_state_thread_t thread;
    ko_state_vm_t vm;
    ko_state_mem_t mem;
};

extern ko_state_ctx_t ko_state_ctx;

#define KO_STATE_VM(x) (ko_state_ctx.vm.x)
#define KO_STATE_MEM(x) (ko_state_ctx.mem.x)
#define KO_STATE_THREAD(x) (ko_state_ctx.thread.x)
#define KO_STATE_MAIN_THREAD(x) (ko_state_ctx.thread.x)

static_assert(offsetof(ko_state_vm_t, qstr_last_chunk) == offsetof(ko_state_vm_t, vfs_mount_table) + sizeof(void *),
              "the qstr chunk is the word after the mount table");
