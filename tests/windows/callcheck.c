#include "callcheck.h"

#include <stdio.h>
#include <string.h>

/* Scratch of call_checked, filled around the call (offsets used by the assembly below):
 *   0 expected esp   4 esp after   8 ebx  12 esi  16 edi  20 ebp  24 eflags
 *  28 x87 cw        32 mxcsr      36 fnstenv image (28 bytes: cw, sw, tag, ...)            */
uint32_t tvx_cc_scratch[16];

/* cdecl: tvx_call_checked_raw(fn, ictl, res, dat, before, after) */
__asm__(
    "    .text\n"
    "    .globl _tvx_call_checked_raw\n"
    "_tvx_call_checked_raw:\n"
    "    pushl %ebp\n"
    "    pushl %ebx\n"
    "    pushl %esi\n"
    "    pushl %edi\n"
    "    subl  $16, %esp\n"              /* 0: caller's x87 cw, 4: caller's mxcsr */
    "    fnstcw  0(%esp)\n"
    "    stmxcsr 4(%esp)\n"
    /* arguments: fn 36, ictl 40, res 44, dat 48, before 52, after 56 */
    "    movl  52(%esp), %eax\n"
    "    fldcw   24(%eax)\n"
    "    ldmxcsr 28(%eax)\n"
    "    movl  36(%esp), %ecx\n"
    "    pushl 48(%esp)\n"               /* dat */
    "    pushl 48(%esp)\n"               /* res */
    "    pushl 48(%esp)\n"               /* ictl */
    "    leal  12(%esp), %edx\n"
    "    movl  %edx, _tvx_cc_scratch\n"
    "    movl  0(%eax), %ebx\n"
    "    movl  4(%eax), %esi\n"
    "    movl  8(%eax), %edi\n"
    "    movl  12(%eax), %ebp\n"
    "    call  *%ecx\n"
    "    movl  %esp, _tvx_cc_scratch+4\n"
    "    movl  %ebx, _tvx_cc_scratch+8\n"
    "    movl  %esi, _tvx_cc_scratch+12\n"
    "    movl  %edi, _tvx_cc_scratch+16\n"
    "    movl  %ebp, _tvx_cc_scratch+20\n"
    "    pushfl\n"
    "    popl  _tvx_cc_scratch+24\n"
    "    fnstcw  _tvx_cc_scratch+28\n"
    "    stmxcsr _tvx_cc_scratch+32\n"
    "    fnstenv _tvx_cc_scratch+36\n"
    "    movl  _tvx_cc_scratch, %esp\n"  /* the stack as it was before the pushes */
    "    cld\n"
    "    fninit\n"
    "    fldcw   0(%esp)\n"
    "    ldmxcsr 4(%esp)\n"
    "    addl  $16, %esp\n"
    "    popl  %edi\n"
    "    popl  %esi\n"
    "    popl  %ebx\n"
    "    popl  %ebp\n"
    "    ret\n"

    "    .globl _tvx_stub_ok\n"
    "_tvx_stub_ok:\n"
    "    ret $12\n"
    "    .globl _tvx_stub_cdecl\n"
    "_tvx_stub_cdecl:\n"
    "    ret\n"
    "    .globl _tvx_stub_ebx\n"
    "_tvx_stub_ebx:\n"
    "    xorl $1, %ebx\n"
    "    ret $12\n"
    "    .globl _tvx_stub_esi\n"
    "_tvx_stub_esi:\n"
    "    xorl $1, %esi\n"
    "    ret $12\n"
    "    .globl _tvx_stub_edi\n"
    "_tvx_stub_edi:\n"
    "    xorl $1, %edi\n"
    "    ret $12\n"
    "    .globl _tvx_stub_ebp\n"
    "_tvx_stub_ebp:\n"
    "    xorl $1, %ebp\n"
    "    ret $12\n"
    "    .globl _tvx_stub_df\n"
    "_tvx_stub_df:\n"
    "    std\n"
    "    ret $12\n"
    "    .globl _tvx_stub_x87cw\n"
    "_tvx_stub_x87cw:\n"
    "    fninit\n"
    "    ret $12\n"
    "    .globl _tvx_stub_mxcsr\n"
    "_tvx_stub_mxcsr:\n"
    "    subl $4, %esp\n"
    "    stmxcsr (%esp)\n"
    "    orl  $0x6000, (%esp)\n"
    "    ldmxcsr (%esp)\n"
    "    addl $4, %esp\n"
    "    ret $12\n"
    "    .globl _tvx_stub_x87stack\n"
    "_tvx_stub_x87stack:\n"
    "    fld1\n"
    "    ret $12\n");

void call_checked(void* fn, int32_t* ICTL, float* RES, const float* DAT, const call_state* before,
                  call_state* after) {
    extern void call_checked_raw(void* fn, int32_t* ICTL, float* RES, const float* DAT, const call_state* before,
                                 call_state* after) __asm__("_tvx_call_checked_raw");
    memset(tvx_cc_scratch, 0, sizeof tvx_cc_scratch);
    call_checked_raw(fn, ICTL, RES, DAT, before, after);
    after->esp_delta = (int32_t)(tvx_cc_scratch[1] - tvx_cc_scratch[0]);
    after->ebx = tvx_cc_scratch[2];
    after->esi = tvx_cc_scratch[3];
    after->edi = tvx_cc_scratch[4];
    after->ebp = tvx_cc_scratch[5];
    after->eflags = tvx_cc_scratch[6];
    after->x87_cw = tvx_cc_scratch[7] & 0xffffu;
    after->mxcsr = tvx_cc_scratch[8];
    after->x87_sw = tvx_cc_scratch[10] & 0xffffu; /* fnstenv: cw at 36, sw at 40, tag at 44 */
    after->x87_tag = tvx_cc_scratch[11] & 0xffffu;
}

unsigned evaluate_call(const call_state* before, const call_state* after, char* description, int size) {
    unsigned faults = 0;
    char text[256] = "";
    const uint32_t mxcsr_control = 0xffc0u; /* everything but the six exception flags */
    if (after->esp_delta != 0) {
        faults |= FAULT_ESP;
        snprintf(text + strlen(text), sizeof text - strlen(text), " esp moved by %d bytes (%s)", (int)after->esp_delta,
                 after->esp_delta == -12 ? "arguments left on the stack: cdecl" : "unexpected");
    }
    if (after->ebx != before->ebx) faults |= FAULT_EBX, strcat(text, " ebx changed");
    if (after->esi != before->esi) faults |= FAULT_ESI, strcat(text, " esi changed");
    if (after->edi != before->edi) faults |= FAULT_EDI, strcat(text, " edi changed");
    if (after->ebp != before->ebp) faults |= FAULT_EBP, strcat(text, " ebp changed");
    if (after->eflags & 0x400u) faults |= FAULT_DF, strcat(text, " direction flag set");
    if (after->x87_cw != before->x87_cw) {
        faults |= FAULT_X87CW;
        snprintf(text + strlen(text), sizeof text - strlen(text), " x87 control word 0x%04x -> 0x%04x",
                 (unsigned)before->x87_cw, (unsigned)after->x87_cw);
    }
    if ((after->mxcsr & mxcsr_control) != (before->mxcsr & mxcsr_control)) {
        faults |= FAULT_MXCSR;
        snprintf(text + strlen(text), sizeof text - strlen(text), " MXCSR 0x%04x -> 0x%04x", (unsigned)before->mxcsr,
                 (unsigned)after->mxcsr);
    }
    if (after->x87_tag != 0xffffu) {
        faults |= FAULT_X87STACK;
        snprintf(text + strlen(text), sizeof text - strlen(text), " x87 stack not empty (tag 0x%04x)",
                 (unsigned)after->x87_tag);
    }
    if (description && size > 0) snprintf(description, size, "%s", faults ? text + 1 : "none");
    return faults;
}
