/*
 * host_loader - a Windows host that loads torvex.dll at run time, the way most hosts do, and
 * checks what such a host relies on.
 *
 *   host_loader MODE DLL CASEFILE TRANSCRIPT
 *
 * CASEFILE and TRANSCRIPT come from the native build (write_cases). Modes:
 *   exports     the two names and two ordinals give one entry, and nothing else is exported;
 *               loading and unloading leave the host's floating-point control words alone
 *   convention  the calling convention of the size (x86: standard call, the routine removes its
 *               12 bytes of arguments; x64: the stack pointer as it was, xmm6-xmm15 kept), the
 *               callee-saved registers, direction flag, x87 and SSE control words, empty x87
 *               stack; the checker itself is first shown to catch each of these faults
 *   replay      every case, compared word by word with the native results; the standard output
 *               of the replay (a line per case plus the error records) equals the native one
 *   stdout      the error record lands between the host's lines printed before and after a
 *               rejected call, through a file and through a pipe, also when the host prints
 *               through another C run-time (ucrtbase, msvcr120); no standard output, or a closed
 *               pipe, does not disturb the call
 *   threads     calls from several threads at once give the same words as single calls
 * The *-child modes are the halves that run with redirected standard output.
 */
#include "callcheck.h"
#include "host_common.h"

#include <process.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#define WIN32_LEAN_AND_MEAN
#include <windows.h>

static const char* g_dll;
static const char* g_cases_path;
static const char* g_transcript;
static char g_dir[MAX_PATH]; /* directory of this program, for the files of the child processes */

static HMODULE load_dll(void) {
    HMODULE h = LoadLibraryA(g_dll);
    if (!h) {
        fprintf(stderr, "LoadLibrary(%s) failed, error %lu\n", g_dll, GetLastError());
        exit(2);
    }
    return h;
}

static torvex_fn resolve(HMODULE h, const char* name) {
    return (torvex_fn)(void (*)(void))GetProcAddress(h, name);
}

/* A file of this program's directory, named after NAME and the DLL under test, so that tests of
 * different DLLs may run at the same time. */
static void out_path(char* buf, const char* name) {
    uint32_t h = 2166136261u; /* FNV-1a of the DLL's path */
    for (const char* p = g_dll; *p; ++p) h = (h ^ (unsigned char)*p) * 16777619u;
    snprintf(buf, MAX_PATH, "%s\\%08x-%s", g_dir, (unsigned)h, name);
}

static char* child_args(const char* mode) {
    static char args[4 * MAX_PATH];
    snprintf(args, sizeof args, "%s \"%s\" \"%s\" \"%s\"", mode, g_dll, g_cases_path, g_transcript);
    return args;
}

/* ---------------------------------------------------------------- exports */

static int mode_exports(void) {
    const unsigned cw0 = x87_control_word(), csr0 = sse_control_status();
    HMODULE h = load_dll();
    check(x87_control_word() == cw0, "loading the DLL changed the x87 control word 0x%04x -> 0x%04x", cw0,
          x87_control_word());
    check((sse_control_status() & 0xffc0u) == (csr0 & 0xffc0u), "loading the DLL changed MXCSR 0x%04x -> 0x%04x",
          csr0, sse_control_status());
    check(LoadLibraryA(g_dll) == h, "a second LoadLibrary gives another module");
    FreeLibrary(h);

    torvex_fn by_name = resolve(h, "torvex");
    torvex_fn by_decorated = resolve(h, "_torvex@12");
    torvex_fn by_ord1 = resolve(h, (LPCSTR)(ULONG_PTR)1);
    torvex_fn by_ord2 = resolve(h, (LPCSTR)(ULONG_PTR)2);
    check(by_name != NULL, "GetProcAddress(\"torvex\") is NULL");
    check(by_decorated != NULL, "GetProcAddress(\"_torvex@12\") is NULL");
    check(by_ord1 != NULL, "GetProcAddress(ordinal 1) is NULL");
    check(by_ord2 != NULL, "GetProcAddress(ordinal 2) is NULL");
    check(by_name == by_decorated && by_name == by_ord1 && by_name == by_ord2,
          "names and ordinals give different addresses: torvex %p, _torvex@12 %p, @1 %p, @2 %p", (void*)by_name,
          (void*)by_decorated, (void*)by_ord1, (void*)by_ord2);
    const char* absent[] = {"torvex@12", "_torvex", "TORVEX", "EIGRS", "eigrs", "DllMain"};
    for (size_t i = 0; i < sizeof absent / sizeof absent[0]; ++i)
        check(resolve(h, absent[i]) == NULL, "GetProcAddress(\"%s\") finds something", absent[i]);
    check(resolve(h, (LPCSTR)(ULONG_PTR)3) == NULL, "ordinal 3 exists");
    check(resolve(h, (LPCSTR)(ULONG_PTR)0) == NULL, "ordinal 0 exists");

    /* The export directory of the loaded image: base 1, two entries, two names, one address. */
    const unsigned char* base = (const unsigned char*)h;
    const IMAGE_DOS_HEADER* dos = (const IMAGE_DOS_HEADER*)base;
    const IMAGE_NT_HEADERS* nt = (const IMAGE_NT_HEADERS*)(base + dos->e_lfanew);
#if defined(_WIN64)
    check(nt->FileHeader.Machine == IMAGE_FILE_MACHINE_AMD64, "machine 0x%x is not x64", nt->FileHeader.Machine);
    check(nt->OptionalHeader.Magic == IMAGE_NT_OPTIONAL_HDR64_MAGIC, "optional header is not PE32+");
#else
    check(nt->FileHeader.Machine == IMAGE_FILE_MACHINE_I386, "machine 0x%x is not i386", nt->FileHeader.Machine);
    check(nt->OptionalHeader.Magic == IMAGE_NT_OPTIONAL_HDR32_MAGIC, "optional header is not PE32");
#endif
    check((nt->FileHeader.Characteristics & IMAGE_FILE_DLL) != 0, "image is not a DLL");
    const IMAGE_DATA_DIRECTORY* dir = &nt->OptionalHeader.DataDirectory[IMAGE_DIRECTORY_ENTRY_EXPORT];
    const IMAGE_EXPORT_DIRECTORY* ex = (const IMAGE_EXPORT_DIRECTORY*)(base + dir->VirtualAddress);
    check(ex->Base == 1, "ordinal base %lu, not 1", ex->Base);
    check(ex->NumberOfFunctions == 2, "%lu exported entries, not 2", ex->NumberOfFunctions);
    check(ex->NumberOfNames == 2, "%lu exported names, not 2", ex->NumberOfNames);
    if (ex->NumberOfNames == 2 && ex->NumberOfFunctions == 2) {
        const DWORD* names = (const DWORD*)(base + ex->AddressOfNames);
        const WORD* ords = (const WORD*)(base + ex->AddressOfNameOrdinals);
        const DWORD* funcs = (const DWORD*)(base + ex->AddressOfFunctions);
        for (int i = 0; i < 2; ++i) {
            const char* name = (const char*)(base + names[i]);
            const unsigned ordinal = ords[i] + ex->Base;
            if (strcmp(name, "torvex") == 0) check(ordinal == 1, "torvex has ordinal %u, not 1", ordinal);
            else if (strcmp(name, "_torvex@12") == 0) check(ordinal == 2, "_torvex@12 has ordinal %u, not 2", ordinal);
            else check(0, "unexpected export name \"%s\"", name);
        }
        check(funcs[0] == funcs[1], "the two entries differ: 0x%lx, 0x%lx", funcs[0], funcs[1]);
        check(base + funcs[0] == (const unsigned char*)(void*)by_name, "entry is not where GetProcAddress points");
        check(funcs[0] < nt->OptionalHeader.SizeOfImage, "entry outside the image");
        check(!(funcs[0] >= dir->VirtualAddress && funcs[0] < dir->VirtualAddress + dir->Size),
              "entry is a forwarder");
    }

    /* A call through each name, on the worked example: the means and variances are exact. */
    torvex_fn all[4] = {by_name, by_decorated, by_ord1, by_ord2};
    for (int k = 0; k < 4 && by_name; ++k) {
        int32_t ictl[130] = {4, 6, 77};
        float res[240];
        const float dat[24] = {1, 2, 3, 4, 5, 6, 2, 1, 4, 3, 6, 5, 1, 3, 2, 5, 4, 7, 9, 8, 7, 1, 2, 3};
        const int32_t vf[4] = {1, 2, 1, -1}, of[6] = {1, 0, 1, 2, 1, 1};
        memcpy(ictl + 10, vf, sizeof vf);
        memcpy(ictl + 30, of, sizeof of);
        for (int i = 0; i < 240; ++i) res[i] = -1.0f;
        all[k](ictl, res, dat);
        check(ictl[2] == 0 && res[0] == 3.75f && res[1] == 3.5f && res[10] == 3.6875f && res[11] == 5.25f &&
                  res[2] == -1.0f && res[144] == -1.0f,
              "worked example through export %d: status %d, means %g %g, variances %g %g", k, (int)ictl[2], res[0],
              res[1], res[10], res[11]);
    }

    const unsigned cw1 = x87_control_word(), csr1 = sse_control_status();
    check(FreeLibrary(h) != 0, "FreeLibrary failed");
    check(GetModuleHandleA("torvex.dll") == NULL, "torvex.dll still loaded after the last FreeLibrary");
    check(x87_control_word() == cw1, "unloading the DLL changed the x87 control word");
    check((sse_control_status() & 0xffc0u) == (csr1 & 0xffc0u), "unloading the DLL changed MXCSR");
    return finish("host_loader exports");
}

/* ---------------------------------------------------------------- convention */

/* Register contents of setup S: distinct values, extremes among them, the two halves of each
 * xmm register different (so a callee that swaps or copies them is seen). */
static void setup_registers(unsigned s, call_state* st) {
    static const uint64_t patterns[] = {0x13579bdf2468ace0ull, 0xffffffffffffffffull, 0x0000000000000000ull,
                                        0x8000000000000000ull, 0x7fffffffffffffffull, 0x0badf00ddeadbeefull,
                                        0x55aa55aa55aa55aaull, 0xaa55aa55aa55aa55ull, 0x0101010101010101ull,
                                        0xfefefefefefefefeull, 0x00000000ffffffffull};
    const unsigned n = sizeof patterns / sizeof patterns[0];
    for (unsigned i = 0; i < TVX_GPR_SLOTS; ++i) {
        const uint64_t p = patterns[(s * 3 + i) % n] ^ (uint64_t)i;
        st->gpr[i] = sizeof(void*) == 4 ? (uint32_t)p : p;
    }
    for (unsigned i = 0; i < TVX_XMM_SLOTS; ++i) {
        st->xmm[i][0] = patterns[(s + 2 * i) % n] ^ (0x1111111111111111ull * (i + 1));
        st->xmm[i][1] = ~st->xmm[i][0] ^ ((uint64_t)s << 32);
    }
}

static int mode_convention(void) {
    /* The checker first: each stand-in must show exactly its own fault. */
    call_state probe;
    memset(&probe, 0, sizeof probe);
    setup_registers(0, &probe);
    probe.x87_cw = 0x027fu;
    probe.mxcsr = 0x1f80u;
    for (int i = 0; i < tvx_stub_count; ++i) {
        host_blocks b;
        memset(&b, 0, sizeof b);
        call_state after;
        char what[512];
        call_checked((void*)tvx_stubs[i].fn, b.ictl, b.res, b.dat, &probe, &after);
        const unsigned faults = evaluate_call(&probe, &after, what, sizeof what);
        check(faults == tvx_stubs[i].fault, "checker on the '%s' stand-in found: %s", tvx_stubs[i].name, what);
    }
    check(tvx_stub_count == 6 + TVX_GPRS + TVX_XMMS, "%d stand-ins for %d registers", tvx_stub_count,
          TVX_GPRS + TVX_XMMS);

    HMODULE h = load_dll();
    torvex_fn f = resolve(h, "torvex");
    if (!check(f != NULL, "torvex not found")) return finish("host_loader convention");
    uint32_t count;
    const tvx_case* cases = load_cases(g_cases_path, &count);

    /* Register contents and control words the routine must hand back unchanged. The results
     * must not depend on the x87 control word (all arithmetic is SSE2), nor on the host's MXCSR:
     * exception masks, flags already raised, flush-to-zero or rounding. */
    static const struct {
        uint32_t x87_cw, mxcsr;
    } words[] = {
        {0x027fu, 0x1f80u}, /* Windows default x87 */
        {0x037fu, 0x1f80u}, /* 64-bit precision */
        {0x007fu, 0x1fbfu}, /* 24-bit, flags set */
        {0x0e7fu, 0x1f80u}, /* x87 toward zero */
        /* hosts that trap invalid operations, zero divides and overflows on both units (bit 6 of
         * the x87 control word always reads as 1) */
        {0x1372u, 0x1900u},
        {0x027fu, 0xbfc0u}, /* flush to zero, round down */
    };
    enum { kSetups = sizeof words / sizeof words[0] };
    call_state setups[kSetups];
    for (unsigned s = 0; s < kSetups; ++s) {
        memset(&setups[s], 0, sizeof setups[s]);
        setup_registers(s + 1, &setups[s]);
        setups[s].x87_cw = words[s].x87_cw;
        setups[s].mxcsr = words[s].mxcsr;
    }
    int shown = 0;
    for (unsigned s = 0; s < kSetups; ++s) {
        int calls = 0, bad_calls = 0, bad_words = 0;
        for (uint32_t i = 0; i < count; ++i) {
            if (i % 7 != s % 7 && i >= 40) continue; /* the named cases, then every seventh */
            host_blocks b;
            fill_blocks(&b, &cases[i]);
            call_state after;
            char what[512];
            call_checked((void*)f, b.ictl, b.res, b.dat, &setups[s], &after);
            ++calls;
            if (evaluate_call(&setups[s], &after, what, sizeof what) != 0) {
                ++bad_calls;
                if (shown++ < 10)
                    fprintf(stderr, "  setup %u, case %u \"%s\": %s\n", (unsigned)s, (unsigned)i, cases[i].name, what);
            }
            bad_words += compare_blocks(&b, &cases[i], i, "convention") != 0;
        }
        check(bad_calls == 0, "setup %u (x87 cw 0x%04x, mxcsr 0x%04x): %d of %d calls broke the calling convention",
              (unsigned)s, (unsigned)setups[s].x87_cw, (unsigned)setups[s].mxcsr, bad_calls, calls);
        check(bad_words == 0, "setup %u (x87 cw 0x%04x, mxcsr 0x%04x): %d of %d calls differ from the native results",
              (unsigned)s, (unsigned)setups[s].x87_cw, (unsigned)setups[s].mxcsr, bad_words, calls);
    }
    FreeLibrary(h);
    return finish("host_loader convention");
}

/* ---------------------------------------------------------------- replay */

static int mode_replay_child(void) {
    HMODULE h = load_dll();
    torvex_fn f = resolve(h, "_torvex@12");
    if (!f) return 3;
    uint32_t count;
    const tvx_case* cases = load_cases(g_cases_path, &count);
    int bad = 0;
    for (uint32_t i = 0; i < count; ++i) {
        printf("case %u %s\n", (unsigned)i, cases[i].name);
        bad += replay_case(f, &cases[i], i, "replay") != 0;
    }
    fflush(stdout);
    fprintf(stderr, "replay: %u cases, %d differ from the native results\n", (unsigned)count, bad);
    return bad ? 1 : 0;
}

/* The native transcript with every line end as a text-mode stream writes it, CR LF. */
static char* crlf_transcript(size_t* size) {
    size_t n = 0;
    char* lf = read_file(g_transcript, &n);
    if (!lf) {
        fprintf(stderr, "cannot read %s\n", g_transcript);
        exit(2);
    }
    char* out = malloc(2 * n + 1);
    size_t k = 0;
    for (size_t i = 0; i < n; ++i) {
        if (lf[i] == '\n') out[k++] = '\r';
        out[k++] = lf[i];
    }
    out[k] = '\0';
    free(lf);
    *size = k;
    return out;
}

/* Index of the first differing byte and the line it is on, for the message. */
static void first_difference(const char* a, size_t na, const char* b, size_t nb) {
    size_t i = 0, line = 1;
    while (i < na && i < nb && a[i] == b[i]) {
        if (a[i] == '\n') ++line;
        ++i;
    }
    size_t s = i;
    while (s > 0 && a[s - 1] != '\n') --s;
    fprintf(stderr, "  first difference at byte %u, line %u\n", (unsigned)i, (unsigned)line);
    fprintf(stderr, "  got:      \"%.100s\"\n  expected: \"%.100s\"\n", a + s, b + (s <= nb ? s : nb));
}

static int mode_replay(void) {
    char path[MAX_PATH];
    out_path(path, "replay-stdout.txt");
    const int code = run_child(child_args("replay-child"), path, NULL, NULL, 0);
    check(code == 0, "replay: child exited with %d (differences above)", code);
    size_t got_n = 0, want_n = 0;
    char* got = read_file(path, &got_n);
    char* want = crlf_transcript(&want_n);
    if (check(got != NULL, "replay: no standard output file")) {
        const int same = got_n == want_n && memcmp(got, want, got_n) == 0;
        if (!check(same, "replay: standard output (%u bytes) differs from the native transcript (%u bytes)",
                   (unsigned)got_n, (unsigned)want_n))
            first_difference(got, got_n, want, want_n);
    }
    free(got);
    free(want);
    return finish("host_loader replay");
}

/* ---------------------------------------------------------------- stdout */

typedef int(__cdecl* fputs_fn)(const char*, void*);
typedef int(__cdecl* fflush_fn)(void*);

/* A rejected call with n selected variables (n = 0 or 1); checks status and what RES holds. */
static void rejected_call(torvex_fn f, int n) {
    int32_t ictl[130];
    float res[240], dat[2000];
    for (int i = 0; i < 130; ++i) ictl[i] = 0;
    for (int i = 0; i < 240; ++i) res[i] = -7.0f;
    for (int i = 0; i < 2000; ++i) dat[i] = (float)(i % 13);
    ictl[0] = 3;
    ictl[1] = 5;
    ictl[2] = 99;
    if (n == 1) ictl[11] = 1;
    for (int o = 0; o < 5; ++o) ictl[30 + o] = 1;
    SetLastError(4242);
    f(ictl, res, dat);
    check(GetLastError() == 4242, "the rejected call changed the thread's last-error value to %lu", GetLastError());
    check(ictl[2] == 2, "n = %d: status %d, not 2", n, (int)ictl[2]);
    for (int i = 0; i < 240; ++i) {
        const int written = n == 1 && (i == 0 || i == 10);
        if (!written && res[i] != -7.0f) {
            check(0, "n = %d: RES[%d] written", n, i);
            break;
        }
    }
    if (n == 1) /* variable 2: 5, 6, 7, 8, 9 */
        check(res[0] == 7.0f && res[10] == 2.0f, "n = 1: mean %g, variance %g (7 and 2 expected)", res[0], res[10]);
}

static int mode_stdout_child(void) {
    HMODULE h = load_dll();
    torvex_fn f = resolve(h, "torvex");
    if (!f) return 3;
    /* Buffered lines of this program's C run-time around rejected calls. */
    printf("host: before n=0\n");
    rejected_call(f, 0);
    printf("host: after n=0\n");
    printf("host: before n=1\n");
    rejected_call(f, 1);
    printf("host: after n=1\n");
    fflush(stdout);

    /* The same through other C run-times, as a host built with another compiler prints. */
    HMODULE ucrt = LoadLibraryA("ucrtbase.dll");
    if (ucrt) {
        void* (__cdecl * iob)(unsigned) = (void* (__cdecl*)(unsigned))(void (*)(void))GetProcAddress(ucrt, "__acrt_iob_func");
        fputs_fn put = (fputs_fn)(void (*)(void))GetProcAddress(ucrt, "fputs");
        fflush_fn flush = (fflush_fn)(void (*)(void))GetProcAddress(ucrt, "fflush");
        if (iob && put && flush) {
            void* out = iob(1);
            put("ucrtbase: before\n", out);
            rejected_call(f, 0);
            put("ucrtbase: after\n", out);
            flush(out);
        }
    }
    HMODULE vc = LoadLibraryA("msvcr120.dll");
    if (vc) {
        char* (__cdecl * iob)(void) = (char* (__cdecl*)(void))(void (*)(void))GetProcAddress(vc, "__iob_func");
        fputs_fn put = (fputs_fn)(void (*)(void))GetProcAddress(vc, "fputs");
        fflush_fn flush = (fflush_fn)(void (*)(void))GetProcAddress(vc, "fflush");
        if (iob && put && flush) {
            /* stdout: the second FILE of the array, of 32 bytes (x86) or 48 (x64, three pointers) */
            void* out = iob() + (sizeof(void*) == 8 ? 48 : 32);
            put("msvcr120: before\n", out);
            rejected_call(f, 1);
            put("msvcr120: after\n", out);
            flush(out);
        }
    }
    printf("host: end\n");
    fflush(stdout);
    return finish("host_loader stdout-child");
}

/* Only the call itself: used with no valid standard output and with a closed pipe. */
static int mode_stdout_quiet_child(void) {
    HMODULE h = load_dll();
    torvex_fn f = resolve(h, "torvex");
    if (!f) return 3;
    rejected_call(f, 0);
    rejected_call(f, 1);
    return finish("host_loader stdout-quiet-child");
}

static void expect_text(char* buf, size_t size, int with_ucrt, int with_vc) {
    char r0[96], r1[96];
    expected_record(r0, 0);
    expected_record(r1, 1);
    check(strlen(r0) == 80 && strlen(r1) == 80, "record length %u, not 80", (unsigned)strlen(r0));
    int k = snprintf(buf, size,
                     "host: before n=0\r\n%s\r\nhost: after n=0\r\n"
                     "host: before n=1\r\n%s\r\nhost: after n=1\r\n",
                     r0, r1);
    if (with_ucrt) k += snprintf(buf + k, size - k, "ucrtbase: before\r\n%s\r\nucrtbase: after\r\n", r0);
    if (with_vc) k += snprintf(buf + k, size - k, "msvcr120: before\r\n%s\r\nmsvcr120: after\r\n", r1);
    snprintf(buf + k, size - k, "host: end\r\n");
}

static void check_stdout_text(const char* how, int code, const char* got, size_t got_n) {
    /* The child prints through these run-times when the system has them (Wine always does). */
    const int with_ucrt = LoadLibraryA("ucrtbase.dll") != NULL, with_vc = LoadLibraryA("msvcr120.dll") != NULL;
    if (!with_ucrt) fprintf(stderr, "note: no ucrtbase.dll, that part was skipped\n");
    if (!with_vc) fprintf(stderr, "note: no msvcr120.dll, that part was skipped\n");
    check(code == 0, "%s: child exited with %d", how, code);
    char want[2048];
    expect_text(want, sizeof want, with_ucrt, with_vc);
    if (!check(got != NULL, "%s: nothing read", how)) return;
    if (!check(got_n == strlen(want) && memcmp(got, want, got_n) == 0,
               "%s: standard output is not the host's lines with the records in between", how)) {
        fprintf(stderr, "  got:\n%.*s\n  expected:\n%s\n", (int)got_n, got, want);
    }
}

static int mode_stdout(void) {
    char path[MAX_PATH];
    out_path(path, "stdout-file.txt");
    int code = run_child(child_args("stdout-child"), path, NULL, NULL, 0);
    size_t n = 0;
    char* text = read_file(path, &n);
    check_stdout_text("file", code, text, n);
    free(text);

    text = NULL;
    code = run_child(child_args("stdout-child"), NULL, &text, &n, 0);
    check_stdout_text("pipe", code, text, n);
    free(text);

    code = run_child(child_args("stdout-quiet-child"), NULL, NULL, NULL, 1);
    check(code == 0, "without a standard output: child exited with %d", code);

    /* A pipe whose reading end is closed before anything is written. */
    SECURITY_ATTRIBUTES sa = {sizeof sa, NULL, TRUE};
    HANDLE r, w;
    if (check(CreatePipe(&r, &w, &sa, 0) != 0, "CreatePipe failed")) {
        CloseHandle(r);
        char args[4 * MAX_PATH];
        snprintf(args, sizeof args, "%s", child_args("stdout-quiet-child"));
        STARTUPINFOA si;
        memset(&si, 0, sizeof si);
        si.cb = sizeof si;
        si.dwFlags = STARTF_USESTDHANDLES;
        si.hStdOutput = w;
        si.hStdError = GetStdHandle(STD_ERROR_HANDLE);
        si.hStdInput = GetStdHandle(STD_INPUT_HANDLE);
        char self[MAX_PATH], cmd[6 * MAX_PATH];
        GetModuleFileNameA(NULL, self, sizeof self);
        snprintf(cmd, sizeof cmd, "\"%s\" %s", self, args);
        PROCESS_INFORMATION pi;
        if (check(CreateProcessA(NULL, cmd, NULL, NULL, TRUE, 0, NULL, NULL, &si, &pi) != 0, "CreateProcess failed")) {
            WaitForSingleObject(pi.hProcess, INFINITE);
            DWORD c = 1;
            GetExitCodeProcess(pi.hProcess, &c);
            check(c == 0, "with a closed pipe as standard output: child exited with %lu", c);
            CloseHandle(pi.hProcess);
            CloseHandle(pi.hThread);
        }
        CloseHandle(w);
    }
    return finish("host_loader stdout");
}

/* ---------------------------------------------------------------- threads */

enum { kThreads = 8, kRounds = 2, kRejectedEvery = 16 };

/* The record each case of the native transcript produced: 0 none, 1 the one for n = 0, 2 the
 * one for n = 1. Exits when the transcript has another line. */
static unsigned char* record_kinds(uint32_t count) {
    size_t n = 0;
    char* text = read_file(g_transcript, &n);
    if (!text) {
        fprintf(stderr, "cannot read %s\n", g_transcript);
        exit(2);
    }
    unsigned char* kinds = calloc(count, 1);
    char r0[96], r1[96];
    expected_record(r0, 0);
    expected_record(r1, 1);
    long current = -1;
    for (char* line = strtok(text, "\n"); line; line = strtok(NULL, "\n")) {
        if (strncmp(line, "case ", 5) == 0) current = strtol(line + 5, NULL, 10);
        else if (current >= 0 && current < (long)count && kinds[current] == 0 && strcmp(line, r0) == 0) kinds[current] = 1;
        else if (current >= 0 && current < (long)count && kinds[current] == 0 && strcmp(line, r1) == 0) kinds[current] = 2;
        else {
            fprintf(stderr, "unexpected line in the native transcript: \"%s\"\n", line);
            exit(2);
        }
    }
    free(text);
    return kinds;
}

/* The threads call every case without an error record and every kRejectedEvery-th with one:
 * writing the record is what costs most under Wine (the DLL asks the loader for each C
 * run-time it might have to flush), and a few per pass are enough to overlap. */
static int threads_call(const unsigned char* kinds, uint32_t i) { return kinds[i] == 0 || i % kRejectedEvery == 0; }

typedef struct thread_job {
    torvex_fn f;
    const tvx_case* cases;
    const host_blocks* single; /* results of single calls, one per case */
    const unsigned char* kinds;
    uint32_t count;
    int id;
    int calls, differ_native, differ_single;
} thread_job;

static volatile LONG g_go;

static unsigned __stdcall thread_main(void* arg) {
    thread_job* job = arg;
    while (!g_go) Sleep(0);
    /* Each thread walks the cases from its own starting point, half of them backwards, so
     * different cases overlap in time. */
    for (int round = 0; round < kRounds; ++round) {
        const uint32_t start = (uint32_t)job->id * (job->count / kThreads) + (uint32_t)round * 31u;
        for (uint32_t k = 0; k < job->count; ++k) {
            const uint32_t step = (start + k) % job->count;
            const uint32_t i = job->id % 2 ? job->count - 1 - step : step;
            if (!threads_call(job->kinds, i)) continue;
            host_blocks b;
            fill_blocks(&b, &job->cases[i]);
            job->f(b.ictl, b.res, b.dat);
            ++job->calls;
            if (memcmp(&b, &job->single[i], sizeof b) != 0) ++job->differ_single;
            if (compare_blocks(&b, &job->cases[i], i, "thread") != 0) ++job->differ_native;
        }
    }
    return 0;
}

static int mode_threads_child(void) {
    HMODULE h = load_dll();
    torvex_fn f = resolve(h, "torvex");
    if (!f) return 3;
    uint32_t count;
    const tvx_case* cases = load_cases(g_cases_path, &count);
    const unsigned char* kinds = record_kinds(count);
    /* Single calls first, one after another. */
    host_blocks* single = malloc(sizeof(host_blocks) * count);
    int bad_single = 0;
    for (uint32_t i = 0; i < count; ++i) {
        fill_blocks(&single[i], &cases[i]);
        f(single[i].ictl, single[i].res, single[i].dat);
        bad_single += compare_blocks(&single[i], &cases[i], i, "single") != 0;
    }
    check(bad_single == 0, "%d single calls differ from the native results", bad_single);

    thread_job jobs[kThreads];
    HANDLE threads[kThreads];
    for (int t = 0; t < kThreads; ++t) {
        jobs[t] = (thread_job){f, cases, single, kinds, count, t, 0, 0, 0};
        threads[t] = (HANDLE)_beginthreadex(NULL, 0, thread_main, &jobs[t], 0, NULL);
        check(threads[t] != 0, "thread %d not started", t);
    }
    InterlockedExchange(&g_go, 1);
    WaitForMultipleObjects(kThreads, threads, TRUE, INFINITE);
    for (int t = 0; t < kThreads; ++t) {
        CloseHandle(threads[t]);
        check(jobs[t].calls > 0, "thread %d made no call", t);
        check(jobs[t].differ_single == 0, "thread %d: %d of %d calls differ from the single calls", t,
              jobs[t].differ_single, jobs[t].calls);
        check(jobs[t].differ_native == 0, "thread %d: %d of %d calls differ from the native results", t,
              jobs[t].differ_native, jobs[t].calls);
    }
    free(single);
    fflush(stdout);
    return finish("host_loader threads-child");
}

static int mode_threads(void) {
    char path[MAX_PATH];
    out_path(path, "threads-stdout.txt");
    const int code = run_child(child_args("threads-child"), path, NULL, NULL, 0);
    check(code == 0, "threads: child exited with %d (differences above)", code);

    /* Standard output holds nothing but whole error records: one per rejected call of the
     * single pass and of the threads. */
    uint32_t count;
    load_cases(g_cases_path, &count);
    const unsigned char* kinds = record_kinds(count);
    int want_records[3] = {0, 0, 0};
    for (uint32_t i = 0; i < count; ++i)
        want_records[kinds[i]] += 1 + (threads_call(kinds, i) ? kThreads * kRounds : 0);
    check(want_records[1] > 0 && want_records[2] > 0, "threads: the cases hold no rejected call of each kind");

    size_t got_n = 0;
    char* got = read_file(path, &got_n);
    if (!check(got != NULL, "threads: no standard output file")) return finish("host_loader threads");
    char r[3][96];
    expected_record(r[1], 0);
    expected_record(r[2], 1);
    int got_records[3] = {0, 0, 0}, torn = 0;
    size_t start = 0;
    for (size_t i = 0; i + 1 < got_n; ++i) {
        if (got[i] != '\r' || got[i + 1] != '\n') continue;
        got[i] = '\0';
        const char* line = got + start;
        if (strcmp(line, r[1]) == 0) ++got_records[1];
        else if (strcmp(line, r[2]) == 0) ++got_records[2];
        else if (torn++ < 5) fprintf(stderr, "  threads: torn or foreign line \"%.90s\"\n", line);
        start = i + 2;
        ++i;
    }
    if (start < got_n) ++torn;
    check(torn == 0, "threads: %d lines of standard output are not whole records", torn);
    for (int k = 1; k <= 2; ++k)
        check(got_records[k] == want_records[k], "threads: %d records for n = %d, %d expected", got_records[k], k - 1,
              want_records[k]);
    free(got);
    return finish("host_loader threads");
}

/* ---------------------------------------------------------------- main */

int main(int argc, char** argv) {
    if (argc != 5) {
        fprintf(stderr, "usage: host_loader MODE DLL CASEFILE TRANSCRIPT\n");
        return 2;
    }
    const char* mode = argv[1];
    g_dll = argv[2];
    g_cases_path = argv[3];
    g_transcript = argv[4];
    GetModuleFileNameA(NULL, g_dir, sizeof g_dir);
    char* slash = strrchr(g_dir, '\\');
    if (slash) *slash = '\0';

    if (strcmp(mode, "exports") == 0) return mode_exports();
    if (strcmp(mode, "convention") == 0) return mode_convention();
    if (strcmp(mode, "replay") == 0) return mode_replay();
    if (strcmp(mode, "replay-child") == 0) return mode_replay_child();
    if (strcmp(mode, "stdout") == 0) return mode_stdout();
    if (strcmp(mode, "stdout-child") == 0) return mode_stdout_child();
    if (strcmp(mode, "stdout-quiet-child") == 0) return mode_stdout_quiet_child();
    if (strcmp(mode, "threads") == 0) return mode_threads();
    if (strcmp(mode, "threads-child") == 0) return mode_threads_child();
    fprintf(stderr, "unknown mode %s\n", mode);
    return 2;
}
