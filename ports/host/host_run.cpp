// Starting and stopping an interpreter in the host programs (ports/host/host_run.h).
#include "ports/host/host_run.h"

#include <sys/resource.h>

#include <cstdio>

#include "ports/host/host_heap.h"
#include "ports/host/host_stdio.h"
#include "py/exception.h"
#include "py/nlr.h"
#include "py/print.h"
#include "py/qstr.h"
#include "py/runtime.h"
#include "py/stackctrl.h"

// Brackets a host program's use of the interpreter: start it, run code under an exception handler,
// stop it. Starting settles the region size and stack limits before the heap, and initialises the
// runtime last, inside a handler because that step can raise. An uncaught exception is printed
// before the stop takes the heap down.
void host_set_stack_limits(void) {
    size_t thread_size = 0;
    ko_stack_set_top(host_thread_stack_top(&thread_size));
    size_t size = 8 * 1024 * 1024;
    struct rlimit rl;
    if (getrlimit(RLIMIT_STACK, &rl) == 0 && rl.rlim_cur != RLIM_INFINITY && rl.rlim_cur < (rlim_t)size) {
        size = (size_t)rl.rlim_cur;
    }
    if (thread_size != 0 && thread_size < size) {
        size = thread_size;  // (a thread other than the main one has its own, fixed size)
    }
    // A size of 8 MiB gives a 1 MiB margin and a 7 MiB limit.
    size_t margin = size / 8 > 1024 ? size / 8 : 1024;
    ko_stack_set_limit(size - margin);
}

bool host_interpreter_start(const char *program, size_t region_bytes, size_t pystack_bytes, size_t heap_bytes) {
    // Must come before the first heap start: later starts keep the outer heap's region until
    // host_heap_reinit_outer runs.
    if (!host_heap_set_region_size(region_bytes != 0 ? region_bytes : HOST_HEAP_REGION_MAX)) {
        fprintf(stderr, "%s: the heap region is at most %u bytes\n", program, (unsigned)HOST_HEAP_REGION_MAX);
        return false;
    }
    // Goes before host_heap_start, which records its own stack top and limit if it finds no top.
    host_set_stack_limits();
    if (!host_heap_start(pystack_bytes, heap_bytes)) {
        fprintf(stderr, "%s: no memory for the heap\n", program);
        return false;
    }
    nlr_buf_t nlr;
    if (nlr_push(&nlr) == 0) {
        ko_init();
        nlr_pop();
        return true;
    }
    fprintf(stderr, "%s: no memory for the heap\n", program);  // (ko_init's MemoryError)
    // The heap did start, so it is released here and the caller has nothing to stop.
    host_heap_stop();
    return false;
}

void host_interpreter_stop(void) {
    ko_deinit();
    qstr_reset();
    host_heap_stop();
    host_stdout_flush();
}

static void stderr_strn(void *data, const char *str, size_t len) {
    (void)data;
    host_stderr_write(str, len);
}

int host_run_protected(void (*fn)(void *ctx), void *ctx) {
    nlr_buf_t nlr;
    if (nlr_push(&nlr) == 0) {
        fn(ctx);
        nlr_pop();
        return 0;
    }
    fflush(stdout);  // what a tool printed with stdio comes before the error
    static const ko_print_t err = {nullptr, stderr_strn};
    ko_obj_print_exception(&err, KO_OBJ_FROM_PTR(nlr.ret_val));
    return 1;
}
