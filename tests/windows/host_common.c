/*
 * Shared machinery of the Windows test hosts: a tally of checks, loading and validating the case
 * file, replaying one record through the routine, and comparing its blocks word by word with the
 * native results. It can also start a copy of this program as a child. The counters change only
 * through InterlockedIncrement, so check and report may run on several threads. A record goes
 * through fill_blocks, then the call, then compare_blocks, which hands each differing word to
 * report.
 */
#include "host_common.h"

#include <stdarg.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#define WIN32_LEAN_AND_MEAN
#include <windows.h>

static volatile LONG passed_checks, failed_checks;
static volatile LONG nan_only_differences, other_differences; /* words differing from the native results */

int check(int ok, const char* fmt, ...) {
    if (ok) {
        InterlockedIncrement(&passed_checks);
        return 1;
    }
    InterlockedIncrement(&failed_checks);
    va_list ap;
    va_start(ap, fmt);
    fputs("FAIL: ", stderr);
    vfprintf(stderr, fmt, ap);
    fputc('\n', stderr);
    fflush(stderr);
    va_end(ap);
    return 0;
}

/* A run in which no check passed also fails: with 0 passed and 0 failed the exit code is 1, so a
   host that checked nothing never reports success. */
int finish(const char* program) {
    fflush(stdout);
    if (nan_only_differences || other_differences)
        fprintf(stderr,
                "%s: %ld words differ from the native results: %ld of them a NaN where the native build has "
                "another NaN (sign or payload), %ld other\n",
                program, (long)(nan_only_differences + other_differences), (long)nan_only_differences,
                (long)other_differences);
    fprintf(stderr, "%s: %ld passed, %ld failed\n", program, (long)passed_checks, (long)failed_checks);
    fflush(stderr);
    return failed_checks == 0 && passed_checks > 0 ? 0 : 1;
}

/* The buffer starts at 64 KiB and doubles when full, always keeping one byte past the data for a
   terminating NUL that *size does not count; fread returning 0, at end of file or on a read error,
   ends the loop. */
char* read_file(const char* path, size_t* size) {
    FILE* f = fopen(path, "rb");
    if (!f) return NULL;
    size_t cap = 1 << 16, n = 0;
    char* buf = malloc(cap + 1);
    for (;;) {
        if (n == cap) {
            cap *= 2;
            buf = realloc(buf, cap + 1);
        }
        const size_t got = fread(buf + n, 1, cap - n, f);
        if (got == 0) break;
        n += got;
    }
    fclose(f);
    buf[n] = '\0';
    *size = n;
    return buf;
}

/* The returned records point into the buffer from read_file, which is not freed here, so they stay
   valid after this returns. */
const tvx_case* load_cases(const char* path, uint32_t* count) {
    size_t size = 0;
    char* data = read_file(path, &size);
    if (!data) {
        fprintf(stderr, "cannot read %s\n", path);
        exit(2);
    }
    tvx_header h;
    if (size < sizeof h) goto bad;
    memcpy(&h, data, sizeof h);
    /* The file must hold the 8 magic bytes (compared without a NUL), this build's record size, and
       exactly count whole records after the 16-byte header, so a truncated file, trailing bytes or
       zero records all exit with code 2. */
    if (memcmp(h.magic, TVX_MAGIC, sizeof h.magic) != 0 || h.record_size != sizeof(tvx_case) ||
        size != sizeof h + (size_t)h.count * sizeof(tvx_case) || h.count == 0)
        goto bad;
    *count = h.count;
    /* Records start at offset 16; the words in them are 4-byte aligned from there. */
    return (const tvx_case*)(data + sizeof h);
bad:
    fprintf(stderr, "%s is not a case file of this build\n", path);
    exit(2);
}

/* Whole arrays are copied, guards included; DAT goes into the host's own copy, so any write the
   call makes to it shows when compare_blocks checks it against the record. */
void fill_blocks(host_blocks* b, const tvx_case* c) {
    memcpy(b->ictl, c->ictl_in, sizeof b->ictl);
    memcpy(b->res, c->res_in, sizeof b->res);
    memcpy(b->dat, c->dat, sizeof b->dat);
}

static volatile LONG reported_differences;

/* Exponent bits all ones and a nonzero fraction: 0x7fc00000 and 0xffc00000 are NaNs, while
   0x7f800000 is infinity and is not. */
static int is_nan_bits(uint32_t u) { return (u & 0x7f800000u) == 0x7f800000u && (u & 0x007fffffu) != 0; }

static void report(const char* how, uint32_t index, const tvx_case* c, const char* block, int pos, uint32_t got,
                   uint32_t want) {
    /* A NaN where the native build has another NaN (sign or payload) is told apart from
     * every other difference in the summary. */
    InterlockedIncrement(is_nan_bits(got) && is_nan_bits(want) ? &nan_only_differences : &other_differences);
    /* Both tallies are bumped before this cap, so the summary in finish counts every differing
       word while printing stops after the 40th, across all cases and threads. */
    if (InterlockedIncrement(&reported_differences) > 40) return;
    float fg, fw;
    memcpy(&fg, &got, 4);
    memcpy(&fw, &want, 4);
    fprintf(stderr, "  %s: case %u \"%s\": %s[%d] = 0x%08x (%.9g), native 0x%08x (%.9g)\n", how, (unsigned)index,
            c->name, block, pos, (unsigned)got, (double)fg, (unsigned)want, (double)fw);
}

/* Words are read through memcpy and compared as bits, so 0.0 and -0.0 (0x00000000, 0x80000000)
   differ while two NaNs with identical bits match. */
int compare_blocks(const host_blocks* b, const tvx_case* c, uint32_t index, const char* how) {
    int diffs = 0;
    uint32_t w;
    for (int i = 0; i < TVX_ICTL_WORDS; ++i) {
        memcpy(&w, &b->ictl[i], 4);
        if (w != c->ictl_out[i]) {
            report(how, index, c, "ICTL", i, w, c->ictl_out[i]);
            ++diffs;
        }
    }
    for (int i = 0; i < TVX_RES_WORDS; ++i) {
        memcpy(&w, &b->res[i], 4);
        if (w != c->res_out[i]) {
            report(how, index, c, "RES", i, w, c->res_out[i]);
            ++diffs;
        }
    }
    for (int i = 0; i < TVX_DAT_WORDS; ++i) {
        memcpy(&w, &b->dat[i], 4);
        if (w != c->dat[i]) {
            report(how, index, c, "DAT", i, w, c->dat[i]);
            ++diffs;
        }
    }
    return diffs;
}

int replay_case(torvex_fn f, const tvx_case* c, uint32_t index, const char* how) {
    host_blocks b;
    fill_blocks(&b, c);
    f(b.ictl, b.res, b.dat);
    return compare_blocks(&b, c, index, how);
}

/* The file or pipe end is created inheritable and handed to the child as its standard output; its
   standard input and error are the parent's own. */
int run_child(const char* args, const char* out_path, char** pipe_text, size_t* pipe_size, int no_stdout) {
    char self[MAX_PATH];
    GetModuleFileNameA(NULL, self, sizeof self);
    size_t len = strlen(self) + strlen(args) + 8;
    char* cmd = malloc(len);
    snprintf(cmd, len, "\"%s\" %s", self, args);

    SECURITY_ATTRIBUTES sa = {sizeof sa, NULL, TRUE};
    HANDLE out = INVALID_HANDLE_VALUE, read_end = NULL;
    if (out_path) {
        out = CreateFileA(out_path, GENERIC_WRITE, FILE_SHARE_READ, &sa, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, NULL);
        if (out == INVALID_HANDLE_VALUE) {
            fprintf(stderr, "cannot create %s\n", out_path);
            free(cmd);
            return -1;
        }
    } else if (pipe_text) {
        if (!CreatePipe(&read_end, &out, &sa, 0)) {
            free(cmd);
            return -1;
        }
        SetHandleInformation(read_end, HANDLE_FLAG_INHERIT, 0);
    } else if (!no_stdout) {
        free(cmd);
        return -1;
    }

    STARTUPINFOA si;
    memset(&si, 0, sizeof si);
    si.cb = sizeof si;
    si.dwFlags = STARTF_USESTDHANDLES;
    si.hStdInput = GetStdHandle(STD_INPUT_HANDLE);
    si.hStdOutput = out;
    si.hStdError = GetStdHandle(STD_ERROR_HANDLE);
    PROCESS_INFORMATION pi;
    fflush(stdout);
    fflush(stderr);
    const BOOL started = CreateProcessA(NULL, cmd, NULL, NULL, TRUE, 0, NULL, NULL, &si, &pi);
    free(cmd);
    /* Closing the parent's copy of the write end leaves the child's as the last one, so ReadFile
       below reports the end of the pipe when the child exits instead of waiting forever. */
    if (out != INVALID_HANDLE_VALUE) CloseHandle(out);
    if (!started) {
        if (read_end) CloseHandle(read_end);
        fprintf(stderr, "cannot start a child process (error %lu)\n", GetLastError());
        return -1;
    }
    /* The pipe is drained before waiting, since a child that fills the pipe's buffer would block
       on its write and never exit. */
    if (pipe_text) {
        size_t cap = 4096, n = 0;
        char* buf = malloc(cap + 1);
        for (;;) {
            if (n == cap) {
                cap *= 2;
                buf = realloc(buf, cap + 1);
            }
            DWORD got = 0;
            if (!ReadFile(read_end, buf + n, (DWORD)(cap - n), &got, NULL) || got == 0) break;
            n += got;
        }
        buf[n] = '\0';
        *pipe_text = buf;
        *pipe_size = n;
        CloseHandle(read_end);
    }
    WaitForSingleObject(pi.hProcess, INFINITE);
    DWORD code = 1;
    GetExitCodeProcess(pi.hProcess, &code);
    CloseHandle(pi.hProcess);
    CloseHandle(pi.hThread);
    return (int)code;
}

/* 32 characters of text plus four fields of 12 make 80; an int takes at most 11 characters, so
   each field always fits (n = 3 gives eleven blanks then 3) and the record plus its NUL stays
   within 96 bytes. */
void expected_record(char out[96], int n) {
    snprintf(out, 96, " (SUBR. EIGRS) INVALID ARGUMENT.%12d%12d%12d%12d", n, n, n, 10);
}

unsigned x87_control_word(void) {
    unsigned short cw;
    __asm__ volatile("fnstcw %0" : "=m"(cw));
    return cw;
}

/* The whole MXCSR is returned, exception flags included, not only its control bits. */
unsigned sse_control_status(void) {
    unsigned csr;
    __asm__ volatile("stmxcsr %0" : "=m"(csr));
    return csr;
}
