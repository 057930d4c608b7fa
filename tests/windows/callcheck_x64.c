/* callcheck for 64-bit Windows: the call under test in the x64 convention, and the faulty stand-ins. */
#include "callcheck.h"

#if !defined(_WIN64) || !defined(__x86_64__)
#error "callcheck_x64.c is the 64-bit half; 32-bit hosts build callcheck_x86.c"
#endif

/* Offsets into tvx_cc: see tvx_cc_area in callcheck.h. The frame: 8 pushes and 168 bytes (the
 * caller's x87 control word at 0, MXCSR at 4, xmm6-xmm15 from 8) keep the stack 16-byte aligned,
 * and 32 more bytes below them are the spill area a caller reserves for the callee. */
__asm__(
    "    .text\n"
    "    .globl tvx_call_checked_raw\n"
    "tvx_call_checked_raw:\n"
    "    pushq %rbx\n"
    "    pushq %rbp\n"
    "    pushq %rdi\n"
    "    pushq %rsi\n"
    "    pushq %r12\n"
    "    pushq %r13\n"
    "    pushq %r14\n"
    "    pushq %r15\n"
    "    subq  $168, %rsp\n"
    "    fnstcw  0(%rsp)\n"
    "    stmxcsr 4(%rsp)\n"
    "    movdqu %xmm6, 8(%rsp)\n"
    "    movdqu %xmm7, 24(%rsp)\n"
    "    movdqu %xmm8, 40(%rsp)\n"
    "    movdqu %xmm9, 56(%rsp)\n"
    "    movdqu %xmm10, 72(%rsp)\n"
    "    movdqu %xmm11, 88(%rsp)\n"
    "    movdqu %xmm12, 104(%rsp)\n"
    "    movdqu %xmm13, 120(%rsp)\n"
    "    movdqu %xmm14, 136(%rsp)\n"
    "    movdqu %xmm15, 152(%rsp)\n"
    "    fldcw   tvx_cc+472(%rip)\n"
    "    ldmxcsr tvx_cc+476(%rip)\n"
    "    movdqu tvx_cc+128(%rip), %xmm6\n"
    "    movdqu tvx_cc+144(%rip), %xmm7\n"
    "    movdqu tvx_cc+160(%rip), %xmm8\n"
    "    movdqu tvx_cc+176(%rip), %xmm9\n"
    "    movdqu tvx_cc+192(%rip), %xmm10\n"
    "    movdqu tvx_cc+208(%rip), %xmm11\n"
    "    movdqu tvx_cc+224(%rip), %xmm12\n"
    "    movdqu tvx_cc+240(%rip), %xmm13\n"
    "    movdqu tvx_cc+256(%rip), %xmm14\n"
    "    movdqu tvx_cc+272(%rip), %xmm15\n"
    "    subq  $32, %rsp\n"
    "    movq  %rsp, tvx_cc+448(%rip)\n"
    "    movq  tvx_cc+528(%rip), %rcx\n"
    "    movq  tvx_cc+536(%rip), %rdx\n"
    "    movq  tvx_cc+544(%rip), %r8\n"
    "    movq  tvx_cc+520(%rip), %rax\n"
    "    movq  tvx_cc+0(%rip), %rbx\n"
    "    movq  tvx_cc+8(%rip), %rbp\n"
    "    movq  tvx_cc+16(%rip), %rdi\n"
    "    movq  tvx_cc+24(%rip), %rsi\n"
    "    movq  tvx_cc+32(%rip), %r12\n"
    "    movq  tvx_cc+40(%rip), %r13\n"
    "    movq  tvx_cc+48(%rip), %r14\n"
    "    movq  tvx_cc+56(%rip), %r15\n"
    "    call  *%rax\n"
    "    movq  %rsp, tvx_cc+456(%rip)\n"
    "    movq  %rbx, tvx_cc+64(%rip)\n"
    "    movq  %rbp, tvx_cc+72(%rip)\n"
    "    movq  %rdi, tvx_cc+80(%rip)\n"
    "    movq  %rsi, tvx_cc+88(%rip)\n"
    "    movq  %r12, tvx_cc+96(%rip)\n"
    "    movq  %r13, tvx_cc+104(%rip)\n"
    "    movq  %r14, tvx_cc+112(%rip)\n"
    "    movq  %r15, tvx_cc+120(%rip)\n"
    "    movdqu %xmm6, tvx_cc+288(%rip)\n"
    "    movdqu %xmm7, tvx_cc+304(%rip)\n"
    "    movdqu %xmm8, tvx_cc+320(%rip)\n"
    "    movdqu %xmm9, tvx_cc+336(%rip)\n"
    "    movdqu %xmm10, tvx_cc+352(%rip)\n"
    "    movdqu %xmm11, tvx_cc+368(%rip)\n"
    "    movdqu %xmm12, tvx_cc+384(%rip)\n"
    "    movdqu %xmm13, tvx_cc+400(%rip)\n"
    "    movdqu %xmm14, tvx_cc+416(%rip)\n"
    "    movdqu %xmm15, tvx_cc+432(%rip)\n"
    "    pushfq\n"
    "    popq  tvx_cc+464(%rip)\n"
    "    fnstcw  tvx_cc+480(%rip)\n"
    "    stmxcsr tvx_cc+484(%rip)\n"
    "    fnstenv tvx_cc+488(%rip)\n"
    "    movq  tvx_cc+448(%rip), %rsp\n"
    "    addq  $32, %rsp\n"
    "    cld\n"
    "    fninit\n"
    "    fldcw   0(%rsp)\n"
    "    ldmxcsr 4(%rsp)\n"
    "    movdqu 8(%rsp), %xmm6\n"
    "    movdqu 24(%rsp), %xmm7\n"
    "    movdqu 40(%rsp), %xmm8\n"
    "    movdqu 56(%rsp), %xmm9\n"
    "    movdqu 72(%rsp), %xmm10\n"
    "    movdqu 88(%rsp), %xmm11\n"
    "    movdqu 104(%rsp), %xmm12\n"
    "    movdqu 120(%rsp), %xmm13\n"
    "    movdqu 136(%rsp), %xmm14\n"
    "    movdqu 152(%rsp), %xmm15\n"
    "    addq  $168, %rsp\n"
    "    popq  %r15\n"
    "    popq  %r14\n"
    "    popq  %r13\n"
    "    popq  %r12\n"
    "    popq  %rsi\n"
    "    popq  %rdi\n"
    "    popq  %rbp\n"
    "    popq  %rbx\n"
    "    ret\n"

    "tvx_stub_ok:\n"
    "    ret\n"
    "tvx_stub_sp:\n"
    "    ret $8\n"
    "tvx_stub_rbx:\n"
    "    btcq $40, %rbx\n"
    "    ret\n"
    "tvx_stub_rbp:\n"
    "    xorq $1, %rbp\n"
    "    ret\n"
    "tvx_stub_rdi:\n"
    "    xorq $1, %rdi\n"
    "    ret\n"
    "tvx_stub_rsi:\n"
    "    xorq $1, %rsi\n"
    "    ret\n"
    "tvx_stub_r12:\n"
    "    xorq $1, %r12\n"
    "    ret\n"
    "tvx_stub_r13:\n"
    "    xorq $1, %r13\n"
    "    ret\n"
    "tvx_stub_r14:\n"
    "    xorq $1, %r14\n"
    "    ret\n"
    "tvx_stub_r15:\n"
    "    xorq $1, %r15\n"
    "    ret\n"
    "tvx_stub_xmm6:\n"
    "    movhlps %xmm6, %xmm6\n"
    "    ret\n"
    "tvx_stub_xmm7:\n"
    "    movlhps %xmm7, %xmm7\n"
    "    ret\n"
    "tvx_stub_xmm8:\n"
    "    movlhps %xmm8, %xmm8\n"
    "    ret\n"
    "tvx_stub_xmm9:\n"
    "    movlhps %xmm9, %xmm9\n"
    "    ret\n"
    "tvx_stub_xmm10:\n"
    "    movlhps %xmm10, %xmm10\n"
    "    ret\n"
    "tvx_stub_xmm11:\n"
    "    movlhps %xmm11, %xmm11\n"
    "    ret\n"
    "tvx_stub_xmm12:\n"
    "    movlhps %xmm12, %xmm12\n"
    "    ret\n"
    "tvx_stub_xmm13:\n"
    "    movlhps %xmm13, %xmm13\n"
    "    ret\n"
    "tvx_stub_xmm14:\n"
    "    movlhps %xmm14, %xmm14\n"
    "    ret\n"
    "tvx_stub_xmm15:\n"
    "    movlhps %xmm15, %xmm15\n"
    "    ret\n"
    "tvx_stub_df:\n"
    "    std\n"
    "    ret\n"
    "tvx_stub_x87cw:\n"
    "    fninit\n"
    "    ret\n"
    "tvx_stub_mxcsr:\n"
    "    subq $8, %rsp\n"
    "    stmxcsr (%rsp)\n"
    "    orl  $0x6000, (%rsp)\n"
    "    ldmxcsr (%rsp)\n"
    "    addq $8, %rsp\n"
    "    ret\n"
    "tvx_stub_x87stack:\n"
    "    fld1\n"
    "    ret\n"
    );

/* Only the addresses of these routines are used, passed to call_checked as void*, so the
   void(void) type is never how they are called; each is entered with ICTL, RES and DAT in rcx, rdx
   and r8 and ignores them. */
extern void tvx_stub_ok(void);
/* ret $8 pops eight bytes beyond the return address, so the stack pointer comes back 8 above the
   one recorded just before the call: sp_delta is +8. */
extern void tvx_stub_sp(void);
/* btcq $40 flips bit 40 of rbx, in its upper half, so the fault is seen only when all 64 bits are
   compared; the other general-register stubs flip bit 0, and either flip changes any loaded value. */
extern void tvx_stub_rbx(void);
extern void tvx_stub_rbp(void);
extern void tvx_stub_rdi(void);
extern void tvx_stub_rsi(void);
extern void tvx_stub_r12(void);
extern void tvx_stub_r13(void);
extern void tvx_stub_r14(void);
extern void tvx_stub_r15(void);
/* movhlps copies the high half of xmm6 over its low half, so the low half changes only when the
   two halves loaded from call_state.xmm differ; with equal halves this stub keeps the register. */
extern void tvx_stub_xmm6(void);
/* movlhps does the opposite, copying the low half over the high half, so xmm7 to xmm15 change only
   when their loaded halves differ. */
extern void tvx_stub_xmm7(void);
extern void tvx_stub_xmm8(void);
extern void tvx_stub_xmm9(void);
extern void tvx_stub_xmm10(void);
extern void tvx_stub_xmm11(void);
extern void tvx_stub_xmm12(void);
extern void tvx_stub_xmm13(void);
extern void tvx_stub_xmm14(void);
extern void tvx_stub_xmm15(void);
/* std returns with the direction flag set; the recorded eflags show it, and the cld in
   tvx_call_checked_raw clears it before the caller's state is restored. */
extern void tvx_stub_df(void);
/* fninit puts the x87 control word back to its default 0x037F, so this fault shows only when
   call_state.x87_cw held another value; it also empties the register stack, so no stack fault
   comes with it. */
extern void tvx_stub_x87cw(void);
/* The MXCSR stub stores the register in eight bytes below the stack pointer, sets bits 13 and 14
   (0x6000, rounding toward zero) and loads it back, then restores rsp, so only the rounding
   control changes; a before value that already rounds toward zero is left as it was. */
extern void tvx_stub_mxcsr(void);
/* fld1 pushes 1.0, so after the call one x87 register is in use and the tag word is no longer
   0xffff. */
extern void tvx_stub_x87stack(void);

/* Each entry pairs a stub with its one expected fault bit; the gpr entries run rbx, rbp, rdi, rsi,
   r12 to r15 because tvx_call_checked_raw loads them in that order from tvx_cc offsets 0 to 56, so
   FAULT_GPR << i lines up with gpr[i]. */
const tvx_stub tvx_stubs[] = {
    {tvx_stub_ok, 0, "ok"},
    {tvx_stub_sp, FAULT_SP, "stack pointer (removes 8 bytes on return)"},
    {tvx_stub_rbx, FAULT_GPR << 0, "rbx (bit 40)"},
    {tvx_stub_rbp, FAULT_GPR << 1, "rbp"},
    {tvx_stub_rdi, FAULT_GPR << 2, "rdi"},
    {tvx_stub_rsi, FAULT_GPR << 3, "rsi"},
    {tvx_stub_r12, FAULT_GPR << 4, "r12"},
    {tvx_stub_r13, FAULT_GPR << 5, "r13"},
    {tvx_stub_r14, FAULT_GPR << 6, "r14"},
    {tvx_stub_r15, FAULT_GPR << 7, "r15"},
    {tvx_stub_xmm6, FAULT_XMM << 0, "xmm6 (low half)"},
    {tvx_stub_xmm7, FAULT_XMM << 1, "xmm7 (high half)"},
    {tvx_stub_xmm8, FAULT_XMM << 2, "xmm8 (high half)"},
    {tvx_stub_xmm9, FAULT_XMM << 3, "xmm9 (high half)"},
    {tvx_stub_xmm10, FAULT_XMM << 4, "xmm10 (high half)"},
    {tvx_stub_xmm11, FAULT_XMM << 5, "xmm11 (high half)"},
    {tvx_stub_xmm12, FAULT_XMM << 6, "xmm12 (high half)"},
    {tvx_stub_xmm13, FAULT_XMM << 7, "xmm13 (high half)"},
    {tvx_stub_xmm14, FAULT_XMM << 8, "xmm14 (high half)"},
    {tvx_stub_xmm15, FAULT_XMM << 9, "xmm15 (high half)"},
    {tvx_stub_df, FAULT_DF, "direction flag"},
    {tvx_stub_x87cw, FAULT_X87CW, "x87 control word (fninit)"},
    {tvx_stub_mxcsr, FAULT_MXCSR, "mxcsr (rounds toward zero)"},
    {tvx_stub_x87stack, FAULT_X87STACK, "x87 stack (a value left on it)"},
};
/* 24 entries here: the fault-free one, the stack pointer, eight general registers, ten xmm
   registers, and four for the direction flag, the two control words and the x87 stack. */
const int tvx_stub_count = sizeof tvx_stubs / sizeof tvx_stubs[0];
