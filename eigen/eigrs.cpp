#include "eigrs.h"

#include "colmajor.h"
#include "lanes.h"
#include "phases.h"

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdint>
#include <cstdio>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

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

#if defined(__SSE2__)
// (x, y) of unit length lane by lane, the squared length summed from 0
inline void unit_length(__m128d& x, __m128d& y) {
    const __m128d sigma = _mm_add_pd(_mm_add_pd(_mm_setzero_pd(), _mm_mul_pd(x, x)), _mm_mul_pd(y, y));
    const __m128d f = unit_factor(sigma);
    x = _mm_mul_pd(f, x);
    y = _mm_mul_pd(f, y);
}

// The vectors of order 2: inverse iteration and back-transformation as inverse_iterate and
// back_transform do them for N = 2, with the values kept in registers. The two lanes hold the
// vectors of E(1) and E(2), or of E(1) twice when one is wanted (E2 = E1: the second lane leaves
// the factor in WK1 as the last vector's). Each lane takes the pivot branch of its own test by
// selection. Order 2 has no reflectors; e(2) = 0 makes r(1) = 0 and q(2) = 0 or -m * 0.
TORVEX_ALIGN_STACK void order_two_vectors(double d1, double d2, double g, int MV, double tau, double E1, double E2,
                                          const Mat<double>& wk1, int* WK2, const Mat<double>& v) {
    const int mv = MV < 0 ? -MV : MV;
    const bool coincide = mv == 2 && std::fabs(E2 - E1) < tau;
    const __m128d zero = _mm_setzero_pd(), one = _mm_set1_pd(1.0), tiny = _mm_set1_pd(kTiny);
    const __m128d magnitude = _mm_castsi128_pd(_mm_set1_epi64x(0x7fffffffffffffffLL));

    // start vectors: ones, or the first two pseudo-random values for an E(2) within tau of E(1)
    __m128d x1 = one, x2 = one;
    if (coincide) {
        const int s1 = next_state(kSeed), s2 = next_state(s1);
        x1 = _mm_set_pd(state_value(s1), 1.0);
        x2 = _mm_set_pd(state_value(s2), 1.0);
    }

    // P (T - lambda I) = L U, then U x = b
    const __m128d lambda = _mm_set_pd(E2, E1);
    const __m128d G = _mm_set1_pd(g);
    const __m128d p1 = _mm_sub_pd(_mm_set1_pd(d1), lambda), D = _mm_sub_pd(_mm_set1_pd(d2), lambda);
    const __m128d keep = _mm_cmpge_pd(_mm_and_pd(p1, magnitude), _mm_and_pd(G, magnitude));
    const __m128d p = choose(_mm_and_pd(keep, _mm_cmpeq_pd(p1, zero)), tiny, p1);
    const __m128d m = _mm_div_pd(choose(keep, G, p), choose(keep, p, G));
    const __m128d piv1 = choose(keep, p, G);
    __m128d piv2 = _mm_sub_pd(choose(keep, D, G), _mm_mul_pd(m, choose(keep, G, D)));
    const __m128d q1 = choose(keep, G, D);
    const __m128d q2 = choose(keep, zero, _mm_sub_pd(zero, _mm_mul_pd(m, zero)));
    piv2 = choose(_mm_cmpeq_pd(piv2, zero), tiny, piv2);
    x2 = _mm_div_pd(x2, piv2);
    x1 = _mm_div_pd(_mm_sub_pd(x1, _mm_mul_pd(q1, x2)), piv1);

    wk1(2, kE) = 0.0;
    _mm_storeh_pd(&wk1(1, kE2), piv1);
    _mm_storeh_pd(&wk1(2, kE2), piv2);
    _mm_storeh_pd(&wk1(1, kQ), q1);
    _mm_storeh_pd(&wk1(2, kQ), q2);
    wk1(1, kR) = 0.0;
    _mm_storeh_pd(&wk1(1, kMul), m);
    WK2[0] = (_mm_movemask_pd(keep) & 2) != 0 ? 0 : 1;

    // largest component (the first of equal magnitude) 1
    const __m128d larger = _mm_cmpgt_pd(_mm_and_pd(x2, magnitude), _mm_and_pd(x1, magnitude));
    const __m128d rho = _mm_div_pd(one, choose(larger, x2, x1));
    x1 = _mm_mul_pd(x1, rho);
    x2 = _mm_mul_pd(x2, rho);

    if (MV > 0) {
        const __m128d y1 = x1, y2 = x2;
        unit_length(x1, x2);
        if (coincide) {
            // the second vector, before unit length, loses its part along the first; then is
            // made of unit length
            const double z1 = _mm_cvtsd_f64(x1), z2 = _mm_cvtsd_f64(x2);
            double a = _mm_cvtsd_f64(_mm_unpackhi_pd(y1, y1)), b = _mm_cvtsd_f64(_mm_unpackhi_pd(y2, y2));
            const double delta = (0.0 + z1 * a) + z2 * b;
            a = a - delta * z1;
            b = b - delta * z2;
            const double sigma = (0.0 + a * a) + b * b;
            const double f = sigma != 0.0 ? std::sqrt(1.0 / sigma) : 0.0;
            x1 = _mm_move_sd(_mm_set1_pd(f * a), x1);
            x2 = _mm_move_sd(_mm_set1_pd(f * b), x2);
        }
    }
    if (mv == 2) {
        _mm_storeh_pd(&v(1, 2), x1);
        _mm_storeh_pd(&v(2, 2), x2);
    }
    _mm_storel_pd(&v(1, 1), x1);
    _mm_storel_pd(&v(2, 1), x2);
}
#endif

}  // namespace

void eigrs_error_record(int MV, int M, int N, int LDA) {
    const int saved_errno = errno;
    char line[96];
    const int len = std::snprintf(line, sizeof line, " (SUBR. EIGRS) INVALID ARGUMENT.%12d%12d%12d%12d\n",
                                  MV, M, N, LDA);
    if (len > 0 && len < static_cast<int>(sizeof line)) write_stdout(line, len);
    errno = saved_errno;
}

void EIGRS(double* A_, int N, int LDA, int M, int MV, double* EPS, double* WK1, int* WK2,
           double* E_, double* V, int* IER) {
    // |M| and |MV| in 64 bits: the most negative int has no 32-bit absolute value
    const std::int64_t mabs = M < 0 ? -static_cast<std::int64_t>(M) : M;
    const std::int64_t mvabs = MV < 0 ? -static_cast<std::int64_t>(MV) : MV;
    if (mabs == 0 || LDA < N || N < mabs || mabs < mvabs || N < 2) {
        eigrs_error_record(MV, M, N, LDA);
        *IER = 2;
        return;
    }
    if (*EPS < 0.0) *EPS = 1.0e-16;

    const Mat<double> a{A_, LDA, N};
    const Mat<double> wk1{WK1, LDA, 6};
    const Vec<double> E{E_, static_cast<std::ptrdiff_t>(mabs)};
    double tau;
    if (N == 2) {
        // Closed form. r is the eigenvalue of larger magnitude and delta / r the other; the
        // radicand h^2 - delta = ((a - b) / 2)^2 + g^2 cannot be negative except by rounding,
        // so it is held at 0, and the zero matrix (r = 0) gives 0 twice rather than 0 / 0.
        const double a11 = a(1, 1), a22 = a(2, 2), g = a(2, 1);
        wk1(1, kE) = g;
        const double h = (a11 + a22) * 0.5;
        const double delta = a11 * a22 - g * g;
        double radicand = h * h - delta;
        if (radicand < 0.0) radicand = 0.0;
        const double s = std::sqrt(radicand);
        double r = std::fabs(h) + s;
        if (h < 0.0) r = -r;
        const double other = r == 0.0 ? 0.0 : delta / r;
        const bool r_first = (M > 0) == (h >= 0.0);  // r is the larger exactly when h >= 0
        const double first = r_first ? r : other, second = r_first ? other : r;
        E(1) = first;
        if (mabs == 2) E(2) = second;
        // Closeness tolerance as for the larger orders, 1e-16 * ||T||inf, so that coinciding
        // eigenvalues (a multiple of the identity) get orthogonal eigenvectors.
        tau = 1.0e-16 * std::max(std::fabs(a11) + std::fabs(g), std::fabs(g) + std::fabs(a22));
        if (MV == 0) return;
        wk1(1, kD) = a11;
        wk1(2, kD) = a22;
#if defined(__SSE2__)
        order_two_vectors(a11, a22, g, MV, tau, first, mvabs == 2 ? second : first, wk1, WK2,
                          Mat<double>{V, LDA, mvabs});
        return;
#endif
    } else {
        tridiagonalise(A_, N, LDA, WK1);
        tau = bisect(N, LDA, M, *EPS, WK1, E_);
        if (MV == 0) return;
    }
    inverse_iterate(N, LDA, MV, tau, WK1, WK2, E_, V);
    back_transform(A_, N, LDA, MV, tau, WK1, E_, V);
}

}  // namespace torvex_internal
