/*
 * host_common.h - what the Windows test hosts share: the case file, word-by-word comparison of
 * the blocks with the native results, the tally of checks, and child processes whose standard
 * output the parent reads back.
 */
#ifndef TORVEX_TESTS_WINDOWS_HOST_COMMON_H
#define TORVEX_TESTS_WINDOWS_HOST_COMMON_H

#include "case_file.h"

#include <stddef.h>
#include <stdint.h>

/* The routine as a host calls it: three addresses, standard call, no result. */
typedef void(__stdcall* torvex_fn)(int32_t* ICTL, float* RES, const float* DAT);

/* Blocks of one call, with the guard words after each. */
typedef struct host_blocks {
    int32_t ictl[TVX_ICTL_WORDS];
    float res[TVX_RES_WORDS];
    float dat[TVX_DAT_WORDS];
} host_blocks;

/* Tally: every check counts once, a failed one prints its message on stderr. */
int check(int ok, const char* fmt, ...);
/* Prints "N passed, N failed" and returns the process exit code (0 when none failed). */
int finish(const char* program);

/* Reads the whole case file; exits with a message when it cannot. */
const tvx_case* load_cases(const char* path, uint32_t* count);
/* Loads the blocks of a case as handed to the routine. */
void fill_blocks(host_blocks* b, const tvx_case* c);
/* Compares every word of ICTL, RES (guards included) and DAT with the native results; reports
 * up to a few differing words on stderr and returns the number of differing words. */
int compare_blocks(const host_blocks* b, const tvx_case* c, uint32_t index, const char* how);
/* fill_blocks, call, compare_blocks. */
int replay_case(torvex_fn f, const tvx_case* c, uint32_t index, const char* how);

/* A whole file in memory; NULL when it cannot be read. The caller frees it. */
char* read_file(const char* path, size_t* size);

/* Runs this program again with ARGS as arguments; its standard output goes to OUT_PATH, or to a
 * pipe whose bytes come back in *PIPE_TEXT (then OUT_PATH is NULL; caller frees), or nowhere
 * valid when both are NULL and NO_STDOUT is set. Returns the child's exit code, -1 if it could
 * not run. */
int run_child(const char* args, const char* out_path, char** pipe_text, size_t* pipe_size, int no_stdout);

/* The record EIGRS writes for a rejected call of torvex with n selected variables: one blank,
 * the text, then MV, M, N and LDA (n, n, n, 10) in twelve columns each; 80 characters. */
void expected_record(char out[96], int n);

/* x87 control word and MXCSR of the calling thread. */
unsigned x87_control_word(void);
unsigned sse_control_status(void);

#endif
