// Non-local exits: the i386 machine part.
//
// nlr_push saves the resume address, the callee-saved registers (ebx, esi, edi, ebp) and the
// stack pointer as it will be after the return into buf->regs, then tail-calls nlr_push_tail
// with its argument still in place. nlr_jump_resume reloads them and continues at the resume
// address with eax = 1, so nlr_push appears to return a second time. The return address is
// kept in the buffer, not on the stack: the slot it occupied is reused by the caller's later
// calls. Written as plain assembly so that neither the optimiser nor the sanitizers can
// insert anything between the saves.
#include "py/nlr.h"

#if defined(__i386__)

__asm__(
    "    .text\n"
    "    .globl nlr_push\n"
    "    .type nlr_push, @function\n"
    "    .p2align 4\n"
    "nlr_push:\n"
    "    movl 4(%esp), %edx\n"   // buf
    "    movl (%esp), %eax\n"    // resume address
    "    movl %eax, 8(%edx)\n"   // regs[0]
    "    movl %ebx, 12(%edx)\n"  // regs[1]
    "    movl %esi, 16(%edx)\n"  // regs[2]
    "    movl %edi, 20(%edx)\n"  // regs[3]
    "    movl %ebp, 24(%edx)\n"  // regs[4]
    "    leal 4(%esp), %eax\n"
    "    movl %eax, 28(%edx)\n"  // regs[5]: the stack pointer after the return
    "    jmp nlr_push_tail\n"
    "    .size nlr_push, .-nlr_push\n"
    "\n"
    "    .globl nlr_jump_resume\n"
    "    .type nlr_jump_resume, @function\n"
    "    .p2align 4\n"
    "nlr_jump_resume:\n"
    "    movl 4(%esp), %edx\n"
    "    movl 12(%edx), %ebx\n"
    "    movl 16(%edx), %esi\n"
    "    movl 20(%edx), %edi\n"
    "    movl 24(%edx), %ebp\n"
    "    movl 28(%edx), %esp\n"
    "    movl $1, %eax\n"
    "    jmp *8(%edx)\n"
    "    .size nlr_jump_resume, .-nlr_jump_resume\n");

#else
#error "non-local exits have no machine part for this processor"
#endif
