/*
 * callcheck.h - calls a routine of the form void torvex(int32_t*, float*, const float*) from
 * assembly, with chosen values in the registers the callee must preserve and chosen x87 and SSE
 * control words, and records what the callee left behind. One interface for both sizes:
 *   x86 (standard call): ebx, esi, edi, ebp; the callee removes its 12 bytes of arguments;
 *   x64: rbx, rbp, rdi, rsi, r12-r15 and xmm6-xmm15 (all 128 bits); the arguments travel in
 *        registers, the caller reserves 32 bytes for the callee to spill them, and the stack
 *        pointer comes back as it went.
 * Both: the direction flag clear, the x87 control word and the control bits of MXCSR unchanged,
 * the x87 register stack empty.
 *
 * Not reentrant: one call at a time in the process (the state is kept in a static area, since
 * the stack pointer after the call is one of the things under test).
 */
#ifndef TORVEX_TESTS_WINDOWS_CALLCHECK_H
#define TORVEX_TESTS_WINDOWS_CALLCHECK_H

#include <stdint.h>

#if defined(_WIN64)
enum { TVX_GPRS = 8, TVX_XMMS = 10 };
#else
enum { TVX_GPRS = 4, TVX_XMMS = 0 };
#endif
enum { TVX_GPR_SLOTS = 8, TVX_XMM_SLOTS = 10 };

/* Names of the callee-saved general registers, in the order of call_state.gpr. */
extern const char* const tvx_gpr_names[TVX_GPRS];

typedef struct call_state {
    uint64_t gpr[TVX_GPR_SLOTS];    /* before: loaded into the registers; after: found there (TVX_GPRS used) */
    uint64_t xmm[TVX_XMM_SLOTS][2]; /* xmm6.. : low and high halves, as gpr (TVX_XMMS used) */
    int64_t sp_delta;               /* after: stack pointer after the call minus the one expected */
    uint32_t eflags;                /* after */
    uint32_t x87_cw;                /* before: loaded; after: found */
    uint32_t mxcsr;                 /* before: loaded; after: found */
    uint32_t x87_sw;                /* after: x87 status word */
    uint32_t x87_tag;               /* after: x87 tag word, 0xffff when the register stack is empty */
} call_state;

/* Calls FN(ICTL, RES, DAT) with the register values and control words of *BEFORE and fills
 * *AFTER. The caller's own registers and control words are restored before it returns. */
void call_checked(void* fn, int32_t* ICTL, float* RES, const float* DAT, const call_state* before, call_state* after);

/* Faults evaluate_call finds, as a bit set: the stack pointer, each general register (bit
 * FAULT_GPR << i for gpr[i]), each xmm register (FAULT_XMM << i for xmm6 + i), and the rest. */
enum {
    FAULT_SP = 1u << 0,
    FAULT_GPR = 1u << 1,  /* .. 1 << 8 */
    FAULT_XMM = 1u << 9,  /* .. 1 << 18 */
    FAULT_DF = 1u << 19,
    FAULT_X87CW = 1u << 20,
    FAULT_MXCSR = 1u << 21,
    FAULT_X87STACK = 1u << 22
};

/* The faults of a call: registers that changed, the stack pointer, the direction flag, the x87
 * control word, the control bits of MXCSR (its exception flags may change), and values left on
 * the x87 stack. DESCRIPTION gets a readable list. */
unsigned evaluate_call(const call_state* before, const call_state* after, char* description, int size);

/* Stand-ins with known faults, for checking the checker: each takes the three arguments of the
 * routine and has exactly the fault FAULT (0: keeps everything). */
typedef struct tvx_stub {
    void (*fn)(void);
    unsigned fault;
    const char* name;
} tvx_stub;
extern const tvx_stub tvx_stubs[];
extern const int tvx_stub_count;

/* Shared with the assembly of callcheck_x86.c and callcheck_x64.c, which addresses it by these
 * offsets (checked in callcheck.c). */
typedef struct tvx_cc_area {
    uint64_t gpr_in[TVX_GPR_SLOTS];      /*   0 */
    uint64_t gpr_out[TVX_GPR_SLOTS];     /*  64 */
    uint64_t xmm_in[TVX_XMM_SLOTS][2];   /* 128 */
    uint64_t xmm_out[TVX_XMM_SLOTS][2];  /* 288 */
    uint64_t sp_expected;                /* 448 */
    uint64_t sp_after;                   /* 456 */
    uint64_t flags;                      /* 464 */
    uint32_t x87_cw_in, mxcsr_in;        /* 472, 476 */
    uint32_t x87_cw_out, mxcsr_out;      /* 480, 484 */
    uint32_t x87_env[8];                 /* 488: fnstenv image (28 bytes: cw, sw, tag, ...) */
    uint64_t fn, ictl, res, dat;         /* 520, 528, 536, 544 */
} tvx_cc_area;
extern tvx_cc_area tvx_cc;
/* The assembly: calls tvx_cc.fn with the state of tvx_cc and records what it finds there. */
void tvx_call_checked_raw(void);

#endif
