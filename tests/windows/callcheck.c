/*
 * Checks whether a called function keeps the Windows calling-convention state: callee-saved
 * registers, xmm6 upward, stack pointer, direction flag, x87 control word, MXCSR control bits and
 * an empty x87 stack. call_checked fills the global tvx_cc with input values and pointers, runs
 * the assembly routine tvx_call_checked_raw, then copies its results into a call_state.
 * evaluate_call compares a before/after pair and returns a fault bitmask with a text description.
 */
#include "callcheck.h"

#include <stddef.h>
#include <stdio.h>
#include <string.h>

/* The assembly reaches tvx_cc fields by fixed byte offsets, so a layout change fails to compile
   here. */
#define AT(field, offset) _Static_assert(offsetof(tvx_cc_area, field) == offset, #field " is not where the assembly looks")
AT(gpr_in, 0);
AT(gpr_out, 64);
AT(xmm_in, 128);
AT(xmm_out, 288);
AT(sp_expected, 448);
AT(sp_after, 456);
AT(flags, 464);
AT(x87_cw_in, 472);
AT(mxcsr_in, 476);
AT(x87_cw_out, 480);
AT(mxcsr_out, 484);
AT(x87_env, 488);
AT(fn, 520);
AT(ictl, 528);
AT(res, 536);
AT(dat, 544);
#undef AT

/* Shared with the assembly and overwritten by each call_checked, so calls must not overlap. */
tvx_cc_area tvx_cc;

#if defined(_WIN64)
const char* const tvx_gpr_names[TVX_GPRS] = {"rbx", "rbp", "rdi", "rsi", "r12", "r13", "r14", "r15"};
#else
const char* const tvx_gpr_names[TVX_GPRS] = {"ebx", "esi", "edi", "ebp"};
#endif

void call_checked(void* fn, int32_t* ICTL, float* RES, const float* DAT, const call_state* before,
                  call_state* after) {
    memset(&tvx_cc, 0, sizeof tvx_cc);
    memcpy(tvx_cc.gpr_in, before->gpr, sizeof tvx_cc.gpr_in);
    memcpy(tvx_cc.xmm_in, before->xmm, sizeof tvx_cc.xmm_in);
    tvx_cc.x87_cw_in = before->x87_cw;
    tvx_cc.mxcsr_in = before->mxcsr;
    tvx_cc.fn = (uintptr_t)fn;
    tvx_cc.ictl = (uintptr_t)ICTL;
    tvx_cc.res = (uintptr_t)RES;
    tvx_cc.dat = (uintptr_t)DAT;
    tvx_call_checked_raw();
    memset(after, 0, sizeof *after);
    for (int i = 0; i < TVX_GPRS; ++i) after->gpr[i] = tvx_cc.gpr_out[i];
    for (int i = 0; i < TVX_XMMS; ++i) after->xmm[i][0] = tvx_cc.xmm_out[i][0], after->xmm[i][1] = tvx_cc.xmm_out[i][1];
    /* Zero means the callee returned with the stack where expected; on 32-bit, -12 means three
       4-byte arguments were left behind. */
    after->sp_delta = (int64_t)(tvx_cc.sp_after - tvx_cc.sp_expected);
    after->eflags = (uint32_t)tvx_cc.flags;
    after->x87_cw = tvx_cc.x87_cw_out & 0xffffu;
    after->mxcsr = tvx_cc.mxcsr_out;
    after->x87_sw = tvx_cc.x87_env[1] & 0xffffu; /* fnstenv: cw, sw, tag in 32-bit words */
    /* A tag word of 0xffff marks all eight x87 registers empty, which evaluate_call requires. */
    after->x87_tag = tvx_cc.x87_env[2] & 0xffffu;
}

/* Writes at the current end of text and truncates once the 512-byte buffer is full. */
#define APPEND(...) snprintf(text + strlen(text), sizeof text - strlen(text), __VA_ARGS__)

unsigned evaluate_call(const call_state* before, const call_state* after, char* description, int size) {
    unsigned faults = 0;
    char text[512] = "";
    const uint32_t mxcsr_control = 0xffc0u; /* everything but the six exception flags */
    if (after->sp_delta != 0) {
        faults |= FAULT_SP;
        APPEND(" stack pointer moved by %d bytes (%s)", (int)after->sp_delta,
               sizeof(void*) == 4 && after->sp_delta == -12 ? "arguments left on the stack: cdecl" : "unexpected");
    }
    for (int i = 0; i < TVX_GPRS; ++i)
        if (after->gpr[i] != before->gpr[i]) faults |= FAULT_GPR << i, APPEND(" %s changed", tvx_gpr_names[i]);
    for (int i = 0; i < TVX_XMMS; ++i)
        if (after->xmm[i][0] != before->xmm[i][0] || after->xmm[i][1] != before->xmm[i][1])
            faults |= FAULT_XMM << i, APPEND(" xmm%d changed", 6 + i);
    if (after->eflags & 0x400u) faults |= FAULT_DF, APPEND(" direction flag set");
    if (after->x87_cw != before->x87_cw) {
        faults |= FAULT_X87CW;
        APPEND(" x87 control word 0x%04x -> 0x%04x", (unsigned)before->x87_cw, (unsigned)after->x87_cw);
    }
    /* Exception flags may be set by ordinary arithmetic, so only the control bits must survive. */
    if ((after->mxcsr & mxcsr_control) != (before->mxcsr & mxcsr_control)) {
        faults |= FAULT_MXCSR;
        APPEND(" MXCSR 0x%04x -> 0x%04x", (unsigned)before->mxcsr, (unsigned)after->mxcsr);
    }
    if (after->x87_tag != 0xffffu) {
        faults |= FAULT_X87STACK;
        APPEND(" x87 stack not empty (tag 0x%04x)", (unsigned)after->x87_tag);
    }
    /* text + 1 skips the leading space of the first message; a zero mask yields "none". */
    if (description && size > 0) snprintf(description, size, "%s", faults ? text + 1 : "none");
    return faults;
}
