/*
 * callcheck.h - calls a routine of the form void __stdcall f(int32_t*, float*, const float*)
 * from assembly, with chosen values in the registers the callee must preserve and chosen x87
 * and SSE control words, and records what the callee left behind.
 *
 * Not reentrant: one call at a time in the process (the state is kept in a static area, since
 * the stack pointer after the call is one of the things under test).
 */
#ifndef TORVEX_TESTS_WINDOWS_CALLCHECK_H
#define TORVEX_TESTS_WINDOWS_CALLCHECK_H

#include <stdint.h>

typedef struct call_state {
    uint32_t ebx, esi, edi, ebp; /* before: loaded into the registers; after: found there */
    int32_t esp_delta;           /* after: stack pointer after the call minus before the pushes; 0 for stdcall */
    uint32_t eflags;             /* after */
    uint32_t x87_cw;             /* before: loaded; after: found */
    uint32_t mxcsr;              /* before: loaded; after: found */
    uint32_t x87_sw;             /* after: x87 status word */
    uint32_t x87_tag;            /* after: x87 tag word, 0xffff when the register stack is empty */
} call_state;

/* Calls FN(ICTL, RES, DAT) with the register values and control words of *BEFORE and fills
 * *AFTER. The caller's own registers and control words are restored before it returns. */
void call_checked(void* fn, int32_t* ICTL, float* RES, const float* DAT, const call_state* before, call_state* after);

/* Stand-ins with known faults, for checking the checker: each takes three arguments. */
void tvx_stub_ok(void);         /* stdcall, keeps everything */
void tvx_stub_cdecl(void);      /* leaves the arguments on the stack */
void tvx_stub_ebx(void);        /* changes ebx */
void tvx_stub_esi(void);        /* changes esi */
void tvx_stub_edi(void);        /* changes edi */
void tvx_stub_ebp(void);        /* changes ebp */
void tvx_stub_df(void);         /* returns with the direction flag set */
void tvx_stub_x87cw(void);      /* returns with the x87 control word reset by fninit */
void tvx_stub_mxcsr(void);      /* returns with MXCSR rounding toward zero */
void tvx_stub_x87stack(void);   /* returns with a value left on the x87 stack */

/* Names of the faults evaluate_call finds, as a bit set. */
enum {
    FAULT_ESP = 1 << 0,
    FAULT_EBX = 1 << 1,
    FAULT_ESI = 1 << 2,
    FAULT_EDI = 1 << 3,
    FAULT_EBP = 1 << 4,
    FAULT_DF = 1 << 5,
    FAULT_X87CW = 1 << 6,
    FAULT_MXCSR = 1 << 7,
    FAULT_X87STACK = 1 << 8
};

/* The faults of a call: registers that changed, arguments left on the stack, the direction
 * flag, the x87 control word, the control bits of MXCSR (its exception flags may change), and
 * values left on the x87 stack. DESCRIPTION gets a readable list. */
unsigned evaluate_call(const call_state* before, const call_state* after, char* description, int size);

#endif
