// The error record of EIGRS, the solver's only output outside its arguments, and the
// operating-system plumbing that puts it on standard output.
#include "eigrs.h"

#include <cerrno>
#include <cstdio>
#include <initializer_list>

#if defined(_WIN32)
#ifndef NOMINMAX
#define NOMINMAX
#endif
#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#include <windows.h>
#else
#include <csignal>
#include <ctime>
#include <pthread.h>
#include <unistd.h>
#endif

namespace torvex_internal {

namespace {

// Put the whole line on file descriptor 1 behind whatever the process's stdio has buffered,
// so the record lands in order with the host's own output. Failures are ignored.
void write_stdout(const char* line, int len) {
    std::fflush(stdout);
#if defined(_WIN32)
    // The host may run on another C run-time than this DLL (msvcrt): a host built with a current
    // compiler prints through ucrtbase, an older one through msvcrNN. Flush the standard output
    // stream of every run-time loaded in the process, then write to the process's standard
    // output handle, which they all share. The line ends as a text-mode stream ends it, CR LF.
    const DWORD saved_error = GetLastError();  // the host's last-error value survives the call
    const auto flush_runtime = [](const wchar_t* name, bool ucrt) {
        HMODULE crt = nullptr;
        if (!GetModuleHandleExW(0, name, &crt)) return;  // not loaded; else pinned while in use
        const auto entry = [crt](const char* symbol) {
            return reinterpret_cast<void*>(GetProcAddress(crt, symbol));
        };
        using FlushFn = int(__cdecl*)(void*);
        const auto flush = reinterpret_cast<FlushFn>(entry("fflush"));
        void* out = nullptr;
        if (ucrt) {
            using IobFn = void*(__cdecl*)(unsigned);
            if (const auto iob = reinterpret_cast<IobFn>(entry("__acrt_iob_func"))) out = iob(1);
        } else {
            // The classic run-times keep stdin, stdout and stderr in one array of this layout.
            struct ClassicFile {
                char* ptr;
                int cnt;
                char* base;
                int flag, file, charbuf, bufsiz;
                char* tmpfname;
            };
            using IobFn = ClassicFile*(__cdecl*)();
            if (const auto iob = reinterpret_cast<IobFn>(entry("__iob_func"))) out = iob() + 1;
        }
        if (flush && out) flush(out);
        FreeLibrary(crt);
    };
    for (const wchar_t* name : {L"ucrtbase.dll", L"ucrtbased.dll"}) flush_runtime(name, true);
    for (const wchar_t* name : {L"msvcrt.dll", L"msvcr120.dll", L"msvcr110.dll", L"msvcr100.dll",
                                L"msvcr90.dll", L"msvcr80.dll", L"msvcr71.dll", L"msvcr70.dll"})
        flush_runtime(name, false);

    char text[128];
    int size = 0;
    for (int i = 0; i < len && size < static_cast<int>(sizeof text) - 2; ++i) {
        if (line[i] == '\n') text[size++] = '\r';
        text[size++] = line[i];
    }
    const HANDLE out = GetStdHandle(STD_OUTPUT_HANDLE);
    if (out != nullptr && out != INVALID_HANDLE_VALUE) {
        DWORD done = 0;
        while (done < static_cast<DWORD>(size)) {
            DWORD wrote = 0;
            if (!WriteFile(out, text + done, static_cast<DWORD>(size) - done, &wrote, nullptr) || wrote == 0)
                break;
            done += wrote;
        }
    }
    SetLastError(saved_error);
#else
    // A closed pipe must not kill the host: hold SIGPIPE back for this thread while writing,
    // and take back a SIGPIPE that the write itself raised.
    sigset_t pipe_set, old_set, pending;
    sigemptyset(&pipe_set);
    sigaddset(&pipe_set, SIGPIPE);
    sigpending(&pending);
    const bool was_pending = sigismember(&pending, SIGPIPE) == 1;
    pthread_sigmask(SIG_BLOCK, &pipe_set, &old_set);
    int done = 0;
    bool broken = false;
    while (done < len) {
        const ssize_t w = ::write(1, line + done, static_cast<size_t>(len - done));
        if (w > 0) {
            done += static_cast<int>(w);
        } else if (w < 0 && errno == EINTR) {
            continue;
        } else {
            broken = w < 0 && errno == EPIPE;
            break;
        }
    }
    if (broken && !was_pending) {
        const timespec zero{0, 0};
        while (sigtimedwait(&pipe_set, nullptr, &zero) < 0 && errno == EINTR) {
        }
    }
    pthread_sigmask(SIG_SETMASK, &old_set, nullptr);
#endif
}

}  // namespace

void eigrs_error_record(int MV, int M, int N, int LDA) {
    const int saved_errno = errno;
    char line[96];
    const int len = std::snprintf(line, sizeof line, " (SUBR. EIGRS) INVALID ARGUMENT.%12d%12d%12d%12d\n",
                                  MV, M, N, LDA);
    if (len > 0 && len < static_cast<int>(sizeof line)) write_stdout(line, len);
    errno = saved_errno;
}

}  // namespace torvex_internal
