/* callcheck for 32-bit Windows: the call under test in standard call, and the faulty stand-ins. */
#include "callcheck.h"

#if defined(_WIN64) || !defined(__i386__)
#error "callcheck_x86.c is the 32-bit half; 64-bit hosts build callcheck_x64.c"
#endif

/* Offsets into tvx_cc: see tvx_cc_area in callcheck.h. */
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
    "    fldcw   _tvx_cc+472\n"
    "    ldmxcsr _tvx_cc+476\n"
    "    pushl _tvx_cc+544\n"            /* dat */
    "    pushl _tvx_cc+536\n"            /* res */
    "    pushl _tvx_cc+528\n"            /* ictl */
    "    leal  12(%esp), %edx\n"         /* standard call: the stack as it was before the pushes */
    "    movl  %edx, _tvx_cc+448\n"
    "    movl  _tvx_cc+520, %eax\n"
    "    movl  _tvx_cc+0, %ebx\n"
    "    movl  _tvx_cc+8, %esi\n"
    "    movl  _tvx_cc+16, %edi\n"
    "    movl  _tvx_cc+24, %ebp\n"
    "    call  *%eax\n"
    "    movl  %esp, _tvx_cc+456\n"
    "    movl  %ebx, _tvx_cc+64\n"
    "    movl  %esi, _tvx_cc+72\n"
    "    movl  %edi, _tvx_cc+80\n"
    "    movl  %ebp, _tvx_cc+88\n"
    "    pushfl\n"
    "    popl  _tvx_cc+464\n"
    "    fnstcw  _tvx_cc+480\n"
    "    stmxcsr _tvx_cc+484\n"
    "    fnstenv _tvx_cc+488\n"
    "    movl  _tvx_cc+448, %esp\n"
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

    "_tvx_stub_ok:\n"
    "    ret $12\n"
    "_tvx_stub_cdecl:\n"
    "    ret\n"
    "_tvx_stub_ebx:\n"
    "    xorl $1, %ebx\n"
    "    ret $12\n"
    "_tvx_stub_esi:\n"
    "    xorl $1, %esi\n"
    "    ret $12\n"
    "_tvx_stub_edi:\n"
    "    xorl $1, %edi\n"
    "    ret $12\n"
    "_tvx_stub_ebp:\n"
    "    xorl $1, %ebp\n"
    "    ret $12\n"
    "_tvx_stub_df:\n"
    "    std\n"
    "    ret $12\n"
    "_tvx_stub_x87cw:\n"
    "    fninit\n"
    "    ret $12\n"
    "_tvx_stub_mxcsr:\n"
    "    subl $4, %esp\n"
    "    stmxcsr (%esp)\n"
    "    orl  $0x6000, (%esp)\n"
    "    ldmxcsr (%esp)\n"
    "    addl $4, %esp\n"
    "    ret $12\n"
    "_tvx_stub_x87stack:\n"
    "    fld1\n"
    "    ret $12\n");

/* The __asm__ label sets the assembler name directly, so the C name tvx_stub_ok refers to the
   label _tvx_stub_ok in the block above without the compiler adding a second underscore. */
#define STUB(name) extern void name(void) __asm__("_" #name)
/* Stubs that keep the stack end with ret $12, removing the three four-byte arguments themselves as
   standard call requires. */
STUB(tvx_stub_ok);
/* A plain ret leaves the 12 bytes of arguments pushed, so the stack pointer ends 12 below
   sp_expected, which was recorded as it stood before the pushes: sp_delta is -12. */
STUB(tvx_stub_cdecl);
/* Each register stub flips bit 0, which changes any loaded value; the table lists them in the load
   order of tvx_call_checked_raw: ebx from offset 0, esi 8, edi 16, ebp 24. */
STUB(tvx_stub_ebx);
STUB(tvx_stub_esi);
STUB(tvx_stub_edi);
STUB(tvx_stub_ebp);
STUB(tvx_stub_df);
STUB(tvx_stub_x87cw);
/* Works as on 64-bit, through four bytes below esp, setting both rounding bits so MXCSR rounds
   toward zero. */
STUB(tvx_stub_mxcsr);
STUB(tvx_stub_x87stack);

/* gpr order: ebx, esi, edi, ebp */
const tvx_stub tvx_stubs[] = {
    {tvx_stub_ok, 0, "ok"},
    {tvx_stub_cdecl, FAULT_SP, "cdecl (leaves the arguments on the stack)"},
    {tvx_stub_ebx, FAULT_GPR << 0, "ebx"},
    {tvx_stub_esi, FAULT_GPR << 1, "esi"},
    {tvx_stub_edi, FAULT_GPR << 2, "edi"},
    {tvx_stub_ebp, FAULT_GPR << 3, "ebp"},
    {tvx_stub_df, FAULT_DF, "direction flag"},
    {tvx_stub_x87cw, FAULT_X87CW, "x87 control word (fninit)"},
    {tvx_stub_mxcsr, FAULT_MXCSR, "mxcsr (rounds toward zero)"},
    {tvx_stub_x87stack, FAULT_X87STACK, "x87 stack (a value left on it)"},
};
/* Ten entries, with no xmm stubs, since TVX_XMMS is 0 on 32-bit hosts and no xmm register is
   checked there. */
const int tvx_stub_count = sizeof tvx_stubs / sizeof tvx_stubs[0];
