#include "colmajor.h"
#include "lanes.h"
#include "phases.h"

#include <cmath>

namespace torvex_internal {

namespace {

// Unit length; modified Gram-Schmidt within runs of coinciding eigenvalues.
void normalise(int n, int mv, double tau, const Vec<const double>& E, const Mat<double>& v) {
    int L = 1;  // first column of the current run
    for (int p = 1;; ++p) {
        const Vec<double> x = v.col(p);
        double sigma = 0.0;
        for (int i = 1; i <= n; ++i) sigma += x(i) * x(i);
        const double f = sigma != 0.0 ? std::sqrt(1.0 / sigma) : 0.0;
        for (int i = 1; i <= n; ++i) x(i) = f * x(i);
        if (p == mv) return;

        const int qc = p + 1;
        if (std::fabs(E(qc) - E(p)) < tau) {
            const Vec<double> y = v.col(qc);
            for (int rc = L; rc <= p; ++rc) {
                const Vec<double> z = v.col(rc);
                double delta = 0.0;
                for (int i = 1; i <= n; ++i) delta += z(i) * y(i);
                for (int i = 1; i <= n; ++i) y(i) = y(i) - delta * z(i);
            }
        } else {
            L = qc;
        }
    }
}

#if defined(__SSE2__)
constexpr int kMaxPairs = kPairedOrder / 2;

// The whole back-transformation with vectors k and k + 1 side by side in a pair of lanes, rows
// across: x[i][c] holds row i of vectors 2c + 1 and 2c + 2 (a last odd vector twice, the copy
// never stored), by the lane rule of lanes.h. A NaN may come out with another payload than one
// vector at a time gives it: where both operands of an operation are NaN, which one passes on
// depends on the order the compiler gave them. Only RES is seen by a host, and it holds every
// NaN as one pattern.
//
// For order kN with kMV vectors (0: N and |MV| as given), the loops have fixed counts and the
// vectors stay in registers (for_order in phases.h).
template <int kN, int kMV>
void transform_pairs_of(const Mat<const double>& a, int n_, int MV, double tau, const Vec<double>& h,
                        const Vec<const double>& E, const Mat<double>& v) {
    const int n = kN > 0 ? kN : n_;
    const int mv = kMV > 0 ? kMV : (MV < 0 ? -MV : MV);
    const int pairs = (mv + 1) / 2;
    constexpr int kRows = kN > 0 ? kN : kPairedOrder, kPairs = kMV > 0 ? (kMV + 1) / 2 : kMaxPairs;
    __m128d x[kRows + 1][kPairs];
    for (int c = 0; c < pairs; ++c) {
        const int k = 2 * c + 1;
        const bool two = k + 1 <= mv;
        for (int i = 1; i <= n; ++i) x[i][c] = _mm_set_pd(v(i, two ? k + 1 : k), v(i, k));
    }

    for (int j = n - 2; j >= 1; --j) {
        if (h(j) == 0.0) continue;
        __m128d s[kPairs];
        for (int c = 0; c < pairs; ++c) s[c] = _mm_setzero_pd();
        for (int i = j + 1; i <= n; ++i) {
            const __m128d aij = _mm_set1_pd(a(i, j));
            for (int c = 0; c < pairs; ++c) s[c] = _mm_add_pd(s[c], _mm_mul_pd(aij, x[i][c]));
        }
        const __m128d hj = _mm_set1_pd(h(j));
        for (int c = 0; c < pairs; ++c) s[c] = _mm_div_pd(s[c], hj);  // f
        for (int i = j + 1; i <= n; ++i) {
            const __m128d aij = _mm_set1_pd(a(i, j));
            for (int c = 0; c < pairs; ++c) x[i][c] = _mm_sub_pd(x[i][c], _mm_mul_pd(s[c], aij));
        }
    }

    // largest component (the first of equal magnitude) 1
    const __m128d one = _mm_set1_pd(1.0), zero = _mm_setzero_pd();
    for (int c = 0; c < pairs; ++c) {
        __m128d big = magnitude(x[1][c]), top = x[1][c];
        for (int i = 2; i <= n; ++i) {
            const __m128d size = magnitude(x[i][c]);
            const __m128d larger = _mm_cmpgt_pd(size, big);
            big = choose(larger, size, big);
            top = choose(larger, x[i][c], top);
        }
        const __m128d rho = _mm_div_pd(one, top);
        for (int i = 1; i <= n; ++i) x[i][c] = _mm_mul_pd(x[i][c], rho);
    }

    // unit length, here where no two eigenvalues coincide
    bool coincide = false;
    for (int p = 1; p < mv; ++p) coincide = coincide || std::fabs(E(p + 1) - E(p)) < tau;
    const bool unit = MV > 0 && !coincide;
    if (unit) {
        for (int c = 0; c < pairs; ++c) {
            __m128d sigma = zero;
            for (int i = 1; i <= n; ++i) sigma = _mm_add_pd(sigma, _mm_mul_pd(x[i][c], x[i][c]));
            const __m128d f = unit_factor(sigma);
            for (int i = 1; i <= n; ++i) x[i][c] = _mm_mul_pd(f, x[i][c]);
        }
    }

    for (int c = 0; c < pairs; ++c) {
        const int k = 2 * c + 1;
        for (int i = 1; i <= n; ++i) _mm_storel_pd(&v(i, k), x[i][c]);
        if (k + 1 <= mv)
            for (int i = 1; i <= n; ++i) _mm_storeh_pd(&v(i, k + 1), x[i][c]);
    }
    if (MV > 0 && !unit) normalise(n, mv, tau, E, v);
}

// transform_pairs_of for the order and number of vectors at hand. Kept out of back_transform:
// the code the compiler makes there for the scales H(j), and with it which of two NaN operands
// H(j) passes on, stays as it was.
__attribute__((noinline)) void transform_pairs(const Mat<const double>& a, int n, int MV, double tau,
                                               const Vec<double>& h, const Vec<const double>& E,
                                               const Mat<double>& v) {
    const int mv = MV < 0 ? -MV : MV;
    for_order(mv == n ? n : 0, [&](auto order) {  // a vector for every eigenvalue
        constexpr int K = decltype(order)::value;
        transform_pairs_of<K, K>(a, n, MV, tau, h, E, v);
    });
}
#endif

}  // namespace

TORVEX_ALIGN_STACK void back_transform(const double* A, int N, int LDA, int MV, double tau, double* WK1,
                                       const double* E_, double* V_) {
    const int n = N;
    const int mv = MV < 0 ? -MV : MV;
    const Mat<const double> a{A, LDA, n};
    const Vec<double> h = Mat<double>{WK1, LDA, 6}.col(kE);
    const Vec<const double> E{E_, mv};
    const Mat<double> v{V_, LDA, mv};

    // Q = P_1 ... P_(N-2); H_j recovered from e(j) and the first element of u_j
    for (int j = 1; j <= n - 2; ++j) h(j) = 0.0 - h(j) * a(j + 1, j);
#if defined(__SSE2__)
    if (mv >= 2 && n <= kPairedOrder) {
        transform_pairs(a, n, MV, tau, h, E, v);
        return;
    }
#endif
    // Each vector meets the reflectors in the same order, last first; the vectors do not depend
    // on one another, so one reflector is applied to all of them before the next.
    for (int j = n - 2; j >= 1; --j) {
        if (h(j) == 0.0) continue;
        for (int k = 1; k <= mv; ++k) {
            const Vec<double> x = v.col(k);
            double s = 0.0;
            for (int i = j + 1; i <= n; ++i) s += a(i, j) * x(i);
            const double f = s / h(j);
            for (int i = j + 1; i <= n; ++i) x(i) = x(i) - f * a(i, j);
        }
    }

    // largest component (the first of equal magnitude) becomes 1; found by selection, as which
    // component wins is a coin toss for the branch predictor
    for (int k = 1; k <= mv; ++k) {
        const Vec<double> x = v.col(k);
        int imax = 1;
        double big = std::fabs(x(1));
        for (int i = 2; i <= n; ++i) {
            const double size = std::fabs(x(i));
            const bool larger = size > big;
            big = larger ? size : big;
            imax = larger ? i : imax;
        }
        const double rho = 1.0 / x(imax);
        for (int i = 1; i <= n; ++i) x(i) = x(i) * rho;
    }
    if (MV < 0) return;
    normalise(n, mv, tau, E, v);
}

}  // namespace torvex_internal
