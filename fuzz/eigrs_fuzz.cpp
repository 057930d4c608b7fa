// libFuzzer target: the symmetric eigen solver EIGRS on arbitrary arguments and matrix bits.
//
// Input layout (see fuzz_common.h for value bytes):
//   byte 0   mode: bit 0 N raw, bit 1 LDA raw, bit 2 M raw, bit 3 MV raw, bit 4 EPS raw
//   N        raw: 4 bytes; else 1 byte b: b < 0xF0: b % 16 - 3 (-3..12), else 13 + (b - 0xF0)
//   LDA      raw: 4 bytes; else 1 byte b: b < 0xF0: N + b % 8 - 2, else kLdaOther[b - 0xF0]
//   M        raw: 4 bytes; else 1 byte b: magnitude (b & 0x7F) % (N' + 2), negative when b & 0x80
//            (N' = N held to 0..100)
//   MV       raw: 4 bytes; else as M with |M| in place of N
//   EPS      raw: 8 bytes; else 1 byte b: kEps[b % 16]
//   values   the lower triangle with the diagonal, column by column: A(j..N, j), j = 1..N
//
// Accepted calls (|M| != 0, LDA >= N, N >= |M| >= |MV|, N >= 2) get arrays of exactly the room
// the argument table asks for: A LDA x N, WK1 LDA x 6, WK2 N - 1, E |M|, V LDA x |MV|; the
// allocator's red zones catch any step past their ends. Inside them the strict upper triangle
// of A and the rows N+1..LDA of A, WK1 and V are poisoned, and so are WK2 when MV = 0 and IER
// (a successful call neither reads nor writes it). Orders above 32 are not called (torvex
// itself never asks for more than 10). An LDA above 4096 is served by a reservation of the whole
// LDA x columns address range in which only the pages holding rows 1..N of each column are
// mapped, so the solver sees the full stride.
// Rejected calls get arrays of no room at all and a poisoned EPS: any access is reported.
//
// Properties checked on every input:
//   - no access outside the allowed positions, no undefined behaviour, and the call returns
//     (libFuzzer's -timeout reports a hang);
//   - rejected: IER = 2, EPS unchanged and the error record with MV, M, N and LDA as passed on
//     standard output; accepted: no record, IER untouched, EPS floored when negative and
//     otherwise unchanged, A unchanged for N = 2;
//   - a second call with identical input gives identical bits in A, WK1, WK2, E, V and EPS;
//   - from order 3 on, E holds the bits of the straightforward reduction and bisection of the
//     test suite (a NaN for a NaN: which NaN an operation passes on is the compiler's choice).
#include "eigrs.h"
#include "fuzz_common.h"
#include "reference/reference.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <vector>

using namespace torvex_fuzz;

namespace {

constexpr int kMaxOrder = 32;            // largest order that is called (the time grows as N^3)
constexpr std::int64_t kHeapLda = 4096;  // above: reserved address range, mapped sparsely
constexpr std::uint64_t kFill = 0x7ff4fa11fa11fa11ULL;  // signalling NaN: garbage the solver must not use

const std::int32_t kLdaOther[16] = {0, -1, INT_MIN, INT_MAX, 65, 256, 257, 1 << 16, 1 << 20, 1 << 24,
                                    INT_MAX - 1, 1 << 30, 3, 2, 1, -2};
double eps_table(int i) {
    const double t[16] = {1e-7, 0.0, -0.0, -5.0, 1e-16, 1e-3, 0.5, 1.0, from_bits64(0x7ff8000000000000ULL),
                          std::numeric_limits<double>::infinity(), -std::numeric_limits<double>::infinity(),
                          4.9406564584124654e-324, 1e300, -1e-7, DBL_EPSILON, from_bits64(0xfff8000000000000ULL)};
    return t[i];
}

struct Args {
    int N, LDA, M, MV;
    double EPS;
};

std::int64_t iabs64(int x) { return x < 0 ? -static_cast<std::int64_t>(x) : x; }

bool accepted(const Args& a) {
    const std::int64_t m = iabs64(a.M), mv = iabs64(a.MV);
    return m != 0 && a.LDA >= a.N && a.N >= m && m >= mv && a.N >= 2;
}

int clamp_i(std::int64_t v) {
    return static_cast<int>(v < INT_MIN ? INT_MIN : v > INT_MAX ? INT_MAX : v);
}

Args decode_args(Reader& r) {
    Args a;
    const std::uint8_t mode = r.byte();
    if (mode & 1) {
        a.N = r.i32();
    } else {
        const std::uint8_t b = r.byte();
        a.N = b < 0xF0 ? b % 16 - 3 : 13 + (b - 0xF0);
    }
    if (mode & 2) {
        a.LDA = r.i32();
    } else {
        const std::uint8_t b = r.byte();
        a.LDA = b < 0xF0 ? clamp_i(static_cast<std::int64_t>(a.N) + b % 8 - 2) : kLdaOther[b - 0xF0];
    }
    const auto relative = [&r](std::int64_t bound) {
        const std::uint8_t b = r.byte();
        const std::int64_t cap = (bound < 0 ? 0 : bound > 100 ? 100 : bound) + 2;
        const int mag = static_cast<int>((b & 0x7f) % cap);
        return (b & 0x80) ? -mag : mag;
    };
    a.M = (mode & 4) ? r.i32() : relative(a.N);
    a.MV = (mode & 8) ? r.i32() : relative(iabs64(a.M));
    a.EPS = (mode & 16) ? from_bits64(r.u64()) : eps_table(r.byte() % 16);
    return a;
}

// One array of the solver: `cols` columns of row capacity lda, rows 1..n in use.
class Matrix {
public:
    FUZZ_PLAIN Matrix(std::int64_t lda, std::int64_t cols, int n) : lda_(lda), cols_(cols), n_(n) {
        const std::size_t bytes = static_cast<std::size_t>(lda * cols) * sizeof(double);
        if (lda <= kHeapLda || cols == 0) {
            p_ = static_cast<double*>(std::malloc(bytes));
            for (std::int64_t k = 0; k < lda * cols; ++k) std::memcpy(p_ + k, &kFill, sizeof kFill);
            return;
        }
        // reserve everything, map the pages of rows 1..n of each column
        map_bytes_ = bytes;
        void* m = mmap(nullptr, bytes, PROT_NONE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
        FUZZ_CHECK(m != MAP_FAILED, "cannot reserve %zu bytes", bytes);
        p_ = static_cast<double*>(m);
        const std::uintptr_t page = static_cast<std::uintptr_t>(sysconf(_SC_PAGESIZE));
        for (std::int64_t j = 0; j < cols; ++j) {
            const std::uintptr_t lo = reinterpret_cast<std::uintptr_t>(col(j + 1)) & ~(page - 1);
            const std::uintptr_t hi =
                (reinterpret_cast<std::uintptr_t>(col(j + 1) + n) + page - 1) & ~(page - 1);
            FUZZ_CHECK(mprotect(reinterpret_cast<void*>(lo), hi - lo, PROT_READ | PROT_WRITE) == 0, "mprotect");
            spans_.push_back({lo, hi});
            for (int i = 0; i < n; ++i) std::memcpy(col(j + 1) + i, &kFill, sizeof kFill);
            // poison the mapped bytes around rows 1..n
            poison(reinterpret_cast<void*>(lo), reinterpret_cast<std::uintptr_t>(col(j + 1)) - lo);
            poison(col(j + 1) + n, hi - reinterpret_cast<std::uintptr_t>(col(j + 1) + n));
        }
    }
    FUZZ_PLAIN ~Matrix() {
        if (map_bytes_ == 0) {
            if (p_) unpoison(p_, static_cast<std::size_t>(lda_ * cols_) * sizeof(double));
            std::free(p_);
            return;
        }
        for (const auto& s : spans_) {
            unpoison(reinterpret_cast<void*>(s.lo), s.hi - s.lo);
            release_shadow(s.lo, s.hi);
        }
        munmap(p_, map_bytes_);
    }
    Matrix(const Matrix&) = delete;
    Matrix& operator=(const Matrix&) = delete;

    double* data() const { return p_; }
    double* col(std::int64_t j) const { return p_ + lda_ * (j - 1); }
    double& at(std::int64_t i, std::int64_t j) const { return col(j)[i - 1]; }
    // poison rows n+1..lda of every column (heap case; the sparse case has them unmapped or
    // poisoned already)
    FUZZ_PLAIN void poison_beyond_n() const {
        if (map_bytes_ != 0) return;
        for (std::int64_t j = 1; j <= cols_; ++j)
            poison(col(j) + n_, static_cast<std::size_t>(lda_ - n_) * sizeof(double));
    }
    FUZZ_PLAIN void unpoison_used() const {
        for (std::int64_t j = 1; j <= cols_; ++j) unpoison(col(j), static_cast<std::size_t>(n_) * sizeof(double));
    }

private:
    // The shadow of the reservation: every call maps its columns elsewhere, and shadow pages once
    // written stay resident, so the process would grow without end. Give back the shadow pages
    // (zero: unpoisoned) that describe nothing but this reservation, which holds no poison now.
    FUZZ_PLAIN void release_shadow(std::uintptr_t lo, std::uintptr_t hi) const {
#ifdef TORVEX_FUZZ_ASAN
        std::size_t scale = 0, offset = 0;
        __asan_get_shadow_mapping(&scale, &offset);
        const std::uintptr_t page = static_cast<std::uintptr_t>(sysconf(_SC_PAGESIZE));
        std::uintptr_t s_lo = ((lo >> scale) + offset) & ~(page - 1);
        std::uintptr_t s_hi = (((hi - 1) >> scale) + offset + page) & ~(page - 1);
        const std::uintptr_t r_lo = reinterpret_cast<std::uintptr_t>(p_), r_hi = r_lo + map_bytes_;
        while (s_lo < s_hi && ((s_lo - offset) << scale) < r_lo) s_lo += page;
        while (s_hi > s_lo && ((s_hi - offset) << scale) > r_hi) s_hi -= page;
        if (s_lo < s_hi) madvise(reinterpret_cast<void*>(s_lo), s_hi - s_lo, MADV_DONTNEED);
#else
        (void)lo;
        (void)hi;
#endif
    }

    struct Span {
        std::uintptr_t lo, hi;
    };
    std::int64_t lda_, cols_;
    int n_;
    double* p_ = nullptr;
    std::size_t map_bytes_ = 0;
    std::vector<Span> spans_;
};

struct Outcome {
    std::vector<std::uint64_t> a, wk1, e, v;
    std::vector<int> wk2;
    std::uint64_t eps;
};

FUZZ_PLAIN void run_rejected(const Args& args) {
    // no room at all: every pointer points at an allocation of size 0 (or a poisoned scalar)
    char* empty[5];
    for (auto& p : empty) p = static_cast<char*>(std::malloc(0));
    double* eps = static_cast<double*>(std::malloc(sizeof(double)));
    *eps = args.EPS;
    poison(eps, sizeof(double));
    int* ier = static_cast<int*>(std::malloc(sizeof(int)));
    *ier = -77;
    stdout_rewind();
    torvex_internal::EIGRS(reinterpret_cast<double*>(empty[0]), args.N, args.LDA, args.M, args.MV, eps,
                           reinterpret_cast<double*>(empty[1]), reinterpret_cast<int*>(empty[2]),
                           reinterpret_cast<double*>(empty[3]), reinterpret_cast<double*>(empty[4]), ier);
    FUZZ_CHECK_RECORD(true, args.MV, args.M, args.N, args.LDA);
    unpoison(eps, sizeof(double));
    FUZZ_CHECK(*ier == 2, "rejected call (N %d, LDA %d, M %d, MV %d): IER %d", args.N, args.LDA, args.M, args.MV,
               *ier);
    FUZZ_CHECK(bits(*eps) == bits(args.EPS), "rejected call changed EPS");
    for (auto p : empty) std::free(p);
    std::free(eps);
    std::free(ier);
}

FUZZ_PLAIN void run_accepted(const Args& args, const std::vector<double>& lower, Outcome& out) {
    const int n = args.N;
    const std::int64_t lda = args.LDA, m = iabs64(args.M), mv = iabs64(args.MV);
    Matrix A(lda, n, n), WK1(lda, 6, n), V(lda, mv, n);
    int* WK2 = static_cast<int*>(std::malloc(sizeof(int) * static_cast<std::size_t>(n - 1)));
    double* E = static_cast<double*>(std::malloc(sizeof(double) * static_cast<std::size_t>(m)));
    for (int i = 0; i < n - 1; ++i) WK2[i] = 0x5eed;
    for (std::int64_t k = 0; k < m; ++k) std::memcpy(E + k, &kFill, sizeof kFill);
    std::size_t at = 0;
    for (int j = 1; j <= n; ++j)
        for (int i = j; i <= n; ++i) A.at(i, j) = lower[at++];
    double* eps = static_cast<double*>(std::malloc(sizeof(double)));
    *eps = args.EPS;
    int* ier = static_cast<int*>(std::malloc(sizeof(int)));
    *ier = -77;

    A.poison_beyond_n();
    WK1.poison_beyond_n();
    V.poison_beyond_n();
    for (int j = 2; j <= n; ++j) poison(A.col(j), static_cast<std::size_t>(j - 1) * sizeof(double));  // strict upper
    if (args.MV == 0) poison(WK2, sizeof(int) * static_cast<std::size_t>(n - 1));
    poison(ier, sizeof(int));

    stdout_rewind();
    torvex_internal::EIGRS(A.data(), n, args.LDA, args.M, args.MV, eps, WK1.data(), WK2, E, V.data(), ier);
    FUZZ_CHECK_RECORD(false, 0, 0, 0, 0);

    unpoison(ier, sizeof(int));
    unpoison(WK2, sizeof(int) * static_cast<std::size_t>(n - 1));
    A.unpoison_used();
    FUZZ_CHECK(*ier == -77, "accepted call (N %d, LDA %d, M %d, MV %d) wrote IER %d", n, args.LDA, args.M,
               args.MV, *ier);
    if (args.EPS < 0.0)
        FUZZ_CHECK(*eps == 1.0e-16, "negative EPS not floored");
    else
        FUZZ_CHECK(bits(*eps) == bits(args.EPS), "EPS changed");
    if (args.MV == 0)
        for (int i = 0; i < n - 1; ++i) FUZZ_CHECK(WK2[i] == 0x5eed, "WK2 written with MV = 0");
    at = 0;
    if (n == 2)
        for (int j = 1; j <= n; ++j)
            for (int i = j; i <= n; ++i)
                FUZZ_CHECK(bits(A.at(i, j)) == bits(lower[at++]), "A written for order 2");

    out.eps = bits(*eps);
    out.a.clear();
    out.wk1.clear();
    out.v.clear();
    out.e.clear();
    for (int j = 1; j <= n; ++j)
        for (int i = j; i <= n; ++i) out.a.push_back(bits(A.at(i, j)));
    for (int j = 1; j <= 6; ++j)
        for (int i = 1; i <= n; ++i) out.wk1.push_back(bits(WK1.at(i, j)));
    for (std::int64_t j = 1; j <= mv; ++j)
        for (int i = 1; i <= n; ++i) out.v.push_back(bits(V.at(i, j)));
    for (std::int64_t k = 0; k < m; ++k) out.e.push_back(bits(E[k]));
    out.wk2.assign(WK2, WK2 + (n - 1));
    std::free(WK2);
    std::free(E);
    std::free(eps);
    std::free(ier);
}

// The eigenvalues of the straightforward forms, as bits, for order 3 and up.
FUZZ_PLAIN void reference_eigenvalues(const Args& args, const std::vector<double>& lower, std::vector<std::uint64_t>& e) {
    const int n = args.N;
    const int m = static_cast<int>(iabs64(args.M));
    std::vector<double> A(static_cast<std::size_t>(n) * n, 0.0), WK1(static_cast<std::size_t>(n) * 6), E(m);
    std::size_t at = 0;
    for (int j = 0; j < n; ++j)
        for (int i = j; i < n; ++i) A[i + static_cast<std::size_t>(n) * j] = lower[at++];
    torvex_reference::tridiagonalise(A.data(), n, n, WK1.data());
    torvex_reference::bisect(n, n, args.M, args.EPS < 0.0 ? 1.0e-16 : args.EPS, WK1.data(), E.data());
    e.clear();
    for (double x : E) e.push_back(bits(x));
}

FUZZ_PLAIN void run_twice(const Args& args, const std::vector<double>& lower) {
    static Outcome first, second;
    run_accepted(args, lower, first);
    run_accepted(args, lower, second);
    if (args.N >= 3) {
        static std::vector<std::uint64_t> want;
        reference_eigenvalues(args, lower, want);
        const auto nan = [](std::uint64_t u) { return (u & 0x7fffffffffffffffULL) > 0x7ff0000000000000ULL; };
        for (std::size_t k = 0; k < want.size(); ++k)
            FUZZ_CHECK(first.e[k] == want[k] || (nan(first.e[k]) && nan(want[k])),
                       "E(%zu) differs from the straightforward bisection (N %d, M %d, EPS %g)", k + 1, args.N,
                       args.M, args.EPS);
    }
    FUZZ_CHECK(first.eps == second.eps, "EPS differs between identical calls");
    FUZZ_CHECK(first.a == second.a, "A differs between identical calls");
    FUZZ_CHECK(first.wk1 == second.wk1, "WK1 differs between identical calls");
    FUZZ_CHECK(first.wk2 == second.wk2, "WK2 differs between identical calls");
    FUZZ_CHECK(first.e == second.e, "E differs between identical calls");
    FUZZ_CHECK(first.v == second.v, "V differs between identical calls");
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    capture_stdout();  // the error record is checked, and kept off the terminal
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    Reader r(data, size);
    const Args args = decode_args(r);
    if (!accepted(args)) {
        run_rejected(args);
        return 0;
    }
    if (args.N > kMaxOrder) return 0;
    // The arrays of a call with a row capacity in the millions do not fit a 32-bit address space
    // (the -m32 replay): only a 64-bit host can make that call.
    const std::int64_t widest = std::max<std::int64_t>({args.N, 6, iabs64(args.MV)});
    if (sizeof(void*) < 8 && args.LDA * widest * static_cast<std::int64_t>(sizeof(double)) > (std::int64_t{1} << 30))
        return 0;
    static std::vector<double> lower;
    lower.resize(static_cast<std::size_t>(args.N) * (args.N + 1) / 2);
    for (std::size_t k = 0; k < lower.size(); ++k) lower[k] = read_double(r, k);

    run_twice(args, lower);
    return 0;
}
