// The state of the run cycle (main.cpp) that other parts of the supervisor read or set: the
// next program to run, the text of the last program's traceback, whether an interpreter
// instance exists, and the sizes a new instance gets. All of it lives outside the collected
// heap, so it survives the teardown of an instance.
#pragma once

#include <cstddef>
#include <cstdint>

// Options of the next-program configuration (supervisor.set_next_code_file).
#define SUPERVISOR_NEXT_CODE_OPT_RELOAD_ON_SUCCESS (0x01)
#define SUPERVISOR_NEXT_CODE_OPT_RELOAD_ON_ERROR (0x02)
#define SUPERVISOR_NEXT_CODE_OPT_STICKY_ON_SUCCESS (0x04)
#define SUPERVISOR_NEXT_CODE_OPT_STICKY_ON_ERROR (0x08)
#define SUPERVISOR_NEXT_CODE_OPT_STICKY_ON_RELOAD (0x10)
#define SUPERVISOR_NEXT_CODE_OPT_NEWLY_SET (0x20)  // written during the current run

// One block of the outer heap (port_malloc), strings included; `filename` "" carries options
// only, `working_directory` may be NULL.
struct supervisor_next_code_info_t {
    uint8_t options;
    const char *working_directory;
    const char *filename;
};

// The configuration for the next program run, or NULL. Whoever replaces it frees the old
// block with port_free.
extern supervisor_next_code_info_t *next_code_configuration;

// The traceback text of the last program run that ended by an exception (outer heap,
// NUL-terminated), or NULL.
extern char *prev_traceback_string;

// True between the start of an interpreter instance and its teardown.
bool vm_is_running(void);

// The sizes of the next interpreter instance's Python stack and first heap area: the
// settings file's "FERNWICK_PYSTACK_SIZE" and "FERNWICK_HEAP_START_SIZE" when they are
// integers above 0, else 2048 and 8192. Read only outside safe mode.
#define SUPERVISOR_DEFAULT_PYSTACK_SIZE (2048)
#define SUPERVISOR_DEFAULT_HEAP_START_SIZE (8192)
void supervisor_instance_sizes(size_t *pystack_size, size_t *heap_start_size);

// The run cycle's entry point: never returns in normal operation.
int fernwick_main(void);
