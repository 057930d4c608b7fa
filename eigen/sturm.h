// Sturm counts of the tridiagonal T: the scalar form, and the SSE2 kernel that takes many at once
// for the tree search and the checks of the steered search.
#ifndef TORVEX_EIGEN_STURM_H
#define TORVEX_EIGEN_STURM_H

#include "colmajor.h"
#include "lanes.h"

namespace torvex_internal {

// nu(x): the number of non-negative terms of q(1) = d(1) - x,
// q(j+1) = (d(j+1) - x) - e(j)^2 / q(j). A zero term counts and skips the next term,
// which then starts afresh; NaN terms do not count.
inline int sturm_count(int n, const Vec<double>& d, const Vec<double>& e2, double x) {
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

#if defined(__SSE2__)

// nu at the 2P points x[0..2P-1] (16-byte aligned), two in each of P pairs of lanes, into the
// lanes of nu[0..P-1] as doubles. Each count is a chain of dependent divisions; P independent
// chains keep the divider busy where one would leave it waiting. The lanes follow the lane rule
// of lanes.h up to a term that is exactly zero, whose skip they cannot take: if any lane meets
// one, every point is counted again by sturm_count (rare: it takes exact arithmetic).
template <int P>
inline void sturm_counts(int n, const Vec<double>& d, const Vec<double>& e2, const double* x, __m128d* nu) {
    const __m128d zero = _mm_setzero_pd(), one = _mm_set1_pd(1.0);
    __m128d q[P], met_zero = zero;
    const __m128d d1 = _mm_set1_pd(d(1));
    for (int p = 0; p < P; ++p) {
        q[p] = _mm_sub_pd(d1, _mm_load_pd(x + 2 * p));
        nu[p] = _mm_and_pd(_mm_cmple_pd(zero, q[p]), one);
        met_zero = _mm_or_pd(met_zero, _mm_cmpeq_pd(q[p], zero));
    }
    for (int j = 2; j <= n; ++j) {
        const __m128d dj = _mm_set1_pd(d(j)), ej = _mm_set1_pd(e2(j - 1));
        for (int p = 0; p < P; ++p) q[p] = _mm_sub_pd(_mm_sub_pd(dj, _mm_load_pd(x + 2 * p)), _mm_div_pd(ej, q[p]));
        for (int p = 0; p < P; ++p) {
            nu[p] = _mm_add_pd(nu[p], _mm_and_pd(_mm_cmple_pd(zero, q[p]), one));
            met_zero = _mm_or_pd(met_zero, _mm_cmpeq_pd(q[p], zero));
        }
    }
    if (_mm_movemask_pd(met_zero) == 0) return;
    for (int p = 0; p < P; ++p)
        nu[p] = _mm_set_pd(sturm_count(n, d, e2, x[2 * p + 1]), sturm_count(n, d, e2, x[2 * p]));
}

#endif

}  // namespace torvex_internal

#endif
