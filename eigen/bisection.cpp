#include "colmajor.h"
#include "phases.h"

#include <algorithm>
#include <cmath>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace torvex_internal {

namespace {

// nu(x): the number of non-negative terms of q(1) = d(1) - x,
// q(j+1) = (d(j+1) - x) - e(j)^2 / q(j). A zero term counts and skips the next term,
// which then starts afresh; NaN terms do not count.
int sturm_count(int n, const Vec<double>& d, const Vec<double>& e2, double x) {
    int count = 0;
    int j = 1;
    double q = d(1) - x;
    for (;;) {
        if (q >= 0.0) ++count;
        if (q == 0.0) {
            j += 2;
            if (j > n) break;
            q = d(j) - x;
        } else {
            j += 1;
            if (j > n) break;
            q = (d(j) - x) - e2(j - 1) / q;
        }
    }
    return count;
}

// The search goes Levels halvings at a time. Every trial point it may reach in them, the
// 2^Levels - 1 nodes of a tree, is counted at once: each count is a chain of dependent
// divisions, and independent chains keep the divider busy where one would leave it waiting.
// The search then follows its one path through the tree.

// nu(x(l)) for l = 0..2 Pairs - 1 into nu(l). Every lane takes the operations of sturm_count in
// the same order, so its terms are the same doubles; a lane that meets a zero term, where the
// count skips a term, is counted again by sturm_count.
#if defined(__SSE2__)
template <int Pairs>
void sturm_counts(int n, const Vec<double>& d, const Vec<double>& e2, const double* x, int* nu) {
    const __m128d zero = _mm_setzero_pd();
    __m128d xv[Pairs], q[Pairs], z[Pairs];
    __m128i c[Pairs];  // counts as 64-bit lanes: a true comparison is all ones, -1
    __m128d dj = _mm_set1_pd(d(1));
#pragma GCC unroll 8
    for (int p = 0; p < Pairs; ++p) {
        xv[p] = _mm_loadu_pd(x + 2 * p);
        q[p] = _mm_sub_pd(dj, xv[p]);
        c[p] = _mm_castpd_si128(_mm_cmple_pd(zero, q[p]));
        z[p] = _mm_cmpeq_pd(q[p], zero);
    }
    for (int j = 2; j <= n; ++j) {
        dj = _mm_set1_pd(d(j));
        const __m128d ej = _mm_set1_pd(e2(j - 1));
#pragma GCC unroll 8
        for (int p = 0; p < Pairs; ++p) q[p] = _mm_sub_pd(_mm_sub_pd(dj, xv[p]), _mm_div_pd(ej, q[p]));
        // 0 <= q is false for NaN, as q >= 0 is
#pragma GCC unroll 8
        for (int p = 0; p < Pairs; ++p) {
            c[p] = _mm_add_epi64(c[p], _mm_castpd_si128(_mm_cmple_pd(zero, q[p])));
            z[p] = _mm_or_pd(z[p], _mm_cmpeq_pd(q[p], zero));
        }
    }
    alignas(16) long long cl[2 * Pairs];
    int zeros = 0;
#pragma GCC unroll 8
    for (int p = 0; p < Pairs; ++p) {
        _mm_store_si128(reinterpret_cast<__m128i*>(cl + 2 * p), c[p]);
        zeros |= _mm_movemask_pd(z[p]) << 2 * p;
    }
    for (int l = 0; l < 2 * Pairs; ++l) nu[l] = static_cast<int>(-cl[l]);
    if (zeros != 0)
        for (int l = 0; l < 2 * Pairs; ++l)
            if (zeros >> l & 1) nu[l] = sturm_count(n, d, e2, x[l]);
}
#else
template <int Pairs>
void sturm_counts(int n, const Vec<double>& d, const Vec<double>& e2, const double* x, int* nu) {
    for (int l = 0; l < 2 * Pairs; ++l) nu[l] = sturm_count(n, d, e2, x[l]);
}
#endif

// The searches for E(1..|M|), Levels halvings at a time. F is the outer end, shared by them all.
template <int Levels>
void search(int n, int M, double tol, const Vec<double>& d, const Vec<double>& e2, const Vec<double>& E, double F) {
    constexpr int kNodes = (1 << Levels) - 1;
    constexpr int kLanes = kNodes + 1;
    const int mabs = M < 0 ? -M : M;
    for (int i = 1; i <= mabs; ++i) {
        double G = E(i);
        double x = (F + G) * 0.5;
        if (std::fabs(G - F) > tol) {
            bool done = false;
            while (!done) {
                if (x == G || x == F) break;  // no double strictly inside any more
                // The tree of trial points ahead: node k has the ends (f, g) and the midpoint
                // px(k); its child 2k+1 follows a count that moves the outer end to px(k), its
                // child 2k+2 one that moves the inner end there. Each midpoint is formed from the
                // same two ends as the one-at-a-time search forms it.
                double f[kNodes], g[kNodes], px[kLanes];
                f[0] = F;
                g[0] = G;
                px[0] = x;
                for (int k = 0; 2 * k + 2 < kNodes; ++k) {
                    f[2 * k + 1] = px[k];
                    g[2 * k + 1] = g[k];
                    px[2 * k + 1] = (g[k] + px[k]) * 0.5;
                    f[2 * k + 2] = f[k];
                    g[2 * k + 2] = px[k];
                    px[2 * k + 2] = (px[k] + f[k]) * 0.5;
                }
                px[kLanes - 1] = px[kNodes - 1];
                int nu[kLanes];
                sturm_counts<kLanes / 2>(n, d, e2, px, nu);

                // The search itself, one count after another, taking each from the tree.
                int k = 0;
                for (int level = 1;; ++level) {
                    const int kappa = M > 0 ? nu[k] : n - nu[k];
                    if (kappa < i) {
                        F = x;
                        k = 2 * k + 1;
                    } else {
                        G = x;
                        const int last = std::min(kappa, mabs);
                        for (int j = i; j <= last; ++j) E(j) = x;
                        k = 2 * k + 2;
                    }
                    x = (G + F) * 0.5;
                    if (!(std::fabs(G - F) > tol)) {
                        done = true;
                        break;
                    }
                    if (level == Levels) break;
                    if (x == G || x == F) {
                        done = true;
                        break;
                    }
                }
            }
        }
        E(i) = x;
    }
}

// Three levels, seven counts in four pairs of lanes: the most the divider takes in while one
// chain runs; deeper trees cost more divisions than they save in waiting.
constexpr int kLevels = 3;

}  // namespace

TORVEX_ALIGN_STACK double bisect(int N, int LDA, int M, double EPS, double* WK1, double* E_) {
    const Mat<double> wk1{WK1, LDA, 6};
    const Vec<double> d = wk1.col(kD), e = wk1.col(kE), e2 = wk1.col(kE2);
    const int n = N;
    const int mabs = M < 0 ? -M : M;
    const Vec<double> E{E_, mabs};

    double norm = std::fabs(d(1)) + std::fabs(e(1));
    for (int i = 2; i <= n - 1; ++i)
        norm = std::max(norm, (std::fabs(e(i - 1)) + std::fabs(d(i))) + std::fabs(e(i)));
    norm = std::max(norm, std::fabs(e(n - 1)) + std::fabs(d(n)));
    const double tol = EPS * norm;
    const double tau = 1.0e-16 * norm;
    for (int i = 1; i <= n - 1; ++i) e2(i) = e(i) * e(i);

    const double F = M > 0 ? norm : -norm;  // outer end, shared by all searches
    for (int j = 1; j <= mabs; ++j) E(j) = -F;
    search<kLevels>(n, M, tol, d, e2, E, F);
    return tau;
}

}  // namespace torvex_internal
