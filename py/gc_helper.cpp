// Register and machine-stack scanning for the collector.
//
// The callee-saved registers are stored into a buffer in this function's own frame, which
// lies below every caller's frame; scanning from that buffer up to the recorded stack top
// therefore covers the registers, the spilled values of every active frame and the
// callers' locals. Caller-saved registers need no copy: the ABI has already spilled any
// live value in them to the stack before the call.
#include <cstdint>

#include "py/gc.h"
#include "py/state.h"

#define REGS_WORDS (10)

// Reads raw stack words, including the address sanitizer's redzones.
__attribute__((no_sanitize("address"), noinline)) static void scan_from(uintptr_t *from) {
    char *top = KO_STATE_THREAD(stack_top);
    if (top == nullptr || (char *)from >= top) {
        gc_collect_root((void **)from, REGS_WORDS);
        return;
    }
    gc_collect_root((void **)from, (size_t)(top - (char *)from) / sizeof(uintptr_t));
}

__attribute__((no_sanitize("address"), noinline)) void gc_helper_collect_regs_and_stack(void) {
    uintptr_t regs[REGS_WORDS] = {0};
#if defined(__i386__)
    __asm__ volatile(
        "movl %%ebx, 0(%0)\n\t"
        "movl %%esi, 4(%0)\n\t"
        "movl %%edi, 8(%0)\n\t"
        "movl %%ebp, 12(%0)\n\t"
        "movl %%esp, 16(%0)\n\t"
        :
        : "r"(regs)
        : "memory");
#else
    // Elsewhere the compiler saves every callee-saved register in this frame's prologue,
    // which lies above the buffer and so inside the scanned range.
    __builtin_unwind_init();
#endif
    scan_from(regs);
}
